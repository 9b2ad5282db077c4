#include "platform/db/SessionLock.h"

#include "common/Exceptions.h"
#include "common/Paths.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace db::sessionlock {

bool heldByOther(const QString &dataDir, qint64 studentId)
{
    if (studentId < 0) return false;
    const QString path = QDir(localPath(dataDir)).filePath(QString::fromLatin1(FileName));
#ifdef Q_OS_WIN
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Only a missing file means that nobody holds a byte of it.
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
        throw EDatabaseError(
            QStringLiteral("Cannot open the session lock file %1 (error %2)").arg(path).arg(err));
    }
    OVERLAPPED ov{};
    ov.Offset = DWORD(studentId & 0xffffffff);
    ov.OffsetHigh = DWORD(studentId >> 32);
    // Windows has no test without taking: take it without waiting and give it back at once.
    const bool got = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov);
    if (got) UnlockFileEx(h, 0, 1, 0, &ov);
    CloseHandle(h);
    return !got;
#else
    // Without the file nobody can hold a byte of it; a file that is there but cannot be read might
    // hide a session, so that is an error, never a free student.
    // Never through a link, and never waiting on a FIFO or a device put in its place.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw EDatabaseError(QStringLiteral("Cannot open the session lock file %1: %2")
                                 .arg(path, errno == ELOOP ? QStringLiteral("it is a symbolic link")
                                                           : QString::fromLocal8Bit(strerror(errno))));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EDatabaseError(
            QStringLiteral("Cannot open the session lock file %1: it is not a regular file").arg(path));
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(studentId);
    fl.l_len = 1;
    fl.l_pid = 0;
    const int rc = ::fcntl(fd, F_OFD_GETLK, &fl);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw EDatabaseError(QStringLiteral("Cannot test the session lock file %1: %2")
                                 .arg(path, QString::fromLocal8Bit(strerror(err))));
    return fl.l_type != F_UNLCK;
#endif
}

int takeByte(const QString &dataDir, qint64 studentId)
{
    const QString path = QDir(localPath(dataDir)).filePath(QString::fromLatin1(FileName));
#ifdef Q_OS_WIN
    Q_UNUSED(studentId);
    throw EDatabaseError(QStringLiteral("Cannot hold a session in %1 on this system").arg(path));
#else
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw EDatabaseError(QStringLiteral("Cannot open the session lock file %1: %2")
                                 .arg(path, fd < 0 ? QString::fromLocal8Bit(strerror(err))
                                                   : QStringLiteral("it is not a regular file")));
    }
    // Whoever made it, every workstation must be able to write it.
    if (st.st_size == 0 && st.st_uid == ::geteuid()) ::fchmod(fd, 0666);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(studentId);
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return fd;
    const int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) return -1;
    throw EDatabaseError(QStringLiteral("Cannot take a byte of the session lock file %1: %2")
                             .arg(path, QString::fromLocal8Bit(strerror(err))));
#endif
}

} // namespace db::sessionlock
