#include "platform/db/PgConnection.h"

#include "common/Exceptions.h"
#include "platform/db/SessionLock.h"

#include <charconv>
#include <libpq-fe.h>
#include <vector>

namespace db {

namespace {
QString serverMessage(const char *text)
{
    return QString::fromUtf8(text).trimmed();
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
} // namespace

struct PgConnection::Result {
    PGresult *res = nullptr;
    explicit Result(PGresult *r) : res(r) {}
    Result(Result &&o) noexcept : res(o.res) { o.res = nullptr; }
    ~Result() { PQclear(res); }
};

PgConnection::PgConnection(const Location &where, const BusyRule &busy, bool readOnly)
{
    // Our defaults first; whatever the connection string says wins. Keepalives let the server see
    // a workstation that vanished without a word within a minute, and drop its session lock.
    const QByteArray conninfo = where.connection.toUtf8();
    const char *keys[] = {"application_name",
                          "connect_timeout",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "client_encoding",
                          "dbname",
                          nullptr};
    const char *values[] = {"qxmanager", "10", "1", "20", "10", "3", "UTF8", conninfo.constData(), nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const QString msg = m_conn ? serverMessage(PQerrorMessage(m_conn)) : QStringLiteral("out of memory");
        PQfinish(m_conn);
        m_conn = nullptr;
        throw EDatabaseError(
            QStringLiteral("Cannot connect to the database server (%1): %2").arg(where.connection, msg));
    }
    // The busy rule: a lock another program holds is waited for as long as SQLite's retries last.
    const int waitMs = std::max(1, busy.retryCount * busy.waitMs);
    QString setup = QStringLiteral("SET lock_timeout = %1; SET DateStyle = 'ISO, YMD'; "
                                   "SET tcp_keepalives_idle = 20; SET tcp_keepalives_interval = 10; "
                                   "SET tcp_keepalives_count = 3")
                        .arg(waitMs);
    if (readOnly) setup += QStringLiteral("; SET default_transaction_read_only = on");
    try {
        execScript(setup);
    } catch (...) {
        PQfinish(m_conn);
        throw;
    }
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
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

PgConnection::Result PgConnection::run(const QString &sql, const QVariantList &params)
{
    const Params p(params);
    Result r(PQexecParams(m_conn, serverSql(sql).constData(), int(p.values.size()), nullptr, p.values.data(),
                          nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw EDatabaseError(QStringLiteral("%1: %2").arg(
            sql, serverMessage(r.res ? PQresultErrorMessage(r.res) : PQerrorMessage(m_conn))));
    return r;
}

int PgConnection::exec(const QString &sql, const QVariantList &params)
{
    const Result r = run(sql, params);
    const char *n = PQcmdTuples(r.res);
    return n && *n ? int(toInteger(n, int(strlen(n)))) : 0;
}

void PgConnection::execScript(const QString &sql)
{
    Result r(PQexec(m_conn, serverSql(sql).constData()));
    const ExecStatusType status = PQresultStatus(r.res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw EDatabaseError(QStringLiteral("%1: %2").arg(
            sql, serverMessage(r.res ? PQresultErrorMessage(r.res) : PQerrorMessage(m_conn))));
}

QVariant PgConnection::scalar(const QString &sql, const QVariantList &params)
{
    const Result r = run(sql, params);
    if (PQntuples(r.res) == 0 || PQnfields(r.res) == 0 || PQgetisnull(r.res, 0, 0)) return {};
    const char *v = PQgetvalue(r.res, 0, 0);
    const int len = PQgetlength(r.res, 0, 0);
    switch (PQftype(r.res, 0)) {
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
    const int n = PQnfields(res);
    std::vector<int> sourceOf(size_t(fields.size()), -1);
    for (int f = 0; f < fields.size(); ++f) {
        if (fields[f].calculated) continue;
        for (int c = 0; c < n; ++c) {
            if (QString::fromUtf8(PQfname(res, c)).compare(fields[f].name, Qt::CaseInsensitive) == 0) {
                sourceOf[size_t(f)] = c;
                break;
            }
        }
        if (sourceOf[size_t(f)] < 0)
            throw EDatabaseError(
                QStringLiteral("Field '%1' not found in the result of %2").arg(fields[f].name, sql));
    }
    const int rows = PQntuples(res);
    store.reserve(store.rowCount() + rows);
    for (int r = 0; r < rows; ++r) {
        const int row = store.appendRow();
        for (int f = 0; f < fields.size(); ++f) {
            const int c = sourceOf[size_t(f)];
            if (c < 0 || PQgetisnull(res, r, c)) continue;
            const char *v = PQgetvalue(res, r, c);
            const int len = PQgetlength(res, r, c);
            switch (fields[f].type) {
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
    }
}

void PgConnection::readRows(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                            RowStore &store)
{
    const Result r = run(sql, params);
    append(r.res, sql, fields, store);
}

void PgConnection::readList(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                            RowStore &store, const QString &, int chunkRows)
{
    // Through a cursor in pieces, so the client never holds the whole result twice; one snapshot
    // for all of it.
    const bool own = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    if (own) execScript(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    try {
        run(QStringLiteral("DECLARE qx_list NO SCROLL CURSOR FOR ") + sql, params);
        const QString fetch =
            QStringLiteral("FETCH FORWARD %1 FROM qx_list").arg(std::clamp(chunkRows, 1000, 50000));
        for (;;) {
            const Result r = run(fetch, {});
            if (PQntuples(r.res) == 0) break;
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
    if (PQntuples(r.res) != 1) return out;
    out.rowId = toInteger(PQgetvalue(r.res, 0, 0), PQgetlength(r.res, 0, 0));
    if (!keyColumn.isEmpty()) out.key = toInteger(PQgetvalue(r.res, 0, 1), PQgetlength(r.res, 0, 1));
    return out;
}

RowIdentity PgConnection::rowIdentity() const
{
    // The row's place in the table (ctid) made into one number: block and line. An update moves
    // the row, so the caller takes the new place from the update.
    return {QStringLiteral("((ctid::text::point)[0]::bigint * 65536 + (ctid::text::point)[1]::bigint)"),
            QStringLiteral("ctid = ?::tid"), true};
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
    PQclear(PQexec(m_conn, "ROLLBACK"));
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

} // namespace db
