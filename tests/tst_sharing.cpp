#include "data/DataModule.h"
#include "tests/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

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
    QVERIFY(QFile::copy(env.root() + QStringLiteral("/demo/qx.db"), env.dataDir() + QStringLiteral("/qx.db")));
    env.startDataModule();
    QVERIFY(DM->qAllPractices.recordCount() == 5000);
    QVERIFY(DM->qAllResults.active() && DM->qSessions.active() && DM->tbStudent.active());

    // A second process, allowed no wait at all for a lock, writes in a transaction of its own.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(shell, {QStringLiteral("-bail"), QStringLiteral("-cmd"), QStringLiteral(".timeout 0"),
                        env.dataDir() + QStringLiteral("/qx.db"),
                        QStringLiteral("BEGIN IMMEDIATE; INSERT INTO practice (CPM, ID_STUDENT, DATE) "
                                       "VALUES (100, 5, '2026-12-15 10:00:00'); "
                                       "INSERT INTO sessions (id_student, id_group) VALUES (5, 2); COMMIT;")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        DM->SwitchDataSets(true);
        DM->SharedOptions()->ReadOption(QStringLiteral("games_enabled"));
    }
    QCOMPARE(DM->qAllPractices.recordCount(), 5003);
}

void TestSharing::consoleWaitsOutABriefLock()
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) QFAIL("the sqlite3 shell is needed (package sqlite3)");
    TestEnvironment env;
    env.createDatabase();
    env.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('A')"));
    env.startDataModule();
    // A workstation holds the write lock for half a second; the console's write waits and succeeds.
    QProcess p;
    p.start(shell, {env.dataDir() + QStringLiteral("/qx.db"),
                    QStringLiteral("BEGIN EXCLUSIVE; INSERT INTO locks VALUES (1); SELECT 'locked';"
                                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000)"
                                   " SELECT count(*) FROM c; COMMIT;")});
    QVERIFY(p.waitForReadyRead(5000));
    QElapsedTimer t;
    t.start();
    DM->SetActiveGroup(1);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(DM->ActiveGroup(), std::optional<int>(1));
    QVERIFY(t.elapsed() < 1600);
}

QTEST_MAIN(TestSharing)
#include "tst_sharing.moc"
