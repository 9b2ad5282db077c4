#include "archive/ZlibCodec.h"

#include "common/Exceptions.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <zlib.h>

namespace zlibcodec {

namespace {
constexpr int WindowBits = 15;
constexpr int MemLevel = 8;
constexpr qint64 OutChunk = 256 * 1024;
constexpr qint64 Dictionary = 32 * 1024;

[[noreturn]] void zfail(const char *what, int rc)
{
    throw EInOutError(QStringLiteral("%1 failed (%2)").arg(QLatin1String(what)).arg(rc));
}

// zlib's own calls take 32-bit lengths; feed larger inputs in pieces.
constexpr qint64 MaxPiece = 1 << 30;
} // namespace

quint32 crc32(quint32 crc, const char *data, qint64 len)
{
    while (len > 0) {
        const uInt n = uInt(std::min(len, MaxPiece));
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef *>(data), n));
        data += n;
        len -= n;
    }
    return crc;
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
    Deflater z(level, [&out](const char *p, qint64 n) { out.append(p, n); });
    z.write(data.constData(), data.size());
    z.finish();
    return out;
}

// ---------------------------------------------------------------------------------------------

struct ParallelDeflater::State {
    struct Job {
        QByteArray input;      // the block
        QByteArray dictionary; // the 32 KiB in front of it
        QByteArray output;
        bool last = false;
        bool done = false;
        bool failed = false;
    };

    int level;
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

    QByteArray block;    // input gathered for the next block
    QByteArray previous; // the last 32 KiB given to a block
    quint32 adler = 1;
    qint64 in = 0;
    qint64 inWritten = 0; // input bytes whose output has gone to the sink
    qint64 out = 0;
    bool headerWritten = false;

    void work()
    {
        z_stream z{};
        bool ready = deflateInit2(&z, level, Z_DEFLATED, -WindowBits, MemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty()) break;
                job = queue.front();
                queue.pop_front();
            }
            bool ok = ready && deflateReset(&z) == Z_OK;
            if (ok && !job->dictionary.isEmpty())
                ok = deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(job->dictionary.constData()),
                                          uInt(job->dictionary.size())) == Z_OK;
            if (ok) {
                job->output.resize(qsizetype(deflateBound(&z, uLong(job->input.size())) + 16));
                z.next_in = reinterpret_cast<Bytef *>(job->input.data());
                z.avail_in = uInt(job->input.size());
                z.next_out = reinterpret_cast<Bytef *>(job->output.data());
                z.avail_out = uInt(job->output.size());
                const int rc = ::deflate(&z, job->last ? Z_FINISH : Z_SYNC_FLUSH);
                ok = (job->last ? rc == Z_STREAM_END : rc == Z_OK) && z.avail_in == 0;
                job->output.resize(job->output.size() - qsizetype(z.avail_out));
            }
            {
                std::lock_guard lock(mutex);
                job->done = true;
                job->failed = !ok;
            }
            settled.notify_all();
        }
        deflateEnd(&z);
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
        job->input = block;
        job->dictionary = previous;
        job->last = last;
        previous = block.size() >= Dictionary ? block.right(Dictionary)
                                              : QByteArray(previous + block).right(Dictionary);
        block.clear();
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
    d->sink = std::move(sink);
    d->taken = std::move(taken);
    threads = std::max(1, threads);
    d->window = size_t(threads) * 2;
    for (int i = 0; i < threads; ++i)
        d->workers.emplace_back([this] { d->work(); });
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
        const qint64 room = BlockSize - d->block.size();
        const qint64 n = std::min(room, len);
        d->block.append(data, n);
        d->adler = quint32(adler32(d->adler, reinterpret_cast<const Bytef *>(data), uInt(n)));
        d->in += n;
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

Inflater::Inflater() : d(std::make_unique<State>())
{
    const int rc = inflateInit2(&d->z, WindowBits);
    if (rc != Z_OK) zfail("inflateInit2", rc);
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
