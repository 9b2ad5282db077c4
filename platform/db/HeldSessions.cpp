#include "platform/db/HeldSessions.h"

#include "common/Exceptions.h"
#include "platform/db/SessionLock.h"

#include <QElapsedTimer>
#include <algorithm>

namespace db {

namespace {
// A workstation's lock on the server, as pg_locks shows it without taking it.
const QString ServerCondition = QStringLiteral(
    " WHERE EXISTS (SELECT 1 FROM pg_locks k WHERE k.locktype = 'advisory' AND k.granted AND k.database = "
    "(SELECT oid FROM pg_database WHERE datname = current_database()) AND k.classid = %1 "
    "AND k.objid = sessions.id_student::oid AND k.objsubid = 2)");
constexpr int MostPerStatement = 4096;
} // namespace

QString HeldSessionsReader::statement(Engine engine, const QString &sql)
{
    return engine == Engine::PostgreSQL ? sql + ServerCondition.arg(sessionlock::ServerKey) : sql;
}

RowStore HeldSessionsReader::read(Connection &c, const QString &sql, const QVariantList &params,
                                  const QList<FieldDef> &fields)
{
    RowStore store(fields);
    if (c.engine() == Engine::PostgreSQL) {
        c.readRows(statement(Engine::PostgreSQL, sql), params, fields, store);
        return store;
    }
    const auto student = std::find_if(fields.cbegin(), fields.cend(), [](const FieldDef &f) {
        return f.name.compare(QLatin1String("id_student"), Qt::CaseInsensitive) == 0;
    });
    if (student == fields.cend())
        throw EDatabaseError(QStringLiteral("The sessions read gives no id_student column"));
    readInParts(c, sql, params, fields, store);
    // The reads are over: testing the bytes keeps no one waiting.
    const int column = int(student - fields.cbegin());
    for (int r = store.rowCount() - 1; r >= 0; --r)
        if (store.isNull(r, column) || !c.sessionHeldByOther(store.integer(r, column))) store.removeRow(r);
    return store;
}

void HeldSessionsReader::readInParts(Connection &c, const QString &sql, const QVariantList &params,
                                     const QList<FieldDef> &fields, RowStore &store)
{
    const QList<FieldDef> rowField{FieldDef{QStringLiteral("r"), FieldType::Integer}};
    RowStore rows(rowField);
    c.readRows(QStringLiteral("SELECT rowid r FROM sessions ORDER BY 1"), {}, rowField, rows);
    const QString part = sql + QStringLiteral(" WHERE sessions.rowid BETWEEN ? AND ?");
    for (int first = 0; first < rows.rowCount();) {
        const int last = std::min(rows.rowCount(), first + m_perStatement) - 1;
        QElapsedTimer took;
        took.start();
        c.readRows(part, QVariantList(params) << rows.integer(first, 0) << rows.integer(last, 0), fields,
                   store);
        const qint64 perSession = std::max<qint64>(1, took.nsecsElapsed() / (last - first + 1));
        // Fewer at once, right away, after a long statement; more only step by step, so that a
        // database without the index the statement needs never holds writers off for long.
        const qint64 fit = qint64(StatementMs) * 1000000 / perSession;
        m_perStatement = int(std::clamp<qint64>(fit, 1, std::min(MostPerStatement, m_perStatement * 4)));
        first = last + 1;
    }
}

} // namespace db
