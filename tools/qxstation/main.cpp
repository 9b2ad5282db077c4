#include "DemoData.h"
#include "Station.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {
int fail(const QString &msg)
{
    std::fprintf(stderr, "qxstation: %s\n", qPrintable(msg));
    return 2;
}

int runInit(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Creates a data directory from the schema with a demo classroom."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("the data directory to create"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed (default 1)"), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption groups(QStringLiteral("groups"), QStringLiteral("number of groups (default 6)"), QStringLiteral("N"), QStringLiteral("6"));
    const QCommandLineOption minSt(QStringLiteral("min-students"), QStringLiteral("fewest students a group (default 15)"), QStringLiteral("N"), QStringLiteral("15"));
    const QCommandLineOption maxSt(QStringLiteral("max-students"), QStringLiteral("most students a group (default 30)"), QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption results(QStringLiteral("results"), QStringLiteral("results per student on average (default 12)"), QStringLiteral("N"), QStringLiteral("12"));
    const QCommandLineOption practice(QStringLiteral("practice"), QStringLiteral("practice runs in all (default 20000)"), QStringLiteral("N"), QStringLiteral("20000"));
    const QCommandLineOption sessions(QStringLiteral("sessions"), QStringLiteral("sessions left open (default 4)"), QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption months(QStringLiteral("months"), QStringLiteral("months of history (default 6)"), QStringLiteral("N"), QStringLiteral("6"));
    const QCommandLineOption lastDay(QStringLiteral("last-day"), QStringLiteral("last day of the history, YYYY-MM-DD (default 2026-12-11)"), QStringLiteral("DATE"), QStringLiteral("2026-12-11"));
    p.addOptions({seed, groups, minSt, maxSt, results, practice, sessions, months, lastDay});
    p.process(args);
    if (p.positionalArguments().size() != 1) return fail(QStringLiteral("init takes one directory; see --help"));

    DemoSizes s;
    bool ok = true;
    auto number = [&](const QCommandLineOption &o, qint64 lo, qint64 hi) {
        bool good = false;
        const qint64 v = p.value(o).toLongLong(&good);
        if (!good || v < lo || v > hi) ok = false;
        return v;
    };
    s.seed = quint64(number(seed, 0, std::numeric_limits<qint64>::max()));
    s.groups = int(number(groups, 0, 10000));
    s.minStudents = int(number(minSt, 0, 10000));
    s.maxStudents = int(number(maxSt, 0, 10000));
    s.resultsPerStudent = int(number(results, 0, 100000));
    s.practiceRows = number(practice, 0, 100000000);
    s.openSessions = int(number(sessions, 0, 10000));
    s.months = int(number(months, 1, 600));
    s.lastDay = QDate::fromString(p.value(lastDay), Qt::ISODate);
    if (!ok || !s.lastDay.isValid() || s.minStudents > s.maxStudents) return fail(QStringLiteral("bad option value; see --help"));

    const DemoSummary sum = createDemoData(p.positionalArguments().first(), s);
    std::printf("created %s: %d groups, %d students, %lld results, %lld practice runs, %d open sessions\n",
                qPrintable(p.positionalArguments().first()), sum.groups, sum.students, qlonglong(sum.results),
                qlonglong(sum.practice), sum.sessions);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qxstation"));
    QStringList args = app.arguments();
    const QString usage = QStringLiteral("usage: qxstation init DIR [options]   (qxstation VERB --help for more)");
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h")) {
        std::printf("%s\n", qPrintable(usage));
        return args.size() < 2 ? 2 : 0;
    }
    const QString verb = args.takeAt(1);
    try {
        if (verb == QLatin1String("init")) return runInit(args);
    } catch (const StationError &e) {
        return fail(QString::fromStdString(e.what()));
    }
    return fail(QStringLiteral("unknown verb '%1'\n%2").arg(verb, usage));
}
