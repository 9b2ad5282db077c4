/*
 * Drives the teacher's classroom window end to end: students are logged in beside the console, and
 * the tests wait for its periodic reading to show them as tiles. A tile's path runs from rows in
 * the sessions and locks tables plus a lock somebody holds, through the reader and the model, to
 * the texts and totals compared here. Sessions come either from a workstation process per student
 * or from locks this program takes itself, which makes hundreds affordable. Readings finish in
 * their own time, so the tests poll for a result before they compare details. Each test builds its
 * own console and data, so none depends on another having run.
 */
#include "app/MainWindow.h"
#include "app/MsgDialog.h"
#include "data/Classroom.h"
#include "data/DataModule.h"
#include "platform/db/SessionLock.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "tests/Language.h"
#include "tests/TestSupport.h"
#include "views/ClassroomForm.h"
#include "views/ClassroomModel.h"
#include "views/GridForm.h"
#include "views/ProgressChartForm.h"
#include "views/SeatDelegate.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The active group 3 has six students; group 2's one cannot log in.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a'), (3, 'Klasa 2b');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 2, 'Anna Nowak', 'F'), (3, 3, 'Zofia Wójcik', 'F'), (4, 3, 'Piotr Zieliński', 'M'),
  (5, 3, 'Jan Kowalski', 'M'), (6, 3, 'Ewa Lis', 'F'), (7, 3, 'Adam Bąk', 'M'), (8, 3, 'Ola Kot', 'F');
INSERT INTO config VALUES ('id_group', '3');
)";

// Milliseconds, and an upper bound only: the polling macros go on as soon as their condition
// holds, so a large value costs time just when a test is failing.
constexpr int Patience = 60000;

// A workstation of the given name with a student logged in, until it logs out or is destroyed.
struct Station {
    // Returns once the tool has reported the login, so a test can count on the session from the
    // next line on. A constructor has no result to check, hence the abort on failure instead of a
    // verdict.
    Station(const TestEnvironment &env, int student, const QString &computer) : process(new QProcess)
    {
        process->start(qEnvironmentVariable("QXSTATION"),
                       QStringList{QStringLiteral("login")} + env.toolTarget() +
                           QStringList{QString::number(student), QStringLiteral("--computer"), computer});
        // The order matters: output is read only after some has arrived, and the first of it must
        // begin with the expected words. Nothing within 30 seconds, or any other text, ends the
        // whole run.
        if (!process->waitForReadyRead(30000) || !process->readAllStandardOutput().startsWith("logged in"))
            qFatal("login failed");
    }
    // Logging out twice does no harm, since logOut() returns at once for a process that has ended.
    // A test may therefore log a station out early and still let it go out of scope.
    ~Station() { logOut(); }
    // As a student logs out: the workstation takes its rows away and lets the lock go.
    void logOut()
    {
        if (process->state() == QProcess::NotRunning) return;
        // Asks before forcing: terminate() leaves the tool the chance to remove its rows, which
        // kill() does not. The wait after kill() sees the process ended before the QProcess is
        // destroyed.
        process->terminate();
        if (!process->waitForFinished(30000)) {
            process->kill();
            process->waitForFinished();
        }
    }
    std::unique_ptr<QProcess> process;
};

// Runs to the end before returning, so the runs are written by the time the caller looks for them.
// The tool's error output becomes the failure message.
[[nodiscard]] bool practise(const TestEnvironment &env, int student, int count)
{
    const ToolRun run =
        runTool("QXSTATION",
                QStringList{QStringLiteral("practice")} + env.toolTarget() +
                    QStringList{QString::number(student), QStringLiteral("--count"), QString::number(count)});
    QX_VERIFY2(run.code == 0, run.err.constData());
    return true;
}

// Local time to the second, without a zone. The fields have fixed widths and go from year to
// second, so comparing the texts also compares the times: '2024-03-09 08:00:00' comes before
// '2024-03-10 07:00:00'.
QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Sessions that this program holds as workstations hold theirs: the rows, and each student's byte of
// the lock file or the server's lock. Many at once, without a process each.
class HeldSeats {
public:
    HeldSeats() = default;
    // A copy would share the descriptor, and the first of the two to be destroyed would close it
    // and drop the locks of the other.
    HeldSeats(const HeldSeats &) = delete;
    HeldSeats &operator=(const HeldSeats &) = delete;
    // Holds the students' seats until this is destroyed; false when one cannot be held.
    [[nodiscard]] bool hold(TestEnvironment &env, const QList<int> &students)
    {
        // One tuple per student goes into each list. The list of students must not be empty:
        // VALUES with nothing after it is not valid SQL.
        QStringList sessions, locks;
        for (int id : students) {
            // The group is fixed at 3, and the computer name pads the id with zeros to three
            // digits: student 3 gives (3, 3, 'PC-003', 'uczen', ...). Tests rely on these names
            // for both the texts and the order of the tiles.
            sessions << QStringLiteral("(%1, 3, 'PC-%2', 'uczen', '%3')")
                            .arg(id)
                            .arg(id, 3, 10, QLatin1Char('0'))
                            .arg(stamp(QDateTime::currentDateTime()));
            locks << QStringLiteral("(%1)").arg(id);
        }
        // The two-argument arg() fills both places in one pass, so nothing in the first list could
        // be taken for a place marker of the second.
        QX_VERIFY(
            env.sql(QStringLiteral("INSERT INTO sessions (id_student, id_group, computer_name, user_name, "
                                   "create_time) VALUES %1; INSERT INTO locks (id_student) VALUES %2")
                        .arg(sessions.join(QLatin1Char(',')), locks.join(QLatin1Char(',')))));
        if (testOnServer()) {
            db::Location where;
            where.engine = db::Engine::PostgreSQL;
            where.connection = env.connection();
            // PostgreSQL ties these locks to the connection that took them, so the connection is
            // kept in a member. Were it local, the seats would be free again on return.
            m_server = db::openConnection(where, {});
            // The try form answers at once instead of waiting, so a seat that someone else holds
            // shows up as 0 and fails the comparison. The pair of keys is the program's own number
            // and the student's id.
            for (int id : students)
                QX_COMPARE(m_server
                               ->scalar(QStringLiteral("SELECT CASE WHEN pg_try_advisory_lock(?::integer, "
                                                       "?::integer) THEN 1 ELSE 0 END"),
                                        {db::sessionlock::ServerKey, id})
                               .toInt(),
                           1);
            return true;
        }
        // A write lock needs a descriptor open for writing. O_CLOEXEC keeps it out of the tools
        // that tests start: an inherited copy would refer to the same open file and keep the locks
        // alive after this object had closed its own.
        m_fd = ::open(QFile::encodeName(env.dataDir() + QStringLiteral("/locks.lck")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        QX_VERIFY(m_fd >= 0);
        // The student's id is the offset of the byte locked, so student 100 locks byte 100 alone.
        // The file need not be that long, as a lock may lie beyond its end.
        for (int id : students) {
            // The braces clear the whole structure, which matters for l_pid: locks of this kind
            // are refused unless it is 0.
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = id;
            fl.l_len = 1;
            // F_OFD_SETLK ties the lock to the open file, not to the process. The console under
            // test runs in this same process, and ordinary record locks of one process never
            // conflict with each other, so it would find such seats free. The call does not wait;
            // a byte already locked elsewhere gives -1.
            QX_COMPARE(::fcntl(m_fd, F_OFD_SETLK, &fl), 0);
        }
        return true;
    }
    // Closing the file releases its locks, and on a server the connection goes with its member.
    // The rows in sessions and locks stay behind; a test that wants the same students again has to
    // delete them first.
    ~HeldSeats()
    {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    // Stays -1 when the seats are held on a server, so the destructor has nothing to close;
    // m_server in turn stays null when the lock file is used.
    int m_fd = -1;
    std::unique_ptr<db::Connection> m_server;
};

// Students 100 onwards of the active group, for a room of many.
[[nodiscard]] bool addStudents(TestEnvironment &env, int count)
{
    // For i = 0 the row is (100, 3, 'Uczeń 1', 'M'), for i = 1 (101, 3, 'Uczeń 2', 'F'). Starting
    // at 100 keeps clear of the ids 1 to 8 in the basic data. The count must be at least 1, or the
    // statement has no values.
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << QStringLiteral("(%1, 3, 'Uczeń %2', '%3')").arg(100 + i).arg(i + 1).arg(i % 2 ? 'F' : 'M');
    return env.sql(QStringLiteral("INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES ") +
                   rows.join(QLatin1Char(',')));
}

// The end is not included: range(100, 30) gives 100 to 129, the same ids that addStudents() makes
// for its first thirty.
QList<int> range(int first, int count)
{
    QList<int> ids;
    for (int i = 0; i < count; ++i)
        ids << first + i;
    return ids;
}

// Goes through the command as a user would, and gives null if no window came up. It changes the
// refresh interval, so a test of the default settings has to open the window in another way.
ClassroomForm *openClassroom(TfmMain &main)
{
    main.action(QStringLiteral("acClassroom"))->trigger();
    ClassroomForm *form = ClassroomForm::instance();
    if (!form || !form->isVisible()) return nullptr;
    // Read every second, so the tests see what changes soon.
    form->spinInterval->setValue(1);
    return form;
}

// In the order of the model's rows, so a comparison with a list checks the sorting as well as who
// is there.
QStringList names(const ClassroomForm &form)
{
    QStringList out;
    for (int r = 0; r < form.model->rowCount(); ++r)
        out << form.model->seat(r).name;
    return out;
}

// A missing tile gives a text of its own rather than an empty one. Otherwise a check that the idle
// mark is empty would also pass for a student who has no tile at all.
QString tileText(const ClassroomForm &form, qint64 student, int role)
{
    const int row = form.model->rowOfStudent(student);
    return row < 0 ? QStringLiteral("<no tile>") : form.model->index(row).data(role).toString();
}

bool hasTile(const ClassroomForm &form, qint64 student)
{
    return form.model->rowOfStudent(student) >= 0;
}

// Waits for a reading that began after this call, whatever one was running.
bool readAgain(ClassroomForm &form)
{
    auto *reader = form.findChild<classroom::Reader *>();
    // Listens before reload() is called, so that a reading which ends quickly is not missed.
    QSignalSpy done(reader, &classroom::Reader::finished);
    // A reading already under way may have looked at the database before the caller's change, so
    // its end does not count and a second one is awaited. This has to be asked before reload(),
    // which may itself start a reading.
    const int wanted = reader->reading() ? 2 : 1;
    form.reload();
    return QTest::qWaitFor([&] { return done.size() >= wanted; }, Patience);
}

// Counts the tiles painted, as the view asks for them.
class CountingDelegate : public SeatDelegate {
public:
    using SeatDelegate::SeatDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A set, so a tile painted several times counts once and the size is the number of
        // different rows.
        painted.insert(index.row());
        SeatDelegate::paint(painter, option, index);
    }
    // paint() is const in the base class, yet it has to record what it was asked for.
    mutable QSet<int> painted;
};

} // namespace

// Qt Test runs each private slot as a test. There are no members to share: what a test needs lives
// in its own locals, and these are destroyed in reverse order, so stations and held seats declared
// after the console go before it.
class TestClassroom : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandOpensOneWindow();
    void tilesFollowTheWorkstations();
    void latestRunAndIdleMarkFollowTheRuns();
    void onlyHeldSessionsCount();
    void summaryOfTheClass();
    void keyboardMouseAndMenu();
    void switchedOffForARestore();
    void thirtyFitThreeHundredScroll();
    void mainListsUndisturbed();
    void settingsAreTheUsers();
    void polishTexts();
};

void TestClassroom::commandOpensOneWindow()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    TfmMain &main = *c.main;
    ui::Action *command = main.action(QStringLiteral("acClassroom"));
    QVERIFY(main.miView->actions().contains(command));
    QCOMPARE(command->text(), QStringLiteral("&Classroom"));
    QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QVERIFY(!command->icon().isNull());
    QToolButton *button = toolButton(main, "acClassroom");
    QVERIFY(button && button->isVisible());

    // The tool button opens it, not modal, over the main window.
    QTest::mouseClick(button, Qt::LeftButton);
    ClassroomForm *form = ClassroomForm::instance();
    QVERIFY(form && form->isVisible());
    QCOMPARE(form->windowTitle(), QStringLiteral("Classroom"));
    QCOMPARE(form->parentWidget(), &main);
    // Having a parent and being a window are separate things in Qt: a child without the window
    // flag would be drawn inside the main window.
    QVERIFY(form->isWindow());
    QVERIFY(!QApplication::activeModalWidget());
    // The text is awaited because it depends on a reading that runs after the window has opened.
    QTRY_COMPARE_WITH_TIMEOUT(form->lbEmpty->text(), QStringLiteral("Nobody is logged in at a workstation."),
                              Patience);
    QCOMPARE(form->Pages->currentWidget(), form->lbEmpty);

    // The shortcut and the menu bring up the same window; closed, it opens again.
    form->close();
    QVERIFY(!form->isVisible());
    // Shortcuts reach the active window only, so the main window must be in front again before
    // Ctrl+L is sent to it.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(ClassroomForm::instance(), form);
    QVERIFY(form->isVisible());
    form->close();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // Opens the menu from the menu bar, then chooses by the letter underlined in "&Classroom". The
    // key must wait until the popup is really up.
    main.menuBar()->setActiveAction(main.miView->menuAction());
    QTRY_COMPARE(QApplication::activePopupWidget(), main.miView);
    QTest::keyClick(main.miView, Qt::Key_C);
    QTRY_VERIFY(form->isVisible());
    QCOMPARE(ClassroomForm::instance(), form);
    // Counts the children as well as comparing the pointer: a second window left hidden behind the
    // first would show here.
    QCOMPARE(main.findChildren<ClassroomForm *>().size(), 1);

    // It closes with the main window.
    main.close();
    QVERIFY(!form->isVisible());
}

void TestClassroom::tilesFollowTheWorkstations()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    ClassroomForm *form = openClassroom(*c.main);
    QVERIFY(form);
    {
        // The inner block sets how long the workstations live: at its closing brace those still
        // running log out, which the checks after it wait for.
        Station first(c.env, 4, QStringLiteral("PC-10"));
        QTRY_VERIFY_WITH_TIMEOUT(hasTile(*form, 4), Patience);
        QCOMPARE(form->Pages->currentWidget(), form->lvSeats);
        QCOMPARE(tileText(*form, 4, Qt::DisplayRole), QStringLiteral("Piotr Zieliński"));
        // Only the beginning is compared, since the login time that follows differs from run to
        // run.
        QVERIFY(
            tileText(*form, 4, ClassroomModel::ComputerRole).startsWith(QStringLiteral("PC-10 · since ")));
        QCOMPARE(tileText(*form, 4, ClassroomModel::RunRole), QStringLiteral("No practice runs yet"));
        QCOMPARE(tileText(*form, 4, ClassroomModel::TodayRole), QStringLiteral("Today: no runs"));
        QCOMPARE(tileText(*form, 4, ClassroomModel::IdleRole), QString());
        // A new session comes in its place by computer name, numbers by their value.
        Station second(c.env, 3, QStringLiteral("PC-2"));
        // As plain text "PC-10" would come before "PC-2", because '1' sorts before '2'. By value 2
        // comes before 10, so the later login goes in front.
        QTRY_COMPARE_WITH_TIMEOUT(names(*form), (QStringList{"Zofia Wójcik", "Piotr Zieliński"}), Patience);
        Station third(c.env, 6, QStringLiteral("PC-3"));
        QTRY_COMPARE_WITH_TIMEOUT(names(*form), (QStringList{"Zofia Wójcik", "Ewa Lis", "Piotr Zieliński"}),
                                  Patience);
        QCOMPARE(form->summary().loggedIn, 3);
        QCOMPARE(form->lbLoggedIn->text(), QStringLiteral("3 logged in"));
        // The current tile stays on its student while others come and go.
        form->setCurrentStudent(4);
        second.logOut();
        QTRY_COMPARE_WITH_TIMEOUT(names(*form), (QStringList{"Ewa Lis", "Piotr Zieliński"}), Patience);
        QCOMPARE(form->currentStudent(), std::optional<qint64>(4));
    }
    // Logged out, they are gone.
    QTRY_VERIFY_WITH_TIMEOUT(names(*form).isEmpty(), Patience);
    QTRY_COMPARE(form->Pages->currentWidget(), form->lbEmpty);
    QCOMPARE(form->lbLoggedIn->text(), QStringLiteral("0 logged in"));
}

void TestClassroom::latestRunAndIdleMarkFollowTheRuns()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    ClassroomForm *form = openClassroom(*c.main);
    QVERIFY(form);
    QCOMPARE(form->spinIdle->value(), 5);
    Station station(c.env, 5, QStringLiteral("PC-05"));
    QTRY_VERIFY_WITH_TIMEOUT(hasTile(*form, 5), Patience);
    QCOMPARE(tileText(*form, 5, ClassroomModel::IdleRole), QString());

    // Logged in twenty minutes ago, a run yesterday and none since: idle.
    const QDateTime now = QDateTime::currentDateTime();
    // Yesterday's run is still the latest and fills the tile, but does not count for today. Idle
    // time starts from the later of login and last run: 20 minutes since the login, not a day
    // since the run, and 20 exceeds the limit of 5.
    QVERIFY(c.env.sql(
        QStringLiteral("UPDATE sessions SET create_time = '%1' WHERE id_student = 5; "
                       "INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM, ACCURACY, DATE, TYPE, ID_LESSON, "
                       "\"DESC\") VALUES (5, 3, 95, 90, '%2', 'L', 2, 'Home row')")
            .arg(stamp(now.addSecs(-20 * 60)), stamp(now.addDays(-1)))));
    QTRY_VERIFY_WITH_TIMEOUT(tileText(*form, 5, ClassroomModel::IdleRole).startsWith(QLatin1String("Idle ")),
                             Patience);
    QCOMPARE(tileText(*form, 5, ClassroomModel::IdleRole), QStringLiteral("Idle 20 min"));
    QCOMPARE(tileText(*form, 5, ClassroomModel::RunRole), QStringLiteral("Lesson 2: Home row"));
    QVERIFY(tileText(*form, 5, ClassroomModel::FiguresRole).startsWith(QStringLiteral("95 CPM · 90.0% · ")));
    QCOMPARE(tileText(*form, 5, ClassroomModel::TodayRole), QStringLiteral("Today: no runs"));
    QCOMPARE(form->summary().idle, 1);
    QCOMPARE(form->lbIdle->text(), QStringLiteral("1 idle"));

    // The workstation writes runs: the latest shows, from just now, and the mark goes.
    QVERIFY(practise(c.env, 5, 3));
    // Cuts the text at the first comma, so "Today: 3 runs, best ... CPM" becomes "Today: 3 runs".
    // The best figure is checked further down against the database, as the tool chooses the
    // speeds.
    QTRY_COMPARE_WITH_TIMEOUT(tileText(*form, 5, ClassroomModel::TodayRole).section(QLatin1Char(','), 0, 0),
                              QStringLiteral("Today: 3 runs"), Patience);
    QCOMPARE(tileText(*form, 5, ClassroomModel::IdleRole), QString());
    QCOMPARE(form->summary().idle, 0);
    QVERIFY(tileText(*form, 5, ClassroomModel::RunRole).startsWith(QLatin1String("Lesson ")));
    QVERIFY2(tileText(*form, 5, ClassroomModel::FiguresRole).endsWith(QStringLiteral(" · just now")),
             qPrintable(tileText(*form, 5, ClassroomModel::FiguresRole)));
    // Stamps go down to the second, so several runs can share one; the higher id then decides
    // which is the latest. Only the first row's value is used.
    const QVariant latest = c.env.scalar(
        QStringLiteral("SELECT cpm FROM practice WHERE id_student = 5 ORDER BY date DESC, id_practice DESC"));
    QVERIFY(tileText(*form, 5, ClassroomModel::FiguresRole)
                .startsWith(QStringLiteral("%1 CPM").arg(qRound(latest.toDouble()))));
    // Today begins at midnight, which leaves out yesterday's run of 95 CPM whatever the new speeds
    // are.
    const QVariant best =
        c.env.scalar(QStringLiteral("SELECT max(cpm) FROM practice WHERE id_student = 5 AND "
                                    "date >= '%1'")
                         .arg(stamp(QDateTime(now.date(), QTime(0, 0)))));
    QCOMPARE(tileText(*form, 5, ClassroomModel::TodayRole),
             QStringLiteral("Today: 3 runs, best %1 CPM").arg(qRound(best.toDouble())));

    // A limit longer than the quiet time takes the mark away at once; a shorter one brings it back.
    QVERIFY(c.env.sql(QStringLiteral("UPDATE practice SET date = '%1' WHERE id_student = 5 AND date >= '%2'")
                          .arg(stamp(now.addSecs(-8 * 60)), stamp(QDateTime(now.date(), QTime(0, 0))))));
    QTRY_VERIFY_WITH_TIMEOUT(!tileText(*form, 5, ClassroomModel::IdleRole).isEmpty(), Patience);
    form->spinIdle->setValue(10);
    QTRY_VERIFY_WITH_TIMEOUT(tileText(*form, 5, ClassroomModel::IdleRole).isEmpty(), Patience);
    QVERIFY(tileText(*form, 5, ClassroomModel::FiguresRole).endsWith(QStringLiteral(" · 8 min ago")));
}

void TestClassroom::onlyHeldSessionsCount()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    // Rows a workstation left when it went down: nobody holds their lock. Student 7 has a locks row
    // only, and nobody holds it either.
    QVERIFY(c.env.sql(
        QStringLiteral("INSERT INTO sessions (id_student, id_group, computer_name) VALUES (3, 3, 'PC-OLD'), "
                       "(6, 3, 'PC-OLD2'); INSERT INTO locks (id_student) VALUES (3), (6), (7)")));
    ClassroomForm *form = openClassroom(*c.main);
    QVERIFY(form);
    // A real login among the leftovers shows that readings do bring tiles. The further reading
    // awaited after it makes the absence of the others mean something.
    Station station(c.env, 4, QStringLiteral("PC-04"));
    QTRY_VERIFY_WITH_TIMEOUT(hasTile(*form, 4), Patience);
    QVERIFY(readAgain(*form));
    QCOMPARE(names(*form), QStringList{QStringLiteral("Piotr Zieliński")});
    // A session whose rows are gone is no session either, though its lock is still held.
    QVERIFY(c.env.sql(QStringLiteral("DELETE FROM locks WHERE id_student = 4")));
    QTRY_VERIFY_WITH_TIMEOUT(names(*form).isEmpty(), Patience);
}

void TestClassroom::summaryOfTheClass()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    HeldSeats seats;
    QVERIFY(seats.hold(c.env, {3, 4, 5}));
    const QDateTime now = QDateTime::currentDateTime();
    // Today's runs of 3 and 4, yesterday's of 5; and today's of a student nobody holds.
    QVERIFY(c.env.sql(
        QStringLiteral("INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM, ACCURACY, DATE, TYPE, FILENAME, "
                       "\"DESC\") VALUES "
                       "(3, 3, 100, 90, '%1', 'E', 'tekst1.txt', 'Pan Tadeusz'), "
                       "(3, 3, 200, 96, '%2', 'E', 'tekst1.txt', 'Pan Tadeusz'), "
                       "(4, 3, 150, 99, '%2', 'E', 'cyfry.txt', ''), "
                       "(5, 3, 300, 100, '%3', 'L', NULL, NULL), "
                       "(6, 3, 500, 50, '%2', 'L', NULL, NULL)")
            .arg(stamp(QDateTime(now.date(), QTime(0, 0, 1))), stamp(now.addSecs(-30)),
                 stamp(now.addDays(-1)))));
    ClassroomForm *form = openClassroom(*c.main);
    QVERIFY(form);
    QTRY_COMPARE_WITH_TIMEOUT(form->model->rowCount(), 3, Patience);
    const classroom::Summary &s = form->summary();
    QCOMPARE(s.loggedIn, 3);
    // Compared before the averages are dereferenced: a mismatch ends the test here, so they are
    // not read when no runs were found.
    QCOMPARE(s.runs, 3);
    QCOMPARE(*s.averageCpm, 150.0);
    QCOMPARE(*s.averageAccuracy, 95.0);
    // Student 5 has no run today but has only just logged in, so the login keeps the idle mark
    // away.
    QCOMPARE(s.idle, 0);
    QCOMPARE(form->lbAverage->text(),
             QStringLiteral("Today's runs: 150 CPM, 95.0% accuracy on average (3 runs)"));
    QCOMPARE(tileText(*form, 3, ClassroomModel::RunRole), QStringLiteral("Pan Tadeusz (tekst1.txt)"));
    QCOMPARE(tileText(*form, 3, ClassroomModel::TodayRole), QStringLiteral("Today: 2 runs, best 200 CPM"));
    // With an empty description the file name stands alone, without brackets.
    QCOMPARE(tileText(*form, 4, ClassroomModel::RunRole), QStringLiteral("cyfry.txt"));
    QCOMPARE(tileText(*form, 5, ClassroomModel::TodayRole), QStringLiteral("Today: no runs"));
    QVERIFY(!tileText(*form, 5, ClassroomModel::FiguresRole).contains(QLatin1String("ago")));
    // The tip says it all at once.
    QVERIFY(tileText(*form, 3, Qt::ToolTipRole).startsWith(QStringLiteral("Zofia Wójcik\nPC-003 · since ")));
}

void TestClassroom::keyboardMouseAndMenu()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    HeldSeats seats;
    QVERIFY(seats.hold(c.env, {3, 4, 5, 6, 7, 8}));
    ClassroomForm *form = openClassroom(*c.main);
    QVERIFY(form);
    QTRY_COMPARE_WITH_TIMEOUT(form->model->rowCount(), 6, Patience);
    // Wide enough for three tiles a row.
    const QSize cell = form->lvSeats->gridSize();
    // Three cells and some room for the frame and a scroll bar, but not for a fourth tile. The
    // check that follows waits until tile 3 stands under tile 0, which shows that the new layout
    // is in place.
    form->resize(3 * cell.width() + 80, form->height());
    QTRY_COMPARE(form->lvSeats->visualRect(form->model->index(3)).left(),
                 form->lvSeats->visualRect(form->model->index(0)).left());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QListView *tiles = form->lvSeats;
    tiles->setFocus();
    // The first tile is current from the start; the arrows go along the row and down a column.
    QCOMPARE(form->currentStudent(), std::optional<qint64>(3));
    // The tiles lie as 3, 4, 5 above 6, 7, 8. Right goes from 3 to 4, Down adds a row of three and
    // gives 7, Left gives 6.
    QTest::keyClick(tiles, Qt::Key_Right);
    QCOMPARE(form->currentStudent(), std::optional<qint64>(4));
    QTest::keyClick(tiles, Qt::Key_Down);
    QCOMPARE(form->currentStudent(), std::optional<qint64>(7));
    QTest::keyClick(tiles, Qt::Key_Left);
    QCOMPARE(form->currentStudent(), std::optional<qint64>(6));

    // The main window's cursor is on a student of its own.
    c.pickTab(2);
    GridForm->tvAllStudents->tree()->setFocus();
    GridForm->tvAllStudents->focusRecord(0);
    c.main->ActionList->updateActions();
    // Enter opens the chart of the current tile's student, from the practice runs.
    QVERIFY(!ProgressChartForm::instance() || !ProgressChartForm::instance()->isVisible());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    tiles->setFocus();
    QTest::keyClick(tiles, Qt::Key_Return);
    ProgressChartForm *chart = ProgressChartForm::instance();
    QVERIFY(chart && chart->isVisible());
    QCOMPARE(chart->subject().student, std::optional<qint64>(6));
    QCOMPARE(chart->studentChart().name, QStringLiteral("Ewa Lis"));
    QCOMPARE(chart->cbSource->currentText(), QStringLiteral("Practice runs"));
    // The main window's cursor leaves it as it is until the cursor moves there; then it follows.
    c.main->ActionList->updateActions();
    QCOMPARE(chart->subject().student, std::optional<qint64>(6));
    // A real move of the cursor, from record 0 to 1; updating the actions then hands the new
    // student to the chart.
    GridForm->tvAllStudents->focusRecord(1);
    c.main->ActionList->updateActions();
    QCOMPARE(chart->subject().student, TDM::studentOfRow(DM->qAllStudents, 1));

    // A double click opens the chart of the tile clicked.
    const QRect second = tiles->visualRect(form->model->index(1));
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(tiles->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(chart->subject().student, std::optional<qint64>(4));
    QCOMPARE(form->currentStudent(), std::optional<qint64>(4));

    // The context menu of a tile, by the right button: its student in the Students list.
    const QRect fifth = tiles->visualRect(form->model->index(4));
    // The event is built by hand and needs the point twice, in the viewport and on the screen.
    // sendEvent() has to return with the menu still open, because the keys that choose from it are
    // sent afterwards.
    QContextMenuEvent click(QContextMenuEvent::Mouse, fifth.center(),
                            tiles->viewport()->mapToGlobal(fifth.center()));
    QApplication::sendEvent(tiles->viewport(), &click);
    QTRY_COMPARE(QApplication::activePopupWidget(), form->pmSeat);
    form->pmSeat->setActiveAction(form->acShowInList);
    QTest::keyClick(form->pmSeat, Qt::Key_Return);
    QTRY_COMPARE(c.main->TabControl->tabIndex(), 2);
    // Row 4 is student 7, so the right button has also made its tile current. The list must show
    // the same student and have the keyboard focus.
    QCOMPARE(form->currentStudent(), std::optional<qint64>(7));
    QCOMPARE(TDM::studentOfRow(DM->qAllStudents, GridForm->tvAllStudents->focusedRecord()),
             std::optional<qint64>(7));
    QCOMPARE(c.main->focusWidget(), GridForm->tvAllStudents->tree());

    // From the keyboard: the menu key opens it beside the current tile; its first item is the chart.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    tiles->setFocus();
    QTest::keyClick(tiles, Qt::Key_Left);
    QCOMPARE(form->currentStudent(), std::optional<qint64>(6));
    QTest::keyClick(tiles, Qt::Key_Menu);
    QTRY_COMPARE(QApplication::activePopupWidget(), form->pmSeat);
    const QRect tile = tiles->visualRect(tiles->currentIndex());
    // A popup's position is in screen coordinates, the tile's in those of the viewport, so one is
    // converted before they are compared.
    QVERIFY(tile.contains(tiles->viewport()->mapFromGlobal(form->pmSeat->pos())));
    // Nothing is highlighted when the menu opens; the first Down lands on its first item.
    QTest::keyClick(form->pmSeat, Qt::Key_Down);
    QCOMPARE(form->pmSeat->activeAction(), form->acProgress);
    QTest::keyClick(form->pmSeat, Qt::Key_Return);
    QTRY_COMPARE(chart->subject().student, std::optional<qint64>(6));
}

void TestClassroom::switchedOffForARestore()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    ClassroomForm *form = openClassroom(*c.main);
    QVERIFY(form);
    Station stays(c.env, 3, QStringLiteral("PC-01"));
    auto goes = std::make_unique<Station>(c.env, 4, QStringLiteral("PC-02"));
    QTRY_COMPARE_WITH_TIMEOUT(form->model->rowCount(), 2, Patience);
    const QString backup = c.env.root() + QStringLiteral("/both.qxd");
    // Made while both students are logged in, so the backup carries session rows for student 4
    // that are out of date by the time it is restored.
    const ToolRun made =
        runTool("QXADMIN", QStringList{QStringLiteral("backup")} + c.env.toolTarget() + QStringList{backup});
    QVERIFY2(made.code == 0, made.err.constData());

    // Switched off as the restore does: it stops reading and says so; the tiles stay and answer.
    auto *reader = form->findChild<classroom::Reader *>();
    // Waits out a reading under way, so that it cannot finish after the switch and be counted
    // among those meanwhile.
    QTRY_VERIFY(!reader->reading());
    DM->SwitchDatabase(false);
    QVERIFY(form->paused());
    QCOMPARE(form->lbState->text(), QStringLiteral("Paused while the database is switched off"));
    QSignalSpy readingsMeanwhile(reader, &classroom::Reader::finished);
    // Student 4 really leaves, but with no reading the tile has to stay. Neither reload() nor the
    // button may start one while the window is paused.
    goes->logOut();
    form->reload();
    QTest::mouseClick(form->btnRefresh, Qt::LeftButton);
    QVERIFY(!reader->reading());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->lvSeats->setFocus();
    form->setCurrentStudent(3);
    QTest::keyClick(form->lvSeats, Qt::Key_Right);
    QCOMPARE(form->currentStudent(), std::optional<qint64>(4));
    QCOMPARE(form->model->rowCount(), 2);
    QCOMPARE(readingsMeanwhile.size(), 0);
    // Switching on is enough to start reading again: the tile of student 4 goes without a call
    // from here.
    DM->SwitchDatabase(true);
    QTRY_COMPARE_WITH_TIMEOUT(names(*form), QStringList{QStringLiteral("Zofia Wójcik")}, Patience);
    QVERIFY(form->lbState->text().startsWith(QLatin1String("Updated at ")));

    // The console's own restore: the backup's session of student 4 is no one's now; student 3 is
    // still there, and so are those who log in afterwards.
    const ui::FileHandler real = ui::setFileHandler([&](ui::FileRequest &) { return backup; });
    QVERIFY(
        answerModal([&] { c.main->action(QStringLiteral("acRestore"))->trigger(); }, QStringLiteral("Yes")));
    ui::setFileHandler(real);
    QVERIFY(c.main->StatusBar1->currentMessage().startsWith(QLatin1String("Backup restored")));
    QVERIFY(!form->paused());
    Station after(c.env, 5, QStringLiteral("PC-03"));
    // The restore brings back the rows of student 4, but no process holds that lock. Student 3's
    // lock outlived the restore, and student 5 shows that new logins are still seen.
    QTRY_COMPARE_WITH_TIMEOUT(names(*form), (QStringList{"Zofia Wójcik", "Jan Kowalski"}), Patience);
}

void TestClassroom::thirtyFitThreeHundredScroll()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    QVERIFY(addStudents(c.env, 300));
    ClassroomForm *form = nullptr;
    {
        HeldSeats thirty;
        QVERIFY(thirty.hold(c.env, range(100, 30)));
        form = openClassroom(*c.main);
        QVERIFY(form);
        // A screen of 1280 by 800, less a title bar.
        form->resize(1280, 770);
        QTRY_COMPARE_WITH_TIMEOUT(form->model->rowCount(), 30, Patience);
        // Waits for the last tile to be laid out; before that, a scroll range of 0 would prove
        // nothing.
        QTRY_VERIFY(form->lvSeats->visualRect(form->model->index(29)).isValid());
        QCOMPARE(form->lvSeats->verticalScrollBar()->maximum(), 0);
        // Tests each tile for lying wholly inside the viewport, as one cut off at the edge would
        // not be readable. A failure names the row.
        for (int r = 0; r < 30; ++r)
            QVERIFY2(
                form->lvSeats->viewport()->rect().contains(form->lvSeats->visualRect(form->model->index(r))),
                qPrintable(QString::number(r)));
        // Letting the seats go leaves their rows, and students 100 to 129 are held again below.
        // Without this their rows would be inserted a second time.
        QVERIFY(c.env.sql(QStringLiteral("DELETE FROM sessions; DELETE FROM locks")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(form->model->rowCount(), 0, Patience);

    HeldSeats many;
    QVERIFY(many.hold(c.env, range(100, 300)));
    QTRY_COMPARE_WITH_TIMEOUT(form->model->rowCount(), 300, Patience);
    QCOMPARE(form->lbLoggedIn->text(), QStringLiteral("300 logged in"));
    QCOMPARE(form->lbAverage->text(), QStringLiteral("Today's runs: none yet"));
    QListView *tiles = form->lvSeats;
    QTRY_VERIFY(tiles->verticalScrollBar()->maximum() > 0);
    // Only the tiles in sight are painted, at the top and at the end alike.
    CountingDelegate counting;
    tiles->setItemDelegate(&counting);
    const QSize cell = tiles->gridSize();
    // Columns times whole rows, plus two rows for those cut off at the top and the bottom. With 5
    // columns and 6 whole rows the bound would be 5 * (6 + 2) = 40, far below 300.
    const int inSight =
        (tiles->viewport()->width() / cell.width()) * (tiles->viewport()->height() / cell.height() + 2);
    // repaint() paints before it returns, whereas update() would only ask for it later and the set
    // would still be empty.
    tiles->viewport()->repaint();
    QVERIFY(counting.painted.contains(0));
    QVERIFY2(counting.painted.size() <= inSight, qPrintable(QString::number(counting.painted.size())));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    tiles->setFocus();
    QTest::keyClick(tiles, Qt::Key_End);
    QCOMPARE(tiles->currentIndex().row(), 299);
    // The set keeps growing until cleared; row 0 from the first painting would otherwise spoil the
    // check below.
    counting.painted.clear();
    tiles->viewport()->repaint();
    QVERIFY(counting.painted.contains(299));
    QVERIFY(!counting.painted.contains(0));
    QVERIFY2(counting.painted.size() <= inSight, qPrintable(QString::number(counting.painted.size())));
    // A reading that changes nothing keeps the place.
    const int scrolled = tiles->verticalScrollBar()->value();
    // At the end of the list a model reset would show at once, by throwing the view back to the
    // top or losing the current row.
    QVERIFY(readAgain(*form));
    QCOMPARE(tiles->verticalScrollBar()->value(), scrolled);
    QCOMPARE(tiles->currentIndex().row(), 299);
    // Given to the view as its child, so it lives as long as the view does and takes over before
    // the counting one is destroyed.
    tiles->setItemDelegate(new SeatDelegate(tiles));
}

void TestClassroom::mainListsUndisturbed()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    HeldSeats seats;
    QVERIFY(seats.hold(c.env, {3, 4}));
    // Loads the sessions now and picks the tab before the spies exist, so the main window's own
    // readings are not counted against the classroom window.
    DM->RefreshSessions();
    c.pickTab(1);
    QCOMPARE(DM->qSessions.recordCount(), 2);
    QSignalSpy sessionsRead(&DM->qSessions, &db::DataSet::dataReset);
    QSignalSpy studentsRead(&DM->qAllStudents, &db::DataSet::dataReset);
    QSignalSpy groupsRead(&DM->tbGroup, &db::DataSet::dataReset);
    const int current = DM->qSessions.recNo();
    ClassroomForm *form = openClassroom(*c.main);
    QVERIFY(form);
    // Several complete readings, so that a refresh of the main lists caused by any of them would
    // be caught. The signal tells of a re-read even when the rows come out the same.
    for (int i = 0; i < 3; ++i)
        QVERIFY(readAgain(*form));
    QCOMPARE(form->model->rowCount(), 2);
    QCOMPARE(sessionsRead.size(), 0);
    QCOMPARE(studentsRead.size(), 0);
    QCOMPARE(groupsRead.size(), 0);
    QCOMPARE(DM->qSessions.recNo(), current);
}

void TestClassroom::settingsAreTheUsers()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    // Triggers the command directly, because openClassroom() would set the interval to 1 and hide
    // the default of 5.
    c.main->action(QStringLiteral("acClassroom"))->trigger();
    ClassroomForm *form = ClassroomForm::instance();
    QVERIFY(form);
    QCOMPARE(form->spinInterval->value(), 5);
    QCOMPARE(form->spinIdle->value(), 5);
    // Typed in, kept in the user's own Options.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->spinInterval->setFocus();
    // Selecting the old value first makes the typing replace it; otherwise the digits would join
    // the 5 already there.
    form->spinInterval->selectAll();
    QTest::keyClicks(form->spinInterval, QStringLiteral("12"));
    form->spinIdle->setFocus();
    form->spinIdle->selectAll();
    QTest::keyClicks(form->spinIdle, QStringLiteral("7"));
    // One step up from the typed 7 gives 8, so both ways of changing the value are seen to be
    // stored.
    QTest::keyClick(form->spinIdle, Qt::Key_Up);
    QCOMPARE(ClassroomForm::refreshInterval(), 12);
    QCOMPARE(ClassroomForm::idleMinutes(), 8);
    // Stored values can lie outside what the boxes allow, so they are limited when read: 0 becomes
    // 1 second and 9999 becomes 120 minutes.
    c.env.setUser(QStringLiteral("Options"), QStringLiteral("ClassroomRefreshInterval"), QStringLiteral("0"));
    c.env.setUser(QStringLiteral("Options"), QStringLiteral("ClassroomIdleMinutes"), QStringLiteral("9999"));
    QCOMPARE(ClassroomForm::refreshInterval(), 1);
    QCOMPARE(ClassroomForm::idleMinutes(), 120);
}

void TestClassroom::polishTexts()
{
    // Has to come before the console, whose window takes its texts when it is built; being
    // declared first, it is also destroyed last.
    PolishInterface polish;
    ConsoleFixture c(QString::fromUtf8(Classroom));
    HeldSeats seats;
    QVERIFY(seats.hold(c.env, {3, 4, 5}));
    // The underlined letter is still c, now inside the word.
    QCOMPARE(c.main->action(QStringLiteral("acClassroom"))->text(), QStringLiteral("Pra&cownia"));
    ClassroomForm *form = openClassroom(*c.main);
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("Pracownia"));
    QTRY_COMPARE_WITH_TIMEOUT(form->model->rowCount(), 3, Patience);
    QCOMPARE(form->lbLoggedIn->text(), QStringLiteral("Zalogowani: 3"));
    QCOMPARE(form->lbIdle->text(), QStringLiteral("Bezczynni: 0"));
    QCOMPARE(tileText(*form, 3, ClassroomModel::TodayRole), QStringLiteral("Dziś: brak ćwiczeń"));
    QCOMPARE(form->acShowInList->text(), QStringLiteral("Pokaż na liście &uczniów"));
}

// Supplies main() with an application object and runs the slots in the order of their declaration.
// The class is declared in a source file, so its generated meta-object code has to be included
// below it.
QTEST_MAIN(TestClassroom)
#include "tst_classroom.moc"
