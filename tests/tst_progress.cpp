/*
 * Checks the reading of typing results into progress charts, and the window that draws them,
 * against one small classroom whose averages can be worked out by hand. The first tests call the
 * progress functions directly with a fixed date, so period limits, sorting and averages are
 * settled without a window. The later ones start the whole console, move the cursor between lists
 * and compare what the chart window shows. The tests that need data start their own environment
 * from the same SQL, so rows changed in one do not reach another. Dialogs are replaced by
 * handlers, which are put back afterwards.
 */
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/Progress.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/PrintDialog.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"
#include "views/ProgressChartForm.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPrinter>
#include <QScatterSeries>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>

namespace {
// Anna's runs are out of date order on purpose; a run without a speed or a date is not one.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a'), (3, 'Klasa 2b'), (4, 'Pusta');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, COURSE, SEX) VALUES
  (1, 2, 'Anna Nowak', 3, 'F'), (2, 2, 'Jan Kowalski', -1, 'M'), (3, 2, 'Ewa Lis', -1, 'F'),
  (4, 3, 'Zofia Wójcik', 0, 'F');
INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES
  (1, 120, 92, 3, 60, '2026-10-05 10:00:00'), (1, 80, 85, 9, 60, '2026-06-15 09:00:00'),
  (1, 100, 90, 5, 60, '2026-09-10 10:00:00'), (1, 110, 95, 2, 60, '2026-11-20 10:00:00'),
  (1, 150, 96, 2, 60, '2026-12-01 10:00:00'), (1, 140, 94, 2, 60, '2026-12-05 10:00:00'),
  (1, 160, 97, 1, 60, '2026-12-10 10:00:00'), (1, NULL, 50, 1, 60, '2026-12-11 10:00:00'),
  (1, 999, 50, 1, 60, NULL),
  (2, 200, 98, 1, 60, '2026-12-02 10:00:00'), (2, 180, 90, 4, 60, '2026-11-01 10:00:00'),
  (4, 300, 99, 0, 60, '2026-12-03 10:00:00');
INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM, ACCURACY, DATE, COUNT, DURATION, ERRORS) VALUES
  (1, 2, 90, 88, '2026-12-12 08:00:00', 100, 60, 4);
INSERT INTO config VALUES ('id_group', '2');
)";

// Passed to the readers in place of the clock so that the periods cut the classroom's runs at
// known places. The last month starts on 15 November, which keeps Anna's run of the 20th and drops
// Jan's of the 1st; the term starts on 1 September, which drops only Anna's run of June.
const QDate Today(2026, 12, 15);

// Keeps the order of the points, so comparing the list checks the sorting by date as well as the
// speeds.
QList<double> cpmOf(const progress::StudentChart &c)
{
    QList<double> out;
    for (const progress::Point &p : c.points)
        out << p.cpm;
    return out;
}

// Cuts the values to three decimals because lists of doubles are compared element by element for
// exact equality. An average of 400 / 3 becomes 133333 / 1000, the same double as the literal
// 133.333.
QList<double> rounded(const QList<double> &values)
{
    QList<double> out;
    for (double v : values)
        out << std::round(v * 1000) / 1000;
    return out;
}

// Packs a group into one string, each student as name:runs:latest speed/best speed/latest
// accuracy, so that a single comparison covers both the figures and the order of the students.
// Anna's whole history gives "Anna Nowak:7:160/160/97".
QString summary(const progress::GroupChart &g)
{
    QStringList out;
    for (const progress::StudentSummary &s : g.students)
        out << QStringLiteral("%1:%2:%3/%4/%5")
                   .arg(s.name)
                   .arg(s.runs)
                   .arg(s.latestCpm)
                   .arg(s.bestCpm)
                   .arg(s.latestAccuracy);
    return out.join(QLatin1Char(' '));
}

// Stops at the first series of that name, whatever its type. The result is therefore null both
// when no series has the name and when the first one that has it is not a T, even if a later one
// would fit.
template <typename T> T *seriesNamed(QChart *chart, const QString &name)
{
    for (QAbstractSeries *s : chart->series())
        if (s->name() == name) return qobject_cast<T *>(s);
    return nullptr;
}

// Puts the cursor of the focused list on the row of a student, as a click would, and lets the
// commands look at it, as they do when the event loop goes idle (a test's waits never let it).
[[nodiscard]] bool focusStudent(TfmMain &main, grid::GridView *view, const QString &name)
{
    db::DataSet *ds = view->dataSet();
    const int field = ds->fieldIndex(QStringLiteral("student_name"));
    for (int r = 0; r < ds->recordCount(); ++r)
        if (ds->value(r, field).toString() == name) {
            view->tree()->setFocus();
            // The tree already has the focus here, and the commands are updated only after the
            // record is set, so they see both the right list and the right row.
            view->focusRecord(r);
            main.ActionList->updateActions();
            return true;
        }
    // Reached only when no row of the list carries the name, which is reported as the message.
    QX_FAIL(qPrintable(name));
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to supply the rows of the test it is named after.
class TestProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void periods_data();
    void periods();
    void studentData();
    void groupData();
    void chartFollowsTheCursor();
    void emptyStates();
    void exportAndPrint();
    void goneAndUnreadable();
    void dateAxisInTheUsersLanguage_data();
    void dateAxisInTheUsersLanguage();
};

void TestProgress::periods_data()
{
    QTest::addColumn<QDate>("today");
    // The period travels as an int, which Qt's meta-type system already knows, and periods() casts
    // it back to the enum.
    QTest::addColumn<int>("period");
    QTest::addColumn<QDate>("start");
    QTest::newRow("month") << QDate(2026, 12, 15) << int(progress::Period::LastMonth) << QDate(2026, 11, 15);
    // A month before 31 March would be 31 February, so the start falls back to the last day of
    // that month, the 28th in 2026.
    QTest::newRow("month from the 31st")
        << QDate(2026, 3, 31) << int(progress::Period::LastMonth) << QDate(2026, 2, 28);
    QTest::newRow("first term, autumn")
        << QDate(2026, 12, 15) << int(progress::Period::Term) << QDate(2026, 9, 1);
    // January still belongs to the term begun in September, so the start lies in the previous
    // calendar year: 20 January 2027 gives 1 September 2026.
    QTest::newRow("first term, January")
        << QDate(2027, 1, 20) << int(progress::Period::Term) << QDate(2026, 9, 1);
    QTest::newRow("second term") << QDate(2027, 5, 4) << int(progress::Period::Term) << QDate(2027, 2, 1);
    // The summer has no term of its own: in August the second term, begun on 1 February, still
    // counts.
    QTest::newRow("summer") << QDate(2027, 8, 10) << int(progress::Period::Term) << QDate(2027, 2, 1);
    // The limit itself is tested here: on 1 September the new term has begun, and its start is
    // that same day.
    QTest::newRow("first of September")
        << QDate(2027, 9, 1) << int(progress::Period::Term) << QDate(2027, 9, 1);
    QTest::newRow("all") << QDate(2026, 12, 15) << int(progress::Period::All) << QDate();
}

void TestProgress::periods()
{
    QFETCH(QDate, today);
    QFETCH(int, period);
    QFETCH(QDate, start);
    // A period without a start gives an empty optional, which value_or turns into the invalid
    // QDate that the "all" row expects.
    QCOMPARE(progress::periodStart(progress::Period(period), today).value_or(QDate()), start);
}

void TestProgress::studentData()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    using progress::Period;
    using progress::Source;

    const progress::StudentChart all =
        progress::readStudent(DM->dbMain, 1, Source::Results, Period::All, Today);
    QVERIFY(all.found);
    QCOMPARE(all.name, QStringLiteral("Anna Nowak"));
    QCOMPARE(all.groupName, QStringLiteral("Klasa 1a"));
    // Seven of Anna's nine rows remain, by date and not in the order they were inserted. The row
    // without a speed and the one of 999 without a date must not appear.
    QCOMPARE(cpmOf(all), (QList<double>{80, 100, 120, 110, 150, 140, 160}));
    QCOMPARE(all.points.first().when, QDateTime(QDate(2026, 6, 15), QTime(9, 0)));
    QCOMPARE(all.points.last().accuracy, 97.0);
    // Each value is the mean of up to five runs ending at that one. The fourth has only four to
    // use, (80 + 100 + 120 + 110) / 4 = 102.5; the last drops the two oldest, (120 + 110 + 150 +
    // 140 + 160) / 5 = 136.
    QCOMPARE(rounded(all.cpmAverage), (QList<double>{80, 90, 100, 102.5, 112, 124, 136}));
    // Every run of the group's three students: 9 runs, Zofia of another group not among them.
    QCOMPARE(std::round(all.groupCpm.value_or(0) * 1000) / 1000, 137.778);
    // The mean is taken over runs, not over students: Anna's seven accuracies add up to 649 and
    // Jan's two to 188, and 837 / 9 = 93.
    QCOMPARE(all.groupAccuracy.value_or(0), 93.0);

    const progress::StudentChart month =
        progress::readStudent(DM->dbMain, 1, Source::Results, Period::LastMonth, Today);
    QCOMPARE(cpmOf(month), (QList<double>{110, 150, 140, 160}));
    // The running average starts afresh inside the period. The first point is 110 by itself,
    // although older runs exist before 15 November.
    QCOMPARE(rounded(month.cpmAverage), (QList<double>{110, 130, 133.333, 140}));
    // The period limits the group's runs too: Anna's four and Jan's one of 2 December, (560 + 200)
    // / 5 = 152.
    QCOMPARE(month.groupCpm.value_or(0), 152.0);

    const progress::StudentChart term =
        progress::readStudent(DM->dbMain, 1, Source::Results, Period::Term, Today);
    QCOMPARE(cpmOf(term), (QList<double>{100, 120, 110, 150, 140, 160}));
    // Only the run of June falls out, leaving eight: (780 + 380) / 8 = 145.
    QCOMPARE(term.groupCpm.value_or(0), 145.0);

    const progress::StudentChart practice =
        progress::readStudent(DM->dbMain, 1, Source::Practice, Period::All, Today);
    QCOMPARE(cpmOf(practice), QList<double>{90});
    // Results and practice runs are not mixed. The group's only practice run is Anna's, so its
    // average equals her own 90.
    QCOMPARE(practice.groupCpm.value_or(0), 90.0);

    // A student without results still has the group's average; one who is gone is not found.
    const progress::StudentChart none =
        progress::readStudent(DM->dbMain, 3, Source::Results, Period::All, Today);
    QVERIFY(none.found && none.points.isEmpty() && none.cpmAverage.isEmpty());
    QVERIFY(none.groupCpm.has_value());
    QVERIFY(!progress::readStudent(DM->dbMain, 99, Source::Results, Period::All, Today).found);
}

void TestProgress::groupData()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    using progress::Period;
    using progress::Source;
    // Slowest latest speed first, those without runs last.
    const progress::GroupChart all = progress::readGroup(DM->dbMain, 2, Source::Results, Period::All, Today);
    QCOMPARE(all.name, QStringLiteral("Klasa 1a"));
    // Anna's latest 160 is below Jan's 200, so she comes first. Ewa's zeros stand for no runs and
    // must not be sorted as the slowest speed.
    QCOMPARE(summary(all),
             QStringLiteral("Anna Nowak:7:160/160/97 Jan Kowalski:2:200/200/98 Ewa Lis:0:0/0/0"));
    // Her accuracy is averaged over all seven runs, 649 / 7 = 92.714, while the summary above
    // carries only the latest, 97.
    QCOMPARE(std::round(all.students[0].averageAccuracy * 1000) / 1000, 92.714);
    QCOMPARE(all.withRuns(), 2);
    const progress::GroupChart month =
        progress::readGroup(DM->dbMain, 2, Source::Results, Period::LastMonth, Today);
    QCOMPARE(summary(month),
             QStringLiteral("Anna Nowak:4:160/160/97 Jan Kowalski:1:200/200/98 Ewa Lis:0:0/0/0"));
    const progress::GroupChart practice =
        progress::readGroup(DM->dbMain, 2, Source::Practice, Period::All, Today);
    // Without practice runs Ewa and Jan tie, and the order between them is by name: Ewa comes
    // first although her ID is the higher one.
    QCOMPARE(summary(practice), QStringLiteral("Anna Nowak:1:90/90/88 Ewa Lis:0:0/0/0 Jan Kowalski:0:0/0/0"));
    const progress::GroupChart empty =
        progress::readGroup(DM->dbMain, 4, Source::Results, Period::All, Today);
    // A group that exists but has no students is still found; only an unknown ID is not. The
    // window needs the difference to choose its text.
    QVERIFY(empty.found && empty.students.isEmpty());
    QVERIFY(!progress::readGroup(DM->dbMain, 99, Source::Results, Period::All, Today).found);
}

void TestProgress::chartFollowsTheCursor()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    ui::Action *command = c.main->action(QStringLiteral("acProgress"));
    QVERIFY(c.main->miView->actions().contains(command));
    QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    QToolButton *button = toolButton(*c.main, "acProgress");
    QVERIFY(button);

    // Results: the shortcut opens the chart of the student under the cursor.
    c.pickTab(3);
    QVERIFY(focusStudent(*c.main, GridForm->tvAllResults, QStringLiteral("Anna Nowak")));
    c.main->ActionList->updateActions();
    QVERIFY(command->isEnabled());
    // Qt matches a shortcut only in the active window, so the main window is activated before the
    // key is sent to the list.
    c.main->activateWindow();
    QTest::keyClick(GridForm->tvAllResults->tree(), Qt::Key_G, Qt::ControlModifier);
    ProgressChartForm *chart = ProgressChartForm::instance();
    QVERIFY(chart && chart->isVisible());
    QCOMPARE(chart->mode(), ProgressChartForm::Mode::Student);
    QCOMPARE(chart->studentChart().name, QStringLiteral("Anna Nowak"));
    QVERIFY(!chart->showsEmptyState());
    auto *cpm = seriesNamed<QLineSeries>(chart->chart(), QStringLiteral("characters per minute"));
    QVERIFY(cpm);
    QCOMPARE(cpm->count(), 7);
    // The points run from the oldest to the newest, so index 6 is the run of 10 December. The
    // average below has a value at the same index, 136, as in studentData().
    QCOMPARE(cpm->at(6).y(), 160.0);
    auto *average = seriesNamed<QLineSeries>(chart->chart(), QStringLiteral("average of the last 5"));
    QVERIFY(average);
    QCOMPARE(average->at(6).y(), 136.0);
    auto *group = seriesNamed<QLineSeries>(chart->chart(), QStringLiteral("group average"));
    QVERIFY(group);
    QCOMPARE(group->pen().style(), Qt::DashLine);
    QVERIFY(seriesNamed<QLineSeries>(chart->chart(), QStringLiteral("accuracy %")));
    QCOMPARE(chart->chart()->axes(Qt::Vertical).size(), 2);

    // The cursor moves on in the list: the open chart follows.
    QVERIFY(focusStudent(*c.main, GridForm->tvAllResults, QStringLiteral("Jan Kowalski")));
    // The wait lets events run until the chart has taken up the new student, and fails if that
    // does not happen in time.
    QTRY_COMPARE(chart->studentChart().name, QStringLiteral("Jan Kowalski"));
    // History, then Students: the same from their rows.
    c.pickTab(4);
    QVERIFY(focusStudent(*c.main, GridForm->tvAllPractices, QStringLiteral("Anna Nowak")));
    QTRY_COMPARE(chart->studentChart().name, QStringLiteral("Anna Nowak"));
    c.pickTab(2);
    QVERIFY(focusStudent(*c.main, GridForm->tvAllStudents, QStringLiteral("Zofia Wójcik")));
    QTRY_COMPARE(chart->studentChart().name, QStringLiteral("Zofia Wójcik"));

    // The group tab: every student of the student's group, slowest first, those without runs last.
    QTest::mouseClick(chart->tbMode, Qt::LeftButton, {}, chart->tbMode->tabRect(1).center());
    QCOMPARE(chart->mode(), ProgressChartForm::Mode::Group);
    // The chart still follows Zofia, and the tab turns to her group without any move of the
    // cursor.
    QCOMPARE(chart->groupChart().name, QStringLiteral("Klasa 2b"));
    QVERIFY(focusStudent(*c.main, GridForm->tvAllStudents, QStringLiteral("Jan Kowalski")));
    QTRY_COMPARE(chart->groupChart().name, QStringLiteral("Klasa 1a"));
    auto *bars = seriesNamed<QHorizontalBarSeries>(chart->chart(), QString());
    // The lookup by empty name may meet another unnamed series first and give null, so the bars
    // are then sought by their type.
    if (!bars)
        for (QAbstractSeries *s : chart->chart()->series())
            if (auto *b = qobject_cast<QHorizontalBarSeries *>(s)) bars = b;
    QVERIFY(bars);
    // value(0) gives null when the chart has no vertical axis, and the cast gives null for an axis
    // of another kind; the check below covers both.
    auto *categories = qobject_cast<QBarCategoryAxis *>(chart->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(categories);
    // Drawn from the bottom up: the slowest at the top.
    QCOMPARE(categories->categories(), (QStringList{"Ewa Lis (none)", "Jan Kowalski", "Anna Nowak"}));
    QBarSet *latest = nullptr;
    for (QBarSet *set : bars->barSets())
        if (set->label() == QLatin1String("latest CPM")) latest = set;
    QVERIFY(latest);
    // The values follow the categories, from the bottom up. Anna's bar is 160, from her results,
    // and not the 90 of her practice run: passing through the History list did not change the
    // source of the open chart.
    QCOMPARE((QList<double>{latest->at(0), latest->at(1), latest->at(2)}), (QList<double>{0, 200, 160}));
    auto *accuracy = seriesNamed<QScatterSeries>(chart->chart(), QStringLiteral("latest accuracy %"));
    QVERIFY(accuracy);
    // Ewa keeps a row and a bar of zero but gets no accuracy point, as 0 % would read as a real
    // result.
    QCOMPARE(accuracy->count(), 2);
    // Two students of one name: two rows, not one.
    QVERIFY(c.env.sql(
        QStringLiteral("INSERT INTO student (ID_STUDENT, ID_GROUP, NAME) VALUES (5, 2, 'Jan Kowalski'); "
                       "INSERT INTO results (id_student, cpm, accuracy, date) VALUES "
                       "(5, 50, 80, '2026-12-01 10:00:00')")));
    chart->reload();
    // The axis is fetched again, since a pointer taken before the reload may no longer belong to
    // the chart.
    categories = qobject_cast<QBarCategoryAxis *>(chart->chart()->axes(Qt::Vertical).value(0));
    QCOMPARE(categories->count(), 4);
    // A bar category axis needs distinct categories, so labels of equal names may differ by
    // zero-width spaces, which are removed before comparing. The new student's 50 is the slowest
    // and takes the top, index 3; the other Jan stays at index 1, between Ewa and Anna.
    QCOMPARE(categories->at(3).remove(QChar(0x200B)), QStringLiteral("Jan Kowalski"));
    QCOMPARE(categories->at(1).remove(QChar(0x200B)), QStringLiteral("Jan Kowalski"));
    // The second Jan goes again, so the steps that follow find the classroom as it was.
    QVERIFY(c.env.sql(QStringLiteral(
        "DELETE FROM results WHERE id_student = 5; DELETE FROM student WHERE ID_STUDENT = 5")));

    // Edit Groups: a group under the cursor shows that group.
    c.pickTab(0);
    GroupsForm->tvGroups->tree()->setFocus();
    // Moves the cursor of the table itself, and the update of the commands then lets the chart
    // learn of it.
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3);
    c.main->ActionList->updateActions();
    QTRY_COMPARE(chart->groupChart().name, QStringLiteral("Klasa 2b"));

    // Refresh reads again: a new result is in the chart.
    QTest::mouseClick(chart->tbMode, Qt::LeftButton, {}, chart->tbMode->tabRect(0).center());
    GroupsForm->tvStudents->tree()->setFocus();
    c.main->ActionList->updateActions();
    QTRY_COMPARE(chart->studentChart().name, QStringLiteral("Zofia Wójcik"));
    QCOMPARE(chart->studentChart().points.size(), 1);
    QVERIFY(c.env.sql(
        QStringLiteral("INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES "
                       "(4, 310, 99, 0, 60, '2026-12-14 10:00:00')")));
    // A row written straight to the database does not reach an open chart by itself; the old count
    // shows that the next step, Refresh, is what brings it in.
    QCOMPARE(chart->studentChart().points.size(), 1);
    // The tool button of the main window, while the chart window is the active one.
    QTest::mouseClick(toolButton(*c.main, "acRefresh"), Qt::LeftButton);
    QCOMPARE(chart->studentChart().points.size(), 2);

    // Closed, it follows nothing; the tool button opens it again.
    chart->close();
    c.pickTab(3);
    QVERIFY(focusStudent(*c.main, GridForm->tvAllResults, QStringLiteral("Anna Nowak")));
    c.main->ActionList->updateActions();
    // The list stands on Anna, but the closed window must still hold Zofia.
    QCOMPARE(chart->studentChart().name, QStringLiteral("Zofia Wójcik"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(chart->isVisible());
    // Opening again shows the same window object, now brought up to date with the row under the
    // cursor.
    QCOMPARE(ProgressChartForm::instance(), chart);
    QCOMPARE(chart->studentChart().name, QStringLiteral("Anna Nowak"));

    // A row of no student (a group's row in the list) leaves the command off.
    QTreeView *tree = GridForm->tvAllResults->tree();
    tree->setCurrentIndex(tree->model()->index(0, 0));
    c.main->ActionList->updateActions();
    QVERIFY(!command->isEnabled());
    // With no student to go to, the open chart keeps the last one instead of becoming empty.
    QCOMPARE(chart->studentChart().name, QStringLiteral("Anna Nowak"));
}

void TestProgress::emptyStates()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    ProgressChartForm *chart = ProgressChartForm::ShowChart(progress::Subject{3, 2}, c.main.get());
    // The period is set first because the text for an empty chart depends on it: here "no results
    // yet", with the term chosen below "no results this term yet".
    chart->cbPeriod->setCurrentIndex(chart->cbPeriod->findData(int(progress::Period::All)));
    QVERIFY(chart->showsEmptyState());
    QCOMPARE(chart->lbEmpty->text(),
             QStringLiteral("Ewa Lis has no results yet.\n\nThey appear here once Ewa Lis "
                            "has typed them on a workstation."));
    QVERIFY(!chart->btnExport->isEnabled() && !chart->btnPrint->isEnabled());
    // A student with results but no practice runs.
    chart->Follow(progress::Subject{4, 3});
    QVERIFY(!chart->showsEmptyState());
    chart->cbSource->setCurrentIndex(chart->cbSource->findData(int(progress::Source::Practice)));
    // Only the first line is compared; the advice that follows it is left out of the check.
    QCOMPARE(chart->lbEmpty->text().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Zofia Wójcik has no practice runs yet."));
    chart->cbSource->setCurrentIndex(chart->cbSource->findData(int(progress::Source::Results)));
    chart->Follow(progress::Subject{3, 2});
    chart->cbPeriod->setCurrentIndex(chart->cbPeriod->findData(int(progress::Period::Term)));
    QCOMPARE(chart->lbEmpty->text().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Ewa Lis has no results this term yet."));
    chart->cbPeriod->setCurrentIndex(chart->cbPeriod->findData(int(progress::Period::All)));
    // Groups: one without students, and one whose students have no runs.
    chart->setMode(ProgressChartForm::Mode::Group);
    // A subject without a student leaves the group tab with the group's ID alone.
    chart->Follow(progress::Subject{std::nullopt, 4});
    QCOMPARE(chart->lbEmpty->text(), QStringLiteral("Pusta has no students yet."));
    QVERIFY(c.env.sql(
        QStringLiteral("INSERT INTO student (ID_STUDENT, ID_GROUP, NAME) VALUES (9, 4, 'Nowy Uczeń')")));
    // The student was added behind the window's back, so the text changes only once the chart has
    // read again.
    chart->reload();
    QCOMPARE(chart->lbEmpty->text(), QStringLiteral("No one in Pusta has results yet."));
    QVERIFY(chart->showsEmptyState());
}

void TestProgress::exportAndPrint()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    ProgressChartForm *chart = ProgressChartForm::ShowChart(progress::Subject{1, 2}, c.main.get());
    chart->resize(700, 450);
    // Lets the resize reach the chart view, whose size is compared with the picture's below.
    QTest::qWait(50);
    const QString dir = c.env.root();
    QString asked;
    // Stands in for the file dialog: it notes the name that was offered and answers with a path
    // without an extension. That chart.png exists afterwards shows that the export added it.
    ui::FileHandler previous = ui::setFileHandler([&](const ui::FileRequest &r) -> QString {
        asked = r.fileName;
        return dir + QStringLiteral("/chart");
    });
    // The button's default: a PNG, drawn at twice the chart's size.
    MessageRecorder box(ui::mbOK);
    QTest::mouseClick(chart->btnExport, Qt::LeftButton);
    QCOMPARE(asked, QStringLiteral("Anna Nowak (Klasa 1a) progress.png"));
    // The recorder would hold the text of a message box; an empty list means the export went
    // through without one.
    QCOMPARE(box.texts, QStringList());
    QImage png(dir + QStringLiteral("/chart.png"));
    QVERIFY(!png.isNull());
    QCOMPARE(png.size(), chart->ChartView->size() * 2);
    // The extension of the path decides the format, as the same call writes SVG here and PDF
    // below.
    chart->ExportChart(dir + QStringLiteral("/chart.svg"));
    const QByteArray svg = readFile(dir + QStringLiteral("/chart.svg"));
    QVERIFY(svg.contains("<svg") && svg.contains("Anna Nowak"));
    chart->setMode(ProgressChartForm::Mode::Group);
    chart->ExportChart(dir + QStringLiteral("/chart.pdf"));
    QVERIFY(readFile(dir + QStringLiteral("/chart.pdf")).startsWith("%PDF-"));
    // A folder that cannot be written: an error, and no file.
    QVERIFY_THROWS_EXCEPTION(EInOutError, chart->ExportChart(dir + QStringLiteral("/none/chart.png")));
    ui::setFileHandler(previous);

    // Printed: to a PDF file in place of a printer.
    const QString printed = dir + QStringLiteral("/printed.pdf");
    // Turns the printer into a PDF writer and returns true, as if the user had accepted the
    // dialog, so the rest of the printing runs unchanged.
    ui::PrintHandler before = ui::setPrintHandler([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return true;
    });
    QTest::mouseClick(chart->btnPrint, Qt::LeftButton);
    ui::setPrintHandler(before);
    QVERIFY(readFile(printed).startsWith("%PDF-"));
}

void TestProgress::goneAndUnreadable()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    // The cursor on a group takes the group tab; the next student takes the student's again.
    GroupsForm->tvGroups->tree()->setFocus();
    c.main->ActionList->updateActions();
    c.main->action(QStringLiteral("acProgress"))->trigger();
    ProgressChartForm *chart = ProgressChartForm::instance();
    QVERIFY(chart);
    QCOMPARE(chart->mode(), ProgressChartForm::Mode::Group);
    QCOMPARE(chart->groupChart().name, QStringLiteral("Klasa 1a"));
    GroupsForm->tvStudents->tree()->setFocus();
    c.main->ActionList->updateActions();
    // The cursor, not a click, had chosen the group tab, so a student under the cursor brings back
    // the student's. A tab the user clicked stays, as chartFollowsTheCursor() shows when it moves
    // to Jan.
    QCOMPARE(chart->mode(), ProgressChartForm::Mode::Student);
    QVERIFY(!chart->studentChart().name.isEmpty());

    // A student removed elsewhere: said on both tabs after Refresh.
    chart->Follow(progress::Subject{2, std::nullopt});
    QVERIFY(c.env.sql(QStringLiteral("DELETE FROM student WHERE ID_STUDENT = 2")));
    QTest::mouseClick(toolButton(*c.main, "acRefresh"), Qt::LeftButton);
    QCOMPARE(chart->lbEmpty->text(), QStringLiteral("This student is no longer in the database."));
    chart->setMode(ProgressChartForm::Mode::Group);
    QCOMPARE(chart->lbEmpty->text(), QStringLiteral("This student is no longer in the database."));

    // A database that cannot be read: said in the window, and the console goes on.
    chart->setMode(ProgressChartForm::Mode::Student);
    chart->Follow(progress::Subject{1, 2});
    QVERIFY(!chart->showsEmptyState());
    // Renaming a column that the query reads makes the next read fail while the database stays
    // open and the other lists keep working.
    QVERIFY(c.env.sql(QStringLiteral("ALTER TABLE results RENAME COLUMN cpm TO cpm_gone")));
    chart->reload();
    QVERIFY(chart->showsEmptyState());
    QVERIFY2(chart->lbEmpty->text().startsWith(QLatin1String("The progress could not be read:")),
             qPrintable(chart->lbEmpty->text()));
    QVERIFY(!chart->btnExport->isEnabled());
    c.pickTab(2);
    QVERIFY(focusStudent(*c.main, GridForm->tvAllStudents, QStringLiteral("Ewa Lis")));
    // Following another student while reading still fails must leave the message in place and not
    // throw out of the update of the commands.
    QVERIFY(chart->showsEmptyState());
    // Escape closes it; opened from the History it shows practice runs.
    chart->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(chart));
    QTest::keyClick(chart, Qt::Key_Escape);
    QVERIFY(!chart->isVisible());
    // The column gets its name back before the chart is opened again, or that read would fail too.
    QVERIFY(c.env.sql(QStringLiteral("ALTER TABLE results RENAME COLUMN cpm_gone TO cpm")));
    c.pickTab(4);
    QVERIFY(focusStudent(*c.main, GridForm->tvAllPractices, QStringLiteral("Anna Nowak")));
    c.main->action(QStringLiteral("acProgress"))->trigger();
    QVERIFY(chart->isVisible());
    // Opening from the History list picks practice runs as the source, and Anna has exactly one.
    QCOMPARE(chart->cbSource->currentData().toInt(), int(progress::Source::Practice));
    QCOMPARE(chart->studentChart().points.size(), 1);
}

void TestProgress::dateAxisInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    // In the tenth of December day and month differ, so a label with the two swapped would be
    // noticed.
    QTest::newRow("Polish") << "pl_PL"
                            << "10.12.2026";
    QTest::newRow("English") << "en_US"
                             << "12/10/26";
}

void TestProgress::dateAxisInTheUsersLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, label);
    ConsoleFixture c(QString::fromUtf8(Classroom));
    // A default-built QLocale copies the current default, so it has to be made before setDefault()
    // changes it.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    ProgressChartForm *chart = ProgressChartForm::ShowChart(progress::Subject{1, 2}, c.main.get());
    chart->reload();
    // The default is put back before the first check, because a failing check returns from the
    // test at once. The axis keeps the format it was given while the chart was built.
    QLocale::setDefault(before);
    auto *axis = qobject_cast<QDateTimeAxis *>(chart->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(axis);
    QCOMPARE(QDateTime(QDate(2026, 12, 10), QTime(10, 0)).toString(axis->format()), label);
}

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
