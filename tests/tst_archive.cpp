/*
 * Exercises an archive component end to end: its tests build small archives in a temporary folder,
 * read them back, and compare bytes, records, messages and progress reports with what is expected.
 * Most begin with make(), which writes an archive from source files; rewrite() then reopens one,
 * lets a test alter its records or data, and puts a valid checksum on the result, so that the
 * damage under test is met instead of the general corruption check. The compression code is also
 * run on its own against plain zlib. Subclasses replace the final rename and the free space query,
 * and a process limit stands in for a full disk. The tests share one folder on disk, so they keep
 * apart by using different file names.
 */
#include "archive/ZLBArchive.h"
#include "archive/ZlibCodec.h"
#include "common/Codepage.h"
#include "tests/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {
// Text that compresses about three to one, the same every run.
QByteArray compressible(qint64 size, quint32 seed = 1)
{
    // The generator is seeded, so equal arguments give equal bytes, which lets a test build its
    // expected text again instead of keeping it.
    QRandomGenerator rng(seed);
    static const char *const words[] = {
        "Nowak ", "Kowalski ", "lesson ", "cpm=", "accuracy ", "ąęśćżźół ", "\n"};
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) {
        // The bound 7 is the number of entries in words and has to change with it.
        out += words[rng.bounded(7)];
        out += QByteArray::number(rng.bounded(1000));
    }
    // The last round can overshoot the size, so the end is cut off. The cut may fall inside a
    // multi-byte letter, which does no harm because callers compare bytes and not text.
    out.truncate(size);
    return out;
}

// Expected is the room for output, not a required length: the result is cut to what actually came
// out. Callers often pass one byte more than they expect, so a stream that yields one byte too
// many shows up as a different result. Anything longer, or damaged, returns the marker text, which
// equals none of the test data.
QByteArray inflateAll(const QByteArray &z, qint64 expected)
{
    QByteArray out(expected, '\0');
    uLongf len = uLongf(expected);
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &len,
                   reinterpret_cast<const Bytef *>(z.constData()), uLong(z.size())) != Z_OK)
        return "<inflate failed>";
    out.truncate(qsizetype(len));
    return out;
}

// What zlib itself makes of Data as one stream.
qint64 zlibSize(const QByteArray &data, int level)
{
    // compressBound gives the worst case for this length, so compress2 cannot fail for lack of
    // room.
    uLongf len = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(len), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &len,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), level) != Z_OK)
        return -1;
    return qint64(len);
}

// Returns an empty string on success, which is why callers compare the result with QString(). An
// empty file list is allowed and still writes an archive with no members.
QString make(const QString &archive, const QStringList &files,
             TFileCompressionLevel level = TFileCompressionLevel::fcDefault)
{
    TZLBArchive a;
    a.CompressionLevel = level;
    a.CreateArchive(archive);
    // AddFiles empties the list it is given, so it gets a copy and the caller's list stays whole.
    QStringList list = files;
    if (!a.AddFiles(list)) return QStringLiteral("AddFiles failed");
    return QString();
}

// Rewrites an archive's registry (uncompressed) and trailer after the records were changed.
void rewrite(const QString &archive, const std::function<void(QList<TZLBFileInfo> &, QByteArray &)> &change)
{
    TZLBArchive a;
    a.OpenArchive(archive);
    QList<TZLBFileInfo> records;
    for (int i = 0; i < a.FileCount(); ++i)
        records << a.fileInfo(i);
    // The records were copied out above; the raw bytes are needed as well, because the member data
    // goes into the new file unparsed.
    const QByteArray old = readFile(archive);
    // The trailer is the last 36 bytes of the file. The member data runs from the start to
    // registryOffset, so the old registry is dropped by the cut that follows.
    TZLBTrailer t = TZLBTrailer::decode(old.constData() + old.size() - 36);
    QByteArray data = old.left(t.registryOffset);
    a.CloseArchive();
    change(records, data);
    QByteArray reg(records.size() * TZLBFileInfo::Size, '\0');
    for (int i = 0; i < records.size(); ++i)
        records[i].encode(reg.data() + i * TZLBFileInfo::Size);
    // The registry begins where the data now ends. The offset is taken after the change because
    // the callback may have altered the data's length, and the count below likewise because it may
    // have added records.
    t.registryOffset = qint32(data.size());
    t.registryCompressed = 0;
    t.registryStoredSize = 0;
    t.count = qint32(records.size());
    QByteArray file = data + reg;
    // The checksum covers data and registry but not the trailer. Computing it last makes the outer
    // check pass, so a test reaches the code that judges the single record or member.
    t.crc = zlibcodec::crc32(0, file.constData(), file.size());
    file += t.encode();
    QFile::remove(archive);
    writeFile(archive, file);
}

// Random bytes that deflate cannot shrink, so an archive stores such a member as it is and its
// size in the archive is known beforehand. The seed makes them the same in each run.
QByteArray noise(qint64 size, quint32 seed = 9)
{
    QByteArray out(size, '\0');
    QRandomGenerator rng(seed);
    for (char &c : out)
        c = char(rng.generate());
    return out;
}

// Returns bare names, not paths. Hidden files are included so that a leftover cannot escape the
// tests that expect an empty list.
QStringList tempFilesIn(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("ZLB*.tmp")}, QDir::Files | QDir::Hidden);
}

// Files written by this process fail beyond Limit bytes while the object lives, as on a full disk.
struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t limit)
    {
        // Going past the limit raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored, the write fails instead with the error "File too large", which the
        // component can report. The signal stays ignored after the object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit r = old;
        // Lowering the soft limit alone keeps the hard one, so the destructor may raise it again
        // without privileges. The limit holds for the whole process, so an object of this kind
        // should live just as long as the call under test.
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot named without that ending. A new test has to be declared here to run.
class TestArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyArchiveBytes();
    void zeroByteFileIsEmptyArchive();
    void roundTripAtEveryLevel();
    void everyByteBeforeTrailerIsChecked();
    void storedOrCompressedBoundary();
    void emptyMemberIsStored();
    void memoryLimitBoundary();
    void parallelStreamsInflateWithZlib_data();
    void parallelStreamsInflateWithZlib();
    void blocksEndOnAnyBit();
    void appendingKeepsOldBytes();
    void duplicateNamesFirstWins();
    void asciiOnlyCaseFolding();
    void vanishedFileIsLogged();
    void savedPaths();
    void extractWithAndWithoutPaths();
    void destinationDirectory_data();
    void destinationDirectory();
    void crcChecks();
    void errorMessages();
    void percentages_data();
    void percentages();
    void progressEvents();
    void hostileNamesStayInside_data();
    void hostileNamesStayInside();
    void hostileNumbersAreRejected();
    void noTemporaryFilesLeft();
    void failedReplaceKeepsBothCopies();
    void permissionsKept();
    void reopenFailureStillReportsWritten();
    void fileChangedWhileRead_data();
    void fileChangedWhileRead();
    void sharedRangesRefused_data();
    void sharedRangesRefused();
    void appendNeverBreaksTheArchive();
    void extractionBoundedBySpace();
    void streamLimit();
    void hugeRegistryBounded();
    void linksOnTheWayAreRefused();
    void failedMemberKeepsOldFile_data();
    void failedMemberKeepsOldFile();
    void fullDiskNeverPublishes();
    void progressRisesWithoutRepeats();
    void idleAfterFailedOpen();
    void staleTemporaryFiles();

private:
    // Lives as long as the test object, so files of earlier tests are still there when later ones
    // run. A new test needs file names of its own, or it meets archives that already exist, which
    // CreateArchive refuses.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// Pins the exact bytes, so a change in the trailer's field order or in how an empty registry is
// packed fails here. The 44 bytes are 8 of registry and the 36 of the trailer; there is no member
// data.
void TestArchive::emptyArchiveBytes()
{
    const QString arc = path("empty.qxd");
    QCOMPARE(make(arc, {}), QString());
    QCOMPARE(readFile(arc).toHex(),
             QByteArray("789c0300000000013c0b6cc3000000000100000008000000000000000100000000000000"
                        "0000000000000000"));
    TZLBArchive a;
    QVERIFY(a.OpenArchive(arc));
    QCOMPARE(a.FileCount(), 0);
}

// A file of no bytes has no trailer at all and is still accepted as an archive without members.
// That is a special case: errorMessages shows that a file of three bytes is refused as corrupted.
void TestArchive::zeroByteFileIsEmptyArchive()
{
    writeFile(path("zero.qxd"), QByteArray());
    TZLBArchive a;
    QVERIFY(a.OpenArchive(path("zero.qxd")));
    QVERIFY(a.Active());
    QCOMPARE(a.FileCount(), 0);
    // Setting Active with no name leaves the component closed and says nothing.
    TZLBArchive b;
    b.setActive(true);
    QVERIFY(!b.Active());
}

void TestArchive::roundTripAtEveryLevel()
{
    writeFile(path("src/text.txt"), compressible(300000));
    writeFile(path("src/empty.dat"), QByteArray());
    QByteArray noise(70000, '\0');
    // fillRange writes 32-bit numbers, hence the division: 70000 bytes are 17500 of them. The size
    // must be a multiple of four, or the last bytes would stay zero.
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    writeFile(path("src/noise.bin"), noise);
    const QStringList files{path("src/text.txt"), path("src/empty.dat"), path("src/noise.bin")};
    for (auto level : {TFileCompressionLevel::fcNone, TFileCompressionLevel::fcFastest,
                       TFileCompressionLevel::fcDefault, TFileCompressionLevel::fcMaximum}) {
        const QString arc = path(QStringLiteral("level%1.qxd").arg(int(level)));
        QCOMPARE(make(arc, files, level), QString());
        TZLBArchive a;
        a.OpenArchive(arc);
        QCOMPARE(a.FileCount(), 3);
        const TZLBFileInfo text = a.fileInfo(0);
        // With no compression asked for, the text is marked as stored and its level recorded as 0.
        // At the other levels it shrinks, and the record keeps the number of the level that was
        // asked for.
        QCOMPARE(int(text.stored), level == TFileCompressionLevel::fcNone ? 1 : 0);
        QCOMPARE(int(text.level), level == TFileCompressionLevel::fcNone ? 0 : int(level));
        QCOMPARE(int(a.fileInfo(2).stored), 1); // noise never shrinks
        const QString out = path(QStringLiteral("out%1/").arg(int(level)));
        // The check is off by default, as crcChecks relies on. Turned on, extraction also proves
        // that the checksums recorded while adding are right.
        a.CheckCRC = true;
        a.ExtractFiles(out);
        for (const QString &f : files)
            QCOMPARE(readFile(out + QFileInfo(f).fileName()), readFile(f));
    }
}

void TestArchive::everyByteBeforeTrailerIsChecked()
{
    writeFile(path("flip/a.txt"), compressible(2000));
    const QString arc = path("flip.qxd");
    QCOMPARE(make(arc, {path("flip/a.txt")}), QString());
    const QByteArray good = readFile(arc);
    const QString flipped = path("flipped.qxd");
    // One bit is flipped at each position in turn, and the whole archive is opened again each
    // time, so the source text is kept short.
    for (int i = 0; i < good.size(); ++i) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x20);
        QFile::remove(flipped);
        writeFile(flipped, bad);
        TZLBArchive a;
        const QString err = errorOf([&] { a.OpenArchive(flipped); });
        // The position counted from the start of the trailer, negative within data and registry.
        // In a file of 1000 bytes the trailer starts at 964, so byte 984 gives t = 20, the flag.
        // The last branch takes negative positions and the four checksum bytes, where the message
        // must be exactly the one for corruption.
        const int t = i - (int(good.size()) - 36);
        // The format number, the registry's stored size and the reserved bytes are not checked; the
        // count, the registry's offset and its flag are not covered by the CRC but make it unreadable.
        if ((t >= 8 && t < 16) || t >= 21)
            QCOMPARE(err, QStringLiteral("<no error>"));
        else if (t == 20)
            continue; // any nonzero flag means compressed
        else if (t >= 4)
            QVERIFY2(err != QStringLiteral("<no error>"), qPrintable(QString::number(t)));
        else
            QCOMPARE(err, QStringLiteral("The archive file appears to be corrupted"));
    }
}

void TestArchive::storedOrCompressedBoundary()
{
    // Find texts whose zlib stream is exactly as long as they are, and one byte shorter.
    QByteArray equal, shorter;
    for (int n = 20; n < 400 && (equal.isEmpty() || shorter.isEmpty()); ++n) {
        for (int k = 1; k < n && (equal.isEmpty() || shorter.isEmpty()); ++k) {
            // Makes a text of n bytes: k equal letters that pack to almost nothing, then n - k hex
            // digits that pack far less well. Moving k shifts the compressed size in small steps,
            // so the search can land exactly on n and on n - 1. The loops stop as soon as both
            // texts are found.
            QByteArray s = QByteArray(k, 'a') + compressible(n - k, quint32(n)).toHex().left(n - k);
            const qint64 z = zlibcodec::compress(s, 6).size();
            if (z == s.size() && equal.isEmpty()) equal = s;
            if (z == s.size() - 1 && shorter.isEmpty()) shorter = s;
        }
    }
    // The search depends on the zlib in use, so a failure here means that no fitting text was
    // found, not that the archive chose wrongly.
    QVERIFY(!equal.isEmpty() && !shorter.isEmpty());
    writeFile(path("b/equal.txt"), equal);
    writeFile(path("b/shorter.txt"), shorter);
    QCOMPARE(make(path("boundary.qxd"), {path("b/equal.txt"), path("b/shorter.txt")}), QString());
    TZLBArchive a;
    a.OpenArchive(path("boundary.qxd"));
    // A tie goes to storing: compression has to save at least one byte to be used. A stored member
    // records level 0 even though the default level was asked for.
    QCOMPARE(int(a.fileInfo(0).stored), 1);
    QCOMPARE(a.fileInfo(0).storedSize, qint32(equal.size()));
    QCOMPARE(int(a.fileInfo(0).level), 0);
    QCOMPARE(int(a.fileInfo(1).stored), 0);
    QCOMPARE(a.fileInfo(1).storedSize, qint32(shorter.size() - 1));
    // Members lie back to back, so the second starts at the number of bytes the first takes in the
    // archive, which for a stored member is its own size.
    QCOMPARE(a.fileInfo(1).dataOffset, qint32(equal.size()));
}

// A zlib stream of nothing still takes 8 bytes, more than the 0 of the file itself, so the member
// is stored. Its CRC is 0, the CRC-32 of no bytes, and extraction must still create the file.
void TestArchive::emptyMemberIsStored()
{
    writeFile(path("e/empty"), QByteArray());
    QCOMPARE(make(path("emptymember.qxd"), {path("e/empty")}), QString());
    TZLBArchive a;
    a.OpenArchive(path("emptymember.qxd"));
    const TZLBFileInfo f = a.fileInfo(0);
    QCOMPARE(int(f.stored), 1);
    QCOMPARE(f.storedSize, 0);
    QCOMPARE(f.crc, 0u);
    a.ExtractFiles(path("e/out/"));
    QVERIFY(QFileInfo(path("e/out/empty")).isFile());
    QCOMPARE(QFileInfo(path("e/out/empty")).size(), 0);
}

void TestArchive::memoryLimitBoundary()
{
    // Up to the limit a member is compressed in memory, beyond it straight into the archive: the same
    // stream either way, no more than 1 % larger than zlib's own.
    const QByteArray atLimit = compressible(TZLBArchive::MemoryCompressLimit, 3);
    writeFile(path("m/at"), atLimit);
    // A single byte more than the limit takes the other way through the code with nearly the same
    // content, so the two results can be compared.
    writeFile(path("m/over"), atLimit + "x");
    QCOMPARE(make(path("limit.qxd"), {path("m/at"), path("m/over")}), QString());
    const QByteArray file = readFile(path("limit.qxd"));
    TZLBArchive a;
    a.OpenArchive(path("limit.qxd"));
    const TZLBFileInfo at = a.fileInfo(0), over = a.fileInfo(1);
    // At the limit the stream must equal the codec's own output byte for byte. The member beyond
    // it is checked by inflating it and by its size.
    QCOMPARE(file.mid(at.dataOffset, at.storedSize), zlibcodec::compress(atLimit, 6));
    QCOMPARE(inflateAll(file.mid(over.dataOffset, over.storedSize), over.uncompressedSize), atLimit + "x");
    // The measure is one zlib stream over the same bytes. If that takes 1000000 bytes, up to
    // 1010000 are accepted.
    const qint64 single = zlibSize(atLimit + "x", 6);
    QVERIFY2(over.storedSize <= single * 101 / 100,
             qPrintable(QStringLiteral("%1 vs %2").arg(over.storedSize).arg(single)));
}

void TestArchive::parallelStreamsInflateWithZlib_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("content");
    // The sizes sit on both sides of a block's edge, where an end or a continuation could go
    // wrong: nothing, one byte, one less than a block, a full block, one more, two full blocks,
    // and three blocks with a rest of 7. With three contents and four levels that makes 84 rows.
    const qint64 b = zlibcodec::ParallelDeflater::BlockSize;
    for (const char *content : {"text", "noise", "zeros"})
        for (int level : {0, 1, 6, 9})
            for (qint64 size : {qint64(0), qint64(1), b - 1, b, b + 1, 2 * b, 3 * b + 7})
                QTest::addRow("%s level %d size %lld", content, level, size)
                    << level << size << QString::fromLatin1(content);
}

void TestArchive::parallelStreamsInflateWithZlib()
{
    QFETCH(int, level);
    QFETCH(qint64, size);
    QFETCH(QString, content);
    // Text ends its blocks with compressed ones, noise with stored ones.
    const QByteArray data = content == QLatin1String("text")    ? compressible(size, quint32(size))
                            : content == QLatin1String("noise") ? noise(size, quint32(size))
                                                                : QByteArray(size, '\0');
    for (int threads : {1, 2, 3}) {
        QByteArray out;
        // The callback appends to out by reference, so out is declared first and outlives the
        // deflater.
        zlibcodec::ParallelDeflater z(level, threads, [&out](const char *p, qint64 n) { out.append(p, n); });
        // Fed in uneven pieces, as a file is read.
        for (qint64 pos = 0; pos < size;) {
            const qint64 n = std::min<qint64>(size - pos, 77777);
            z.write(data.constData() + pos, n);
            pos += n;
        }
        // The stream is complete only after finish(), so out is not looked at before it.
        z.finish();
        // The two header bytes of a zlib stream depend on the level, so they are compared with the
        // header made for that same level.
        QCOMPARE(out.left(2), zlibcodec::zlibHeader(level));
        QVERIFY(inflateAll(out, size + 1) == data);
    }
}

void TestArchive::blocksEndOnAnyBit()
{
    // Where a block's last bit falls decides how its end is made to go on: texts of many seeds end
    // their first block at different bits of a byte.
    const qint64 b = zlibcodec::ParallelDeflater::BlockSize;
    for (quint32 seed = 1; seed <= 32; ++seed) {
        // A hundred bytes beyond a block give the first block a successor, so its end has to be
        // joined to more data. The seeds are fixed, so a seed named in a failure can be run again.
        const QByteArray data = compressible(b + 100, seed);
        QVERIFY2(inflateAll(zlibcodec::compress(data, 6), data.size() + 1) == data,
                 qPrintable(QString::number(seed)));
    }
}

void TestArchive::appendingKeepsOldBytes()
{
    writeFile(path("ap/one.txt"), compressible(50000, 1));
    writeFile(path("ap/two.txt"), compressible(60000, 2));
    writeFile(path("ap/three.txt"), compressible(70000, 3));
    const QString arc = path("append.qxd");
    QCOMPARE(make(arc, {path("ap/one.txt"), path("ap/two.txt")}), QString());
    const QByteArray before = readFile(arc);
    TZLBArchive a;
    a.OpenArchive(arc);
    const TZLBFileInfo one = a.fileInfo(0), two = a.fileInfo(1);
    // This offset is where the member data ended before the append, and so the place where the old
    // registry stood.
    const qint32 regOffset = TZLBTrailer::decode(before.constData() + before.size() - 36).registryOffset;
    QStringList more{path("ap/three.txt")};
    QVERIFY(a.AddFiles(more));
    QVERIFY(more.isEmpty());
    QCOMPARE(a.FileCount(), 3);
    const QByteArray after = readFile(arc);
    // The new member takes the place of the old registry, and what lies before it must stay
    // untouched. Its data therefore starts exactly at the old offset, and the first two records
    // keep their values.
    QCOMPARE(after.left(regOffset), before.left(regOffset));
    QCOMPARE(a.fileInfo(0).dataOffset, one.dataOffset);
    QCOMPARE(a.fileInfo(1).crc, two.crc);
    QCOMPARE(a.fileInfo(2).dataOffset, regOffset);
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    a.ExtractFileToStream(&buf, QStringLiteral("three.txt"));
    QCOMPARE(buf.data(), readFile(path("ap/three.txt")));
}

// The second file of the same name is reported but still added, so the call succeeds and two
// members exist. A search by name stops at the first one; the other can be reached by its index
// alone. The name in capitals shows that the search ignores case for plain letters.
void TestArchive::duplicateNamesFirstWins()
{
    writeFile(path("d1/same.txt"), "first");
    writeFile(path("d2/same.txt"), "second");
    TZLBArchive a;
    QStringList logged;
    a.OnErrorLogged = [&](const QString &m) { logged << m; };
    a.CreateArchive(path("dup.qxd"));
    QStringList files{path("d1/same.txt"), path("d2/same.txt")};
    QVERIFY(a.AddFiles(files));
    QCOMPARE(logged, QStringList{path("d2/same.txt") + " already exists in the archive"});
    QCOMPARE(a.FileCount(), 2);
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    a.ExtractFileToStream(&buf, QStringLiteral("SAME.TXT"));
    QCOMPARE(buf.data(), QByteArray("first"));
    QCOMPARE(a.IndexOfFile(QStringLiteral("same.txt")), 0);
}

void TestArchive::asciiOnlyCaseFolding()
{
    writeFile(path("cf/Żółw.TXT"), "turtle");
    QCOMPARE(make(path("case.qxd"), {path("cf/Żółw.TXT")}), QString());
    TZLBArchive a;
    a.OpenArchive(path("case.qxd"));
    // Names are kept as Windows-1250 bytes, and case is ignored for A to Z alone. So "TXT" matches
    // "txt", while "Ż" and "ż" are different letters: the second search must return -1.
    QCOMPARE(a.fileInfo(0).name, toWin1250(QStringLiteral("Żółw.TXT")));
    QCOMPARE(a.IndexOfFile(QStringLiteral("Żółw.txt")), 0);
    QCOMPARE(a.IndexOfFile(QStringLiteral("żółw.txt")), -1);
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    QCOMPARE(errorOf([&] { a.ExtractFileToStream(&buf, QStringLiteral("ŻÓŁW.txt")); }),
             QStringLiteral("File not found in archive"));
}

// A file that cannot be opened is logged and skipped, and the rest go in, so the call still
// returns true and the remaining file gets index 0. fileChangedWhileRead shows the other outcome,
// where a file that fails halfway makes the call return false.
void TestArchive::vanishedFileIsLogged()
{
    writeFile(path("v/here.txt"), "here");
    TZLBArchive a;
    QStringList logged;
    a.OnErrorLogged = [&](const QString &m) { logged << m; };
    a.CreateArchive(path("vanished.qxd"));
    QStringList files{path("v/gone.txt"), path("v/here.txt")};
    QVERIFY(a.AddFiles(files));
    QCOMPARE(logged, QStringList{QStringLiteral("Unable to open file (%1)").arg(path("v/gone.txt"))});
    QCOMPARE(a.FileCount(), 1);
    QCOMPARE(a.fileInfo(0).fileName(), QStringLiteral("here.txt"));
}

void TestArchive::savedPaths()
{
    // Three folders of 100 letters make a path longer than 255 bytes, while each single name stays
    // within what common file systems accept.
    const QString part = QString(100, QLatin1Char('d'));
    const QString deep = path("sp/") + part + "/" + part + "/" + part + QStringLiteral("/f.txt");
    writeFile(path("sp/sub/x.dat"), "x");
    writeFile(deep, "deep");
    TZLBArchive a;
    a.SavePaths = true;
    a.CreateArchive(path("paths.qxd"));
    QStringList files{path("sp/sub/x.dat"), deep};
    QVERIFY(a.AddFiles(files));
    QString expected = QDir::toNativeSeparators(path("sp/sub/"));
    // On Linux toNativeSeparators changes nothing, so the slashes are turned round by hand. The
    // archive keeps paths with backslashes on any platform, with one at either end.
    expected.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QCOMPARE(a.fileInfo(0).filePath(), expected);
    QCOMPARE(a.fileInfo(0).fileName(), QStringLiteral("x.dat"));
    // A stored path holds at most 255 bytes, and a longer one is cut there without failing the
    // call.
    QCOMPARE(a.fileInfo(1).path.size(), 255);
    QCOMPARE(a.IndexOfFile(path("sp/sub/x.dat")), 0);
}

void TestArchive::extractWithAndWithoutPaths()
{
    writeFile(path("wp/a/b/inner.txt"), "inner");
    TZLBArchive w;
    w.SavePaths = true;
    w.CreateArchive(path("wp.qxd"));
    QStringList files{path("wp/a/b/inner.txt")};
    QVERIFY(w.AddFiles(files));
    QStringList extracted;
    w.OnFileExtracted = [&](const QString &f) { extracted << f; };
    w.ExtractFiles(path("flat/"));
    QCOMPARE(readFile(path("flat/inner.txt")), QByteArray("inner"));
    QCOMPARE(extracted, QStringList{path("flat/inner.txt")});
    w.ExtractWithPath = true;
    // The destination may end in a backslash. The stored path is absolute, and it is appended
    // below the destination, so the whole source path reappears under "deep".
    w.ExtractFiles(path("deep") + QStringLiteral("\\"));
    QCOMPARE(readFile(path("deep") + path("wp/a/b/inner.txt")), QByteArray("inner"));
    // An existing file is replaced only when the handler says so.
    w.ExtractWithPath = false;
    writeFile(path("flat/inner.txt"), "mine");
    QStringList asked;
    QList<bool> offered;
    // The handler leaves replace as it came, so the file must survive. With no handler set an
    // existing file is replaced, as linksOnTheWayAreRefused shows with its second folder.
    w.OnReplaceFile = [&](const QString &f, bool &replace) {
        asked << f;
        offered << replace;
    };
    w.ExtractFiles(path("flat/"));
    QCOMPARE(asked, QStringList{path("flat/inner.txt")});
    // The handler is asked with the answer No.
    QCOMPARE(offered, QList<bool>{false});
    QCOMPARE(readFile(path("flat/inner.txt")), QByteArray("mine"));
}

// Every backslash is doubled in the source, so the row "tripled backslashes" means C:\x\\\y, which
// must become C:\x\y. Runs of backslashes shrink to one except for the pair that opens a network
// path, and the result has none at its end. The function works on text alone, so Windows paths can
// be tried on any system.
void TestArchive::destinationDirectory_data()
{
    QTest::addColumn<QString>("dest");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("dir");
    QTest::newRow("trailing backslash and stored path") << "C:\\restore\\"
                                                        << "\\a\\b\\"
                                                        << "C:\\restore\\a\\b";
    QTest::newRow("no stored path") << "C:\\restore\\"
                                    << ""
                                    << "C:\\restore";
    QTest::newRow("tripled backslashes") << "C:\\x\\\\\\y"
                                         << ""
                                         << "C:\\x\\y";
    QTest::newRow("network path keeps its pair") << "\\\\server\\share\\data\\"
                                                 << "\\sub\\"
                                                 << "\\\\server\\share\\data\\sub";
    QTest::newRow("network path with doubles inside") << "\\\\server\\\\share"
                                                      << ""
                                                      << "\\\\server\\share";
}

void TestArchive::destinationDirectory()
{
    QFETCH(QString, dest);
    QFETCH(QString, stored);
    QFETCH(QString, dir);
    QCOMPARE(TZLBArchive::destinationDirectory(dest, stored), dir);
}

void TestArchive::crcChecks()
{
    writeFile(path("crc/a.txt"), compressible(10000));
    const QString arc = path("crc.qxd");
    QCOMPARE(make(arc, {path("crc/a.txt")}), QString());
    // Flipping one bit of the recorded CRC leaves the data intact. Plain extraction therefore
    // gives the right file, and the error appears only once checking is on.
    rewrite(arc, [](QList<TZLBFileInfo> &r, QByteArray &) { r[0].crc ^= 1; });
    TZLBArchive a;
    a.OpenArchive(arc);
    a.ExtractFiles(path("crc/plain/")); // no check by default
    QCOMPARE(readFile(path("crc/plain/a.txt")), readFile(path("crc/a.txt")));
    a.CheckCRC = true;
    QCOMPARE(errorOf([&] { a.ExtractFiles(path("crc/checked/")); }), QStringLiteral("File (0) is corrupt"));
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    // The wording depends on the call: extraction to a folder says the file is corrupt, extraction
    // to a stream says that it failed the check.
    QCOMPARE(errorOf([&] { a.ExtractToStream(0, &buf); }), QStringLiteral("File (0) failed CRC check"));

    // With a good CRC, a stream already holding data fails the check: the whole stream is checked.
    QCOMPARE(make(path("crc2.qxd"), {path("crc/a.txt")}), QString());
    TZLBArchive b;
    b.CheckCRC = true;
    b.OpenArchive(path("crc2.qxd"));
    QBuffer fresh, used;
    fresh.open(QIODevice::ReadWrite);
    used.open(QIODevice::ReadWrite);
    // Leaves the stream holding one foreign byte, so the checksum taken over it is that of "x" and
    // the member together and cannot match.
    used.write("x");
    QVERIFY(b.ExtractToStream(0, &fresh));
    QCOMPARE(errorOf([&] { b.ExtractToStream(0, &used); }), QStringLiteral("File (0) failed CRC check"));
}

void TestArchive::errorMessages()
{
    writeFile(path("err/a.txt"), compressible(5000));
    writeFile(path("err/file"), "not a folder");
    const QString arc = path("err.qxd");
    QCOMPARE(make(arc, {path("err/a.txt")}), QString());
    TZLBArchive a;
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    QCOMPARE(errorOf([&] { a.OpenArchive(path("missing.qxd")); }), QStringLiteral("Archive file not found"));
    QVERIFY(!a.Active());
    QCOMPARE(errorOf([&] { a.FileCount(); }), QStringLiteral("No archive is currently open"));
    QCOMPARE(errorOf([&] { a.IndexOfFile("a.txt"); }), QStringLiteral("No archive is currently open"));
    QCOMPARE(errorOf([&] { a.ExtractFiles(path("x/")); }), QStringLiteral("No archive is currently open"));
    QCOMPARE(errorOf([&] { a.ExtractFileToStream(&buf, "a.txt"); }),
             QStringLiteral("No archive is currently open"));
    QCOMPARE(errorOf([&] {
                 QStringList l;
                 a.AddFiles(l);
             }),
             QStringLiteral("No archive is currently open"));
    // Three bytes are fewer than the 36 of a trailer, so there is nothing to decode, and the file
    // must be refused before anything is read from such an offset.
    writeFile(path("short.qxd"), "123");
    QCOMPARE(errorOf([&] { a.OpenArchive(path("short.qxd")); }),
             QStringLiteral("The archive file appears to be corrupted"));
    // An existing archive is not overwritten: creating fails, and the component is left closed.
    QCOMPARE(errorOf([&] { a.CreateArchive(arc); }), QStringLiteral("File already exists"));
    QVERIFY(!a.Active());

    a.OpenArchive(arc);
    QCOMPARE(errorOf([&] { a.fileInfo(1); }), QStringLiteral("Index out of bounds"));
    QCOMPARE(errorOf([&] { a.fileInfo(-1); }), QStringLiteral("Index out of bounds"));
    QCOMPARE(errorOf([&] { a.ExtractFileToStream(&buf, "b.txt"); }),
             QStringLiteral("File not found in archive"));
    // A plain file stands where the destination folder would have to be, so the folder cannot be
    // made.
    QCOMPARE(errorOf([&] { a.ExtractFiles(path("err/file")); }),
             QStringLiteral("Unable to create destination path"));

    // A handler that fails while the archive opens makes the file list unreadable.
    TZLBArchive h;
    h.OnArchiveOpened = [](TZLBArchive *) { throw EInOutError(QStringLiteral("handler")); };
    QCOMPARE(errorOf([&] { h.OpenArchive(arc); }), QStringLiteral("Unable to read archive file list"));
    QVERIFY(!h.Active());

    // Member data that does not inflate: the member is corrupt, with a valid CRC over the file.
    rewrite(arc, [](QList<TZLBFileInfo> &r, QByteArray &data) {
        // The first two bytes are the zlib header and stay valid, so the failure comes from the
        // data behind it. A deflate block that begins with 0xff names a block type that does not
        // exist, which makes inflating fail at once.
        for (qsizetype i = r[0].dataOffset + 2; i < r[0].dataOffset + r[0].storedSize; ++i)
            data[i] = char(0xff);
    });
    a.OpenArchive(arc);
    QCOMPARE(errorOf([&] { a.ExtractFiles(path("err/out/")); }), QStringLiteral("File (0) is corrupt"));
    QCOMPARE(errorOf([&] { a.ExtractToStream(0, &buf); }), QStringLiteral("File (0) is corrupt"));
}

// Halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38.
// Just above a half rounds up: 1001 of 200000 is 0.5005 and gives 1. A total of zero gives 0
// instead of a division by zero.
void TestArchive::percentages_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("pct");
    QTest::newRow("half") << qint64(1) << qint64(2) << 50;
    QTest::newRow("12.5 to even 12") << qint64(1) << qint64(8) << 12;
    QTest::newRow("37.5 to even 38") << qint64(3) << qint64(8) << 38;
    QTest::newRow("2.5 to even 2") << qint64(5) << qint64(200) << 2;
    QTest::newRow("0.5 to even 0") << qint64(1) << qint64(200) << 0;
    QTest::newRow("just over half rounds up") << qint64(1001) << qint64(200000) << 1;
    QTest::newRow("all") << qint64(4096) << qint64(4096) << 100;
    QTest::newRow("no total") << qint64(0) << qint64(0) << 0;
}

void TestArchive::percentages()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, pct);
    QCOMPARE(TZLBArchive::percentage(done, total), pct);
}

void TestArchive::progressEvents()
{
    QByteArray noise(600000, '\0');
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    writeFile(path("pr/noise.bin"), noise);
    writeFile(path("pr/text.txt"), compressible(3000000));
    const QString arc = path("progress.qxd");
    TZLBArchive a;
    QList<QPair<QString, int>> events;
    a.OnProgress = [&](const QString &m, int p) { events.append({m, p}); };
    a.CreateArchive(arc);
    QStringList files{path("pr/noise.bin"), path("pr/text.txt")};
    QVERIFY(a.AddFiles(files));
    // Compressing reports as output grows; the registry is small; then the archive is reopened.
    QVERIFY(std::any_of(events.begin(), events.end(), [&](const auto &e) {
        return e.first == QStringLiteral("Updating ") + path("pr/noise.bin") && e.second > 0;
    }));
    // The last report names the archive with 0 percent, which is the state of rest of an open
    // archive. After closing, the name is empty too. A progress display relies on this to be
    // cleared.
    QCOMPARE(events.last(), qMakePair(arc, 0));
    events.clear();
    a.ExtractFiles(path("pr/out/"));
    QList<int> noisePct;
    // Reports for other members and for the archive itself are left out, since percentages start
    // again with each member.
    for (const auto &e : events)
        if (e.first == QLatin1String("Extracting noise.bin")) noisePct << e.second;
    QVERIFY(!noisePct.isEmpty());
    QVERIFY(std::is_sorted(noisePct.begin(), noisePct.end()));
    QCOMPARE(noisePct.last(), 100);
    QCOMPARE(events.last(), qMakePair(arc, 0));
    events.clear();
    a.CloseArchive();
    QCOMPARE(events, (QList<QPair<QString, int>>{{QString(), 0}}));
}

void TestArchive::hostileNamesStayInside_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("storedPath");
    QTest::newRow("parent name") << QByteArray("..") << QByteArray();
    QTest::newRow("dot name") << QByteArray(".") << QByteArray();
    QTest::newRow("empty name") << QByteArray() << QByteArray();
    QTest::newRow("name with slash") << QByteArray("../../evil.txt") << QByteArray();
    QTest::newRow("name with backslash") << QByteArray("..\\evil.txt") << QByteArray();
    QTest::newRow("name with drive") << QByteArray("C:evil.txt") << QByteArray();
    // The length is given because the constructor would otherwise stop at the NUL and the row
    // would test a harmless name.
    QTest::newRow("name with NUL") << QByteArray("ev\0il", 5) << QByteArray();
    QTest::newRow("path climbing out") << QByteArray("evil.txt") << QByteArray("\\..\\..\\");
    QTest::newRow("path with drive") << QByteArray("evil.txt") << QByteArray("C:\\tmp\\");
    QTest::newRow("path with slash") << QByteArray("evil.txt") << QByteArray("\\a/../../");
    QTest::newRow("name with newline") << QByteArray("ev\nil.txt") << QByteArray();
    QTest::newRow("name with escape") << QByteArray("\x1b[2Jevil.txt") << QByteArray();
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the "b" would become part of the control character.
    QTest::newRow("path with control character") << QByteArray("evil.txt")
                                                 << QByteArray("\\a\x01"
                                                               "b\\");
}

void TestArchive::hostileNamesStayInside()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, storedPath);
    const QString base = path(QStringLiteral("hostile/%1/").arg(QTest::currentDataTag()));
    writeFile(base + "src/good.txt", "good");
    writeFile(base + "src/evil.txt", "evil");
    const QString arc = base + "h.qxd";
    QCOMPARE(make(arc, {base + "src/good.txt", base + "src/evil.txt"}), QString());
    // The first record stays good, so the test also sees that a proper member is still extracted
    // next to the refused one.
    rewrite(arc, [&](QList<TZLBFileInfo> &r, QByteArray &) {
        r[1].name = name;
        r[1].path = storedPath;
    });
    // The destination lies three folders below base. A name that climbs two levels, as
    // "../../evil.txt" does, would still land inside base, where the search further down finds it.
    const QString dest = base + "a/b/dest/";
    TZLBArchive a;
    // Without this the stored path would not be used, and the rows that put their trick into the
    // path would test nothing.
    a.ExtractWithPath = true;
    a.OpenArchive(arc);
    QVERIFY(errorOf([&] {
                a.ExtractFiles(dest);
            }).startsWith(QStringLiteral("File (1) has an unsafe name or path")));
    // Nothing lands outside the destination.
    QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QVERIFY2(f.startsWith(base + "src/") || f.startsWith(dest) || f == arc, qPrintable(f));
    }
    QCOMPARE(readFile(dest + "good.txt"), QByteArray("good"));
}

void TestArchive::hostileNumbersAreRejected()
{
    writeFile(path("hn/a.txt"), compressible(40000));
    const QString arc = path("hn.qxd");
    QCOMPARE(make(arc, {path("hn/a.txt")}), QString());
    struct Case {
        // Names the case, and also the file that is written for it.
        const char *what;
        std::function<void(TZLBFileInfo &)> change;
    };
    const QList<Case> cases{
        {"negative offset", [](TZLBFileInfo &f) { f.dataOffset = -5; }},
        {"offset past the data", [](TZLBFileInfo &f) { f.dataOffset = 1 << 30; }},
        {"negative size", [](TZLBFileInfo &f) { f.uncompressedSize = -1; }},
        {"huge size", [](TZLBFileInfo &f) { f.uncompressedSize = std::numeric_limits<qint32>::max(); }},
        {"stored size beyond the data",
         [](TZLBFileInfo &f) {
             f.stored = 1;
             f.uncompressedSize = 1 << 29;
         }},
        {"declared size larger than inflated", [](TZLBFileInfo &f) { f.uncompressedSize += 10; }},
    };
    for (const Case &c : cases) {
        const QString bad = path(QStringLiteral("hn/%1.qxd").arg(QLatin1String(c.what)));
        // Each case starts from a fresh copy of the good archive, so changes do not add up.
        QFile::copy(arc, bad);
        rewrite(bad, [&](QList<TZLBFileInfo> &r, QByteArray &) { c.change(r[0]); });
        TZLBArchive a;
        // Opening must succeed although the record is wrong: a bad number spoils its member, not
        // the archive. The error is expected when the member is read.
        a.OpenArchive(bad);
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        QCOMPARE(errorOf([&] { a.ExtractToStream(0, &buf); }), QStringLiteral("File (0) is corrupt"));
        // The declared size may be as large as 2147483647, yet the stream must not receive more
        // than the 40000 bytes the member really has.
        QVERIFY2(buf.size() <= 40000, c.what);
    }
    // A registry count that the file cannot hold is refused before anything is allocated.
    for (qint32 count : {-1, 1 << 30, std::numeric_limits<qint32>::max()}) {
        QByteArray file = readFile(arc);
        TZLBTrailer t = TZLBTrailer::decode(file.constData() + file.size() - 36);
        t.count = count;
        file = file.left(file.size() - 36);
        // The checksum is made right again, so the count is the one thing wrong and must itself be
        // the reason for the refusal.
        t.crc = zlibcodec::crc32(0, file.constData(), file.size());
        file += t.encode();
        const QString bad = path(QStringLiteral("hn/count%1.qxd").arg(count));
        writeFile(bad, file);
        TZLBArchive a;
        QCOMPARE(errorOf([&] { a.OpenArchive(bad); }), QStringLiteral("Unable to read archive file list"));
    }
}

void TestArchive::noTemporaryFilesLeft()
{
    writeFile(path("tmp/src/a.txt"), "a");
    TZLBArchive a;
    a.CreateArchive(path("tmp/out/t.qxd"));
    // CreateArchive is called before the folder exists. The folder is made here because temporary
    // names are asked for before AddFiles writes anything.
    QDir().mkpath(path("tmp/out"));
    const QString t1 = a.MakeTempFileName(), t2 = a.MakeTempFileName();
    QVERIFY(t1 != t2);
    // The temporary file sits beside the archive, so the final rename stays within one file
    // system, where it can replace the old file in one step.
    QCOMPARE(QFileInfo(t1).absolutePath(), QFileInfo(path("tmp/out/t.qxd")).absolutePath());
    QVERIFY(QFileInfo(t1).fileName().startsWith(QLatin1String("ZLB")));
    QFile::remove(t1);
    QFile::remove(t2);
    QStringList files{path("tmp/src/a.txt")};
    QVERIFY(a.AddFiles(files));
    QCOMPARE(QDir(path("tmp/out")).entryList(QDir::Files), QStringList{QStringLiteral("t.qxd")});
}

namespace {
// The final rename fails, as on a file system that refuses it.
class NoRename : public TZLBArchive {
protected:
    bool ReplaceArchive(const QString &, const QString &, QString &error) override
    {
        error = QStringLiteral("refused by the test");
        return false;
    }
};

// The rename works, but the file under the archive's name is damaged before it is read back.
class DamagedAfterRename : public TZLBArchive {
protected:
    bool ReplaceArchive(const QString &temp, const QString &archive, QString &error) override
    {
        if (!TZLBArchive::ReplaceArchive(temp, archive, error)) return false;
        QFile f(archive);
        // Losing one byte shifts the last 36 bytes, so the trailer is read from the wrong place.
        // The result stays true unless the damage itself fails, so the component believes that the
        // replacement worked.
        return f.open(QIODevice::ReadWrite) && f.resize(f.size() - 1);
    }
};

class SmallDisk : public TZLBArchive {
public:
    // The number of bytes the component is told are free, for whichever folder it asks about. The
    // test sets it before each extraction.
    qint64 free = 0;

protected:
    qint64 FreeSpace(const QString &) const override { return free; }
};

[[nodiscard]] bool setModified(const QString &file, const QDateTime &when)
{
    QFile f(file);
    QX_VERIFY(f.open(QIODevice::ReadWrite));
    QX_VERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    return true;
}

// Changes a file while it is read: grows it, shrinks it to half its size, or only moves its time back.
[[nodiscard]] bool changeFile(const QString &file, const QString &change, qint64 size)
{
    QFile f(file);
    if (change == QLatin1String("grow")) {
        QX_VERIFY(f.open(QIODevice::Append));
        f.write("more");
    } else if (change == QLatin1String("shrink")) {
        QX_VERIFY(f.open(QIODevice::ReadWrite));
        // ReadWrite does not empty the file on opening, so its first half stays as it was and just
        // the length and the time change.
        f.resize(size / 2);
    } else {
        QX_VERIFY(setModified(file, QDateTime::currentDateTimeUtc().addSecs(-3600)));
    }
    return true;
}
} // namespace

void TestArchive::failedReplaceKeepsBothCopies()
{
    writeFile(path("rf/a.txt"), "alpha");
    writeFile(path("rf/b.txt"), compressible(70000));
    const QString arc = path("rf/old.qxd");
    QCOMPARE(make(arc, {path("rf/a.txt")}), QString());
    const QByteArray before = readFile(arc);
    // The new archive gets written in full, and just the last step fails. That is the moment when
    // both the old archive and the finished new one are worth keeping.
    NoRename a;
    a.OpenArchive(arc);
    QStringList files{path("rf/b.txt")};
    QVERIFY(!a.AddFiles(files));
    QCOMPARE(readFile(arc), before);
    const QStringList temps = tempFilesIn(path("rf"));
    QCOMPARE(temps.size(), 1);
    const QString kept = path("rf/") + temps.first();
    // The message has to name the file that was kept, since its name is generated and a user could
    // not find it otherwise, and has to pass on the reason given by the rename.
    QVERIFY2(a.LastError().contains(kept) && a.LastError().contains(QLatin1String("refused by the test")),
             qPrintable(a.LastError()));
    // What is kept is the whole new archive, and the component still reads the old one.
    TZLBArchive k;
    k.OpenArchive(kept);
    QCOMPARE(k.FileCount(), 2);
    k.VerifyFile(0);
    k.VerifyFile(1);
    QCOMPARE(a.FileCount(), 1);
}

void TestArchive::permissionsKept()
{
    writeFile(path("perm/a.txt"), "alpha");
    writeFile(path("perm/b.txt"), "beta");
    const QString arc = path("perm/p.qxd");
    QCOMPARE(make(arc, {path("perm/a.txt")}), QString());
    // Appending puts a newly written file in the archive's place, so the old mode has to be
    // carried over. 0640 is unlike the 0644 a new file commonly gets, which makes a lost mode
    // visible.
    QVERIFY(::chmod(QFile::encodeName(arc).constData(), 0640) == 0);
    TZLBArchive a;
    a.OpenArchive(arc);
    QStringList files{path("perm/b.txt")};
    QVERIFY(a.AddFiles(files));
    QCOMPARE(a.FileCount(), 2);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(arc).constData(), &st) == 0);
    // The mask drops the file type bits that st_mode also holds.
    QCOMPARE(int(st.st_mode & 0777), 0640);
}

void TestArchive::reopenFailureStillReportsWritten()
{
    writeFile(path("ro/a.txt"), "alpha");
    DamagedAfterRename a;
    a.CreateArchive(path("ro/r.qxd"));
    QStringList files{path("ro/a.txt")};
    QVERIFY(a.AddFiles(files)); // the archive was written; reading it back is what failed
    // Success and an error message occur together here: the return value tells whether the archive
    // was written, LastError also that it could not be opened afterwards, which leaves the
    // component closed.
    QVERIFY(!a.LastError().isEmpty());
    QVERIFY(QFileInfo::exists(path("ro/r.qxd")));
    QVERIFY(!a.Active());
}

void TestArchive::fileChangedWhileRead_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("change");
    QTest::newRow("in memory, grows") << qint64(400000) << 2 << "grow";
    QTest::newRow("in memory, shrinks") << qint64(400000) << 3 << "shrink";
    QTest::newRow("stored, touched") << qint64(400000) << 0 << "touch";
    QTest::newRow("streamed, grows") << qint64(22000000) << 1 << "grow";
    QTest::newRow("streamed, shrinks") << qint64(22000000) << 2 << "shrink";
}

void TestArchive::fileChangedWhileRead()
{
    QFETCH(qint64, size);
    QFETCH(int, level);
    QFETCH(QString, change);
    const QString dir = path(QStringLiteral("chg/%1/").arg(QTest::currentDataTag()));
    const QString src = dir + QStringLiteral("src/f.bin");
    writeFile(src, size > 1000000 ? compressible(size) : noise(size));
    TZLBArchive a;
    a.CompressionLevel = TFileCompressionLevel(level);
    bool changed = false, changedAsAsked = false;
    a.OnProgress = [&](const QString &m, int) {
        // The first report for the file arrives while it is being read, which is the moment to
        // change it. The flag limits this to one change, since more reports may follow.
        if (changed || !m.startsWith(QLatin1String("Updating"))) return;
        changed = true;
        changedAsAsked = changeFile(src, change, size);
    };
    QStringList logged;
    a.OnErrorLogged = [&](const QString &m) { logged << m; };
    const QString arc = dir + QStringLiteral("c.qxd");
    a.CreateArchive(arc);
    QStringList files{src};
    const bool added = a.AddFiles(files);
    // Shows that a report came at all and that the change succeeded; otherwise the results below
    // would say nothing about a file that changes.
    QVERIFY(changed);
    QVERIFY(changedAsAsked);
    QVERIFY(!added);
    QCOMPARE(logged, QStringList{QStringLiteral("File (%1) changed while it was read").arg(src)});
    QVERIFY2(a.LastError().contains(QLatin1String("could not be added")), qPrintable(a.LastError()));
    // The one file to add has failed, so no archive may appear, not even an empty one, and the
    // temporary file must be gone.
    QVERIFY(!QFileInfo::exists(arc));
    QCOMPARE(tempFilesIn(dir), QStringList());
}

void TestArchive::sharedRangesRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("refused");
    QTest::newRow("two records, one range") << 0 << true;
    QTest::newRow("overlap by one byte") << 1 << true;
    QTest::newRow("out of order") << 2 << true;
    QTest::newRow("200 copies of one bomb") << 3 << true;
    // Ranges of zero length cover no bytes, so two of them at one offset do not overlap. This row
    // keeps the check from being made too strict.
    QTest::newRow("empty members share an offset") << 4 << false;
}

void TestArchive::sharedRangesRefused()
{
    QFETCH(int, kind);
    QFETCH(bool, refused);
    const QString dir = path(QStringLiteral("ranges/%1/").arg(kind));
    writeFile(dir + "a.txt", compressible(20000, 1));
    writeFile(dir + "b.txt", compressible(30000, 2));
    writeFile(dir + "e1.txt", QByteArray());
    writeFile(dir + "e2.txt", QByteArray());
    const QString arc = dir + "r.qxd";
    QCOMPARE(make(arc, {dir + "a.txt", dir + "e1.txt", dir + "e2.txt", dir + "b.txt"}), QString());
    // The records are in the order of adding: 0 is a.txt, 1 and 2 are the empty files, 3 is b.txt.
    // Kind 1 moves b.txt back onto the last stored byte of a.txt. Kind 2 leaves the ranges apart
    // and changes just their order. Kind 3 would unpack 20000 bytes two hundred times, 4000000 in
    // all, from one stored range.
    rewrite(arc, [&](QList<TZLBFileInfo> &r, QByteArray &) {
        TZLBFileInfo copy = r[0];
        switch (kind) {
        case 0:
            copy.name = "c.txt";
            r[3] = copy;
            break;
        case 1:
            r[3].dataOffset = r[0].dataOffset + r[0].storedSize - 1;
            break;
        case 2:
            std::swap(r[0], r[3]);
            break;
        case 3:
            for (int i = 0; i < 200; ++i) {
                copy.name = "bomb" + QByteArray::number(i);
                r.append(copy);
            }
            break;
        default:
            break;
        }
    });
    TZLBArchive a;
    if (refused) {
        QCOMPARE(errorOf([&] { a.OpenArchive(arc); }), QStringLiteral("Unable to read archive file list"));
        return;
    }
    a.OpenArchive(arc);
    a.CheckCRC = true;
    a.ExtractFiles(dir + "out/");
    QCOMPARE(readFile(dir + "out/b.txt"), readFile(dir + "b.txt"));
    QVERIFY(QFileInfo::exists(dir + "out/e2.txt"));
}

void TestArchive::appendNeverBreaksTheArchive()
{
    // A record pointing past the data is only a damaged member; appended data would make its range
    // real and overlap the new member, so nothing is added and the archive stays readable.
    writeFile(path("grow/a.txt"), "alpha");
    writeFile(path("grow/b.txt"), noise(300));
    const QString arc = path("grow/g.qxd");
    QCOMPARE(make(arc, {path("grow/a.txt")}), QString());
    rewrite(arc, [](QList<TZLBFileInfo> &r, QByteArray &data) {
        TZLBFileInfo ghost = r[0];
        ghost.name = "ghost.txt";
        ghost.stored = 1;
        ghost.uncompressedSize = ghost.storedSize = 100;
        // The ghost starts where the data ends, at offset 5 behind "alpha", and claims bytes 5 to
        // 104. The 300 bytes of noise would be stored at 5 to 304, right across it.
        ghost.dataOffset = qint32(data.size());
        r.append(ghost);
    });
    const QByteArray before = readFile(arc);
    TZLBArchive a;
    a.OpenArchive(arc);
    QStringList files{path("grow/b.txt")};
    QVERIFY(!a.AddFiles(files));
    QVERIFY2(a.LastError().contains(QLatin1String("overlaps")), qPrintable(a.LastError()));
    QCOMPARE(readFile(arc), before);
    TZLBArchive again;
    // The record still points past the data, so the archive opens as before, which it would not do
    // if the ranges overlapped.
    again.OpenArchive(arc);
    QCOMPARE(again.FileCount(), 2);
}

void TestArchive::extractionBoundedBySpace()
{
    writeFile(path("space/a.txt"), compressible(5000));
    const QString arc = path("space/s.qxd");
    QCOMPARE(make(arc, {path("space/a.txt")}), QString());
    SmallDisk a;
    a.OpenArchive(arc);
    // One byte less than the member's unpacked size is refused, and exactly that size is enough.
    // What counts is the size after inflating, not the smaller one in the archive.
    a.free = 4999;
    const QString dest = path("space/out/");
    QVERIFY(errorOf([&] { a.ExtractFiles(dest); }).startsWith(QLatin1String("Not enough free space in ")));
    // Refused, it leaves not even the folder it would have made.
    QVERIFY(!QFileInfo::exists(dest));
    a.free = 5000;
    a.ExtractFiles(dest);
    QCOMPARE(readFile(dest + "a.txt"), readFile(path("space/a.txt")));
}

void TestArchive::streamLimit()
{
    writeFile(path("limit/a.txt"), compressible(5000));
    const QString arc = path("limit/l.qxd");
    QCOMPARE(make(arc, {path("limit/a.txt")}), QString());
    TZLBArchive a;
    a.OpenArchive(arc);
    // The declared size is compared with the limit before anything is written, so the stream must
    // still be empty after the refusal. A limit equal to the size lets the member through.
    a.MaxStreamSize = 4999;
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    QCOMPARE(errorOf([&] { a.ExtractToStream(0, &buf); }),
             QStringLiteral("File (0) declares 5000 bytes, more than the 4999 this reader takes"));
    QCOMPARE(buf.size(), 0);
    a.MaxStreamSize = 5000;
    QVERIFY(a.ExtractToStream(0, &buf));
    QCOMPARE(buf.data(), readFile(path("limit/a.txt")));
}

void TestArchive::hugeRegistryBounded()
{
    // Records of zeros inflate a thousandfold: a million of them come from about half a megabyte.
    auto registryOf = [](const QByteArray &name, int tenThousands) {
        // A block of 10000 equal records is built once and fed to the deflater several times: 10
        // rounds make 100000 records, 100 rounds a million, without holding them all in memory
        // here.
        QByteArray records(TZLBFileInfo::Size * 10000, '\0');
        TZLBFileInfo f;
        f.name = name;
        for (int i = 0; i < 10000; ++i)
            f.encode(records.data() + qsizetype(i) * TZLBFileInfo::Size);
        QByteArray packed;
        zlibcodec::Deflater z(6, [&](const char *p, qint64 n) { packed.append(p, n); });
        for (int i = 0; i < tenThousands; ++i)
            z.write(records.constData(), records.size());
        // The rest of the stream arrives in packed at this point, so it comes before the return.
        z.finish();
        return packed;
    };
    auto archiveOf = [](const QByteArray &registry, qint32 count) {
        TZLBTrailer t;
        t.count = count;
        // There is no member data, so the registry starts at 0 and the checksum covers it alone.
        t.registryOffset = 0;
        t.registryCompressed = 1;
        t.registryStoredSize = qint32(registry.size());
        t.crc = zlibcodec::crc32(0, registry.constData(), registry.size());
        return registry + t.encode();
    };
    // A hundred thousand are read, as they come.
    writeFile(path("huge/hundred-thousand.qxd"), archiveOf(registryOf(QByteArray(), 10), 100000));
    TZLBArchive a;
    a.OpenArchive(path("huge/hundred-thousand.qxd"));
    QCOMPARE(a.FileCount(), 100000);
    a.CloseArchive();
    // What a million would hold in memory is far beyond the file's size: refused, and so are long names.
    writeFile(path("huge/million.qxd"), archiveOf(registryOf(QByteArray(), 100), 1000000));
    QCOMPARE(errorOf([&] { a.OpenArchive(path("huge/million.qxd")); }),
             QStringLiteral("Unable to read archive file list"));
    // The count is one that was accepted above, but names of 200 bytes add 20 million bytes in
    // memory, which a file this small does not justify.
    writeFile(path("huge/long-names.qxd"), archiveOf(registryOf(QByteArray(200, 'n'), 10), 100000));
    QCOMPARE(errorOf([&] { a.OpenArchive(path("huge/long-names.qxd")); }),
             QStringLiteral("Unable to read archive file list"));
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    // On Linux ru_maxrss is in kilobytes, so the bound is 300 MB. It is the peak of the whole
    // process, so memory used by earlier tests counts as well.
    QVERIFY2(use.ru_maxrss < 300 * 1024, qPrintable(QString::number(use.ru_maxrss)));
    // Beyond the member cap the count is refused unread, even where the file's size could hold it.
    writeFile(path("huge/two-million.qxd"),
              archiveOf(registryOf(QByteArray(), 100) + noise(600000), 2000000));
    QCOMPARE(errorOf([&] { a.OpenArchive(path("huge/two-million.qxd")); }),
             QStringLiteral("Unable to read archive file list"));
}

void TestArchive::linksOnTheWayAreRefused()
{
    const QString base = path("links/");
    const QString outside = base + "outside/";
    writeFile(outside + "victim.txt", "VICTIM");
    writeFile(base + "src/x.txt", "member");
    const QString arc = base + "l.qxd";
    QCOMPARE(make(arc, {base + "src/x.txt"}), QString());
    auto withPath = [&](const QByteArray &storedPath) {
        rewrite(arc, [&](QList<TZLBFileInfo> &r, QByteArray &) { r[0].path = storedPath; });
    };
    const auto unsafe = QStringLiteral("File (0) has an unsafe name or path");

    // A stored folder that is a link out of the destination: nothing is created through it.
    QDir().mkpath(base + "d1");
    // The link leads out of the destination. Creating "deeper" below it would make the folder in
    // outside, which the check afterwards looks for.
    QVERIFY(QFile::link(outside, base + "d1/sub"));
    withPath("\\sub\\deeper\\");
    TZLBArchive a;
    a.ExtractWithPath = true;
    a.OpenArchive(arc);
    QVERIFY(errorOf([&] { a.ExtractFiles(base + "d1/"); }).startsWith(unsafe));
    QVERIFY(!QFileInfo::exists(outside + "deeper"));

    // A hard link to a file outside is replaced, never written through; a symbolic link is refused.
    withPath(QByteArray());
    // The archive was rewritten on disk, so it is opened again to read the changed record.
    a.OpenArchive(arc);
    QDir().mkpath(base + "d2");
    // Both names now share the same content on disk. Writing into x.txt would change victim.txt
    // too, while putting a new file under the name leaves the victim alone; the last check of this
    // part compares it.
    QVERIFY(::link(QFile::encodeName(outside + "victim.txt").constData(),
                   QFile::encodeName(base + "d2/x.txt").constData()) == 0);
    a.ExtractFiles(base + "d2/");
    QCOMPARE(readFile(base + "d2/x.txt"), QByteArray("member"));
    QDir().mkpath(base + "d3");
    QVERIFY(QFile::link(outside + "victim.txt", base + "d3/x.txt"));
    QVERIFY(errorOf([&] { a.ExtractFiles(base + "d3/"); }).startsWith(unsafe));
    QCOMPARE(readFile(outside + "victim.txt"), QByteArray("VICTIM"));

    // An absolute stored path with no destination creates nothing anywhere.
    const QString absolute =
        QDir::tempPath() + QStringLiteral("/qx-absolute-%1").arg(QRandomGenerator::global()->generate());
    withPath(toWin1250(QString(absolute).replace(QLatin1Char('/'), QLatin1Char('\\'))) + "\\");
    a.OpenArchive(arc);
    QCOMPARE(errorOf([&] { a.ExtractFiles(QString()); }),
             QStringLiteral("Unable to create destination path"));
    QVERIFY(!QFileInfo::exists(absolute));
}

void TestArchive::failedMemberKeepsOldFile_data()
{
    QTest::addColumn<bool>("damageData");
    QTest::addColumn<qint64>("size");
    // A member of several pieces is written on a second thread while the next piece inflates.
    for (qint64 size : {400000, 3000000}) {
        QTest::addRow("data that does not inflate, %lld bytes", size) << true << size;
        QTest::addRow("CRC that does not match, %lld bytes", size) << false << size;
    }
}

void TestArchive::failedMemberKeepsOldFile()
{
    QFETCH(bool, damageData);
    QFETCH(qint64, size);
    const QString dir = path(QStringLiteral("keep/%1/%2/").arg(damageData).arg(size));
    writeFile(dir + "src/good.txt", compressible(size));
    const QString arc = dir + "k.qxd";
    QCOMPARE(make(arc, {dir + "src/good.txt"}), QString());
    rewrite(arc, [&](QList<TZLBFileInfo> &r, QByteArray &data) {
        if (!damageData) {
            r[0].crc ^= 1;
            return;
        }
        // Just the second half is damaged, so the first half inflates well and may already be
        // written when the error comes. That is the case in which writing straight into the old
        // file would ruin it.
        for (qsizetype i = r[0].dataOffset + r[0].storedSize / 2; i < r[0].dataOffset + r[0].storedSize; ++i)
            data[i] = char(0xff);
    });
    const QString dest = dir + "dest/";
    writeFile(dest + "good.txt", "GOOD OLD CONTENT");
    TZLBArchive a;
    a.CheckCRC = true;
    a.OpenArchive(arc);
    QCOMPARE(errorOf([&] { a.ExtractFiles(dest); }), QStringLiteral("File (0) is corrupt"));
    QCOMPARE(readFile(dest + "good.txt"), QByteArray("GOOD OLD CONTENT"));
    // Beside the old file nothing else may remain, hidden files included, so a partly written
    // temporary file is found as well.
    QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("good.txt")});
}

void TestArchive::fullDiskNeverPublishes()
{
    const QString dir = path("full/");
    for (int i = 0; i < 3; ++i)
        writeFile(dir + QStringLiteral("src/f%1.bin").arg(i), noise(600000, quint32(i + 1)));
    const QStringList three{dir + "src/f0.bin", dir + "src/f1.bin", dir + "src/f2.bin"};

    // The second file does not fit: the old archive stays as it was, and nothing is left over.
    writeFile(dir + "src/small.txt", "small");
    const QString arc = dir + "old.qxd";
    QCOMPARE(make(arc, {dir + "src/small.txt"}), QString());
    const QByteArray before = readFile(arc);
    TZLBArchive a;
    a.OpenArchive(arc);
    QStringList files = three;
    {
        // Noise is stored at full size: the old member's 5 bytes and the first file make 600005,
        // within the limit, and the second would bring it to 1200005. The inner block ends the
        // limit before the results are read.
        FileSizeLimit limit(1000000);
        QVERIFY(!a.AddFiles(files));
    }
    QVERIFY(files.isEmpty()); // the list is consumed whatever happens
    QCOMPARE(readFile(arc), before);
    QVERIFY2(a.LastError().contains(QLatin1String("File too large")), qPrintable(a.LastError()));
    QCOMPARE(tempFilesIn(dir), QStringList());

    // Extraction names the file and the reason, and the file it would have replaced stays.
    writeFile(dir + "big/f0.bin", noise(1500000));
    QCOMPARE(make(dir + "big.qxd", {dir + "big/f0.bin"}), QString());
    const QString dest = dir + "dest/";
    writeFile(dest + "f0.bin", "OLD");
    TZLBArchive b;
    b.OpenArchive(dir + "big.qxd");
    QString error;
    {
        FileSizeLimit limit(1000000);
        error = errorOf([&] {
            try {
                b.ExtractFiles(dest);
            } catch (const EInOutError &e) {
                // A failed write arrives as EInOutError. It is thrown again as EZLBArchive with
                // the same message, so that errorOf gets the type the component uses for its own
                // errors.
                throw EZLBArchive(e.message());
            }
        });
    }
    QCOMPARE(error, QStringLiteral("Cannot write file \"%1f0.bin\". File too large").arg(dest));
    QCOMPARE(readFile(dest + "f0.bin"), QByteArray("OLD"));
    QCOMPARE(tempFilesIn(dest), QStringList());
}

void TestArchive::progressRisesWithoutRepeats()
{
    const QString dir = path("rise/");
    writeFile(dir + "text.txt", compressible(3000000));
    writeFile(dir + "noise.bin", noise(600000));
    writeFile(dir + "large.txt", compressible(22000000, 3));
    struct Case {
        TFileCompressionLevel level;
        QString file;
        int longestRun; // how often one percentage may come in a row
    };
    const QList<Case> cases{{TFileCompressionLevel::fcDefault, dir + "text.txt", 1},
                            {TFileCompressionLevel::fcNone, dir + "noise.bin", 1},
                            // about 110 steps of 64 KiB fill the 100 percentages
                            {TFileCompressionLevel::fcFastest, dir + "large.txt", 2}};
    for (const Case &c : cases) {
        TZLBArchive a;
        a.CompressionLevel = c.level;
        QList<int> pct;
        a.OnProgress = [&](const QString &m, int p) {
            if (m == QLatin1String("Updating ") + c.file) pct << p;
        };
        a.CreateArchive(dir + QFileInfo(c.file).baseName() + ".qxd");
        QStringList files{c.file};
        QVERIFY(a.AddFiles(files));
        // Very few reports would satisfy the checks on order and repeats too easily, so a minimum
        // is asked for first.
        QVERIFY2(pct.size() > 3, qPrintable(c.file));
        QVERIFY(std::is_sorted(pct.begin(), pct.end()));
        int run = 1, longest = 1;
        for (int i = 1; i < pct.size(); ++i) {
            // Counts equal neighbours: 5, 5, 6 gives runs of 1, 2, 1 and a longest of 2, which the
            // third case allows and the others do not.
            run = pct[i] == pct[i - 1] ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        QVERIFY2(longest <= c.longestRun, qPrintable(c.file + QStringLiteral(": %1 in a row").arg(longest)));
    }
}

void TestArchive::idleAfterFailedOpen()
{
    writeFile(path("idle/a.txt"), "alpha");
    const QString arc = path("idle/i.qxd");
    QCOMPARE(make(arc, {path("idle/a.txt")}), QString());
    TZLBArchive a;
    a.OpenArchive(arc);
    // The archive vanishes while the component has it open. Extraction opens the file again by its
    // name, so it is extraction that notices.
    QFile::remove(arc);
    QList<QPair<QString, int>> events;
    a.OnProgress = [&](const QString &m, int p) { events.append({m, p}); };
    QCOMPARE(errorOf([&] { a.ExtractFiles(path("idle/out/")); }),
             QStringLiteral("Unable to open file (%1)").arg(arc));
    // The failure must still end with the report for the state of rest, and no report of work may
    // come before it, so a progress display is not left standing halfway.
    QCOMPARE(events, (QList<QPair<QString, int>>{{arc, 0}}));
}

void TestArchive::staleTemporaryFiles()
{
    const QString dir = path("stale/");
    writeFile(dir + "a.txt", "alpha");
    const QString arc = dir + "s.qxd";
    TZLBArchive a;
    a.CreateArchive(arc);
    const QString made = a.MakeTempFileName();
    // The archive's own file name is part of the temporary name, so a leftover can be matched to
    // the archive it belongs to.
    QVERIFY2(QFileInfo(made).fileName().startsWith(QLatin1String("ZLB~s.qxd~")), qPrintable(made));
    QFile::remove(made);
    QStringList files{dir + "a.txt"};
    QVERIFY(a.AddFiles(files));
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    // Four files, two of them to be reported: the one carrying this archive's name and the one
    // with no archive name in it. The third is freshly written and has another name in it, and the
    // fourth is old but lacks the prefix.
    for (const char *name :
         {"ZLB~s.qxd~0123abcd.tmp", "ZLB0123456789abcdef.tmp", "ZLB~fresh~1.tmp", "other.tmp"})
        writeFile(dir + name, "left over");
    QVERIFY(setModified(dir + "ZLB~s.qxd~0123abcd.tmp", old));
    QVERIFY(setModified(dir + "ZLB0123456789abcdef.tmp", old));
    QVERIFY(setModified(dir + "other.tmp", old));
    // The result holds full paths in sorted order, with "0" before "~".
    QCOMPARE(TZLBArchive::StaleTempFiles(arc),
             (QStringList{dir + "ZLB0123456789abcdef.tmp", dir + "ZLB~s.qxd~0123abcd.tmp"}));
}

// Supplies main() and runs the slots. The generated file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestArchive)
#include "tst_archive.moc"
