#include "data/DataModule.h"
#include "tests/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <future>
#include <sqlite3.h>
#include <thread>

// The console reads whole results and finishes its statements at once, so a workstation's write is
// never held up by the lists the console has open.
class TestSharing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workstationWritesWhileListsAreOpen();
    void consoleWaitsOutABriefLock();
};

void TestSharing::workstationWritesWhileListsAreOpen()
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) QFAIL("the sqlite3 shell is needed (package sqlite3)");
    TestEnvironment env;
    env.createDatabase();
    QProcess init;
    init.start(qEnvironmentVariable("QXSTATION"),
               {QStringLiteral("init"), env.root() + QStringLiteral("/demo"), QStringLiteral("--practice"),
                QStringLiteral("5000")});
    QVERIFY(init.waitForFinished(60000));
    QCOMPARE(init.exitCode(), 0);
    QFile::remove(env.dataDir() + QStringLiteral("/qx.db"));
    QVERIFY(
        QFile::copy(env.root() + QStringLiteral("/demo/qx.db"), env.dataDir() + QStringLiteral("/qx.db")));
    env.startDataModule();
    QVERIFY(DM->qAllPractices.recordCount() == 5000);
    QVERIFY(DM->qAllResults.active() && DM->qSessions.active() && DM->tbStudent.active());

    // A second process, allowed no wait at all for a lock, writes in a transaction of its own.
    for (int round = 0; round < 3; ++round) {
        QProcess p;
        p.start(shell,
                {QStringLiteral("-bail"), QStringLiteral("-cmd"), QStringLiteral(".timeout 0"),
                 env.dataDir() + QStringLiteral("/qx.db"),
                 QStringLiteral("BEGIN IMMEDIATE; INSERT INTO practice (CPM, ID_STUDENT, DATE) "
                                "VALUES (100, 5, '2026-12-15 10:00:00'); "
                                "INSERT INTO sessions (id_student, id_group) VALUES (5, 2); COMMIT;")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
        QCOMPARE(p.exitCode(), 0);
        DM->SwitchDataSets(true);
        DM->SharedOptions()->ReadOption(QStringLiteral("games_enabled"));
    }
    QCOMPARE(DM->qAllPractices.recordCount(), 5003);
}

void TestSharing::consoleWaitsOutABriefLock()
{
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('A')")));
    env.startDataModule();
    // A workstation holds the write lock for 0.4 s, well inside the 1.5 s the console waits, however
    // busy the machine: the console's write waits for it and then succeeds.
    const int holdMs = 400;
    std::promise<void> locked;
    std::thread holder([&] {
        sqlite3 *h = nullptr;
        sqlite3_open(QFile::encodeName(env.dataDir() + QStringLiteral("/qx.db")).constData(), &h);
        sqlite3_exec(h, "BEGIN EXCLUSIVE; INSERT INTO locks VALUES (1);", nullptr, nullptr, nullptr);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    });
    locked.get_future().wait();
    QElapsedTimer t;
    t.start();
    try {
        DM->setActiveGroup(1);
    } catch (...) {
        holder.join();
        throw;
    }
    const qint64 waited = t.elapsed();
    holder.join();
    QCOMPARE(DM->ActiveGroup(), std::optional<int>(1));
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM locks")).toInt(), 1);
    // It did wait: the write could only start once the lock was given back.
    QVERIFY2(waited >= holdMs - 50, qPrintable(QString::number(waited)));
}

QTEST_MAIN(TestSharing)
#include "tst_sharing.moc"
