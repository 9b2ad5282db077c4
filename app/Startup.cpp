#include "app/Startup.h"

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/Translations.h"
#include "common/Exceptions.h"
#include "common/Paths.h"
#include "data/DataModule.h"
#include "data/Language.h"
#include "data/PrgReg.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/MessageBoxWidget.h"
#include "support/ELogger.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {
// The large lists are read once the window is first on screen, so it never waits for them. With
// QX_STARTUP_TIMING set, it also says on stderr when the window was first on screen, when the history
// list was read, and when every list was ready, in milliseconds since the epoch, and then ends the
// program: the start-up benchmark reads these lines.
class StartupWatch : public QObject {
public:
    StartupWatch(QObject *parent, bool timing) : QObject(parent), m_timing(timing)
    {
        if (!timing) return;
        connect(&DM->qAllPractices, &db::Query::loadingChanged, this, [this](bool loading) {
            if (loading) return;
            m_readEnd = QDateTime::currentMSecsSinceEpoch();
            finishWhenReady();
        });
    }
    void watch(QWidget *window)
    {
        window->winId();
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Expose && !m_shown && static_cast<QWindow *>(watched)->isExposed()) {
            m_shown = QDateTime::currentMSecsSinceEpoch();
            if (m_timing) std::fprintf(stderr, "shown %lld\n", m_shown);
            QTimer::singleShot(0, this, [this] {
                m_readStart = QDateTime::currentMSecsSinceEpoch();
                if (DM) DM->holdLists(false);
                finishWhenReady();
            });
        }
        return false;
    }

private:
    void finishWhenReady()
    {
        if (!m_timing || !m_shown || m_done || DM->loadingLists()) return;
        m_done = true;
        std::fprintf(stderr, "history %lld %lld\nready %lld\n", m_readStart, m_readEnd,
                     QDateTime::currentMSecsSinceEpoch());
        QCoreApplication::exit(0);
    }
    bool m_timing;
    qint64 m_shown = 0, m_readStart = 0, m_readEnd = 0;
    bool m_done = false;
};

template <typename F> void guarded(F &&step)
{
    try {
        step();
    } catch (const EHalt &) {
        throw;
    } catch (const std::exception &e) {
        handleException(nullptr, e);
    }
}
} // namespace

int runProgram(QxApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("qxmanager"));
    // Not Qt's display name: the window system would add it to the caption a second time.
    ui::setApplicationTitle(QStringLiteral("Tastrel Pro Server"));
    // Messages of every layer come up as the window system's boxes.
    ui::installMessageBox();
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Tango"));
    // A keyboard: the program teaches typing.
    // The program's own icon once installed; the theme's keyboard in a build folder.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("com.vornelsoft.qxmanager"),
                         QIcon::fromTheme(QStringLiteral("input-keyboard"),
                                          QApplication::style()->standardIcon(QStyle::SP_ComputerIcon))));

    AppLogger = new TfmELogger;
    // Beside the program, unless it is installed in the system's folders.
    AppLogger->LogDir = ProgramInstalled() ? userDataPath(QString()) : extractFilePath(ProgramFileName());
    AppLogger->LogFile = QFileInfo(changeFileExt(ProgramFileName(), QStringLiteral(".log"))).fileName();
    AppLogger->ExitOnError = true;
    createRegistryObjects();
    // The language the user chose, before any text is shown; a translation that cannot be read
    // leaves the console in English.
    const QString language = interfaceLanguage();
    if (!installTranslations(language))
        qWarning("qxmanager: no translation for \"%s\" could be read; the console is in English",
                 qUtf8Printable(language));

    int code = 0;
    try {
        DM = new TDM;
        DM->setBackgroundLoading(true);
        DM->holdLists(true);
        auto *watch = new StartupWatch(&app, qEnvironmentVariableIsSet("QX_STARTUP_TIMING"));
        guarded([] { DM->DataModuleCreate(); });
        TfmMain *main = nullptr;
        guarded([&main] {
            main = new TfmMain;
            main->FormCreate();
        });
        if (main) {
            watch->watch(main);
            main->show();
        }
        code = app.exec();
        delete main;
        delete GridForm;
        GridForm = nullptr;
        delete GroupsForm;
        GroupsForm = nullptr;
    } catch (const EHalt &halt) {
        code = halt.exitCode();
    }
    delete DM;
    freeRegistryObjects();
    delete AppLogger;
    return code;
}
