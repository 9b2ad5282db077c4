// Builds an archive from a description in the fuzz input (members, their names, paths and data, and
// changes to any field of their records and of the trailer), or takes the input as the archive's
// bytes, then opens, lists, verifies, extracts into memory and onto disk with and without paths, and
// adds a file. Any outcome but one of the component's errors or a sound result (a crash, a hang, an
// allocation beyond the budget, a file outside the destination, a temporary file left) is a finding.
#include "archive/ZLBArchive.h"
#include "archive/ZlibCodec.h"
#include "common/Codepage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
// What one input may make the extraction write to disk.
constexpr qint64 DiskBudget = 2 * 1024 * 1024;
// The most data one member's description expands to.
constexpr qint64 MemberBudget = 256 * 1024;

// Made on the first input and shared by all later ones. QCoreApplication keeps references to argc
// and argv, so these must live as long as it does.
QTemporaryDir *workDir()
{
    static QTemporaryDir *dir = [] {
        static int argc = 1;
        static char name[] = "fuzz_archive";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return new QTemporaryDir;
    }();
    return dir;
}

// Reads the description; past its end every value is zero.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : m_p(data), m_end(data + size) {}
    // Because a short input yields zeros instead of failing, every input is a usable description;
    // a missing length reads as an empty field.
    quint8 u8() { return m_p < m_end ? *m_p++ : 0; }
    // Little-endian; each byte read in its own statement, so the order is the same for every compiler.
    quint16 u16()
    {
        // Bytes 34 12 give 0x1234.
        const quint16 low = u8();
        return quint16(low | u8() << 8);
    }
    quint32 u32()
    {
        const quint32 low = u16();
        return low | quint32(u16()) << 16;
    }
    QByteArray bytes(qint64 n)
    {
        // A length that points past the end is cut to what is left: asking for 255 bytes with
        // three remaining returns three.
        n = std::min<qint64>(n, m_end - m_p);
        QByteArray out(reinterpret_cast<const char *>(m_p), qsizetype(n));
        m_p += n;
        return out;
    }
    QByteArray rest() { return bytes(m_end - m_p); }

private:
    const uint8_t *m_p;
    const uint8_t *m_end;
};

// Writes four bytes, lowest first, over existing ones; the caller ensures that at + 4 does not
// pass the end.
void put32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// Extraction is bounded by a disk of this size, whatever the machine has.
class BoundedArchive : public TZLBArchive {
protected:
    // The answer stays the same however much has been written, so each extraction may be granted
    // the whole budget.
    qint64 FreeSpace(const QString &) const override { return DiskBudget; }
};

// Flags in the input's first byte. The two bits above them hold the compression level, so the byte
// is full: 133 is 128 + 4 + 1, which means level 2, a compressed registry and extraction with
// paths.
enum Mode : quint8 {
    WithPath = 1,
    CheckCrc = 2,
    CompressedRegistry = 4,
    WrongCrc = 8,
    // Takes everything after the first two bytes as the file; its checksum is still set unless
    // WrongCrc is given.
    Raw = 16,
    // Puts extra bytes between the registry and the trailer.
    Garbage = 32,
};

// Flags in the input's second byte: what is done with the archive once it is built.
enum Ops : quint8 {
    AddAfterwards = 1,
    // Also the reply to the replace question, so that the second pass overwrites files instead of
    // leaving them.
    ExtractTwice = 2,
    HostileDestination = 4,
    SmallStreams = 8,
    FileLinks = 16,
    HardLinks = 32,
};

// One byte of these for each member. A changed field takes its value from the input only when its
// bit is set, in the order buildArchive() tests them, so reordering those tests changes what
// stored inputs mean.
enum Tweak : quint8 {
    TUncompressed = 1,
    TStoredSize = 2,
    TOffset = 4,
    TCrc = 8,
    TStoredFlag = 16,
    TLevel = 32,
    Compress = 64,
};

// A field moved by a delta, wrapping around as the 32 bits on disk do.
qint32 wrapped(qint32 value, quint32 delta)
{
    // Unsigned arithmetic makes the overflow well defined: 5 moved by 0xFFFFFFFA becomes -1.
    return qint32(quint32(value) + delta);
}

// Lays out the members' data, the registry, optional garbage and the trailer, in that order. Every
// field starts out correct and is then altered only where the input asks, so most of the structure
// stays sound and the reading code gets further than it would with random bytes.
QByteArray buildArchive(Reader &in, quint8 mode)
{
    if (mode & Raw) return in.rest();
    const int level = zlibLevel(TFileCompressionLevel((mode >> 6) & 3));
    const int count = in.u8() % 12;
    QByteArray data;
    QList<TZLBFileInfo> records;
    for (int i = 0; i < count; ++i) {
        TZLBFileInfo f;
        f.name = in.bytes(in.u8());
        f.path = in.bytes(in.u8());
        QByteArray bytes = in.bytes(in.u16());
        const int repeat = 1 + in.u8();
        // Keeps a member within its budget. 1000 bytes may repeat 256 times, as 262 would fit;
        // 65535 bytes repeat four times at most, which gives 262140. Empty data is skipped, as the
        // division needs a size above zero.
        if (!bytes.isEmpty()) bytes = bytes.repeated(std::min<qint64>(repeat, MemberBudget / bytes.size()));
        const quint8 tweaks = in.u8();
        QByteArray block = bytes;
        f.stored = 1;
        if (tweaks & Compress) {
            block = zlibcodec::compress(bytes, level);
            f.stored = 0;
            f.level = quint8((mode >> 6) & 3);
        }
        // Sizes, offset and checksum are the true ones at first. The checksum covers the
        // uncompressed bytes, not the block as stored.
        f.uncompressedSize = qint32(bytes.size());
        f.storedSize = qint32(block.size());
        f.dataOffset = qint32(data.size());
        f.crc = zlibcodec::crc32(0, bytes.constData(), bytes.size());
        // The changes touch only the record, so it may now disagree with the block that is
        // appended unchanged.
        if (tweaks & TUncompressed) f.uncompressedSize = wrapped(f.uncompressedSize, in.u32());
        if (tweaks & TStoredSize) f.storedSize = wrapped(f.storedSize, in.u32());
        if (tweaks & TOffset) f.dataOffset = wrapped(f.dataOffset, in.u32());
        if (tweaks & TCrc) f.crc ^= in.u32();
        if (tweaks & TStoredFlag) f.stored = in.u8();
        if (tweaks & TLevel) f.level = in.u8();
        data += block;
        records << f;
    }
    // Records have a fixed size, so record i begins at i times that size.
    QByteArray registry(records.size() * TZLBFileInfo::Size, '\0');
    for (int i = 0; i < records.size(); ++i)
        records[i].encode(registry.data() + qsizetype(i) * TZLBFileInfo::Size);

    TZLBTrailer t;
    t.count = qint32(records.size());
    t.registryOffset = qint32(data.size());
    if (mode & CompressedRegistry) {
        registry = zlibcodec::compress(registry, level);
        t.registryCompressed = 1;
        t.registryStoredSize = qint32(registry.size());
    }
    const quint8 trailerTweaks = in.u8();
    // The delta is a signed byte, which keeps the count near the truth and lets it go negative:
    // three members and the byte 0xFC, which is -4, give -1.
    if (trailerTweaks & 1) t.count = wrapped(t.count, quint32(qint32(qint8(in.u8()))));
    if (trailerTweaks & 2) t.registryOffset = wrapped(t.registryOffset, in.u32());
    if (trailerTweaks & 4) t.registryStoredSize = qint32(in.u32());
    if (trailerTweaks & 8) t.format = qint32(in.u32());
    if (trailerTweaks & 16) t.registryCompressed = in.u8();
    QByteArray file = data + registry;
    // Added before the trailer, which has to stay at the very end of the file.
    if (mode & Garbage) file += in.bytes(in.u8());
    return file + t.encode();
}

// Only a name that is a single path component may be used to plant a link. With a slash or two
// dots in it, the link itself could land outside the destination and be reported as the archive's
// doing.
bool plainName(const QByteArray &name)
{
    if (name.isEmpty() || name == "." || name == "..") return false;
    return std::none_of(name.cbegin(), name.cend(), [](char c) { return c == '/' || c == '\0'; });
}

[[noreturn]] void finding(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    // Aborting makes the fuzzer stop and keep the input that led here.
    std::abort();
}

// Outside the destination only the inputs may lie, and no temporary file may be left anywhere
// (except a member that bears such a name).
void checkTree(const QString &root, const QSet<QString> &members)
{
    // Hidden and system entries are included so that dot files and dangling links are seen too.
    // Links to folders are listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The destination lies four folders below the root, so a member that climbs up to four levels
    // still lands where this walk finds it.
    const QString dest = QStringLiteral("box/a/b/dest");
    while (it.hasNext()) {
        const QString f = it.next();
        const QString name = it.fileName();
        const QString rel = f.mid(root.size() + 1);
        // The closing slash matters: without it, a sibling such as box/a/b/dest2 would count as
        // inside.
        const bool inDest = rel.startsWith(dest + QLatin1Char('/'));
        if (name.startsWith(QLatin1String("ZLB")) && name.endsWith(QLatin1String(".tmp")) &&
            !(inDest && members.contains(name)))
            finding("temporary file left", f);
        // The third test lets the destination's own parents pass: box, box/a and box/a/b.
        if (inDest || rel == dest || dest.startsWith(rel + QLatin1Char('/')) ||
            rel == QLatin1String("in.qxd") || rel == QLatin1String("add.txt") ||
            rel == QLatin1String("outside") || rel == QLatin1String("outside/victim.txt"))
            continue;
        finding("written outside the destination", f);
    }
}

// Adds up the sizes of the files without entering linked folders; a link to a file counts with the
// size of its target.
qint64 treeSize(const QString &dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QString root = workDir()->path();
    const QString arc = root + QStringLiteral("/in.qxd");
    const QString dest = root + QStringLiteral("/box/a/b/dest/");
    const QString outside = root + QStringLiteral("/outside/");
    Reader in(bytes, size);
    const quint8 mode = in.u8();
    const quint8 ops = in.u8();
    QByteArray file = buildArchive(in, mode);
    // The trailer begins with the checksum of everything before it. Setting it right lets altered
    // archives get past that check to the code behind it; a file shorter than a trailer is left as
    // it is.
    if (!(mode & WrongCrc) && file.size() >= TZLBTrailer::Size)
        put32(file, file.size() - TZLBTrailer::Size,
              zlibcodec::crc32(0, file.constData(), file.size() - TZLBTrailer::Size));
    {
        QFile f(arc);
        // If the harness cannot write its own input, the results would mean nothing, so it stops.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size()) std::abort();
    }
    QDir().mkpath(dest);
    QDir().mkpath(outside);
    {
        QFile victim(outside + QStringLiteral("victim.txt"));
        if (!victim.open(QIODevice::WriteOnly | QIODevice::Truncate) || victim.write("victim") != 6)
            std::abort();
    }

    const QString victim = outside + QStringLiteral("victim.txt");
    QSet<QString> members;
    BoundedArchive a;
    a.CheckCRC = mode & CheckCrc;
    // With the small limit even modest members exceed what a stream may hold, so the refusal is
    // exercised too.
    a.MaxStreamSize = (ops & SmallStreams) ? 64 : MemberBudget;
    a.OnReplaceFile = [&](const QString &, bool &replace) { replace = ops & ExtractTwice; };
    // The component's own exceptions are an accepted outcome. Any other type is not caught here
    // and ends the run.
    try {
        a.OpenArchive(arc);
        for (int i = 0; i < a.FileCount(); ++i) {
            const TZLBFileInfo info = a.fileInfo(i);
            // The result is not used; the look-up only has to cope with whatever names and paths
            // the records hold.
            a.IndexOfFile(info.filePath() + info.fileName());
            // Links an attacker may have placed in the destination under the members' names.
            const QString name = info.fileName();
            if (plainName(info.name)) {
                // Links are laid before extraction, so writing through one would change the victim
                // file, which is compared at the end. A link that cannot be made is passed over.
                if (ops & FileLinks) QFile::link(victim, dest + name);
                if (ops & HardLinks)
                    ::link(QFile::encodeName(victim).constData(), QFile::encodeName(dest + name).constData());
            }
            if (ops & HostileDestination)
                for (const QByteArray &part : {info.name, info.path.split('\\').value(1)})
                    if (plainName(part)) QFile::link(outside, dest + fromWin1250(part));
            members.insert(name);
            try {
                a.VerifyFile(i);
            } catch (const Exception &) {
            }
            QBuffer buf;
            buf.open(QIODevice::ReadWrite);
            try {
                a.ExtractToStream(i, &buf);
            } catch (const Exception &) {
            }
            // Checked after a failed extraction as well, since partial output must keep to both
            // limits. A negative size in the record allows no bytes at all.
            if (buf.size() > std::max<qint64>(0, info.uncompressedSize) || buf.size() > a.MaxStreamSize)
                finding("stream longer than allowed", info.fileName());
        }
        // The flat extraction comes first, so the one with paths meets the files and links it left
        // behind.
        for (bool withPath : {false, true}) {
            if (withPath && !(mode & WithPath)) continue;
            a.ExtractWithPath = withPath;
            for (int pass = 0; pass < ((ops & ExtractTwice) ? 2 : 1); ++pass) {
                try {
                    a.ExtractFiles(dest);
                } catch (const Exception &) {
                }
            }
        }
        if (ops & AddAfterwards) {
            QFile add(root + QStringLiteral("/add.txt"));
            if (!add.open(QIODevice::WriteOnly | QIODevice::Truncate) || add.write("added") != 5)
                std::abort();
            add.close();
            // Taken before the add, to compare each old record with what is on disk afterwards.
            QList<TZLBFileInfo> before;
            for (int i = 0; i < a.FileCount(); ++i)
                before << a.fileInfo(i);
            QFile in(arc);
            const QByteArray old = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
            in.close();
            QStringList files{add.fileName()};
            // A refused add has to leave the file the same byte for byte.
            if (!a.AddFiles(files)) {
                if (!in.open(QIODevice::ReadOnly) || in.readAll() != old)
                    finding("failed add changed the archive", a.LastError());
            } else {
                // Written means readable: the old records as they were, the new one whole.
                TZLBArchive again;
                try {
                    // A fresh object reads the archive from disk, so nothing the first one still
                    // holds in memory can hide a bad write.
                    again.OpenArchive(arc);
                } catch (const Exception &e) {
                    finding("added archive does not open", e.message());
                }
                if (again.FileCount() != before.size() + 1) finding("member count after add", arc);
                // The key covers the record's identity and the offset is compared beside it, so an
                // old block that moved is noticed too.
                for (int i = 0; i < before.size(); ++i)
                    if (again.fileInfo(i).key() != before[i].key() ||
                        again.fileInfo(i).dataOffset != before[i].dataOffset)
                        finding("old record changed by add", arc);
                try {
                    // The new member comes after the old ones: with three before the add, its
                    // index is 3.
                    again.VerifyFile(before.size());
                } catch (const Exception &e) {
                    finding("added member unreadable", e.message());
                }
            }
        }
    } catch (const Exception &) {
    }
    // Reached after an exception too, so a refused archive is also checked for what it left
    // behind.
    checkTree(root, members);
    // Flat files and files with paths lie side by side, and each extraction may use a whole
    // budget, so the bound is two of them, 4 MiB.
    if (treeSize(dest) > 2 * DiskBudget) finding("more written than the disk budget", dest);
    QFile victimFile(victim);
    // The tree check looks at names only; this catches a write that went through a planted link.
    if (!victimFile.open(QIODevice::ReadOnly) || victimFile.readAll() != "victim")
        finding("file outside changed", victim);
    // The next input has to start from empty folders. The archive itself stays, as it is truncated
    // when the next one is written.
    QDir(root + QStringLiteral("/box")).removeRecursively();
    QDir(outside).removeRecursively();
    QFile::remove(root + QStringLiteral("/add.txt"));
    return 0;
}
