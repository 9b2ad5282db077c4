// A class list imported into a group, as the console's Import Students does it (the file read,
// its encoding and separator found, every row checked against the group, one transaction), against
// the sqlite3 shell running the same rows as INSERT statements in one transaction. Every run starts
// from a fresh copy of the same database; the best of three of each is compared.
// import_bench DATADIR LIST.csv INSERTS.sql STUDENTS (exits 1 when a row is missing or the goal is missed)
#include "data/Roster.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <limits>

namespace {
QString freshCopy(const QTemporaryDir &work, const QString &dataDir)
{
    const QString dir = work.filePath(QStringLiteral("run"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QFile::copy(QDir(dataDir).filePath(QStringLiteral("qx.db")), QDir(dir).filePath(QStringLiteral("qx.db")));
    return dir;
}

double importSeconds(const QString &dir, const QString &list, qsizetype &added)
{
    db::Session session;
    db::Database database(&session, QStringLiteral("bench"));
    database.setLocation(db::Location::inDirectory(dir));
    QElapsedTimer t;
    t.start();
    QFile f(list);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const roster::Import im = roster::Import::fromBytes(f.readAll());
    db::Database::Use use(database);
    const QList<roster::Row> rows =
        roster::review(im.records(), im.columns(), roster::groupNames(database, 1));
    added = roster::addStudents(database, 1, rows).size();
    return t.nsecsElapsed() / 1e9;
}

double shellSeconds(const QString &dir, const QString &inserts)
{
    QProcess p;
    p.setStandardInputFile(inserts);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), {QDir(dir).filePath(QStringLiteral("qx.db"))});
    p.waitForFinished(-1);
    return p.exitCode() == 0 ? t.nsecsElapsed() / 1e9 : -1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: import_bench DATADIR LIST.csv INSERTS.sql STUDENTS\n");
        return 2;
    }
    const QString data = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir work;
    double ours = std::numeric_limits<double>::max(), shell = ours;
    qsizetype added = 0;
    for (int i = 0; i < 3; ++i) {
        ours = std::min(ours, importSeconds(freshCopy(work, data), QString::fromLocal8Bit(argv[2]), added));
        const double s = shellSeconds(freshCopy(work, data), QString::fromLocal8Bit(argv[3]));
        if (s < 0) return 1;
        shell = std::min(shell, s);
    }
    std::printf("reference: sqlite3 shell, the INSERTs in one transaction: %.4fs\n", shell);
    std::printf("import of %lld students (read, checked, added in one transaction): %.4fs\n",
                qlonglong(added), ours);
    std::printf("ratio: %.2f (goal: at most 2, and under a second)\n", ours / shell);
    // Every row of the list must be in, or the time says nothing.
    const qsizetype expected = QString::fromLocal8Bit(argv[4]).toLongLong();
    if (added != expected) {
        std::printf("FAILED: %lld students added, %lld expected\n", qlonglong(added), qlonglong(expected));
        return 1;
    }
    return ours / shell <= 2 && ours < 1 ? 0 : 1;
}
