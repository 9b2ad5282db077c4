/*
 * Wraps one SQLite connection in an object that opens it, sets it up and closes it, and turns
 * SQLite's error codes into EBackupError. The constructor either leaves a connection ready for use
 * or throws; after that exec runs statements for their effect and column reads a result as text.
 * Code that needs the raw SQLite calls borrows the pointer from handle(), which the object goes on
 * owning.
 */
#pragma once

#include "platform/db/DatabaseCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <sqlite3.h>

// A connection of the engine's own, for the copies that work below the data module's connections.
namespace db::copy {

constexpr int BusyTimeoutMs = 1500;

class Handle {
public:
    Handle(const QString &file, int flags)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db,
                                       flags | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc != SQLITE_OK) {
            const QString why =
                m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
            // The destructor does not run when a constructor throws, and SQLite mostly hands out a
            // handle even for a failed open, so it is closed here, after its message was copied.
            sqlite3_close_v2(m_db);
            throw EBackupError(QCoreApplication::translate("backup", "Cannot open the database %1: %2")
                                   .arg(QDir::toNativeSeparators(file), why));
        }
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
        // A backup's or the folder's own schema never runs as ours.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    }
    ~Handle() { sqlite3_close_v2(m_db); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    void exec(const QString &sql)
    {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw EBackupError(error());
    }

    // The first column of every row of a statement.
    QStringList column(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            throw EBackupError(error());
        QStringList out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        // Finalized before the throw below, or a failed step would leak the statement. A NULL
        // value has joined the list as a null string.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw EBackupError(error());
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace db::copy
