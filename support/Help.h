#pragma once

#include <QString>
#include <QUrl>

class QHelpEngine;

// The help file: the program's own path with its extension replaced by ".qch" (appended to a name
// without one). When the program is installed and no file lies beside it, the file of the shared
// data folder (share/qxmanager beside the program's bin folder) is taken. Another language's manual
// lies beside the English one, "_pl" added to its name; without it the English one is taken.
QString helpFileNameFor(const QString &programFile, const QString &language = QStringLiteral("en"));
// The file of the interface's language; the English one is worked out once, when the program starts.
QString HelpFileName();
// Puts another English file in its place (its translations beside it), and the engine with it: for
// tests and tools.
void useHelpFile(const QString &file);
// Lets the engine go, and the help window with it, when the interface's language has changed since
// it was made, so that the help opened next is in that language. For the commands that open help.
void followInterfaceLanguage();

// The one help engine of the program, over HelpFileName(); its collection and search index are
// kept in the user's cache folder, one per language. Null, with the engine's reason in *error, when it cannot
// be set up.
QHelpEngine *helpEngine(QString *error = nullptr);
// The page of a context number (the keyword ids of the help file); empty when there is none.
QUrl helpPageForContext(int context);
