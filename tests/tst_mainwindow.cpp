#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

namespace {
const char *const Groups = R"(
INSERT INTO "group" (ID_GROUP, NAME, DATE) VALUES (1, 'Nauczyciele', '01.09.2026'), (2, 'Klasa 1a', '01.09.2026'),
                                                 (3, 'Klasa 2b', '02.09.2026');
INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (2, 'Anna Nowak', 'F'), (2, 'Jan Kowalski', 'M');
)";

using Console = ConsoleFixture;
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsOnStoredActiveGroup_data();
    void startsOnStoredActiveGroup();
    void tabSwitching();
    void currentGridAndView();
    void setActiveGroupCommand();
    void commandTexts();
    void viewSettings();
    void refreshRule();
};

void TestMainWindow::startsOnStoredActiveGroup_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::newRow("stored group") << QString::fromUtf8(Groups) +
                                         "INSERT INTO config VALUES ('id_group', '3');"
                                  << "Klasa 2b"
                                  << "3";
    QTest::newRow("stored group missing")
        << QString::fromUtf8(Groups) + "INSERT INTO config VALUES ('id_group', '9');"
        << "Nauczyciele"
        << "1";
    QTest::newRow("no stored group") << QString::fromUtf8(Groups) << "Nauczyciele"
                                     << "1";
    QTest::newRow("no groups") << QString() << ""
                               << "0";
}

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
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT count(*) FROM config WHERE param = 'id_group'")).toInt(), 1);
    QCOMPARE(c.main->TabControl->tabIndex(), 0);
    QCOMPARE(c.main->currentPage(), static_cast<QWidget *>(GroupsForm));
}

void TestMainWindow::tabSwitching()
{
    Console c(QString::fromUtf8(Groups));
    QStringList texts;
    for (int i = 0; i < c.main->TabControl->tabBar()->count(); ++i)
        texts << c.main->TabControl->tabBar()->tabText(i);
    QCOMPARE(texts, (QStringList{"Edit Groups", "Active Sessions", "Students", "Results", "History"}));

    const QStringList levels{"", "lvSessions", "lvAllStudents", "lvAllResults", "lvAllPractices"};
    for (int tab : {1, 2, 4, 3}) {
        c.pickTab(tab);
        QCOMPARE(c.main->currentPage(), static_cast<QWidget *>(GridForm));
        QCOMPARE(GridForm->cxGrid->activeLevel(), levels[tab]);
        QVERIFY(GridForm->isVisible());
        QVERIFY(!GroupsForm->isVisible());
    }
    // The grid form stays docked while only the level changes; its column layout is kept.
    // Columns the user moved stay moved across tab changes and a re-read of the data.
    QHeaderView *header = GridForm->tvAllStudents->header();
    const int sex = GridForm->tvAllStudents->gridModel()->columnOf(QStringLiteral("sex"));
    header->moveSection(header->visualIndex(sex), 0);
    c.pickTab(0);
    QCOMPARE(c.main->currentPage(), static_cast<QWidget *>(GroupsForm));
    QVERIFY(!GridForm->isVisible());
    QVERIFY(GroupsForm->isVisible());
    c.pickTab(2);
    DM->SwitchDataSets(true);
    QCOMPARE(header->visualIndex(sex), 0);
    QCOMPARE(GridForm->tvAllStudents->gridModel()->rowCount(), 2);
}

void TestMainWindow::currentGridAndView()
{
    Console c(QString::fromUtf8(Groups));
    c.main->TabControl->tabBar()->setFocus();
    QVERIFY(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }));
    QCOMPARE(c.main->CurrentGrid(), nullptr);
    QCOMPARE(c.main->CurrentView(), nullptr);
    GroupsForm->tvGroups->setFocus();
    QCOMPARE(c.main->CurrentGrid(), GroupsForm->GroupsGrid);
    QCOMPARE(c.main->CurrentView(), GroupsForm->tvGroups);
    GroupsForm->tvStudents->setFocus();
    QCOMPARE(c.main->CurrentGrid(), GroupsForm->StudentsGrid);
    QCOMPARE(c.main->CurrentView(), GroupsForm->tvStudents);
    c.pickTab(3);
    QCOMPARE(c.main->CurrentGrid(), GridForm->cxGrid);
    QCOMPARE(c.main->CurrentView(), GridForm->tvAllResults);
    c.pickTab(1);
    QCOMPARE(c.main->CurrentView(), GridForm->tvSessions);
}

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
    QTest::mouseClick(
        groups->viewport(), Qt::LeftButton, {},
        groups->visualRect(groups->model()->index(0, GroupsForm->tvGroups->gridModel()->columnOf("NAME")))
            .center());
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Klasa 1a"));
    QCOMPARE(GroupsForm->tvStudents->gridModel()->rowCount(), 2);

    // A renamed group keeps the old caption until the command runs again.
    DM->tbGroup.edit();
    DM->tbGroup.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Klasa 1A (renamed)"));
    DM->tbGroup.post();
    QCOMPARE(c.main->windowTitle(), QStringLiteral("Tastrel Pro Server - Nauczyciele"));
    active->trigger();
    QCOMPARE(c.main->windowTitle(), QStringLiteral("Tastrel Pro Server - Klasa 1A (renamed)"));
    QCOMPARE(c.main->statusPanels[1]->text(), QStringLiteral("Klasa 1A (renamed)"));
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT value FROM config WHERE param = 'id_group'")).toString(),
             QStringLiteral("2"));

    c.pickTab(2);
    c.main->ActionList->updateActions();
    QVERIFY(!active->isEnabled());
}

void TestMainWindow::commandTexts()
{
    Console c(QString::fromUtf8(Groups));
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
          Expect{"acRestore", "&Recovering Backup Copy",
                 "Recovering data from the previously created backup verion", "", -1},
          Expect{"acHelpHomePage", "Vornel Soft Home Page",
                 "Launch default browser and open Vornel Soft Home Page", "", 0}}) {
        ui::Action *a = c.main->action(QString::fromLatin1(e.name));
        QVERIFY2(a, e.name);
        QCOMPARE(a->text(), QString::fromLatin1(e.caption));
        QCOMPARE(a->statusTip(), QString::fromLatin1(e.hint));
        QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut)));
        QCOMPARE(a->imageIndex, e.image);
        if (e.image >= 0) QVERIFY(!a->icon().isNull());
    }
    QStringList menus;
    for (QAction *m : c.main->menuBar()->actions())
        menus << m->text();
    QCOMPARE(menus, (QStringList{"&File", "Edit", "&View", "&Students", "&Database", "&Help"}));
    QStringList students;
    for (QAction *a : c.main->miStudents->actions())
        students << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(students, (QStringList{"&Edit mode", "-", "&Add Group", "&Remove Group", "-", "Add &Student",
                                    "Remove Student", "-", "&Set Active Group", "-", "Confirm", "&Undo"}));
    QStringList bar;
    for (QAction *a : c.main->ToolBar1->actions())
        bar << a->objectName();
    QCOMPARE(bar, (QStringList{"acExportToHTML", "acExportToXML", "acExportToText", "acExportToExcel"}));
    QVERIFY(!DM->ilMain.image(60).isNull() && !DM->ilMain.image(61).isNull());
    // Commands whose work is not built here are disabled rather than silent.
    c.main->ActionList->updateActions();
    QVERIFY(!c.main->action(QStringLiteral("acBeckup"))->isEnabled());
    QVERIFY(c.main->action(QStringLiteral("acExit"))->isEnabled());
}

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
    DM->tbGroup.cancel();
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Anna Nowak-Kowalska"));
    c.main->ActionList->updateActions();
    QVERIFY(!refresh->isEnabled());
    apply->trigger();
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE NAME = 'Anna Nowak-Kowalska'"))
                 .toInt(),
             1);
    c.env.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Added elsewhere')"));
    c.main->ActionList->updateActions();
    refresh->trigger();
    QCOMPARE(GroupsForm->tvGroups->gridModel()->rowCount(), 4);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
