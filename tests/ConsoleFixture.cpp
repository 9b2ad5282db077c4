/*
 * Runs a real main window over a new test database and takes it down again. The order matters: the
 * database is filled, the caller's hook runs and the scenario path is set before the data module
 * starts, and the window comes last. Teardown also resets the global form pointers and the
 * scenario path, so nothing carries over to the next fixture.
 */
#include "app/MainWindow.h"
#include "platform/ui/TabControl.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"

#include <QCoreApplication>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

ConsoleFixture::ConsoleFixture(const QString &setup, const QString &scenarioFile, bool backgroundLists,
                               const std::function<void(TestEnvironment &)> &beforeStart)
{
    env.createDatabase();
    // A console that cannot be set up leaves nothing to test.
    if (!setup.isEmpty() && !env.sql(setup)) qFatal("cannot fill the test database");
    if (beforeStart) beforeStart(env);
    if (!scenarioFile.isEmpty()) TGroupsForm::ScenarioFile = scenarioFile;
    env.startDataModule(backgroundLists);
    main = std::make_unique<TfmMain>();
    main->FormCreate();
    main->show();
    if (!QTest::qWaitForWindowExposed(main.get())) qFatal("the main window was never shown");
}

ConsoleFixture::~ConsoleFixture()
{
    main.reset();
    delete GridForm;
    GridForm = nullptr;
    delete GroupsForm;
    GroupsForm = nullptr;
    TGroupsForm::ScenarioFile = QStringLiteral(QX_SCENARIO_ZLB);
}

void ConsoleFixture::pickTab(int index)
{
    main->TabControl->tabBar()->setCurrentIndex(index);
    QCoreApplication::processEvents();
}

QToolButton *toolButton(TfmMain &main, const char *action)
{
    // A bar without the action gives a null widget, which the cast passes on as null, so the
    // search moves to the next bar.
    for (QToolBar *bar : main.findChildren<QToolBar *>())
        if (auto *b =
                qobject_cast<QToolButton *>(bar->widgetForAction(main.action(QString::fromLatin1(action)))))
            return b;
    return nullptr;
}
