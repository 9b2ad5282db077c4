#include "app/MainWindow.h"
#include "common/FileOps.h"
#include "data/DataModule.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "support/ErrorForm.h"
#include "tests/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The data folder is every student's to write and backups come from anywhere: what a student or a
// crafted file puts there never reaches outside the folder, runs in the console, hangs it, or
// leaves a room that cannot record.
class TestUntrusted : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plantedLinksAreNeverFollowed_data();
    void plantedLinksAreNeverFollowed();
    void fifoAsLockFile();
    void stagingOutOfStudentsReach();
    void filesAsOpenAsNeeded();
    void foreignSchemaRefused_data();
    void foreignSchemaRefused();
    void olderOrRespelledSchemaAccepted();
    void consoleStaysUpForARestore();
    void stuckReadEndsWithAMessage();
    void hugeNameKeepsTheConsole();
    void readOnlyDatabaseLeavesNoJournal();
    void abandonedWorkingFilesSwept();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

namespace {
// A data directory with the demo classroom.
QString demo(const QString &dir)
{
    const ToolRun r = runTool("QXSTATION", {"init", dir, "--practice", "200"});
    if (r.code != 0) qFatal("qxstation init: %s", r.err.constData());
    return dir + QStringLiteral("/qx.db");
}

bool run(const QString &file, const QString &sql)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &h);
    char *err = nullptr;
    const bool ok = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &err) == SQLITE_OK;
    if (!ok) qWarning("%s", err);
    sqlite3_free(err);
    sqlite3_close(h);
    return ok;
}

int modeOf(const QString &file)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A backup of a demo classroom with one group more than the live one will have.
QString goodBackup(const QString &root)
{
    const QString dir = root + QStringLiteral("/good");
    const QString db = demo(dir);
    run(db, QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Z kopii')"));
    const QString file = root + QStringLiteral("/good.qxd");
    const ToolRun r = runTool("QXADMIN", {"backup", dir, file});
    if (r.code != 0) qFatal("qxadmin backup: %s", r.err.constData());
    return file;
}

// An archive holding the database file as it is, as a crafted backup would: no check made it.
QString packed(const QString &db, const QString &file)
{
    const QString member = QFileInfo(file).absolutePath() + QStringLiteral("/pack/qx.db");
    QDir().mkpath(QFileInfo(member).absolutePath());
    QFile::remove(member);
    QFile::copy(db, member);
    const ToolRun r = runTool("QXARC", {"create", file, member});
    if (r.code != 0) qFatal("qxarc create: %s", r.err.constData());
    return file;
}

// An hour old, a link itself rather than what it leads to.
void age(const QString &file)
{
    const timespec hourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW);
}
} // namespace

void TestUntrusted::plantedLinksAreNeverFollowed_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("restored");
    QTest::newRow("journal to a missing file of the teacher") << "qx.db-journal" << false << true;
    QTest::newRow("journal to a file of the teacher") << "qx.db-journal" << true << true;
    QTest::newRow("set-aside copy to a file of the teacher") << "qx.db.bak" << true << true;
    QTest::newRow("database to a database of the teacher") << "qx.db" << true << false;
    QTest::newRow("session lock to a file of the teacher") << "locks.lck" << true << false;
}

void TestUntrusted::plantedLinksAreNeverFollowed()
{
    QFETCH(QString, link);
    QFETCH(bool, targetExists);
    QFETCH(bool, restored);
    const QString root = path(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'));
    const QString backup = goodBackup(root);
    const QString dir = root + QStringLiteral("/data");
    const QString db = demo(dir);
    // The teacher's own file outside the folder: a database, as a file a student wants overwritten.
    const QString teachers = root + QStringLiteral("/home/teachers.db");
    if (targetExists) {
        demo(root + QStringLiteral("/home"));
        QVERIFY(QFile::rename(root + QStringLiteral("/home/qx.db"), teachers));
        QVERIFY(QFile::setPermissions(teachers, QFile::ReadOwner | QFile::WriteOwner));
    }
    const QByteArray before = readFile(teachers);
    if (link == QLatin1String("qx.db")) QFile::remove(db);
    if (link == QLatin1String("locks.lck")) QFile::remove(dir + QLatin1Char('/') + link);
    QVERIFY(QFile::link(teachers, dir + QLatin1Char('/') + link));

    const ToolRun r = runTool("QXADMIN", {"restore", backup, dir, "--yes"});
    QCOMPARE(r.code == 0, restored);
    if (!restored) QVERIFY2(r.err.contains("symbolic link"), r.err.constData());
    // Nothing outside the folder was made, written or opened up.
    QCOMPARE(QFileInfo::exists(teachers), targetExists);
    QCOMPARE(readFile(teachers), before);
    if (targetExists) QCOMPARE(modeOf(teachers), 0600);
    if (restored)
        QCOMPARE(fileNumber(db, "SELECT count(*) FROM \"group\" WHERE NAME = 'Z kopii'"), qint64(1));
    // The check and a backup refuse the same links before they read anything.
    if (!restored) {
        const ToolRun check = runTool("QXADMIN", {"check", dir});
        QCOMPARE(check.code, 1);
        QVERIFY2(check.err.contains("symbolic link"), check.err.constData());
        const ToolRun backup = runTool("QXADMIN", {"backup", dir, root + QStringLiteral("/linked.qxd")});
        QVERIFY2(backup.code != 0 && backup.err.contains("symbolic link"), backup.err.constData());
    }
}

void TestUntrusted::fifoAsLockFile()
{
    const QString dir = path("fifo");
    demo(dir);
    const QString lock = dir + QStringLiteral("/locks.lck");
    QFile::remove(lock);
    QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0666), 0);
    // Nobody ever opens the other end: a program that waited on it would never come back.
    QProcess restore;
    restore.start(qEnvironmentVariable("QXADMIN"), {"restore", goodBackup(path("fifo-src")), dir, "--yes"});
    QVERIFY(restore.waitForFinished(60000));
    QVERIFY(restore.exitCode() != 0);
    QVERIFY2(restore.readAllStandardError().contains("not a regular file"), "no reason given");
    // The console asks the same file whether a student may be removed: it says why it cannot.
    ConsoleFixture c(QString(), QString(), false, [&](TestEnvironment &env) {
        QFile::remove(env.dataDir() + QStringLiteral("/locks.lck"));
        ::mkfifo(QFile::encodeName(env.dataDir() + QStringLiteral("/locks.lck")).constData(), 0666);
    });
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, DM->dbMain.sessionHeldByOther(1));
}

void TestUntrusted::stagingOutOfStudentsReach()
{
    // A student watches the folder during a restore and puts a link to a folder of the teacher's in
    // place of any working folder that appears there: nothing is unpacked into it or removed from it.
    const QString root = path("staging");
    const QString dir = root + QStringLiteral("/data");
    const QString db = demo(dir);
    const QString victim = root + QStringLiteral("/home");
    writeFile(victim + QStringLiteral("/thesis.txt"), "precious");
    const ToolRun made =
        runTool("QXSTATION", {"init", root + QStringLiteral("/big"), "--practice", "200000"});
    QVERIFY2(made.code == 0, made.err.constData());
    QCOMPARE(
        runTool("QXADMIN", {"backup", root + QStringLiteral("/big"), root + QStringLiteral("/big.qxd")}).code,
        0);
    std::atomic<bool> done{false};
    std::atomic<int> swapped{0};
    std::thread student([&] {
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 120000) {
            for (const QString &name :
                 QDir(dir).entryList({QStringLiteral("ZLB~*")}, QDir::Dirs | QDir::Hidden))
                if (QFile::rename(dir + QLatin1Char('/') + name, dir + QStringLiteral("/moved~") + name) &&
                    QFile::link(victim, dir + QLatin1Char('/') + name))
                    ++swapped;
            QThread::msleep(1);
        }
    });
    const ToolRun r = runTool("QXADMIN", {"restore", root + QStringLiteral("/big.qxd"), dir, "--yes"});
    done = true;
    student.join();
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(swapped.load(), 0);
    QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"thesis.txt"});
    QCOMPARE(readFile(victim + QStringLiteral("/thesis.txt")), QByteArray("precious"));
    QCOMPARE(fileNumber(db, "SELECT count(*) FROM practice"),
             fileNumber(root + QStringLiteral("/big/qx.db"), "SELECT count(*) FROM practice"));
}

void TestUntrusted::filesAsOpenAsNeeded()
{
    // The program where no Backup folder lies beside it yet.
    const QString bin = path("modes/bin");
    QDir().mkpath(bin);
    QVERIFY(QFile::copy(qEnvironmentVariable("QXADMIN"), bin + QStringLiteral("/qxadmin")));
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/qxadmin"), QFile::ReadOwner | QFile::ExeOwner));
    const QString dir = path("modes/data");
    const QString db = demo(dir);
    ::umask(022);
    QProcess p;
    p.start(bin + QStringLiteral("/qxadmin"), {"backup", dir});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList made = QDir(bin + QStringLiteral("/Backup")).entryList({"*.qxd"});
    QCOMPARE(made.size(), 1);
    QCOMPARE(modeOf(bin + QStringLiteral("/Backup")), 0700);
    QCOMPARE(modeOf(bin + QStringLiteral("/Backup/") + made[0]), 0600);

    // Restored into a classroom's folder that has no database: the workstations must write it.
    const QString room = path("modes/room");
    QDir().mkpath(room);
    QVERIFY(QFile::setPermissions(room, QFileDevice::Permissions(0x7777)));
    const ToolRun into =
        runTool("QXADMIN", {"restore", bin + QStringLiteral("/Backup/") + made[0], room, "--yes"});
    QVERIFY2(into.code == 0, into.err.constData());
    QCOMPARE(modeOf(room + QStringLiteral("/qx.db")), 0666);
    // A kept copy is never more open than the database it keeps.
    QVERIFY(QFile::setPermissions(db, QFileDevice::Permissions(0x6640)));
    const ToolRun back =
        runTool("QXADMIN", {"restore", bin + QStringLiteral("/Backup/") + made[0], dir, "--yes"});
    QVERIFY2(back.code == 0, back.err.constData());
    QCOMPARE(modeOf(dir + QStringLiteral("/qx.db.bak")), 0640);
}

void TestUntrusted::foreignSchemaRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("said");
    QTest::newRow("endless view")
        << "CREATE VIEW v AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
           "FROM c) SELECT x FROM c"
        << "view v";
    QTest::newRow("trigger on sessions")
        << "CREATE TRIGGER t AFTER INSERT ON sessions BEGIN SELECT count(*) FROM (WITH RECURSIVE c(x) AS "
           "(SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c); END"
        << "trigger t";
    QTest::newRow("unique index on practice")
        << "DELETE FROM practice; CREATE UNIQUE INDEX one_run ON practice (ID_STUDENT)"
        << "index one_run";
    QTest::newRow("key counter at its end")
        << "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'practice'"
        << "key counter of practice";
    QTest::newRow("check slipped into a table")
        << "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'NAME VARCHAR(45),', "
           "'NAME VARCHAR(45) CHECK (length(NAME) < 2),') WHERE name = 'student'"
        << "table student differs";
}

void TestUntrusted::foreignSchemaRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, said);
    const QString root = path(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'));
    const QString crafted = root + QStringLiteral("/crafted");
    QVERIFY(run(demo(crafted), change));
    const QString live = root + QStringLiteral("/live");
    const QString db = demo(live);

    // The check names what is wrong; no backup is taken of it.
    ToolRun r = runTool("QXADMIN", {"check", crafted});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
    r = runTool("QXADMIN", {"backup", crafted, root + QStringLiteral("/of-crafted.qxd")});
    QVERIFY(r.code != 0);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/of-crafted.qxd")));
    // Nor is an export of it taken for one of an empty list.
    r = runTool("QXADMIN", {"export", crafted, "groups", root + QStringLiteral("/groups.txt")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/groups.txt")));

    // Packed by hand and restored while a student is logged in, whose session rows the restore
    // writes into the copy: refused before any of that, and the live database stays as it was.
    const qint64 student =
        fileNumber(db, "SELECT min(ID_STUDENT) FROM student WHERE ID_GROUP = (SELECT CAST(value "
                       "AS INTEGER) FROM config WHERE param = 'id_group')");
    QProcess login;
    login.start(qEnvironmentVariable("QXSTATION"), {"login", live, QString::number(student)});
    QVERIFY(login.waitForReadyRead(10000));
    const QByteArray before = readFile(db);
    // An endless trigger that ran would hold the restore for good: a minute is plenty.
    QProcess restore;
    restore.start(qEnvironmentVariable("QXADMIN"),
                  {"restore",
                   packed(crafted + QStringLiteral("/qx.db"), root + QStringLiteral("/crafted.qxd")), live,
                   "--yes"});
    const bool ended = restore.waitForFinished(60000);
    if (!ended) restore.kill();
    login.kill();
    login.waitForFinished();
    QVERIFY2(ended, "the restore never ended");
    const QByteArray err = restore.readAllStandardError();
    QCOMPARE(restore.exitCode(), 1);
    QVERIFY2(err.contains(said.toUtf8()) && err.contains("not changed"), err.constData());
    QCOMPARE(readFile(db), before);
    QVERIFY(!QFileInfo::exists(db + QStringLiteral("-journal")));
}

void TestUntrusted::olderOrRespelledSchemaAccepted()
{
    // A database made before the index by student and date, its statements written by another hand.
    const QString root = path("older");
    const QString db = demo(root + QStringLiteral("/data"));
    QVERIFY(run(db, QStringLiteral("DROP INDEX practice_student_date; CREATE INDEX practice_student ON "
                                   "practice (ID_STUDENT); DROP INDEX results_student; create   index "
                                   "results_student\n on results(id_student);")));
    const ToolRun check = runTool("QXADMIN", {"check", root + QStringLiteral("/data")});
    QVERIFY2(check.code == 0, check.err.constData());
    QVERIFY2(check.err.contains("the index practice_student_date is missing"), check.err.constData());
    const QString file = root + QStringLiteral("/older.qxd");
    QCOMPARE(runTool("QXADMIN", {"backup", root + QStringLiteral("/data"), file}).code, 0);
    const ToolRun back = runTool("QXADMIN", {"restore", file, root + QStringLiteral("/data"), "--yes"});
    QVERIFY2(back.code == 0, back.err.constData());
}

void TestUntrusted::consoleStaysUpForARestore()
{
    // A view whose reading never ends where the console reads its groups: the console opens, says
    // what is wrong, reads nothing, and a restore from the menu brings the classroom back.
    const QString backup = goodBackup(path("console-src"));
    MessageRecorder said(int(ui::mbOK));
    ConsoleFixture c(QString(), QString(), false, [](TestEnvironment &env) {
        QVERIFY(env.sql(QStringLiteral("ALTER TABLE \"group\" RENAME TO group_old; CREATE VIEW \"group\" AS "
                                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                       "SELECT x AS ID_GROUP, 'g' AS NAME, '' AS DATE FROM c")));
    });
    QVERIFY2(!said.texts.isEmpty() && said.texts.first().contains(QLatin1String("view group")),
             qPrintable(said.texts.join('|')));
    QVERIFY(c.main->StatusBar1->currentMessage().contains(QLatin1String("Recovering Backup Copy")));
    QAction *restore = c.main->action(QStringLiteral("acRestore"));
    c.main->ActionList->updateActions();
    QVERIFY(restore->isEnabled());
    ui::setFileHandler([&](const ui::FileRequest &) { return backup; });
    QVERIFY(answerModal([&] { restore->trigger(); }, QStringLiteral("Yes")));
    QCOMPARE(DM->tbGroup.locate(QStringLiteral("NAME"), QStringLiteral("Z kopii")), true);
}

void TestUntrusted::stuckReadEndsWithAMessage()
{
    // However a statement came to run long, the console lets go of the database and says so, and a
    // workstation commits right after.
    TestEnvironment env;
    env.createDatabase();
    env.startDataModule();
    try {
        DM->dbMain.scalar(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                         "SELECT count(*) FROM c"),
                          {});
        QFAIL("an endless read came back");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("did not answer within 5 s")), qPrintable(e.message()));
    }
    QVERIFY(run(env.dataDir() + QStringLiteral("/qx.db"), QStringLiteral("INSERT INTO locks VALUES (1)")));
}

void TestUntrusted::hugeNameKeepsTheConsole()
{
    // A name of a hundred million letters, and runs that each read it again through the history's
    // join: the name shows cut, and a list whose read runs out of time is said, the console going on.
    QString setup =
        QStringLiteral("INSERT INTO \"group\" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a');"
                       "INSERT INTO student (ID_STUDENT, ID_GROUP, NAME) VALUES (1, 2, "
                       "replace(hex(zeroblob(50000000)), '0', 'x'));"
                       "INSERT INTO config VALUES ('id_group', '2');"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                       "INSERT INTO practice (ID_GROUP, ID_STUDENT, CPM, DATE) SELECT 2, 1, i, '2026-10-01 "
                       "08:00:00' FROM n;");
    bool errorForm = false;
    TErrorForm::modalSeam = [&errorForm](TErrorForm &) { errorForm = true; };
    MessageRecorder said(int(ui::mbOK));
    {
        ConsoleFixture c(setup, QString(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!DM->qAllPractices.loading() && !DM->qAllResults.loading(), 120000);
        QVERIFY(c.main->isVisible());
        DM->tbStudent.first();
        const QString name = DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString();
        QCOMPARE(name.size(), 45);
        QVERIFY(name.endsWith(QChar(0x2026)));
        // Forty gigabytes to read: no machine gets through them in the time a statement has.
        QCOMPARE(said.texts.size(), 1);
        QVERIFY2(said.texts[0].contains(QLatin1String("History could not be read")),
                 qPrintable(said.texts[0]));
    }
    TErrorForm::modalSeam = nullptr;
    QVERIFY(!errorForm);
}

void TestUntrusted::readOnlyDatabaseLeavesNoJournal()
{
    // The teacher's account may write the folder but not the file: the engine would open it for
    // reading only without a word, and a journal left beside it would keep every workstation out.
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root to act as a second account");
    const QString root = path("readonly");
    const QString backup = goodBackup(root);
    const QString dir = root + QStringLiteral("/data");
    const QString db = demo(dir);
    for (const QString &p : {m_dir.path(), root, dir})
        QVERIFY(QFile::setPermissions(p, QFileDevice::Permissions(0x7777)));
    QFile::setPermissions(backup, QFileDevice::Permissions(0x4444));
    QVERIFY(QFile::setPermissions(db, QFileDevice::Permissions(0x4444)));
    const QByteArray before = readFile(db);
    QProcess p;
    p.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        qEnvironmentVariable("QXADMIN"), "restore", backup, dir, "--yes"});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    QVERIFY(p.exitCode() != 0);
    QVERIFY2(err.contains("read-only") && err.contains("was not changed"), err.constData());
    QVERIFY(!QFileInfo::exists(db + QStringLiteral("-journal")));
    QCOMPARE(readFile(db), before);
    QCOMPARE(runTool("QXADMIN", {"check", dir}).code, 0);
}

void TestUntrusted::abandonedWorkingFilesSwept()
{
    const QString root = path("swept");
    const QString backup = goodBackup(root);
    const QString dir = root + QStringLiteral("/data");
    demo(dir);
    // What two killed restores left, one more restore that still runs, and a student's link.
    const QString aside = dir + QStringLiteral("/ZLB~qx.db.bak~0badf00d.tmp");
    const QString unpacked = dir + QStringLiteral("/ZLB~restore~AbCdEf");
    const QString running = dir + QStringLiteral("/ZLB~restore~Run123");
    const QString linked = dir + QStringLiteral("/ZLB~restore~Link42");
    writeFile(aside, QByteArray(3 << 20, 'x'));
    writeFile(unpacked + QStringLiteral("/qx.db"), QByteArray(2 << 20, 'y'));
    writeFile(running + QStringLiteral("/qx.db"), "z");
    writeFile(root + QStringLiteral("/home/keep.txt"), "teacher's");
    QVERIFY(QFile::link(root + QStringLiteral("/home"), linked));
    for (const QString &p : {aside, unpacked, running, linked})
        age(p);
    const fileops::WorkingHold hold(running);

    const ToolRun check = runTool("QXADMIN", {"check", dir});
    QCOMPARE(check.code, 0);
    QVERIFY2(check.err.contains("ZLB~qx.db.bak~0badf00d.tmp (3 MB)") &&
                 check.err.contains("ZLB~restore~AbCdEf (2 MB)") && !check.err.contains("Run123"),
             check.err.constData());
    QVERIFY(QFileInfo::exists(aside));

    const ToolRun r = runTool("QXADMIN", {"restore", backup, dir, "--yes"});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(!QFileInfo::exists(aside) && !QFileInfo::exists(unpacked) && !QFileInfo(linked).isSymLink());
    QVERIFY(QFileInfo::exists(running + QStringLiteral("/qx.db")));
    QCOMPARE(readFile(root + QStringLiteral("/home/keep.txt")), QByteArray("teacher's"));
}

QTEST_MAIN(TestUntrusted)
#include "tst_untrusted.moc"
