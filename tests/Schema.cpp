/*
 * Reads the two database schemas from compiled-in resources and builds a new SQLite file from the
 * shared one. createSharedDatabase refuses to touch an existing file, and on an SQLite error
 * removes the one it began before throwing.
 */
#include "tests/Schema.h"

#include "common/Exceptions.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

// Registers the schema resource explicitly, as a linker can drop one that sits in a static
// library.
static void initSchemaResource()
{
    Q_INIT_RESOURCE(schema);
}

QString sharedSchemaSql()
{
    initSchemaResource();
    QFile f(QStringLiteral(":/qx/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("The schema resource is missing"));
    return QString::fromUtf8(f.readAll());
}

QString serverSchemaSql()
{
    QFile f(QStringLiteral(":/data/schema.pg.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("The server schema resource is missing"));
    return QString::fromUtf8(f.readAll());
}

void createSharedDatabase(const QString &directory)
{
    if (!QDir().mkpath(directory))
        throw EInOutError(QStringLiteral("Cannot create directory %1").arg(directory));
    const QString file = QDir(directory).filePath(QString::fromLatin1(db::Database::FileName));
    if (QFile::exists(file)) throw EInOutError(QStringLiteral("%1 already exists").arg(file));
    sqlite3 *h = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &h,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    QString error;
    if (rc == SQLITE_OK) {
        char *err = nullptr;
        const QByteArray sql = "PRAGMA journal_mode=DELETE; BEGIN;" + sharedSchemaSql().toUtf8() + "COMMIT;";
        rc = sqlite3_exec(h, sql.constData(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) error = QString::fromUtf8(err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
    } else {
        error = QString::fromUtf8(sqlite3_errstr(rc));
    }
    // Closed on both paths, since a failed open can still return a handle, and before the removal,
    // because Windows does not delete an open file.
    sqlite3_close(h);
    if (!error.isEmpty()) {
        QFile::remove(file);
        throw EDatabaseError(QStringLiteral("Cannot create %1: %2").arg(file, error));
    }
}
