/*
 * Wraps system services that are written once for Windows and once for POSIX. An exclusive lock on
 * one byte of a file lasts as long as its open handle, so taking it stores the handle and
 * releasing it is just a close. Stop requests come in two styles a program picks between: held
 * back and awaited by a blocking call, or noted in one process-wide atomic flag that a running
 * loop polls. The limit of open files is raised here too.
 */
#include "StationOs.h"

#include "Station.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <limits>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
} // namespace

bool stopRequested()
{
    return stopFlag.load();
}

#ifdef _WIN32
ByteLock::Result ByteLock::take(const QString &file, std::int64_t offset)
{
    // A lock this object already has is given up first, so a take that fails leaves it holding
    // nothing.
    release();
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(file.utf16()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw StationError("cannot open " + file.toStdString() + ": error " + std::to_string(GetLastError()));
    OVERLAPPED ov{};
    ov.Offset = DWORD(std::uint64_t(offset) & 0xffffffffu);
    ov.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
        CloseHandle(h);
        return Result::HeldElsewhere;
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
    return Result::Taken;
}

void ByteLock::release()
{
    if (m_handle == Invalid) return;
    // Closing the handle gives the lock back.
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = Invalid;
}

namespace {
HANDLE stopEvent()
{
    // A manual-reset event, at first not set: once set it stays so, and a request that comes
    // before waitForStopRequest is not lost.
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI onConsoleEvent(DWORD)
{
    SetEvent(stopEvent());
    return TRUE;
}
} // namespace

void holdStopRequests()
{
    stopEvent();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForStopRequest()
{
    WaitForSingleObject(stopEvent(), INFINITE);
}

namespace {
BOOL WINAPI noteConsoleEvent(DWORD)
{
    // The second request goes on to the default handler, which ends the program.
    return !stopFlag.exchange(true);
}
} // namespace

void noteStopRequests()
{
    SetConsoleCtrlHandler(noteConsoleEvent, TRUE);
}

std::int64_t raiseOpenFileLimit(std::int64_t)
{
    // Handles have no per-process limit that a workstation's few come near.
    return std::numeric_limits<std::int64_t>::max();
}
#else
ByteLock::Result ByteLock::take(const QString &file, std::int64_t offset)
{
    release();
    const QByteArray name = QFile::encodeName(file);
    // Every user of the classroom opens the file for writing: a new one is made readable and
    // writable by all, whatever this program's umask.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // With O_EXCL, success means that this call created the file, so only the creator changes the
    // mode; a file that was there first is opened as it is.
    if (fd >= 0)
        ::fchmod(fd, 0666);
    else if (errno == EEXIST)
        fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw StationError("cannot open " + name.toStdString() + ": " + std::strerror(errno));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = 1;
    // The lock belongs to this open of the file, not to the process, so two ByteLocks in one
    // program exclude each other too. The call does not wait: a held byte is answered at once.
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        // Saved at once, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) return Result::HeldElsewhere;
        throw StationError("cannot lock " + name.toStdString() + ": " + std::strerror(err));
    }
    m_handle = fd;
    return Result::Taken;
}

void ByteLock::release()
{
    if (m_handle == Invalid) return;
    ::close(int(m_handle));
    m_handle = Invalid;
}

namespace {
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

void holdStopRequests()
{
    // Taken in turn by waitForStopRequest, not by handlers.
    const sigset_t set = stopSignals();
    // Threads started later inherit this mask; a blocked signal stays pending until sigwait takes
    // it, even when it comes early.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForStopRequest()
{
    const sigset_t set = stopSignals();
    int sig = 0;
    sigwait(&set, &sig);
}

namespace {
void noteSignal(int)
{
    stopFlag = true;
}
} // namespace

void noteStopRequests()
{
    struct sigaction sa {};
    sa.sa_handler = noteSignal;
    // The handler is dropped once it ran: a second request takes the default way out.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

std::int64_t raiseOpenFileLimit(std::int64_t needed)
{
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < rlim_t(needed)) {
        // With a soft limit of 1024 and 4064 needed, a hard limit of 4096 gives 4064 and one of
        // 2048 gives 2048, which the caller must compare with its need.
        const rlim_t want =
            rl.rlim_max == RLIM_INFINITY ? rlim_t(needed) : std::min(rlim_t(needed), rl.rlim_max);
        if (want > rl.rlim_cur) {
            rl.rlim_cur = want;
            if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::getrlimit(RLIMIT_NOFILE, &rl);
        }
    }
    return rl.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::int64_t>::max()
                                        : std::int64_t(rl.rlim_cur);
}
#endif
