#include "archive/ZLBArchive.h"

#include "archive/ZlibCodec.h"
#include "common/Codepage.h"
#include "common/FileOps.h"
#include "common/Paths.h"
#include "common/Percent.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStorageInfo>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
// Upper limit of one read or write buffer, and also the member size above which copyMember may use
// a second thread.
constexpr qint64 IoChunk = 1024 * 1024;
// Deflate never makes more than 1032 bytes of one: a declared size beyond that is a lie.
constexpr qint64 MaxRatio = 1032;
// Offsets and sizes are stored as qint32. Code that narrows a qint64 to such a field compares it
// with this limit first, or the value would wrap.
constexpr qint64 MaxField = std::numeric_limits<qint32>::max();
constexpr qint64 ProgressStep = 65536;
constexpr qint64 WritebackStep = 8 * 1024 * 1024;
// What one member record takes in memory besides its two texts, with the allocator's overhead.
constexpr qint64 RecordMemory = qint64(sizeof(TZLBFileInfo)) + 48;
// The registry may hold the larger of this floor and sixteen times the file's length. A 2 MiB
// archive gets 32 MiB, while one below 1 MiB gets the 16 MiB floor.
constexpr qint64 RegistryMemoryFloor = 16 * 1024 * 1024;
constexpr qint64 RegistryMemoryFactor = 16;

QString message(const char *text, const QString &arg)
{
    return QString::fromLatin1(text).arg(arg);
}

bool controlChar(char c)
{
    // The cast matters where char is signed: code page bytes from 0x80 up would be negative and
    // would count as control characters.
    return static_cast<unsigned char>(c) < 0x20;
}

// A name as the file system would take it: no separators, no drive, nothing that climbs out, no
// control characters.
// Names that Windows would take for a device or change on the way (trailing dots and blanks).
bool windowsAlters(const QByteArray &part)
{
#ifdef Q_OS_WIN
    if (part.endsWith('.') || part.endsWith(' ')) return true;
    for (char c : part)
        if (QByteArrayView("<>\"|?*").contains(c)) return true;
    // Windows looks at the part before the first dot, so "con.txt" has the stem "con" and is
    // refused as well.
    const QByteArray stem = asciiLower(part.left(part.indexOf('.') < 0 ? part.size() : part.indexOf('.')));
    static const QList<QByteArray> devices{"con", "prn", "aux", "nul"};
    if (devices.contains(stem)) return true;
    return stem.size() == 4 && (stem.startsWith("com") || stem.startsWith("lpt")) && stem[3] >= '0' &&
           stem[3] <= '9';
#else
    Q_UNUSED(part);
    return false;
#endif
}

bool safeName(const QByteArray &name)
{
    // Unlike a path part, an empty name is refused, since there would be no file to create.
    if (name.isEmpty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '\\' || c == '/' || c == ':' || controlChar(c)) return false;
    return !windowsAlters(name);
}

bool safePath(const QByteArray &path)
{
    for (const QByteArray &part : path.split('\\')) {
        // Leading, trailing and doubled backslashes give empty parts. They are accepted here and
        // skipped in extractOne, so the two loops must keep the same idea of a part.
        if (part.isEmpty()) continue;
        if (part == "." || part == ".." || part.contains('/') || part.contains(':')) return false;
        if (std::any_of(part.cbegin(), part.cend(), controlChar) || windowsAlters(part)) return false;
    }
    return true;
}

// Where a member's data may be read from: inside the data area, and no more input than its
// declared size could honestly come from.
bool rangeValid(const TZLBFileInfo &f, qint64 dataEnd)
{
    // The fields are signed and come straight from the file, so negative values have to be ruled
    // out before any arithmetic with them.
    if (f.dataOffset < 0 || f.storedSize < 0 || f.uncompressedSize < 0) return false;
    // Widened before adding, since two large qint32 values would overflow.
    if (qint64(f.dataOffset) + f.storedSize > dataEnd) return false;
    if (f.stored) return f.storedSize == f.uncompressedSize;
    // Even an empty deflate stream takes some bytes, hence the lower bound. Ten stored bytes may
    // declare at most 10320 bytes of output.
    return f.storedSize > 0 && f.uncompressedSize <= qint64(f.storedSize) * MaxRatio;
}

// Member data lies in registry order, each range after the one before: ranges that share bytes
// would let a small file stand for any amount of output. Members whose range is no range at all are
// left to fail on their own when read.
class RangeOrder {
public:
    // The order is judged against the data end given here, so the same records can pass with one
    // end and fail with a larger one.
    explicit RangeOrder(qint64 dataEnd) : m_dataEnd(dataEnd) {}
    bool accept(const TZLBFileInfo &f)
    {
        // An invalid range is passed without moving m_next, so its numbers cannot make the members
        // after it look out of order.
        if (!rangeValid(f, m_dataEnd)) return true;
        // Gaps are allowed, overlaps are not. After a member at 0 with 100 stored bytes, one at
        // offset 100 or 130 is accepted and one at 50 is refused.
        if (f.dataOffset < m_next) return false;
        m_next = qint64(f.dataOffset) + f.storedSize;
        return true;
    }

private:
    qint64 m_dataEnd;
    qint64 m_next = 0;
};

// Work space no larger than the work: small members and archives are common, and filling a large
// buffer with zeros would cost more than reading them.
class Buffer {
public:
    // The lower bound of one byte lets callers pass a zero or negative size. The memory is left
    // uninitialised, so a caller may use just the bytes it has read into it.
    explicit Buffer(qint64 want, qint64 cap)
        : m_size(std::clamp<qint64>(want, 1, cap)), m_data(new char[size_t(m_size)])
    {
    }
    char *data() { return m_data.get(); }
    qint64 size() const { return m_size; }

private:
    // Must stay declared before m_data, whose initialiser reads it.
    qint64 m_size;
    std::unique_ptr<char[]> m_data;
};

// A failure of one input file: the archive goes on without it, but is not published unless the
// file vanished before it could be opened.
struct InputError : std::exception {
    // Carries the text for the log. addListedFiles catches it, cuts off what the file had written
    // and goes on with the next one.
    QString text;
    bool vanished;
    InputError(QString t, bool gone) : text(std::move(t)), vanished(gone) {}
};

// A failure of the archive being written: nothing more can be added.
struct WriteError : std::exception {
    // The reason, which ends up as the last error of AddFiles.
    QString text;
    // The finished archive is left under its temporary name, since it could not take the archive's.
    bool keepTemp;
    explicit WriteError(QString t, bool keep = false) : text(std::move(t)), keepTemp(keep) {}
};

QString writeFailed(const QString &archiveName, const QString &reason)
{
    return QStringLiteral("Unable to write the archive (%1): %2").arg(archiveName, reason);
}

// Hands filled buffers to a consumer on a thread of its own, so that writing one piece of a member
// overlaps inflating the next. Each hand-off waits until the one before it is consumed, so the
// producer can fill that buffer again; what the consumer throws comes back to the producer.
class WriteBehind {
public:
    // Keeps a reference to the function and does not copy it, so the function must outlive this
    // object. A temporary passed here would be gone by the first hand-off.
    explicit WriteBehind(const std::function<void(const char *, qint64)> &consume)
        : m_consume(consume), m_thread([this] { run(); })
    {
    }
    // A buffer still waiting is consumed before the thread ends, because run() returns only when
    // it is not busy. An error from that last buffer is dropped here, so call finish() to learn of
    // it.
    ~WriteBehind()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Returns while the consumer may still be reading p, so the caller must leave that buffer
    // alone until its next put() or finish() has returned. Two buffers used in turn are enough.
    void put(const char *p, qint64 n)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
        // The error is not cleared, so once a piece has failed, later calls to put() and finish()
        // throw it again.
        if (m_error) std::rethrow_exception(m_error);
        m_p = p;
        m_n = n;
        m_busy = true;
        m_changed.notify_all();
    }
    // Waits until everything handed over is consumed.
    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
        if (m_error) std::rethrow_exception(m_error);
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_busy || m_stop; });
            // The stop flag counts only when no buffer is waiting, so one handed over just before
            // the destructor is not lost.
            if (!m_busy) return;
            // The slow work runs without the lock, so the producer can enter put() and wait. m_p
            // and m_n stay unchanged meanwhile, because put() does not set them while m_busy is
            // true.
            lock.unlock();
            std::exception_ptr error;
            try {
                m_consume(m_p, m_n);
            } catch (...) {
                // An exception that left the thread's function would end the whole program, so it
                // is kept for the producer.
                error = std::current_exception();
            }
            lock.lock();
            if (error) m_error = error;
            m_busy = false;
            // Wakes a producer waiting in put() or finish(). The one condition variable serves
            // both directions, each side testing its own condition.
            m_changed.notify_all();
        }
    }

    const std::function<void(const char *, qint64)> &m_consume;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const char *m_p = nullptr;
    qint64 m_n = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    // Must stay the last member: the thread starts in its initialiser and uses the mutex, the
    // flags and the pointers above at once.
    std::thread m_thread;
};

// Progress at every 64 KiB of output, the input taken by each mark estimated between the two
// reports around it, so a large report gives rising percentages instead of a run of equal ones.
class OutputMarks {
public:
    // The function gets the estimated input position, not the output mark.
    explicit OutputMarks(std::function<void(qint64 taken)> fire) : m_fire(std::move(fire)) {}
    void operator()(qint64 taken, qint64 written)
    {
        // Starts at the first mark above the previous output. From 0 to 200000 bytes written with
        // 400000 taken, the marks 65536, 131072 and 196608 report 131072, 262144 and 393216. The
        // divisor cannot be zero, since the loop runs only when written has grown past a mark.
        for (qint64 mark = (m_written / ProgressStep + 1) * ProgressStep; mark <= written;
             mark += ProgressStep)
            m_fire(m_taken + (taken - m_taken) * (mark - m_written) / (written - m_written));
        m_taken = taken;
        m_written = written;
    }

private:
    std::function<void(qint64)> m_fire;
    qint64 m_taken = 0;
    qint64 m_written = 0;
};
} // namespace

TZLBArchive::TZLBArchive(QObject *parent) : QObject(parent) {}

TZLBArchive::~TZLBArchive()
{
    // Set first, because CloseArchive reports an idle state and the handlers must not be called on
    // an object that is going away.
    m_destroying = true;
    if (!m_fileName.isEmpty() || m_new) CloseArchive();
}

void TZLBArchive::fail(const QString &msg) const
{
    throw EZLBArchive(msg);
}

// m_active is not set here but by OpenArchive and CloseArchive, so it stays false when opening
// throws.
void TZLBArchive::setActive(bool on)
{
    if (on == m_active) return;
    if (on)
        OpenArchive(m_archiveName);
    else
        CloseArchive();
}

// A new name closes the open archive and opens nothing; that waits for setActive(true).
void TZLBArchive::setArchiveName(const QString &name)
{
    if (name == m_archiveName) return;
    CloseArchive();
    m_archiveName = name;
}

void TZLBArchive::setDesigntimeName(const QString &name)
{
    if (name == m_designtimeName) return;
    CloseArchive();
    m_designtimeName = name;
}

int TZLBArchive::percentage(qint64 done, qint64 total)
{
    return percentOf(done, total);
}

// The values go into members because DoProgress takes its figures from there and not from
// arguments.
void TZLBArchive::progress(Stage stage, const QString &msg, qint64 done, qint64 total)
{
    m_stage = stage;
    m_progressMsg = msg;
    m_done = done;
    m_total = total;
    DoProgress(this);
}

void TZLBArchive::idle(const QString &msg)
{
    progress(Stage::Idle, msg, 0, 0);
}

void TZLBArchive::DoProgress(QObject *)
{
    // Idle reports pass a total of 0, so they give 0 directly and no percentage is worked out.
    if (OnProgress && !m_destroying)
        OnProgress(m_progressMsg, m_stage == Stage::Idle ? 0 : percentage(m_done, m_total));
}

// Open here means that a file name is set. That includes an archive begun by CreateArchive, for
// which m_active is still false.
void TZLBArchive::checkOpen() const
{
    if (m_fileName.isEmpty()) fail(QStringLiteral("No archive is currently open"));
}

void TZLBArchive::openRead(QFile &f) const
{
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(message("Unable to open file (%1)", m_fileName));
}

// CRC of the stream from its start up to skipTail bytes before its end. The stream must be
// seekable, and its position is put back afterwards.
quint32 TZLBArchive::CalcCRC(QIODevice *stream, qint64 skipTail)
{
    const qint64 keep = stream->pos();
    const qint64 end = stream->size() - skipTail;
    quint32 crc = 0;
    Buffer buf(end, IoChunk);
    stream->seek(0);
    qint64 pos = 0;
    while (pos < end) {
        const qint64 n = stream->read(buf.data(), std::min<qint64>(buf.size(), end - pos));
        // A read error or an early end stops the loop without a throw. The result then covers just
        // the bytes that were read.
        if (n <= 0) break;
        crc = zlibcodec::crc32(crc, buf.data(), n);
        pos += n;
    }
    stream->seek(keep);
    return crc;
}

// Checks in the order kind of file, length, CRC, registry, and sets m_active last. An empty name
// returns false; other failures throw and leave nothing open.
bool TZLBArchive::OpenArchive(const QString &fileName)
{
    CloseArchive();
    m_fileName = fileName;
    if (fileName.isEmpty()) return false;
    try {
        if (!QFileInfo::exists(localPath(fileName))) fail(QStringLiteral("Archive file not found"));
        // A FIFO or a device would be read forever, or not at all.
        if (!QFileInfo(localPath(fileName)).isFile())
            fail(message("The archive is not a regular file (%1)", fileName));
        QFile f(localPath(fileName));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            fail(message("Unable to open file (%1)", fileName));
        const qint64 length = f.size();
        // A file of length 0 counts as an archive without members, so only lengths from 1 up to
        // the trailer's size are refused here.
        if (length > 0 && length < TZLBTrailer::Size)
            fail(QStringLiteral("The archive file appears to be corrupted"));
        if (length > 0) {
            // The trailer is left out of the sum, since it is what holds the CRC to compare with.
            const quint32 crc = CalcCRC(&f, TZLBTrailer::Size);
            f.seek(length - TZLBTrailer::Size);
            const QByteArray raw = f.read(TZLBTrailer::Size);
            if (raw.size() != TZLBTrailer::Size)
                fail(QStringLiteral("The archive file appears to be corrupted"));
            m_trailer = TZLBTrailer::decode(raw.constData());
            if (m_trailer.crc != crc) fail(QStringLiteral("The archive file appears to be corrupted"));
        } else {
            m_trailer = TZLBTrailer{0, 0, 0, 0, 0, 0};
        }
        m_fileLength = length;
        try {
            loadRegistry(f, length);
            if (OnArchiveOpened && !m_destroying) OnArchiveOpened(this);
        } catch (...) {
            // Whatever failed in the registry, or in the OnArchiveOpened handler, is replaced by
            // one message for the caller.
            CloseArchive();
            fail(QStringLiteral("Unable to read archive file list"));
        }
    } catch (...) {
        // m_fileName was set before the checks, so it has to be cleared again, or checkOpen would
        // take the failed archive for an open one.
        m_fileName.clear();
        m_records.clear();
        m_trailer = TZLBTrailer();
        throw;
    }
    idle(m_fileName);
    m_active = true;
    return true;
}

// Fills m_records from the registry, compressed or raw, through one function that checks and
// stores a record. Failures carry an empty text because OpenArchive puts its own message in their
// place.
void TZLBArchive::loadRegistry(QFile &f, qint64 length)
{
    m_records.clear();
    const qint64 count = m_trailer.count;
    if (count == 0) return;
    const qint64 regEnd = length - TZLBTrailer::Size;
    const qint64 dataEnd = m_trailer.registryOffset;
    // Every number is checked against the file before it is used.
    if (count < 0 || count > MaxMembers || dataEnd < 0 || dataEnd > regEnd) fail(QString());
    const qint64 available = regEnd - dataEnd;
    const qint64 want = count * TZLBFileInfo::Size;
    // A raw registry must be there in full. A compressed one may declare at most 1032 times the
    // bytes between the data and the trailer.
    if (m_trailer.registryCompressed ? want > available * MaxRatio : want > available) fail(QString());
    if (!f.seek(dataEnd)) fail(QString());

    // Records are taken as they come, so memory follows what the file really holds.
    // A compressed registry of look-alike records inflates a thousandfold: what the records hold in
    // memory is kept within a multiple of the file's size. A folder shared by consecutive members is
    // held once.
    const qint64 budget = std::max(RegistryMemoryFloor, RegistryMemoryFactor * length);
    qint64 held = 0;
    QByteArray lastPath;
    RangeOrder order(dataEnd);
    auto take = [&](const char *p) {
        TZLBFileInfo info = TZLBFileInfo::decode(p);
        // Records are checked in file order as they arrive, so an overlap stops the loading before
        // the rest is read.
        if (!order.accept(info)) fail(QString());
        // The two are equal, but the assignment makes this record share lastPath's bytes and lets
        // its own copy go. That is why the path is counted in the budget only when it changes.
        if (info.path == lastPath) {
            info.path = lastPath;
        } else {
            lastPath = info.path;
            held += info.path.size();
        }
        held += RecordMemory + info.name.size();
        if (held > budget) fail(QString());
        m_records.append(std::move(info));
    };
    // The reserve is capped because the count comes from the file; the list grows beyond 4096 as
    // records really arrive.
    m_records.reserve(std::min<qint64>(count, 4096));
    if (m_trailer.registryCompressed) {
        zlibcodec::Inflater inflater;
        // The output buffer has room for an unfinished record left from the last round plus 4096
        // new bytes.
        std::vector<char> in(4096), out(4096 + TZLBFileInfo::Size);
        qint64 produced = 0, left = available, inLen = 0, pending = 0;
        const char *p = nullptr;
        while (produced < want) {
            if (inLen == 0) {
                // The input ran out before the declared number of records was produced.
                if (left == 0) fail(QString());
                inLen = f.read(in.data(), std::min<qint64>(qint64(in.size()), left));
                if (inLen <= 0) fail(QString());
                left -= inLen;
                p = in.data();
            }
            bool ended = false;
            const qint64 n = inflater.inflate(p, inLen, out.data() + pending,
                                              std::min<qint64>(4096, want - produced), &ended);
            // A stream that ends without giving more is too short for the declared count. No
            // output without an end only means that more input is needed.
            if (n < 0 || (n == 0 && ended)) fail(QString());
            if (n == 0) continue;
            produced += n;
            pending += n;
            // A piece of output can end inside a record. With two and a half records pending, two
            // are taken and the half is moved to the front, where the next output is added to it.
            qint64 used = 0;
            for (; pending - used >= TZLBFileInfo::Size; used += TZLBFileInfo::Size)
                take(out.data() + used);
            std::memmove(out.data(), out.data() + used, size_t(pending - used));
            pending -= used;
            progress(Stage::ReadingRegistry, QStringLiteral("Extracting archive registry"), produced, want);
        }
    } else {
        // Both the wanted size and the cap are multiples of the record size, so no record is split
        // between two reads.
        Buffer chunk(want, TZLBFileInfo::Size * 128);
        for (qint64 left = want; left > 0;) {
            const qint64 n = std::min<qint64>(chunk.size(), left);
            if (f.read(chunk.data(), n) != n) fail(QString());
            for (qint64 used = 0; used < n; used += TZLBFileInfo::Size)
                take(chunk.data() + used);
            left -= n;
        }
    }
}

// Nothing is written yet: the file appears with the first successful AddFiles. Until then m_new
// tells that call that there are no old members to copy and no permissions to keep.
void TZLBArchive::CreateArchive(const QString &fileName)
{
    CloseArchive();
    if (fileName.isEmpty()) return;
    if (QFileInfo::exists(localPath(fileName))) fail(QStringLiteral("File already exists"));
    m_fileName = fileName;
    m_new = true;
    if (OnArchiveOpened && !m_destroying) OnArchiveOpened(this);
}

// Resets the state even when nothing is open. m_archiveName stays, so setActive(true) can open the
// same archive again.
void TZLBArchive::CloseArchive()
{
    m_records.clear();
    m_new = false;
    m_trailer = TZLBTrailer();
    m_fileLength = 0;
    m_fileName.clear();
    // Called after the name is cleared, so a progress handler that asks the archive finds it
    // closed.
    idle(QString());
    m_active = false;
}

int TZLBArchive::FileCount() const
{
    checkOpen();
    return int(m_records.size());
}

void TZLBArchive::GetFileInfo(int index, TZLBFileInfo &info) const
{
    // A closed archive has no records, so there every index is refused by this test.
    if (index < 0 || index >= m_records.size()) fail(QStringLiteral("Index out of bounds"));
    info = m_records.at(index);
}

TZLBFileInfo TZLBArchive::fileInfo(int index) const
{
    TZLBFileInfo info;
    GetFileInfo(index, info);
    return info;
}

// Compares without regard to the case of ASCII letters and returns the first match, or -1. When
// two members share a key, the later one can be reached only by its index.
int TZLBArchive::indexOfKey(const QByteArray &key) const
{
    const QByteArray k = asciiLower(key);
    for (int i = 0; i < m_records.size(); ++i)
        if (asciiLower(m_records[i].key()) == k) return i;
    return -1;
}

// Builds a key in the form the registry uses: code page bytes, backslashes, folder and name each
// cut to 255 bytes. The cut must match the one in addOne, or long names would not be found again.
QByteArray TZLBArchive::memberKeyFor(const QString &fileName, bool withDirectory) const
{
    QString dir = extractFilePath(fileName);
    const QString name = fileName.mid(dir.size());
    if (!withDirectory) return toWin1250(name).left(255);
    dir.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (SavePaths) {
        // The drive is dropped only with SavePaths: a folder "C:/data/" with the name "a.txt" then
        // gives "\data\a.txt".
        const int colon = int(dir.indexOf(QLatin1Char(':')));
        if (colon >= 0) dir = dir.mid(colon + 1);
    }
    return toWin1250(dir).left(255) + toWin1250(name).left(255);
}

int TZLBArchive::IndexOfFile(const QString &fileName) const
{
    checkOpen();
    return indexOfKey(memberKeyFor(fileName, true));
}

// Reads one member and passes its bytes to out in pieces of at most IoChunk. It throws when the
// data ends before the declared size. It compares no CRC itself: callers that do so set
// CopyChecked.
void TZLBArchive::copyMember(QFile &archive, int index, const std::function<void(const char *, qint64)> &out,
                             int flags)
{
    const TZLBFileInfo &info = m_records.at(index);
    const QString corrupt = QStringLiteral("File (%1) is corrupt").arg(index);
    // Member data lies in front of the registry, each member within its own stored size.
    if (!rangeValid(info, m_trailer.registryOffset)) fail(corrupt);
    const qint64 size = info.uncompressedSize;
    const QString msg = QStringLiteral("Extracting %1").arg(info.fileName());
    if (!archive.seek(info.dataOffset)) fail(corrupt);
    // A member of one piece gains nothing from a second thread.
    const bool behind = (flags & CopyBehind) && size > IoChunk;
    // When no second thread is used, the second buffer shrinks to one byte.
    Buffer first(size, IoChunk), second(behind ? size : 1, IoChunk);
    Buffer *buf = &first;
    // Must stay declared after the buffers. If reading throws, the writer is destroyed first and
    // its thread finishes with the buffer before the memory is freed.
    std::optional<WriteBehind> writer;
    if (behind) writer.emplace(out);
    qint64 done = 0;
    auto deliver = [&](qint64 n) {
        done += n;
        progress(Stage::Extracting, msg, done, size);
        if (!writer) return out(buf->data(), n);
        // The writer may still be reading this buffer when put() returns, so the next piece goes
        // into the other one. By the time the roles change again, put() has waited for the first
        // to be consumed.
        writer->put(buf->data(), n);
        buf = buf == &first ? &second : &first;
    };
    if (info.stored) {
        // rangeValid has made sure that a stored member's two sizes are equal, so this loop stays
        // inside the member's own bytes.
        while (done < size) {
            const qint64 n = archive.read(buf->data(), std::min<qint64>(buf->size(), size - done));
            if (n <= 0) fail(corrupt);
            deliver(n);
        }
    } else {
        zlibcodec::Inflater inflater(!(flags & CopyChecked));
        Buffer in(info.storedSize, IoChunk);
        qint64 left = info.storedSize, inLen = 0;
        const char *p = nullptr;
        while (done < size) {
            if (inLen == 0) {
                // Input is limited to the member's stored size, so a damaged stream cannot read on
                // into the next member.
                if (left == 0) fail(corrupt);
                inLen = archive.read(in.data(), std::min<qint64>(in.size(), left));
                if (inLen <= 0) fail(corrupt);
                left -= inLen;
                p = in.data();
            }
            bool ended = false;
            // Output is limited to what the member still owes, so a stream that would give more
            // than its declared size is cut there.
            const qint64 n =
                inflater.inflate(p, inLen, buf->data(), std::min<qint64>(buf->size(), size - done), &ended);
            if (n < 0 || (n == 0 && ended)) fail(corrupt);
            if (n > 0) deliver(n);
        }
    }
    // Brings back an error from the last piece, which no later put() would report.
    if (writer) writer->finish();
}

// Joins the two parts into a path with backslashes and no trailing one: "C:\out\" and "\sub\" give
// "C:\out\sub". Callers pass the result through localPath before using it on disk.
QString TZLBArchive::destinationDirectory(const QString &destPath, const QString &storedPath)
{
    QString d = destPath + storedPath;
#ifndef Q_OS_WIN
    d.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
    // Doubled backslashes become one, except the pair that starts a network path.
    const bool network = d.startsWith(QLatin1String("\\\\"));
    QString rest = network ? d.mid(2) : d;
    // Repeated because one pass can leave a pair behind: four backslashes become two, and the next
    // pass makes them one.
    while (rest.contains(QLatin1String("\\\\")))
        rest.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    d = network ? QStringLiteral("\\\\") + rest : rest;
    if (d.endsWith(QLatin1Char('\\')) && d.size() > 1) d.chop(1);
    return d;
}

// The stored path is judged only when it will be used. Without ExtractWithPath a member with a
// refused path can still be extracted by its name.
void TZLBArchive::checkExtractable(int index, const TZLBFileInfo &info) const
{
    if (!safeName(info.name) || (ExtractWithPath && !safePath(info.path)))
        fail(QStringLiteral("File (%1) has an unsafe name or path (%2) and is not extracted")
                 .arg(index)
                 .arg(info.filePath() + info.fileName()));
}

qint64 TZLBArchive::FreeSpace(const QString &dir) const
{
    const QStorageInfo storage(dir);
    // -1 means unknown, and ExtractFiles then goes ahead without comparing.
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

void TZLBArchive::ExtractFiles(const QString &destPath)
{
    const QString archiveName = m_fileName;
    try {
        checkOpen();
        QFile archive(localPath(m_fileName));
        openRead(archive);
        const QString root = localPath(destinationDirectory(destPath, QString()));
        const bool made = !root.isEmpty() && !QFileInfo::exists(root);
        if (root.isEmpty() || !QDir().mkpath(root) || !QFileInfo(root).isDir())
            fail(QStringLiteral("Unable to create destination path"));
        // What the members declare must fit before the first byte is written.
        qint64 need = 0;
        for (const TZLBFileInfo &info : std::as_const(m_records))
            if (rangeValid(info, m_trailer.registryOffset)) need += info.uncompressedSize;
        const qint64 free = FreeSpace(root);
        // A refused extraction leaves no folder of its own behind.
        if (free >= 0 && need > free && made) QDir().rmdir(root);
        if (free >= 0 && need > free)
            fail(QStringLiteral(
                     "Not enough free space in %1: the archive's files take %2 bytes, %3 bytes are free")
                     .arg(QDir::toNativeSeparators(root))
                     .arg(need)
                     .arg(free));
        for (int i = 0; i < m_records.size(); ++i)
            extractOne(archive, i, destPath, root);
    } catch (...) {
        idle(archiveName);
        throw;
    }
    idle(archiveName);
}

// Checks the names, walks to the folder, asks about an existing file, writes a temporary file and
// renames it. Returns without writing when the handler declines to replace.
void TZLBArchive::extractOne(QFile &archive, int index, const QString &destPath, const QString &root)
{
    const TZLBFileInfo info = m_records.at(index);
    checkExtractable(index, info);
    const auto unsafe = [&] {
        fail(QStringLiteral("File (%1) has an unsafe name or path (%2) and is not extracted")
                 .arg(index)
                 .arg(info.filePath() + info.fileName()));
    };
    // The stored folders are walked one at a time from the destination, never through a link.
    fileops::SafeDir dir;
    QString error;
    if (!fileops::SafeDir::openRoot(root, dir, &error))
        fail(QStringLiteral("Unable to create destination path"));
    if (ExtractWithPath) {
        for (const QByteArray &part : info.path.split('\\')) {
            if (part.isEmpty()) continue;
            const QString name = fromWin1250(part);
            // When a step fails, a link in that place is reported as an unsafe path and anything
            // else as a folder that could not be made.
            if (!dir.descend(name, &error)) {
                if (dir.kindOf(name) == fileops::SafeDir::Kind::Link) unsafe();
                fail(QStringLiteral("Unable to create destination path"));
            }
        }
    }
    // This text path serves the messages and the replace handler. The file itself is reached
    // through dir and the bare name, so later steps do not walk the path again.
    const QString d = destinationDirectory(destPath, ExtractWithPath ? info.filePath() : QString());
    const QString target = localPath(d + QLatin1Char('\\') + info.fileName());
    const QString name = info.fileName();
    switch (dir.kindOf(name)) {
    case fileops::SafeDir::Kind::Missing:
        break;
    case fileops::SafeDir::Kind::Link:
        unsafe();
        return;
    case fileops::SafeDir::Kind::File: {
        bool replace = true;
        // Without a handler an existing file is replaced. With one, it is kept unless the handler
        // sets the flag to true.
        if (OnReplaceFile) {
            replace = false;
            OnReplaceFile(target, replace);
        }
        if (!replace) return;
        break;
    }
    default:
        throw EInOutError(
            QStringLiteral("Cannot create file \"%1\". A folder or device has that name").arg(target));
    }

    // The member goes to a temporary file first: a member that turns out damaged leaves the file it
    // would have replaced as it was.
    QFile out;
    QString temp;
    if (!dir.createTemp(name, out, &temp, &error))
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, error));
    try {
        // For large members the callback below runs on the writer's thread. The value is read
        // after copyMember has returned, when that thread has ended.
        quint32 crc = 0;
        copyMember(
            archive, index,
            [&](const char *p, qint64 n) {
                if (!fileops::writeAll(out, p, n))
                    throw EInOutError(
                        QStringLiteral("Cannot write file \"%1\". %2").arg(target, out.errorString()));
                if (CheckCRC) crc = zlibcodec::crc32(crc, p, n);
            },
            CopyBehind | (CheckCRC ? CopyChecked : 0));
        // Compared before the rename, so damaged content never takes the file's name.
        if (CheckCRC && crc != info.crc) fail(QStringLiteral("File (%1) is corrupt").arg(index));
        // Asked again, because the file may have appeared or gone while the member was being
        // written.
        const bool replacing = dir.kindOf(name) == fileops::SafeDir::Kind::File;
        if (replacing) {
            dir.keepPermissions(name, out);
            // The data must reach the disk before the rename, or a crash could leave an incomplete
            // file where a good one stood. A new file has no older content to lose, so it is not
            // synced.
            if (!fileops::syncFile(out, &error))
                throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(target, error));
        }
        out.close();
        if (!dir.rename(temp, name, &error))
            throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, error));
    } catch (...) {
        // Closed before removing, since Windows does not delete a file that is open this way.
        out.close();
        dir.remove(temp);
        throw;
    }
    if (OnFileExtracted && !m_destroying) OnFileExtracted(destPath + info.fileName());
}

// Writes one member to the stream on the caller's own thread. On an error the stream keeps what
// was written so far.
bool TZLBArchive::ExtractToStream(int index, QIODevice *stream)
{
    TZLBFileInfo info;
    GetFileInfo(index, info);
    // A limit of 0 or less means no limit. The declared size is enough for the test, since
    // copyMember does not deliver more than that.
    if (MaxStreamSize > 0 && info.uncompressedSize > MaxStreamSize)
        fail(QStringLiteral("File (%1) declares %2 bytes, more than the %3 this reader takes")
                 .arg(index)
                 .arg(info.uncompressedSize)
                 .arg(MaxStreamSize));
    QFile archive(localPath(m_fileName));
    openRead(archive);
    copyMember(
        archive, index,
        [stream](const char *p, qint64 n) {
            if (!fileops::writeAll(*stream, p, n)) throw EInOutError(QStringLiteral("Stream write error"));
        },
        CheckCRC ? CopyChecked : 0);
    // Reads the whole stream back from its start, so with CheckCRC it must be readable, seekable
    // and empty before the call.
    if (CheckCRC && CalcCRC(stream, 0) != info.crc)
        fail(QStringLiteral("File (%1) failed CRC check").arg(index));
    archive.close();
    return true;
}

// Reads a member in full and keeps nothing of it. The CRC is compared whatever CheckCRC says.
void TZLBArchive::VerifyFile(int index)
{
    TZLBFileInfo info;
    GetFileInfo(index, info);
    QFile archive(localPath(m_fileName));
    openRead(archive);
    quint32 crc = 0;
    copyMember(
        archive, index, [&crc](const char *p, qint64 n) { crc = zlibcodec::crc32(crc, p, n); }, CopyChecked);
    if (crc != info.crc) fail(QStringLiteral("File (%1) failed CRC check").arg(index));
}

void TZLBArchive::ExtractFileToStream(QIODevice *stream, const QString &fileName)
{
    checkOpen();
    // The name is used as given, without turning slashes or dropping a drive, so it must be
    // written as it is stored, with backslashes.
    const int index = indexOfKey(toWin1250(fileName));
    if (index < 0) fail(QStringLiteral("File not found in archive"));
    const TZLBFileInfo &info = m_records.at(index);
    if (ExtractToStream(index, stream) && OnStreamExtracted && !m_destroying)
        OnStreamExtracted(info.filePath() + info.fileName());
    idle(m_fileName);
}

// Returns the name of an empty file that already exists, which holds the name until createTempFile
// opens it. The caller has to remove it when it is not used.
QString TZLBArchive::MakeTempFileName()
{
    // Beside the archive, so the final rename stays on one file system; created exclusively under a
    // name nobody can guess that still says whose it is.
    const QFileInfo archive(localPath(m_fileName));
    const QString dir = archive.absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The random number is padded to 16 hexadecimal digits so the names keep one form: 255
        // becomes fourteen zeros and "ff".
        const QString name = QDir(dir).filePath(QLatin1String(fileops::TempPrefix) +
                                                fileops::tempStem(archive.fileName()) + QLatin1Char('~') +
                                                QString::number(QRandomGenerator::system()->generate64(), 16)
                                                    .rightJustified(16, QLatin1Char('0')) +
                                                QLatin1String(".tmp"));
        QFile f(name);
        // NewOnly fails when the name is taken, and the loop then tries another number.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return name;
        // Without the folder no name can work, so the remaining attempts are skipped.
        if (!QFileInfo(dir).isDir()) break;
    }
    throw EInOutError(QStringLiteral("Unable to create a temporary file in %1").arg(dir));
}

QStringList TZLBArchive::StaleTempFiles(const QString &archiveName)
{
    // The archive's name only tells which folder to search.
    return fileops::staleTempFiles(QFileInfo(localPath(archiveName)).absolutePath());
}

// Appends the files below dir to the list. Files of subfolders come before the folder's own: with
// "a.txt" and "sub/b.txt" the list gets b.txt first.
void TZLBArchive::AddDirectory(const QString &dir, QStringList &fileList)
{
    QStringList files;
    QDirIterator it(localPath(dir), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList entries;
    while (it.hasNext())
        entries << it.next();
    // Sorted so that the order of members does not depend on the file system.
    entries.sort();
    for (const QString &e : std::as_const(entries)) {
        const QFileInfo fi(e);
        // Links to folders are not followed, as one pointing upwards would never end. Links to
        // files are taken as files.
        if (fi.isDir() && !fi.isSymLink())
            AddDirectory(e, fileList); // a subdirectory's files come when the search meets it
        else if (fi.isFile())
            files << e;
    }
    fileList << files;
}

namespace {
// One file on its way into a new archive: read exactly as large as it was when opened, written with
// the archive's running CRC, stored or compressed whole in memory or streamed.
class MemberWriter {
public:
    MemberWriter(QFile &in, const QString &file, qint64 size, QFile &out, quint32 &crc, OutputMarks &report)
        : m_in(in), m_file(file), m_size(size), m_out(out), m_crc(crc), m_report(report),
          m_offset(out.size()), m_writtenBack(m_offset)
    {
    }

    // The bytes as they are, read again from the start.
    void store(TZLBFileInfo &info, bool reporting)
    {
        m_in.seek(0);
        Buffer buf(m_size, IoChunk);
        quint32 fileCrc = 0;
        for (qint64 done = 0; done < m_size;) {
            const qint64 n = std::min<qint64>(buf.size(), m_size - done);
            readExactly(buf.data(), n);
            fileCrc = zlibcodec::crc32(fileCrc, buf.data(), n);
            put(buf.data(), n);
            done += n;
            if (reporting) m_report(done, done);
        }
        info.crc = fileCrc;
        info.stored = 1;
        info.level = 0;
        info.storedSize = qint32(m_size);
    }

    // A member small enough to be read whole: compressed in memory, stored when that is no smaller.
    void packInMemory(TZLBFileInfo &info, int level, int threads, quint8 named)
    {
        QByteArray data(m_size, Qt::Uninitialized);
        readExactly(data.data(), m_size);
        info.crc = zlibcodec::crc32(0, data.constData(), data.size());
        QByteArray packed;
        zlibcodec::ParallelDeflater z(
            level, threads, [&](const char *p, qint64 n) { packed.append(p, n); }, std::ref(m_report));
        z.write(data.constData(), data.size());
        z.finish();
        const bool smaller = packed.size() < m_size;
        const QByteArray &kept = smaller ? packed : data;
        put(kept.constData(), kept.size());
        info.stored = smaller ? 0 : 1;
        if (smaller) info.level = named;
        info.storedSize = qint32(kept.size());
    }

    // Large members stream straight into the new archive, compressed on several threads; if the
    // result is not smaller, it is cut off again and the bytes are stored as they are.
    void packStreaming(TZLBFileInfo &info, int level, int threads, quint8 named)
    {
        const quint32 crcBefore = m_crc;
        quint32 fileCrc = 0;
        {
            zlibcodec::ParallelDeflater z(
                level, threads, [this](const char *p, qint64 n) { put(p, n); }, std::ref(m_report));
            Buffer buf(m_size, IoChunk);
            for (qint64 done = 0; done < m_size;) {
                const qint64 n = std::min<qint64>(buf.size(), m_size - done);
                readExactly(buf.data(), n);
                fileCrc = zlibcodec::crc32(fileCrc, buf.data(), n);
                z.write(buf.data(), n);
                done += n;
            }
            z.finish();
        }
        const qint64 packed = m_out.size() - m_offset;
        if (packed < m_size) {
            info.crc = fileCrc;
            info.stored = 0;
            info.level = named;
            info.storedSize = qint32(packed);
            return;
        }
        if (!m_out.resize(m_offset) || !m_out.seek(m_offset)) throw WriteError(m_out.errorString());
        m_crc = crcBefore;
        m_writtenBack = m_offset;
        store(info, false);
    }

private:
    void readExactly(char *p, qint64 n)
    {
        for (qint64 got = 0; got < n;) {
            const qint64 r = m_in.read(p + got, n - got);
            if (r < 0)
                throw InputError(
                    QStringLiteral("Unable to read file (%1): %2").arg(m_file, m_in.errorString()), false);
            if (r == 0) throw InputError(message("File (%1) changed while it was read", m_file), false);
            got += r;
        }
    }

    // The disk takes the output while the rest is compressed, so the sync before the archive takes
    // its name has little left to wait for.
    void put(const char *p, qint64 n)
    {
        if (!fileops::writeAll(m_out, p, n)) throw WriteError(m_out.errorString());
        m_crc = zlibcodec::crc32(m_crc, p, n);
        const qint64 pos = m_out.pos();
        if (pos - m_writtenBack >= WritebackStep) {
            fileops::startWriteback(m_out, m_writtenBack, pos - m_writtenBack);
            m_writtenBack = pos;
        }
    }

    QFile &m_in;
    QString m_file;
    qint64 m_size;
    QFile &m_out;
    quint32 &m_crc;
    OutputMarks &m_report;
    qint64 m_offset, m_writtenBack;
};
} // namespace

void TZLBArchive::addOne(const QString &file, QFile &out, quint32 &crc, QList<TZLBFileInfo> &records)
{
    const QString local = localPath(file);
    QFile in(local);
    if (!QFileInfo(local).isFile() || !in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw InputError(message("Unable to open file (%1)", file), !QFileInfo::exists(local));
    // Exactly the size seen at the start is read; a file that changes meanwhile is not taken, since
    // its member could not match what is on disk by any moment.
    const fileops::Stamp start = fileops::stampOf(in);
    const qint64 size = start.size;
    if (size < 0) throw InputError(message("Unable to open file (%1)", file), false);
    const qint64 offset = out.size();
    if (size > MaxField || offset + size > MaxField)
        throw WriteError(QStringLiteral("the archive would exceed the format's 2 GiB"));

    TZLBFileInfo info;
    const QString dir = extractFilePath(file);
    info.name = toWin1250(file.mid(dir.size())).left(255);
    if (SavePaths) {
        const QByteArray key = memberKeyFor(file, true);
        info.path = key.left(key.size() - info.name.size());
    }
    info.uncompressedSize = qint32(size);
    info.dataOffset = qint32(offset);

    const QString msg = QStringLiteral("Updating %1").arg(file);
    OutputMarks report([&](qint64 taken) { progress(Stage::Compressing, msg, taken, size); });
    MemberWriter member(in, file, size, out, crc, report);
    const int level = zlibLevel(CompressionLevel);
    // Level 0 and empty files can never come out smaller: they are stored as they are.
    if (size == 0 || CompressionLevel == TFileCompressionLevel::fcNone)
        member.store(info, true);
    else if (size <= MemoryCompressLimit)
        member.packInMemory(info, level, CompressionThreads, quint8(CompressionLevel));
    else
        member.packStreaming(info, level, CompressionThreads, quint8(CompressionLevel));
    if (!(fileops::stampOf(in) == start))
        throw InputError(message("File (%1) changed while it was read", file), false);
    records.append(info);
}

// Appends the registry and the trailer at the end of the stream. With crcKnown, crcSoFar must
// cover everything already there, which saves reading the archive again.
void TZLBArchive::writeRegistryTo(QIODevice *stream, const QList<TZLBFileInfo> &records, quint32 crcSoFar,
                                  bool crcKnown)
{
    stream->seek(stream->size());
    // The registry starts where the data ends, so this offset also tells a reader the limit of the
    // data area.
    const qint64 offset = stream->size();
    if (offset > MaxField) throw EInOutError(QStringLiteral("the archive would exceed the format's 2 GiB"));
    QByteArray raw(records.size() * TZLBFileInfo::Size, '\0');
    for (int i = 0; i < records.size(); ++i)
        records[i].encode(raw.data() + qsizetype(i) * TZLBFileInfo::Size);

    TZLBTrailer t;
    t.count = qint32(records.size());
    t.registryOffset = qint32(offset);
    QByteArray packed;
    try {
        OutputMarks report([&](qint64 taken) {
            progress(Stage::WritingRegistry, QStringLiteral("Writing archive registry"), taken, raw.size());
        });
        zlibcodec::Deflater z(
            zlibLevel(CompressionLevel), [&](const char *p, qint64 n) { packed.append(p, n); },
            std::ref(report));
        z.write(raw.constData(), raw.size());
        z.finish();
        t.registryStoredSize = qint32(packed.size());
        t.registryCompressed = 1;
    } catch (const EInOutError &) {
        // If compressing fails, the raw records are written. Their stored size is set to 0, and a
        // reader works out the length from the count.
        packed = raw;
        t.registryStoredSize = 0;
        t.registryCompressed = 0;
    }
    if (offset + packed.size() + TZLBTrailer::Size > MaxField)
        throw EInOutError(QStringLiteral("the archive would exceed the format's 2 GiB"));
    if (!fileops::writeAll(*stream, packed.constData(), packed.size()))
        throw EInOutError(stream->errorString());
    // Computed before the trailer is written, so it covers the data and the registry, as
    // OpenArchive expects.
    t.crc = crcKnown ? zlibcodec::crc32(crcSoFar, packed.constData(), packed.size()) : CalcCRC(stream, 0);
    const QByteArray trailer = t.encode();
    if (!fileops::writeAll(*stream, trailer.constData(), trailer.size()))
        throw EInOutError(stream->errorString());
}

void TZLBArchive::WriteRegistry(QIODevice *stream)
{
    // No CRC is known here, so the stream is read back and must be readable as well as writable.
    writeRegistryTo(stream, m_records, 0, false);
}

bool TZLBArchive::ReplaceArchive(const QString &tempName, const QString &archiveName, QString &error)
{
    return fileops::replaceFile(tempName, archiveName, &error);
}

// Replaces folders in the list by the files found in them, added at the end. Without RecursePaths
// folders are simply dropped.
void TZLBArchive::expandDirectories(QStringList &fileList)
{
    for (int i = 0; i < fileList.size();) {
        const QFileInfo fi(localPath(fileList[i]));
        if (fi.isDir()) {
            // The index stays, because the next entry has moved into this place.
            const QString dir = fileList.takeAt(i);
            if (RecursePaths) AddDirectory(dir, fileList);
        } else {
            ++i;
        }
    }
}

QString TZLBArchive::createTempFile(QFile &out)
{
    const QString tempName = MakeTempFileName();
    // The file just made, and nothing a link put in its place meanwhile.
    QString error;
    if (!fileops::openCreated(out, tempName, &error)) {
        // MakeTempFileName has already created the file, so it must not be left behind.
        QFile::remove(tempName);
        fail(message("Unable to open file (%1)", tempName));
    }
    return tempName;
}

// Copies everything in front of the old registry to the start of the new archive and returns its
// CRC, from which the new members continue.
quint32 TZLBArchive::copyOldMembers(QFile &out)
{
    // Old members keep their bytes and offsets: copied as they are, never inflated.
    const QString archiveName = m_fileName;
    QFile old(localPath(archiveName));
    if (!old.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw WriteError(message("Unable to open file (%1)", archiveName));
    Buffer buf(m_trailer.registryOffset, IoChunk);
    qint64 left = m_trailer.registryOffset;
    // The file may have become shorter since it was opened, so the offset is compared with its
    // present size.
    if (left < 0 || left > old.size()) throw WriteError(message("Unable to open file (%1)", archiveName));
    quint32 crc = 0;
    while (left > 0) {
        const qint64 n = old.read(buf.data(), std::min<qint64>(buf.size(), left));
        if (n <= 0) throw WriteError(message("Unable to open file (%1)", archiveName));
        if (!fileops::writeAll(out, buf.data(), n))
            throw WriteError(writeFailed(archiveName, out.errorString()));
        crc = zlibcodec::crc32(crc, buf.data(), n);
        left -= n;
    }
    return crc;
}

// Adds the files one by one and takes each off the list. An unreadable file is undone and logged
// while the rest are still tried, so one run names all of them before the call fails.
void TZLBArchive::addListedFiles(QStringList &fileList, QFile &out, quint32 &crc,
                                 QList<TZLBFileInfo> &records)
{
    const QString archiveName = m_fileName;
    int missing = 0;
    // The keys of the archive's members and of the files added in this call, as compared.
    QSet<QByteArray> keys;
    for (const TZLBFileInfo &r : std::as_const(records))
        keys.insert(asciiLower(r.key()));
    while (!fileList.isEmpty()) {
        const QString file = fileList.first();
        const QByteArray lowered = asciiLower(memberKeyFor(file, SavePaths));
        // A duplicate is logged, not skipped: the file is added as a further member.
        if (keys.contains(lowered) && OnErrorLogged)
            OnErrorLogged(message("%1 already exists in the archive", file));
        const qint64 sizeBefore = out.size();
        const quint32 crcBefore = crc;
        try {
            addOne(file, out, crc, records);
            // Entered after success, so a file that failed does not make a later one look like a
            // duplicate.
            keys.insert(lowered);
        } catch (const InputError &e) {
            // Length, position and CRC return to their values before the file. If the file cannot
            // be cut back, the archive is unusable and the work stops.
            if (!out.resize(sizeBefore) || !out.seek(sizeBefore))
                throw WriteError(writeFailed(archiveName, out.errorString()));
            crc = crcBefore;
            if (OnErrorLogged) OnErrorLogged(e.text);
            if (!e.vanished) ++missing;
        } catch (const WriteError &e) {
            throw WriteError(writeFailed(archiveName, e.text));
        } catch (const EInOutError &e) {
            throw WriteError(writeFailed(archiveName, e.message()));
        }
        fileList.removeFirst();
    }
    if (missing)
        throw WriteError(
            QStringLiteral("The archive (%1) was not written: %2 of the files could not be added")
                .arg(archiveName)
                .arg(missing));
}

void TZLBArchive::finishTempFile(QFile &out, const QList<TZLBFileInfo> &records, quint32 crc)
{
    const QString archiveName = m_fileName;
    // What is written must open again: old records with no valid range could otherwise come to
    // overlap the new members once the data area has grown.
    RangeOrder order(out.size());
    // For example, an old record claims 100 to 150 while the data ended at 100, so loading let it
    // pass. Once new data starts at 100, its range becomes valid and the new member at 100 is
    // refused as an overlap.
    if (!std::all_of(records.cbegin(), records.cend(),
                     [&](const TZLBFileInfo &r) { return order.accept(r); }))
        throw WriteError(QStringLiteral("The archive (%1) has members whose data overlaps; nothing was added")
                             .arg(archiveName));
    try {
        writeRegistryTo(&out, records, crc, true);
    } catch (const EInOutError &e) {
        throw WriteError(writeFailed(archiveName, e.message()));
    }
    // A new archive has no older file to take permissions from.
    if (!m_new) fileops::copyPermissions(localPath(archiveName), out);
    QString error;
    // Synced before the rename, so the archive's name cannot come to stand for data that has not
    // reached the disk.
    if (!fileops::syncFile(out, &error)) throw WriteError(writeFailed(archiveName, error));
    out.close();
}

void TZLBArchive::replaceByTempFile(const QString &tempName)
{
    const QString archiveName = m_fileName;
    const QString archiveLocal = localPath(archiveName);
    // One step: the name holds the old archive or the new one, never neither. When the step fails,
    // the new archive stays under its temporary name for the administrator.
    QString error;
    if (!ReplaceArchive(tempName, archiveLocal, error))
        throw WriteError(
            QStringLiteral("Unable to replace the archive (%1): %2; the new archive is kept as %3")
                .arg(archiveName, error, tempName),
            true);
    // The new archive is in place by now, so a failure here leaves a message in m_lastError and
    // the call still succeeds.
    if (!fileops::syncDirectory(QFileInfo(archiveLocal).absolutePath(), &error))
        m_lastError = QStringLiteral("The archive (%1) was written, but its folder could not be synced: %2")
                          .arg(archiveName, error);
}

// Opens the finished archive so that m_records and the trailer match the file. If that fails, the
// object is left closed while AddFiles still returns true, with the reason in m_lastError.
void TZLBArchive::readBack()
{
    // The archive is written; what it holds is read back, and a failure to read it is only told.
    const QString archiveName = m_fileName;
    try {
        CloseArchive();
        OpenArchive(archiveName);
    } catch (const std::exception &e) {
        m_lastError = QStringLiteral("The archive (%1) was written, but it could not be read back: %2")
                          .arg(archiveName, exceptionMessage(e));
    }
}

// Throws when no archive is open or no temporary file can be made; other failures normally return
// false with the reason in m_lastError. Once the folders are expanded, the list is emptied on
// success and on handled failures alike.
bool TZLBArchive::AddFiles(QStringList &fileList)
{
    checkOpen();
    m_lastError.clear();
    expandDirectories(fileList);
    QFile out;
    QString tempName;
    try {
        tempName = createTempFile(out);
    } catch (...) {
        fileList.clear();
        throw;
    }
    try {
        // Work goes on in a copy, so m_records still describes the old archive if anything fails.
        QList<TZLBFileInfo> records = m_records;
        // A new archive starts with the CRC of no bytes, an existing one with that of its copied
        // data.
        quint32 crc = m_new ? 0 : copyOldMembers(out);
        addListedFiles(fileList, out, crc, records);
        finishTempFile(out, records, crc);
        replaceByTempFile(tempName);
    } catch (const WriteError &e) {
        out.close();
        // After a failed rename the finished archive is kept for the user, who is told its name;
        // otherwise the temporary file is of no use.
        if (!e.keepTemp) QFile::remove(tempName);
        fileList.clear();
        m_lastError = e.text;
        return false;
    } catch (const std::exception &e) {
        out.close();
        QFile::remove(tempName);
        fileList.clear();
        m_lastError = writeFailed(m_fileName, exceptionMessage(e));
        return false;
    }
    readBack();
    return true;
}
