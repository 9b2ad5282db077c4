/*
 * Sorts the exceptions that escape Qt event handlers: EAbort is dropped, EHalt ends the process
 * with its own exit code, and other std::exception objects go to AppLogger or, when there is none,
 * to qCritical.
 */
#include "app/Application.h"

#include "common/Exceptions.h"
#include "support/ELogger.h"

#include <cstdlib>

QxApplication::QxApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationVersion(QStringLiteral(QX_VERSION));
}

void handleException(QObject *sender, const std::exception &e)
{
    // Both control exceptions are tested before the logger is reached, so neither of them gets
    // logged.
    if (dynamic_cast<const EAbort *>(&e)) return;
    if (auto *halt = dynamic_cast<const EHalt *>(&e)) std::exit(halt->exitCode());
    if (AppLogger) {
        try {
            AppLogger->LogException(sender, e);
            return;
        } catch (const std::exception &inner) {
            // The logger itself failed (an unwritable log): say so where it can still be seen, and end.
            qCritical("%s: %s", qUtf8Printable(exceptionClassName(e)), qUtf8Printable(exceptionMessage(e)));
            qCritical("%s: %s", qUtf8Printable(exceptionClassName(inner)),
                      qUtf8Printable(exceptionMessage(inner)));
            std::exit(1);
        }
    }
    qCritical("%s: %s", qUtf8Printable(exceptionClassName(e)), qUtf8Printable(exceptionMessage(e)));
}

bool QxApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        handleException(receiver, e);
    }
    // Reached only after an exception was handled: the event is reported as not processed.
    return false;
}
