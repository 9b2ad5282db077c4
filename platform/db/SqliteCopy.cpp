#include "platform/db/CopySteps.h"
#include "platform/db/PageSwap.h"
#include "platform/db/SchemaCheck.h"
#include "platform/db/SessionLock.h"
#include "platform/db/SqliteHandle.h"

#include "common/FileOps.h"
#include "common/Paths.h"
#include "common/Percent.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <future>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <sqlite3.h>

namespace db::copy {
namespace {
// One copy step keeps the workstations' writes waiting about this long at most.
constexpr qint64 StepTargetMs = 200;
// After this many fresh starts forced by writes between steps, the rest is copied in one step.
constexpr int MaxRestarts = 3;
const QString DatabaseName = QString::fromLatin1(Location::FileName);

// The cause as the system gave it (a full disk, a file too large), else the engine's words.
// The engine keeps no system error for a copy step, so the caller passes errno as the step left it.
QString engineError(sqlite3 *db, int rc, int stepErrno)
{
    if ((rc & 0xff) == SQLITE_FULL) return QCoreApplication::translate("backup", "No space left on device");
    int err = sqlite3_system_errno(db);
    if (!err && (rc & 0xff) == SQLITE_IOERR) err = stepErrno;
    if (err) return QString::fromLocal8Bit(std::strerror(err));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// Copies Source's pages into Target's through the engine's online backup, in steps that release the
// source between them; a write by another program in a gap makes the engine begin again.
SnapshotStats copyPages(sqlite3 *target, sqlite3 *source, bool inOneStep, const QString &stage,
                        const BackupProgress &progress, bool cancellable)
{
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) throw EBackupError(QString::fromUtf8(sqlite3_errmsg(target)));
    struct Finish {
        sqlite3_backup *b;
        ~Finish() { sqlite3_backup_finish(b); }
    } finish{backup};

    SnapshotStats stats;
    int step = inOneStep ? -1 : 2048;
    int lastRemaining = -1, lastTotal = -1;
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        if (cancellable) progress.checkCancel();
        QElapsedTimer held;
        held.start();
        errno = 0;
        const int rc = sqlite3_backup_step(backup, step);
        const int stepErrno = errno;
        const qint64 ms = held.elapsed();
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (waiting.elapsed() > BusyDeadlineMs) throw EBackupError(busyTooLong());
            QThread::msleep(20);
            continue;
        }
        if ((rc & 0xff) == SQLITE_NOTADB) throw ENotADatabase(QString::fromUtf8(sqlite3_errstr(rc)));
        if ((rc & 0xff) == SQLITE_CORRUPT) throw EDamagedDatabase(QString::fromUtf8(sqlite3_errstr(rc)));
        if (rc != SQLITE_OK && rc != SQLITE_DONE) throw EBackupError(engineError(target, rc, stepErrno));
        waiting.restart();
        ++stats.steps;
        stats.longestHoldMs = std::max(stats.longestHoldMs, ms);
        const int total = sqlite3_backup_pagecount(backup);
        const int remaining = sqlite3_backup_remaining(backup);
        stats.pages = total;
        if (rc == SQLITE_DONE) break;
        // Without a fresh start the step took Step pages off what remained, of an unchanged total.
        const bool restarted =
            lastRemaining >= 0 && (total != lastTotal || remaining != std::max(0, lastRemaining - step));
        if (restarted && ++stats.restarts >= MaxRestarts) step = -1;
        lastRemaining = remaining;
        lastTotal = total;
        if (step > 0)
            step =
                int(std::clamp<qint64>(qint64(step) * StepTargetMs / std::max<qint64>(ms, 1), 256, 1 << 20));
        progress.tell(stage, percentOf(total - remaining, total));
    }
    progress.tell(stage, 100);
    return stats;
}

// What the database has that the shared schema does not, or lacks of it.
QStringList schemaProblems(Handle &db, const QString &schema)
{
    return compareSchema(db.handle(), schema).refused;
}
} // namespace

QList<TableShape> schemaTables(const QString &schema)
{
    Handle shape(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE);
    shape.exec(schema);
    QList<TableShape> out;
    for (const QString &table :
         shape.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                     "AND name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        TableShape t{table, {}, {}};
        for (const QString &row : shape.column(
                 QStringLiteral(
                     "SELECT name || char(9) || upper(type) || char(9) || pk FROM pragma_table_info('%1')")
                     .arg(table))) {
            const QStringList parts = row.split(QLatin1Char('\t'));
            const QString &type = parts.at(1);
            db::FieldType kind = db::FieldType::Text;
            if (type.contains(QLatin1String("INT")))
                kind = db::FieldType::Integer;
            else if (type.contains(QLatin1String("FLOAT")) || type.contains(QLatin1String("REAL")) ||
                     type.contains(QLatin1String("DOUB")))
                kind = db::FieldType::Float;
            else if (type.contains(QLatin1String("DATETIME")))
                kind = db::FieldType::DateTime;
            t.fields << db::FieldDef{parts.at(0), kind};
            if (parts.at(2) == QLatin1String("1") && kind == db::FieldType::Integer) t.key = parts.at(0);
        }
        out << t;
    }
    return out;
}

void createFile(const QString &file, const QString &schema)
{
    Handle made(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    made.exec(QStringLiteral("PRAGMA journal_mode = DELETE; BEGIN; ") + schema + QStringLiteral("COMMIT"));
}

#ifdef Q_OS_LINUX
namespace {
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Copies the bytes of the file from In to Out by the kernel, or through the buffer where it cannot
// (another file system); false with errno set when a read or write fails.
bool copyBytes(int in, int out, qint64 size, std::vector<char> &buffer)
{
    loff_t from = 0, to = 0;
    while (from < size) {
        const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(size - from), 0);
        if (n > 0) continue;
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        while (from < size) {
            const ssize_t got =
                ::pread(in, buffer.data(), std::min<qint64>(qint64(buffer.size()), size - from), from);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return got == 0;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::pwrite(out, buffer.data() + done, size_t(got - done), from + done);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return false;
                done += put;
            }
            from += got;
        }
    }
    return true;
}

// Takes the engine's read lock on the database (a transaction that has read it): no writer can
// change the file until it ends. A writer that is committing holds the file: asked again shortly,
// never waited for under a lock.
void beginRead(Handle &source, const BackupProgress &progress)
{
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        progress.checkCancel();
        const int rc = sqlite3_exec(source.handle(), "BEGIN; SELECT count(*) FROM sqlite_master", nullptr,
                                    nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        sqlite3_exec(source.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        if ((rc & 0xff) == SQLITE_NOTADB) throw ENotADatabase(QString::fromUtf8(sqlite3_errstr(rc)));
        if ((rc & 0xff) == SQLITE_CORRUPT) throw EDamagedDatabase(QString::fromUtf8(sqlite3_errstr(rc)));
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) throw EBackupError(engineError(source.handle(), rc, 0));
        if (waiting.elapsed() > BusyDeadlineMs) throw EBackupError(busyTooLong());
        QThread::msleep(5);
    }
}

// What tells whether the file was written: every commit counts up the header's change counter,
// and a rollback of a failed writer's pages changes the file's time.
struct FileState {
    QByteArray counter;
    struct stat st = {};
    bool operator==(const FileState &o) const
    {
        return counter == o.counter && st.st_size == o.st.st_size &&
               st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec;
    }
};

bool readState(int fd, FileState &state)
{
    state.counter.resize(4);
    return ::fstat(fd, &state.st) == 0 && ::pread(fd, state.counter.data(), 4, 24) == 4;
}

// The snapshot of a database in a rollback journal as a copy of its file under the engine's read
// lock. The whole file is copied first without the lock (the space, the buffers and the system's
// cache are had then); under the lock it is copied once more, from memory into memory, unless no
// commit came in between, and nothing else is done there.
SnapshotStats copyUnderReadLock(Handle &source, const QString &file, int pageSize, const QString &target,
                                const BackupProgress &progress)
{
    const QString stage = QCoreApplication::translate("backup", "Copying the database");
    progress.tell(stage, 0);
    // Opened before the lock and closed after it: closing a descriptor of the file while the engine
    // holds its lock would drop the process's locks on it.
    const Descriptor in{::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC)};
    const Descriptor out{::open(QFile::encodeName(target).constData(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    const auto failed = [](const QString &path) {
        return EBackupError(
            QStringLiteral("%1: %2").arg(native(path), QString::fromLocal8Bit(std::strerror(errno))));
    };
    if (in.fd < 0) throw failed(file);
    if (out.fd < 0) throw failed(target);
    std::vector<char> buffer(size_t(8) << 20);
    SnapshotStats stats;

    FileState first, last;
    beginRead(source, progress);
    const bool known = readState(in.fd, first);
    sqlite3_exec(source.handle(), "COMMIT", nullptr, nullptr, nullptr);
    if (!known) throw failed(file);
    // A full disk is found here, before the lock.
    if (const int rc = ::posix_fallocate(out.fd, 0, std::max<off_t>(first.st.st_size, 1));
        rc != 0 && rc != EOPNOTSUPP) {
        errno = rc;
        throw failed(target);
    }
    if (!copyBytes(in.fd, out.fd, first.st.st_size, buffer)) throw failed(target);
    progress.tell(stage, 50);

    beginRead(source, progress);
    QElapsedTimer held;
    held.start();
    bool copied = readState(in.fd, last);
    stats.restarts = last == first ? 0 : 1;
    if (copied && stats.restarts > 0)
        copied =
            copyBytes(in.fd, out.fd, last.st.st_size, buffer) && ::ftruncate(out.fd, last.st.st_size) == 0;
    const int copyErrno = errno;
    stats.longestHoldMs = held.elapsed();
    sqlite3_exec(source.handle(), "COMMIT", nullptr, nullptr, nullptr);
    if (!copied) {
        errno = copyErrno;
        throw failed(target);
    }
    stats.steps = 2;
    stats.pages = last.st.st_size / pageSize;
    progress.tell(stage, 100);
    return stats;
}
} // namespace
#endif

} // namespace db::copy

namespace db {

SnapshotStats snapshotFile(const QString &file, const QString &target, const BackupProgress &progress)
{
    copy::refuseUnsafe(file);
    if (!QFileInfo(file).isFile())
        throw EBackupError(
            QCoreApplication::translate("backup", "There is no database %1").arg(copy::native(file)));
    copy::Handle source(file, SQLITE_OPEN_READWRITE);
    // A step that finds a writer busy returns at once and is tried again shortly, so no step's time
    // includes waiting, and the step never holds a lock while it waits for another.
    sqlite3_busy_timeout(source.handle(), 0);
#ifdef Q_OS_LINUX
    // In a write-ahead log (header byte 18 is 2) the file alone is no snapshot: the engine's own
    // copy serves there. Read before any lock is held.
    QFile header(file);
    const QByteArray head = header.open(QIODevice::ReadOnly) ? header.read(100) : QByteArray();
    header.close();
    if (head.size() == 100 && head.at(18) != 2) {
        const int size = (quint8(head.at(16)) << 8) | quint8(head.at(17));
        return copy::copyUnderReadLock(source, file, size == 1 ? 65536 : std::max(size, 512), target,
                                       progress);
    }
#endif
    copy::Handle made(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The copy is private until it is complete: nothing to journal, nothing to sync page by page.
    made.exec(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
    return copy::copyPages(made.handle(), source.handle(), false,
                           QCoreApplication::translate("backup", "Copying the database"), progress, true);
}

QStringList checkCopy(const QString &file, const QString &schema, const std::atomic<bool> *cancel)
{
    QStringList problems;
    try {
        // Read-write, so that what a writer killed mid-way left in its journal is rolled back first.
        copy::Handle db(file, SQLITE_OPEN_READWRITE);
        // The pages are read straight from the system's cache, not copied into the engine's.
        db.exec(QStringLiteral("PRAGMA mmap_size = 1073741824"));
        if (cancel)
            sqlite3_progress_handler(
                db.handle(), 10000,
                [](void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
                const_cast<std::atomic<bool> *>(cancel));
        const QStringList integrity = db.column(QStringLiteral("PRAGMA integrity_check(5)"));
        if (integrity != QStringList{QStringLiteral("ok")})
            problems << QCoreApplication::translate("backup", "its integrity check failed (%1)")
                            .arg(integrity.join(QLatin1String("; ")));
        problems << copy::schemaProblems(db, schema);
    } catch (const EBackupError &e) {
        problems << e.message();
    }
    return problems;
}

QString settleCopy(const QString &file)
{
    try {
        copy::Handle(file, SQLITE_OPEN_READWRITE).exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    } catch (const EBackupError &e) {
        return e.message();
    }
    return QString();
}

} // namespace db

namespace db::copy {
namespace {
// Into the checked copy, just before it replaces the live file: the live sessions go in with it.
void keepLiveSessions(const QString &dataDir, const QString &staged, const QString &schema)
{
    LiveSessions live;
    try {
        const std::unique_ptr<Connection> from = openConnection(Location::inDirectory(dataDir), {}, true);
        live = liveSessions(*from, schemaTables(schema));
    } catch (const EDatabaseError &) {
        // A live database that cannot be read has no session to keep.
        return;
    }
    const std::unique_ptr<Connection> to =
        openConnection(Location::inDirectory(QFileInfo(staged).path()), {});
    to->begin();
    putLiveSessions(*to, live);
    to->commit();
}

// How the database being replaced was kept.
enum class Kept { Consistent, BytesDamagedPages, BytesNoDatabase };

// The bytes of From in place of those of the file To made for them, never through a link.
bool copyFileInto(const QString &from, const QString &to)
{
    QFile in(from), out;
    QString error;
    if (!in.open(QIODevice::ReadOnly) || !fileops::openCreated(out, to, &error) || !out.resize(0))
        return false;
    std::vector<char> buffer(size_t(1) << 20);
    for (qint64 n; (n = in.read(buffer.data(), qint64(buffer.size()))) > 0;)
        if (!fileops::writeAll(out, buffer.data(), n)) return false;
    return in.atEnd();
}

// The database as it is, kept as qx.db.bak on disk before anything changes: a consistent copy
// through the engine, or, when the engine cannot read the file whole, its bytes as they are.
Kept setAside(const QString &live, const QString &asideTemp, const BackupProgress &progress)
{
    const QString bak = native(live + QLatin1String(".bak"));
    BackupProgress aside = progress;
    aside.report = [&](const QString &, int percent) {
        progress.tell(QCoreApplication::translate("backup", "Setting the current database aside"), percent);
    };
    Kept kept = Kept::Consistent;
    try {
        snapshotFile(live, asideTemp, aside);
    } catch (const EBackupError &e) {
        const bool noDatabase = dynamic_cast<const ENotADatabase *>(&e) != nullptr;
        if (!noDatabase && !dynamic_cast<const EDamagedDatabase *>(&e))
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot keep the current database as %1: %2")
                    .arg(bak, e.message()));
        kept = noDatabase ? Kept::BytesNoDatabase : Kept::BytesDamagedPages;
        if (!copyFileInto(live, asideTemp))
            throw EBackupError(QCoreApplication::translate(
                                   "backup", "Cannot keep the current database as %1: it cannot be copied")
                                   .arg(bak));
    }
    QFile copy;
    QString error;
    if (!fileops::openCreated(copy, asideTemp, &error) || !fileops::syncFile(copy, &error))
        throw EBackupError(QCoreApplication::translate("backup", "Cannot keep the current database as %1: %2")
                               .arg(bak, error.isEmpty() ? copy.errorString() : error));
    return kept;
}

// Whether the folder has room for Needed more bytes, with a margin for the file system's own.
void checkSpace(const QString &dir, qint64 needed)
{
    QStorageInfo disk(dir);
    disk.refresh();
    const qint64 margin = (1 << 20) + needed / 50;
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < needed + margin)
        throw EBackupError(QCoreApplication::translate(
                               "backup", "There is not enough free space in %1 to restore: %2 MB are needed, "
                                         "%3 MB are free")
                               .arg(native(dir))
                               .arg((needed + margin + (1 << 20) - 1) >> 20)
                               .arg(disk.bytesAvailable() >> 20));
}

// A data directory's database file: set aside as qx.db.bak while the backup is unpacked, then
// overwritten page by page in one write transaction of the engine, so that programs that have the
// file open read the new content next time.
class FileReplacement : public Replacement {
public:
    FileReplacement(const Location &where, const QString &schema)
        : m_dir(localPath(where.directory)), m_live(QDir(m_dir).filePath(DatabaseName)),
          m_asideTemp(QDir(m_dir).filePath(fileops::tempName(DatabaseName + QLatin1String(".bak")))),
          m_schema(schema)
    {
        if (!QFileInfo(m_dir).isDir())
            throw EBackupError(QCoreApplication::translate("backup", "The data directory %1 does not exist")
                                   .arg(native(m_dir)));
        refuseUnsafe(m_live);
        refuseUnsafe(QDir(m_dir).filePath(QString::fromLatin1(sessionlock::FileName)));
        // A link where the engine looks for a journal is never one it wrote: it only keeps the engine
        // from opening the database.
        if (QFileInfo(journalOf(m_live)).isSymLink()) QFile::remove(journalOf(m_live));
        // What killed restores left would take the room this one needs.
        fileops::sweepWorkingFiles(m_dir);
    }
    ~FileReplacement() override
    {
        if (m_aside.valid()) m_aside.wait();
        m_hold.reset();
        if (!m_asideTaken) QFile::remove(m_asideTemp);
    }

    // Never the data folder: a student could put a link in place of a working folder there, and
    // its unpacking and removal would reach wherever the link leads.
    QString stagingFolder() const override { return QDir::tempPath(); }

    void prepare(const BackupProgress &progress) override
    {
        m_hasLive = QFileInfo::exists(m_live);
        if (!m_hasLive) return;
        // The engine would open a write-protected file for reading only, and a journal written
        // beside it then would keep every workstation out.
        if (!QFileInfo(m_live).isWritable())
            throw EBackupError(QCoreApplication::translate("backup", "Cannot write %1: it is read-only")
                                   .arg(native(m_live)));
        QFile made;
        QString error;
        // Never more open than the database it keeps.
        if (!fileops::createFresh(made, m_asideTemp, std::max(0, fileops::permissionsOf(m_live)) | 0600,
                                  &error))
            throw EBackupError(QCoreApplication::translate("backup", "Cannot keep the current database as "
                                                                     "%1: %2")
                                   .arg(native(m_live + QLatin1String(".bak")), error));
        made.close();
        m_hold = std::make_unique<fileops::WorkingHold>(m_asideTemp);
        // Set aside on the other core while the backup is unpacked and checked on this one; it says
        // nothing meanwhile, so the progress shown is the unpacking's.
        BackupProgress quiet;
        quiet.cancel = progress.cancel;
        m_aside =
            std::async(std::launch::async, [this, quiet] { return setAside(m_live, m_asideTemp, quiet); });
    }

    void replace(const QString &staged, const BackupProgress &progress,
                 const std::function<void()> &check) override
    {
        bool laidIn = false;
        try {
            waitForAside(progress);
            laidIn = m_hasLive && m_kept != Kept::BytesNoDatabase;
            const qint64 liveSize = m_hasLive ? QFileInfo(m_live).size() : 0;
            const qint64 newSize = QFileInfo(staged).size();
            // The journal keeps every page of the live file, and the file may grow.
            checkSpace(m_dir, liveSize + std::max<qint64>(0, newSize - liveSize));
            progress.checkCancel();
            if (!laidIn) check();
        } catch (const EBackupError &e) {
            throw EBackupError(e.message() + QStringLiteral(". ") + notChanged());
        }
        if (laidIn) {
            copyIn(staged, progress, check);
            return;
        }
        // From here on nothing is stopped half-way.
        if (progress.replacing) progress.replacing->store(true);
        progress.tell(QCoreApplication::translate("backup", "Restoring the database"), 0);
        if (m_hasLive) keepAside(&notChanged);
        moveInPlace(staged, progress);
    }

private:
    void waitForAside(const BackupProgress &progress)
    {
        if (!m_hasLive || !m_aside.valid()) return;
        const QString stage = QCoreApplication::translate("backup", "Setting the current database aside");
        progress.tell(stage, 0);
        m_kept = m_aside.get();
        progress.tell(stage, 100);
    }

    // State says what a failure left: it undoes what it must first.
    void keepAside(const std::function<QString()> &state)
    {
        QString error;
        const QString bak = m_live + QLatin1String(".bak");
        // A journal an earlier restore kept beside the old copy would be rolled into the new one.
        QFile::remove(bak + QLatin1String("-journal"));
        m_asideTaken = true;
        if (!fileops::replaceFile(m_asideTemp, bak, &error)) {
            QFile::remove(m_asideTemp);
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot keep the current database as %1: %2. %3")
                    .arg(native(bak), error, state()));
        }
        fileops::syncDirectory(m_dir, &error);
    }

    // Nothing the engine could read is there: the checked copy takes the name in one rename. A
    // journal left beside goes with the file it belongs to (the copy kept of the unreadable one),
    // or, beside no database, aside under a name no database claims; never into the restored one.
    void moveInPlace(const QString &staged, const BackupProgress &progress)
    {
        QString error;
        const QString journal = journalOf(m_live);
        if (QFileInfo::exists(journal)) {
            const QString aside =
                m_hasLive ? journalOf(m_live + QLatin1String(".bak")) : journal + QLatin1String(".bak");
            if (!fileops::replaceFile(journal, aside, &error))
                throw EBackupError(
                    QCoreApplication::translate("backup", "Cannot move the journal %1 aside: %2. %3")
                        .arg(native(journal), error, notChanged()));
        }
        // The copy comes into the folder under a fresh name of ours, then takes the database's.
        const QString incoming = QDir(m_dir).filePath(fileops::tempName(DatabaseName));
        const int mode = m_hasLive ? std::max(0, fileops::permissionsOf(m_live)) | 0600 : newDatabaseMode();
        QFile copy;
        const bool made = fileops::createFresh(copy, incoming, mode, &error);
        copy.close();
        const fileops::WorkingHold hold(incoming);
        if (!made || !copyFileInto(staged, incoming) || !fileops::openCreated(copy, incoming, &error) ||
            !fileops::syncFile(copy, &error)) {
            QFile::remove(incoming);
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot put the backup in place of %1: %2. %3")
                    .arg(native(m_live), error.isEmpty() ? copy.errorString() : error, notChanged()));
        }
        copy.close();
        if (!fileops::replaceFile(incoming, m_live, &error)) {
            QFile::remove(incoming);
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot put the backup in place of %1: %2. %3")
                    .arg(native(m_live), error, notChanged()));
        }
        fileops::syncDirectory(m_dir, &error);
        progress.tell(QCoreApplication::translate("backup", "Restoring the database"), 100);
    }

    // One write transaction of the engine, laid in on another thread while Check runs on this one:
    // a crash at any moment leaves the old database or the new one, and a failed check or a cancel
    // leaves the old.
    void copyIn(const QString &staged, const BackupProgress &progress, const std::function<void()> &check)
    {
        const auto failed = [](const QString &why, bool rolledBack) {
            return EBackupError(why + QStringLiteral(". ") + stateAfter(rolledBack));
        };
        try {
            keepLiveSessions(m_dir, staged, m_schema);
        } catch (const Exception &e) {
            throw EBackupError(QCoreApplication::translate("backup", "Cannot write %1: %2. %3")
                                   .arg(native(m_live), e.message(), notChanged()));
        }
        PageSwap swap(m_live, staged);
        std::atomic<bool> stop{false};
        std::future<bool> laying = std::async(std::launch::async, [&] { return swap.lay(stop); });
        bool laid = false;
        // Whatever ends the restore before the commit rolls the copy back first, and says so.
        const auto giveUp = [&] {
            stop = true;
            if (laying.valid()) laying.wait();
            return swap.rollBack();
        };
        try {
            check();
            const QString stage = QCoreApplication::translate("backup", "Restoring the database");
            while (laying.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                progress.tell(stage, swap.percent());
                progress.checkCancel();
            }
            laid = laying.get();
            progress.checkCancel();
        } catch (const EAbort &) {
            if (!giveUp()) throw EBackupError(rolledBackLater());
            throw;
        } catch (const Exception &e) {
            throw failed(e.message(), giveUp());
        } catch (const std::exception &e) {
            throw failed(QString::fromLocal8Bit(e.what()), giveUp());
        }
        // From here on nothing is stopped half-way.
        if (progress.replacing) progress.replacing->store(true);
        keepAside([&] { return stateAfter(swap.rollBack()); });
        if (!laid) {
            copyPagesIn(staged, progress);
            return;
        }
        try {
            swap.commit();
        } catch (const EBackupError &e) {
            throw failed(e.message(), swap.rollBack());
        }
        progress.tell(QCoreApplication::translate("backup", "Restoring the database"), 100);
    }

    // A live file in write-ahead mode, or not of whole pages, takes the copy through the engine's
    // online backup.
    void copyPagesIn(const QString &staged, const BackupProgress &progress)
    {
        try {
            Handle target(m_live, SQLITE_OPEN_READWRITE);
            Handle source(staged, SQLITE_OPEN_READONLY);
            copyPages(target.handle(), source.handle(), true,
                      QCoreApplication::translate("backup", "Restoring the database"), progress, false);
        } catch (const EBackupError &e) {
            const QFileInfo hot(journalOf(m_live));
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot write %1: %2. %3")
                    .arg(native(m_live), e.message(), stateAfter(!hot.exists() || hot.size() == 0)));
        }
    }

    static QString rolledBackLater()
    {
        return QCoreApplication::translate("backup", "The unfinished copy is rolled back, and the "
                                                     "database is as it was, the next time it is opened.");
    }
    // What a failure that touched the file left: the old database now, or once it is next opened.
    static QString stateAfter(bool rolledBack) { return rolledBack ? notChanged() : rolledBackLater(); }

    static QString journalOf(const QString &file) { return file + QLatin1String("-journal"); }

    // A database new to the folder is open to whoever may write the folder: the workstations under
    // the students' accounts.
    int newDatabaseMode() const
    {
        const QFileDevice::Permissions folder = QFileInfo(m_dir).permissions();
        int mode = 0600;
        for (const auto &[bit, value] : {std::pair{QFileDevice::ReadGroup, 040},
                                         {QFileDevice::WriteGroup, 020},
                                         {QFileDevice::ReadOther, 04},
                                         {QFileDevice::WriteOther, 02}})
            if (folder & bit) mode |= value;
        return mode;
    }

    QString m_dir, m_live, m_asideTemp, m_schema;
    bool m_hasLive = false;
    bool m_asideTaken = false;
    Kept m_kept = Kept::Consistent;
    std::future<Kept> m_aside;
    std::unique_ptr<fileops::WorkingHold> m_hold;
};
} // namespace

std::unique_ptr<Replacement> fileReplacement(const Location &where, const QString &schema)
{
    return std::make_unique<FileReplacement>(where, schema);
}

QStringList fileSchemaProblems(const QString &file, const QString &schema)
{
    if (!QFileInfo(file).isFile())
        return {QCoreApplication::translate("backup", "There is no database %1").arg(native(file))};
    try {
        Handle db(file, SQLITE_OPEN_READONLY);
        return schemaProblems(db, schema);
    } catch (const EBackupError &e) {
        return {e.message()};
    }
}

} // namespace db::copy

namespace db {

QStringList missingIndexes(const QString &file, const QString &schema)
{
    try {
        copy::Handle db(file, SQLITE_OPEN_READONLY);
        return compareSchema(db.handle(), schema).missingIndexes;
    } catch (const EBackupError &) {
        return {};
    }
}

} // namespace db
