#include "app/Startup.h"

#include "app/Application.h"
#include "app/MainWindow.h"
#include "common/Exceptions.h"
#include "common/Paths.h"
#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "platform/ui/MessageBox.h"
#include "support/ELogger.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"

#include <QFileInfo>
#include <QIcon>
#include <QStyle>

namespace {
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
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Tango"));
    // A keyboard: the program teaches typing.
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("input-keyboard"), QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)));

    AppLogger = new TfmELogger;
    AppLogger->LogDir = extractFilePath(ProgramFileName());
    AppLogger->LogFile = QFileInfo(changeFileExt(ProgramFileName(), QStringLiteral(".log"))).fileName();
    AppLogger->ExitOnError = true;
    createRegistryObjects();

    int code = 0;
    try {
        DM = new TDM;
        guarded([] { DM->DataModuleCreate(); });
        TfmMain *main = nullptr;
        guarded([&main] {
            main = new TfmMain;
            main->FormCreate();
        });
        if (main) main->show();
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
