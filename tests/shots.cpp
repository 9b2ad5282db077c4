// Renders the console's tabs to PNG files, for looking at the screens without a desktop:
// shots DATADIR OUTDIR [WIDTH HEIGHT] [--language=pl]
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/MsgDialog.h"
#include "app/Translations.h"
#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "platform/ui/FileDialog.h"
#include "support/AboutForm.h"
#include "support/Help.h"
#include "support/HelpBrowser.h"
#include "support/HelpWindow.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"
#include "views/ImportStudentsForm.h"
#include "views/ProgressChartForm.h"

#include <QDir>
#include <QFileDialog>
#include <QHelpEngine>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QIcon>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

int main(int argc, char **argv)
{
    QxApplication app(argc, argv);
    // The language, wherever it stands among the arguments.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith(QLatin1String("--language="))) continue;
        if (!installTranslations(arg.mid(11), QStringLiteral(QX_TRANSLATIONS_DIR))) return 2;
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        break;
    }
    if (argc < 3) return 2;
    QIcon::setThemeName(QStringLiteral("Tango"));
    QTemporaryDir reg;
    useDataDirectory(reg.path(), QString::fromLocal8Bit(argv[1]));
    TGroupsForm::ScenarioFile = QStringLiteral(QX_SCENARIO_ZLB);
    createRegistryObjects();
    DM = new TDM;
    // As the program does: the large lists come from another thread.
    DM->setBackgroundLoading(true);
    DM->DataModuleCreate();
    TfmMain main;
    main.FormCreate();
    main.resize(argc > 4 ? QString::fromLocal8Bit(argv[3]).toInt() : 1000,
                argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : 620);
    main.show();
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    // The history while it is still being read, then the rest once every list is there.
    main.TabControl->tabBar()->setCurrentIndex(4);
    QTest::qWait(20);
    if (DM->loadingLists()) main.grab().save(QStringLiteral("%1/tab4-loading.png").arg(out));
    if (!QTest::qWaitFor([] { return !DM->loadingLists(); }, 600000)) return 1;
    QTest::qWait(100);
    for (int tab = 0; tab < 5; ++tab) {
        main.TabControl->tabBar()->setCurrentIndex(tab);
        QTest::qWait(50);
        if (tab == 3) {
            // Open the first group, as a teacher would.
            QTreeView *t = GridForm->tvAllResults->tree();
            t->expand(t->model()->index(0, 0));
            QTest::qWait(50);
        }
        if (tab == 4) {
            QTreeView *t = GridForm->tvAllPractices->tree();
            const QModelIndex g = t->model()->index(0, 0);
            t->expand(g);
            t->expand(t->model()->index(0, 0, g));
            QTest::qWait(50);
        }
        main.grab().save(QStringLiteral("%1/tab%2.png").arg(out).arg(tab));
    }
    // The progress of a student of the results list, then of the student's group.
    main.TabControl->tabBar()->setCurrentIndex(3);
    QTest::qWait(50);
    {
        QTreeView *t = GridForm->tvAllResults->tree();
        const QModelIndex g = t->model()->index(0, 0);
        t->expand(g);
        t->setFocus();
        t->setCurrentIndex(t->model()->index(2, 1, g));
        QTest::qWait(50);
        main.ActionList->updateActions();
        main.action(QStringLiteral("acProgress"))->trigger();
        ProgressChartForm *chart = ProgressChartForm::instance();
        chart->resize(820, 600);
        QTest::qWait(200);
        chart->grab().save(QStringLiteral("%1/progress-student.png").arg(out));
        chart->setMode(ProgressChartForm::Mode::Group);
        QTest::qWait(200);
        chart->grab().save(QStringLiteral("%1/progress-group.png").arg(out));
        chart->close();
    }
    // A class list looked at before the import, with a row of each kind.
    {
        QTemporaryDir lists;
        const QString file = lists.filePath(QStringLiteral("klasa-1a.csv"));
        writeFile(file,
                  QStringLiteral("Nazwisko;Imię;Płeć\r\nNowak;Łucja;K\r\nBąk;Olek;M\r\nKamińska;Zofia;ona\r\n"
                                 "Lis;Adam;?\r\nNowak;Łucja;K\r\n;;\r\nWiśniewski;Tomasz;M\r\n")
                      .toUtf8());
        ImportStudentsForm form(2, DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), &main);
        form.resize(640, 480);
        form.show();
        form.LoadFile(file);
        QTest::qWait(100);
        form.grab().save(QStringLiteral("%1/import.png").arg(out));
    }
    // The editor in edit mode, a student's name cell open.
    main.TabControl->tabBar()->setCurrentIndex(0);
    // The command is enabled on this tab once the window has looked again.
    main.ActionList->updateActions();
    main.action(QStringLiteral("acStudentsEditMode"))->trigger();
    QTreeView *students = GroupsForm->tvStudents->tree();
    const QModelIndex name =
        students->model()->index(1, GroupsForm->tvStudents->gridModel()->columnOf(QStringLiteral("NAME")));
    students->setFocus();
    students->setCurrentIndex(name);
    students->edit(name);
    QTest::qWait(50);
    main.grab().save(QStringLiteral("%1/tab0-edit.png").arg(out));
    GroupsForm->CommitEditors();
    // The View menu as the keyboard opens it.
    main.menuBar()->setActiveAction(main.miView->menuAction());
    QTest::qWait(100);
    main.miView->grab().save(QStringLiteral("%1/menu-view.png").arg(out));
    main.miView->close();
    // The Options dialog as it opens from the tool bar.
    QTimer::singleShot(200, [&] {
        if (QWidget *options = QApplication::activeModalWidget()) {
            options->grab().save(QStringLiteral("%1/options.png").arg(out));
            options->close();
        }
    });
    main.action(QStringLiteral("acOptions"))->trigger();
    // The question before a restore, answered No; then the save dialog of an export, cancelled.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *question = qobject_cast<TMessageForm *>(modal)) {
            question->grab().save(QStringLiteral("%1/message.png").arg(out));
            question->done(mrNo);
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            QTest::qWait(100);
            dialog->grab().save(QStringLiteral("%1/file-dialog.png").arg(out));
            dialog->reject();
        }
    });
    poll.start(50);
    const ui::FileHandler real =
        ui::setFileHandler([](ui::FileRequest &) { return QStringLiteral("backup.qxd"); });
    main.action(QStringLiteral("acRestore"))->trigger();
    ui::setFileHandler(real);
    main.TabControl->tabBar()->setCurrentIndex(2);
    QTest::qWait(50);
    main.ActionList->updateActions();
    main.action(QStringLiteral("acExportToHTML"))->trigger();
    poll.stop();

    // The help window on a page with a picture, then its search for "backup"; the About box.
    useHelpFile(QStringLiteral(QX_HELP_FILE));
    HelpWindow *help = HelpWindow::showHelp();
    help->resize(1000, 680);
    help->browser()->setSource(QUrl(help->browser()->source().toString().replace(
        QStringLiteral("index.html"), QStringLiteral("tab-results.html"))));
    QTest::qWait(200);
    help->grab().save(QStringLiteral("%1/help-page.png").arg(out));
    QHelpSearchEngine *search = helpEngine()->searchEngine();
    QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
    search->reindexDocumentation();
    indexed.wait(60000);
    help->panes()->setCurrentIndex(2);
    auto *query = help->findChild<QHelpSearchQueryWidget *>();
    query->setSearchInput(QStringLiteral("backup"));
    QSignalSpy found(search, &QHelpSearchEngine::searchingFinished);
    search->search(QStringLiteral("backup"));
    found.wait(30000);
    QTest::qWait(200);
    help->grab().save(QStringLiteral("%1/help-search.png").arg(out));
    help->close();
    auto *about = new TfrmAbout;
    about->show();
    QTest::qWait(200);
    about->grab().save(QStringLiteral("%1/about.png").arg(out));
    about->close();
    return 0;
}
