/*
 * Runs the main window against a small seeded database and checks what a user would see: captions,
 * menus, focus, refreshing, dialogs and the interface language. Tests that need the window build a
 * Console from SQL text, then act on it through actions, key presses or mouse clicks, and compare
 * the widgets with the data sets in DM and with direct queries through the fixture's env.
 * GroupsForm, GridForm and DM are global names, used only once a Console exists. Action states are
 * refreshed by calling updateActions() before they are read, and modal dialogs are inspected from
 * a callback while the command that opened them is still running.
 */
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "tests/Language.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"

#include "common/Paths.h"
#include "data/Backup.h"
#include "data/Language.h"
#include "data/PrgReg.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

namespace {
// The ids run against the name order: sorted by name the list is Klasa 1a (2), Klasa 2b (3),
// Nauczyciele (1). Both students belong to group 2, so a student list of 2 rows or 0 rows tells
// which group the cursor is on. Many counts below start from these 3 groups and 2 students.
const char *const Groups = R"(
INSERT INTO "group" (ID_GROUP, NAME, DATE) VALUES (1, 'Nauczyciele', '01.09.2026'), (2, 'Klasa 1a', '01.09.2026'),
                                                 (3, 'Klasa 2b', '02.09.2026');
INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (2, 'Anna Nowak', 'F'), (2, 'Jan Kowalski', 'M');
)";

// The tip a pointer resting on a command's tool button shows; empty when none is shown.
QString toolTipOf(TfmMain &main, const char *name)
{
    // A tip left over from an earlier call would still be visible at the end and be taken for this
    // button's, so it is hidden first.
    QToolTip::hideText();
    QToolButton *b = toolButton(main, name);
    // The event is made by hand and delivered directly, so the test needs neither a real pointer
    // nor the hover delay. It takes the same point twice, once in the button's coordinates and
    // once in the screen's.
    QHelpEvent e(QEvent::ToolTip, QPoint(4, 4), b->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(b, &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

using Console = ConsoleFixture;

// The real file dialog as the user first sees it: its folder and its file name field.
struct DialogLook {
    // The folder is an absolute path; the name is the text of the field exactly as shown, empty
    // when nothing is proposed.
    QString folder, name;
};
// Runs open, which is expected to show a modal file dialog, and fills seen from the callback while
// the dialog is up. The values are read before the dialog is rejected, and the result tells
// whether the look succeeded, so callers wrap it in QVERIFY before they use seen.
[[nodiscard]] bool firstLook(const std::function<void()> &open, DialogLook &seen)
{
    return answerModal(open, [&](QWidget &w) {
        // Another kind of modal widget, such as a message box, gives null here and fails the check
        // instead of being read as a file dialog.
        auto *dialog = qobject_cast<QFileDialog *>(&w);
        QX_VERIFY(dialog);
        seen.folder = dialog->directory().absolutePath();
        // This is the object name of the line edit inside Qt's own file dialog. A native platform
        // dialog has no such child, so the look works only with the Qt one.
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QX_VERIFY(field);
        seen.name = field->text();
        // Rejecting ends the dialog's modal loop, so open can return without a file having been
        // chosen.
        dialog->reject();
        return true;
    });
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name without that ending. A new test therefore has to be declared among
// these slots to run at all, and its column names must match the QFETCH names.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsOnStoredActiveGroup_data();
    void startsOnStoredActiveGroup();
    void tabSwitching();
    void currentGridAndView();
    void setActiveGroupCommand();
    void tabIntoGroupsKeepsActiveGroup();
    void commandTexts();
    void viewSettings();
    void refreshRule();
    void viewOptions_data();
    void viewOptions();
    void viewOptionsWithoutCurrentView();
    void selectAllAndInvert();
    void autoRefreshSettings_data();
    void autoRefreshSettings();
    void timerRefreshesSessionsOnly();
    void autoRefreshStoredAtOnce();
    void f5Refreshes();
    void refreshKeepsSelectionAndScroll();
    void hintsAreToolTipsOnly();
    void focusOfTheWindowItself();
    void busyMarkWhileListsAreRead();
    void fileDialogStartsInAFolder_data();
    void fileDialogStartsInAFolder();
    void backupDialogsShowAFileName();
    void keysReachTheMenuBar_data();
    void keysReachTheMenuBar();
    void ctrlTabChangesTabs();
    void plusAndMinusOpenAndCloseGroups_data();
    void plusAndMinusOpenAndCloseGroups();
    void menusHaveMnemonics_data();
    void menusHaveMnemonics();
    void polishInterface();
    void languageForTheNextStart();
};

// The column "name" is the group expected in the caption and the status panel, and "stored" is the
// id expected in config after the start, which may differ from the one put there by "setup".
void TestMainWindow::startsOnStoredActiveGroup_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::newRow("stored group") << QString::fromUtf8(Groups) +
                                         "INSERT INTO config VALUES ('id_group', '3');"
                                  << "Klasa 2b"
                                  << "3";
    // Id 9 is not among the groups 1 to 3. The window then falls back to group 1, which is last by
    // name, so the fallback does not follow the sorted list, and it overwrites the 9 with 1.
    QTest::newRow("stored group missing")
        << QString::fromUtf8(Groups) + "INSERT INTO config VALUES ('id_group', '9');"
        << "Nauczyciele"
        << "1";
    QTest::newRow("no stored group") << QString::fromUtf8(Groups) << "Nauczyciele"
                                     << "1";
    // With an empty group table the caption ends after the dash and the id kept in config is 0.
    QTest::newRow("no groups") << QString() << ""
                               << "0";
}

// Only building the Console matters here: the checks read what the start itself left in the window
// and in the config table.
void TestMainWindow::startsOnStoredActiveGroup()
{
    QFETCH(QString, setup);
    QFETCH(QString, name);
    QFETCH(QString, stored);
    Console c(setup);
    QCOMPARE(c.main->windowTitle(), QStringLiteral("Tastrel Pro Server - ") + name);
    QCOMPARE(c.main->statusPanels[1]->text(), name);
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT value FROM config WHERE param = 'id_group'")).toString(),
             stored);
    // The start must replace an existing id_group row and must add one when none is there. A
    // second row for the same param would leave it open which group is the active one.
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT count(*) FROM config WHERE param = 'id_group'")).toInt(), 1);
    QCOMPARE(c.main->TabControl->tabIndex(), 0);
    // QCOMPARE wants both sides to have the same type, hence the cast of the form to QWidget.
    QCOMPARE(c.main->currentPage(), static_cast<QWidget *>(GroupsForm));
}

void TestMainWindow::tabSwitching()
{
    Console c(QString::fromUtf8(Groups));
    QStringList texts;
    for (int i = 0; i < c.main->TabControl->tabBar()->count(); ++i)
        texts << c.main->TabControl->tabBar()->tabText(i);
    QCOMPARE(texts, (QStringList{"Edit Groups", "Active Sessions", "Students", "Results", "History"}));

    // Indexed by tab number. Entry 0 is empty because tab 0 shows GroupsForm and has no level in
    // the grid.
    const QStringList levels{"", "lvSessions", "lvAllStudents", "lvAllResults", "lvAllPractices"};
    // The order ends with a step back, from 4 to 3, so the level has to follow the tab chosen and
    // not just advance. Tab 3 is then left for tab 0 further down.
    for (int tab : {1, 2, 4, 3}) {
        c.pickTab(tab);
        QCOMPARE(c.main->currentPage(), static_cast<QWidget *>(GridForm));
        QCOMPARE(GridForm->cxGrid->activeLevel(), levels[tab]);
        QVERIFY(GridForm->isVisible());
        QVERIFY(!GroupsForm->isVisible());
    }
    // The grid form stays docked while only the level changes; its column layout is kept.
    // Columns the user moved stay moved across tab changes and a re-read of the data; the record
    // indicator stays first.
    QHeaderView *header = GridForm->tvAllStudents->header();
    // columnOf() gives the logical index, which stays with the column wherever it is moved;
    // visualIndex() turns it into the place on screen.
    const int sex = GridForm->tvAllStudents->gridModel()->columnOf(QStringLiteral("sex"));
    // The column is asked to go to place 0 but ends up at 1, since place 0 is kept for the
    // indicator.
    header->moveSection(header->visualIndex(sex), 0);
    QCOMPARE(header->visualIndex(grid::GridModel::IndicatorColumn), 0);
    QCOMPARE(header->visualIndex(sex), 1);
    c.pickTab(0);
    QCOMPARE(c.main->currentPage(), static_cast<QWidget *>(GroupsForm));
    QVERIFY(!GridForm->isVisible());
    QVERIFY(GroupsForm->isVisible());
    c.pickTab(2);
    // Closing in on the saved layout: a re-read of the data must not rebuild the header in its
    // default order, so the moved column is looked up again afterwards.
    DM->SwitchDataSets(true);
    QCOMPARE(header->visualIndex(sex), 1);
    QCOMPARE(GridForm->tvAllStudents->gridModel()->rowCount(), 2);
}

// On tab 0 two grids share the page, so the current one depends on which of them has the focus; on
// the other tabs it is the view of the level shown.
void TestMainWindow::currentGridAndView()
{
    Console c(QString::fromUtf8(Groups));
    c.main->TabControl->tabBar()->setFocus();
    // The focus only becomes visible to the application once the window is active, which can take
    // a few turns of the event loop.
    QVERIFY(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }));
    // The tab bar belongs to neither grid, so there is no current grid and no current view. Code
    // that uses CurrentView() on tab 0 has to expect null.
    QCOMPARE(c.main->CurrentGrid(), nullptr);
    QCOMPARE(c.main->CurrentView(), nullptr);
    GroupsForm->tvGroups->setFocus();
    QCOMPARE(c.main->CurrentGrid(), GroupsForm->GroupsGrid);
    QCOMPARE(c.main->CurrentView(), GroupsForm->tvGroups);
    GroupsForm->tvStudents->setFocus();
    QCOMPARE(c.main->CurrentGrid(), GroupsForm->StudentsGrid);
    QCOMPARE(c.main->CurrentView(), GroupsForm->tvStudents);
    // From here on the test sets no focus itself; picking the tab is enough to make its view the
    // current one.
    c.pickTab(3);
    QCOMPARE(c.main->CurrentGrid(), GridForm->cxGrid);
    QCOMPARE(c.main->CurrentView(), GridForm->tvAllResults);
    c.pickTab(1);
    QCOMPARE(c.main->CurrentView(), GridForm->tvSessions);
}

// The command depends on where the focus is: it is enabled on the group list and disabled on the
// student list and on the grid tabs. The middle part follows one group through selecting, renaming
// and activating.
void TestMainWindow::setActiveGroupCommand()
{
    Console c(QString::fromUtf8(Groups));
    ui::Action *active = c.main->action(QStringLiteral("acActiveGroup"));
    GroupsForm->tvStudents->setFocus();
    c.main->ActionList->updateActions();
    QVERIFY(!active->isEnabled());
    GroupsForm->tvGroups->setFocus();
    c.main->ActionList->updateActions();
    QVERIFY(active->isEnabled());

    // Clicking a group row (sorted by name) moves the group cursor and the student list follows.
    QTreeView *groups = GroupsForm->tvGroups->tree();
    // visualRect() answers in viewport coordinates, so the click goes to the viewport and not to
    // the tree, whose origin differs by the header and frame.
    QTest::mouseClick(
        groups->viewport(), Qt::LeftButton, {},
        groups->visualRect(groups->model()->index(0, GroupsForm->tvGroups->gridModel()->columnOf("NAME")))
            .center());
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Klasa 1a"));
    // Both seeded students have ID_GROUP 2, which is Klasa 1a, so two rows show that the student
    // list followed the click.
    QCOMPARE(GroupsForm->tvStudents->gridModel()->rowCount(), 2);

    // A renamed group keeps the old caption until the command runs again.
    DM->tbGroup.edit();
    DM->tbGroup.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Klasa 1A (renamed)"));
    DM->tbGroup.post();
    // No id_group was stored, so the start made group 1 active. Neither moving the cursor to group
    // 2 nor posting its new name may touch the caption; only the command does.
    QCOMPARE(c.main->windowTitle(), QStringLiteral("Tastrel Pro Server - Nauczyciele"));
    active->trigger();
    QCOMPARE(c.main->windowTitle(), QStringLiteral("Tastrel Pro Server - Klasa 1A (renamed)"));
    QCOMPARE(c.main->statusPanels[1]->text(), QStringLiteral("Klasa 1A (renamed)"));
    // Read back by a separate query, so the id is known to have reached the config table and not
    // only the window.
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT value FROM config WHERE param = 'id_group'")).toString(),
             QStringLiteral("2"));

    c.pickTab(2);
    c.main->ActionList->updateActions();
    QVERIFY(!active->isEnabled());
}

void TestMainWindow::tabIntoGroupsKeepsActiveGroup()
{
    // The active group is the second by name: the cursor is not on the first row at start.
    Console c(QString::fromUtf8(Groups) + "INSERT INTO config VALUES ('id_group', '3');");
    // Key presses are sent to the widget with the focus, and there is one only when the window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(c.main.get()));
    QTreeView *groups = GroupsForm->tvGroups->tree();
    const int name = GroupsForm->tvGroups->gridModel()->columnOf(QStringLiteral("NAME"));
    // The list shows its cursor on the active group before it ever had the focus.
    QCOMPARE(groups->currentIndex().siblingAtColumn(name).data().toString(), QStringLiteral("Klasa 2b"));
    // Presses Tab until the group list has the focus. The limit of 30 ends the loop if the list
    // cannot be reached, and the comparison after it then fails instead of the test hanging.
    for (int i = 0; i < 30 && QApplication::focusWidget() != groups; ++i) {
        // Read anew in each round because each Tab moves it on; without a focus widget the key
        // goes to the window.
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : c.main.get(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), groups);
    QCOMPARE(groups->currentIndex().siblingAtColumn(name).data().toString(), QStringLiteral("Klasa 2b"));
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Klasa 2b"));
    // Klasa 2b has no students. Had the focus moved the cursor to the first row, Klasa 1a, there
    // would be 2 rows here.
    QCOMPARE(GroupsForm->tvStudents->gridModel()->rowCount(), 0);

    // Set Active Group by its tool button keeps that group.
    c.main->ActionList->updateActions();
    QToolButton *button = toolButton(*c.main, "acActiveGroup");
    // The pointer is checked first, and a click on a disabled button would do nothing and leave
    // the old id in place, which is also 3.
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT value FROM config WHERE param = 'id_group'")).toString(),
             QStringLiteral("3"));
    QCOMPARE(c.main->windowTitle(), QStringLiteral("Tastrel Pro Server - Klasa 2b"));
}

void TestMainWindow::commandTexts()
{
    Console c(QString::fromUtf8(Groups));
    // An empty hint or shortcut means the command has none, and an image of -1 means it has no
    // icon.
    struct Expect {
        const char *name, *caption, *hint, *shortcut;
        int image;
    };
    for (const Expect &e :
         {Expect{"acExportToXML", "Export do X&ML", "", "", 45},
          Expect{"acCopyAll", "Copy &All", "", "Ctrl+D", -1},
          Expect{"acInvertSelection", "&Invert Selection", "", "Ctrl+I", -1},
          Expect{"acStudentsEditMode", "&Edit mode",
                 "Turns the edit mode on and off allowing modifications of groups, students and thair data",
                 "", 57},
          Expect{"acRestore", "Re&covering Backup Copy",
                 "Recovering data from the previously created backup verion", "", -1},
          Expect{"acHelpHomePage", "&Vornel Soft Home Page",
                 "Launch default browser and open Vornel Soft Home Page", "", 0}}) {
        ui::Action *a = c.main->action(QString::fromLatin1(e.name));
        QVERIFY2(a, e.name);
        QCOMPARE(a->text(), QString::fromLatin1(e.caption));
        QCOMPARE(a->property("hint").toString(), QString::fromLatin1(e.hint));
        QCOMPARE(a->statusTip(), QString()); // in the status bar a hint would cover the panels
        // Compared only when there is a hint, because a QAction without a tool tip of its own
        // returns one made from its text, never an empty string.
        if (*e.hint) QCOMPARE(a->toolTip(), QString::fromLatin1(e.hint));
        // An empty string gives an empty QKeySequence, so commands without a shortcut are checked
        // by the same line.
        QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut)));
        QCOMPARE(a->imageIndex, e.image);
        // The index alone would not show that the picture was found in the image list, so the icon
        // itself is checked too. Index 0 is a valid image, hence the comparison with >=.
        if (e.image >= 0) QVERIFY(!a->icon().isNull());
    }
    QStringList menus;
    for (QAction *m : c.main->menuBar()->actions())
        menus << m->text();
    QCOMPARE(menus, (QStringList{"&File", "&Edit", "&View", "&Students", "&Database", "&Help"}));
    QStringList students;
    for (QAction *a : c.main->miStudents->actions())
        students << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The letters after "&" are the given ones where they were unique in their menu.
    QCOMPARE(students, (QStringList{"&Edit mode", "-", "&Add Group", "&Remove Group", "-", "Add &Student",
                                    "Re&move Student", "&Import Students...", "Undo Im&port", "-",
                                    "Set Active &Group", "-", "&Confirm", "&Undo"}));
    QStringList bar;
    // Object names are compared here and not texts, which ties the tool bar's content and order to
    // the commands themselves.
    for (QAction *a : c.main->ToolBar1->actions())
        bar << a->objectName();
    QCOMPARE(bar, (QStringList{"acExportToHTML", "acExportToXML", "acExportToText", "acExportToExcel"}));
    QVERIFY(!DM->ilMain.image(60).isNull() && !DM->ilMain.image(61).isNull());
    // Commands whose work is not built here are disabled rather than silent.
    c.main->ActionList->updateActions();
    QVERIFY(!c.main->action(QStringLiteral("acExportToHTML"))->isEnabled());
    QVERIFY(c.main->action(QStringLiteral("acExit"))->isEnabled());
    // Backup and restore are always there.
    QVERIFY(c.main->action(QStringLiteral("acBeckup"))->isEnabled());
    QVERIFY(c.main->action(QStringLiteral("acRestore"))->isEnabled());
}

// Top and left are exclusive: choosing one must clear the mark of the other. The marks are brought
// up to date by updateActions(), so it runs after each trigger and before the checks.
void TestMainWindow::viewSettings()
{
    Console c(QString::fromUtf8(Groups));
    c.main->ActionList->updateActions();
    QVERIFY(c.main->action(QStringLiteral("acShowTabTop"))->isChecked());
    QVERIFY(c.main->action(QStringLiteral("acShowToolbar"))->isChecked());
    c.main->action(QStringLiteral("acShowTabLeft"))->trigger();
    c.main->ActionList->updateActions();
    QCOMPARE(c.main->TabControl->tabPosition(), ui::TabControl::Position::Left);
    QVERIFY(c.main->action(QStringLiteral("acShowTabLeft"))->isChecked());
    QVERIFY(!c.main->action(QStringLiteral("acShowTabTop"))->isChecked());
    c.main->action(QStringLiteral("acShowToolbar"))->trigger();
    c.main->ActionList->updateActions();
    QVERIFY(!c.main->ControlBar->isVisible());
    QVERIFY(!c.main->action(QStringLiteral("acShowToolbar"))->isChecked());
}

// An open edit in the group table leaves Refresh enabled, while one in the student table disables
// it until the edit is confirmed. Confirm is available in the group edit and is what ends the
// student edit here.
void TestMainWindow::refreshRule()
{
    Console c(QString::fromUtf8(Groups));
    ui::Action *refresh = c.main->action(QStringLiteral("acRefresh"));
    ui::Action *apply = c.main->action(QStringLiteral("acApply"));
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 2);
    DM->tbGroup.edit();
    c.main->ActionList->updateActions();
    QVERIFY(refresh->isEnabled());
    QVERIFY(apply->isEnabled());
    // Ends the group edit so that the student table is the only one being edited in the next
    // check.
    DM->tbGroup.cancel();
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Anna Nowak-Kowalska"));
    c.main->ActionList->updateActions();
    QVERIFY(!refresh->isEnabled());
    apply->trigger();
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    // The data set being back in Browse does not prove a write; the query finds the new name in
    // the table itself.
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE NAME = 'Anna Nowak-Kowalska'"))
                 .toInt(),
             1);
    // Inserted past the data sets, as another program would do it. The list can only show it after
    // a re-read, giving 3 + 1 = 4 rows.
    QVERIFY(c.env.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Added elsewhere')")));
    c.main->ActionList->updateActions();
    refresh->trigger();
    QCOMPARE(GroupsForm->tvGroups->gridModel()->rowCount(), 4);
}

using Option = bool grid::ViewOptions::*;
// Test columns travel through QVariant, so a pointer to a bool member of ViewOptions has to be a
// known metatype. The alias gives the macro a plain type name, and the macro has to stand outside
// any function.
Q_DECLARE_METATYPE(Option)

void TestMainWindow::viewOptions_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Option>("option");
    QTest::newRow("grouping box") << "acGrouping" << &grid::ViewOptions::groupByBox;
    QTest::newRow("indicator") << "acIndicator" << &grid::ViewOptions::indicator;
    QTest::newRow("headers") << "acHeader" << &grid::ViewOptions::header;
    QTest::newRow("summary footer") << "acSummaryFooter" << &grid::ViewOptions::footer;
    QTest::newRow("auto width") << "acAutoWidth" << &grid::ViewOptions::columnAutoWidth;
}

// One body serves all five options: ".*option" reads whichever member the row names. If the
// students' option starts false, the click makes it true and the mark with it; tab 3 still shows
// its own value, tab 2 shows true again, and the final trigger makes it false.
void TestMainWindow::viewOptions()
{
    // Each view keeps its own options; the check mark follows the view of the tab shown.
    QFETCH(QString, command);
    QFETCH(Option, option);
    Console c(QString::fromUtf8(Groups));
    ui::Action *a = c.main->action(command);
    c.pickTab(2);
    const bool studentsBefore = GridForm->tvAllStudents->optionsView().*option;
    const bool resultsBefore = GridForm->tvAllResults->optionsView().*option;
    // The bytes behind qPrintable() live until the end of the full statement, which covers the
    // lookup of the button. Keeping the pointer for later would leave it dangling.
    QTest::mouseClick(toolButton(*c.main, qPrintable(command)), Qt::LeftButton);
    QCOMPARE(GridForm->tvAllStudents->optionsView().*option, !studentsBefore);
    c.main->ActionList->updateActions();
    QCOMPARE(a->isChecked(), !studentsBefore);
    c.pickTab(3);
    // The mark is recomputed for the new tab only here, so without this call it would still show
    // the state of the students' view.
    c.main->ActionList->updateActions();
    QCOMPARE(GridForm->tvAllResults->optionsView().*option, resultsBefore);
    QCOMPARE(a->isChecked(), resultsBefore);
    c.pickTab(2);
    c.main->ActionList->updateActions();
    QCOMPARE(a->isChecked(), !studentsBefore);
    // Through the menu the same.
    a->trigger();
    QCOMPARE(GridForm->tvAllStudents->optionsView().*option, studentsBefore);
}

// With the tab bar focused on tab 0 there is no view to change, so triggering the command must do
// nothing: the mark stays as it was on tab 2 and the group list keeps its options.
void TestMainWindow::viewOptionsWithoutCurrentView()
{
    Console c(QString::fromUtf8(Groups));
    c.pickTab(2);
    ui::Action *grouping = c.main->action(QStringLiteral("acGrouping"));
    c.main->ActionList->updateActions();
    // Taken while the students' view was current. The trigger toggles a checkable action by
    // itself, so the later comparison shows that the mark is put back.
    const bool mark = grouping->isChecked();
    c.pickTab(0);
    c.main->TabControl->tabBar()->setFocus();
    QCOMPARE(c.main->CurrentView(), nullptr);
    // A copy and not a reference, otherwise the later comparison would hold the option against
    // itself.
    const grid::ViewOptions groups = GroupsForm->tvGroups->optionsView();
    grouping->trigger();
    c.main->ActionList->updateActions();
    QCOMPARE(grouping->isChecked(), mark);
    QCOMPARE(GroupsForm->tvGroups->optionsView().groupByBox, groups.groupByBox);
    // The group-by box shows only on the view that has it on.
    c.pickTab(2);
    QCOMPARE(GridForm->tvAllStudents->groupByBox()->isVisible(),
             GridForm->tvAllStudents->optionsView().groupByBox);
}

void TestMainWindow::selectAllAndInvert()
{
    Console c(QString::fromUtf8(Groups));
    c.pickTab(2);
    grid::GridView *v = GridForm->tvAllStudents;
    v->setFocus();
    QTest::keyClick(c.main.get(), Qt::Key_A, Qt::ControlModifier);
    // The cast brings both sides to the same type for QCOMPARE. All records have to be selected,
    // and with this data there are two.
    QCOMPARE(v->selectedRecords().size(), size_t(DM->qAllStudents.recordCount()));
    const std::vector<int> selected = v->selectedRecords();
    const bool invert = v->optionsSelection().invertSelect;
    QTest::keyClick(c.main.get(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(v->optionsSelection().invertSelect, !invert);
    QCOMPARE(v->selectedRecords(), selected);
    c.main->action(QStringLiteral("acInvertSelection"))->trigger();
    QCOMPARE(v->optionsSelection().invertSelect, invert);
    QCOMPARE(v->selectedRecords(), selected);
}

// "on" is the check mark and "ticking" is whether the timer runs. They differ for an interval of
// 0, where the option is on but the timer stays off.
void TestMainWindow::autoRefreshSettings_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("ticking");
    QTest::newRow("nothing stored") << QStringList() << "&Automatic data refreshing [45s]" << false << false;
    // Text that is not a number counts as no interval, so the default of 45 seconds applies and
    // the refresh still starts.
    QTest::newRow("interval not a number") << QStringList{"RefreshInterval=soon", "AutoRefresh=1"}
                                           << "&Automatic data refreshing [45s]" << true << true;
    QTest::newRow("interval 0 never fires") << QStringList{"RefreshInterval=0", "AutoRefresh=1"}
                                            << "&Automatic data refreshing [0s]" << true << false;
    QTest::newRow("30 seconds, off") << QStringList{"RefreshInterval=30", "AutoRefresh=0"}
                                     << "&Automatic data refreshing [30s]" << false << false;
    // For the switch itself, text that is not a number counts as off.
    QTest::newRow("AutoRefresh not a number")
        << QStringList{"AutoRefresh=yes"} << "&Automatic data refreshing [45s]" << false << false;
}

void TestMainWindow::autoRefreshSettings()
{
    QFETCH(QStringList, values);
    QFETCH(QString, caption);
    QFETCH(bool, on);
    QFETCH(bool, ticking);
    Console c(QString::fromUtf8(Groups));
    // Each value is split at its first "=": "RefreshInterval=30" gives the name "RefreshInterval"
    // and the value "30".
    for (const QString &kv : values)
        c.env.setUser(QStringLiteral("Options"), kv.section(QLatin1Char('='), 0, 0),
                      kv.section(QLatin1Char('='), 1));
    // The values were written after the window had been made, so they have to be loaded
    // explicitly.
    c.main->LoadRefreshSettings();
    ui::Action *a = c.main->action(QStringLiteral("acAutoRefresh"));
    c.main->ActionList->updateActions();
    QCOMPARE(a->text(), caption);
    QCOMPARE(a->isChecked(), on);
    QCOMPARE(c.main->RefreshTimer->isActive(), ticking);
    QVERIFY(!a->isEnabled()); // only on "Active Sessions"
    c.pickTab(1);
    c.main->ActionList->updateActions();
    QVERIFY(a->isEnabled());
    // The menu's second entry is this command, so the interval in its text has to show up there as
    // well.
    QCOMPARE(c.main->miDatabase->actions().at(1)->text(), caption);
}

// Counts tell which lists were read again. One session and one group are added behind the data
// sets; a tick on tab 2 leaves the sessions at 2, a tick on tab 1 makes them 3, and the groups
// stay at 3 although the table now has 4.
void TestMainWindow::timerRefreshesSessionsOnly()
{
    Console c(QString::fromUtf8(Groups) + "INSERT INTO sessions (id_student, id_group, computer_name) VALUES "
                                          "(1, 2, 'PC-01'), (2, 2, 'PC-02');");
    const HeldSessions held(c.env, {1, 2});
    DM->SwitchDataSets(true);
    c.pickTab(2);
    // Puts the cursor on a row other than the first, so that a re-read which loses the position is
    // noticed after the tick.
    QVERIFY(DM->qSessions.locate(QStringLiteral("COMPUTER_NAME"), QStringLiteral("PC-02")));
    QVERIFY(c.env.sql(
        QStringLiteral("INSERT INTO sessions (id_student, id_group, computer_name) VALUES (1, 2, 'PC-03');"
                       "INSERT INTO \"group\" (NAME) VALUES ('Nowa')")));
    // A tick on another tab runs no query.
    c.main->RefreshTimerTimer();
    QCOMPARE(DM->qSessions.recordCount(), 2);
    c.pickTab(1);
    c.main->RefreshTimerTimer();
    QCOMPARE(DM->qSessions.recordCount(), 3);
    QCOMPARE(DM->qSessions.fieldValue(QStringLiteral("COMPUTER_NAME")).toString(), QStringLiteral("PC-02"));
    // Only the sessions: the groups are re-read by Refresh.
    QCOMPARE(DM->tbGroup.recordCount(), 3);
    // The timer's own tick does the same.
    c.env.setUser(QStringLiteral("Options"), QStringLiteral("AutoRefresh"), QStringLiteral("1"));
    c.main->LoadRefreshSettings();
    QVERIFY(c.env.sql(
        QStringLiteral("INSERT INTO sessions (id_student, id_group, computer_name) VALUES (2, 2, 'PC-04')")));
    QVERIFY(c.main->RefreshTimer->isActive());
    // The signal is invoked by its name and runs what is connected to it without waiting for the
    // interval, so the fourth session can be checked on the next line.
    QVERIFY(QMetaObject::invokeMethod(c.main->RefreshTimer, "timeout", Qt::DirectConnection));
    QCOMPARE(DM->qSessions.recordCount(), 4);
}

// Switching the command has to reach both the timer and the stored settings at once, not only when
// the window closes.
void TestMainWindow::autoRefreshStoredAtOnce()
{
    Console c(QString::fromUtf8(Groups));
    c.pickTab(1);
    c.main->ActionList->updateActions();
    c.main->action(QStringLiteral("acAutoRefresh"))->trigger();
    QVERIFY(c.main->autoRefresh());
    QVERIFY(c.main->RefreshTimer->isActive());
    // The timer counts in milliseconds: the default of 45 seconds is 45000.
    QCOMPARE(c.main->RefreshTimer->interval(), 45000);
    // A second object on the same storage. Format, scope, organization and application must all
    // match those the window uses, otherwise it would read a different file and find nothing.
    QSettings s(RegIniFile::fileFormat(), QSettings::UserScope, QStringLiteral("VornelSoft"),
                QStringLiteral("QX2"));
    QCOMPARE(s.value(QStringLiteral("Options/AutoRefresh")).toString(), QStringLiteral("1"));
    // Only the switch is written. The interval stays unset, so the default goes on applying to it.
    QVERIFY(!s.contains(QStringLiteral("Options/RefreshInterval")));
    c.main->action(QStringLiteral("acAutoRefresh"))->trigger();
    QVERIFY(!c.main->RefreshTimer->isActive());
    // Takes up what was written to the storage since s last read it.
    s.sync();
    QCOMPARE(s.value(QStringLiteral("Options/AutoRefresh")).toString(), QStringLiteral("0"));
}

void TestMainWindow::f5Refreshes()
{
    Console c(QString::fromUtf8(Groups));
    // Goes round the data set, so the fourth group can only appear through the re-read that F5
    // starts.
    QVERIFY(c.env.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Nowa')")));
    GroupsForm->tvGroups->setFocus();
    QTest::keyClick(c.main.get(), Qt::Key_F5);
    QCOMPARE(DM->tbGroup.recordCount(), 4);
    QCOMPARE(c.main->action(QStringLiteral("acRefresh"))->text(), QStringLiteral("&Refresh"));
}

// A re-read replaces the records, yet the user should find the same students selected and the list
// at the same place. The added row makes sure the data really changed.
void TestMainWindow::refreshKeepsSelectionAndScroll()
{
    QString many;
    // Eighty rows make the list longer than its view. The numbers are padded to two digits, from
    // "Uczeń 00" to "Uczeń 79", so every name is different and sorts in number order.
    for (int i = 0; i < 80; ++i)
        many += QStringLiteral("INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (3, 'Uczeń %1', 'M');")
                    .arg(i, 2, 10, QLatin1Char('0'));
    Console c(QString::fromUtf8(Groups) + many);
    c.pickTab(2);
    grid::GridView *v = GridForm->tvAllStudents;
    QTreeView *t = v->tree();
    t->expandAll();
    t->setFocus();
    grid::GridModel *m = v->gridModel();
    // Gives the selection as column values and not as record numbers, since a number may stand for
    // another student once a row has been added.
    auto names = [&] {
        QStringList out;
        for (int rec : v->selectedRecords())
            out << DM->qAllStudents.value(rec, 1).toString();
        return out;
    };
    const QModelIndex first = m->indexOfRecord(10, 1), second = m->indexOfRecord(40, 1);
    // The first call replaces the selection and the second adds to it; the Rows flag extends both
    // to whole rows.
    t->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    t->selectionModel()->select(second, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList before = names();
    QCOMPARE(before.size(), 2);
    // The middle of the range, so that both a jump to the top and a jump to the end would be
    // noticed.
    t->verticalScrollBar()->setValue(t->verticalScrollBar()->maximum() / 2);
    const int scroll = t->verticalScrollBar()->value();
    // Without anything to scroll the value would be 0 before and after, and the last comparison
    // would prove nothing.
    QVERIFY(scroll > 0);
    QVERIFY(c.env.sql(QStringLiteral("INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (3, 'Nowy', 'F')")));
    QTest::keyClick(c.main.get(), Qt::Key_F5);
    // 2 students from Groups, 80 from the loop and the one just added.
    QCOMPARE(DM->qAllStudents.recordCount(), 83);
    QCOMPARE(names(), before);
    QCOMPARE(t->verticalScrollBar()->value(), scroll);
}

void TestMainWindow::hintsAreToolTipsOnly()
{
    Console c(QString::fromUtf8(Groups));
    // Commands without a hint are expected to give an empty string: their buttons show no tip at
    // all, not even the command's caption.
    auto tipOf = [&](const char *name) { return toolTipOf(*c.main, name); };
    QCOMPARE(tipOf("acExportToHTML"), QString());
    QCOMPARE(tipOf("acOptions"), QString());
    QCOMPARE(tipOf("acRefresh"), QStringLiteral("Refreshing all the data displayed"));
    QToolTip::hideText();
    // Hovering a button leaves the status bar's panels in place.
    QTest::mouseMove(toolButton(*c.main, "acRefresh"));
    // Lets the events that follow the pointer move be handled, so a message they put in the status
    // bar would be there for the check.
    QCoreApplication::processEvents();
    QVERIFY(c.main->statusPanels[1]->isVisible());
    QCOMPARE(c.main->statusBar()->currentMessage(), QString());
    // The window cannot be made narrower than the tool bars want to be.
    QVERIFY(c.main->minimumWidth() >= c.main->ControlBar->sizeHint().width());
}

void TestMainWindow::focusOfTheWindowItself()
{
    // Another window in front changes nothing about what has the focus in this one.
    Console c(QString::fromUtf8(Groups));
    GroupsForm->tvGroups->setFocus();
    c.main->ActionList->updateActions();
    QVERIFY(c.main->action(QStringLiteral("acActiveGroup"))->isEnabled());
    // A separate top-level window, so it takes the application's focus while the main window keeps
    // its own focus widget.
    QLineEdit other;
    other.show();
    other.activateWindow();
    other.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Proves the setup: from here QApplication::focusWidget() is no widget of the main window. The
    // command and CurrentView() must therefore go by the focus remembered in their own window.
    QCOMPARE(QApplication::focusWidget(), &other);
    c.main->ActionList->updateActions();
    QVERIFY(c.main->action(QStringLiteral("acActiveGroup"))->isEnabled());
    QCOMPARE(c.main->CurrentView(), GroupsForm->tvGroups);
}

// The marks sit on tabs 3 and 4 only, the results and the history. The test first waits for the
// reading at the start to end, then holds the next one back so that the marks can be looked at.
void TestMainWindow::busyMarkWhileListsAreRead()
{
    Console c(QString::fromUtf8(Groups) + "INSERT INTO practice (ID_STUDENT, \"DESC\") VALUES (1, 'Run');",
              QString(), true);
    QTabBar *bar = c.main->TabControl->tabBar();
    // QTRY_VERIFY keeps handling events while it waits, which lets the reads from the start
    // finish. Marks seen later then come from F5 alone.
    QTRY_VERIFY(!DM->loadingLists());
    QVERIFY(bar->tabIcon(4).isNull());
    QCOMPARE(DM->qAllPractices.recordCount(), 1);
    // Refresh reads results and history in the background: their tabs say so, the rest works. The
    // reads are held back here, so the check cannot miss them however fast they are.
    DM->holdLists(true);
    QTest::keyClick(c.main.get(), Qt::Key_F5);
    QVERIFY(DM->loadingLists());
    QVERIFY(!bar->tabIcon(3).isNull() && !bar->tabIcon(4).isNull());
    QCOMPARE(bar->tabToolTip(4), QStringLiteral("Reading the list..."));
    QVERIFY(bar->tabIcon(2).isNull());
    c.pickTab(2);
    QCOMPARE(c.main->CurrentView(), GridForm->tvAllStudents);
    QCOMPARE(bar->tabText(4), QStringLiteral("History"));
    QVERIFY(!bar->tabIcon(4).isNull());
    // Lets the held reads go on. Nothing is checked until events have been handled again, hence
    // the waiting form of the check below.
    DM->holdLists(false);
    // The two lists finish in either order.
    QTRY_VERIFY(bar->tabIcon(4).isNull() && bar->tabIcon(3).isNull());
    QCOMPARE(bar->tabToolTip(4), QString());
}

// Both paths are relative to a temporary directory, and an empty "folder" stands for that
// directory itself. For "x/Backup" neither level exists, so the dialog has to go up two steps to
// reach it.
void TestMainWindow::fileDialogStartsInAFolder_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");
    QTest::newRow("folder there, a name") << "Backup" << true << "qx_1.qxd"
                                          << "Backup";
    QTest::newRow("folder there, no name") << "Backup" << true << ""
                                           << "Backup";
    QTest::newRow("folder missing, a name") << "Backup" << false << "qx_1.qxd"
                                            << "";
    QTest::newRow("folder missing, no name") << "Backup" << false << ""
                                             << "";
    QTest::newRow("two folders missing, no name") << "x/Backup" << false << ""
                                                  << "";
}

void TestMainWindow::fileDialogStartsInAFolder()
{
    // The dialog starts in the folder asked for or the nearest one above it, and the file name
    // field holds the name asked for, never a folder's.
    QFETCH(QString, directory);
    QFETCH(bool, exists);
    QFETCH(QString, fileName);
    QFETCH(QString, folder);
    // New for each row, so a folder that should be missing cannot be left over from the row
    // before.
    QTemporaryDir root;
    if (exists) QVERIFY(QDir(root.path()).mkpath(directory));
    // Saving and opening must behave alike, so each row is run for both.
    for (bool save : {true, false}) {
        ui::FileRequest request;
        request.save = save;
        request.directory = root.filePath(directory);
        request.filter = QStringLiteral("*.qxd (*.qxd)");
        request.defaultSuffix = QStringLiteral("qxd");
        request.fileName = fileName;
        DialogLook seen;
        // What fileDialog() returns is not used, because the dialog is always rejected; only its
        // first look counts.
        QVERIFY(firstLook([&] { ui::fileDialog(request); }, seen));
        QCOMPARE(seen.folder, QDir::cleanPath(root.filePath(folder)));
        QCOMPARE(seen.name, fileName);
    }
}

void TestMainWindow::backupDialogsShowAFileName()
{
    // Whether the backup folder is there or not yet, both dialogs start there: a backup makes it.
    Console c(QString::fromUtf8(Groups));
    // The same cleaned form is used on the expected path, so that only the place is compared and
    // not the way it is written.
    const QString folder = QDir::cleanPath(localPath(backupFolder()));
    DialogLook backup;
    QVERIFY(firstLook([&] { c.main->action(QStringLiteral("acBeckup"))->trigger(); }, backup));
    QCOMPARE(backup.folder, folder);
    // Only the start, the ending and the absence of a slash are fixed; the part between is left
    // open. The message shows the whole name if the check fails.
    QVERIFY2(backup.name.startsWith(QLatin1String("qx_")) && backup.name.endsWith(QLatin1String(".qxd")) &&
                 !backup.name.contains(QLatin1Char('/')),
             qPrintable(backup.name));
    DialogLook restore;
    QVERIFY(firstLook([&] { c.main->action(QStringLiteral("acRestore"))->trigger(); }, restore));
    QCOMPARE(restore.folder, folder);
    // Backup proposes a name, but restoring leaves the field empty for the user to choose an
    // existing file.
    QCOMPARE(restore.name, QString());
}

void TestMainWindow::keysReachTheMenuBar_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opensFile");
    // Alt alone marks the first menu; F10 opens it.
    QTest::newRow("Alt") << int(Qt::Key_Alt) << false;
    QTest::newRow("F10") << int(Qt::Key_F10) << true;
}

void TestMainWindow::keysReachTheMenuBar()
{
    QFETCH(int, key);
    QFETCH(bool, opensFile);
    Console c(QString::fromUtf8(Groups));
    QVERIFY(QTest::qWaitForWindowActive(c.main.get()));
    GroupsForm->tvGroups->setFocus();
    // The key goes to the group list and not to the menu bar, so it has to find its way from the
    // focused widget, as it does for a user.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(c.main->menuBar()->activeAction(), c.main->miFile->menuAction());
    // After Alt the first menu is only marked and no popup exists; after F10 the File menu itself
    // is the popup.
    QCOMPARE(QApplication::activePopupWidget(), opensFile ? c.main->miFile : nullptr);
    // From there the arrows and the menus' letters go on: V opens View.
    QWidget *keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : c.main->menuBar();
    if (opensFile) {
        // Right leads from the open File menu to its neighbour, Edit. The check waits, since the
        // popup may change only after further events.
        QTest::keyClick(keys, Qt::Key_Right);
        QTRY_COMPARE(QApplication::activePopupWidget(), c.main->miEdit);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        // The first Escape may leave the menu bar still active, so a second goes to whatever popup
        // is left, or else to the bar.
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                          : c.main->menuBar(),
                        Qt::Key_Escape);
    } else {
        QTest::keyClick(keys, Qt::Key_V);
        QTRY_COMPARE(QApplication::activePopupWidget(), c.main->miView);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }
}

// The steps run 0, 1, 2, 1, 0, 4, 0. The move from 0 back to 4 and then forward to 0 covers the
// wrap at both ends.
void TestMainWindow::ctrlTabChangesTabs()
{
    Console c(QString::fromUtf8(Groups));
    QVERIFY(QTest::qWaitForWindowActive(c.main.get()));
    GroupsForm->tvGroups->setFocus();
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int tab;
    };
    const Qt::KeyboardModifiers back = Qt::ControlModifier | Qt::ShiftModifier;
    // Shift+Tab arrives as Backtab from the window system; the last tab leads round to the first.
    for (const Step &s :
         {Step{Qt::Key_Tab, Qt::ControlModifier, 1}, Step{Qt::Key_Tab, Qt::ControlModifier, 2},
          Step{Qt::Key_Backtab, back, 1}, Step{Qt::Key_Backtab, back, 0}, Step{Qt::Key_Backtab, back, 4},
          Step{Qt::Key_Tab, Qt::ControlModifier, 0}}) {
        // Changing the tab can move the focus to another form, so the receiver is looked up before
        // each key.
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : c.main.get(), s.key, s.modifiers);
        QCOMPARE(c.main->TabControl->tabIndex(), s.tab);
        QCOMPARE(c.main->currentPage(),
                 s.tab == 0 ? static_cast<QWidget *>(GroupsForm) : static_cast<QWidget *>(GridForm));
    }
}

void TestMainWindow::plusAndMinusOpenAndCloseGroups_data()
{
    QTest::addColumn<int>("modifiers");
    // "+" is a shifted key on most keyboards; both come from the keypad as well.
    QTest::newRow("main keys") << int(Qt::NoModifier);
    QTest::newRow("keypad") << int(Qt::KeypadModifier);
}

void TestMainWindow::plusAndMinusOpenAndCloseGroups()
{
    QFETCH(int, modifiers);
    Console c(QString::fromUtf8(Groups) +
              "INSERT INTO results (id_student, cpm, date) VALUES (1, 120, '2026-10-01 10:00:00'),"
              "(2, 90, '2026-10-02 10:00:00');");
    c.pickTab(3);
    QTreeView *t = GridForm->tvAllResults->tree();
    t->setFocus();
    // Top-level rows are group rows and the students' rows are their children. Opening and closing
    // does not change the model, so this index stays valid throughout.
    const QModelIndex group = t->model()->index(0, 0);
    t->setCurrentIndex(group);
    QVERIFY(!t->isExpanded(group));
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // With the main keys "+" is sent together with Shift, as it is typed; with the keypad it
    // carries the keypad modifier instead. Both have to open the group.
    QTest::keyClick(t, Qt::Key_Plus, mods == Qt::NoModifier ? Qt::ShiftModifier : mods);
    QVERIFY(t->isExpanded(group));
    QTest::keyClick(t, Qt::Key_Minus, mods);
    QVERIFY(!t->isExpanded(group));
    // On a student's row "-" closes the group it is in, and the cursor goes to the group row.
    QTest::keyClick(t, Qt::Key_Plus, mods == Qt::NoModifier ? Qt::ShiftModifier : mods);
    t->setCurrentIndex(t->model()->index(0, 1, group));
    QTest::keyClick(t, Qt::Key_Minus, mods);
    QVERIFY(!t->isExpanded(group));
    // The row alone is not enough, since a child row can have the same number; having no parent
    // shows that the cursor is on the group row.
    QCOMPARE(t->currentIndex().row(), group.row());
    QVERIFY(!t->currentIndex().parent().isValid());
}

void TestMainWindow::menusHaveMnemonics_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Polish") << "pl";
}

void TestMainWindow::menusHaveMnemonics()
{
    // Every menu and every item in it has a letter of its own after "&", one Alt reaches on any
    // keyboard (Polish letters are typed with AltGr).
    QFETCH(QString, language);
    std::unique_ptr<PolishInterface> polish;
    // The language has to be set before the Console builds its menus. Being declared first, the
    // object is also destroyed after the window.
    if (language == QLatin1String("pl")) polish = std::make_unique<PolishInterface>();
    Console c(QString::fromUtf8(Groups));
    c.main->ActionList->updateActions(); // the automatic refresh shows its interval from here on
    // "&&" stands for a literal ampersand, so it is masked first, by two characters so that
    // positions still fit the original text. In "A && &B" the mark is found at 5 and the letter at
    // 6, giving "b". Without a mark, or with one at the very end, the result is a null character,
    // which fails the letter check.
    auto mnemonic = [](const QString &text) {
        const qsizetype at =
            QString(text).replace(QLatin1String("&&"), QLatin1String("__")).indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    // Letters are compared in lower case, so "&S" and "&s" count as the same. Separators have no
    // text and are left out. Limiting the letter to codes below 128 keeps out those such as "ś".
    auto checkUnique = [&](const QString &where, const QList<QAction *> &actions) {
        QString used;
        for (QAction *a : actions) {
            if (a->isSeparator()) continue;
            const QChar m = mnemonic(a->text());
            QX_VERIFY2(m.isLetterOrNumber() && m.unicode() < 128,
                       qPrintable(where + QStringLiteral(": no letter in ") + a->text()));
            QX_VERIFY2(!used.contains(m), qPrintable(where + QStringLiteral(": ") + m +
                                                     QStringLiteral(" twice, in ") + a->text()));
            used += m;
        }
        return true;
    };
    QVERIFY(checkUnique(QStringLiteral("menu bar"), c.main->menuBar()->actions()));
    QList<QMenu *> menus;
    for (QAction *m : c.main->menuBar()->actions())
        menus << m->menu();
    // The language menu hangs below View and not on the bar, so it is added by hand to be checked
    // as well.
    menus << c.main->miLanguage;
    for (QMenu *m : menus)
        QVERIFY(checkUnique(m->title(), m->actions()));
    // Six menus on the bar and the language menu. An empty or shorter list would let the loop
    // above pass without checking everything.
    QCOMPARE(menus.size(), 7);
}

void TestMainWindow::polishInterface()
{
    // Must stand before the Console, because the window takes its texts while it is being built.
    PolishInterface polish;
    Console c(QString::fromUtf8(Groups));
    c.main->ActionList->updateActions();
    QStringList tabs;
    for (int i = 0; i < c.main->TabControl->tabBar()->count(); ++i)
        tabs << c.main->TabControl->tabBar()->tabText(i);
    QCOMPARE(tabs, (QStringList{"Edycja grup", "Aktywne sesje", "Uczniowie", "Wyniki", "Historia"}));
    // Separators become "-", so the comparisons cover the grouping and order of the entries as
    // well as their texts.
    auto texts = [](QMenu *m) {
        QStringList out;
        for (QAction *a : m->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    QStringList titles;
    for (QAction *m : c.main->menuBar()->actions())
        titles << m->text();
    QCOMPARE(titles, (QStringList{"&Plik", "&Edycja", "&Widok", "&Uczniowie", "&Baza danych", "Pomo&c"}));
    QCOMPARE(texts(c.main->miFile),
             (QStringList{"Eksport do &HTML", "Eksport do &XML", "Eksport do &Excela",
                          "Eksport do pliku &tekstowego", "-", "&Drukuj…", "-", "&Opcje", "-", "&Zakończ"}));
    QCOMPARE(texts(c.main->miEdit), (QStringList{"Kopiuj &wszystko", "&Kopiuj zaznaczone",
                                                 "&Zaznacz wszystko", "&Odwróć zaznaczenie"}));
    QCOMPARE(
        texts(c.main->miView),
        (QStringList{"Zakładki u &góry", "Zakładki po &lewej", "Pasek &narzędzi", "Pokaż panel grupo&wania",
                     "Pokaż wskaźnik &rekordu", "Pokaż nagłówki &kolumn", "Pokaż pasek podsu&mowań",
                     "&Automatyczna szerokość kolumn", "-", "&Postępy", "Pra&cownia", "-", "&Język"}));
    QCOMPARE(texts(c.main->miLanguage), (QStringList{"&English", "&Polski"}));
    QCOMPARE(texts(c.main->miStudents),
             (QStringList{"&Tryb edycji", "-", "&Dodaj grupę", "Usuń &grupę", "-", "Dodaj &ucznia",
                          "Usuń ucz&nia", "&Importuj uczniów...", "Cofnij im&port", "-",
                          "Ustaw &aktywną grupę", "-", "&Zatwierdź", "&Cofnij"}));
    QCOMPARE(texts(c.main->miDatabase),
             (QStringList{"&Odśwież", "&Automatyczne odświeżanie danych [45 s]", "-", "&Kopia zapasowa",
                          "O&dtwarzanie kopii zapasowej"}));
    QCOMPARE(texts(c.main->miHelp),
             (QStringList{"&Spis treści pomocy", "Strona &domowa Vornel Soft", "&O programie"}));

    // The tool bars' hints, as a pointer resting on a button shows them.
    auto tipOf = [&](const char *name) { return toolTipOf(*c.main, name); };
    QCOMPARE(tipOf("acExportToHTML"), QString()); // no hint, no tip
    QCOMPARE(tipOf("acRefresh"), QStringLiteral("Odświeża wszystkie wyświetlane dane"));
    QCOMPARE(tipOf("acGrouping"),
             QStringLiteral("Pokazuje panel, w którym wiersze grupuje się, przeciągając nagłówki kolumn"));
    QCOMPARE(
        tipOf("acStudentsEditMode"),
        QStringLiteral("Włącza i wyłącza tryb edycji, w którym można zmieniać grupy, uczniów i ich dane"));
    QToolTip::hideText();
    QCOMPARE(c.main->lblReadOnly->text(),
             QStringLiteral("Dane są tylko do odczytu: można je przeglądać i eksportować"));

    // The Options dialog from its tool button.
    QStringList options;
    // The click does not return until the Options dialog is closed. The texts are therefore
    // collected in the callback, and the dialog is left by its cancel button.
    QVERIFY(answerModal([&] { QTest::mouseClick(toolButton(*c.main, "acOptions"), Qt::LeftButton); },
                        [&](QWidget &dialog) {
                            options << dialog.windowTitle();
                            for (const char *name : {"GroupBox2", "GroupBox1"})
                                options << dialog.findChild<QGroupBox *>(QLatin1String(name))->title();
                            for (const char *name : {"ButtonOK", "cxButton2"})
                                options << dialog.findChild<QPushButton *>(QLatin1String(name))->text();
                            return clickButton(dialog, QStringLiteral("cxButton2"));
                        }));
    QCOMPARE(options,
             (QStringList{"Opcje", "Automatyczne odświeżanie danych", "Zasady dostępu", "OK", "Anuluj"}));

    // A message box, with Qt's own buttons in Polish too: removing a group, declined.
    c.main->action(QStringLiteral("acStudentsEditMode"))->trigger();
    GroupsForm->tvGroups->setFocus();
    QVERIFY(DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 2));
    c.main->ActionList->updateActions();
    QStringList box;
    QVERIFY(answerModal([&] { c.main->action(QStringLiteral("acRemoveGroup"))->trigger(); },
                        [&](QWidget &modal) {
                            auto *b = qobject_cast<QMessageBox *>(&modal);
                            QX_VERIFY(b);
                            box << b->text();
                            for (QAbstractButton *button : b->buttons())
                                box << button->text();
                            // Answering No ends the box, and the count of 3 afterwards shows that
                            // the group was kept.
                            b->button(QMessageBox::No)->click();
                            return true;
                        }));
    QCOMPARE(box, (QStringList{
                      "Czy na pewno usunąć grupę Klasa 1a wraz z danymi wszystkich jej uczniów? Tej operacji "
                      "nie można cofnąć.",
                      "&Tak", "&Nie"}));
    QCOMPARE(DM->tbGroup.recordCount(), 3);
}

void TestMainWindow::languageForTheNextStart()
{
    // View > Language stores the choice and says it holds from the next start; the texts stay.
    Console c(QString::fromUtf8(Groups));
    QAction *polski = c.main->findChild<QAction *>(QStringLiteral("acLanguage_pl"));
    QAction *english = c.main->findChild<QAction *>(QStringLiteral("acLanguage_en"));
    QVERIFY(polski && english);
    QVERIFY(english->isChecked() && !polski->isChecked());
    // Takes the place of the user for the message boxes: it answers with OK and keeps their texts.
    // It has to exist before the first trigger, which already shows a message.
    MessageRecorder said(ui::mbOK);
    polski->trigger();
    QVERIFY(polski->isChecked() && !english->isChecked());
    QCOMPARE(said.texts, QStringList{"The console will be in Polish from its next start."});
    QSettings s(RegIniFile::fileFormat(), QSettings::UserScope, QStringLiteral("VornelSoft"),
                QStringLiteral("QX2"));
    QCOMPARE(s.value(QStringLiteral("Options/Language")).toString(), QStringLiteral("pl"));
    QCOMPARE(interfaceLanguage(), QStringLiteral("pl"));
    // The stored language and the shown one now differ: the setting is Polish while this window
    // keeps its English texts.
    QCOMPARE(c.main->miFile->title(), QStringLiteral("&File"));
    // A window made now shows the choice.
    TfmMain next;
    // The second window is made while the first is still open, so its mark can only come from the
    // stored choice.
    QVERIFY(next.findChild<QAction *>(QStringLiteral("acLanguage_pl"))->isChecked());
    english->trigger();
    QCOMPARE(said.texts.last(), QStringLiteral("The console will be in English from its next start."));
    QCOMPARE(interfaceLanguage(), QStringLiteral("en"));
    // Settings that cannot be written keep the language that was stored, and say so.
    ReadOnlyFolder locked(QFileInfo(s.fileName()).absolutePath());
    // Where the folder cannot be locked the write would succeed, so the rest of the test would
    // check the wrong case.
    if (!locked.ok()) QSKIP("a read-only folder needs root");
    polski->trigger();
    QCOMPARE(said.texts.last(),
             QStringLiteral("The language could not be stored: the settings cannot be written."));
    // Triggering has already moved the mark to Polish, so after the failed write it has to be set
    // back to match the language that is still stored.
    QVERIFY(english->isChecked() && !polski->isChecked());
    QCOMPARE(interfaceLanguage(), QStringLiteral("en"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
