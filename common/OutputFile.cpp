/*
 * Writes an output file that takes its final name only on commit, while FIFOs and devices receive
 * their data at once. Before anything is opened, outputRefusal follows the name's links and turns
 * down targets in protected folders, a list the whole program shares under folderLock. Ordinary
 * files then go through m_save; special ones go through m_fd on Unix and m_file elsewhere. The
 * first failure stays in m_error, stops later writes and makes commit cancel. The order is open,
 * write or copyFrom, then commit; an object destroyed while open cancels.
 */
#include "common/OutputFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QMutex folderLock;
// Gives a reference to the one shared list, so callers must hold folderLock while they use it.
QStringList &folders()
{
    static QStringList list;
    return list;
}

// Where writing Name ends up: its links followed, as a file that may not exist yet.
QString resolved(const QString &name)
{
    QFileInfo fi(QDir::cleanPath(QFileInfo(name).absoluteFilePath()));
    // The limit of 40 steps ends a ring of links that would otherwise go round forever.
    for (int depth = 0; depth < 40 && fi.isSymLink(); ++depth)
        fi.setFile(fi.symLinkTarget());
    if (fi.exists()) return fi.canonicalFilePath();
    // A file that does not exist has no canonical path, so its folder's is used and the name
    // added: with /tmp/l linking to /data, a new /tmp/l/x.txt becomes /data/x.txt. If the folder
    // is missing too, the absolute path has to do.
    const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return dir.isEmpty() ? fi.absoluteFilePath() : QDir(dir).filePath(fi.fileName());
}

// Compares text, so both paths must already be canonical. The added slash keeps /data2/x from
// counting as inside /data; a root that already ends in one gets no second.
bool within(const QString &path, const QString &folder)
{
    return path == folder ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// A second name of one of Folder's files (a hard link) is that file too.
bool sameFileIn(const QString &path, const QString &folder)
{
#ifdef Q_OS_UNIX
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
    // Looks at the files directly in the folder, without going into subfolders.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        struct stat entry {};
        if (::stat(QFile::encodeName(it.next()).constData(), &entry) == 0 && entry.st_dev == target.st_dev &&
            entry.st_ino == target.st_ino)
            return true;
    }
#elif defined(Q_OS_WIN)
    // The same volume and file index: a hard link, or one folder reached by two names.
    auto identity = [](const QString &name, BY_HANDLE_FILE_INFORMATION &info) {
        // Zero access rights are enough to ask for the identity, and full sharing lets this work
        // while another program has the file open. The backup flag is what allows a folder to be
        // opened.
        const HANDLE h =
            CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(name).utf16()), 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION target{};
    if (!QFileInfo(path).isFile() || !identity(path, target)) return false;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        BY_HANDLE_FILE_INFORMATION entry{};
        // The index comes in two halves and is unique only within a volume, so the serial number
        // has to match as well.
        if (identity(it.next(), entry) && entry.dwVolumeSerialNumber == target.dwVolumeSerialNumber &&
            entry.nFileIndexHigh == target.nFileIndexHigh && entry.nFileIndexLow == target.nFileIndexLow)
            return true;
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(folder);
#endif
    return false;
}
} // namespace

void protectOutputFolder(const QString &dir)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    // A folder that does not exist has no canonical path and is not recorded, so it must be there
    // before this is called.
    if (canonical.isEmpty()) return;
    const QMutexLocker hold(&folderLock);
    if (!folders().contains(canonical)) folders() << canonical;
}

QStringList protectedOutputFolders()
{
    const QMutexLocker hold(&folderLock);
    // Returns a copy, so callers can go through it after the lock is released.
    return folders();
}

// An empty result means the name may be written to.
QString outputRefusal(const QString &fileName, const QStringList &extra)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    if (fileName.isEmpty()) return QCoreApplication::translate("output", "No file name was given");
    if (QFileInfo(fileName).isDir())
        return QCoreApplication::translate("output", "%1 is a folder, not a file").arg(shown);
    const QString path = resolved(fileName);
    QStringList all = protectedOutputFolders();
    for (const QString &dir : extra) {
        // Brought to the same form as the stored folders, because within() compares text.
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        if (!canonical.isEmpty()) all << canonical;
    }
    for (const QString &folder : all)
        if (within(path, folder) || sameFileIn(path, folder))
            return QCoreApplication::translate("output",
                                               "%1 is a file of the data directory %2, which holds the live "
                                               "database: nothing is written there; choose another folder")
                .arg(shown, QDir::toNativeSeparators(folder));
    return QString();
}

// A missing name is not special, so a new file takes the ordinary path through m_save.
bool isSpecialFile(const QString &name)
{
    const QFileInfo fi(name);
    return fi.exists() && !fi.isFile() && !fi.isDir();
}

OutputFile::OutputFile(const QString &fileName, const QStringList &protectedFolders)
    : m_name(fileName), m_protected(protectedFolders)
{
}

OutputFile::~OutputFile()
{
    if (isOpen()) cancel();
}

// On Unix a special file is written through m_fd and m_file stays closed, so callers test m_fd
// before they use this.
QFileDevice &OutputFile::target()
{
    return m_direct ? static_cast<QFileDevice &>(m_file) : m_save;
}

namespace {
#ifdef Q_OS_UNIX
// Writes all of Data; a signal that interrupts a wait ends it when Cancel is set.
QString writeFd(int fd, const char *data, qint64 len, const std::atomic<bool> *cancel)
{
    while (len > 0) {
        // A signal may also end a wait with part of the data written.
        if (cancel && cancel->load()) return QStringLiteral("stopped");
        const ssize_t n = ::write(fd, data, size_t(len));
        if (n < 0) {
            // An interrupted call has written nothing; going round again tests the cancel flag
            // before the next wait.
            if (errno != EINTR) return QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        // After a short write only the rest is sent: 4 of 10 bytes taken leaves 6, starting at the
        // fifth.
        data += n;
        len -= n;
    }
    return QString();
}
#endif
} // namespace

void OutputFile::failed(const QString &why)
{
    // The first reason is kept, as later failures tend to follow from it. An empty one gets a text
    // because an empty m_error means that all is well.
    if (m_error.isEmpty()) m_error = why.isEmpty() ? QStringLiteral("Unknown error") : why;
    setErrorString(m_error);
}

bool OutputFile::open()
{
    m_error.clear();
    const QString refusal = outputRefusal(m_name, m_protected);
    if (!refusal.isEmpty()) {
        setErrorString(refusal);
        return false;
    }
    m_direct = isSpecialFile(m_name);
    if (m_direct) {
#ifdef Q_OS_UNIX
        // Without a reader a FIFO would hold the program forever: it is opened without waiting first.
        const int fd = ::open(QFile::encodeName(m_name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            setErrorString(
                errno == ENXIO
                    ? QStringLiteral("no program reads from %1").arg(QDir::toNativeSeparators(m_name))
                    : QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The descriptor is set back to blocking just above, so that writes wait for a slow reader
        // instead of failing.
        m_fd = fd;
#else
        m_file.setFileName(m_name);
        if (!m_file.open(QIODevice::WriteOnly)) {
            setErrorString(m_file.errorString());
            return false;
        }
#endif
    } else {
        m_save.setFileName(m_name);
        if (!m_save.open(QIODevice::WriteOnly)) {
            setErrorString(m_save.errorString());
            return false;
        }
    }
    // Opened last, so isOpen() is true only once the target is ready. Unbuffered, because m_save
    // and m_file do their own buffering and a second buffer here would delay errors.
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 OutputFile::writeData(const char *data, qint64 len)
{
    // After one failure nothing more is accepted, or the file could go on with a gap in it.
    if (!m_error.isEmpty()) return -1;
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        const QString why = writeFd(m_fd, data, len, m_cancel);
        if (why.isEmpty()) return len;
        failed(why);
        return -1;
    }
#endif
    // A full disk cuts a write short without a reason: the rest, tried again, gives the system's.
    for (qint64 done = 0; done < len;) {
        const qint64 n = target().write(data + done, len - done);
        if (n <= 0) {
            // A buffered write that failed part way says why once its rest is tried again.
            target().flush();
            failed(target().errorString());
            return -1;
        }
        done += n;
    }
    return len;
}

bool OutputFile::isSequential() const
{
    return m_direct;
}

bool OutputFile::seek(qint64 pos)
{
    if (m_direct || !m_error.isEmpty()) return false;
    // The target moves first and the base class after it, so pos() keeps agreeing with where the
    // next byte goes.
    if (!m_save.seek(pos)) {
        failed(m_save.errorString());
        return false;
    }
    return QIODevice::seek(pos);
}

qint64 OutputFile::size() const
{
    return m_direct ? QIODevice::size() : m_save.size();
}

bool OutputFile::commit()
{
    if (!isOpen()) return false;
    // What is still buffered goes out now, so a full disk at the very end is seen here.
    // A flush cut short by a full disk says why only when the rest is tried again.
    if (m_error.isEmpty() && m_fd < 0 &&
        ((!target().flush() && !target().flush()) || target().error() != QFileDevice::NoError))
        failed(target().errorString());
    if (!m_error.isEmpty()) {
        cancel();
        // Closing the base device clears its error text, so the reason is set again afterwards.
        setErrorString(m_error);
        return false;
    }
    bool ok = true;
    // Data for a special file has already gone out, so there is only something to close.
    if (m_direct) {
        closeDirect();
    } else if (!m_save.commit()) {
        failed(m_save.errorString());
        ok = false;
    }
    QIODevice::close();
    if (!ok) setErrorString(m_error);
    return ok;
}

bool OutputFile::copyFrom(QIODevice &in)
{
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        // Nothing read although the end was not reported counts as a read error. Recording it in
        // m_error makes a later commit cancel instead of keeping half a copy.
        if (block.isEmpty()) {
            failed(in.errorString());
            return false;
        }
        if (write(block) != block.size()) return false;
    }
    return true;
}

void OutputFile::closeDirect()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0) ::close(m_fd);
    // Reset so that a second call cannot close a number the system has since given to another
    // file.
    m_fd = -1;
#endif
    m_file.close();
}

// What a special file has already received cannot be taken back; an ordinary target stays as it
// was before open.
void OutputFile::cancel()
{
    if (m_direct) {
        closeDirect();
    } else if (m_save.isOpen()) {
        // This only marks the write as cancelled; the commit that follows then discards the
        // temporary file instead of renaming it.
        m_save.cancelWriting();
        m_save.commit();
    }
    QIODevice::close();
}
