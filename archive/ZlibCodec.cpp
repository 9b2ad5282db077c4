#include "archive/ZlibCodec.h"

#include "common/Exceptions.h"

#include <condition_variable>
#include <deque>
#include <libdeflate.h>
#include <mutex>
#include <thread>
#include <vector>
#include <zlib.h>

namespace zlibcodec {

namespace {
constexpr int WindowBits = 15;
constexpr int MemLevel = 8;
constexpr qint64 OutChunk = 256 * 1024;
// The length and its complement of the empty stored block that ends a sync flush.
constexpr char SyncMarker[4] = {0, 0, char(0xff), char(0xff)};

[[noreturn]] void zfail(const char *what, int rc)
{
    throw EInOutError(QStringLiteral("%1 failed (%2)").arg(QLatin1String(what)).arg(rc));
}

// zlib's own calls take 32-bit lengths; feed larger inputs in pieces.
constexpr qint64 MaxPiece = 1 << 30;

// libdeflate's level whose output is about as small as zlib's at Level, in less time: on the
// console's databases its 7 comes within 0.3 % of zlib's 6 in 70 % of the time, its 9 is smaller
// than zlib's 9 in the same time.
int libdeflateLevel(int level)
{
    return level < 6 ? level : level < 9 ? level + 1 : 9;
}

// What one thread needs to make blocks: libdeflate compresses a block, zlib's inflate finds where
// its last deflate block begins.
class BlockCoder {
public:
    explicit BlockCoder(int level) : m_compressor(libdeflate_alloc_compressor(libdeflateLevel(level))) {}
    ~BlockCoder()
    {
        libdeflate_free_compressor(m_compressor);
        if (m_scanning) inflateEnd(&m_scan);
    }
    BlockCoder(const BlockCoder &) = delete;
    BlockCoder &operator=(const BlockCoder &) = delete;

    // Raw deflate of Input into Output; unless Last, ended so that another block can follow.
    bool deflate(const QByteArray &input, QByteArray &output, bool last)
    {
        if (!m_compressor) return false;
        const size_t bound = libdeflate_deflate_compress_bound(m_compressor, size_t(input.size()));
        output.reserve(qsizetype(bound + 1 + sizeof SyncMarker));
        output.resize(qsizetype(bound));
        const size_t n = libdeflate_deflate_compress(m_compressor, input.constData(), size_t(input.size()),
                                                     output.data(), bound);
        if (n == 0) return false;
        output.resize(qsizetype(n));
        return last || reopen(output);
    }

private:
    // libdeflate always ends its stream: the last block's final flag is cleared and the stream
    // ended on a byte boundary with an empty stored block, as a sync flush ends one. Inflating with
    // a stop at every block tells where the last block begins and how many bits pad the last byte.
    bool reopen(QByteArray &out)
    {
        if (!m_scanning) {
            if (inflateInit2(&m_scan, -WindowBits) != Z_OK) return false;
            m_scanning = true;
            m_scratch.reset(new char[ParallelDeflater::BlockSize]);
        } else if (inflateReset(&m_scan) != Z_OK) {
            return false;
        }
        auto *const base = reinterpret_cast<Bytef *>(out.data());
        m_scan.next_in = base;
        m_scan.avail_in = uInt(out.size());
        qint64 lastHeader = 0; // bit position of the latest block header met
        qint64 end = -1;       // bit position after the final block
        for (;;) {
            m_scan.next_out = reinterpret_cast<Bytef *>(m_scratch.get());
            m_scan.avail_out = uInt(ParallelDeflater::BlockSize);
            const int rc = ::inflate(&m_scan, Z_BLOCK);
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK) return false;
            // Bit 128: stopped between blocks; bit 64: the final block was read; the low three bits
            // count the bits of the last byte taken that are not used yet.
            if (m_scan.data_type & 128) {
                const qint64 bit = qint64(m_scan.next_in - base) * 8 - (m_scan.data_type & 7);
                if (m_scan.data_type & 64)
                    end = bit;
                else
                    lastHeader = bit;
            }
        }
        const qint64 size = out.size();
        if (end < 0 || m_scan.avail_in != 0 || end <= (size - 1) * 8) return false;
        char *p = out.data();
        if (!(p[lastHeader >> 3] & (1 << (lastHeader & 7)))) return false;
        p[lastHeader >> 3] = char(p[lastHeader >> 3] & ~(1 << (lastHeader & 7)));
        // The bits after the final block become the empty block's three header bits (all zero) and
        // its padding; when fewer than three are left, the header goes on into one more byte.
        const int padding = int(size * 8 - end);
        p[size - 1] = char(p[size - 1] & (0xff >> padding));
        if (padding < 3) out.append('\0');
        out.append(SyncMarker, sizeof SyncMarker);
        return true;
    }

    libdeflate_compressor *m_compressor;
    z_stream m_scan{};
    bool m_scanning = false;
    std::unique_ptr<char[]> m_scratch;
};
} // namespace

quint32 crc32(quint32 crc, const char *data, qint64 len)
{
    return len > 0 ? libdeflate_crc32(crc, data, size_t(len)) : crc;
}

QByteArray zlibHeader(int level)
{
    const int flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    int header = ((Z_DEFLATED + ((WindowBits - 8) << 4)) << 8) | (flags << 6);
    header += 31 - header % 31;
    const char bytes[2] = {char(header >> 8), char(header & 0xff)};
    return QByteArray(bytes, 2);
}

struct Deflater::State {
    z_stream z{};
    Sink sink;
    Taken taken;
    qint64 in = 0;
    qint64 out = 0;
    std::vector<char> buf = std::vector<char>(size_t(OutChunk));
};

Deflater::Deflater(int level, Sink sink, Taken taken) : d(std::make_unique<State>())
{
    d->sink = std::move(sink);
    d->taken = std::move(taken);
    const int rc = deflateInit2(&d->z, level, Z_DEFLATED, WindowBits, MemLevel, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) zfail("deflateInit2", rc);
}

Deflater::~Deflater()
{
    deflateEnd(&d->z);
}

void Deflater::run(const char *data, qint64 len, int flush)
{
    do {
        const qint64 piece = std::min(len, MaxPiece);
        d->z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        d->z.avail_in = uInt(piece);
        const int f = piece == len ? flush : Z_NO_FLUSH;
        do {
            d->z.next_out = reinterpret_cast<Bytef *>(d->buf.data());
            d->z.avail_out = uInt(d->buf.size());
            const uInt before = d->z.avail_in;
            const int rc = ::deflate(&d->z, f);
            if (rc == Z_STREAM_ERROR) zfail("deflate", rc);
            d->in += before - d->z.avail_in;
            const qint64 produced = qint64(d->buf.size()) - d->z.avail_out;
            if (produced > 0) {
                d->sink(d->buf.data(), produced);
                d->out += produced;
                if (d->taken) d->taken(d->in, d->out);
            }
        } while (d->z.avail_out == 0);
        data += piece;
        len -= piece;
    } while (len > 0);
}

void Deflater::write(const char *data, qint64 len)
{
    if (len > 0) run(data, len, Z_NO_FLUSH);
}

void Deflater::finish()
{
    run(nullptr, 0, Z_FINISH);
}

QByteArray compress(const QByteArray &data, int level)
{
    QByteArray out;
    ParallelDeflater z(level, 1, [&out](const char *p, qint64 n) { out.append(p, n); });
    z.write(data.constData(), data.size());
    z.finish();
    return out;
}

// ---------------------------------------------------------------------------------------------

struct ParallelDeflater::State {
    struct Job {
        QByteArray input;
        QByteArray output;
        bool last = false;
        bool done = false;
        bool failed = false;
    };

    int level;
    int threads;
    Sink sink;
    Taken taken;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;             // workers: a job is waiting
    std::condition_variable settled;          // writer: a job is done
    std::deque<std::shared_ptr<Job>> queue;   // not yet taken by a worker
    std::deque<std::shared_ptr<Job>> pending; // in order, not yet written
    bool stopping = false;
    size_t window;

    QByteArray block; // input gathered for the next block
    quint32 adler = 1;
    qint64 inWritten = 0; // input bytes whose output has gone to the sink
    qint64 out = 0;
    bool headerWritten = false;

    void work()
    {
        BlockCoder coder(level);
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty()) break;
                job = queue.front();
                queue.pop_front();
            }
            const bool ok = coder.deflate(job->input, job->output, job->last);
            {
                std::lock_guard lock(mutex);
                job->done = true;
                job->failed = !ok;
            }
            settled.notify_all();
        }
    }

    void emit(const char *p, qint64 n)
    {
        sink(p, n);
        out += n;
    }

    // Writes finished blocks in order; with all set, waits until every block is written.
    void drain(bool all)
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                if (pending.empty()) return;
                if (!all && pending.size() < window && !pending.front()->done) return;
                settled.wait(lock, [&] { return pending.front()->done; });
                job = pending.front();
                pending.pop_front();
            }
            if (job->failed) throw EInOutError(QStringLiteral("Compression failed"));
            emit(job->output.constData(), job->output.size());
            inWritten += job->input.size();
            if (taken) taken(inWritten, out);
        }
    }

    void submit(bool last)
    {
        auto job = std::make_shared<Job>();
        job->input = std::move(block);
        block = QByteArray();
        job->last = last;
        // Input of one block is compressed here: no thread is worth starting for it.
        if (last && workers.empty()) {
            BlockCoder coder(level);
            job->failed = !coder.deflate(job->input, job->output, true);
            job->done = true;
            pending.push_back(job);
            drain(true);
            return;
        }
        while (workers.size() < size_t(threads))
            workers.emplace_back([this] { work(); });
        {
            std::lock_guard lock(mutex);
            queue.push_back(job);
            pending.push_back(job);
        }
        wake.notify_one();
        drain(false);
    }
};

ParallelDeflater::ParallelDeflater(int level, int threads, Sink sink, Taken taken)
    : d(std::make_unique<State>())
{
    d->level = level;
    d->threads = std::max(1, threads);
    d->sink = std::move(sink);
    d->taken = std::move(taken);
    d->window = size_t(d->threads) * 2;
}

ParallelDeflater::~ParallelDeflater()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        d->queue.clear();
    }
    d->wake.notify_all();
    for (std::thread &t : d->workers)
        t.join();
}

void ParallelDeflater::write(const char *data, qint64 len)
{
    if (!d->headerWritten) {
        const QByteArray h = zlibHeader(d->level);
        d->emit(h.constData(), h.size());
        d->headerWritten = true;
    }
    while (len > 0) {
        if (d->block.isNull()) d->block.reserve(BlockSize);
        const qint64 room = BlockSize - d->block.size();
        const qint64 n = std::min(room, len);
        d->block.append(data, n);
        d->adler = quint32(libdeflate_adler32(d->adler, data, size_t(n)));
        data += n;
        len -= n;
        // A full block goes out once more input follows, so the last block is known to be last.
        if (d->block.size() == BlockSize && len > 0) d->submit(false);
    }
}

void ParallelDeflater::finish()
{
    if (!d->headerWritten) write(nullptr, 0);
    d->submit(true);
    d->drain(true);
    const char trailer[4] = {char(d->adler >> 24), char(d->adler >> 16), char(d->adler >> 8), char(d->adler)};
    d->emit(trailer, 4);
}

// ---------------------------------------------------------------------------------------------

struct Inflater::State {
    z_stream z{};
    bool ended = false;
};

Inflater::Inflater(bool adler) : d(std::make_unique<State>())
{
    const int rc = inflateInit2(&d->z, WindowBits);
    if (rc != Z_OK) zfail("inflateInit2", rc);
    if (!adler) inflateValidate(&d->z, 0);
}

Inflater::~Inflater()
{
    inflateEnd(&d->z);
}

qint64 Inflater::inflate(const char *&in, qint64 &inLen, char *out, qint64 outCap, bool *ended)
{
    *ended = d->ended;
    if (d->ended) return 0;
    d->z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
    d->z.avail_in = uInt(std::min(inLen, MaxPiece));
    d->z.next_out = reinterpret_cast<Bytef *>(out);
    d->z.avail_out = uInt(std::min(outCap, MaxPiece));
    const uInt availIn = d->z.avail_in;
    const uInt availOut = d->z.avail_out;
    const int rc = ::inflate(&d->z, Z_NO_FLUSH);
    const qint64 used = availIn - d->z.avail_in;
    in += used;
    inLen -= used;
    if (rc == Z_STREAM_END)
        d->ended = true;
    else if (rc != Z_OK && rc != Z_BUF_ERROR)
        return -1;
    *ended = d->ended;
    return availOut - d->z.avail_out;
}

} // namespace zlibcodec
