#include "data/Backup.h"

#include "archive/ZLBArchive.h"
#include "common/FileOps.h"
#include "common/OutputFile.h"
#include "common/Paths.h"
#include "platform/db/SchemaCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

namespace {
const QString DatabaseName = QString::fromLatin1(db::Location::FileName);

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The schema is a resource inside the program, so no file beside it is needed; it is read again at
// each call.
QString schemaSql()
{
    QFile f(QStringLiteral(":/data/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw EBackupError(
            QCoreApplication::translate("backup", "The shared schema is missing from the program"));
    return QString::fromUtf8(f.readAll());
}

} // namespace

QString MakeBackupFileName(const QDateTime &now)
{
    // Zero-padded fields from the year down to the second make the names sort by time. Two backups
    // started within the same second get the same name.
    return QStringLiteral("qx_") + now.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss")) +
           QStringLiteral(".qxd");
}

QString backupFolder()
{
    // ProgramPath keeps the backslash of its argument, so on POSIX the result has to go through
    // localPath before it is used, as backupDatabase does with its file name.
    return ProgramInstalled() ? userDataPath(QStringLiteral("Backup"))
                              : ProgramPath(QStringLiteral(".\\Backup"));
}

namespace {
// A folder for a backup's working files beside the backup, so that the archive is renamed, never
// copied, into place.
std::unique_ptr<QTemporaryDir> stagingBeside(const QFileInfo &target)
{
    // A FIFO or a device has no folder of its own to work in: the system's temporary one serves.
    const QString dir = isSpecialFile(target.absoluteFilePath()) ? QDir::tempPath() : target.absolutePath();
    // Tested first, so that a missing folder gets a message of its own and not the general one
    // about writing.
    if (!QFileInfo(dir).isDir())
        throw EBackupError(
            QCoreApplication::translate("backup", "The folder %1 does not exist").arg(native(dir)));
    // QTemporaryDir fills the XXXXXX with random characters and removes the folder with its
    // contents when it is destroyed. The caller therefore has to hold the returned pointer for as
    // long as it needs the snapshot.
    auto staging = std::make_unique<QTemporaryDir>(
        QDir(dir).filePath(QLatin1String(fileops::TempPrefix) + QLatin1String("backup~XXXXXX")));
    if (!staging->isValid())
        throw EBackupError(QCoreApplication::translate("backup", "Cannot write in the folder %1: %2")
                               .arg(native(dir), staging->errorString()));
    return staging;
}

// Writes File's bytes into Target in order; false with the reason when a read or write failed.
bool sendFile(const QString &file, const QString &target, const std::atomic<bool> *cancel, QString *error)
{
    QFile in(file);
    OutputFile out(target);
    out.setCancel(cancel);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    if (!out.open()) {
        *error = out.errorString();
        return false;
    }
    // Both steps have to succeed: copyFrom alone leaves the output unfinished. Its read errors are
    // reported through the output too, which is why the reason comes from there and not from the
    // input.
    if (!out.copyFrom(in) || !out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

// Packs a snapshot as the member qx.db of the backup archive Target.
void packBackup(const QString &snapshot, const QFileInfo &target, const BackupProgress &progress)
{
    const bool special = isSpecialFile(target.absoluteFilePath());
    const QString dir = special ? QFileInfo(snapshot).absolutePath() : target.absolutePath();
    // The archive takes a name of its own first, so a backup being replaced stays whole until the
    // new one is.
    const QString temp = QDir(dir).filePath(fileops::tempName(target.fileName()));
    TZLBArchive archive;
    archive.CompressionLevel = TFileCompressionLevel::fcDefault;
    archive.CreateArchive(temp);
    archive.OnProgress = [&](const QString &msg, int percent) {
        if (!msg.startsWith(QLatin1String("Updating "))) return;
        progress.tell(QCoreApplication::translate("backup", "Compressing"), percent);
        progress.checkCancel();
    };
    QStringList files{snapshot};
    const bool written = archive.AddFiles(files);
    archive.OnProgress = nullptr;
    archive.CloseArchive();
    if (!written) {
        QFile::remove(temp);
        progress.checkCancel();
        throw EBackupError(archive.LastError().replace(temp, native(target.absoluteFilePath())));
    }
    QString error;
    if (special) {
        // A FIFO or a device takes the finished archive's bytes; it is never replaced by a file.
        const bool sent = sendFile(temp, target.absoluteFilePath(), progress.cancel, &error);
        QFile::remove(temp);
        if (!sent)
            throw EBackupError(QCoreApplication::translate("backup", "Cannot write the backup %1: %2")
                                   .arg(native(target.absoluteFilePath()), error));
        return;
    }
    // The whole class's names and results: for the teacher's account alone.
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!fileops::replaceFile(temp, target.absoluteFilePath(), &error)) {
        QFile::remove(temp);
        throw EBackupError(QCoreApplication::translate("backup", "Cannot write the backup %1: %2")
                               .arg(native(target.absoluteFilePath()), error));
    }
    fileops::syncDirectory(dir, &error);
}
} // namespace

SnapshotStats backupDatabase(const db::Location &where, const QString &fileName,
                             const BackupProgress &progress)
{
    // Never a file of the data directory.
    const QStringList forbidden = where.onServer() ? QStringList() : QStringList{localPath(where.directory)};
    // Asked before any work begins, so a refused target costs no snapshot. A database on a server
    // adds no folder to the forbidden ones.
    const QString refusal = outputRefusal(localPath(fileName), forbidden);
    if (!refusal.isEmpty()) throw EBackupError(refusal);
    const QFileInfo target(localPath(fileName));
    // Held until the function returns, because the check and the packing both read the snapshot
    // inside it.
    const std::unique_ptr<QTemporaryDir> staging = stagingBeside(target);
    const QString snapshot = staging->filePath(DatabaseName);
    SnapshotStats stats;
    try {
        stats = db::snapshot(where, snapshot, schemaSql(), progress);
    } catch (const EBackupError &e) {
        // Only an unreadable source gets the longer message saying that no backup was written. The
        // bare throw passes other errors on with their own type and text.
        if (!dynamic_cast<const db::ENotADatabase *>(&e) && !dynamic_cast<const db::EDamagedDatabase *>(&e))
            throw;
        throw EBackupError(QCoreApplication::translate(
                               "backup", "The database %1 cannot be read (%2), so no backup was written")
                               .arg(where.describe(), e.message()));
    }
    progress.checkCancel();
    // A backup that could never be restored is no backup: an empty or damaged file is said now.
    progress.tell(QCoreApplication::translate("backup", "Checking the copy"), 0);
    const QStringList problems = checkDatabase(snapshot, progress.cancel);
    // A stopped check also returns a list that is not empty, so the cancel has to be asked for
    // before the list is taken as a sign of damage.
    progress.checkCancel();
    if (!problems.isEmpty())
        throw EBackupError(QCoreApplication::translate(
                               "backup", "The database %1 is not sound, so no backup was written: %2")
                               .arg(where.describe(), problems.join(QLatin1String("; "))));
    packBackup(snapshot, target, progress);
    return stats;
}

SnapshotStats backupDatabase(const QString &dataDir, const QString &fileName, const BackupProgress &progress)
{
    return backupDatabase(db::Location::inDirectory(dataDir), fileName, progress);
}

// An error thrown by the check, or by loading the schema, becomes the single entry of the list.
// Callers therefore have one test for soundness, an empty list, and need no handler for
// EBackupError.
QStringList checkDatabase(const QString &file, const std::atomic<bool> *cancel)
{
    try {
        return db::checkCopy(file, schemaSql(), cancel);
    } catch (const EBackupError &e) {
        return {e.message()};
    }
}

QStringList missingIndexes(const QString &file)
{
    return db::missingIndexes(file, schemaSql());
}

void installSharedSchema()
{
    db::setSharedSchema(schemaSql());
}

QStringList checkSchema(const db::Location &where)
{
    try {
        return db::checkSchema(where, schemaSql());
    } catch (const EBackupError &e) {
        return {e.message()};
    }
}

namespace {
EBackupError notSound(const QString &backup, const QStringList &problems)
{
    return EBackupError(QCoreApplication::translate("backup", "The database in %1 is not sound: %2")
                            .arg(native(localPath(backup)), problems.join(QLatin1String("; "))));
}

// Opens the backup archive and unpacks it into Staging with every member checked against its CRC;
// gives the unpacked database, with a rollback journal.
QString unpackBackup(const QString &fileName, const QString &staging, const BackupProgress &progress)
{
    const QString shown = native(localPath(fileName));
    TZLBArchive archive;
    try {
        archive.OpenArchive(fileName);
    } catch (const Exception &e) {
        throw EBackupError(QCoreApplication::translate("backup", "%1 cannot be read as a backup: %2")
                               .arg(shown, e.message()));
    }
    // Another archiver may have stored the database with a folder path: its name decides.
    int members = 0;
    for (int i = 0; i < archive.FileCount(); ++i)
        if (archive.fileInfo(i).fileName().compare(DatabaseName, Qt::CaseInsensitive) == 0) ++members;
    // With two members of that name the choice would depend on their order in the archive, so the
    // restore is refused instead.
    if (members > 1)
        throw EBackupError(QCoreApplication::translate(
                               "backup", "%1 holds %2 files named %3: which one to restore is not clear")
                               .arg(shown)
                               .arg(members)
                               .arg(DatabaseName));
    if (members == 0) {
        // This only picks the message: one member ending in .dat or .idx is enough for the wording
        // about older table files. Both outcomes throw.
        bool oldTables = false;
        for (int i = 0; i < archive.FileCount(); ++i) {
            const QString name = archive.fileInfo(i).fileName().toLower();
            oldTables =
                oldTables || name.endsWith(QLatin1String(".dat")) || name.endsWith(QLatin1String(".idx"));
        }
        throw EBackupError(
            oldTables
                ? QCoreApplication::translate("backup",
                                              "%1 holds the table files of an older version of the console "
                                              "and no %2, so it cannot be restored")
                      .arg(shown, DatabaseName)
                : QCoreApplication::translate("backup",
                                              "%1 is not a backup of this console's database: it holds no %2")
                      .arg(shown, DatabaseName));
    }
    archive.CheckCRC = true;
    archive.OnProgress = [&](const QString &msg, int percent) {
        if (!msg.startsWith(QLatin1String("Extracting "))) return;
        progress.tell(QCoreApplication::translate("backup", "Checking the backup"), percent);
        progress.checkCancel();
    };
    try {
        archive.ExtractFiles(staging + QLatin1Char('/'));
    } catch (const EZLBArchive &e) {
        // The member's index is taken from the text of the archive's message, so this pattern has
        // to match that wording exactly: File (2) is corrupt leads to the name of member 2.
        // Another text falls through to the general message below.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^File \\((\\d+)\\) is corrupt$")).match(e.message());
        if (m.hasMatch())
            throw EBackupError(
                QCoreApplication::translate("backup", "%1 is damaged: its member %2 fails the CRC check")
                    .arg(shown, archive.fileInfo(m.captured(1).toInt()).fileName()));
        throw EBackupError(
            QCoreApplication::translate("backup", "%1 cannot be unpacked: %2").arg(shown, e.message()));
    } catch (const EInOutError &e) {
        throw EBackupError(
            QCoreApplication::translate("backup", "%1 cannot be unpacked: %2").arg(shown, e.message()));
    }
    archive.OnProgress = nullptr;
    archive.CloseArchive();
    const QString staged = QDir(staging).filePath(DatabaseName);
    // The live database keeps its journal whatever the backup's copy had (the data directory may be
    // a network share).
    if (const QString why = db::settleCopy(staged); !why.isEmpty()) throw notSound(fileName, {why});
    progress.checkCancel();
    return staged;
}
} // namespace

void restoreDatabase(const QString &fileName, const db::Location &where, const BackupProgress &progress)
{
    std::unique_ptr<db::Replacement> replacement;
    QString staged;
    std::unique_ptr<QTemporaryDir> staging;
    std::unique_ptr<fileops::WorkingHold> hold;
    try {
        replacement = db::replacement(where, schemaSql());
        // Unpacked where no one else can reach the copy between its check and its use.
        const QString dir = replacement->stagingFolder();
        staging = std::make_unique<QTemporaryDir>(
            QDir(dir).filePath(QLatin1String(fileops::TempPrefix) + QLatin1String("restore~XXXXXX")));
        if (!staging->isValid())
            throw EBackupError(QCoreApplication::translate("backup", "Cannot write in the folder %1: %2")
                                   .arg(native(dir), staging->errorString()));
        hold = std::make_unique<fileops::WorkingHold>(staging->path());
        replacement->prepare(progress);
        staged = unpackBackup(fileName, staging->path(), progress);
        // Before anything of ours writes into the copy: what its schema holds beyond the shared one
        // (a trigger) would run then.
        if (const QStringList problems =
                db::checkSchema(db::Location::inDirectory(staging->path()), schemaSql());
            !problems.isEmpty())
            throw notSound(fileName, problems);
    } catch (const EBackupError &e) {
        throw EBackupError(e.message() + QStringLiteral(". ") + db::notChanged());
    }
    replacement->replace(staged, progress, [&] {
        progress.tell(QCoreApplication::translate("backup", "Checking the database"), 0);
        const QStringList problems = checkDatabase(staged, progress.cancel);
        progress.checkCancel();
        if (!problems.isEmpty()) throw notSound(fileName, problems);
    });
}

void restoreDatabase(const QString &fileName, const QString &dataDir, const BackupProgress &progress)
{
    restoreDatabase(fileName, db::Location::inDirectory(dataDir), progress);
}
