#include "tests/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
ToolRun qxarc(const QStringList &args)
{
    return runTool("QXARC", args);
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestQxArc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createListExtractVerifyCat();
    void verifyFindsDamage();
    void errorsGoToStderr();
};

void TestQxArc::createListExtractVerifyCat()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("src/a.txt"), QByteArray("alpha ").repeated(1000));
    writeFile(dir.filePath("src/sub/b.txt"), "beta");
    const QString arc = dir.filePath("x.qxd");
    for (const char *level : {"none", "fastest", "default", "maximum"}) {
        QFile::remove(arc);
        const ToolRun c = qxarc({"create", "--level", level, arc, dir.filePath("src")});
        QVERIFY2(c.code == 0, c.err.constData());
        QCOMPARE(qxarc({"verify", arc}).code, 0);
        const ToolRun l = qxarc({"list", arc});
        QCOMPARE(l.code, 0);
        QVERIFY(l.out.contains("a.txt") && l.out.contains("b.txt"));
        QCOMPARE(qxarc({"cat", arc, "B.TXT"}).out, QByteArray("beta"));
    }
    writeFile(dir.filePath("more/c.txt"), "gamma");
    QCOMPARE(qxarc({"add", arc, dir.filePath("more/c.txt")}).code, 0);
    const ToolRun e = qxarc({"extract", "--check-crc", arc, dir.filePath("out")});
    QVERIFY2(e.code == 0, e.err.constData());
    QCOMPARE(readAll(dir.filePath("out/a.txt")), readAll(dir.filePath("src/a.txt")));
    QCOMPARE(readAll(dir.filePath("out/b.txt")), QByteArray("beta"));
    QCOMPARE(readAll(dir.filePath("out/c.txt")), QByteArray("gamma"));

    const QString withPaths = dir.filePath("p.qxd");
    QCOMPARE(qxarc({"create", "--save-paths", withPaths, dir.filePath("src")}).code, 0);
    QCOMPARE(qxarc({"extract", "--with-path", withPaths, dir.filePath("deep")}).code, 0);
    QCOMPARE(readAll(dir.filePath("deep") + dir.filePath("src/sub/b.txt")), QByteArray("beta"));
}

void TestQxArc::verifyFindsDamage()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), QByteArray("some text to pack ").repeated(500));
    const QString arc = dir.filePath("d.qxd");
    QCOMPARE(qxarc({"create", arc, dir.filePath("a.txt")}).code, 0);
    QByteArray bytes = readAll(arc);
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
    QCOMPARE(qxarc({"create", "--level", "7", dir.filePath("z.qxd"), dir.filePath("a.txt")}).code, 1);
    QCOMPARE(qxarc({"extract", arc}).code, 2);
    QVERIFY(qxarc({"extract", "--help"}).out.contains("--check-crc"));
}

QTEST_MAIN(TestQxArc)
#include "tst_qxarc.moc"
