// The console on a PostgreSQL server next to a data directory: the same tables, backups that move a
// classroom between the two, and the same lists. Runs against the test server only.
#include "app/Application.h"
#include "data/Backup.h"
#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "platform/db/Connection.h"
#include "platform/lists/MessageBox.h"
#include "support/ELogger.h"
#include "support/ErrorForm.h"
#include "tests/Schema.h"
#include "tests/TestSupport.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <sqlite3.h>
#include <thread>

namespace {
// Every row of every table of a data directory's database, sorted, one text line each.
QMap<QString, QStringList> folderRows(const QString &dir)
{
    // SQLite is called directly, without the program's own database code, so a mistake in that
    // code cannot hide itself in the comparison.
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
        // The name is quoted because one of the tables is called "group", which is a keyword in
        // SQL.
        sqlite3_prepare_v2(h, QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8().constData(), -1,
                           &rows, nullptr);
        QStringList lines;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            QStringList cells;
            // Each value is taken as text whatever its type, and a null gets a mark of its own so
            // that it differs from an empty text: 900 and a null give "900|<null>".
            for (int c = 0; c < sqlite3_column_count(rows); ++c)
                cells << (sqlite3_column_type(rows, c) == SQLITE_NULL
                              ? QStringLiteral("<null>")
                              : QString::fromUtf8(
                                    reinterpret_cast<const char *>(sqlite3_column_text(rows, c))));
            lines << cells.join(QLatin1Char('|'));
        }
        sqlite3_finalize(rows);
        // A SELECT without ORDER BY promises no order, and a restored table may return its rows
        // differently, so the lines are sorted before anyone compares them.
        lines.sort();
        out.insert(table.toLower(), lines);
    }
    // Each statement is finalized before the close, because sqlite3_close() refuses to close a
    // connection that still has open statements.
    sqlite3_finalize(tables);
    sqlite3_close(h);
    return out;
}

// Every list the console shows, read by the data module from wherever the settings point, sorted.
QStringList consoleLists()
{
    // Reads through the global DM, so a data module must have been started and its data sets
    // opened before the call.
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
        // The heading with the name and row count keeps the lists apart in the one flat result, so
        // a row moving from one list to the next cannot go unnoticed, and a failed comparison
        // points to its list.
        out << ds->objectName() + QStringLiteral(": %1 rows").arg(lines.size()) << lines;
    }
    return out;
}

// Runs a command line tool on the server's database. The first argument names the environment
// variable that holds the program's path, and the engine and connection options go after the
// caller's own arguments.
ToolRun tool(const char *program, QStringList args, const TestEnvironment &server)
{
    args << QStringLiteral("--engine") << QStringLiteral("postgresql") << QStringLiteral("--connection")
         << server.connection();
    return runTool(program, args);
}

// The test server trusts its user: a password in the string is taken and never asked for.
const QByteArray Secret = "Sekret123";

// A connection string (key=value pairs, the last of a key winning) with the password, as pairs or
// as a postgresql:// address.
QString withPassword(const QString &connection, bool asAddress)
{
    if (!asAddress) return connection + QStringLiteral(" password=") + QString::fromLatin1(Secret);
    // insert() replaces an earlier value, so the last of a repeated key wins here as it does in
    // the pair form: "dbname=a dbname=b" gives b. The string is split at every space, so no value
    // may contain one.
    QMap<QString, QString> keys;
    for (const QString &pair : connection.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        keys.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    // The host goes into the query part, percent-encoded, because it can be a socket's folder:
    // /tmp becomes %2Ftmp. All values are passed to a single arg() call, which fills the marks in
    // one pass; chained calls would take the "%2" of the encoded host for a mark.
    return QStringLiteral("postgresql://%1:%2@/%3?host=%4&port=%5")
        .arg(keys.value(QStringLiteral("user")), QString::fromLatin1(Secret),
             keys.value(QStringLiteral("dbname")),
             QString::fromLatin1(QUrl::toPercentEncoding(keys.value(QStringLiteral("host")))),
             keys.value(QStringLiteral("port")));
}
} // namespace

// Each test creates a database of its own through TestEnvironment, so none depends on the rows or
// the altered tables another leaves behind. The two password tests run once for each form of the
// connection string.
class TestServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameTablesOnBothEngines();
    void classroomMovesToTheServerAndBack();
    void serverTablesAreChecked();
    void restoreWhileWorkstationsWrite();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void consoleNeverShowsPassword_data();
    void consoleNeverShowsPassword();
};

void TestServer::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, so the tests below need no check of
    // their own.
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
    // The location for the server comes from serverAdmin(), but the connection is replaced with
    // this test's own, since information_schema describes only the database one is connected to.
    db::Location where = serverAdmin();
    where.connection = env.connection();
    // The length is added only where there is one: joining text with a null gives null, which
    // coalesce() turns into nothing. A text column of 40 characters reads "character varying(40)",
    // a whole number just "bigint". The aliases t, c and y match the field names above.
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
        // Only the type's name is replaced and a length stays: VARCHAR(40) becomes "character
        // varying(40)". A type without a replacement stays in upper case and fails the comparison,
        // so a new kind of column needs its own entry here.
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
    // Two empty lists would be equal too, so this makes sure that the queries found the tables at
    // all.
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
        // The values are picked to break a careless transfer. The name holds a backslash followed
        // by x41 as plain characters, which must not come back as the letter A; 5000000000 does
        // not fit in 32 bits; and 0.125 is exact in binary, so its text must return unchanged.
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
    QVERIFY(server.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Replaced')")));
    ToolRun r = tool("QXADMIN", {QStringLiteral("restore"), first, QStringLiteral("--yes")}, server);
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM \"group\" WHERE NAME = 'Replaced'")).toInt(),
             0);
    // New rows' keys go on after the restored ones.
    QVERIFY(server.sql(QStringLiteral("INSERT INTO student (ID_GROUP, NAME) VALUES (900, 'Nowy')")));
    // The highest restored student is 5000, so the next key must be 5001. If the restore left the
    // server's key counter behind, a new row could be given a key that is already taken.
    QCOMPARE(server.scalar(QStringLiteral("SELECT ID_STUDENT FROM student WHERE NAME = 'Nowy'")).toInt(),
             5001);
    // The extra student has to go before the second backup is made, or the final comparison with
    // the first folder would find one row too many.
    QVERIFY(server.sql(QStringLiteral("DELETE FROM student WHERE NAME = 'Nowy'")));
    r = tool("QXADMIN", {QStringLiteral("backup"), second}, server);
    QVERIFY2(r.code == 0, r.err.constData());
    // The target gets its tables but is asked for no groups, runs or sessions, so what is compared
    // below has to come from the restored backup.
    QCOMPARE(runTool("QXSTATION", {QStringLiteral("init"), back, QStringLiteral("--groups"),
                                   QStringLiteral("0"), QStringLiteral("--practice"), QStringLiteral("0"),
                                   QStringLiteral("--sessions"), QStringLiteral("0")})
                 .code,
             0);
    QCOMPARE(runTool("QXADMIN", {QStringLiteral("restore"), second, back, QStringLiteral("--yes")}).code, 0);
    const QMap<QString, QStringList> before = folderRows(folder), after = folderRows(back);
    QCOMPARE(before.keys(), after.keys());
    // Each table is compared on its own and its name is the failure message, instead of a dump of
    // thousands of rows.
    for (const QString &table : before.keys())
        QVERIFY2(before.value(table) == after.value(table), qPrintable(table));
    // Shows that the comparison was not made on empty tables: the 3000 runs asked for at the start
    // are there.
    QVERIFY(before.value(QStringLiteral("practice")).size() == 3000);

    // The console on each.
    server.startDataModule();
    const QStringList onServer = consoleLists();
    // DM is global, so the module on the server has to go before the settings are pointed at the
    // folder and a second one is started in its place.
    delete DM;
    DM = nullptr;
    TestEnvironment local;
    useDataDirectory(local.root(), folder);
    local.startDataModule();
    QCOMPARE(onServer, consoleLists());
}

void TestServer::restoreWhileWorkstationsWrite()
{
    TestEnvironment env;
    env.createDatabase();
    // A classroom of ten students with a history of 20,000 runs and 2,000 results, backed up; then
    // the history is lost by mistake, and the backup goes back while the class works.
    QString classroom = QStringLiteral("INSERT INTO \"group\" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), "
                                       "(2, 'Klasa 1a'); INSERT INTO config VALUES ('id_group', '2');");
    // The students get their keys from the server. In a new database these are 1 to 10, the
    // numbers that 1 + i % 10 yields for the runs and results below.
    for (int s = 1; s <= 10; ++s)
        classroom +=
            QStringLiteral("INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (2, 'Uczeń %1', 'M');").arg(s);
    // Restored rows must be recognisable later: runs carry a text beginning with "backup", and
    // results the duration 7777. The runs' keys are generated as well and take 1 to 20000, which
    // the last check of this test relies on.
    classroom += QStringLiteral(
        "INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, \"DESC\") SELECT 100 + i % 50, "
        "'2026-11-01'::timestamp + i * interval '1 minute', 2, 1 + i % 10, 'backup ' || i FROM "
        "generate_series(1, 20000) i; INSERT INTO results (id_student, cpm, accuracy, duration, date) SELECT "
        "1 + i % 10, 150, 97, 7777, '2026-11-01'::timestamp + i * interval '1 hour' FROM generate_series(1, "
        "2000) i");
    QVERIFY(env.sql(classroom));
    // One checksum stands for all 20,000 runs, with their keys and every column. The rows are
    // joined in key order, since the server promises no order otherwise, and the filter leaves out
    // runs that others store meanwhile.
    const QString backedUp = QStringLiteral("SELECT md5(string_agg(p::text, ',' ORDER BY id_practice)) FROM "
                                            "practice p WHERE \"DESC\" LIKE 'backup %'");
    const QString backedUpResults = QStringLiteral(
        "SELECT md5(string_agg(r::text, ',' ORDER BY id_result)) FROM results r WHERE duration = 7777");
    // Both sums are taken before the rows are deleted, and compared after the restore.
    const QString practiceSum = env.scalar(backedUp).toString();
    const QString resultsSum = env.scalar(backedUpResults).toString();
    const QString file = env.root() + QStringLiteral("/class.zlb");
    const ToolRun made = tool("QXADMIN", {QStringLiteral("backup"), file}, env);
    QVERIFY2(made.code == 0, made.err.constData());
    QVERIFY(env.sql(QStringLiteral("DELETE FROM practice; DELETE FROM results")));

    QProcess simulate;
    // The 600 seconds are only an upper limit, far longer than the test needs; the simulation is
    // ended below by an interrupt signal.
    simulate.start(qEnvironmentVariable("QXSTATION"),
                   {QStringLiteral("simulate"), QStringLiteral("--workstations"), QStringLiteral("8"),
                    QStringLiteral("--seconds"), QStringLiteral("600"), QStringLiteral("--rate"),
                    QStringLiteral("4"), QStringLiteral("--engine"), QStringLiteral("postgresql"),
                    QStringLiteral("--connection"), env.connection()});
    QVERIFY(simulate.waitForStarted());
    // A workstation of the test's own beside them: each run it stores says whether the restored
    // history was already there when it committed.
    struct Probe {
        int number;
        bool afterRestore;
    };
    // Only the probing thread touches the vector and the error text while it runs, and the test
    // reads them after join(), so neither needs a lock. The stop flag is shared during the run and
    // is therefore atomic.
    std::vector<Probe> probes;
    std::atomic<bool> stop{false};
    QString probeError;
    std::thread prober([&] {
        try {
            const std::unique_ptr<db::Connection> c =
                db::openConnection(db::Location{db::Engine::PostgreSQL, {}, env.connection()}, {});
            // The number goes up after a failed attempt too, so no two runs share a label and a
            // stored probe must be found exactly once.
            for (int n = 1; !stop; ++n) {
                try {
                    c->begin();
                    // The insert comes before the question. It holds its lock on the table until
                    // the commit, so a restore that locks the table cannot slip in between the
                    // answer and the commit and make the answer wrong.
                    c->exec(QStringLiteral("INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, \"DESC\") "
                                           "VALUES (1, now(), 2, 1, ?)"),
                            {QStringLiteral("probe %1").arg(n)});
                    const bool restored =
                        c->scalar(QStringLiteral("SELECT count(*) FROM practice WHERE \"DESC\" = 'backup 1'"),
                                  {})
                            .toLongLong() > 0;
                    c->commit();
                    // Recorded only once the commit has returned; an attempt that was rolled back
                    // leaves no entry and is not expected in the table.
                    probes.push_back({n, restored});
                } catch (const EDatabaseError &) {
                    // Waited past the lock timeout while the restore held the table: tried again.
                    c->rollback();
                }
            }
        } catch (const std::exception &e) {
            // An exception that leaves a thread's function ends the whole program, so the text is
            // kept and checked by the test after join().
            probeError = exceptionMessage(e);
        }
    });
    // Gives the workstations and the probe time to store runs before the restore; the wait after
    // it does the same for runs that must survive.
    QTest::qWait(1500);
    const ToolRun restored = tool("QXADMIN", {QStringLiteral("restore"), file, QStringLiteral("--yes")}, env);
    QTest::qWait(1000);
    stop = true;
    // The result of the restore is checked only further down. A failing check returns from the
    // function, and destroying a thread that has not been joined would end the program.
    prober.join();
    ::kill(pid_t(simulate.processId()), SIGINT);
    QVERIFY(simulate.waitForFinished(120000));
    const QString report =
        QString::fromUtf8(simulate.readAllStandardOutput() + simulate.readAllStandardError());
    QVERIFY2(restored.code == 0, restored.err.constData());
    QVERIFY2(probeError.isEmpty(), qPrintable(probeError));

    // The workstations kept every write and met no duplicate key. (Their runs stored before the
    // restore are gone with the old rows, so the simulation counts them missing.)
    QCOMPARE(simulate.exitStatus(), QProcess::NormalExit);
    // The leading space matters: without it "10 records lost" would also contain "0 records lost"
    // and pass.
    for (const char *none : {" 0 records lost", " 0 other errors", " 0 workstations failed"})
        QVERIFY2(report.contains(QLatin1String(none)), qPrintable(report));
    // The backup's rows came back exactly; a run stored before the restore went with the old rows,
    // and every one stored after it stayed: none was mixed in with the restored ones.
    QCOMPARE(env.scalar(backedUp).toString(), practiceSum);
    QCOMPARE(env.scalar(backedUpResults).toString(), resultsSum);
    const QList<db::FieldDef> fields{db::FieldDef{QStringLiteral("d"), db::FieldType::Text},
                                     db::FieldDef{QStringLiteral("n"), db::FieldType::Integer}};
    db::RowStore stored(fields);
    db::openConnection(db::Location{db::Engine::PostgreSQL, {}, env.connection()}, {})
        ->readRows(
            QStringLiteral("SELECT \"DESC\" AS d, count(*) AS n FROM practice WHERE \"DESC\" LIKE 'probe %' "
                           "GROUP BY \"DESC\""),
            {}, fields, stored);
    // Maps a probe's label to the number of rows stored under it. A label that is not in the table
    // gives 0 when looked up, which is what a run from before the restore should give.
    QHash<QString, int> times;
    for (int r = 0; r < stored.rowCount(); ++r)
        times.insert(stored.text(r, 0), int(stored.integer(r, 1)));
    int after = 0;
    for (const Probe &p : probes) {
        const int there = times.value(QStringLiteral("probe %1").arg(p.number));
        // A run stored twice fails here as well as a lost one, because the count must be exactly 1
        // after the restore and 0 before it.
        QVERIFY2(there == (p.afterRestore ? 1 : 0),
                 qPrintable(QStringLiteral("probe %1 stored %2 times, %3 the restore")
                                .arg(p.number)
                                .arg(there)
                                .arg(p.afterRestore ? "after" : "before")));
        after += p.afterRestore ? 1 : 0;
    }
    // Without a single run stored after the restore, the loop above would have proved nothing
    // about the runs that must stay.
    QVERIFY(after > 0);
    // Rows written since have keys after the restored ones.
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM practice WHERE \"DESC\" NOT LIKE 'backup %' AND "
                                       "id_practice <= 20000"))
                 .toInt(),
             0);
}

void TestServer::serverTablesAreChecked()
{
    TestEnvironment server;
    server.createDatabase();
    // The untouched tables have to pass first, so that the failure below can only come from the
    // dropped column.
    ToolRun r = tool("QXADMIN", {QStringLiteral("check")}, server);
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(server.sql(QStringLiteral("ALTER TABLE results DROP COLUMN accuracy")));
    r = tool("QXADMIN", {QStringLiteral("check")}, server);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("the column results.accuracy is missing"), r.err.constData());
    // A backup that is not sound never touches the server's rows.
    QTemporaryDir work;
    const QString bad = work.filePath(QStringLiteral("bad.qxd"));
    writeFile(bad, "not an archive");
    QVERIFY(server.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Kept')")));
    r = tool("QXADMIN", {QStringLiteral("restore"), bad, QStringLiteral("--yes")}, server);
    QCOMPARE(r.code, 1);
    // The row was added just before the failed restore, and finding it shows that the old rows are
    // not cleared before the file has been accepted.
    QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM \"group\" WHERE NAME = 'Kept'")).toInt(), 1);
}

void TestServer::passwordNeverShown_data()
{
    QTest::addColumn<bool>("asAddress");
    // A string libpq cannot read, where its own message would quote the password.
    QTest::addColumn<QString>("unreadable");
    // The space ends the value "Sek", so the password behind it stands alone as a word without an
    // equals sign, and libpq names such a word in its complaint. The address row needs nothing
    // here, as its broken string is made from the good one.
    QTest::newRow("key=value") << false << QStringLiteral(" password=Sek ") + QString::fromLatin1(Secret);
    QTest::newRow("address") << true << QString();
}

void TestServer::passwordNeverShown()
{
    QFETCH(bool, asAddress);
    QFETCH(QString, unreadable);
    TestEnvironment server;
    server.createDatabase();
    const QString good = withPassword(server.connection(), asAddress);
    // The database name is given a second time and the later one wins, so the server is reached
    // but the database is not found.
    const QString missing =
        withPassword(server.connection() + QStringLiteral(" dbname=qx_no_such_db"), asAddress);
    // "%zz" is no valid percent code, so libpq rejects the address before it connects.
    const QString broken = asAddress
                               ? QString(good).replace(QString::fromLatin1(Secret),
                                                       QString::fromLatin1(Secret) + QStringLiteral("%zz"))
                               : server.connection() + unreadable;
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("server.qxd"));
    // One call of the tool: its arguments, the connection, the exit code expected, and a text that
    // its output must contain.
    struct Run {
        QStringList args;
        QString connection;
        int code;
        const char *says;
    };
    // The order counts: the backup writes the file that the restore after it reads. The backup
    // that is meant to fail is given another file name, so it cannot disturb the good one.
    const Run runs[] = {
        {{QStringLiteral("check")}, good, 0, "is sound"},
        {{QStringLiteral("backup"), file}, good, 0, "backup written"},
        {{QStringLiteral("restore"), file, QStringLiteral("--yes")}, good, 0, "restored"},
        {{QStringLiteral("check")}, missing, 1, "\"qx_no_such_db\" does not exist"},
        {{QStringLiteral("backup"), work.filePath(QStringLiteral("none.qxd"))}, missing, 1, "Cannot connect"},
        {{QStringLiteral("restore"), file, QStringLiteral("--yes")}, missing, 1, "Cannot connect"},
        {{QStringLiteral("check")}, broken, 1, "Cannot connect"},
    };
    const QByteArray warning = storedPasswordWarning().toUtf8();
    for (const Run &run : runs) {
        const ToolRun r = runTool("QXADMIN", QStringList(run.args)
                                                 << QStringLiteral("--engine") << QStringLiteral("postgresql")
                                                 << QStringLiteral("--connection") << run.connection);
        // Both streams are searched together, since the password must appear in neither. The
        // warning is then counted in the error stream alone: once in each run, also when the
        // connection fails.
        const QByteArray said = r.out + r.err;
        QVERIFY2(r.code == run.code, said.constData());
        QVERIFY2(said.contains(run.says), said.constData());
        QVERIFY2(!said.contains(Secret), said.constData());
        QVERIFY2(r.err.count(warning) == 1, said.constData());
    }
    // The workstation program says as little: an existing database, a missing one, a broken string.
    for (const QString &connection : {good, missing, broken}) {
        const ToolRun r =
            runTool("QXSTATION", {QStringLiteral("init"), QStringLiteral("--engine"),
                                  QStringLiteral("postgresql"), QStringLiteral("--connection"), connection});
        const QByteArray said = r.out + r.err;
        // Each of the three calls has to fail, even the one with the good connection, because that
        // database has its tables already.
        QVERIFY2(r.code != 0, said.constData());
        QVERIFY2(!said.contains(Secret), said.constData());
    }
    // The success lines still say which database: host, port, name and user stay.
    const ToolRun r =
        runTool("QXADMIN", {QStringLiteral("check"), QStringLiteral("--engine"), QStringLiteral("postgresql"),
                            QStringLiteral("--connection"), good});
    // The name is whatever follows the last equals sign, so this relies on dbname being the last
    // pair of the connection. The same "dbname=" form is expected when the connection was given as
    // an address.
    const QByteArray name = "dbname=" + server.connection().section(QLatin1Char('='), -1).toUtf8();
    QVERIFY2(r.out.contains(name), r.out.constData());
}

void TestServer::consoleNeverShowsPassword_data()
{
    QTest::addColumn<bool>("asAddress");
    QTest::newRow("key=value") << false;
    QTest::newRow("address") << true;
}

void TestServer::consoleNeverShowsPassword()
{
    QFETCH(bool, asAddress);
    TestEnvironment server;
    server.createDatabase();
    QTemporaryDir logDir;
    AppLogger = new TfmELogger;
    AppLogger->LogDir = logDir.path() + QLatin1Char('/');
    AppLogger->LogFile = QStringLiteral("qxmanager.log");
    QString shown;
    // The form's text is taken here instead of the form waiting for a click. The function refers
    // to a local variable, so it has to be removed before the test returns.
    TErrorForm::modalSeam = [&shown](TErrorForm &f) { shown = f.ErrMsgLabel->text(); };
    // Runs on every way out, a failed check included. It is declared after the database, the log
    // folder and the text, so it cleans up while all three still exist.
    const auto restore = qScopeGuard([] {
        delete DM;
        DM = nullptr;
        delete AppLogger;
        TErrorForm::modalSeam = nullptr;
    });
    MessageRecorder box(ui::mbOK);
    // Made only when there are none yet, as the objects may still be there from the row before.
    if (!UserReg) createRegistryObjects();

    // A database that is not there: the failure is shown and logged as the console does.
    useServerDatabase(server.root(),
                      withPassword(server.connection() + QStringLiteral(" dbname=qx_no_such_db"), asAddress));
    delete DM;
    DM = new TDM;
    try {
        DM->DataModuleCreate();
        QFAIL("the console connected to a database that is not there");
    } catch (const std::exception &e) {
        // The exception takes the console's own path for errors, which fills both the log and the
        // error form examined below.
        handleException(nullptr, e);
    }
    const QByteArray log = readFile(logDir.filePath(QStringLiteral("qxmanager.log")));
    // The log must name the failure and the database. Otherwise an empty log would pass the check
    // for the password that follows.
    QVERIFY2(log.contains("Cannot connect to the database server") && log.contains("qx_no_such_db"),
             log.constData());
    QVERIFY2(!log.contains(Secret), log.constData());
    QVERIFY2(!shown.contains(QString::fromLatin1(Secret)), qPrintable(shown));
    QCOMPARE(box.texts, QStringList{storedPasswordWarning()});

    // The database there: said once, however often the console connects.
    useServerDatabase(server.root(), withPassword(server.connection(), asAddress));
    delete DM;
    DM = new TDM;
    DM->DataModuleCreate();
    DM->SwitchDatabase(false);
    DM->SwitchDatabase(true);
    // One warning is left from the failed attempt and one comes from the new data module;
    // switching the database off and on again adds none.
    QCOMPARE(box.texts, (QStringList{storedPasswordWarning(), storedPasswordWarning()}));
    QVERIFY(!box.texts.join(QLatin1Char('\n')).contains(QString::fromLatin1(Secret)));
}

QTEST_MAIN(TestServer)
#include "tst_server.moc"
