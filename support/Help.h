#pragma once

#include <QString>
#include <QUrl>

class QHelpEngine;

// The help file: the program's own path with its extension replaced by ".qch" (appended to a name
// without one). When the program is installed and no file lies beside it, the file of the shared
// data folder (share/qxmanager beside the program's bin folder) is taken.
QString helpFileNameFor(const QString &programFile);
// Worked out once, when the program starts.
QString HelpFileName();
// Puts another file in its place, and the engine with it: for tests and tools.
void useHelpFile(const QString &file);

// The one help engine of the program, over HelpFileName(); its collection and search index are
// kept in the user's cache folder. Null, with the engine's reason in *error, when it cannot be set
// up.
QHelpEngine *helpEngine(QString *error = nullptr);
// The page of a context number (the keyword ids of the help file); empty when there is none.
QUrl helpPageForContext(int context);
