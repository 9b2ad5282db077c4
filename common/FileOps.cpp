/*
 * Carries out the low-level steps for replacing files, making temporary ones, claiming working
 * files and walking folders without following links, with one branch for Windows and one for
 * POSIX. To replace a file so that it lasts, a caller fills a temporary one, calls syncFile,
 * renames it over the target and then calls syncDirectory. SafeDir's POSIX branch works through an
 * open folder descriptor, the Windows branch through a path string. Working files and folders
 * carry TempPrefix; on POSIX a WorkingHold locks them and the sweep passes over what is locked.
 * Functions that take an error pointer write to it unchecked on failure, so it must not be null.
 */
#include "common/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fileops {

namespace {
#ifndef Q_OS_WIN
// Callers pass errno straight in, before a close or another call can overwrite it. The system's
// text is in the locale's encoding, hence the conversion.
QString reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}
#endif

} // namespace

// For "a b.zip" this gives a name like "ZLB~a_b.zip~0012ab3f.tmp": 32 random bits in hex, padded
// to eight digits. Two calls could still draw the same number, so SafeDir::createTemp tries again
// when a name is taken.
QString tempName(const QString &forName)
{
    return QLatin1String(TempPrefix) + tempStem(forName) + QLatin1Char('~') +
           QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0')) +
           QLatin1String(".tmp");
}

Stamp stampOf(QFile &file)
{
    Stamp s;
#ifdef Q_OS_WIN
    const QFileInfo fi(file.fileName());
    // Returning here leaves size at -1, the mark of a stamp that could not be taken.
    if (!fi.exists()) return s;
    s.size = file.size();
    // Milliseconds times 1,000,000 give nanoseconds, the unit of the other branch; id stays 0
    // here.
    s.modified = fi.lastModified().toMSecsSinceEpoch() * 1000000;
#else
    struct stat st {};
    // The open descriptor is asked, not the name, so the stamp belongs to this file even if the
    // name has since been given to another.
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0) return s;
    s.size = st.st_size;
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.id = quint64(st.st_ino);
#endif
    return s;
}

bool writeAll(QIODevice &device, const char *data, qint64 n)
{
    while (n > 0) {
        const qint64 w = device.write(data, n);
        // Zero counts as failure too; otherwise a device that takes nothing would keep the loop
        // running forever.
        if (w <= 0) return false;
        data += w;
        n -= w;
    }
    return true;
}

bool openCreated(QFile &file, const QString &name, QString *error)
{
    file.setFileName(name);
#ifdef Q_OS_WIN
    if (file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return true;
    *error = file.errorString();
    return false;
#else
    // There is no O_CREAT, so a missing file is an error. O_NOFOLLOW refuses a link only in the
    // last part of the name.
    const int fd = ::open(encoded(name).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // The type is checked on the descriptor, so it describes the very file that was opened,
    // whatever happens to the name afterwards.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = fd < 0 ? reason(errno) : QStringLiteral("not a plain file");
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Once this succeeds the file object owns the descriptor and closes it; only after a failure
    // is it still ours to close.
    if (file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    *error = file.errorString();
    return false;
#endif
}

// Both names must be on one volume: rename fails across file systems, and the Windows call is not
// allowed to fall back on copying.
bool replaceFile(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = qt_error_string(int(GetLastError()));
    return false;
#else
    if (::rename(encoded(from).constData(), encoded(to).constData()) == 0) return true;
    *error = reason(errno);
    return false;
#endif
}

bool syncFile(QFile &file, QString *error)
{
    // Qt's own buffer must reach the system first, because the sync below covers only what the
    // system already has.
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
#ifdef Q_OS_WIN
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())))) return true;
    *error = qt_error_string(int(GetLastError()));
    return false;
#else
    if (::fsync(file.handle()) == 0) return true;
    *error = reason(errno);
    return false;
#endif
}

// Neither waits nor reports a failure, so it can never take the place of syncFile.
void startWriteback(QFile &file, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    ::sync_file_range(file.handle(), offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

bool syncDirectory(const QString &dir, QString *error)
{
#ifdef Q_OS_WIN
    Q_UNUSED(dir);
    Q_UNUSED(error);
    return true; // the rename was written through
#else
    // A rename changes the folder's entries, which syncing the file itself does not cover, so the
    // folder is opened and synced in its own right.
    const int fd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = reason(errno);
        return false;
    }
    // Some file systems cannot sync a folder; they say so with EINVAL.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    // The reason is read before the descriptor is closed, since close may change errno.
    if (!ok) *error = reason(errno);
    ::close(fd);
    return ok;
#endif
}

// QFileInfo follows links, so a model that is a link lends its target's bits. A missing model
// leaves the file as it is.
void copyPermissions(const QString &model, QFile &file)
{
    const QFileInfo fi(model);
    if (fi.exists()) file.setPermissions(fi.permissions());
}

bool makePrivateFolder(const QString &path)
{
    // A folder that already exists keeps the permissions it has; only one made here is narrowed to
    // its owner. Parents that mkpath creates on the way are not narrowed.
    if (QFileInfo(path).isDir()) return true;
    if (!QDir().mkpath(path)) return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

#ifdef Q_OS_WIN
QString unsafeFileReason(const QString &path)
{
    const QFileInfo fi(path);
    // The link test comes first because exists() and isFile() look at the link's target: a
    // dangling link would pass as missing.
    if (fi.isSymLink()) return QStringLiteral("is a symbolic link");
    if (fi.exists() && !fi.isFile()) return QStringLiteral("is not a regular file");
    return QString();
}

// This branch has no mode bits to report, so the answer is always -1.
int permissionsOf(const QString &)
{
    return -1;
}

// The mode is ignored here. NewOnly makes the open fail if the name is still taken after the
// removal.
bool createFresh(QFile &file, const QString &path, int, QString *error)
{
    QFile::remove(path);
    file.setFileName(path);
    if (file.open(QIODevice::NewOnly | QIODevice::ReadWrite | QIODevice::Unbuffered)) return true;
    *error = file.errorString();
    return false;
}

// No lock is taken in this branch; abandonedWorkingFiles goes by age instead.
WorkingHold::WorkingHold(const QString &) {}
WorkingHold::~WorkingHold() = default;

QList<WorkingFile> abandonedWorkingFiles(const QString &dir)
{
    QList<WorkingFile> out;
    // The default age of 24 hours stands in for the lock test, so anything changed within the last
    // day is left out.
    for (const QString &path : staleTempFiles(dir))
        out << WorkingFile{path, QFileInfo(path).size()};
    return out;
}

QList<WorkingFile> sweepWorkingFiles(const QString &dir)
{
    const QList<WorkingFile> found = abandonedWorkingFiles(dir);
    for (const WorkingFile &f : found)
        QFileInfo(f.path).isDir() ? QDir(f.path).removeRecursively() : QFile::remove(f.path);
    return found;
}
#else
// lstat describes the name itself, so a link is reported even when it leads to a regular file.
QString unsafeFileReason(const QString &path)
{
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0) return QString();
    if (S_ISLNK(st.st_mode)) return QStringLiteral("is a symbolic link");
    if (!S_ISREG(st.st_mode)) return QStringLiteral("is not a regular file");
    return QString();
}

int permissionsOf(const QString &path)
{
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Drops the file type and keeps the twelve permission bits, set-id and sticky included:
    // 0100644 becomes 0644.
    return int(st.st_mode & 07777);
}

bool createFresh(QFile &file, const QString &path, int mode, QString *error)
{
    const QByteArray name = encoded(path);
    // A name that did not exist is fine; any other failure means the old entry is still there, so
    // nothing is created.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        *error = reason(errno);
        return false;
    }
    // O_EXCL makes this fail if somebody takes the name again between the unlink and here.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    // The umask narrows the mode given to open, so fchmod sets it again: asked for 0664 under
    // umask 022, open makes 0644 and this restores 0664.
    if (fd < 0 || ::fchmod(fd, mode_t(mode & 0777)) != 0) {
        *error = reason(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    file.setFileName(path);
    if (file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    *error = file.errorString();
    return false;
}

// A read-only descriptor is enough for flock and works for folders as well as files. O_NONBLOCK
// keeps the open from waiting on a FIFO.
WorkingHold::WorkingHold(const QString &path)
    : m_fd(::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
{
    // The lock lives as long as the descriptor, so it also ends when the program is killed; held()
    // then finds the leftover free.
    if (m_fd >= 0) ::flock(m_fd, LOCK_EX | LOCK_NB);
}

WorkingHold::~WorkingHold()
{
    if (m_fd >= 0) ::close(m_fd);
}

namespace {
// A working file just made is held a moment later: younger ones are left alone.
constexpr qint64 YoungSeconds = 5;

// Adds up the sizes of regular files and counts links and other kinds as 0: a folder holding files
// of 100 and 50 bytes and a link gives 150. Each level is opened relative to its parent's
// descriptor, so no link is followed on the way down.
qint64 treeBytes(int parent, const char *name)
{
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // From here on the stream owns the descriptor, and closedir closes both; the descriptor is
    // closed directly only when no stream was made.
    DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) ::close(fd);
        return 0;
    }
    qint64 bytes = 0;
    while (const dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            bytes += treeBytes(::dirfd(d), e->d_name);
    ::closedir(d);
    return bytes;
}

// Removes Name below Parent and all it holds; a link is removed itself, never followed.
void removeTree(int parent, const char *name)
{
    // This open fails for plain files and for links, which are then unlinked as they are; only a
    // real folder is walked.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    if (DIR *d = ::fdopendir(fd)) {
        // The names are copied out first, since removing entries while readdir is still running
        // could make it miss some.
        QList<QByteArray> names;
        while (const dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names << e->d_name;
        for (const QByteArray &n : names)
            removeTree(::dirfd(d), n.constData());
        ::closedir(d);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Whether a working file or folder of ours is held by a running program.
bool held(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The lock belongs to the open file, not to the process, so a WorkingHold in this same program
    // counts as held too. If the lock is obtained, the close below gives it up at once.
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return taken;
}
} // namespace

QList<WorkingFile> abandonedWorkingFiles(const QString &dir)
{
    QList<WorkingFile> out;
    // With the clock at 100 the limit is 95: an entry changed at 94 may be listed, one changed at
    // 95 is still too young.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-YoungSeconds);
    const QFileInfoList found = QDir(dir).entryInfoList(
        {QLatin1String(TempPrefix) + QLatin1Char('*')},
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    const QByteArray parent = encoded(dir);
    const int dirFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return out;
    for (const QFileInfo &fi : found) {
        const QByteArray path = encoded(fi.absoluteFilePath());
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || st.st_mtime >= before.toSecsSinceEpoch() || held(path))
            continue;
        out << WorkingFile{fi.absoluteFilePath(), treeBytes(dirFd, encoded(fi.fileName()).constData())};
    }
    ::close(dirFd);
    return out;
}

QList<WorkingFile> sweepWorkingFiles(const QString &dir)
{
    const QList<WorkingFile> found = abandonedWorkingFiles(dir);
    const int dirFd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without the folder nothing can be removed, so nothing is reported either.
    if (dirFd < 0) return {};
    for (const WorkingFile &f : found)
        removeTree(dirFd, encoded(QFileInfo(f.path).fileName()).constData());
    ::close(dirFd);
    return found;
}
#endif

// "My file:1.zip" becomes "My_file_1.zip". Slashes turn into underscores as well, so the stem
// cannot lead into another folder. It has at most 40 UTF-16 units, and an empty name gives an
// empty stem.
QString tempStem(const QString &name)
{
    QString stem;
    for (const QChar c : name.left(40))
        stem += c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return stem;
}

QStringList staleTempFiles(const QString &dir, qint64 age)
{
    QStringList out;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-age);
    // Files named so, and the working folders of backups and restores.
    const QFileInfoList found = QDir(dir).entryInfoList(
        {QStringLiteral("ZLB*")},
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &fi : found) {
        // The search pattern is wider than TempPrefix, so each kind has its own test: a file
        // "ZLB12.tmp" counts by its ending, while a folder "ZLB12" does not, as it lacks the
        // tilde.
        const bool ours = fi.isDir() ? fi.fileName().startsWith(QLatin1String(TempPrefix))
                                     : fi.fileName().endsWith(QLatin1String(".tmp"));
        if (ours && fi.lastModified().toUTC() < before) out << fi.absoluteFilePath();
    }
    return out;
}

#ifdef Q_OS_WIN

struct SafeDir::State {
    QString path;
};

bool SafeDir::openRoot(const QString &path, SafeDir &out, QString *error)
{
    if (!QFileInfo(path).isDir()) {
        *error = QStringLiteral("not a folder");
        return false;
    }
    out.d->path = QDir::cleanPath(path);
    return true;
}

bool SafeDir::descend(const QString &name, QString *error)
{
    const QString next = d->path + QLatin1Char('/') + name;
    QFileInfo fi(next);
    // Links and junctions are refused before anything is created, so mkdir is not reached through
    // one.
    if (fi.isSymLink() || fi.isJunction()) {
        *error = QStringLiteral("is a link");
        return false;
    }
    if (!fi.exists()) QDir().mkdir(next);
    // A new object is needed because the first may hold answers cached from before mkdir. The test
    // below also catches a mkdir that failed.
    fi = QFileInfo(next);
    if (!fi.isDir() || fi.isSymLink() || fi.isJunction()) {
        *error = QStringLiteral("is not a folder");
        return false;
    }
    d->path = next;
    return true;
}

SafeDir::Kind SafeDir::kindOf(const QString &name) const
{
    const QFileInfo fi(d->path + QLatin1Char('/') + name);
    // Asked first, since the questions below look through a link at its target.
    if (fi.isSymLink() || fi.isJunction()) return Kind::Link;
    if (!fi.exists()) return Kind::Missing;
    if (fi.isDir()) return Kind::Directory;
    return fi.isFile() ? Kind::File : Kind::Other;
}

bool SafeDir::createTemp(const QString &forName, QFile &file, QString *temp, QString *error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = tempName(forName);
        file.setFileName(d->path + QLatin1Char('/') + *temp);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return true;
        // A taken name is worth another draw; any other failure would only repeat, so the loop
        // ends.
        if (file.exists()) continue;
        break;
    }
    *error = file.errorString();
    return false;
}

bool SafeDir::rename(const QString &from, const QString &to, QString *error)
{
    return replaceFile(d->path + QLatin1Char('/') + from, d->path + QLatin1Char('/') + to, error);
}

void SafeDir::remove(const QString &name)
{
    QFile::remove(d->path + QLatin1Char('/') + name);
}

void SafeDir::keepPermissions(const QString &name, QFile &file) const
{
    copyPermissions(d->path + QLatin1Char('/') + name, file);
}

#else

// The descriptor is the folder itself and is what the system calls use. The path serves only for
// names and messages, so a folder moved meanwhile is still the one worked in.
struct SafeDir::State {
    int fd = -1;
    QString path;
    ~State()
    {
        if (fd >= 0) ::close(fd);
    }
};

bool SafeDir::openRoot(const QString &path, SafeDir &out, QString *error)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = reason(errno);
        return false;
    }
    // An object used a second time lets go of its earlier folder. When the open above fails, it
    // keeps the old one.
    if (out.d->fd >= 0) ::close(out.d->fd);
    out.d->fd = fd;
    out.d->path = QDir::cleanPath(path);
    return true;
}

bool SafeDir::descend(const QString &name, QString *error)
{
    const QByteArray n = encoded(name);
    // An existing entry is no error yet: the open below decides whether it is a folder.
    if (::mkdirat(d->fd, n.constData(), 0777) != 0 && errno != EEXIST) {
        *error = reason(errno);
        return false;
    }
    // Name must be a single part without slashes, because O_NOFOLLOW guards only the last part and
    // links before it would be followed.
    const int fd = ::openat(d->fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("is a symbolic link")
                 : errno == ENOTDIR ? QStringLiteral("is not a folder")
                                    : reason(errno);
        return false;
    }
    ::close(d->fd);
    // The new folder replaces the old one only now, so after any failure above the object still
    // stands where it was.
    d->fd = fd;
    d->path += QLatin1Char('/') + name;
    return true;
}

SafeDir::Kind SafeDir::kindOf(const QString &name) const
{
    struct stat st {};
    if (::fstatat(d->fd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Missing;
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

bool SafeDir::createTemp(const QString &forName, QFile &file, QString *temp, QString *error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = tempName(forName);
        // O_EXCL never opens what exists, a link or a hard link to a file elsewhere included.
        const int fd = ::openat(d->fd, encoded(*temp).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *error = reason(errno);
            return false;
        }
        // The open below goes by descriptor; the name is set only so that fileName() has an
        // answer.
        file.setFileName(d->path + QLatin1Char('/') + *temp);
        if (file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
            return true;
        ::close(fd);
        // Takes away the empty file just created, which nobody would otherwise own.
        remove(*temp);
        *error = file.errorString();
        return false;
    }
    *error = reason(EEXIST);
    return false;
}

bool SafeDir::rename(const QString &from, const QString &to, QString *error)
{
    // Both names are looked up in the held folder, and an existing target is replaced in one step.
    if (::renameat(d->fd, encoded(from).constData(), d->fd, encoded(to).constData()) == 0) return true;
    *error = reason(errno);
    return false;
}

// Removes files and links but not folders, as no AT_REMOVEDIR is given. A failure is not reported.
void SafeDir::remove(const QString &name)
{
    ::unlinkat(d->fd, encoded(name).constData(), 0);
}

void SafeDir::keepPermissions(const QString &name, QFile &file) const
{
    struct stat st {};
    // Bits are taken from a regular file only; a link or a missing name leaves the file's own in
    // place.
    if (::fstatat(d->fd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::fchmod(file.handle(), st.st_mode & 07777);
}

#endif

// These members are defined here because unique_ptr needs the complete State to destroy it.
SafeDir::SafeDir() : d(std::make_unique<State>()) {}
SafeDir::~SafeDir() = default;
// The object moved from is left with a null d: it may be destroyed or assigned to, but its other
// methods would dereference null.
SafeDir::SafeDir(SafeDir &&) noexcept = default;
SafeDir &SafeDir::operator=(SafeDir &&) noexcept = default;

QString SafeDir::path() const
{
    return d->path;
}

} // namespace fileops
