#include "platform/db/Session.h"

#include <QDir>
#include <sqlite3.h>

namespace db {

void Session::start()
{
    if (m_started) return;
    m_started = true;
    if (onStartup) onStartup(*this);
}

void Session::setPrivateDir(const QString &dir)
{
    m_privateDir = dir;
    // The engine's temporary files (sorts, large results) go there.
    const QByteArray native = QDir::toNativeSeparators(dir).toUtf8();
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = native.isEmpty() ? nullptr : sqlite3_mprintf("%s", native.constData());
}

} // namespace db
