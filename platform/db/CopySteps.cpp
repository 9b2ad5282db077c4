/*
 * Copies rows between databases of either engine, carries the rows of held sessions over a
 * restore, and hands snapshots, schema checks and replacements to the engine's own routine.
 * copyTable reads a whole table through one connection and writes it through another. liveSessions
 * collects from the live database what putLiveSessions later writes into the target, so its result
 * has to be kept in between. Neither writer begins or commits a transaction.
 */
#include "platform/db/CopySteps.h"

#include "common/FileOps.h"
#include "common/Paths.h"
#include "platform/db/SessionLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

namespace db::copy {

QString busyTooLong()
{
    return QCoreApplication::translate("backup", "The database stayed busy for %1 seconds")
        .arg(BusyDeadlineMs / 1000);
}

// An empty reason lets the file pass. Otherwise the reason follows the path in the message, so it
// has to read as the rest of that sentence.
void refuseUnsafe(const QString &file)
{
    if (const QString why = fileops::unsafeFileReason(file); !why.isEmpty())
        throw EBackupError(QCoreApplication::translate("backup", "%1 %2, so it is neither read nor written")
                               .arg(native(file), why));
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

namespace {
// Keeps the order of the fields, so values bound in field order meet their columns in the INSERTs
// built from this list.
QString quotedColumns(const QList<FieldDef> &fields)
{
    QStringList names;
    for (const FieldDef &f : fields)
        names << QLatin1Char('"') + f.name + QLatin1Char('"');
    return names.join(QStringLiteral(", "));
}
} // namespace

qint64 copyTable(Connection &from, Connection &to, const TableShape &t)
{
    const QString columns = quotedColumns(t.fields);
    RowStore rows(t.fields);
    from.readList(QStringLiteral("SELECT %1 FROM \"%2\"").arg(columns, t.name), {}, t.fields, rows, QString(),
                  50000);
    const int width = int(t.fields.size());
    // Well within either engine's limit on the parameters of one statement.
    const int perStatement = std::max(1, 8000 / width);
    const QString one =
        QLatin1Char('(') + QStringList(width, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    // With 6 columns a statement takes 8000 / 6 = 1333 rows, so 3000 rows go in as 1333, 1333 and
    // 334. An empty table runs no INSERT and gives 0.
    for (int first = 0; first < rows.rowCount(); first += perStatement) {
        const int n = std::min(perStatement, rows.rowCount() - first);
        QVariantList params;
        params.reserve(n * width);
        for (int r = first; r < first + n; ++r)
            for (int c = 0; c < width; ++c) {
                // Nulls are tested first, because integer() gives a plain number that could not
                // show one.
                if (rows.isNull(r, c))
                    params << QVariant();
                else if (t.fields[c].type == FieldType::Integer)
                    params << QVariant(qlonglong(rows.integer(r, c)));
                else
                    params << rows.value(r, c);
            }
        to.exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES %3")
                    .arg(t.name, columns, QStringList(n, one).join(QLatin1Char(','))),
                params);
    }
    return rows.rowCount();
}

namespace {
const QStringList SessionTables{QStringLiteral("sessions"), QStringLiteral("locks")};
} // namespace

// The sets asked and held are shared by both tables: a student is asked about once, and the answer
// holds for the second table too, even if the session ends in between.
LiveSessions liveSessions(Connection &live, const QList<TableShape> &schema)
{
    LiveSessions out;
    QSet<qint64> asked, held;
    for (const TableShape &t : schema) {
        if (!SessionTables.contains(t.name)) continue;
        RowStore all(t.fields);
        live.readRows(QStringLiteral("SELECT %1 FROM \"%2\"").arg(quotedColumns(t.fields), t.name), {},
                      t.fields, all);
        int studentColumn = -1;
        for (int c = 0; c < t.fields.size(); ++c)
            if (t.fields[c].name.compare(QLatin1String("id_student"), Qt::CaseInsensitive) == 0)
                studentColumn = c;
        RowStore kept(t.fields);
        // A table without an id_student column skips the loop and is still listed, with no rows
        // kept.
        for (int r = 0; studentColumn >= 0 && r < all.rowCount(); ++r) {
            if (all.isNull(r, studentColumn)) continue;
            const qint64 id = all.integer(r, studentColumn);
            if (!asked.contains(id)) {
                asked.insert(id);
                if (live.sessionHeldByOther(id)) {
                    held.insert(id);
                    out.students << id;
                }
            }
            if (!held.contains(id)) continue;
            const int to = kept.appendRow();
            for (int c = 0; c < t.fields.size(); ++c)
                kept.setValue(to, c, all.value(r, c));
        }
        // Added together on each pass, so tables[i] and rows[i] belong together; putLiveSessions
        // relies on it.
        out.tables << t;
        out.rows << kept;
    }
    return out;
}

void putLiveSessions(Connection &target, const LiveSessions &live)
{
    // With no students the marks would be empty, and IN () is not valid on every engine. The
    // restored rows then stay as they are.
    if (live.students.isEmpty()) return;
    const QString marks = QStringList(live.students.size(), QStringLiteral("?")).join(QLatin1Char(','));
    for (int i = 0; i < live.tables.size(); ++i) {
        const TableShape &t = live.tables[i];
        // The restored rows go first, also where the live table had none for a student: the result
        // is the live state, not a mix of both.
        target.exec(QStringLiteral("DELETE FROM \"%1\" WHERE id_student IN (%2)").arg(t.name, marks),
                    live.students);
        const QString insert =
            QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                .arg(t.name, quotedColumns(t.fields),
                     QStringList(t.fields.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        const RowStore &rows = live.rows[i];
        for (int r = 0; r < rows.rowCount(); ++r) {
            QVariantList params;
            for (int c = 0; c < t.fields.size(); ++c)
                params << rows.value(r, c);
            target.exec(insert, params);
        }
    }
}

} // namespace db::copy

namespace db {

QString notChanged()
{
    return QCoreApplication::translate("backup", "The database was not changed.");
}

SnapshotStats snapshot(const Location &where, const QString &target, const QString &schema,
                       const BackupProgress &progress)
{
    // The schema matters to the server's branch alone. For a database file, the session lock file
    // in the same directory is tested first, and the snapshot does not start when that test
    // throws.
    if (where.engine == Engine::PostgreSQL) return copy::serverSnapshot(where, target, schema, progress);
    copy::refuseUnsafe(QDir(localPath(where.directory)).filePath(QString::fromLatin1(sessionlock::FileName)));
    return snapshotFile(where.file(), target, progress);
}

QStringList checkSchema(const Location &where, const QString &schema)
{
    if (where.engine == Engine::PostgreSQL) return copy::serverSchemaProblems(where, schema);
    return copy::fileSchemaProblems(where.file(), schema);
}

std::unique_ptr<Replacement> replacement(const Location &where, const QString &schema)
{
    if (where.engine == Engine::PostgreSQL) return copy::serverReplacement(where, schema);
    return copy::fileReplacement(where, schema);
}

} // namespace db
