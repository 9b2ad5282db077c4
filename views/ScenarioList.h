#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TZLBArchive;

// One course scenario of the course archive.
struct TScenarioItem {
    QString FileName;
    QString Note;
    QString Title;
};

// Courses in course order: course number k is entry k - 1.
using ScenarioList = QList<TScenarioItem>;

// Reads a whole stream into lines: single-byte (Windows-1250) text cut at CR, LF or CR LF, ending at NUL.
void LoadLinesFromStream(QIODevice *stream, QStringList &lines);

// Extracts one member into memory and hands it to Load; any failure gives false.
bool LoadStringsFromArchive(const QString &memberName, TZLBArchive &archive,
                            const std::function<void(QIODevice *, QStringList &)> &load, QStringList &lines);

// The largest course file read from the archive.
inline constexpr qint64 MaxScenarioSize = 4 * 1024 * 1024;

// Fills the list from the course archive; the archive's error passes to the caller.
void LoadScenarioList(ScenarioList &list, const QString &archiveFile);

// The value of the first "key=value" line whose key matches, ignoring letter case; empty when none.
QString scenarioValue(const QStringList &lines, const QString &key);
