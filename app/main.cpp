#include "app/Application.h"
#include "app/Startup.h"
#include "common/NumericLocale.h"
#include "common/TimeZone.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display Qt would abort; say how to run the console instead.
    auto unset = [](const char *name) {
        const char *v = std::getenv(name);
        return !v || !*v;
    };
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "qxmanager: no display found. Run it under a virtual display, for example:\n"
                     "  xvfb-run -a -s '-screen 0 1280x800x24' %s\n",
                     argv[0]);
        return 1;
    }
#endif
#ifdef Q_OS_UNIX
    // An export into a pipe whose reader went away fails with a message, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    keepTimeZoneRules();
    QxApplication app(argc, argv);
    keepNumericLocaleC();
    return runProgram(app);
}
