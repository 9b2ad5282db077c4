#pragma once

#include <QString>

// The console in the user's language. The texts of the source are English; another language comes
// from the console's own translation (qxmanager_LANG.qm, shipped as the course file is) and, for Qt's
// dialogs, standard buttons and help search, from Qt's (qtbase_LANG.qm, qt_help_LANG.qm).
// English installs nothing. False when the console's translation cannot be loaded: it stays English.
// The folder, when given, is where the console's translation lies (tests use the build's).
bool installTranslations(const QString &language, const QString &folder = QString());
// Back to the source texts.
void removeTranslations();
