/*
 * Runs the qxstation program as a separate process and compares what it reports with what SQLite
 * queries find in its database. count and exec open and close their own connection in each call,
 * so the test holds no lock between checks while workstations write. Classroom prepares a small
 * database through init, and LoginProcess keeps one log-in running, since a session lasts as long
 * as its process. The restore test also calls the QXADMIN program while a simulation runs. Each
 * test has its own temporary folder, so none depends on another.
 */
#include "tests/TestSupport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {
ToolRun qxstation(const QStringList &args)
{
    return runTool("QXSTATION", args);
}

// Hashes the values and not the file, so two databases with the same rows agree even if their
// pages are laid out differently. The rowid order fixes the sequence in which rows enter the hash.
// The name group is quoted because it is an SQL keyword.
QByteArray contentHash(const QString &db)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &h);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const char *table : {"\"group\"", "student", "results", "practice", "sessions", "locks", "config"}) {
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = QByteArray("SELECT * FROM ") + table + " ORDER BY rowid";
        sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                hash.addData(QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                            sqlite3_column_bytes(st, c)));
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return hash.result();
}

// Returns the first column of the first row, or -1 when there is no row. A statement that cannot
// be prepared leaves st null, sqlite3_step then reports an error, and the result is -1 as well. An
// aggregate such as min over no rows still gives one row, whose NULL reads as 0.
qint64 count(const QString &db, const char *sql)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &h);
    // Workstations may be writing.
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
    const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
}
// Runs one or more statements separated by semicolons. The message is copied before sqlite3_free
// and the connection closed before the check, so a failure leaves nothing open.
[[nodiscard]] bool exec(const QString &db, const QString &sql)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &h);
    sqlite3_busy_timeout(h, 5000);
    char *err = nullptr;
    const int rc = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const QString msg = QString::fromUtf8(err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
    QX_VERIFY2(rc == SQLITE_OK, qPrintable(msg));
    return true;
}

// A small classroom: the active group's first student, and a student of another group.
struct Classroom {
    // The folder lives as long as the Classroom. Tests declare the Classroom before their
    // processes, which are therefore destroyed, and stopped, before the folder is removed.
    QTemporaryDir tmp;
    QString dir, db;
    qint64 inGroup = -1, outside = -1;
    Classroom()
    {
        dir = tmp.filePath(QStringLiteral("data"));
        db = dir + QStringLiteral("/qx.db");
        const ToolRun r =
            qxstation({QStringLiteral("init"), dir, QStringLiteral("--groups"), QStringLiteral("2"),
                       QStringLiteral("--min-students"), QStringLiteral("3"),
                       QStringLiteral("--max-students"), QStringLiteral("3"), QStringLiteral("--sessions"),
                       QStringLiteral("0"), QStringLiteral("--practice"), QStringLiteral("10")});
        // A constructor has no result to hand back, so qFatal ends the whole test program instead
        // of letting later checks fail on a missing database.
        if (r.code != 0) qFatal("init failed: %s", r.err.constData());
        // The active group is read from config instead of assumed, so both students stay right
        // whichever group init makes active.
        inGroup = count(
            db, "SELECT min(ID_STUDENT) FROM student WHERE ID_GROUP = (SELECT CAST(value AS INTEGER) FROM "
                "config WHERE param = 'id_group')");
        outside = count(
            db, "SELECT min(ID_STUDENT) FROM student WHERE ID_GROUP <> (SELECT CAST(value AS INTEGER) FROM "
                "config WHERE param = 'id_group')");
    }
    qint64 rows(const char *table, qint64 student) const
    {
        return count(db, QStringLiteral("SELECT count(*) FROM %1 WHERE id_student = %2")
                             .arg(QLatin1String(table))
                             .arg(student)
                             .toUtf8()
                             .constData());
    }
};

struct LoginProcess {
    QProcess p;
    // The constructor does not wait for the program's answer, so several log-ins can be under way
    // at once.
    LoginProcess(const QString &dir, qint64 student)
    {
        p.start(qEnvironmentVariable("QXSTATION"), {QStringLiteral("login"), dir, QString::number(student)});
    }
    ~LoginProcess()
    {
        // kill gives the program no chance to log out, so its rows may remain. Tests that look at
        // log-out call terminate themselves; this covers a test that returns early on a failed
        // check.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    // Waits for the answer: true once logged in, false when the log-in was refused.
    bool loggedIn()
    {
        // One second is the length of a single wait, not a limit on the whole. The loop ends with
        // a full line or with the end of the process; after a refusal readLine finds no "logged
        // in" and the answer is false.
        while (p.state() != QProcess::NotRunning && !p.canReadLine())
            p.waitForReadyRead(1000);
        return p.readLine().startsWith("logged in");
    }
};
} // namespace

class TestQxStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initIsDeterministic();
    void initSizes();
    void initRefusesBadInput();
    void loginFollowsTheContract();
    void sameStudentRace();
    void simulateStopsOnErrors();
    void simulateFindsRowsARestoreTookAway();
    void simulateLimits();
};

void TestQxStation::initIsDeterministic()
{
    QTemporaryDir dir;
    for (const char *name : {"a", "b"})
        QCOMPARE(qxstation({"init", dir.filePath(name), "--seed", "7"}).code, 0);
    QCOMPARE(qxstation({"init", dir.filePath("c"), "--seed", "8"}).code, 0);
    const QByteArray a = contentHash(dir.filePath("a/qx.db"));
    QCOMPARE(contentHash(dir.filePath("b/qx.db")), a);
    QVERIFY(contentHash(dir.filePath("c/qx.db")) != a);
    // A believable classroom: groups of 15 to 30, open sessions, the flags and the active group.
    const QString db = dir.filePath("a/qx.db");
    QCOMPARE(count(db, "SELECT count(*) FROM \"group\""), 6);
    // Five of the six groups are counted: the group with ID 1 is left out and not held to the
    // range.
    QCOMPARE(count(db, "SELECT count(*) FROM (SELECT ID_GROUP, count(*) n FROM student WHERE ID_GROUP > 1 "
                       "GROUP BY ID_GROUP HAVING n BETWEEN 15 AND 30)"),
             5);
    QCOMPARE(count(db, "SELECT count(*) FROM sessions"), 4);
    QCOMPARE(count(db, "SELECT count(*) FROM config"), 10);
    // In LIKE an underscore stands for exactly one character, so this checks the layout of the
    // date, not its digits. A NULL would not be counted, as the comparison then yields NULL.
    QCOMPARE(count(db, "SELECT count(*) FROM practice WHERE DATE NOT LIKE '____-__-__ __:__:__'"), 0);
    QCOMPARE(count(db, "SELECT count(*) FROM student WHERE SEX NOT IN ('M', 'F')"), 0);
}

void TestQxStation::initSizes()
{
    QTemporaryDir dir;
    const ToolRun r = qxstation({"init", dir.filePath("d"), "--groups", "3", "--min-students", "2",
                                 "--max-students", "2", "--practice", "1234", "--sessions", "0"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QLatin1String("1234 practice runs")));
    const QString db = dir.filePath("d/qx.db");
    QCOMPARE(count(db, "SELECT count(*) FROM practice"), 1234);
    // The limits of 2 apply to two of the three groups, which gives 4; 3 further students make it
    // 7.
    QCOMPARE(count(db, "SELECT count(*) FROM student"), 3 + 2 * 2);
    QCOMPARE(count(db, "SELECT count(*) FROM sessions"), 0);
}

void TestQxStation::initRefusesBadInput()
{
    QTemporaryDir dir;
    QCOMPARE(qxstation({"init", dir.filePath("e")}).code, 0);
    const ToolRun again = qxstation({"init", dir.filePath("e")});
    QCOMPARE(again.code, 2);
    QVERIFY(again.err.contains(QLatin1String("already exists")));
    QCOMPARE(qxstation({"init", dir.filePath("f"), "--groups", "many"}).code, 2);
    QCOMPARE(qxstation({"init", dir.filePath("g"), "--min-students", "9", "--max-students", "3"}).code, 2);
    QCOMPARE(qxstation({"frobnicate"}).code, 2);
    QCOMPARE(qxstation({}).code, 2);
}

void TestQxStation::loginFollowsTheContract()
{
    Classroom c;
    // count gives -1 or 0 when no student is found, so a value above zero means that both exist.
    QVERIFY(c.inGroup > 0 && c.outside > 0);
    // Only the active group's students log in; a refused log-in writes nothing.
    ToolRun r = qxstation({QStringLiteral("login"), c.dir, QString::number(c.outside)});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("is not in the active group"), r.err.constData());
    QCOMPARE(c.rows("sessions", c.outside), 0);
    // Rows a crashed workstation left behind belong to whoever takes the byte next.
    QVERIFY(
        exec(c.db, QStringLiteral("INSERT INTO sessions (id_student, computer_name) VALUES (%1, 'CRASHED');"
                                  "INSERT INTO locks (id_student) VALUES (%1)")
                       .arg(c.inGroup)));
    LoginProcess first(c.dir, c.inGroup);
    QVERIFY(first.loggedIn());
    // One row and not two: the log-in took the place of the CRASHED row instead of adding another
    // beside it.
    QCOMPARE(c.rows("sessions", c.inGroup), 1);
    QCOMPARE(c.rows("locks", c.inGroup), 1);
    QCOMPARE(count(c.db, "SELECT count(*) FROM sessions WHERE computer_name = 'CRASHED'"), 0);
    // A lock file made by a workstation is open to every user of the classroom.
    const QFile::Permissions all =
        QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup;
    QCOMPARE(QFile::permissions(c.dir + QStringLiteral("/locks.lck")) & all, all);
    // A second workstation is refused and leaves the first one's rows alone.
    r = qxstation({QStringLiteral("login"), c.dir, QString::number(c.inGroup), QStringLiteral("--computer"),
                   QStringLiteral("OTHER")});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("is logged in elsewhere"), r.err.constData());
    QCOMPARE(c.rows("sessions", c.inGroup), 1);
    QCOMPARE(c.rows("locks", c.inGroup), 1);
    // Log-out removes the rows.
    first.p.terminate();
    // terminate sends SIGTERM on Unix. Exit code 0 and the removed rows together show that the
    // program took it as a request to log out and was not simply killed by it.
    QVERIFY(first.p.waitForFinished(30000));
    QCOMPARE(first.p.exitCode(), 0);
    QCOMPARE(c.rows("sessions", c.inGroup), 0);
    QCOMPARE(c.rows("locks", c.inGroup), 0);
    // With no active group nobody logs in.
    QVERIFY(exec(c.db, QStringLiteral("DELETE FROM config WHERE param = 'id_group'")));
    r = qxstation({QStringLiteral("login"), c.dir, QString::number(c.inGroup)});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("no group is active"), r.err.constData());
}

void TestQxStation::sameStudentRace()
{
    // Several workstations log the same student in at once: one wins, and its rows stay whole.
    Classroom c;
    for (int round = 0; round < 3; ++round) {
        // QProcess can be neither copied nor moved, so the vector holds pointers. They are
        // destroyed at the end of the round, which stops whatever still runs.
        std::vector<std::unique_ptr<LoginProcess>> all;
        for (int i = 0; i < 6; ++i)
            all.push_back(std::make_unique<LoginProcess>(c.dir, c.inGroup));
        int winners = 0;
        LoginProcess *winner = nullptr;
        // Asking one after another does not put the log-ins in order, as all six were started
        // before. The winner stays logged in meanwhile, so a slow one cannot succeed after it has
        // left.
        for (auto &l : all)
            if (l->loggedIn()) {
                ++winners;
                winner = l.get();
            }
        QCOMPARE(winners, 1);
        QCOMPARE(c.rows("sessions", c.inGroup), 1);
        QCOMPARE(c.rows("locks", c.inGroup), 1);
        winner->p.terminate();
        QVERIFY(winner->p.waitForFinished(30000));
        QCOMPARE(c.rows("sessions", c.inGroup), 0);
    }
}

void TestQxStation::simulateStopsOnErrors()
{
    // An error that is not a busy lock is not retried for ever: the workstations stop and say why.
    Classroom c;
    // A missing table makes SQLite report a plain error and not a busy database, and waiting
    // cannot cure it.
    QVERIFY(exec(c.db, QStringLiteral("DROP TABLE practice")));
    const ToolRun r = qxstation({QStringLiteral("simulate"), c.dir, QStringLiteral("--workstations"),
                                 QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("60"),
                                 QStringLiteral("--rate"), QStringLiteral("20")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("stopped after 3 errors in a row"), r.err.constData());
    // The leading space keeps a number such as 12 from matching.
    QVERIFY2(r.out.contains(" 2 workstations failed"), r.out.constData());
}

void TestQxStation::simulateFindsRowsARestoreTookAway()
{
    // A backup from before the run is restored while the workstations write: the rows they committed
    // until then are gone, and the rows written after it get the same keys again. The check still
    // finds every lost row, by its content.
    Classroom c;
    const QString backup = c.tmp.filePath(QStringLiteral("before.qxd"));
    ToolRun r = runTool("QXADMIN", {QStringLiteral("backup"), c.dir, backup});
    QVERIFY2(r.code == 0, r.err.constData());
    // Keys above these two belong to the run. The backup holds none of them, so the runRows count
    // starts again from 0 after the restore. An empty table gives 0, which serves as a limit too.
    const qint64 practiceKey = count(c.db, "SELECT max(ID_PRACTICE) FROM practice");
    const qint64 resultKey = count(c.db, "SELECT max(id_result) FROM results");
    const QByteArray runRows =
        QStringLiteral("SELECT (SELECT count(*) FROM practice WHERE ID_PRACTICE > %1) + "
                       "(SELECT count(*) FROM results WHERE id_result > %2)")
            .arg(practiceKey)
            .arg(resultKey)
            .toUtf8();
    QProcess sim;
    sim.start(qEnvironmentVariable("QXSTATION"),
              {QStringLiteral("simulate"), c.dir, QStringLiteral("--workstations"), QStringLiteral("3"),
               QStringLiteral("--seconds"), QStringLiteral("3600"), QStringLiteral("--rate"),
               QStringLiteral("20")});
    QVERIFY(sim.waitForStarted());
    // These rows, committed before the restore, are the ones the run must later find missing. The
    // 3600 seconds only leave room; the test ends the run itself.
    QTRY_VERIFY_WITH_TIMEOUT(count(c.db, runRows.constData()) >= 20, 120000);
    r = runTool("QXADMIN", {QStringLiteral("restore"), backup, c.dir, QStringLiteral("--yes")});
    QVERIFY2(r.code == 0, r.err.constData());
    // The restore took the count back down, so reaching 20 again shows that the workstations went
    // on writing after it.
    QTRY_VERIFY_WITH_TIMEOUT(count(c.db, runRows.constData()) >= 20, 120000);
    sim.terminate();
    QVERIFY(sim.waitForFinished(120000));
    const QString report = QString::fromUtf8(sim.readAllStandardOutput());
    QCOMPARE(sim.exitCode(), 1);
    QVERIFY2(report.contains(QLatin1String("stopped after")), qPrintable(report));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(" (\\d+) practice runs and (\\d+) results committed.* (\\d+) "
                                          "committed rows missing"))
            .match(report);
    QVERIFY2(m.hasMatch(), qPrintable(report));
    // Every committed row that is not there now is missing; the rows of the run that are there all
    // came after the restore, under keys the lost rows had.
    const qint64 missing = m.captured(3).toLongLong();
    // For example, 70 practice runs and 50 results committed, with 40 rows of the run present,
    // leave 80 missing. A check by key alone would take those 40 new rows for lost ones that had
    // the same keys.
    QCOMPARE(missing,
             m.captured(1).toLongLong() + m.captured(2).toLongLong() - count(c.db, runRows.constData()));
    QVERIFY2(missing >= 20, qPrintable(report));
    QVERIFY2(sim.readAllStandardError().contains("are not in the database"), qPrintable(report));
}

void TestQxStation::simulateLimits()
{
    QTemporaryDir dir;
    ToolRun r = qxstation(
        {QStringLiteral("simulate"), dir.path(), QStringLiteral("--workstations"), QStringLiteral("1001")});
    // 1001 is one past the highest number allowed, and the error names the number, so the empty
    // folder plays no part.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("bad number"), r.err.constData());
    r = qxstation({QStringLiteral("simulate"), QStringLiteral("--help")});
    QVERIFY2(r.out.contains("1 to 1000"), r.out.constData());
    // A system that allows too few open files is named before anything starts.
    QProcess p;
    // The modifier runs in the child before the program starts, so the test's own limit stays as
    // it is. Lowering the hard limit as well keeps an ordinary user's process from raising the
    // soft one again.
    p.setChildProcessModifier([] {
        const rlimit few{256, 256};
        setrlimit(RLIMIT_NOFILE, &few);
    });
    p.start(qEnvironmentVariable("QXSTATION"), {QStringLiteral("simulate"), dir.path(),
                                                QStringLiteral("--workstations"), QStringLiteral("1000")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 2);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("1000 workstations need about 4064 open files and the system allows 256"),
             err.constData());
}

QTEST_MAIN(TestQxStation)
#include "tst_qxstation.moc"
