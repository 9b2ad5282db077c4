#include "platform/db/CopySteps.h"
#include "platform/db/SqliteHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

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
// The longest text each column of the server's tables takes, by "table.column"; none for a column
// of any length.
QHash<QString, qint64> textLengths(Connection &server)
{
    const QList<FieldDef> fields{FieldDef{QStringLiteral("c"), FieldType::Text},
                                 FieldDef{QStringLiteral("n"), FieldType::Integer}};
    RowStore have(fields);
    server.readRows(
        QStringLiteral(
            "SELECT table_name::text || '.' || column_name::text AS c, character_maximum_length AS n "
            "FROM information_schema.columns WHERE table_schema = current_schema() "
            "AND character_maximum_length IS NOT NULL"),
        {}, fields, have);
    QHash<QString, qint64> out;
    for (int r = 0; r < have.rowCount(); ++r)
        out.insert(have.text(r, 0).toLower(), have.integer(r, 1));
    return out;
}

// 'YYYY-MM-DD', with a time of whole minutes or seconds: what TIMESTAMP(0) keeps as it is.
bool storedDateTime(const char *text, int bytes)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([ T]\\d{2}:\\d{2}(:\\d{2}(\\.0+)?)?)?$"));
    const qint64 v = civil::fromText(text, bytes);
    return v != civil::Null && v != civil::OutOfRange &&
           form.match(QString::fromLatin1(text, bytes)).hasMatch();
}

// Why the server would keep another value than the backup's (a number cut to a whole one, a date it
// cannot read made null, a text cut at a NUL character); empty when it keeps it as it is.
QString unstorable(sqlite3_stmt *row, int c, FieldType type, qint64 maxLength)
{
    const int kind = sqlite3_column_type(row, c);
    if (kind == SQLITE_NULL) return {};
    if (kind == SQLITE_BLOB) return QCoreApplication::translate("backup", "binary data");
    const bool text = kind == SQLITE_TEXT;
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (text) return QCoreApplication::translate("backup", "a text where a whole number belongs");
        // Read as a number only when it is one: a conversion would change the column's type.
        if (kind != SQLITE_FLOAT) return {};
        const double d = sqlite3_column_double(row, c);
        if (d != std::trunc(d) || d < -0x1p63 || d >= 0x1p63)
            return QCoreApplication::translate("backup", "a number that is not a whole one");
        return {};
    }
    case FieldType::Float:
        if (text) return QCoreApplication::translate("backup", "a text where a number belongs");
        // What a list, a sum or a file cannot show, the server's column would keep as nothing.
        if (kind == SQLITE_FLOAT && !std::isfinite(sqlite3_column_double(row, c)))
            return QCoreApplication::translate("backup", "a number that is not finite");
        // Beyond 2^53 a double does not hold every whole number.
        if (constexpr qint64 exact = qint64(1) << 53;
            kind == SQLITE_INTEGER &&
            (sqlite3_column_int64(row, c) > exact || sqlite3_column_int64(row, c) < -exact))
            return QCoreApplication::translate("backup", "a whole number too large to be kept exactly");
        return {};
    case FieldType::DateTime: {
        if (!text) return QCoreApplication::translate("backup", "a number where a date and time belongs");
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(row, c));
        if (!storedDateTime(t, sqlite3_column_bytes(row, c)))
            return QCoreApplication::translate("backup", "no date and time of the form YYYY-MM-DD HH:MM:SS");
        return {};
    }
    case FieldType::Text:
        break;
    }
    if (!text) return QCoreApplication::translate("backup", "a number where a text belongs");
    const auto *t = static_cast<const char *>(sqlite3_column_blob(row, c));
    const int bytes = sqlite3_column_bytes(row, c);
    const QByteArrayView v(t, bytes);
    if (v.contains('\0')) return QCoreApplication::translate("backup", "a NUL character in a text");
    if (!v.isValidUtf8()) return QCoreApplication::translate("backup", "a text that is not UTF-8");
    // In characters: the bytes that begin one.
    const qint64 length = std::count_if(v.begin(), v.end(), [](char b) { return (b & 0xc0) != 0x80; });
    if (maxLength > 0 && length > maxLength)
        return QCoreApplication::translate("backup", "a text longer than the %1 characters the column takes")
            .arg(maxLength);
    return {};
}

// Refuses a backup that holds a value the server would change, saying where, before anything on the
// server is touched.
void refuseUnstorable(const QString &copy, Connection &server, const QList<TableShape> &tables,
                      const BackupProgress &progress)
{
    const QHash<QString, qint64> lengths = textLengths(server);
    Handle source(copy, SQLITE_OPEN_READONLY);
    for (const TableShape &t : tables) {
        progress.checkCancel();
        QStringList columns;
        for (const FieldDef &f : t.fields)
            columns << QLatin1Char('"') + f.name + QLatin1Char('"');
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(source.handle(),
                               QStringLiteral("SELECT %1 FROM \"%2\"")
                                   .arg(columns.join(QStringLiteral(", ")), t.name)
                                   .toUtf8()
                                   .constData(),
                               -1, &raw, nullptr) != SQLITE_OK)
            throw EBackupError(source.error());
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> row(raw, sqlite3_finalize);
        const int keyAt =
            int(t.key.isEmpty() ? -1 : columns.indexOf(QLatin1Char('"') + t.key + QLatin1Char('"')));
        int rc = SQLITE_ROW;
        for (qint64 number = 1; (rc = sqlite3_step(row.get())) == SQLITE_ROW; ++number) {
            for (int c = 0; c < t.fields.size(); ++c) {
                const QString why = unstorable(
                    row.get(), c, t.fields[c].type,
                    lengths.value(t.name.toLower() + QLatin1Char('.') + t.fields[c].name.toLower()));
                if (why.isEmpty()) continue;
                const QString which = keyAt >= 0 && sqlite3_column_type(row.get(), keyAt) == SQLITE_INTEGER
                                          ? QCoreApplication::translate("backup", "the row whose %1 is %2")
                                                .arg(t.key.toLower())
                                                .arg(sqlite3_column_int64(row.get(), keyAt))
                                          : QCoreApplication::translate("backup", "row %1").arg(number);
                throw EBackupError(QCoreApplication::translate(
                                       "backup",
                                       "The backup holds what the server cannot store as it is: in the table "
                                       "%1, %2, the column %3 holds %4")
                                       .arg(t.name.toLower(), which, t.fields[c].name.toLower(), why));
            }
        }
        if (rc != SQLITE_DONE) throw EBackupError(source.error());
    }
}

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
        try {
            check();
        } catch (const EBackupError &e) {
            throw EBackupError(e.message() + QStringLiteral(". ") + notChanged());
        }
        std::unique_ptr<Connection> source, server;
        QList<TableShape> tables;
        try {
            source = openConnection(Location::inDirectory(QFileInfo(copy).path()), {}, true);
            server = openConnection(m_where, {});
            tables = schemaTables(m_schema);
            refuseUnstorable(copy, *server, tables, progress);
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
            server->execScript(
                QStringLiteral("SET LOCAL lock_timeout = '120s'; LOCK TABLE %1 IN EXCLUSIVE MODE")
                    .arg(names.join(QStringLiteral(", "))));
            const LiveSessions live = liveSessions(*server, tables);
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
