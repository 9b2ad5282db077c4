#include "platform/db/PgConnection.h"

#include "common/Exceptions.h"
#include "platform/db/ErrorText.h"
#include "platform/db/LibPq.h"
#include "platform/db/SessionLock.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

namespace db {

namespace {
QString serverMessage(const char *text)
{
    return QString::fromUtf8(text).trimmed();
}

// The server's words on a failed statement: its message, detail and hint. Not libpq's whole text,
// which quotes the statement around the place of the error.
QString resultError(const PGresult *r)
{
    const char *primary = libpq::api().PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    if (!primary) return serverMessage(libpq::api().PQresultErrorMessage(r));
    QString text = serverMessage(primary);
    for (const int field : {PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT})
        if (const char *more = libpq::api().PQresultErrorField(r, field))
            text += QLatin1Char('\n') + serverMessage(more);
    return text;
}

// Parameters go as text and the server gives them the type their place needs, as SQLite would.
struct Params {
    std::vector<QByteArray> texts;
    std::vector<const char *> values;

    explicit Params(const QVariantList &params)
    {
        texts.reserve(size_t(params.size()));
        for (const QVariant &v : params) {
            if (!v.isValid() || v.isNull()) {
                texts.emplace_back();
                values.push_back(nullptr);
                continue;
            }
            switch (v.typeId()) {
            case QMetaType::Bool:
                texts.push_back(v.toBool() ? "1" : "0");
                break;
            case QMetaType::Double:
                texts.push_back(QByteArray::number(v.toDouble(), 'g', 17));
                break;
            case QMetaType::QDateTime:
                texts.push_back(civil::toText(civil::fromDateTime(v.toDateTime())));
                break;
            default:
                texts.push_back(v.toString().toUtf8());
                break;
            }
            values.push_back(texts.back().constData());
        }
    }
};

qint64 toInteger(const char *s, int len)
{
    qint64 v = 0;
    std::from_chars(s, s + len, v);
    return v;
}

double toDouble(const char *s, int len)
{
    double v = 0;
    // Not strtod: the program's locale may write a decimal comma.
    std::from_chars(s, s + len, v);
    return v;
}
void setCell(RowStore &store, int row, int f, FieldType type, const char *v, int len)
{
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
        store.setRaw(row, f, toInteger(v, len));
        break;
    case FieldType::Float:
        store.setRaw(row, f, toDouble(v, len));
        break;
    case FieldType::Text:
        store.setText(row, f, v, len);
        break;
    case FieldType::DateTime: {
        const qint64 t = civil::fromText(v, len);
        if (t != civil::Null) store.setRaw(row, f, t);
        break;
    }
    }
}

// Undoes the escapes of COPY's text format in place; gives the text's new length.
int unescape(char *s, int len)
{
    int out = 0;
    for (int i = 0; i < len; ++i) {
        if (s[i] != '\\' || i + 1 == len) {
            s[out++] = s[i];
            continue;
        }
        const char c = s[++i];
        // The one-letter escapes, then \xHH, \ooo and any other character as it stands.
        static const char letters[] = "bfnrtv", controls[] = "\b\f\n\r\t\v";
        if (const char *l = c ? std::strchr(letters, c) : nullptr) {
            s[out++] = controls[l - letters];
            continue;
        }
        switch (c) {
        case 'x': {
            int v = 0, n = 0;
            while (n < 2 && i + 1 < len && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
                const char h = s[++i];
                v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++n;
            }
            s[out++] = char(v);
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                int v = c - '0', n = 1;
                while (n < 3 && i + 1 < len && s[i + 1] >= '0' && s[i + 1] <= '7') {
                    v = v * 8 + (s[++i] - '0');
                    ++n;
                }
                s[out++] = char(v);
            } else {
                s[out++] = c;
            }
        }
    }
    return out;
}
} // namespace

struct PgConnection::Result {
    PGresult *res = nullptr;
    explicit Result(PGresult *r) : res(r) {}
    Result(Result &&o) noexcept : res(o.res) { o.res = nullptr; }
    ~Result() { libpq::api().PQclear(res); }
};

namespace {
QString cannotConnect(const Location &where, const QString &why)
{
    return QStringLiteral("Cannot connect to the database server (%1): %2")
        .arg(where.describe(), connectionFailure(why, where.connection));
}

PGconn *connectTo(const Location &where)
{
    // A string libpq cannot read goes nowhere: libpq's words on it quote what may be the password.
    if (!connectionReadable(where.connection)) throw EDatabaseError(cannotConnect(where, QString()));
    // Our defaults first; whatever the connection string says wins. Keepalives let the server see
    // a workstation that vanished without a word within a minute, and drop its session lock.
    const QByteArray conninfo = where.connection.toUtf8();
    std::vector<const char *> keys{"application_name", "connect_timeout",     "keepalives",
                                   "keepalives_idle",  "keepalives_interval", "keepalives_count",
                                   "client_encoding"};
    std::vector<const char *> values{"qxmanager", "10", "1", "20", "10", "3", "UTF8"};
    const bool authenticated = needsAuthenticatedChannel(where.connection);
    if (authenticated) {
        keys.push_back("channel_binding");
        values.push_back("require");
    }
    keys.insert(keys.end(), {"dbname", nullptr});
    values.insert(values.end(), {conninfo.constData(), nullptr});
    PGconn *conn = libpq::api().PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn && libpq::api().PQstatus(conn) == CONNECTION_OK) return conn;
    QString msg = conn ? serverMessage(libpq::api().PQerrorMessage(conn)) : QStringLiteral("out of memory");
    libpq::api().PQfinish(conn);
    // libpq names only channel binding: say why it was asked for and that nothing was given away.
    if (authenticated && msg.contains(QLatin1String("channel binding"), Qt::CaseInsensitive))
        msg +=
            QStringLiteral("; an authenticated channel to the server (TLS with channel binding) is required "
                           "and the server offered none, so no password was sent (sslmode or "
                           "channel_binding in the connection string chooses otherwise)");
    throw EDatabaseError(cannotConnect(where, msg));
}
} // namespace

PgConnection::PgConnection(const Location &where, const BusyRule &busy, bool readOnly)
    : m_conn(connectTo(where)), m_readOnly(readOnly)
{
    // Messages built by libpq itself then hold no part of a statement.
    libpq::api().PQsetErrorVerbosity(m_conn, PQERRORS_TERSE);
    // The busy rule: a lock another program holds is waited for as long as SQLite's retries last.
    const int waitMs = std::max(1, busy.retryCount * busy.waitMs);
    // Lists are read whole through cursors: plan them for all their rows, not the first few.
    QString setup =
        QStringLiteral("SET lock_timeout = %1; SET DateStyle = 'ISO, YMD'; SET cursor_tuple_fraction = 1; "
                       "SET tcp_keepalives_idle = 20; SET tcp_keepalives_interval = 10; "
                       "SET tcp_keepalives_count = 3")
            .arg(waitMs);
    if (readOnly) setup += QStringLiteral("; SET default_transaction_read_only = on");
    try {
        execScript(setup);
    } catch (...) {
        libpq::api().PQfinish(m_conn);
        throw;
    }
}

PgConnection::~PgConnection()
{
    libpq::api().PQfinish(m_conn);
}

QByteArray PgConnection::serverSql(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int param = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'')) {
            // A literal as it stands, '' included.
            const qsizetype end = sql.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end;
            out += sql.mid(i, stop - i + 1);
            i = stop;
        } else if (c == QLatin1Char('"')) {
            const qsizetype end = sql.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end;
            out += sql.mid(i, stop - i + 1).toLower();
            i = stop;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++param);
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

PgConnection::Result PgConnection::run(const QString &sql, const QVariantList &params, const QString &about)
{
    const Params p(params);
    Result r(libpq::api().PQexecParams(m_conn, serverSql(sql).constData(), int(p.values.size()), nullptr,
                                       p.values.data(), nullptr, nullptr, 0));
    check(r.res, about.isEmpty() ? sql : about, PGRES_TUPLES_OK);
    return r;
}

void PgConnection::check(PGresult *r, const QString &sql, int want) const
{
    const int status = libpq::api().PQresultStatus(r);
    // Statements without rows report COMMAND_OK where rows were possible.
    if (status == want || (want == PGRES_TUPLES_OK && status == PGRES_COMMAND_OK)) return;
    // What the statement did, not its text: a restore's inserts run to many kilobytes.
    throw EDatabaseError(QStringLiteral("%1: %2").arg(
        statementSubject(sql), r ? resultError(r) : serverMessage(libpq::api().PQerrorMessage(m_conn))));
}

int PgConnection::exec(const QString &sql, const QVariantList &params)
{
    const Result r = run(sql, params);
    const char *n = libpq::api().PQcmdTuples(r.res);
    return n && *n ? int(toInteger(n, int(strlen(n)))) : 0;
}

void PgConnection::execScript(const QString &sql)
{
    const Result r(libpq::api().PQexec(m_conn, serverSql(sql).constData()));
    check(r.res, sql, PGRES_TUPLES_OK);
}

QVariant PgConnection::scalar(const QString &sql, const QVariantList &params)
{
    const Result r = run(sql, params);
    if (libpq::api().PQntuples(r.res) == 0 || libpq::api().PQnfields(r.res) == 0 ||
        libpq::api().PQgetisnull(r.res, 0, 0))
        return {};
    const char *v = libpq::api().PQgetvalue(r.res, 0, 0);
    const int len = libpq::api().PQgetlength(r.res, 0, 0);
    switch (libpq::api().PQftype(r.res, 0)) {
    case 20: // int8
    case 21: // int2
    case 23: // int4
    case 26: // oid
        return QVariant(qlonglong(toInteger(v, len)));
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return QVariant(toDouble(v, len));
    default:
        return QString::fromUtf8(v, len);
    }
}

void PgConnection::append(PGresult *res, const QString &sql, const QList<FieldDef> &fields, RowStore &store)
{
    const int n = libpq::api().PQnfields(res);
    std::vector<int> sourceOf(size_t(fields.size()), -1);
    for (int f = 0; f < fields.size(); ++f) {
        if (fields[f].calculated) continue;
        for (int c = 0; c < n; ++c) {
            if (QString::fromUtf8(libpq::api().PQfname(res, c))
                    .compare(fields[f].name, Qt::CaseInsensitive) == 0) {
                sourceOf[size_t(f)] = c;
                break;
            }
        }
        if (sourceOf[size_t(f)] < 0)
            throw EDatabaseError(QStringLiteral("%1: field '%2' not found in the result")
                                     .arg(statementSubject(sql), fields[f].name));
    }
    const int rows = libpq::api().PQntuples(res);
    store.reserve(store.rowCount() + rows);
    for (int r = 0; r < rows; ++r) {
        const int row = store.appendRow();
        for (int f = 0; f < fields.size(); ++f) {
            const int c = sourceOf[size_t(f)];
            if (c < 0 || libpq::api().PQgetisnull(res, r, c)) continue;
            setCell(store, row, f, fields[f].type, libpq::api().PQgetvalue(res, r, c),
                    libpq::api().PQgetlength(res, r, c));
        }
    }
}

void PgConnection::readRows(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                            RowStore &store)
{
    // In pieces too: a result that libpq held whole would cost as much memory again as the rows.
    readList(sql, params, fields, store, QString(), 200000);
}

void PgConnection::copyRows(const QString &sql, const QList<FieldDef> &fields, RowStore &store)
{
    const QByteArray text = serverSql(sql);
    // The result's columns, from the statement described, not run.
    const Result prepared(libpq::api().PQprepare(m_conn, "", text.constData(), 0, nullptr));
    check(prepared.res, sql, PGRES_COMMAND_OK);
    const Result described(libpq::api().PQdescribePrepared(m_conn, ""));
    check(described.res, sql, PGRES_COMMAND_OK);
    const int n = libpq::api().PQnfields(described.res);
    std::vector<int> fieldOf(size_t(n), -1);
    for (int f = 0; f < fields.size(); ++f) {
        if (fields[f].calculated) continue;
        int c = 0;
        while (c < n && QString::fromUtf8(libpq::api().PQfname(described.res, c))
                                .compare(fields[f].name, Qt::CaseInsensitive) != 0)
            ++c;
        if (c == n)
            throw EDatabaseError(QStringLiteral("%1: field '%2' not found in the result")
                                     .arg(statementSubject(sql), fields[f].name));
        if (fieldOf[size_t(c)] < 0) fieldOf[size_t(c)] = f;
    }
    const QByteArray copy = QByteArrayLiteral("COPY (") + text + QByteArrayLiteral(") TO STDOUT");
    const Result started(libpq::api().PQexec(m_conn, copy.constData()));
    check(started.res, sql, PGRES_COPY_OUT);
    char *line = nullptr;
    int len = 0;
    while ((len = libpq::api().PQgetCopyData(m_conn, &line, 0)) > 0) {
        const int row = store.appendRow();
        char *p = line;
        char *end = line + len;
        if (end > line && end[-1] == '\n') --end;
        for (int c = 0;; ++c) {
            char *tab = static_cast<char *>(std::memchr(p, '\t', size_t(end - p)));
            char *stop = tab ? tab : end;
            const int width = int(stop - p);
            const int f = c < n ? fieldOf[size_t(c)] : -1;
            if (f >= 0 && !(width == 2 && p[0] == '\\' && p[1] == 'N'))
                setCell(store, row, f, fields[f].type, p,
                        std::memchr(p, '\\', size_t(width)) ? unescape(p, width) : width);
            if (!tab) break;
            p = tab + 1;
        }
        libpq::api().PQfreemem(line);
    }
    if (len == -2)
        throw EDatabaseError(QStringLiteral("%1: %2").arg(
            statementSubject(sql), serverMessage(libpq::api().PQerrorMessage(m_conn))));
    for (PGresult *r; (r = libpq::api().PQgetResult(m_conn));) {
        const Result done(r);
        check(done.res, sql, PGRES_COMMAND_OK);
    }
}

void PgConnection::readList(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                            RowStore &store, const QString &, int chunkRows)
{
    // Without parameters the rows stream through COPY: little memory, and the server may read
    // with several processes, as the engine's own tools do.
    if (params.isEmpty()) {
        copyRows(sql, fields, store);
        return;
    }
    // Through a cursor in pieces, so the client never holds the whole result twice; one snapshot
    // for all of it.
    const bool own = libpq::api().PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    if (own) execScript(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    try {
        run(QStringLiteral("DECLARE qx_list NO SCROLL CURSOR FOR ") + sql, params, sql);
        const QString fetch =
            QStringLiteral("FETCH FORWARD %1 FROM qx_list").arg(std::clamp(chunkRows, 1000, 200000));
        for (;;) {
            const Result r = run(fetch, {}, sql);
            if (libpq::api().PQntuples(r.res) == 0) break;
            append(r.res, sql, fields, store);
        }
        run(QStringLiteral("CLOSE qx_list"), {});
    } catch (...) {
        if (own) rollback();
        throw;
    }
    if (own) execScript(QStringLiteral("COMMIT"));
}

Connection::Inserted PgConnection::insert(const QString &sql, const QVariantList &params,
                                          const QString &keyColumn)
{
    QString returning = sql + QStringLiteral(" RETURNING ") + rowIdentity().select;
    if (!keyColumn.isEmpty()) returning += QStringLiteral(", \"%1\"").arg(keyColumn);
    const Result r = run(returning, params);
    Inserted out;
    if (libpq::api().PQntuples(r.res) != 1) return out;
    out.rowId = toInteger(libpq::api().PQgetvalue(r.res, 0, 0), libpq::api().PQgetlength(r.res, 0, 0));
    if (!keyColumn.isEmpty())
        out.key = toInteger(libpq::api().PQgetvalue(r.res, 0, 1), libpq::api().PQgetlength(r.res, 0, 1));
    return out;
}

RowIdentity PgConnection::rowIdentity() const
{
    // The row's place in the table (ctid) made into one number: block and line. An update moves
    // the row, so the caller takes the new place from the update.
    return {QStringLiteral("((ctid::text::point)[0]::bigint * 65536 + (ctid::text::point)[1]::bigint)"),
            QStringLiteral("ctid = ?::tid"), true, QStringLiteral(" FOR UPDATE")};
}

QVariant PgConnection::rowIdParam(qint64 rowId) const
{
    return QStringLiteral("(%1,%2)").arg(rowId >> 16).arg(rowId & 0xffff);
}

void PgConnection::begin()
{
    execScript(QStringLiteral("BEGIN"));
}

void PgConnection::commit()
{
    execScript(QStringLiteral("COMMIT"));
}

void PgConnection::rollback()
{
    libpq::api().PQclear(libpq::api().PQexec(m_conn, "ROLLBACK"));
}

bool PgConnection::sessionHeldByOther(qint64 studentId)
{
    // A workstation holds the session-level advisory lock (ApplicationKey, student) on its own
    // connection; the lock table shows it without taking it.
    const QVariant n = scalar(
        QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted "
                       "AND database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                       "AND classid = ?::bigint::oid AND objid = ?::bigint::oid AND objsubid = 2"),
        {qint64(sessionlock::ServerKey), studentId});
    return n.toLongLong() > 0;
}

bool PgConnection::claimSession(qint64 studentId)
{
    // The workstation's own lock, held by this transaction: a log-in meanwhile is refused, and the
    // server lets go at commit or rollback.
    const QVariant taken =
        scalar(QStringLiteral("SELECT CASE WHEN pg_try_advisory_xact_lock(?, ?) THEN 1 ELSE 0 END"),
               {qint64(sessionlock::ServerKey), studentId});
    return taken.toInt() == 1;
}

} // namespace db
