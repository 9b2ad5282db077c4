#include "Station.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <sqlite3.h>

namespace {
// The contract: a blocked lock is tried again 15 times, 100 ms apart.
int busyRetry(void *, int tries)
{
    if (tries >= 15) return 0;
    QThread::msleep(100);
    return 1;
}
} // namespace

QString schemaSql()
{
    QFile f(QStringLiteral(":/qx/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) throw StationError("schema resource missing");
    return QString::fromUtf8(f.readAll());
}

bool StationError::busy() const
{
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

StationDb::StationDb(const QString &dataDir, bool create, BusyRule rule)
{
    const QString file = QDir(dataDir).filePath(QStringLiteral("qx.db"));
    if (create) {
        if (!QDir().mkpath(dataDir)) throw StationError("cannot create " + dataDir.toStdString());
        if (QFile::exists(file)) throw StationError(file.toStdString() + " already exists");
    } else if (!QFile::exists(file)) {
        throw StationError(file.toStdString() + " does not exist");
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StationError("cannot open " + file.toStdString() + ": " + msg);
    }
    // Set before the first statement: opening, reading and writing all wait by the same rule.
    if (rule == BusyRule::Timeout)
        sqlite3_busy_timeout(m_db, 1500);
    else
        sqlite3_busy_handler(m_db, busyRetry, nullptr);
    try {
        // Setting the journal mode needs a lock like any statement: a busy database is waited for.
        for (int tries = 1;; ++tries) {
            try {
                exec("PRAGMA journal_mode=DELETE");
                break;
            } catch (const StationError &e) {
                if (!e.busy() || tries >= 20) throw;
                QThread::msleep(100 + 20 * ulong(tries));
            }
        }
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
    if (create) {
        exec("BEGIN IMMEDIATE");
        exec(schemaSql().toUtf8().constData());
        exec("COMMIT");
    }
}

StationDb::~StationDb()
{
    sqlite3_close_v2(m_db);
}

void StationDb::exec(const char *sql)
{
    char *err = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
        const std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw StationError(msg, sqlite3_extended_errcode(m_db));
    }
}

void StationDb::rollbackQuietly()
{
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

qint64 StationDb::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

StationDb::Stmt::Stmt(StationDb &db, const char *sql) : m_db(db)
{
    if (sqlite3_prepare_v2(db.m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        throw StationError(std::string(sqlite3_errmsg(db.m_db)) + " in " + sql,
                           sqlite3_extended_errcode(db.m_db));
}

StationDb::Stmt::~Stmt()
{
    sqlite3_finalize(m_stmt);
}

StationDb::Stmt &StationDb::Stmt::bind(int i, qint64 v)
{
    sqlite3_bind_int64(m_stmt, i, v);
    return *this;
}

StationDb::Stmt &StationDb::Stmt::bind(int i, double v)
{
    sqlite3_bind_double(m_stmt, i, v);
    return *this;
}

StationDb::Stmt &StationDb::Stmt::bind(int i, const QByteArray &utf8)
{
    sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

StationDb::Stmt &StationDb::Stmt::bindNull(int i)
{
    sqlite3_bind_null(m_stmt, i);
    return *this;
}

bool StationDb::Stmt::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const int code = sqlite3_extended_errcode(m_db.m_db);
    const std::string msg = sqlite3_errmsg(m_db.m_db);
    // A failed step leaves the statement to be reset before it runs again.
    sqlite3_reset(m_stmt);
    throw StationError(msg, code);
}

void StationDb::Stmt::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

qint64 StationDb::Stmt::int64(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}
