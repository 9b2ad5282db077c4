#include "platform/db/PageSwap.h"

#include "common/FileOps.h"
#include "common/Percent.h"
#include "platform/db/CopySteps.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <vector>

namespace db::copy {
namespace {
// The journal as the engine's file format defines it: a header padded to one sector, then for each
// page its number, its bytes and a checksum.
constexpr unsigned char JournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr int JournalSector = 4096;
// The page holding this byte keeps the engine's locks and never holds data; a journal record for
// it would end the engine's playback early.
constexpr qint64 LockByte = 0x40000000;
constexpr qint64 ChunkBytes = qint64(8) << 20;

void put32(char *at, quint32 v)
{
    at[0] = char(v >> 24);
    at[1] = char(v >> 16);
    at[2] = char(v >> 8);
    at[3] = char(v);
}

quint32 get32(const char *at)
{
    return quint32(quint8(at[0])) << 24 | quint32(quint8(at[1])) << 16 | quint32(quint8(at[2])) << 8 |
           quint32(quint8(at[3]));
}

int pageSizeOf(const char *header)
{
    const int size = (quint8(header[16]) << 8) | quint8(header[17]);
    return size == 1 ? 65536 : size;
}

quint32 checksum(quint32 nonce, const char *page, int pageSize)
{
    quint32 sum = nonce;
    for (int i = pageSize - 200; i > 0; i -= 200)
        sum += quint8(page[i]);
    return sum;
}

// The engine's file takes reads and writes of up to this many bytes at a time.
constexpr int PieceBytes = 65536;

// Reads N bytes at Offset in pieces; what lies beyond the end of the file comes back as zeros.
int readAt(sqlite3_file *file, char *into, qint64 n, qint64 offset)
{
    for (qint64 done = 0; done < n; done += PieceBytes) {
        const int rc = file->pMethods->xRead(file, into + done, int(std::min<qint64>(PieceBytes, n - done)),
                                             offset + done);
        // The engine fills the rest of a short piece with zeros; the pieces after it get the same.
        if (rc == SQLITE_IOERR_SHORT_READ) {
            const qint64 after = done + PieceBytes;
            if (after < n) std::memset(into + after, 0, size_t(n - after));
            return SQLITE_OK;
        }
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

int writeAt(sqlite3_file *file, const char *from, qint64 n, qint64 offset)
{
    for (qint64 done = 0; done < n; done += PieceBytes)
        if (const int rc = file->pMethods->xWrite(file, from + done,
                                                  int(std::min<qint64>(PieceBytes, n - done)), offset + done);
            rc != SQLITE_OK)
            return rc;
    return SQLITE_OK;
}

QString cannotWrite(const QString &file, const QString &why)
{
    return QCoreApplication::translate("backup", "Cannot write %1: %2").arg(native(file), why);
}

// The reason of a failed call on the engine's file: the system's words where it left them.
QString fileError(int rc, int err)
{
    if ((rc & 0xff) == SQLITE_FULL) return QCoreApplication::translate("backup", "No space left on device");
    if (err) return QString::fromLocal8Bit(std::strerror(err));
    return QString::fromUtf8(sqlite3_errstr(rc));
}
} // namespace

PageSwap::PageSwap(const QString &live, const QString &copy) : m_live(live), m_copy(copy) {}

PageSwap::~PageSwap()
{
    if (!m_done) rollBack();
}

bool PageSwap::lay(const std::atomic<bool> &stop)
{
    m_lock = std::make_unique<Handle>(m_live, SQLITE_OPEN_READWRITE);
    if (sqlite3_db_readonly(m_lock->handle(), "main") == 1)
        throw EBackupError(cannotWrite(m_live, QCoreApplication::translate("backup", "it is read-only")));
    // Taking the lock rolls back what an earlier program left half-done.
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        const int rc = sqlite3_exec(m_lock->handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) break;
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            throw EBackupError(cannotWrite(m_live, m_lock->error()));
        if (stop || waiting.elapsed() > BusyDeadlineMs) throw EBackupError(busyTooLong());
        QThread::msleep(20);
    }
    // The journal's name as the engine makes it, from the file's resolved path.
    m_journal = QFile::decodeName(sqlite3_filename_journal(sqlite3_db_filename(m_lock->handle(), "main")));
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(m_lock->handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        throw EBackupError(cannotWrite(m_live, m_lock->error()));
    sqlite3_int64 size = 0;
    char header[100] = {};
    if (const int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK)
        throw EBackupError(cannotWrite(m_live, fileError(rc, errno)));
    m_size = size;
    if (m_size >= qint64(sizeof header)) {
        if (const int rc = file->pMethods->xRead(file, header, sizeof header, 0); rc != SQLITE_OK)
            throw EBackupError(cannotWrite(m_live, fileError(rc, errno)));
    }
    m_pageSize = m_size >= qint64(sizeof header) ? pageSizeOf(header) : 4096;
    // A write-ahead log has no such journal, and a file that is not whole pages cannot be played
    // back byte for byte: the engine's own copy serves there.
    if (header[18] == 2 || header[19] == 2 || m_pageSize < 512 || (m_pageSize & (m_pageSize - 1)) ||
        m_size % m_pageSize) {
        release();
        m_lock.reset();
        return false;
    }
    m_counter = get32(header + 24);
    m_cookie = get32(header + 40);
    writeJournal(file, stop);
    writeCopy(file, stop);
    return true;
}

void PageSwap::writeJournal(sqlite3_file *file, const std::atomic<bool> &stop)
{
    const qint64 pages = (m_size + m_pageSize - 1) / m_pageSize;
    const qint64 lockPage = LockByte / m_pageSize + 1;
    const quint32 records = quint32(pages - (pages >= lockPage ? 1 : 0));
    const quint32 nonce = QRandomGenerator::system()->generate();
    // Made anew, never through whatever had the name (a link a student left would lead out of the
    // folder), and no more open than the database.
    QFile journal;
    QString error;
    const int mode = fileops::permissionsOf(m_live);
    if (!fileops::createFresh(journal, m_journal, mode < 0 ? 0600 : mode, &error))
        throw EBackupError(cannotWrite(m_journal, error));
    m_journalMade = true;
    std::vector<char> head(JournalSector, 0);
    std::memcpy(head.data(), JournalMagic, sizeof JournalMagic);
    put32(head.data() + 8, records);
    put32(head.data() + 12, nonce);
    put32(head.data() + 16, quint32(pages));
    put32(head.data() + 20, JournalSector);
    put32(head.data() + 24, quint32(m_pageSize));
    if (!fileops::writeAll(journal, head.data(), qint64(head.size())))
        throw EBackupError(cannotWrite(m_journal, journal.errorString()));

    const qint64 perChunk = std::max<qint64>(1, ChunkBytes / m_pageSize);
    std::vector<char> in(size_t(perChunk * m_pageSize)), out(size_t(perChunk * (m_pageSize + 8)));
    for (qint64 first = 1; first <= pages; first += perChunk) {
        if (stop) Abort();
        const qint64 count = std::min(perChunk, pages - first + 1);
        if (const int rc = readAt(file, in.data(), count * m_pageSize, (first - 1) * m_pageSize);
            rc != SQLITE_OK)
            throw EBackupError(cannotWrite(m_live, fileError(rc, errno)));
        char *at = out.data();
        for (qint64 i = 0; i < count; ++i) {
            if (first + i == lockPage) continue;
            const char *page = in.data() + i * m_pageSize;
            put32(at, quint32(first + i));
            std::memcpy(at + 4, page, size_t(m_pageSize));
            put32(at + 4 + m_pageSize, checksum(nonce, page, m_pageSize));
            at += m_pageSize + 8;
        }
        if (!fileops::writeAll(journal, out.data(), at - out.data()))
            throw EBackupError(cannotWrite(m_journal, journal.errorString()));
        m_percent = percentOf(first + count - 1, 2 * pages + 1);
    }
    // The journal is whole on the disk, and found there, before any page of the file changes.
    if (!fileops::syncFile(journal, &error) || !fileops::syncDirectory(QFileInfo(m_journal).path(), &error))
        throw EBackupError(cannotWrite(m_journal, error));
}

void PageSwap::writeCopy(sqlite3_file *file, const std::atomic<bool> &stop)
{
    QFile copy(m_copy);
    if (!copy.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EBackupError(cannotWrite(m_live, copy.errorString()));
    const qint64 size = copy.size();
    std::vector<char> buffer(static_cast<size_t>(ChunkBytes));
    for (qint64 at = 0; at < size;) {
        if (stop) Abort();
        const qint64 got = copy.read(buffer.data(), std::min<qint64>(ChunkBytes, size - at));
        if (got <= 0)
            throw EBackupError(
                cannotWrite(m_live, got < 0 ? copy.errorString()
                                            : QCoreApplication::translate("backup", "the copy ended early")));
        if (at == 0 && got >= 100) {
            // Programs that have the file open see a new change counter and drop the pages they
            // cached, and a new schema cookie and read the schema again; the page count in the
            // header is valid with the counter.
            const quint32 counter = m_counter + 1;
            put32(buffer.data() + 24, counter);
            if (const int pageSize = pageSizeOf(buffer.data()); pageSize >= 512)
                put32(buffer.data() + 28, quint32(size / pageSize));
            put32(buffer.data() + 40, m_cookie + 1);
            put32(buffer.data() + 92, counter);
        }
        m_fileTouched = true;
        if (const int rc = writeAt(file, buffer.data(), got, at); rc != SQLITE_OK)
            throw EBackupError(cannotWrite(m_live, fileError(rc, errno)));
        at += got;
        const qint64 pages = (m_size + m_pageSize - 1) / m_pageSize;
        m_percent = percentOf(pages + at * pages / std::max<qint64>(size, 1), 2 * pages + 1);
    }
    if (size < m_size)
        if (const int rc = file->pMethods->xTruncate(file, size); rc != SQLITE_OK)
            throw EBackupError(cannotWrite(m_live, fileError(rc, errno)));
    if (const int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL); rc != SQLITE_OK)
        throw EBackupError(cannotWrite(m_live, fileError(rc, errno)));
    m_percent = 100;
}

void PageSwap::commit()
{
    QFile journal(m_journal);
    if (!journal.remove()) throw EBackupError(cannotWrite(m_journal, journal.errorString()));
    m_done = true;
    QString error;
    fileops::syncDirectory(QFileInfo(m_journal).path(), &error);
    release();
}

void PageSwap::release()
{
    if (m_lock) sqlite3_exec(m_lock->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool PageSwap::rollBack()
{
    m_done = true;
    // Not a page changed yet: the journal has nothing to give back.
    if (m_journalMade && !m_fileTouched) QFile::remove(m_journal);
    release();
    // Once the lock is let go, the engine finds the journal hot at the next read and plays it back.
    if (m_fileTouched)
        sqlite3_exec(m_lock->handle(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    m_lock.reset();
    return !m_journalMade || !QFileInfo::exists(m_journal);
}

} // namespace db::copy
