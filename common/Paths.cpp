/*
 * Turns program-relative, configured and per-user names into full paths. The running program's
 * file name is the root for shipped files, and the installed layout is inferred from where the
 * search for one of them ends. Configured paths go through localPath before they are split or
 * resolved, so the code after it can look for forward slashes.
 */
#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ProgramFileName()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QString ProgramPath(const QString &name)
{
    return extractFilePath(ProgramFileName()) + name;
}

QString shippedFileFor(const QString &programFile, const QString &name)
{
    const QDir folder = QFileInfo(QDir::cleanPath(QDir().absoluteFilePath(programFile))).dir();
    const QString beside = folder.filePath(name);
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = QDir::cleanPath(folder.filePath(QStringLiteral("../share/qxmanager/") + name));
    return QFileInfo::exists(installed) ? installed : beside;
}

QString ProgramDataFile(const QString &name)
{
    return shippedFileFor(ProgramFileName(), name);
}

bool installedLayoutFor(const QString &programFile)
{
    const QString course = QStringLiteral("scenario.zlb");
    const QDir folder = QFileInfo(QDir::cleanPath(QDir().absoluteFilePath(programFile))).dir();
    // The search falls back to the name beside the program, so a different answer means the file
    // exists only in the shared folder: for a program in /usr/bin,
    // /usr/share/qxmanager/scenario.zlb.
    return shippedFileFor(programFile, course) != folder.filePath(course);
}

bool ProgramInstalled()
{
    // Worked out once, so the answer stays the same while the program runs.
    static const bool installed = installedLayoutFor(ProgramFileName());
    return installed;
}

QString userDataPath(const QString &name)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/qxmanager");
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

QString localPath(const QString &configured)
{
#ifdef Q_OS_WIN
    return configured;
#else
    QString p = configured;
    return p.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
}

QString expandFileName(const QString &configured, const QString &baseDir)
{
    const QString p = localPath(configured);
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(localPath(baseDir)).absoluteFilePath(p)));
}

QString extractFilePath(const QString &fileName)
{
    const QString local = localPath(fileName);
    const int slash = local.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    const int back = local.lastIndexOf(QLatin1Char('\\'));
    const int cut = std::max(slash, back);
#else
    const int cut = slash;
#endif
    return cut < 0 ? QString() : fileName.left(cut + 1);
}

QString changeFileExt(const QString &fileName, const QString &ext)
{
    const QString dir = extractFilePath(fileName);
    QString base = fileName.mid(dir.size());
    // The folder is already cut off, so its dots do not count. Only the last extension goes:
    // x.tar.gz with .zip gives x.tar.zip.
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) base.truncate(dot);
    return dir + base + ext;
}
