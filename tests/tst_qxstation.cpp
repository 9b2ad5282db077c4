#include "tests/TestSupport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

namespace {
ToolRun qxstation(const QStringList &args)
{
    return runTool("QXSTATION", args);
}

QByteArray contentHash(const QString &db)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &h);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const char *table : {"\"group\"", "student", "results", "practice", "sessions", "locks", "config"}) {
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = QByteArray("SELECT * FROM ") + table + " ORDER BY rowid";
        sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                hash.addData(QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                            sqlite3_column_bytes(st, c)));
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return hash.result();
}

qint64 count(const QString &db, const char *sql)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &h);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
    const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
}
} // namespace

class TestQxStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initIsDeterministic();
    void initSizes();
    void initRefusesBadInput();
};

void TestQxStation::initIsDeterministic()
{
    QTemporaryDir dir;
    for (const char *name : {"a", "b"}) QCOMPARE(qxstation({"init", dir.filePath(name), "--seed", "7"}).code, 0);
    QCOMPARE(qxstation({"init", dir.filePath("c"), "--seed", "8"}).code, 0);
    const QByteArray a = contentHash(dir.filePath("a/qx.db"));
    QCOMPARE(contentHash(dir.filePath("b/qx.db")), a);
    QVERIFY(contentHash(dir.filePath("c/qx.db")) != a);
    // A believable classroom: groups of 15 to 30, open sessions, the flags and the active group.
    const QString db = dir.filePath("a/qx.db");
    QCOMPARE(count(db, "SELECT count(*) FROM \"group\""), 6);
    QCOMPARE(count(db, "SELECT count(*) FROM (SELECT ID_GROUP, count(*) n FROM student WHERE ID_GROUP > 1 "
                       "GROUP BY ID_GROUP HAVING n BETWEEN 15 AND 30)"), 5);
    QCOMPARE(count(db, "SELECT count(*) FROM sessions"), 4);
    QCOMPARE(count(db, "SELECT count(*) FROM config"), 10);
    QCOMPARE(count(db, "SELECT count(*) FROM practice WHERE DATE NOT LIKE '____-__-__ __:__:__'"), 0);
    QCOMPARE(count(db, "SELECT count(*) FROM student WHERE SEX NOT IN ('M', 'F')"), 0);
}

void TestQxStation::initSizes()
{
    QTemporaryDir dir;
    const ToolRun r = qxstation({"init", dir.filePath("d"), "--groups", "3", "--min-students", "2", "--max-students", "2",
                             "--practice", "1234", "--sessions", "0"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QLatin1String("1234 practice runs")));
    const QString db = dir.filePath("d/qx.db");
    QCOMPARE(count(db, "SELECT count(*) FROM practice"), 1234);
    QCOMPARE(count(db, "SELECT count(*) FROM student"), 3 + 2 * 2);
    QCOMPARE(count(db, "SELECT count(*) FROM sessions"), 0);
}

void TestQxStation::initRefusesBadInput()
{
    QTemporaryDir dir;
    QCOMPARE(qxstation({"init", dir.filePath("e")}).code, 0);
    const ToolRun again = qxstation({"init", dir.filePath("e")});
    QCOMPARE(again.code, 2);
    QVERIFY(again.err.contains(QLatin1String("already exists")));
    QCOMPARE(qxstation({"init", dir.filePath("f"), "--groups", "many"}).code, 2);
    QCOMPARE(qxstation({"init", dir.filePath("g"), "--min-students", "9", "--max-students", "3"}).code, 2);
    QCOMPARE(qxstation({"frobnicate"}).code, 2);
    QCOMPARE(qxstation({}).code, 2);
}

QTEST_MAIN(TestQxStation)
#include "tst_qxstation.moc"
