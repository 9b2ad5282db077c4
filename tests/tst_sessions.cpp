#include "data/DataModule.h"
#include "platform/lists/MessageBox.h"
#include "tests/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a'), (3, 'Klasa 2b');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 1, 'Teacher', 'M'), (2, 2, 'Anna Nowak', 'F'), (3, 3, 'Zofia Wójcik', 'F'), (4, 3, 'Piotr Zieliński', 'M'),
  (5, 3, 'Jan Kowalski', 'M');
INSERT INTO config VALUES ('id_group', '3');
)";

// Every per-student table, results and locks get a row for each student; nobody holds a lock.
QString dataRows()
{
    QString sql;
    for (int id = 1; id <= 5; ++id) {
        for (const QString &t : TDM::PerStudentTables)
            sql += QStringLiteral("INSERT INTO %1 (id_student) VALUES (%2);").arg(t).arg(id);
        sql += QStringLiteral("INSERT INTO results (id_student, cpm) VALUES (%1, 100);").arg(id);
        sql += QStringLiteral("INSERT INTO locks (id_student) VALUES (%1);").arg(id);
    }
    return sql;
}

int rowsOf(TestEnvironment &env, const QString &table, int student)
{
    return env.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE id_student = %2").arg(table).arg(student))
        .toInt();
}

// The session column as the teacher sees it after a refresh: it is worked out when rows are read.
QString status(int student)
{
    DM->tbStudent.refresh();
    DM->tbStudent.locate(QStringLiteral("ID_STUDENT"), student);
    return DM->tbStudent.fieldValue(QStringLiteral("STATUS")).toString();
}

// Deletes the student under the cursor as the editor does; false when the deletion was cancelled.
bool removeStudent(int student)
{
    DM->tbStudent.locate(QStringLiteral("ID_STUDENT"), student);
    try {
        DM->tbStudent.deleteRecord();
    } catch (const EAbort &) {
        return false;
    }
    return true;
}

bool removeGroup(int group)
{
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), group);
    try {
        DM->tbGroup.deleteRecord();
    } catch (const EAbort &) {
        return false;
    }
    return true;
}
} // namespace

class TestSessions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void loggedInStudentIsProtected();
    void lockRowWithoutHolderDoesNotCount();
    void studentDeletionCascades();
    void noKeepsEverything();
    void groupOneCannotGo();
    void groupWithLoggedStudentKeepsThem();
    void missingTableKeepsStudent();
    void unreadableLockFileRefusesDeletion();
    void restoreKeepsWhoIsLoggedIn();
    void workstationsAndConsoleTogether();
    void removalRacesLogIn();
    void onlyHeldSessionsListed();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestSessions::restoreKeepsWhoIsLoggedIn()
{
    MessageRecorder box(ui::mbYes);
    // The backup knows of a session of student 5 and of none of student 4.
    QVERIFY(env->sql(QStringLiteral(
        "INSERT INTO sessions (id_student, id_group, computer_name) VALUES (5, 3, 'PC-OLD')")));
    const QString file = env->root() + QStringLiteral("/class.zlb");
    const ToolRun made =
        runTool("QXADMIN", QStringList{QStringLiteral("backup")} + env->toolTarget() + QStringList{file});
    QVERIFY2(made.code == 0, made.err.constData());
    QVERIFY(env->sql(QStringLiteral("DELETE FROM sessions")));
    WorkstationLogin login(*env, 4);
    const QString computer =
        env->scalar(QStringLiteral("SELECT computer_name FROM sessions WHERE id_student = 4")).toString();
    QVERIFY(!computer.isEmpty());

    const ToolRun restored = runTool("QXADMIN", QStringList{QStringLiteral("restore"), file} +
                                                    env->toolTarget() + QStringList{QStringLiteral("--yes")});
    QVERIFY2(restored.code == 0, restored.err.constData());
    // The workstation still holds student 4: its rows stay as they are; the rest is the backup's.
    QCOMPARE(
        env->scalar(QStringLiteral("SELECT computer_name FROM sessions WHERE id_student = 4")).toString(),
        computer);
    QCOMPARE(rowsOf(*env, QStringLiteral("sessions"), 4), 1);
    QCOMPARE(rowsOf(*env, QStringLiteral("locks"), 4), 1);
    QCOMPARE(
        env->scalar(QStringLiteral("SELECT computer_name FROM sessions WHERE id_student = 5")).toString(),
        QStringLiteral("PC-OLD"));
    QCOMPARE(rowsOf(*env, QStringLiteral("locks"), 3), 1);
    QCOMPARE(status(4), QStringLiteral("active"));
    QVERIFY(!removeStudent(4));
    QCOMPARE(box.texts, QStringList{QStringLiteral("You cannot remove a presently logged student")});
    // Logged out, the workstation takes its own rows away as usual.
    login.process->terminate();
    QVERIFY(login.process->waitForFinished(30000));
    QCOMPARE(login.process->exitCode(), 0);
    QCOMPARE(rowsOf(*env, QStringLiteral("sessions"), 4), 0);
    QCOMPARE(rowsOf(*env, QStringLiteral("locks"), 4), 0);
}

void TestSessions::init()
{
    env = std::make_unique<TestEnvironment>();
    env->createDatabase();
    QVERIFY(env->sql(QString::fromUtf8(Classroom) + dataRows()));
    env->startDataModule();
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3);
}

void TestSessions::cleanup()
{
    env.reset();
}

void TestSessions::loggedInStudentIsProtected()
{
    MessageRecorder box(ui::mbYes);
    {
        WorkstationLogin login(*env, 4);
        QCOMPARE(status(4), QStringLiteral("active"));
        QCOMPARE(status(3), QString());
        QVERIFY(!removeStudent(4));
        QCOMPARE(box.texts, QStringList{QStringLiteral("You cannot remove a presently logged student")});
        QCOMPARE(rowsOf(*env, QStringLiteral("student"), 4), 1);
        QCOMPARE(rowsOf(*env, QStringLiteral("practice"), 4), 1);
        // Killed, as a crashed workstation: the system drops the lock at once; the rows stay behind.
        login.process->kill();
        login.process->waitForFinished();
    }
    // The log-in replaced the fixture's stale row with its own, which the crash left behind.
    QCOMPARE(rowsOf(*env, QStringLiteral("locks"), 4), 1);
    // A server ends the session when its process for the connection sees the connection gone,
    // which a busy machine may put off for a moment.
    QTRY_COMPARE_WITH_TIMEOUT(status(4), QString(), 20000);
    box.texts.clear();
    QVERIFY(removeStudent(4));
    QCOMPARE(box.texts.size(), 1);
    QVERIFY(box.texts.first().startsWith(
        QStringLiteral("Are you sure you want to remove student Piotr Zieliński")));
    QCOMPARE(rowsOf(*env, QStringLiteral("student"), 4), 0);
}

void TestSessions::lockRowWithoutHolderDoesNotCount()
{
    // Each student has a locks row from the fixture, and nobody holds a byte.
    QVERIFY(!DM->StudentSessionActive(3));
    QCOMPARE(status(3), QString());
    WorkstationLogin login(*env, 3);
    QVERIFY(DM->StudentSessionActive(3));
    // A held byte without a locks row is no session either.
    QVERIFY(env->sql(QStringLiteral("DELETE FROM locks WHERE id_student = 3")));
    QVERIFY(!DM->StudentSessionActive(3));
}

void TestSessions::studentDeletionCascades()
{
    MessageRecorder box(ui::mbYes);
    QVERIFY(removeStudent(3));
    QCOMPARE(box.texts, QStringList{QStringLiteral(
                            "Are you sure you want to remove student Zofia Wójcik and all his data "
                            "from group Klasa 2b? This operation cannot be undone.")});
    for (const QString &t : TDM::PerStudentTables)
        QCOMPARE(rowsOf(*env, t, 3), 0);
    QCOMPARE(rowsOf(*env, QStringLiteral("student"), 3), 0);
    // Results and locks rows stay; the others' rows are untouched.
    QCOMPARE(rowsOf(*env, QStringLiteral("results"), 3), 1);
    QCOMPARE(rowsOf(*env, QStringLiteral("locks"), 3), 1);
    QCOMPARE(rowsOf(*env, QStringLiteral("practice"), 4), 1);
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("students_cnt")).toInt(), 2);
    DM->SwitchDataSets(true);
    for (int r = 0; r < DM->qAllResults.recordCount(); ++r)
        QVERIFY(DM->qAllResults.value(r, 1).toString() != QStringLiteral("Zofia Wójcik"));
}

void TestSessions::noKeepsEverything()
{
    const QString before =
        env->scalar(QStringLiteral("SELECT (SELECT count(*) FROM practice) || '/' || (SELECT count(*) "
                                   "FROM student) || '/' || (SELECT count(*) FROM \"group\")"))
            .toString();
    MessageRecorder box(ui::mbNo);
    QVERIFY(!removeStudent(3));
    QVERIFY(!removeGroup(3));
    QCOMPARE(box.texts.size(), 2);
    QVERIFY(box.texts[1].startsWith(
        QStringLiteral("Are you sure you want to remove group Klasa 2b and all its students data.")));
    QCOMPARE(
        env->scalar(QStringLiteral(
                        "SELECT (SELECT count(*) FROM practice) || '/' || (SELECT count(*) FROM student) "
                        "|| '/' || (SELECT count(*) FROM \"group\")"))
            .toString(),
        before);
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")).toInt(), 3);
}

void TestSessions::groupOneCannotGo()
{
    MessageRecorder box(ui::mbYes);
    QVERIFY(!removeGroup(1));
    QCOMPARE(box.texts, QStringList{QStringLiteral("This group cannot be removed")});
    QCOMPARE(rowsOf(*env, QStringLiteral("student"), 1), 1);
    QCOMPARE(rowsOf(*env, QStringLiteral("practice"), 1), 1);
}

void TestSessions::groupWithLoggedStudentKeepsThem()
{
    MessageRecorder box(ui::mbYes);
    WorkstationLogin login(*env, 5);
    QVERIFY(!removeGroup(3));
    // The confirmation, then who stayed and why.
    QCOMPARE(box.texts.size(), 2);
    QCOMPARE(box.texts[1], QStringLiteral("Group Klasa 2b was not removed: 1 of its students stayed.\n\n"
                                          "Logged in at a workstation, so kept: Jan Kowalski.\n\n"
                                          "Its other students were removed with their data."));
    QCOMPARE(rowsOf(*env, QStringLiteral("student"), 3), 0);
    QCOMPARE(rowsOf(*env, QStringLiteral("student"), 4), 0);
    QCOMPARE(rowsOf(*env, QStringLiteral("practice"), 4), 0);
    QCOMPARE(rowsOf(*env, QStringLiteral("student"), 5), 1);
    QCOMPARE(rowsOf(*env, QStringLiteral("practice"), 5), 1);
    QCOMPARE(env->scalar(QStringLiteral("SELECT count(*) FROM \"group\" WHERE ID_GROUP = 3")).toInt(), 1);
}

void TestSessions::missingTableKeepsStudent()
{
    QVERIFY(env->sql(QStringLiteral("DROP TABLE statistics")));
    MessageRecorder box(ui::mbYes);
    QVERIFY(!removeStudent(3));
    QCOMPARE(box.texts.size(), 1);
    for (const QString &t : TDM::PerStudentTables.mid(0, 8))
        QCOMPARE(rowsOf(*env, t, 3), 0);
    QCOMPARE(rowsOf(*env, QStringLiteral("student"), 3), 1);
    QCOMPARE(rowsOf(*env, QStringLiteral("results"), 3), 1);
}

void TestSessions::unreadableLockFileRefusesDeletion()
{
    // A lock file that is there but cannot be opened (here a link to itself, which not even root can
    // open) might hide a session: the student is not taken as free.
    if (testOnServer()) QSKIP("a server has no lock file");
    const QString lockFile = env->dataDir() + QStringLiteral("/locks.lck");
    QFile::remove(lockFile);
    QVERIFY(QFile::link(lockFile, lockFile));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, DM->StudentSessionActive(3));
    MessageRecorder box(ui::mbYes);
    DM->tbStudent.locate(QStringLiteral("ID_STUDENT"), 3);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, DM->tbStudent.deleteRecord());
    QVERIFY(box.texts.isEmpty());
    QCOMPARE(rowsOf(*env, QStringLiteral("student"), 3), 1);
    QCOMPARE(rowsOf(*env, QStringLiteral("practice"), 3), 1);
    // Without the file nobody holds a lock.
    QFile::remove(lockFile);
    QVERIFY(!DM->StudentSessionActive(3));
}

void TestSessions::workstationsAndConsoleTogether()
{
    // A classroom whose active group has enough students for every workstation.
    const int stations = qEnvironmentVariableIntValue("QX_SIM_WORKSTATIONS") > 0
                             ? qEnvironmentVariableIntValue("QX_SIM_WORKSTATIONS")
                             : 12;
    const int seconds = qEnvironmentVariableIntValue("QX_SIM_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("QX_SIM_SECONDS")
                            : 8;
    TestEnvironment big;
    big.createDatabase(false);
    QProcess init;
    const int students = std::max(25, stations);
    init.start(qEnvironmentVariable("QXSTATION"),
               QStringList{QStringLiteral("init")} + big.toolTarget() +
                   QStringList{QStringLiteral("--min-students"), QString::number(students),
                               QStringLiteral("--max-students"), QString::number(students + 5),
                               QStringLiteral("--practice"), QStringLiteral("50000")});
    QVERIFY(init.waitForFinished(60000) && init.exitCode() == 0);
    env.reset();
    big.startDataModule();

    QProcess sim;
    sim.start(qEnvironmentVariable("QXSTATION"),
              QStringList{QStringLiteral("simulate")} + big.toolTarget() +
                  QStringList{QStringLiteral("--workstations"), QString::number(stations),
                              QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--rate"),
                              qEnvironmentVariable("QX_SIM_RATE", QStringLiteral("0.5"))});
    QVERIFY(sim.waitForStarted());
    MessageRecorder box(ui::mbYes);
    int consoleErrors = 0, refreshes = 0, deleted = 0;
    QElapsedTimer t;
    t.start();
    // The teacher keeps every list fresh and removes the students of another group meanwhile.
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 4);
    while (sim.state() != QProcess::NotRunning) {
        try {
            DM->SwitchDataSets(true);
            DM->RefreshSessions();
            DM->SharedOptions()->ReadOption(QStringLiteral("games_enabled"));
            ++refreshes;
            DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 4);
            if (!DM->tbStudent.isEmpty()) {
                DM->tbStudent.first();
                DM->tbStudent.deleteRecord();
                ++deleted;
            }
        } catch (const std::exception &e) {
            qWarning("console error: %s", e.what());
            ++consoleErrors;
        }
        sim.waitForFinished(200);
    }
    const QString report = QString::fromUtf8(sim.readAllStandardOutput());
    const QByteArray simErrors = sim.readAllStandardError();
    if (!simErrors.isEmpty()) qWarning("%s", simErrors.constData());
    qInfo("%s console: %d refreshes of every list, %d students of another group removed, %d errors",
          qPrintable(report.trimmed()), refreshes, deleted, consoleErrors);
    // Whatever the load: every workstation ran, nothing committed is missing, nothing was lost, and
    // neither side had an error. Writes that gave up under load were tried again; the report says how many.
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY2(report.contains(QStringLiteral(" %1 workstations ran,").arg(stations)), qPrintable(report));
    for (const char *zero :
         {" 0 records lost", " 0 other errors", " 0 workstations failed", " 0 committed rows missing"})
        QVERIFY2(report.contains(QLatin1String(zero)), qPrintable(report));
    QCOMPARE(consoleErrors, 0);
    QVERIFY(refreshes > 0);
}

void TestSessions::removalRacesLogIn()
{
    // A workstation logs a student in while the teacher removes the student: the log-in is refused
    // or the student stays, never a session of a student who is gone. Rounds of real workstations,
    // each started a little earlier against the removal.
    MessageRecorder box(ui::mbYes);
    for (int round = 0; round < 80; ++round) {
        QVERIFY(env->sql(
            QStringLiteral("INSERT INTO student (ID_STUDENT, ID_GROUP, NAME) VALUES (%1, 3, 'Race %1')")
                .arg(100 + round)));
        const int student = 100 + round;
        DM->tbStudent.refresh();
        QProcess login;
        login.start(qEnvironmentVariable("QXSTATION"), QStringList{QStringLiteral("login")} +
                                                           env->toolTarget() +
                                                           QStringList{QString::number(student)});
        QVERIFY(login.waitForStarted());
        // From before the workstation reads the student to after it has written its session.
        QThread::usleep(unsigned(round % 40) * 500);
        const bool removed = removeStudent(student);
        const bool loggedIn =
            login.waitForReadyRead(10000) && login.readAllStandardOutput().startsWith("logged in");
        login.kill();
        login.waitForFinished();
        QCoreApplication::processEvents();
        const int gone =
            env->scalar(QStringLiteral("SELECT count(*) FROM student WHERE ID_STUDENT = %1").arg(student))
                .toInt() == 0;
        QCOMPARE(bool(gone), removed);
        if (removed) QVERIFY2(!loggedIn, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(env->scalar(QStringLiteral("SELECT count(*) FROM sessions WHERE id_student NOT IN "
                                            "(SELECT id_student FROM student)"))
                     .toInt(),
                 0);
    }
}

void TestSessions::onlyHeldSessionsListed()
{
    // A crashed workstation's rows are no session: the Active Sessions list shows those a
    // workstation holds, as the classroom view does.
    QVERIFY(env->sql(QStringLiteral("INSERT INTO sessions (id_student, id_group, computer_name) VALUES "
                                    "(3, 3, 'PC-HELD'), (4, 3, 'PC-CRASHED');")));
    const HeldSessions held(*env, {3});
    DM->RefreshSessions();
    QCOMPARE(DM->qSessions.recordCount(), 1);
    QCOMPARE(DM->qSessions.fieldValue(QStringLiteral("COMPUTER_NAME")).toString(), QStringLiteral("PC-HELD"));
}

QTEST_MAIN(TestSessions)
#include "tst_sessions.moc"
