/*
 * Runs the qxarc program as a separate process and judges it by exit code, standard output,
 * standard error and the files it leaves. Each test works in its own QTemporaryDir, so the tests
 * share no state and need no order. Archives mostly come from qxarc itself; archiveWithName builds
 * one by hand where a member name must hold control characters. Exit code 1 goes with an operation
 * that failed, 2 with an unknown command or a missing argument.
 */
#include "archive/ZLBFormat.h"
#include "archive/ZlibCodec.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {
ToolRun qxarc(const QStringList &args)
{
    return runTool("QXARC", args);
}

// One stored member with the name given byte for byte, and an uncompressed registry.
QByteArray archiveWithName(const QByteArray &name, const QByteArray &data)
{
    TZLBFileInfo f;
    f.name = name;
    f.uncompressedSize = f.storedSize = qint32(data.size());
    f.crc = zlibcodec::crc32(0, data.constData(), data.size());
    f.stored = 1;
    // The file is laid out as data, registry, trailer. The zero bytes reserve the single registry
    // record, which encode fills in place. With "hello" the record starts at offset 5, the
    // trailer's registryOffset.
    QByteArray file = data + QByteArray(TZLBFileInfo::Size, '\0');
    f.encode(file.data() + data.size());
    TZLBTrailer t;
    t.count = 1;
    t.registryOffset = qint32(data.size());
    // This checksum covers data and registry but not the trailer, so it has to wait until the
    // record is encoded.
    t.crc = zlibcodec::crc32(0, file.constData(), file.size());
    return file + t.encode();
}

} // namespace

class TestQxArc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createListExtractVerifyCat();
    void verifyFindsDamage();
    void errorsGoToStderr();
    void fullDiskPublishesNothing();
    void namesShownEscaped();
    void verifyListsStaleTemporaryFiles();
    void fullFileSystemNamed();
};

void TestQxArc::createListExtractVerifyCat()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("src/a.txt"), QByteArray("alpha ").repeated(1000));
    writeFile(dir.filePath("src/sub/b.txt"), "beta");
    const QString arc = dir.filePath("x.qxd");
    for (const char *level : {"none", "fastest", "default", "maximum"}) {
        // create refuses an existing archive, so each level needs the name free again. The last
        // level's archive stays for the add and extract steps below.
        QFile::remove(arc);
        const ToolRun c = qxarc({"create", "--level", level, arc, dir.filePath("src")});
        QVERIFY2(c.code == 0, c.err.constData());
        QCOMPARE(qxarc({"verify", arc}).code, 0);
        const ToolRun l = qxarc({"list", arc});
        QCOMPARE(l.code, 0);
        QVERIFY(l.out.contains("a.txt") && l.out.contains("b.txt"));
        // Asking for B.TXT finds src/sub/b.txt: the lookup ignores case, and create without
        // --save-paths leaves the folder out of the name.
        QCOMPARE(qxarc({"cat", arc, "B.TXT"}).out, QByteArray("beta"));
    }
    writeFile(dir.filePath("more/c.txt"), "gamma");
    QCOMPARE(qxarc({"add", arc, dir.filePath("more/c.txt")}).code, 0);
    const ToolRun e = qxarc({"extract", "--check-crc", arc, dir.filePath("out")});
    QVERIFY2(e.code == 0, e.err.constData());
    QCOMPARE(readFile(dir.filePath("out/a.txt")), readFile(dir.filePath("src/a.txt")));
    QCOMPARE(readFile(dir.filePath("out/b.txt")), QByteArray("beta"));
    QCOMPARE(readFile(dir.filePath("out/c.txt")), QByteArray("gamma"));

    const QString withPaths = dir.filePath("p.qxd");
    QCOMPARE(qxarc({"create", "--save-paths", withPaths, dir.filePath("src")}).code, 0);
    QCOMPARE(qxarc({"extract", "--with-path", withPaths, dir.filePath("deep")}).code, 0);
    // The stored path is absolute, so the two strings are simply joined: /t/deep and
    // /t/src/sub/b.txt give /t/deep/t/src/sub/b.txt.
    QCOMPARE(readFile(dir.filePath("deep") + dir.filePath("src/sub/b.txt")), QByteArray("beta"));
}

void TestQxArc::verifyFindsDamage()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), QByteArray("some text to pack ").repeated(500));
    const QString arc = dir.filePath("d.qxd");
    QCOMPARE(qxarc({"create", arc, dir.filePath("a.txt")}).code, 0);
    QByteArray bytes = readFile(arc);
    // XOR with 1 changes the byte whatever its value, and the file keeps its length, so the damage
    // shows in the content alone.
    bytes[10] = char(bytes[10] ^ 1);
    QFile::remove(arc);
    writeFile(arc, bytes);
    const ToolRun v = qxarc({"verify", arc});
    QCOMPARE(v.code, 1);
    QVERIFY(v.err.contains("The archive file appears to be corrupted"));
}

void TestQxArc::errorsGoToStderr()
{
    QTemporaryDir dir;
    const ToolRun missing = qxarc({"list", dir.filePath("none.qxd")});
    QCOMPARE(missing.code, 1);
    QCOMPARE(missing.err, QByteArray("qxarc: Archive file not found\n"));
    writeFile(dir.filePath("a.txt"), "a");
    const QString arc = dir.filePath("e.qxd");
    QCOMPARE(qxarc({"create", arc, dir.filePath("a.txt")}).code, 0);
    QCOMPARE(qxarc({"create", arc, dir.filePath("a.txt")}).err, QByteArray("qxarc: File already exists\n"));
    QCOMPARE(qxarc({"cat", arc, "b.txt"}).err, QByteArray("qxarc: File not found in archive\n"));
    const ToolRun partly = qxarc({"add", arc, dir.filePath("nothere.txt")});
    QCOMPARE(partly.code, 1);
    QVERIFY(partly.err.contains("nothere.txt"));
    QCOMPARE(qxarc({"frob"}).code, 2);
    // z.qxd does not exist yet, so the failure comes from the level and not from a name in use.
    QCOMPARE(qxarc({"create", "--level", "7", dir.filePath("z.qxd"), dir.filePath("a.txt")}).code, 1);
    QCOMPARE(qxarc({"extract", arc}).code, 2);
    QVERIFY(qxarc({"extract", "--help"}).out.contains("--check-crc"));
}

void TestQxArc::fullDiskPublishesNothing()
{
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) {
        // Noise hardly compresses, so the three files need about 1.8 million bytes and exceed the
        // 1000000 passed to runTool. Fixed seeds repeat the same bytes in each run; fillRange
        // counts in quint32, hence the size divided by 4.
        QByteArray noise(600000, '\0');
        QRandomGenerator(quint32(i + 1))
            .fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        writeFile(dir.filePath(QStringLiteral("src/f%1.bin").arg(i)), noise);
    }
    const QString arc = dir.filePath("out/full.qxd");
    QDir().mkpath(dir.filePath("out"));
    const ToolRun r = runTool("QXARC", {"create", arc, dir.filePath("src")}, 1000000);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("File too large") && r.err.contains("the archive was not written"),
             r.err.constData());
    QVERIFY2(!r.err.contains("Unable to open file"), r.err.constData());
    // Hidden files are listed too, so a temporary file left behind would also fail the test.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestQxArc::namesShownEscaped()
{
    QTemporaryDir dir;
    const QString arc = dir.filePath("n.qxd");
    // The literal holds a real line feed and a real escape byte; the hex escape ends at '[', which
    // is no hex digit.
    writeFile(arc, archiveWithName("a\nb\x1b[31m.txt", "hello"));
    const ToolRun l = qxarc({"list", arc});
    QCOMPARE(l.code, 0);
    QVERIFY2(l.out.contains("a\\nb\\x1b[31m.txt"), l.out.constData());
    QVERIFY(!l.out.contains('\x1b'));
    const ToolRun e = qxarc({"extract", arc, dir.filePath("out")});
    QCOMPARE(e.code, 1);
    QVERIFY2(e.err.contains("unsafe name") && !e.err.contains('\x1b') && !e.err.contains("a\nb"),
             e.err.constData());
    QVERIFY(QDir(dir.filePath("out")).isEmpty());
}

void TestQxArc::verifyListsStaleTemporaryFiles()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), "a");
    const QString arc = dir.filePath("s.qxd");
    QCOMPARE(qxarc({"create", arc, dir.filePath("a.txt")}).code, 0);
    const QString stale = dir.filePath("ZLB~s.qxd~00c0ffee.tmp");
    writeFile(stale, "left by a killed run");
    {
        QFile f(stale);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Two days is past the one-day limit that verify reports. The inner block closes the file
        // before verify looks at it.
        QVERIFY(
            f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
    }
    writeFile(dir.filePath("ZLB~s.qxd~0000beef.tmp"), "a run going on now");
    const ToolRun v = qxarc({"verify", arc});
    QCOMPARE(v.code, 0);
    // Matching the whole output also proves that the fresh temporary file is not listed. A stale
    // file is no damage, so the exit code stays 0.
    QCOMPARE(v.out, "1 members, 0 bad\nstale temporary file, over a day old: " + stale.toUtf8() + "\n");
    QVERIFY(QFileInfo::exists(stale));
}

void TestQxArc::fullFileSystemNamed()
{
    // A real full disk needs a small file system: mounting one takes the administrator's right.
    QTemporaryDir dir;
    const QString mnt = dir.filePath("small");
    QDir().mkpath(mnt);
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs", mnt}) != 0)
        QSKIP("no right to mount a small file system here");
    QByteArray noise(3000000, '\0');
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    writeFile(dir.filePath("src/big.bin"), noise);
    const ToolRun r = qxarc({"create", mnt + "/a.qxd", dir.filePath("src")});
    // The listing comes before unmounting, since afterwards mnt shows the empty folder beneath.
    // Unmounting comes before the checks, because a failing QCOMPARE returns at once and would
    // leave the mount in place.
    const QStringList left = QDir(mnt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QProcess::execute(QStringLiteral("umount"), {mnt});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("No space left on device") && !r.err.contains("Unable to open file"),
             r.err.constData());
    QCOMPARE(left, QStringList());
}

QTEST_MAIN(TestQxArc)
#include "tst_qxarc.moc"
