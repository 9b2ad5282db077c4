/*
 * Builds the list of courses in an archive, with a title and a note taken from the text of each
 * member. LoadScenarioList sorts the names, extracts each member through LoadStringsFromArchive,
 * and picks the values with scenarioValue. A member that cannot be read stays in the list, since
 * positions serve as course numbers.
 */
#include "views/ScenarioList.h"

#include "archive/ZLBArchive.h"
#include "common/Codepage.h"

#include <QBuffer>
#include <QCollator>
#include <algorithm>

void LoadLinesFromStream(QIODevice *stream, QStringList &lines)
{
    QByteArray bytes = stream->readAll();
    // Text ends at the first zero byte; whatever follows it is dropped.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
    QString text = fromWin1250(bytes);
    // Pairs go first, otherwise one CR LF would become two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last piece: "a\nb\n" gives two lines, not three.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
}

bool LoadStringsFromArchive(const QString &memberName, TZLBArchive &archive,
                            const std::function<void(QIODevice *, QStringList &)> &load, QStringList &lines)
{
    QBuffer stream;
    try {
        stream.open(QIODevice::ReadWrite);
        archive.ExtractFileToStream(&stream, memberName);
        // Extraction leaves the position at the end, where load would read nothing.
        stream.seek(0);
        load(&stream, lines);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString scenarioValue(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        // The first match wins, and only the first "=" separates: "#TITLE=a=b" gives "a=b".
        if (line.left(eq).compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return QString();
}

void LoadScenarioList(ScenarioList &list, const QString &archiveFile)
{
    list.clear();
    TZLBArchive archive;
    // Course files are text of a few hundred KB: a larger member is listed by its file name, as a
    // damaged one is, instead of being held in memory.
    archive.MaxStreamSize = MaxScenarioSize;
    archive.OpenArchive(archiveFile);
    QStringList names;
    for (int i = 0; i < archive.FileCount(); ++i)
        names << archive.fileInfo(i).fileName();
    // Course numbers are positions in this order: names without regard to letter case.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    for (const QString &name : std::as_const(names)) {
        TScenarioItem item;
        item.FileName = name;
        QStringList lines;
        // The result can be ignored: after a failed extraction lines is still empty, and the title
        // falls back to the file name.
        LoadStringsFromArchive(name, archive, LoadLinesFromStream, lines);
        item.Title = scenarioValue(lines, QStringLiteral("#TITLE"));
        item.Note = scenarioValue(lines, QStringLiteral("#NOTE"));
        if (item.Title.isEmpty()) item.Title = item.FileName;
        list.append(item);
    }
    archive.CloseArchive();
}
