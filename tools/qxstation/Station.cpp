/*
 * Gives the program one database interface over two engines: the SQLite file qx.db in a data
 * directory, or a PostgreSQL server when the target starts with "postgresql:". The StationDb
 * constructor makes the choice, and afterwards a non-null m_pg sends each call to the server.
 * Statements are written once in the SQLite manner and rewritten by forServer. Failures of either
 * engine become a StationError with an SQLite code, so busy() works for both. A Stmt keeps a
 * reference to its StationDb and must not outlive it.
 */
#include "Station.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <cstring>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {
// The contract: a blocked lock is tried again 15 times, 100 ms apart.
int busyRetry(void *, int tries)
{
    // SQLite passes the number of earlier calls for the same lock, so 0 to 14 sleep, 1.5 seconds
    // in all. Returning 0 on the next call makes the statement fail with SQLITE_BUSY.
    if (tries >= 15) return 0;
    QThread::msleep(100);
    return 1;
}
} // namespace

QString serverTarget(const QString &connection)
{
    return QStringLiteral("postgresql:") + connection;
}

bool isServerTarget(const QString &target)
{
    return target.startsWith(QLatin1String("postgresql:"));
}

namespace {
// A connection string as messages may show it: without its password (what libpq marks as never to
// be shown). One libpq cannot read is not shown at all, since libpq's own words quote the part it
// stopped at.
std::string shownConnection(const QString &connection, bool *readable = nullptr)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &error);
    // Freed unread; PQfreemem accepts null, so this also serves the case without an error.
    PQfreemem(error);
    if (readable) *readable = options != nullptr;
    if (!options) return "a connection string that cannot be read";
    std::string out;
    // The array ends with an entry whose keyword is null. Options the string did not set have a
    // null value and are skipped, so "user=demo password=x" is shown as "user=demo".
    for (const PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val || !*o->val || (o->dispchar && std::strchr(o->dispchar, '*'))) continue;
        out += (out.empty() ? "" : " ") + std::string(o->keyword) + "=" + o->val;
    }
    PQconninfoFree(options);
    return out;
}

// The statement as the server takes it: '?' numbered, quoted names in lower case.
QByteArray forServer(const char *sql)
{
    // Turns VALUES (?, ?) into VALUES ($1, $2) and "DESC" into "desc". PostgreSQL folds unquoted
    // names to lower case but takes quoted ones literally, so a quoted capital would name another
    // column.
    const QString in = QString::fromUtf8(sql);
    QString out;
    int param = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        // A quoted part is copied in one piece, so a question mark inside it is not taken for a
        // parameter. A doubled quote simply reads as two quoted parts side by side, and an
        // unclosed one runs to the end.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = in.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? in.size() - 1 : end;
            const QString part = in.mid(i, stop - i + 1);
            out += c == QLatin1Char('"') ? part.toLower() : part;
            i = stop;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++param);
        } else {
            out += c;
        }
    }
    // A write transaction on the server takes its locks row by row.
    if (out == QLatin1String("BEGIN IMMEDIATE")) out = QStringLiteral("BEGIN");
    return out.toUtf8();
}

// Errors of the server that the busy rule covers: a lock not had in time, a deadlock.
int serverCode(const PGresult *r)
{
    // The result can be null when libpq runs out of memory; that ends as a plain SQLITE_ERROR.
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && (qstrcmp(state, "55P03") == 0 || qstrcmp(state, "40P01") == 0)) return SQLITE_BUSY;
    return SQLITE_ERROR;
}
} // namespace

QString serverSchemaSql()
{
    QFile f(QStringLiteral(":/qx/schema.pg.sql"));
    if (!f.open(QIODevice::ReadOnly)) throw StationError("server schema resource missing");
    return QString::fromUtf8(f.readAll());
}

QString schemaSql()
{
    QFile f(QStringLiteral(":/qx/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) throw StationError("schema resource missing");
    return QString::fromUtf8(f.readAll());
}

bool StationError::busy() const
{
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

void StationDb::openServer(const QString &connection, bool create)
{
    // Keepalives let the server notice within a minute a workstation that vanished, and drop its
    // session lock with its connection.
    const QByteArray conninfo = connection.toUtf8();
    // The last argument of the connect call lets dbname hold a whole connection string. Where a
    // keyword is repeated, libpq takes the later value, so with dbname last the user's string
    // overrides these defaults.
    const char *keys[] = {"application_name",
                          "connect_timeout",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "client_encoding",
                          "dbname",
                          nullptr};
    // The first probe goes out after 20 idle seconds, then three are sent 10 seconds apart: about
    // 50 seconds until a dead connection is noticed.
    const char *values[] = {"qxstation", "10", "1", "20", "10", "3", "UTF8", conninfo.constData(), nullptr};
    m_pg = PQconnectdbParams(keys, values, 1);
    if (!m_pg || PQstatus(m_pg) != CONNECTION_OK) {
        bool readable = false;
        const std::string shown = shownConnection(connection, &readable);
        // libpq's own message is used only for a string it could parse, so that an unreadable one
        // is not quoted. This must be read before PQfinish frees the connection.
        const std::string msg = !readable ? "it cannot be read"
                                : m_pg    ? PQerrorMessage(m_pg)
                                          : "out of memory";
        PQfinish(m_pg);
        // The constructor's catch block calls PQfinish again, so the pointer has to be null by
        // then.
        m_pg = nullptr;
        throw StationError("cannot connect to " + shown + ": " + msg);
    }
    // The contract's busy rule: a lock another program holds is waited for 1.5 s.
    serverExec("SET lock_timeout = 1500; SET DateStyle = 'ISO, YMD'; SET tcp_keepalives_idle = 20; "
               "SET tcp_keepalives_interval = 10; SET tcp_keepalives_count = 3");
    if (!create) return;
    // The test for existing tables and the creation of new ones share a transaction. If something
    // throws before COMMIT, the constructor closes the connection and the server rolls back.
    serverExec("BEGIN");
    PGresult *r = PQexec(m_pg, "SELECT to_regclass('student') IS NOT NULL");
    // Results arrive as text, where a true boolean is "t". to_regclass gives null for a missing
    // table instead of failing, which would abort the transaction.
    const bool exists = PQresultStatus(r) == PGRES_TUPLES_OK && PQgetvalue(r, 0, 0)[0] == 't';
    PQclear(r);
    if (exists) throw StationError("the database " + shownConnection(connection) + " already has the tables");
    serverExec(serverSchemaSql().toUtf8());
    serverExec("COMMIT");
}

void StationDb::serverExec(const QByteArray &sql)
{
    PGresult *r = PQexec(m_pg, sql.constData());
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        // Copied into a string first, since PQclear frees the message.
        const std::string msg = PQresultErrorMessage(r);
        const int code = serverCode(r);
        PQclear(r);
        throw StationError(msg, code);
    }
    PQclear(r);
}

StationDb::StationDb(const QString &dataDir, bool create, BusyRule rule)
{
    if (isServerTarget(dataDir)) {
        // A constructor that throws gets no destructor call, so the connection must be closed
        // here.
        try {
            openServer(dataDir.mid(int(qstrlen("postgresql:"))), create);
        } catch (...) {
            PQfinish(m_pg);
            m_pg = nullptr;
            throw;
        }
        return;
    }
    const QString file = QDir(dataDir).filePath(QStringLiteral("qx.db"));
    // Creating refuses an existing file and opening refuses a missing one, so a mistyped directory
    // does not silently become an empty database.
    if (create) {
        if (!QDir().mkpath(dataDir)) throw StationError("cannot create " + dataDir.toStdString());
        if (QFile::exists(file)) throw StationError(file.toStdString() + " already exists");
    } else if (!QFile::exists(file)) {
        throw StationError(file.toStdString() + " does not exist");
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        // SQLite normally hands out a handle even when opening fails, and it carries the message;
        // it must be closed all the same. A null handle means there was no memory for it.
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
                // Up to 20 attempts, with pauses growing from 120 ms to 480 ms, on top of the busy
                // rule's own wait in each attempt. Errors other than busy are passed on at once.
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
    // At most one of the two pointers is set, and both calls accept null.
    sqlite3_close_v2(m_db);
    PQfinish(m_pg);
}

void StationDb::exec(const char *sql)
{
    if (m_pg) {
        serverExec(forServer(sql));
        return;
    }
    char *err = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
        // The text is copied before SQLite's buffer is freed.
        const std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw StationError(msg, sqlite3_extended_errcode(m_db));
    }
}

// For cleaning up after an error: it rolls back if a transaction is open and ignores a failure.
// The state is asked first because the transaction may already be over, as SQLite ends it by
// itself on some errors.
void StationDb::rollbackQuietly()
{
    if (m_pg) {
        if (PQtransactionStatus(m_pg) != PQTRANS_IDLE) PQclear(PQexec(m_pg, "ROLLBACK"));
        return;
    }
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

qint64 StationDb::lastInsertId() const
{
    if (m_pg) {
        // lastval() gives the latest sequence value of this session, so it must be read before
        // another insert draws one. Without such a value the query fails and the result is -1.
        PGresult *r = PQexec(m_pg, "SELECT lastval()");
        const qint64 id =
            PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong() : -1;
        PQclear(r);
        return id;
    }
    return sqlite3_last_insert_rowid(m_db);
}

StationDb::Stmt::Stmt(StationDb &db, const char *sql) : m_db(db)
{
    // Nothing is sent to the server yet, so a mistake in the SQL shows at the first step() there,
    // but already here with SQLite.
    if (db.m_pg) {
        m_serverSql = forServer(sql);
        return;
    }
    if (sqlite3_prepare_v2(db.m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        throw StationError(std::string(sqlite3_errmsg(db.m_db)) + " in " + sql,
                           sqlite3_extended_errcode(db.m_db));
}

StationDb::Stmt::~Stmt()
{
    sqlite3_finalize(m_stmt);
    PQclear(m_result);
}

namespace {
void setParam(std::vector<QByteArray> &params, std::vector<bool> &nulls, int i, const QByteArray &v,
              bool null)
{
    // Parameters count from 1. The lists grow as needed and skipped places stay null: binding 3
    // first leaves 1 and 2 as NULL, as SQLite does with unbound parameters.
    if (params.size() < size_t(i)) {
        params.resize(size_t(i));
        nulls.resize(size_t(i), true);
    }
    params[size_t(i - 1)] = v;
    nulls[size_t(i - 1)] = null;
}
} // namespace

StationDb::Stmt &StationDb::Stmt::bind(int i, qint64 v)
{
    if (m_db.m_pg) {
        setParam(m_params, m_null, i, QByteArray::number(v), false);
        return *this;
    }
    sqlite3_bind_int64(m_stmt, i, v);
    return *this;
}

StationDb::Stmt &StationDb::Stmt::bind(int i, double v)
{
    if (m_db.m_pg) {
        // Seventeen significant digits are enough to get the same double back from the text.
        setParam(m_params, m_null, i, QByteArray::number(v, 'g', 17), false);
        return *this;
    }
    sqlite3_bind_double(m_stmt, i, v);
    return *this;
}

StationDb::Stmt &StationDb::Stmt::bind(int i, const QByteArray &utf8)
{
    if (m_db.m_pg) {
        setParam(m_params, m_null, i, utf8, false);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so callers may pass temporaries.
    sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

StationDb::Stmt &StationDb::Stmt::bindNull(int i)
{
    if (m_db.m_pg) {
        setParam(m_params, m_null, i, {}, true);
        return *this;
    }
    sqlite3_bind_null(m_stmt, i);
    return *this;
}

bool StationDb::Stmt::step()
{
    if (m_db.m_pg) {
        // On the server the first step runs the statement and fetches the whole result; later
        // steps just move to the next row.
        if (!m_result) {
            std::vector<const char *> values;
            // A null pointer is sent as SQL NULL. The others point into m_params, which must not
            // change until the call returns.
            for (size_t k = 0; k < m_params.size(); ++k)
                values.push_back(m_null[k] ? nullptr : m_params[k].constData());
            m_result = PQexecParams(m_db.m_pg, m_serverSql.constData(), int(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
            const ExecStatusType st = PQresultStatus(m_result);
            if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
                const std::string msg = PQresultErrorMessage(m_result);
                const int code = serverCode(m_result);
                PQclear(m_result);
                m_result = nullptr;
                throw StationError(msg, code);
            }
            m_row = -1;
        }
        // The row starts at -1, so two rows give true, true, false. An INSERT has no rows and
        // gives false at once, like SQLITE_DONE.
        return ++m_row < PQntuples(m_result);
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The code and message are read before the reset, while they still describe the failed step.
    const int code = sqlite3_extended_errcode(m_db.m_db);
    const std::string msg = sqlite3_errmsg(m_db.m_db);
    // A failed step leaves the statement to be reset before it runs again.
    sqlite3_reset(m_stmt);
    throw StationError(msg, code);
}

// Also drops the bound values in both engines, so a reused statement must have all its parameters
// bound again; one left out becomes NULL.
void StationDb::Stmt::reset()
{
    if (m_db.m_pg) {
        PQclear(m_result);
        m_result = nullptr;
        m_params.clear();
        m_null.clear();
        return;
    }
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

// Valid only after step() has returned true. A NULL column reads as 0 in both engines, since the
// server hands it out as an empty text.
qint64 StationDb::Stmt::int64(int col) const
{
    if (m_db.m_pg) return QByteArray(PQgetvalue(m_result, m_row, col)).toLongLong();
    return sqlite3_column_int64(m_stmt, col);
}

double StationDb::Stmt::real(int col) const
{
    if (m_db.m_pg) return QByteArray(PQgetvalue(m_result, m_row, col)).toDouble();
    return sqlite3_column_double(m_stmt, col);
}

// Returns a copy, so the text stays usable after the next step() or reset(). A NULL column comes
// back empty.
QByteArray StationDb::Stmt::text(int col) const
{
    if (m_db.m_pg) return QByteArray(PQgetvalue(m_result, m_row, col));
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col)),
                      sqlite3_column_bytes(m_stmt, col));
}
