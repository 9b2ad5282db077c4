// The History list over a large data directory or a server: re-read and grouped view against the
// engine's own shell running the same statement, filter and sort changes, and the process's memory.
// grid_bench DATADIR | grid_bench --server CONNECTION
#include "app/Application.h"
#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "platform/db/PgConnection.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>

namespace {
// Finds the kernel's VmRSS line, whose figure is in kB, and divides by 1024: "VmRSS: 204800 kB"
// comes out as 200. Without such a line the result is 0.
double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The engine's own shell running the list's statement: sqlite3 on the file, or psql's \copy of its
// rows from the server.
double shellSeconds(const QString &dir, const QString &server, const QString &sql)
{
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    QElapsedTimer t;
    t.start();
    // An empty Server picks sqlite3, whose rows go to standard output and so to /dev/null; psql
    // writes its rows there itself, through \copy.
    if (server.isEmpty())
        p.start(QStringLiteral("sqlite3"), {dir + QStringLiteral("/qx.db"), sql});
    else
        p.start(QStringLiteral("psql"), {server, QStringLiteral("-qc"),
                                         QStringLiteral("\\copy (%1) to '/dev/null'")
                                             .arg(QString::fromUtf8(db::PgConnection::serverSql(sql)))});
    // Waits without a limit: the default of 30 seconds would cut a long statement short and report
    // too small a time. Starting the shell is part of what is measured.
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    QxApplication app(argc, argv);
    // The order matters: argv[1] is compared only once argc shows that it exists.
    if (argc < 2 || (std::strcmp(argv[1], "--server") == 0 && argc < 3)) {
        std::fprintf(stderr, "usage: grid_bench DATADIR | grid_bench --server CONNECTION\n");
        return 2;
    }
    const bool onServer = std::strcmp(argv[1], "--server") == 0;
    const QString server = onServer ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString dir = onServer ? QString() : QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir reg;
    if (onServer)
        useServerDatabase(reg.path(), server);
    else
        useDataDirectory(reg.path(), dir);
    createRegistryObjects();
    // Taken before the data module and the form exist, so the later figure can be set against it.
    const double rssStart = rssMiB();
    DM = new TDM;
    DM->DataModuleCreate();
    auto *form = new TGridForm;
    form->resize(1000, 600);
    form->show();
    form->cxGrid->setActiveLevel(QStringLiteral("lvAllPractices"));
    // Lets the window finish showing before the clock starts, so that work is not counted in the
    // first re-read.
    QTest::qWait(50);
    grid::GridView *v = form->tvAllPractices;
    const int rows = DM->qAllPractices.recordCount();

    // The two take turns, so a neighbour's load falls on both alike; the best of five each.
    double shell = 1e9, reread = 1e9;
    for (int i = 0; i < 5; ++i) {
        shell = std::min(shell, shellSeconds(dir, server, DM->qAllPractices.sql()));
        QElapsedTimer t;
        t.start();
        DM->ReopenQuery(DM->qAllPractices, true);
        // Events the re-read has posted are handled inside the measured time, so deferred work on
        // the view counts too.
        QCoreApplication::processEvents();
        reread = std::min(reread, t.nsecsElapsed() / 1e9);
    }
    // Rows without a parent are the top groups; they are counted before the filter changes them.
    const int groups = v->gridModel()->rowCount();

    QElapsedTimer t;
    t.start();
    v->setFilterValues(QStringLiteral("desc"),
                       {QStringLiteral("Home row drills"), QStringLiteral("Wielkie litery")});
    QCoreApplication::processEvents();
    const double filter = t.nsecsElapsed() / 1e9;
    // Counted after the time has been taken, so reading the order adds nothing to the filter's
    // figure.
    const int filtered = int(v->gridModel()->order().size());
    t.restart();
    // The filter is still set here, so this times a sort change on the filtered list; the whole
    // list returns with clearFilter.
    v->setSortOrder(QStringLiteral("cpm"), false);
    QCoreApplication::processEvents();
    const double sortChange = t.nsecsElapsed() / 1e9;
    t.restart();
    v->clearFilter();
    QCoreApplication::processEvents();
    const double clear = t.nsecsElapsed() / 1e9;
    // Read after filtering and sorting, so whatever memory those steps still hold is included.
    const double rss = rssMiB();

    std::printf("rows: %d, top groups: %d\n", rows, groups);
    // A re-read of 0.9 s against 0.6 s in the shell prints a ratio of 1.50. The goals are only
    // printed: a missed one does not change the exit code.
    if (onServer)
        std::printf("re-read and grouped view: %.3f s, psql \\copy: %.3f s, ratio %.2f (goal <= 1.5)\n",
                    reread, shell, reread / shell);
    else
        std::printf("re-read and grouped view: %.3f s, sqlite3 shell: %.3f s, ratio %.2f (goal <= 0.85)\n",
                    reread, shell, reread / shell);
    std::printf(
        "filter: %.3f s (%d rows pass), sort change: %.3f s, clear filter: %.3f s (goal well under 1 s)\n",
        filter, filtered, sortChange, clear);
    std::printf("memory: %.0f MiB resident with History loaded (%.0f MiB at start; goal < 300 MiB)\n", rss,
                rssStart);
    // The form goes first, in the reverse order of creation, while the data module behind its list
    // still exists.
    delete form;
    delete DM;
    return 0;
}
