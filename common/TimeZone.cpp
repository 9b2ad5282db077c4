/*
 * Points TZ at /etc/localtime on Unix, provided that file exists.
 */
#include "common/TimeZone.h"

#include <QFileInfo>
#include <QtGlobal>

void keepTimeZoneRules()
{
#if defined(Q_OS_UNIX)
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime"))) return;
    qputenv("TZ", ":/etc/localtime");
#endif
}
