#include "platform/db/SessionLock.h"

#include "common/Paths.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace db::sessionlock {

bool heldByOther(const QString &dataDir, qint64 studentId)
{
    if (studentId < 0) return false;
    const QString path = QDir(localPath(dataDir)).filePath(QString::fromLatin1(FileName));
#ifdef Q_OS_WIN
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED ov{};
    ov.Offset = DWORD(studentId & 0xffffffff);
    ov.OffsetHigh = DWORD(studentId >> 32);
    // Windows has no test without taking: take it without waiting and give it back at once.
    const bool got = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov);
    if (got) UnlockFileEx(h, 0, 1, 0, &ov);
    CloseHandle(h);
    return !got;
#else
    // Without the file nobody can hold a byte of it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(studentId);
    fl.l_len = 1;
    fl.l_pid = 0;
    const int rc = ::fcntl(fd, F_OFD_GETLK, &fl);
    ::close(fd);
    return rc == 0 && fl.l_type != F_UNLCK;
#endif
}

} // namespace db::sessionlock
