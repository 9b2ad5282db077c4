/*
 * Copies the shared database from the server into a new local copy, puts such a copy back on the
 * server, and lists what the server's tables lack against a schema. Both directions walk the
 * tables that schemaTables gives and leave the rows to copyTable. The snapshot reads inside one
 * read-only transaction; the restore writes inside one transaction that holds locks on the tables.
 * Callers get the restore as a Replacement, whose replace() does all of the work.
 */
#include "platform/db/CopySteps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace db::copy {

SnapshotStats serverSnapshot(const Location &where, const QString &target, const QString &schema,
                             const BackupProgress &progress)
{
    // The target has to exist before it is opened, and the connection is given only the folder it
    // lies in.
    createFile(target, schema);
    const std::unique_ptr<Connection> copy =
        openConnection(Location::inDirectory(QFileInfo(target).path()), {});
    const std::unique_ptr<Connection> server = openConnection(where, {}, true);
    // One snapshot of the server for every table; the workstations write on meanwhile.
    server->execScript(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    // All rows reach the copy in one transaction, so an exception on the way skips the commit.
    copy->begin();
    const QList<TableShape> tables = schemaTables(schema);
    const QString stage = QCoreApplication::translate("backup", "Copying the database");
    SnapshotStats stats;
    for (int i = 0; i < tables.size(); ++i) {
        // Told before each table: with 8 tables the third starts at 100 * 2 / 8 = 25. 100 is told
        // only after the commit. Cancelling is looked at between tables, not within one.
        progress.tell(stage, 100 * i / int(tables.size()));
        progress.checkCancel();
        stats.rows += copyTable(*server, *copy, tables[i]);
    }
    copy->commit();
    // Nothing was written on the server, so a rollback is enough to end the snapshot.
    server->rollback();
    progress.tell(stage, 100);
    return stats;
}

// An empty list means that each table and column of the schema was found. Column types are not
// compared, and extra tables or columns are not mentioned.
QStringList serverSchemaProblems(const Location &where, const QString &schema)
{
    QStringList problems;
    try {
        const std::unique_ptr<Connection> server = openConnection(where, {}, true);
        const QList<FieldDef> fields{FieldDef{QStringLiteral("t"), FieldType::Text},
                                     FieldDef{QStringLiteral("c"), FieldType::Text}};
        // The order of the fields is that of the SELECT: column 0 is the table, column 1 the
        // column.
        RowStore have(fields);
        server->readRows(
            QStringLiteral("SELECT table_name AS t, column_name AS c FROM information_schema.columns "
                           "WHERE table_schema = current_schema()"),
            {}, fields, have);
        // Names are put in lower case on both sides, so a schema's "Item"."Name" matches the
        // server's "item.name".
        QSet<QString> columns, tables;
        for (int r = 0; r < have.rowCount(); ++r) {
            tables << have.text(r, 0).toLower();
            columns << have.text(r, 0).toLower() + QLatin1Char('.') + have.text(r, 1).toLower();
        }
        for (const TableShape &t : schemaTables(schema)) {
            const QString table = t.name.toLower();
            // A missing table is one problem; its columns are not listed as well.
            if (!tables.contains(table)) {
                problems << QCoreApplication::translate("backup", "the table %1 is missing").arg(table);
                continue;
            }
            for (const FieldDef &f : t.fields)
                if (!columns.contains(table + QLatin1Char('.') + f.name.toLower()))
                    problems << QCoreApplication::translate("backup", "the column %1.%2 is missing")
                                    .arg(table, f.name.toLower());
        }
    } catch (const std::exception &e) {
        // A failure to connect or read becomes an entry in the list instead of an exception to the
        // caller.
        problems << exceptionMessage(e);
    }
    return problems;
}

namespace {
// Replaces every table's rows on the server in one transaction and sets the automatic keys past the
// highest restored ones.
class ServerReplacement : public Replacement {
public:
    // Only keeps the parameters; the connections are opened in replace().
    ServerReplacement(const Location &where, const QString &schema) : m_where(where), m_schema(schema) {}

    QString stagingFolder() const override { return QDir::tempPath(); }
    void prepare(const BackupProgress &) override {}
    void replace(const QString &copy, const BackupProgress &progress,
                 const std::function<void()> &check) override
    {
        // The check comes before any connection is opened. Up to the start of the transaction, the
        // errors caught here and below get the remark from notChanged() and keep their type, so
        // callers can still tell them apart.
        try {
            check();
        } catch (const EBackupError &e) {
            throw EBackupError(e.message() + QStringLiteral(". ") + notChanged());
        }
        // Declared outside the try block because the transaction below needs them.
        std::unique_ptr<Connection> source, server;
        QList<TableShape> tables;
        try {
            source = openConnection(Location::inDirectory(QFileInfo(copy).path()), {}, true);
            server = openConnection(m_where, {});
            tables = schemaTables(m_schema);
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(e.message() + QStringLiteral(". ") + notChanged());
        } catch (const EBackupError &e) {
            throw EBackupError(e.message() + QStringLiteral(". ") + notChanged());
        }
        const QString stage = QCoreApplication::translate("backup", "Restoring the database");
        // One transaction: the workstations see the old rows or the new ones, never a mixture.
        if (progress.replacing) progress.replacing->store(true);
        server->begin();
        try {
            // Every shared table held first: a workstation's write waits (and, past its lock timeout,
            // is tried again) until the restore is in, so none is mixed in with the restored rows,
            // and its new key comes after theirs. Readers go on meanwhile.
            QStringList names;
            for (const TableShape &t : tables)
                names << QLatin1Char('"') + t.name + QLatin1Char('"');
            // SET LOCAL ends with the transaction. A lock not granted in 120 seconds fails the
            // script, and the catch below rolls back. The locks last until the commit or rollback.
            server->execScript(
                QStringLiteral("SET LOCAL lock_timeout = '120s'; LOCK TABLE %1 IN EXCLUSIVE MODE")
                    .arg(names.join(QStringLiteral(", "))));
            // Read once the locks keep writers out and before the first DELETE; putLiveSessions
            // writes them back after the last table, in the same transaction.
            const LiveSessions live = liveSessions(*server, tables);
            // Each table is emptied, filled and its key sequence set in turn. With 41 as the
            // highest key, setval gets 42 and false, so the next new key is 42 itself; an empty
            // table starts at 1.
            for (int i = 0; i < tables.size(); ++i) {
                progress.tell(stage, 100 * i / int(tables.size()));
                server->exec(QStringLiteral("DELETE FROM \"%1\"").arg(tables[i].name), {});
                copyTable(*source, *server, tables[i]);
                // New rows' keys go on after the highest restored one.
                if (!tables[i].key.isEmpty())
                    server->scalar(QStringLiteral("SELECT setval(pg_get_serial_sequence('\"%1\"', '%2'), "
                                                  "coalesce(max(\"%2\"), 0) + 1, false) FROM \"%1\"")
                                       .arg(tables[i].name.toLower(), tables[i].key.toLower()),
                                   {});
            }
            putLiveSessions(*server, live);
            server->commit();
        } catch (...) {
            // Any exception, a cancel included, undoes the deletes and copies before it goes on
            // unchanged to the caller.
            server->rollback();
            throw;
        }
        progress.tell(stage, 100);
    }

private:
    Location m_where;
    QString m_schema;
};
} // namespace

// The caller sees only the Replacement interface and owns the object.
std::unique_ptr<Replacement> serverReplacement(const Location &where, const QString &schema)
{
    return std::make_unique<ServerReplacement>(where, schema);
}

} // namespace db::copy
