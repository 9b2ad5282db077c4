// The console on a PostgreSQL server next to a data directory: the same tables, backups that move a
// classroom between the two, and the same lists. Runs against the test server only.
#include "data/Backup.h"
#include "data/DataModule.h"
#include "platform/db/Connection.h"
#include "tests/Schema.h"
#include "tests/TestSupport.h"

#include <QTest>
#include <sqlite3.h>

namespace {
// Every row of every table of a data directory's database, sorted, one text line each.
QMap<QString, QStringList> folderRows(const QString &dir)
{
    QMap<QString, QStringList> out;
    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(dir + QStringLiteral("/qx.db")).constData(), &h, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3_stmt *tables = nullptr;
    sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                       -1, &tables, nullptr);
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const QString table =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(tables, 0)));
        sqlite3_stmt *rows = nullptr;
        sqlite3_prepare_v2(h, QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8().constData(), -1,
                           &rows, nullptr);
        QStringList lines;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(rows); ++c)
                cells << (sqlite3_column_type(rows, c) == SQLITE_NULL
                              ? QStringLiteral("<null>")
                              : QString::fromUtf8(
                                    reinterpret_cast<const char *>(sqlite3_column_text(rows, c))));
            lines << cells.join(QLatin1Char('|'));
        }
        sqlite3_finalize(rows);
        lines.sort();
        out.insert(table.toLower(), lines);
    }
    sqlite3_finalize(tables);
    sqlite3_close(h);
    return out;
}

// Every list the console shows, read by the data module from wherever the settings point, sorted.
QStringList consoleLists()
{
    QStringList out;
    for (db::DataSet *ds : std::initializer_list<db::DataSet *>{
             &DM->tbGroup, &DM->qSessions, &DM->qAllStudents, &DM->qAllResults, &DM->qAllPractices}) {
        QStringList lines;
        for (int r = 0; r < ds->recordCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < int(ds->fields().size()); ++c)
                cells << ds->value(r, c).toString();
            lines << cells.join(QLatin1Char('|'));
        }
        lines.sort();
        out << ds->objectName() + QStringLiteral(": %1 rows").arg(lines.size()) << lines;
    }
    return out;
}

ToolRun tool(const char *program, QStringList args, const TestEnvironment &server)
{
    args << QStringLiteral("--engine") << QStringLiteral("postgresql") << QStringLiteral("--connection")
         << server.connection();
    return runTool(program, args);
}
} // namespace

class TestServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameTablesOnBothEngines();
    void classroomMovesToTheServerAndBack();
    void serverTablesAreChecked();
};

void TestServer::initTestCase()
{
    if (!testOnServer()) QSKIP("runs against the test server (QX_TEST_ENGINE=postgresql)");
}

void TestServer::sameTablesOnBothEngines()
{
    TestEnvironment env;
    env.createDatabase();
    // The server's columns and types against the file's, as the shared schema makes both.
    const QList<db::FieldDef> fields{db::FieldDef{QStringLiteral("t"), db::FieldType::Text},
                                     db::FieldDef{QStringLiteral("c"), db::FieldType::Text},
                                     db::FieldDef{QStringLiteral("y"), db::FieldType::Text}};
    db::RowStore server(fields);
    db::Location where = serverAdmin();
    where.connection = env.connection();
    db::openConnection(where, {})->readRows(
        QStringLiteral("SELECT table_name AS t, column_name AS c, data_type || coalesce('(' || "
                       "character_maximum_length || ')', '') AS y FROM information_schema.columns "
                       "WHERE table_schema = current_schema()"),
        {}, fields, server);
    QStringList onServer;
    for (int r = 0; r < server.rowCount(); ++r)
        onServer << server.text(r, 0) + QLatin1Char('.') + server.text(r, 1) + QLatin1Char(' ') +
                        server.text(r, 2);
    onServer.sort();

    QTemporaryDir dir;
    createSharedDatabase(dir.path());
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(dir.path() + QStringLiteral("/qx.db")).constData(), &h);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h,
                       "SELECT lower(m.name), lower(p.name), upper(p.type) FROM sqlite_master m, "
                       "pragma_table_info(m.name) p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'",
                       -1, &st, nullptr);
    QStringList inFile;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 2)));
        // What each of the file's types is on the server.
        type.replace(QLatin1String("VARCHAR"), QLatin1String("character varying"))
            .replace(QLatin1String("INTEGER"), QLatin1String("bigint"))
            .replace(QLatin1String("FLOAT"), QLatin1String("double precision"))
            .replace(QLatin1String("DATETIME"), QLatin1String("timestamp without time zone"));
        inFile << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) +
                      QLatin1Char('.') +
                      QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))) +
                      QLatin1Char(' ') + type;
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    inFile.sort();
    QVERIFY(inFile.size() > 60);
    QCOMPARE(onServer, inFile);
}

void TestServer::classroomMovesToTheServerAndBack()
{
    // A folder's backup restored onto the server, the server's backup restored into a new folder:
    // every row of every table comes back as it was, and the console lists the same on both.
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("folder")),
                  back = work.filePath(QStringLiteral("back"));
    QCOMPARE(runTool("QXSTATION", {QStringLiteral("init"), folder, QStringLiteral("--seed"),
                                   QStringLiteral("7"), QStringLiteral("--practice"), QStringLiteral("3000")})
                 .code,
             0);
    // Rows of every kind the tables hold: texts with quotes, tabs, backslashes, line breaks and Polish
    // letters, nulls, and keys far from one another.
    {
        sqlite3 *h = nullptr;
        sqlite3_open(QFile::encodeName(folder + QStringLiteral("/qx.db")).constData(), &h);
        QVERIFY(
            sqlite3_exec(
                h,
                "INSERT INTO \"group\" (ID_GROUP, NAME, DATE) VALUES (900, 'O''Brien\tŻółw\\x41\n', NULL);"
                "INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, COURSE, SEX) VALUES "
                "(5000, 900, 'Łucja \"Lu\"', NULL, 'F');"
                "INSERT INTO netstat VALUES (5000, 'PC', 5000000000, '2026-12-01 08:00:00');"
                "INSERT INTO statistics VALUES (5000, 65, 0.125, NULL);",
                nullptr, nullptr, nullptr) == SQLITE_OK);
        sqlite3_close(h);
    }
    const QString first = work.filePath(QStringLiteral("folder.qxd")),
                  second = work.filePath(QStringLiteral("server.qxd"));
    QCOMPARE(runTool("QXADMIN", {QStringLiteral("backup"), folder, first}).code, 0);

    TestEnvironment server;
    server.createDatabase();
    // Rows there before the restore go.
    server.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Replaced')"));
    ToolRun r = tool("QXADMIN", {QStringLiteral("restore"), first, QStringLiteral("--yes")}, server);
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM \"group\" WHERE NAME = 'Replaced'")).toInt(),
             0);
    // New rows' keys go on after the restored ones.
    server.sql(QStringLiteral("INSERT INTO student (ID_GROUP, NAME) VALUES (900, 'Nowy')"));
    QCOMPARE(server.scalar(QStringLiteral("SELECT ID_STUDENT FROM student WHERE NAME = 'Nowy'")).toInt(),
             5001);
    server.sql(QStringLiteral("DELETE FROM student WHERE NAME = 'Nowy'"));
    r = tool("QXADMIN", {QStringLiteral("backup"), second}, server);
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(runTool("QXSTATION", {QStringLiteral("init"), back, QStringLiteral("--groups"),
                                   QStringLiteral("0"), QStringLiteral("--practice"), QStringLiteral("0"),
                                   QStringLiteral("--sessions"), QStringLiteral("0")})
                 .code,
             0);
    QCOMPARE(runTool("QXADMIN", {QStringLiteral("restore"), second, back, QStringLiteral("--yes")}).code, 0);
    const QMap<QString, QStringList> before = folderRows(folder), after = folderRows(back);
    QCOMPARE(before.keys(), after.keys());
    for (const QString &table : before.keys())
        QVERIFY2(before.value(table) == after.value(table), qPrintable(table));
    QVERIFY(before.value(QStringLiteral("practice")).size() == 3000);

    // The console on each.
    server.startDataModule();
    const QStringList onServer = consoleLists();
    delete DM;
    DM = nullptr;
    TestEnvironment local;
    useDataDirectory(local.root(), folder);
    local.startDataModule();
    QCOMPARE(onServer, consoleLists());
}

void TestServer::serverTablesAreChecked()
{
    TestEnvironment server;
    server.createDatabase();
    ToolRun r = tool("QXADMIN", {QStringLiteral("check")}, server);
    QVERIFY2(r.code == 0, r.err.constData());
    server.sql(QStringLiteral("ALTER TABLE results DROP COLUMN accuracy"));
    r = tool("QXADMIN", {QStringLiteral("check")}, server);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("the column results.accuracy is missing"), r.err.constData());
    // A backup that is not sound never touches the server's rows.
    QTemporaryDir work;
    const QString bad = work.filePath(QStringLiteral("bad.qxd"));
    writeFile(bad, "not an archive");
    server.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Kept')"));
    r = tool("QXADMIN", {QStringLiteral("restore"), bad, QStringLiteral("--yes")}, server);
    QCOMPARE(r.code, 1);
    QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM \"group\" WHERE NAME = 'Kept'")).toInt(), 1);
}

QTEST_MAIN(TestServer)
#include "tst_server.moc"
