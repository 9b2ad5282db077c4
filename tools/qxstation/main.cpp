/*
 * Runs a command-line tool that creates a demo classroom, holds one student's session, writes rows
 * for a student, or simulates a classroom at work. Start-up turns server options into a target
 * that stands where DIR would, then hands the remaining arguments to the chosen verb, whose result
 * is the exit status. In a simulation each workstation is a thread with its own connection and
 * random generator; the threads share atomic counters and an end time, and hand in their row marks
 * under a mutex. Once they are joined, the marks are looked up in the database, and a missing row
 * fails the run.
 */
#include "DemoData.h"
#include "Station.h"
#include "Workstation.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <clocale>
#include <cstdio>

namespace {
// Returns the exit status, so a caller can report and leave in one statement. 2 means that the
// command could not be carried out; a simulation that ran but ended badly gives 1 from report
// instead.
int fail(const QString &msg)
{
    std::fprintf(stderr, "qxstation: %s\n", qPrintable(msg));
    return 2;
}

int runInit(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Creates a data directory from the schema with a demo classroom."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("the data directory to create"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed (default 1)"),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption groups(QStringLiteral("groups"), QStringLiteral("number of groups (default 6)"),
                                    QStringLiteral("N"), QStringLiteral("6"));
    const QCommandLineOption minSt(QStringLiteral("min-students"),
                                   QStringLiteral("fewest students a group (default 15)"),
                                   QStringLiteral("N"), QStringLiteral("15"));
    const QCommandLineOption maxSt(QStringLiteral("max-students"),
                                   QStringLiteral("most students a group (default 30)"), QStringLiteral("N"),
                                   QStringLiteral("30"));
    const QCommandLineOption results(QStringLiteral("results"),
                                     QStringLiteral("results per student on average (default 12)"),
                                     QStringLiteral("N"), QStringLiteral("12"));
    const QCommandLineOption practice(QStringLiteral("practice"),
                                      QStringLiteral("practice runs in all (default 20000)"),
                                      QStringLiteral("N"), QStringLiteral("20000"));
    const QCommandLineOption sessions(QStringLiteral("sessions"),
                                      QStringLiteral("sessions left open (default 4)"), QStringLiteral("N"),
                                      QStringLiteral("4"));
    const QCommandLineOption months(QStringLiteral("months"), QStringLiteral("months of history (default 6)"),
                                    QStringLiteral("N"), QStringLiteral("6"));
    const QCommandLineOption lastDay(
        QStringLiteral("last-day"),
        QStringLiteral("last day of the history, YYYY-MM-DD (default 2026-12-11)"), QStringLiteral("DATE"),
        QStringLiteral("2026-12-11"));
    p.addOptions({seed, groups, minSt, maxSt, results, practice, sessions, months, lastDay});
    // process ends the program itself on --help or an unknown option, so the code below sees only
    // a line that could be parsed.
    p.process(args);
    if (p.positionalArguments().size() != 1)
        return fail(QStringLiteral("init takes one directory; see --help"));

    DemoSizes s;
    bool ok = true;
    // Notes a bad value in ok and goes on, so that one check below covers all the numbers. A seed
    // of -1 or 10001 groups clears ok, and the value returned is then not used.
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
    // Two numbers can each be in range and still not fit together: --min-students 40 with the
    // default maximum of 30 is refused here.
    if (!ok || !s.lastDay.isValid() || s.minStudents > s.maxStudents)
        return fail(QStringLiteral("bad option value; see --help"));

    const DemoSummary sum = createDemoData(p.positionalArguments().first(), s);
    std::printf("created %s: %d groups, %d students, %lld results, %lld practice runs, %d open sessions\n",
                qPrintable(p.positionalArguments().first()), sum.groups, sum.students, qlonglong(sum.results),
                qlonglong(sum.practice), sum.sessions);
    return 0;
}
struct Args {
    QCommandLineParser p;
    QStringList pos;
};

// The verb's own options must be added to a.p before this call, because process reads the
// arguments here and ends the program on an option it does not know. False means that there are
// more or fewer positional arguments than count.
bool parse(Args &a, const QStringList &args, const QString &about, const QString &positional, int count)
{
    a.p.setApplicationDescription(about);
    a.p.addHelpOption();
    a.p.addPositionalArgument(QStringLiteral("args"), positional);
    a.p.process(args);
    a.pos = a.p.positionalArguments();
    return a.pos.size() == count;
}

// Only clears ok and never sets it, so several calls can share one flag that the caller has set to
// true. Text that is no number is bad in itself, even where the 0 that toLongLong then returns
// would be in range.
qint64 number(const QString &text, qint64 lo, qint64 hi, bool *ok)
{
    bool good = false;
    const qint64 v = text.toLongLong(&good);
    if (!good || v < lo || v > hi) *ok = false;
    return v;
}

int runLogin(const QStringList &args)
{
    Args a;
    const QCommandLineOption computer(QStringLiteral("computer"), QStringLiteral("workstation name"),
                                      QStringLiteral("NAME"), QStringLiteral("PRACOWNIA-01"));
    a.p.addOption(computer);
    if (!parse(a, args, QStringLiteral("Logs a student in and holds the session until SIGINT or SIGTERM."),
               QStringLiteral("DIR STUDENT_ID"), 2))
        return fail(QStringLiteral("login takes DIR and STUDENT_ID; see --help"));
    bool ok = true;
    // The upper end is that of a signed 32-bit number, which is also the most that the server's
    // two-key advisory lock takes for a student.
    const qint64 id = number(a.pos[1], 1, std::numeric_limits<qint32>::max(), &ok);
    if (!ok) return fail(QStringLiteral("bad student id"));
    // Comes before the login, so a Ctrl+C during it does not cut it off: the signal waits until
    // waitForStopRequest takes it, and the session still ends with a proper logout.
    holdStopRequests();
    Workstation w(a.pos[0], id, a.p.value(computer));
    w.login();
    std::printf("logged in %lld\n", qlonglong(id));
    // The program now blocks until it is stopped; without the flush, a script reading the output
    // through a pipe would see this line only at the end.
    std::fflush(stdout);
    waitForStopRequest();
    w.logout();
    std::printf("logged out %lld\n", qlonglong(id));
    return 0;
}

int runWrite(const QStringList &args, bool practice)
{
    Args a;
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("rows to write (default 10)"),
                                   QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed (default 1)"),
                                  QStringLiteral("N"), QStringLiteral("1"));
    a.p.addOptions({count, seed});
    if (!parse(a, args,
               practice ? QStringLiteral("Writes practice runs of a student.")
                        : QStringLiteral("Writes results of a student."),
               QStringLiteral("DIR STUDENT_ID"), 2))
        return fail(QStringLiteral("takes DIR and STUDENT_ID; see --help"));
    bool ok = true;
    const qint64 id = number(a.pos[1], 1, std::numeric_limits<qint32>::max(), &ok);
    const qint64 n = number(a.p.value(count), 0, 100000000, &ok);
    const qint64 s = number(a.p.value(seed), 0, std::numeric_limits<qint64>::max(), &ok);
    if (!ok) return fail(QStringLiteral("bad number; see --help"));
    Workstation w(a.pos[0], id, QStringLiteral("PRACOWNIA-01"));
    std::mt19937_64 rng{quint64(s)};
    for (qint64 i = 0; i < n; ++i)
        practice ? w.writePractice(rng) : w.writeResult(rng);
    std::printf("wrote %lld %s for student %lld\n", qlonglong(n), practice ? "practice runs" : "results",
                qlonglong(id));
    return 0;
}

// A workstation holds its database file, a journal and the folder while it commits, and the
// session-lock file.
constexpr int MaxWorkstations = 1000;
constexpr qint64 FilesPerWorkstation = 4;
constexpr qint64 FilesOfTheProgram = 64;

// A simulation's command line.
struct SimulateOptions {
    QString dir;
    int workstations = 0;
    int seconds = 0;
    double perSecond = 0;
    BusyRule rule = BusyRule::Timeout;
};

// Reads the command line into O; what is wrong with it, empty when nothing is.
QString parseSimulate(const QStringList &args, SimulateOptions &o)
{
    Args a;
    const QCommandLineOption stations(
        QStringLiteral("workstations"),
        QStringLiteral("workstations, 1 to %1 (default 20); each is a thread with a connection of its own "
                       "and about %2 open files (the limit of open files is raised as far as the system "
                       "allows), and on a server one of its connections")
            .arg(MaxWorkstations)
            .arg(FilesPerWorkstation),
        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("how long (default 60)"),
                                     QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("practice runs a second per workstation (default 0.5; a student at a "
                       "real lesson finishes one every minute or so)"),
        QStringLiteral("R"), QStringLiteral("0.5"));
    const QCommandLineOption busy(
        QStringLiteral("busy"),
        QStringLiteral("how a blocked lock is waited for: timeout (SQLite's busy timeout of "
                       "1500 ms, the default) or fixed (15 tries 100 ms apart)"),
        QStringLiteral("RULE"), QStringLiteral("timeout"));
    a.p.addOptions({stations, seconds, rate, busy});
    if (!parse(a, args,
               QStringLiteral("Runs many workstations of the active group at once, then checks that every "
                              "row they committed is in the database, by its content whatever key it has. "
                              "SIGINT or SIGTERM ends the run early; the check still runs."),
               QStringLiteral("DIR"), 1))
        return QStringLiteral("simulate takes DIR; see --help");
    bool ok = true;
    o.workstations = int(number(a.p.value(stations), 1, MaxWorkstations, &ok));
    o.seconds = int(number(a.p.value(seconds), 1, 86400, &ok));
    bool rateOk = false;
    o.perSecond = a.p.value(rate).toDouble(&rateOk);
    // The pause between practice runs is 1000 ms divided by this rate, so zero is refused, and
    // above 1000 the pause would be cut to 0 ms.
    if (!rateOk || o.perSecond <= 0 || o.perSecond > 1000) ok = false;
    const QString ruleName = a.p.value(busy);
    if (ruleName != QLatin1String("timeout") && ruleName != QLatin1String("fixed")) ok = false;
    o.rule = ruleName == QLatin1String("fixed") ? BusyRule::Fixed : BusyRule::Timeout;
    if (!ok) return QStringLiteral("bad number; see --help");
    o.dir = a.pos[0];
    return {};
}

// Raises the limit of open files as far as N workstations need; why they cannot run, empty when they can.
QString openFilesFor(int n)
{
    // 100 workstations need 100 * 4 + 64 = 464 files. If the system stops at 256, the message says
    // that (256 - 64) / 4 = 48 fit. A limit below 64 would make that number negative, hence the
    // floor of 0.
    const qint64 files = n * FilesPerWorkstation + FilesOfTheProgram;
    if (const qint64 limit = raiseOpenFileLimit(files); limit < files)
        return QStringLiteral("%1 workstations need about %2 open files and the system allows %3 "
                              "(ulimit -n; raise the hard limit) - %4 workstations fit")
            .arg(n)
            .arg(files)
            .arg(limit)
            .arg(std::max<qint64>(0, (limit - FilesOfTheProgram) / FilesPerWorkstation));
    return {};
}

// The active group's students, and the rows written since a time before the run.
struct Classroom {
    std::vector<qint64> students;
    // No row of the run may look like one of these, or the check could not tell them apart.
    QSet<QByteArray> earlier;
};

// Reads the classroom into C; what is missing, empty when nothing is.
QString readClassroom(const QString &dir, const QByteArray &since, Classroom &c)
{
    StationDb db(dir);
    StationDb::Stmt g(db, "SELECT value FROM config WHERE param = 'id_group'");
    if (!g.step()) return QStringLiteral("no active group is stored");
    // Sorted, because workstations take students by their place in this list: the same classroom
    // then gives each workstation the same student in every run.
    StationDb::Stmt q(db,
                      "SELECT ID_STUDENT FROM student WHERE ID_GROUP = CAST((SELECT value FROM config WHERE "
                      "param = 'id_group') AS INTEGER) ORDER BY ID_STUDENT");
    while (q.step())
        c.students.push_back(q.int64(0));
    try {
        c.earlier = rowMarksSince(db, since);
    } catch (const StationError &) {
        // A table that cannot be read cannot be written either: the workstations say why.
    }
    return {};
}

// The workstations of a run, a thread each, and the counts of what they did.
class Simulation {
public:
    // Keeps references and no copies, so the options and the classroom must outlive this object
    // and stay unchanged while the threads run. The clock starts here, not in run, so time spent
    // between the two counts as part of the run.
    Simulation(const SimulateOptions &o, const Classroom &c)
        : m_o(o), m_students(c.students), m_before(c.earlier), m_deadline(qint64(o.seconds) * 1000),
          m_endAt(m_deadline)
    {
        m_clock.start();
    }

    // Runs every workstation to the end; why not all of them could start, empty when they did.
    QString run()
    {
        std::vector<std::thread> threads;
        threads.reserve(size_t(m_o.workstations));
        QString notStarted;
        for (int i = 0; i < m_o.workstations; ++i) {
            try {
                threads.emplace_back(&Simulation::workstation, this, i);
            } catch (const std::system_error &e) {
                notStarted = QStringLiteral("cannot start workstation %1 of %2 (%3): the system allows this "
                                            "program no more threads (ulimit -u)")
                                 .arg(i + 1)
                                 .arg(m_o.workstations)
                                 .arg(QString::fromLocal8Bit(e.what()));
                // Ends the workstations that did start: running() is false from its next call on.
                // They are still joined below, which they must be, because destroying a joinable
                // std::thread ends the program.
                m_endAt = 0;
                break;
            }
        }
        for (std::thread &t : threads)
            t.join();
        return notStarted;
    }

    // Looks for every committed row in the database, says what it did, and gives the exit status.
    int report(const QByteArray &since)
    {
        qint64 missingPractice = 0, missingResults = 0;
        if (!m_committedMarks.empty()) {
            StationDb db(m_o.dir);
            const QSet<QByteArray> there = rowMarksSince(db, since);
            for (const QByteArray &mark : m_committedMarks)
                if (!there.contains(mark)) ++(mark.startsWith('P') ? missingPractice : missingResults);
        }
        const qint64 missing = missingPractice + missingResults;
        if (missing)
            std::fprintf(stderr,
                         "qxstation: %lld practice runs and %lld results committed by the workstations are "
                         "not in the database\n",
                         qlonglong(missingPractice), qlonglong(missingResults));
        const qint64 c = m_commits.load();
        // The end lies before the deadline only when the run was cut short: an end at 12345 ms in
        // a run of 60 s is told as "stopped after 12 of 60 s".
        const QString length =
            m_endAt < m_deadline
                ? QStringLiteral("stopped after %1 of %2 s").arg(m_endAt / 1000).arg(m_o.seconds)
                : QStringLiteral("%1 s").arg(m_o.seconds);
        std::printf(
            "%d workstations, %s, busy rule %s: %d workstations ran, %lld sessions, %lld practice runs "
            "and %lld results committed, %lld writes gave up and were tried again, %lld records lost, %lld "
            "other errors, %d workstations failed, %lld committed rows missing; %lld commits (log-ins, "
            "log-outs and rows) took %.1f ms on average, %lld ms at most\n",
            m_o.workstations, qPrintable(length), m_o.rule == BusyRule::Timeout ? "timeout" : "fixed",
            m_ran.load(), qlonglong(m_logins.load()), qlonglong(m_practiceRuns.load()),
            qlonglong(m_results.load()), qlonglong(m_retries.load()), qlonglong(m_lost.load()),
            qlonglong(m_errors.load()), m_failed.load(), qlonglong(missing), qlonglong(c),
            c ? double(m_waitMs.load()) / double(c) : 0.0, qlonglong(m_maxWaitMs.load()));
        // A run that wrote no practice run at all fails too, since it has shown nothing. Errors
        // that a workstation got over are printed but do not change the status.
        return missing == 0 && m_lost == 0 && m_failed == 0 && m_practiceRuns > 0 ? 0 : 1;
    }

private:
    // A stop request moves the end to the present: a thread at 12345 ms replaces 60000 with 12345.
    // A failed exchange loads the current end into e, and the loop stops once that is not later
    // than t, so the end can come forward but is not pushed back by a slower thread.
    bool running()
    {
        const qint64 t = m_clock.elapsed();
        if (stopRequested())
            for (qint64 e = m_endAt; t < e && !m_endAt.compare_exchange_weak(e, t);) {
            }
        return t < m_endAt;
    }

    void tell(int station, const char *what, const char *msg)
    {
        std::lock_guard lock(m_mutex);
        std::fprintf(stderr, "qxstation: workstation %d: %s%s\n", station, what, msg);
    }

    // A StationError that left this function would end the whole program, as any exception
    // escaping a thread does, so the outer handler counts the workstation as failed instead. Rows
    // it had committed by then are still handed in at the bottom and checked.
    void workstation(int i)
    {
        std::mt19937_64 rng{quint64(i) + 1};
        // Needs no lock and no look at the other threads' sets: a mark contains the student, and
        // each workstation takes a different entry of m_students.
        QSet<QByteArray> mine;
        try {
            Workstation w(m_o.dir, m_students[size_t(i)],
                          QStringLiteral("SIM-%1").arg(i + 1, 2, 10, QLatin1Char('0')), m_o.rule);
            // Records still unwritten at the end are tried for a while longer before they count as lost.
            w.keepTrying = [&] { return m_clock.elapsed() < m_endAt + 30000; };
            w.markTaken = [&](const QByteArray &mark) {
                return m_before.contains(mark) || mine.contains(mark);
            };
            // Call it right after one successful write, because lastCommitMs knows only the
            // latest. That time runs from the first attempt, so waiting for a busy lock is part of
            // the average and the maximum.
            auto committed = [&] {
                ++m_commits;
                m_waitMs += w.lastCommitMs();
                // Raises the maximum without a lock: a failed exchange loads the stored value into
                // m, and the loop ends if another thread has meanwhile put in one at least as
                // large.
                for (qint64 m = m_maxWaitMs;
                     w.lastCommitMs() > m && !m_maxWaitMs.compare_exchange_weak(m, w.lastCommitMs());) {
                }
            };
            bool everIn = false;
            int inARow = 0;
            while (running()) {
                try {
                    // After an error in the middle of a session the byte may still be held; the
                    // workstation then goes on writing without a second login.
                    if (!w.loggedIn()) {
                        w.login();
                        committed();
                        ++m_logins;
                        everIn = true;
                    }
                    // A session has 3 to 10 practice runs. A result follows the 4th and the 8th,
                    // so a session of 10 writes two results and one of 3 writes none.
                    const int burst = 3 + int(rng() % 8);
                    for (int k = 0; k < burst && running(); ++k) {
                        // At the default rate of 0.5 this is 1000 / 0.5 = 2000 ms. A stop request
                        // does not shorten the pause, so the end is checked again after it and no
                        // new row is begun too late.
                        QThread::msleep(ulong(1000 / m_o.perSecond));
                        if (!running()) break;
                        // The mark goes in only once writePractice has returned, that is after the
                        // commit; a record that was given up is not looked for later.
                        mine.insert(w.writePractice(rng));
                        committed();
                        ++m_practiceRuns;
                        if (k % 4 == 3) {
                            mine.insert(w.writeResult(rng));
                            committed();
                            ++m_results;
                        }
                    }
                    w.logout();
                    committed();
                    // Reset only after a whole round through the logout, so an error in each of
                    // three rounds counts as three in a row even when rows were written in
                    // between.
                    inARow = 0;
                } catch (const StationLost &e) {
                    // keepTrying gives up no sooner than 30 s after the end, so running() is false
                    // by now and the loop finishes without a break.
                    ++m_lost;
                    tell(i + 1, "", e.what());
                } catch (const StationError &e) {
                    // Not a busy lock: a few tries with a pause, then the workstation stops.
                    if (++m_errors <= 5) tell(i + 1, "", e.what());
                    if (++inARow >= 3) {
                        ++m_failed;
                        tell(i + 1, "stopped after 3 errors in a row: ", e.what());
                        break;
                    }
                    QThread::msleep(500);
                }
            }
            try {
                w.logout();
            } catch (const StationError &e) {
                ++m_lost;
                tell(i + 1, "log-out not written: ", e.what());
            }
            m_retries += w.busyRetries();
            if (everIn) ++m_ran;
        } catch (const StationError &e) {
            ++m_errors;
            ++m_failed;
            tell(i + 1, "", e.what());
        }
        // The marks are handed over once, when the thread is done, so writing a row never waits
        // for this mutex.
        std::lock_guard lock(m_mutex);
        m_committedMarks.insert(m_committedMarks.end(), mine.cbegin(), mine.cend());
    }

    const SimulateOptions &m_o;
    const std::vector<qint64> &m_students;
    const QSet<QByteArray> &m_before;
    std::mutex m_mutex;
    std::vector<QByteArray> m_committedMarks;
    std::atomic<qint64> m_practiceRuns{0}, m_results{0};
    std::atomic<qint64> m_retries{0}, m_lost{0}, m_errors{0}, m_logins{0}, m_commits{0}, m_waitMs{0},
        m_maxWaitMs{0};
    std::atomic<int> m_failed{0}, m_ran{0};
    QElapsedTimer m_clock;
    // Declared before m_endAt because members are initialised in the order of their declaration
    // and m_endAt starts from this value. It stays as it was, so report can tell a shortened run
    // from a full one.
    const qint64 m_deadline;
    // Brought forward by a stop request.
    std::atomic<qint64> m_endAt;
};

int runSimulate(const QStringList &args)
{
    SimulateOptions o;
    if (const QString wrong = parseSimulate(args, o); !wrong.isEmpty()) return fail(wrong);
    if (const QString tooFew = openFilesFor(o.workstations); !tooFew.isEmpty()) return fail(tooFew);
    // Rows are looked for from a day before the start, so a clock put back at the end of summer
    // time still finds them.
    const QByteArray since = stationTime(QDateTime::currentDateTime().addDays(-1));
    Classroom classroom;
    if (const QString missing = readClassroom(o.dir, since, classroom); !missing.isEmpty())
        return fail(missing);
    if (int(classroom.students.size()) < o.workstations)
        return fail(QStringLiteral("the active group has %1 students for %2 workstations")
                        .arg(classroom.students.size())
                        .arg(o.workstations));
    // Comes after the checks, so until here Ctrl+C ends the program in the usual way. From now on
    // it only sets the flag that running() reads, and the run goes on to its report.
    noteStopRequests();
    Simulation simulation(o, classroom);
    if (const QString notStarted = simulation.run(); !notStarted.isEmpty()) return fail(notStarted);
    return simulation.report(since);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // As in the console's programs: Qt's start-up set the C runtime's numbers to the user's locale,
    // and a library that writes numbers through it must write them in the C form.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("qxstation"));
    QStringList args = app.arguments();
    const QString usage =
        QStringLiteral("usage: qxstation init DIR | login DIR STUDENT_ID | practice DIR STUDENT_ID | "
                       "results DIR STUDENT_ID | simulate DIR   (qxstation VERB --help for more)\n"
                       "On a PostgreSQL server, --engine postgresql --connection STRING stands for DIR.");
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h")) {
        std::printf("%s\n", qPrintable(usage));
        return args.size() < 2 ? 2 : 0;
    }
    // With the verb taken out, args has the program name at 0, which the verbs' parsers skip, and
    // the verb's own arguments from 1 on.
    const QString verb = args.takeAt(1);
    // A database on a server stands in the place of DIR: --engine postgresql --connection STRING.
    QString engine, connection;
    // The two options are taken out here because the verbs' parsers do not know them and would end
    // the program. The index moves only past arguments that stay, since a removal brings the next
    // one to the same place.
    for (int i = 1; i < args.size();) {
        const QString a = args[i];
        QString *into = a.startsWith(QLatin1String("--engine"))       ? &engine
                        : a.startsWith(QLatin1String("--connection")) ? &connection
                                                                      : nullptr;
        // Only the first '=' splits name and value: --connection=host=db gives the name
        // --connection and the value host=db, as connection strings have equals signs of their
        // own.
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? a : a.left(eq);
        if (!into || (name != QLatin1String("--engine") && name != QLatin1String("--connection"))) {
            ++i;
            continue;
        }
        if (eq >= 0) {
            *into = a.mid(eq + 1);
            args.removeAt(i);
        } else if (i + 1 < args.size()) {
            *into = args[i + 1];
            args.remove(i, 2);
        } else {
            return fail(QStringLiteral("%1 needs a value").arg(name));
        }
    }
    if (!engine.isEmpty() && engine != QLatin1String("sqlite")) {
        if (engine != QLatin1String("postgresql") || connection.isEmpty())
            return fail(QStringLiteral("--engine postgresql takes --connection STRING; see --help"));
        // Place 1 is right after the program name, so the target becomes the first positional
        // argument: with "login 7", the verb finds the target as DIR and 7 as STUDENT_ID.
        args.insert(1, serverTarget(connection));
    }
    try {
        if (verb == QLatin1String("init")) return runInit(args);
        if (verb == QLatin1String("login")) return runLogin(args);
        if (verb == QLatin1String("practice")) return runWrite(args, true);
        if (verb == QLatin1String("results")) return runWrite(args, false);
        if (verb == QLatin1String("simulate")) return runSimulate(args);
    } catch (const StationError &e) {
        return fail(QString::fromStdString(e.what()));
    }
    return fail(QStringLiteral("unknown verb '%1'\n%2").arg(verb, usage));
}
