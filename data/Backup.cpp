#include "data/Backup.h"

#include "common/FileOps.h"
#include "archive/ZLBArchive.h"
#include "common/OutputFile.h"
#include "common/Paths.h"
#include "platform/db/Connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <future>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <memory>
#include <sqlite3.h>

namespace {
constexpr int BusyTimeoutMs = 1500;
// One copy step keeps the workstations' writes waiting about this long at most.
constexpr qint64 StepTargetMs = 200;
// After this many fresh starts forced by writes between steps, the rest is copied in one step.
constexpr int MaxRestarts = 3;
// How long a busy database is waited for before the operation gives up.
constexpr qint64 BusyDeadlineMs = 120000;
const QString DatabaseName = QStringLiteral("qx.db");
// Said once the failure is known, in the language the console then shows.
QString notChanged()
{
    return QCoreApplication::translate("backup", "The database was not changed.");
}

// The file is no database the engine can read (its header is damaged, or it is something else),
// or one whose pages are damaged.
QX_EXCEPTION_CLASS(ENotADatabase, EBackupError);
QX_EXCEPTION_CLASS(EDamagedDatabase, EBackupError);

class Connection {
public:
    Connection(const QString &file, int flags)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString why =
                m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(m_db);
            throw EBackupError(QCoreApplication::translate("backup", "Cannot open the database %1: %2")
                                   .arg(QDir::toNativeSeparators(file), why));
        }
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    void exec(const QString &sql)
    {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw EBackupError(error());
    }

    // The first column of every row of a statement.
    QStringList column(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            throw EBackupError(error());
        QStringList out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw EBackupError(error());
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

void checkCancel(const BackupProgress &progress)
{
    if (progress.cancel && progress.cancel->load()) Abort();
}

void report(const BackupProgress &progress, const QString &stage, int percent)
{
    if (progress.report) progress.report(stage, percent);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A file name beside Dir's other files that says what it is for and whose it is.
QString tempNameIn(const QString &dir, const QString &forName)
{
    return QDir(dir).filePath(QLatin1String(fileops::TempPrefix) + fileops::tempStem(forName) +
                              QLatin1Char('~') + QString::number(QRandomGenerator::system()->generate(), 16) +
                              QLatin1String(".tmp"));
}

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
        if (cancellable) checkCancel(progress);
        QElapsedTimer held;
        held.start();
        errno = 0;
        const int rc = sqlite3_backup_step(backup, step);
        const int stepErrno = errno;
        const qint64 ms = held.elapsed();
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (waiting.elapsed() > BusyDeadlineMs)
                throw EBackupError(
                    QCoreApplication::translate("backup", "The database stayed busy for %1 seconds")
                        .arg(BusyDeadlineMs / 1000));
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
        report(progress, stage, total > 0 ? TZLBArchive::percentage(total - remaining, total) : 0);
    }
    report(progress, stage, 100);
    return stats;
}

QString schemaSql()
{
    QFile f(QStringLiteral(":/data/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw EBackupError(
            QCoreApplication::translate("backup", "The shared schema is missing from the program"));
    return QString::fromUtf8(f.readAll());
}

// Table name to its column names, all in lower case.
QMap<QString, QStringList> tablesOf(Connection &c)
{
    QMap<QString, QStringList> out;
    for (const QString &table : c.column(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
        QStringList columns;
        for (const QString &col :
             c.column(QStringLiteral("SELECT name FROM pragma_table_info('%1')")
                          .arg(QString(table).replace(QLatin1Char('\''), QLatin1String("''")))))
            columns << col.toLower();
        out.insert(table.toLower(), columns);
    }
    return out;
}

// A table of the shared schema as both engines hold it: its columns with their types, and its
// automatic key, if it has one.
struct TableShape {
    QString name;
    QList<db::FieldDef> fields;
    QString key;
};

QList<TableShape> schemaTables()
{
    Connection shape(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE);
    shape.exec(schemaSql());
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

// Copies every row of a table from one engine's database into the same table of another's, in
// statements of many rows; the caller holds both transactions.
qint64 copyTable(db::Connection &from, db::Connection &to, const TableShape &t)
{
    QStringList names;
    for (const db::FieldDef &f : t.fields)
        names << QLatin1Char('"') + f.name + QLatin1Char('"');
    const QString columns = names.join(QStringLiteral(", "));
    db::RowStore rows(t.fields);
    from.readList(QStringLiteral("SELECT %1 FROM \"%2\"").arg(columns, t.name), {}, t.fields, rows, QString(),
                  50000);
    const int width = int(t.fields.size());
    // Well within either engine's limit on the parameters of one statement.
    const int perStatement = std::max(1, 8000 / width);
    const QString one =
        QLatin1Char('(') + QStringList(width, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    for (int first = 0; first < rows.rowCount(); first += perStatement) {
        const int n = std::min(perStatement, rows.rowCount() - first);
        QVariantList params;
        params.reserve(n * width);
        for (int r = first; r < first + n; ++r)
            for (int c = 0; c < width; ++c) {
                if (rows.isNull(r, c))
                    params << QVariant();
                else if (t.fields[c].type == db::FieldType::Integer)
                    params << QVariant(qlonglong(rows.integer(r, c)));
                else
                    params << rows.value(r, c);
            }
        to.exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES %3")
                    .arg(t.name, columns, QStringList(n, one).join(QLatin1Char(','))),
                params);
    }
    return rows.rowCount();
}

// The rows that say who is at a workstation now, not in the past: a restore keeps those of the
// students whose session a workstation holds, or the console would show them logged out and let
// them be removed under the workstation.
const QStringList SessionTables{QStringLiteral("sessions"), QStringLiteral("locks")};

struct LiveSessions {
    QList<TableShape> tables;
    QList<db::RowStore> rows; // per table, of the students held only
    QVariantList students;
};

LiveSessions liveSessions(db::Connection &live, const QList<TableShape> &schema)
{
    LiveSessions out;
    QSet<qint64> asked, held;
    for (const TableShape &t : schema) {
        if (!SessionTables.contains(t.name)) continue;
        QStringList names;
        for (const db::FieldDef &f : t.fields)
            names << QLatin1Char('"') + f.name + QLatin1Char('"');
        db::RowStore all(t.fields);
        live.readRows(QStringLiteral("SELECT %1 FROM \"%2\"").arg(names.join(QLatin1Char(',')), t.name), {},
                      t.fields, all);
        int studentColumn = -1;
        for (int c = 0; c < t.fields.size(); ++c)
            if (t.fields[c].name.compare(QLatin1String("id_student"), Qt::CaseInsensitive) == 0)
                studentColumn = c;
        db::RowStore kept(t.fields);
        for (int r = 0; studentColumn >= 0 && r < all.rowCount(); ++r) {
            if (all.isNull(r, studentColumn)) continue;
            const qint64 id = all.integer(r, studentColumn);
            if (!asked.contains(id)) {
                asked.insert(id);
                if (live.sessionHeldByOther(id)) {
                    held.insert(id);
                    out.students << id;
                }
            }
            if (!held.contains(id)) continue;
            const int to = kept.appendRow();
            for (int c = 0; c < t.fields.size(); ++c)
                kept.setValue(to, c, all.value(r, c));
        }
        out.tables << t;
        out.rows << kept;
    }
    return out;
}

// Puts the live rows in place of the restored ones for the same students; the caller holds the
// target's transaction.
void putLiveSessions(db::Connection &target, const LiveSessions &live)
{
    if (live.students.isEmpty()) return;
    const QString marks = QStringList(live.students.size(), QStringLiteral("?")).join(QLatin1Char(','));
    for (int i = 0; i < live.tables.size(); ++i) {
        const TableShape &t = live.tables[i];
        target.exec(QStringLiteral("DELETE FROM \"%1\" WHERE id_student IN (%2)").arg(t.name, marks),
                    live.students);
        QStringList names;
        for (const db::FieldDef &f : t.fields)
            names << QLatin1Char('"') + f.name + QLatin1Char('"');
        const QString insert =
            QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                .arg(t.name, names.join(QLatin1Char(',')),
                     QStringList(t.fields.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        const db::RowStore &rows = live.rows[i];
        for (int r = 0; r < rows.rowCount(); ++r) {
            QVariantList params;
            for (int c = 0; c < t.fields.size(); ++c)
                params << rows.value(r, c);
            target.exec(insert, params);
        }
    }
}

// Into the checked copy, just before it replaces the live file: the live sessions go in with it.
void keepLiveSessions(const QString &dataDir, const QString &staged)
{
    LiveSessions live;
    try {
        const std::unique_ptr<db::Connection> from =
            db::openConnection(db::Location{db::Engine::SQLite, dataDir, {}}, {}, true);
        live = liveSessions(*from, schemaTables());
    } catch (const EDatabaseError &) {
        // A live database that cannot be read has no session to keep.
        return;
    }
    const std::unique_ptr<db::Connection> to =
        db::openConnection(db::Location{db::Engine::SQLite, QFileInfo(staged).path(), {}}, {});
    to->begin();
    putLiveSessions(*to, live);
    to->commit();
}
} // namespace

QString MakeBackupFileName(const QDateTime &now)
{
    return QStringLiteral("qx_") + now.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss")) +
           QStringLiteral(".qxd");
}

QString backupFolder()
{
    return ProgramInstalled() ? userDataPath(QStringLiteral("Backup"))
                              : ProgramPath(QStringLiteral(".\\Backup"));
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
void beginRead(Connection &source, const BackupProgress &progress)
{
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        checkCancel(progress);
        const int rc = sqlite3_exec(source.handle(), "BEGIN; SELECT count(*) FROM sqlite_master", nullptr,
                                    nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        sqlite3_exec(source.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        if ((rc & 0xff) == SQLITE_NOTADB) throw ENotADatabase(QString::fromUtf8(sqlite3_errstr(rc)));
        if ((rc & 0xff) == SQLITE_CORRUPT) throw EDamagedDatabase(QString::fromUtf8(sqlite3_errstr(rc)));
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) throw EBackupError(engineError(source.handle(), rc, 0));
        if (waiting.elapsed() > BusyDeadlineMs)
            throw EBackupError(
                QCoreApplication::translate("backup", "The database stayed busy for %1 seconds")
                    .arg(BusyDeadlineMs / 1000));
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
SnapshotStats copyUnderReadLock(Connection &source, const QString &file, int pageSize, const QString &target,
                                const BackupProgress &progress)
{
    const QString stage = QCoreApplication::translate("backup", "Copying the database");
    report(progress, stage, 0);
    // Opened before the lock and closed after it: closing a descriptor of the file while the engine
    // holds its lock would drop the process's locks on it.
    const Descriptor in{::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC)};
    const Descriptor out{
        ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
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
    report(progress, stage, 50);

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
    report(progress, stage, 100);
    return stats;
}
} // namespace
#endif

SnapshotStats snapshotDatabase(const QString &file, const QString &target, const BackupProgress &progress)
{
    if (!QFileInfo(file).isFile())
        throw EBackupError(
            QCoreApplication::translate("backup", "There is no database %1").arg(native(file)));
    Connection source(file, SQLITE_OPEN_READWRITE);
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
        return copyUnderReadLock(source, file, size == 1 ? 65536 : std::max(size, 512), target, progress);
    }
#endif
    Connection copy(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The copy is private until it is complete: nothing to journal, nothing to sync page by page.
    copy.exec(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
    return copyPages(copy.handle(), source.handle(), false,
                     QCoreApplication::translate("backup", "Copying the database"), progress, true);
}

namespace {
// A folder for a backup's working files beside the backup, so that the archive is renamed, never
// copied, into place.
std::unique_ptr<QTemporaryDir> stagingBeside(const QFileInfo &target)
{
    // A FIFO or a device has no folder of its own to work in: the system's temporary one serves.
    const QString dir = isSpecialFile(target.absoluteFilePath()) ? QDir::tempPath() : target.absolutePath();
    if (!QFileInfo(dir).isDir())
        throw EBackupError(
            QCoreApplication::translate("backup", "The folder %1 does not exist").arg(native(dir)));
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
    const QString temp = tempNameIn(dir, target.fileName());
    TZLBArchive archive;
    archive.CompressionLevel = TFileCompressionLevel::fcDefault;
    archive.CreateArchive(temp);
    archive.OnProgress = [&](const QString &msg, int percent) {
        if (!msg.startsWith(QLatin1String("Updating "))) return;
        report(progress, QCoreApplication::translate("backup", "Compressing"), percent);
        checkCancel(progress);
    };
    QStringList files{snapshot};
    const bool written = archive.AddFiles(files);
    archive.OnProgress = nullptr;
    archive.CloseArchive();
    if (!written) {
        QFile::remove(temp);
        checkCancel(progress);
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
    if (!fileops::replaceFile(temp, target.absoluteFilePath(), &error)) {
        QFile::remove(temp);
        throw EBackupError(QCoreApplication::translate("backup", "Cannot write the backup %1: %2")
                               .arg(native(target.absoluteFilePath()), error));
    }
    fileops::syncDirectory(dir, &error);
}
} // namespace

SnapshotStats backupDatabase(const QString &dataDir, const QString &fileName, const BackupProgress &progress)
{
    const QString database = QDir(localPath(dataDir)).filePath(DatabaseName);
    const QString refusal = outputRefusal(localPath(fileName), {localPath(dataDir)});
    if (!refusal.isEmpty()) throw EBackupError(refusal);
    const QFileInfo target(localPath(fileName));
    const std::unique_ptr<QTemporaryDir> staging = stagingBeside(target);
    const QString snapshot = staging->filePath(DatabaseName);
    SnapshotStats stats;
    try {
        stats = snapshotDatabase(database, snapshot, progress);
    } catch (const EBackupError &e) {
        if (!dynamic_cast<const ENotADatabase *>(&e) && !dynamic_cast<const EDamagedDatabase *>(&e)) throw;
        throw EBackupError(QCoreApplication::translate(
                               "backup", "The database %1 cannot be read (%2), so no backup was written")
                               .arg(native(database), e.message()));
    }
    checkCancel(progress);
    // A backup that could never be restored is no backup: an empty or damaged file is said now.
    report(progress, QCoreApplication::translate("backup", "Checking the copy"), 0);
    const QStringList problems = checkDatabase(snapshot, progress.cancel);
    checkCancel(progress);
    if (!problems.isEmpty())
        throw EBackupError(QCoreApplication::translate(
                               "backup", "The database %1 is not sound, so no backup was written: %2")
                               .arg(native(database), problems.join(QLatin1String("; "))));
    packBackup(snapshot, target, progress);
    return stats;
}

qint64 backupServer(const db::Location &where, const QString &fileName, const BackupProgress &progress)
{
    const QString refusal = outputRefusal(localPath(fileName));
    if (!refusal.isEmpty()) throw EBackupError(refusal);
    const QFileInfo target(localPath(fileName));
    const std::unique_ptr<QTemporaryDir> staging = stagingBeside(target);
    const QString snapshot = staging->filePath(DatabaseName);
    {
        Connection made(snapshot, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        made.exec(QStringLiteral("PRAGMA journal_mode = DELETE; BEGIN; ") + schemaSql() +
                  QStringLiteral("COMMIT"));
    }
    db::Location file;
    file.directory = staging->path();
    const std::unique_ptr<db::Connection> copy = db::openConnection(file, {});
    const std::unique_ptr<db::Connection> server = db::openConnection(where, {}, true);
    // One snapshot of the server for every table; the workstations write on meanwhile.
    server->execScript(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    copy->begin();
    const QList<TableShape> tables = schemaTables();
    qint64 rows = 0;
    for (int i = 0; i < tables.size(); ++i) {
        report(progress, QCoreApplication::translate("backup", "Copying the database"),
               100 * i / int(tables.size()));
        checkCancel(progress);
        rows += copyTable(*server, *copy, tables[i]);
    }
    copy->commit();
    server->rollback();
    report(progress, QCoreApplication::translate("backup", "Copying the database"), 100);
    checkCancel(progress);
    packBackup(snapshot, target, progress);
    return rows;
}

QStringList checkDatabase(const QString &file, const std::atomic<bool> *cancel)
{
    QStringList problems;
    try {
        // Read-write, so that what a writer killed mid-way left in its journal is rolled back first.
        Connection db(file, SQLITE_OPEN_READWRITE);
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
        Connection shape(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE);
        shape.exec(schemaSql());
        const QMap<QString, QStringList> have = tablesOf(db);
        const QMap<QString, QStringList> want = tablesOf(shape);
        // Triggers and views run on the workstations' writes and reads: only the schema's own.
        const QString others = QStringLiteral(
            "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY 1");
        const QStringList extra = db.column(others), known = shape.column(others);
        for (const QString &object : extra)
            if (!known.contains(object))
                problems << QCoreApplication::translate("backup", "it has a %1 the shared schema does not")
                                .arg(object);
        for (auto it = want.cbegin(); it != want.cend(); ++it) {
            if (!have.contains(it.key())) {
                problems << QCoreApplication::translate("backup", "the table %1 is missing").arg(it.key());
                continue;
            }
            for (const QString &col : it.value())
                if (!have.value(it.key()).contains(col))
                    problems << QCoreApplication::translate("backup", "the column %1.%2 is missing")
                                    .arg(it.key(), col);
        }
    } catch (const EBackupError &e) {
        problems << e.message();
    }
    return problems;
}

namespace {
// Opens the backup archive, unpacks it into Staging with every member checked against its CRC, and
// checks the database in it; gives the unpacked database, sound, with a rollback journal.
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
    if (members > 1)
        throw EBackupError(QCoreApplication::translate(
                               "backup", "%1 holds %2 files named %3: which one to restore is not clear")
                               .arg(shown)
                               .arg(members)
                               .arg(DatabaseName));
    if (members == 0) {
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
        report(progress, QCoreApplication::translate("backup", "Checking the backup"), percent);
        checkCancel(progress);
    };
    try {
        archive.ExtractFiles(staging + QLatin1Char('/'));
    } catch (const EZLBArchive &e) {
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
    report(progress, QCoreApplication::translate("backup", "Checking the database"), 0);
    QStringList problems = checkDatabase(staged, progress.cancel);
    checkCancel(progress);
    // The live database keeps a rollback journal whatever the backup's copy had (the data directory
    // may be a network share).
    if (problems.isEmpty()) try {
            Connection(staged, SQLITE_OPEN_READWRITE).exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        } catch (const EBackupError &e) {
            problems << e.message();
        }
    if (!problems.isEmpty())
        throw EBackupError(QCoreApplication::translate("backup", "The database in %1 is not sound: %2")
                               .arg(shown, problems.join(QLatin1String("; "))));
    checkCancel(progress);
    return staged;
}
} // namespace

namespace {
// How the database being replaced was kept.
enum class Kept { Consistent, BytesDamagedPages, BytesNoDatabase };

// The database as it is, kept as qx.db.bak on disk before anything changes: a consistent copy
// through the engine, or, when the engine cannot read the file whole, its bytes as they are.
Kept setAside(const QString &live, const QString &asideTemp, const BackupProgress &progress)
{
    const QString bak = native(live + QLatin1String(".bak"));
    BackupProgress aside = progress;
    aside.report = [&](const QString &, int percent) {
        report(progress, QCoreApplication::translate("backup", "Setting the current database aside"),
               percent);
    };
    Kept kept = Kept::Consistent;
    try {
        snapshotDatabase(live, asideTemp, aside);
    } catch (const EBackupError &e) {
        const bool noDatabase = dynamic_cast<const ENotADatabase *>(&e) != nullptr;
        if (!noDatabase && !dynamic_cast<const EDamagedDatabase *>(&e))
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot keep the current database as %1: %2")
                    .arg(bak, e.message()));
        kept = noDatabase ? Kept::BytesNoDatabase : Kept::BytesDamagedPages;
        QFile::remove(asideTemp);
        if (!QFile::copy(live, asideTemp))
            throw EBackupError(QCoreApplication::translate(
                                   "backup", "Cannot keep the current database as %1: it cannot be copied")
                                   .arg(bak));
    }
    QFile copy(asideTemp);
    QString error;
    if (!copy.open(QIODevice::ReadWrite) || !fileops::syncFile(copy, &error))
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
} // namespace

void restoreDatabase(const QString &fileName, const QString &dataDir, const BackupProgress &progress)
{
    const QString dir = localPath(dataDir);
    const QString live = QDir(dir).filePath(DatabaseName);
    const QString journal = live + QLatin1String("-journal");
    const QString asideTemp = tempNameIn(dir, DatabaseName + QLatin1String(".bak"));
    std::unique_ptr<QTemporaryDir> staging;
    QString staged;
    bool hasLive = false;
    Kept kept = Kept::Consistent;
    try {
        if (!QFileInfo(dir).isDir())
            throw EBackupError(QCoreApplication::translate("backup", "The data directory %1 does not exist")
                                   .arg(native(dir)));
        // Unpacked into the data directory's own file system.
        staging = std::make_unique<QTemporaryDir>(
            QDir(dir).filePath(QLatin1String(fileops::TempPrefix) + QLatin1String("restore~XXXXXX")));
        if (!staging->isValid())
            throw EBackupError(QCoreApplication::translate("backup", "Cannot write in the folder %1: %2")
                                   .arg(native(dir), staging->errorString()));
        hasLive = QFileInfo::exists(live);
        // The current database is set aside on the other core while the backup is unpacked and
        // checked on this one; it says nothing meanwhile, so the progress shown is the unpacking's.
        std::future<Kept> aside;
        if (hasLive) {
            BackupProgress quiet;
            quiet.cancel = progress.cancel;
            aside = std::async(std::launch::async,
                               [&live, &asideTemp, quiet] { return setAside(live, asideTemp, quiet); });
        }
        const struct Join {
            std::future<Kept> &f;
            ~Join()
            {
                if (f.valid()) f.wait();
            }
        } join{aside};
        staged = unpackBackup(fileName, staging->path(), progress);
        if (hasLive) {
            report(progress, QCoreApplication::translate("backup", "Setting the current database aside"), 0);
            kept = aside.get();
            report(progress, QCoreApplication::translate("backup", "Setting the current database aside"),
                   100);
        }
        const qint64 liveSize = hasLive ? QFileInfo(live).size() : 0;
        const qint64 newSize = QFileInfo(staged).size();
        // The engine's journal of the pages it overwrites, and the growth.
        checkSpace(dir, std::min(liveSize, newSize) + std::max<qint64>(0, newSize - liveSize));
        checkCancel(progress);
    } catch (const EBackupError &e) {
        QFile::remove(asideTemp);
        throw EBackupError(e.message() + QStringLiteral(". ") + notChanged());
    } catch (...) {
        QFile::remove(asideTemp);
        throw;
    }

    // From here on nothing is stopped half-way.
    if (progress.replacing) progress.replacing->store(true);
    report(progress, QCoreApplication::translate("backup", "Restoring the database"), 0);
    QString error;
    const QString bak = live + QLatin1String(".bak");
    if (hasLive) {
        // A journal an earlier restore kept beside the old copy would be rolled into the new one.
        QFile::remove(bak + QLatin1String("-journal"));
        if (!fileops::replaceFile(asideTemp, bak, &error)) {
            QFile::remove(asideTemp);
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot keep the current database as %1: %2. %3")
                    .arg(native(bak), error, notChanged()));
        }
        fileops::syncDirectory(dir, &error);
    }

    if (!hasLive || kept == Kept::BytesNoDatabase) {
        // Nothing the engine could read is there: the checked copy takes the name in one rename. A
        // journal left beside goes with the file it belongs to (the copy kept of the unreadable
        // one), or, beside no database, aside under a name no database claims; never into the
        // restored one.
        if (QFileInfo::exists(journal)) {
            const QString aside = hasLive ? bak + QLatin1String("-journal") : journal + QLatin1String(".bak");
            if (!fileops::replaceFile(journal, aside, &error))
                throw EBackupError(
                    QCoreApplication::translate("backup", "Cannot move the journal %1 aside: %2. %3")
                        .arg(native(journal), error, notChanged()));
        }
        QFile copy(staged);
        if (hasLive) fileops::copyPermissions(live, copy);
        if (!copy.open(QIODevice::ReadWrite) || !fileops::syncFile(copy, &error))
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot put the backup in place of %1: %2. %3")
                    .arg(native(live), error.isEmpty() ? copy.errorString() : error, notChanged()));
        copy.close();
        if (!fileops::replaceFile(staged, live, &error))
            throw EBackupError(
                QCoreApplication::translate("backup", "Cannot put the backup in place of %1: %2. %3")
                    .arg(native(live), error, notChanged()));
        fileops::syncDirectory(dir, &error);
        report(progress, QCoreApplication::translate("backup", "Restoring the database"), 100);
        return;
    }

    // One write transaction of the engine: a crash at any moment leaves the old database or the new
    // one, and programs that have the file open read the new content next time.
    try {
        keepLiveSessions(dir, staged);
        Connection target(live, SQLITE_OPEN_READWRITE);
        Connection source(staged, SQLITE_OPEN_READONLY);
        copyPages(target.handle(), source.handle(), true,
                  QCoreApplication::translate("backup", "Restoring the database"), progress, false);
    } catch (const EBackupError &e) {
        const QFileInfo hot(journal);
        throw EBackupError(
            QCoreApplication::translate("backup", "Cannot write %1: %2. %3")
                .arg(native(live), e.message(),
                     hot.exists() && hot.size() > 0
                         ? QCoreApplication::translate(
                               "backup", "The unfinished copy is rolled back, and the database is as it was, "
                                         "the next time it is opened.")
                         : notChanged()));
    }
}

void restoreServer(const QString &fileName, const db::Location &where, const BackupProgress &progress)
{
    QTemporaryDir staging;
    if (!staging.isValid())
        throw EBackupError(
            QCoreApplication::translate("backup", "Cannot unpack the backup: %1").arg(staging.errorString()));
    unpackBackup(fileName, staging.path(), progress);
    db::Location file;
    file.directory = staging.path();
    const std::unique_ptr<db::Connection> source = db::openConnection(file, {}, true);
    const std::unique_ptr<db::Connection> server = db::openConnection(where, {});
    const QList<TableShape> tables = schemaTables();
    // One transaction: the workstations see the old rows or the new ones, never a mixture.
    if (progress.replacing) progress.replacing->store(true);
    server->begin();
    try {
        // Every shared table held first: a workstation's write waits (and, past its lock timeout,
        // is tried again) until the restore is in, so none is mixed in with the restored rows, and
        // its new key comes after theirs. Readers go on meanwhile.
        QStringList names;
        for (const TableShape &t : tables)
            names << QLatin1Char('"') + t.name + QLatin1Char('"');
        server->execScript(QStringLiteral("SET LOCAL lock_timeout = '120s'; LOCK TABLE %1 IN EXCLUSIVE MODE")
                               .arg(names.join(QStringLiteral(", "))));
        const LiveSessions live = liveSessions(*server, tables);
        for (int i = 0; i < tables.size(); ++i) {
            report(progress, QCoreApplication::translate("backup", "Restoring the database"),
                   100 * i / int(tables.size()));
            server->exec(QStringLiteral("DELETE FROM \"%1\"").arg(tables[i].name), {});
            copyTable(*source, *server, tables[i]);
            // New rows' keys go on after the highest restored one.
            if (!tables[i].key.isEmpty())
                server->scalar(QStringLiteral("SELECT setval(pg_get_serial_sequence('\"%1\"', '%2'), "
                                              "coalesce(max(\"%2\"), 0) + 1, false) FROM \"%1\"")
                                   .arg(tables[i].name.toLower(), tables[i].key.toLower()),
                               {});
        }
        putLiveSessions(*server, live);
        server->commit();
    } catch (...) {
        server->rollback();
        throw;
    }
    report(progress, QCoreApplication::translate("backup", "Restoring the database"), 100);
}

QStringList checkServer(const db::Location &where)
{
    QStringList problems;
    try {
        const std::unique_ptr<db::Connection> server = db::openConnection(where, {}, true);
        const QList<db::FieldDef> fields{db::FieldDef{QStringLiteral("t"), db::FieldType::Text},
                                         db::FieldDef{QStringLiteral("c"), db::FieldType::Text}};
        db::RowStore have(fields);
        server->readRows(
            QStringLiteral("SELECT table_name AS t, column_name AS c FROM information_schema.columns "
                           "WHERE table_schema = current_schema()"),
            {}, fields, have);
        QSet<QString> columns, tables;
        for (int r = 0; r < have.rowCount(); ++r) {
            tables << have.text(r, 0).toLower();
            columns << have.text(r, 0).toLower() + QLatin1Char('.') + have.text(r, 1).toLower();
        }
        for (const TableShape &t : schemaTables()) {
            const QString table = t.name.toLower();
            if (!tables.contains(table)) {
                problems << QCoreApplication::translate("backup", "the table %1 is missing").arg(table);
                continue;
            }
            for (const db::FieldDef &f : t.fields)
                if (!columns.contains(table + QLatin1Char('.') + f.name.toLower()))
                    problems << QCoreApplication::translate("backup", "the column %1.%2 is missing")
                                    .arg(table, f.name.toLower());
        }
    } catch (const std::exception &e) {
        problems << exceptionMessage(e);
    }
    return problems;
}
