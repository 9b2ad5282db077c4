#pragma once

#include <QString>

// Full file name of the running program.
QString ProgramFileName();
// The program's directory with its trailing separator, followed by Name as it stands.
QString ProgramPath(const QString &name);
// A file the program ships, by name: beside the program, or, for an installed program with nothing
// beside it, in the shared data folder share/qxmanager next to the program's bin folder. The name
// beside the program when neither exists.
QString shippedFileFor(const QString &programFile, const QString &name);
QString ProgramDataFile(const QString &name);
// Whether the program runs installed: the files it ships lie in share/qxmanager, none beside it.
// Its folder is then the system's, not a place to write to.
bool installedLayoutFor(const QString &programFile);
bool ProgramInstalled();
// A folder or file in the user's own data folder for the program (qxmanager under the desktop's data
// folder), with that folder created; where an installed program keeps its log and its backups.
QString userDataPath(const QString &name);
// A configured path as the file system takes it: backslashes are separators on POSIX too.
QString localPath(const QString &configured);
// Full, resolved path of a configured path, relative ones taken from baseDir.
QString expandFileName(const QString &configured, const QString &baseDir);
// Directory part of a file name, with its trailing separator.
QString extractFilePath(const QString &fileName);
QString changeFileExt(const QString &fileName, const QString &ext);
