#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>

// Deflate and inflate as the archive format wants them: zlib streams with a 32 KiB window. Member
// data is made by libdeflate in blocks, the registry by zlib with memory level 8 and the default
// strategy.
namespace zlibcodec {

// Receives compressed bytes in order; throws to stop.
using Sink = std::function<void(const char *data, qint64 len)>;
// Called after output was written, with the number of input bytes taken in so far.
using Taken = std::function<void(qint64 taken, qint64 written)>;

// One zlib stream fed in pieces.
class Deflater {
public:
    Deflater(int level, Sink sink, Taken taken = {});
    ~Deflater();
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;
    void write(const char *data, qint64 len);
    void finish();

private:
    void run(const char *data, qint64 len, int flush);
    struct State;
    std::unique_ptr<State> d;
};

// One zlib stream made in blocks on several threads: each block is raw deflate of its own input
// alone, made by libdeflate (faster than zlib for the same size) and ended on a byte boundary as a
// sync flush ends one; the zlib header and the Adler-32 of the whole input frame them. Any zlib
// inflater reads the result. Input of one block is compressed on the calling thread.
class ParallelDeflater {
public:
    static constexpr qint64 BlockSize = 1 << 20;

    ParallelDeflater(int level, int threads, Sink sink, Taken taken = {});
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater &) = delete;
    ParallelDeflater &operator=(const ParallelDeflater &) = delete;
    void write(const char *data, qint64 len);
    void finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

// The two header bytes zlib writes for a level with a 32 KiB window and no dictionary.
QByteArray zlibHeader(int level);

// Compresses a whole buffer as a member's data is compressed.
QByteArray compress(const QByteArray &data, int level);

// A streaming inflater over a bounded amount of input.
class Inflater {
public:
    // Without Adler the stream's Adler-32 is neither computed nor checked: for a reader that checks
    // a CRC of every byte it takes.
    explicit Inflater(bool adler = true);
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
    // Supplies input; produces up to outCap bytes into out. Returns bytes produced, or -1 on a data error.
    // Sets *ended when the stream's end was reached.
    qint64 inflate(const char *&in, qint64 &inLen, char *out, qint64 outCap, bool *ended);

private:
    struct State;
    std::unique_ptr<State> d;
};

quint32 crc32(quint32 crc, const char *data, qint64 len);

} // namespace zlibcodec
