// The classroom window's picture for the manual, from thirty simulated workstations (qxstation
// login, one process each) with a morning of practice runs behind them:
// classroom_shot OUT_FILE [WIDTH HEIGHT]
#include "app/Application.h"
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "tests/TestSupport.h"
#include "views/ClassroomForm.h"
#include "views/ClassroomModel.h"
#include "views/GroupsForm.h"

#include <QDir>
#include <QIcon>
#include <QListView>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <random>
#include <sqlite3.h>

namespace {
// Builds a throwaway data directory, keeps one login process per student running on it, and grabs
// the classroom window once its model has a row for each. Order matters: writeMorning updates
// session rows, so the logins come first, and its SQLite connection is closed before the
// application starts on the same directory. The processes run until the picture is saved. A
// missing output path exits with 2, a failed step with 1.
constexpr int Workstations = 30;

const char *const Lessons[] = {"Rząd środkowy: asdf jkl;", "Rząd górny: qwer uiop", "Rząd dolny: zxcv m,./",
                               "Polskie znaki: ąęśćżźółń", "Wielkie litery"};
// Each pair is the DESC text of a run, then its FILENAME.
const char *const Texts[][2] = {{"Przysłowia polskie", "przyslowia.txt"},
                                {"Pan Tadeusz, fragment", "tadeusz.txt"}};

QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool exec(sqlite3 *db, const QString &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) == SQLITE_OK) return true;
    qWarning("%s", err);
    sqlite3_free(err);
    return false;
}

// Takes the group that config names under id_group. The fixed order matters because writeMorning
// picks late and quiet students by position. A failed prepare leaves the statement null and the
// list empty.
QList<qint64> activeStudents(sqlite3 *db)
{
    QList<qint64> ids;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT id_student FROM student WHERE id_group = (SELECT value FROM config WHERE param = "
        "'id_group') ORDER BY id_student",
        -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        ids << sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return ids;
}

// This morning as the workstations wrote it: logged in at the lesson's start, a run every few
// minutes; a few students have stopped for a while, two came late.
bool writeMorning(sqlite3 *db, const QList<qint64> &students)
{
    // The fixed seed repeats the same draws on each run; only the times move with the clock.
    std::mt19937 rng(7);
    auto real = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const QDateTime now = QDateTime::currentDateTime();
    QStringList runs, sessions;
    for (int i = 0; i < students.size(); ++i) {
        const qint64 id = students[i];
        const bool late = i == 11 || i == 23;
        const bool quiet = i == 4 || i == 17 || i == 26;
        const QDateTime since = now.addSecs(late ? -int(real(60, 200)) : -int(real(40, 46) * 60));
        sessions << QStringLiteral("UPDATE sessions SET create_time = '%1' WHERE id_student = %2")
                        .arg(stamp(since))
                        .arg(id);
        // Latecomers keep their new login time, 60 to 200 seconds ago, but get no runs.
        if (late) continue;
        const double skill = real(0.7, 1.5);
        // An upper bound, not the time of a run: the last run can fall a few minutes earlier. Even
        // the shortest span, a login 40 minutes ago and a stop 16 minutes ago, leaves 1440
        // seconds, so the first run, at most 300 seconds in, always fits.
        const QDateTime last = now.addSecs(quiet ? -int(real(9, 16) * 60) : -int(real(10, 170)));
        for (QDateTime at = since.addSecs(int(real(150, 300))); at <= last;
             at = at.addSecs(int(real(180, 330)))) {
            const bool lesson = i % 5 != 3;
            const int n = i % 5;
            // The %4 placeholder occurs twice and one arg fills both. Student 4 gets 'lesson=5',
            // type L and a NULL file name; student 3 gets 'lesson=0', type E and the second text.
            // FILENAME brings its own quotes so that NULL stays unquoted.
            runs << QStringLiteral("(%1, '%2', 2, %3, 'lesson=%4', '%5', %4, %6, %7, %8, '%9')")
                        .arg(std::round(real(95, 190) * skill))
                        .arg(stamp(at))
                        .arg(id)
                        .arg(lesson ? n + 1 : 0)
                        .arg(lesson ? QLatin1Char('L') : QLatin1Char('E'))
                        .arg(std::round(real(91, 99.5) * 10) / 10)
                        .arg(lesson ? QStringLiteral("NULL")
                                    : QStringLiteral("'%1'").arg(QString::fromUtf8(Texts[i % 2][1])))
                        .arg(real(60, 300), 0, 'f', 0)
                        .arg(QString::fromUtf8(lesson ? Lessons[n] : Texts[i % 2][0]));
        }
    }
    // With no students the VALUES list is empty, the INSERT fails and the result is false.
    return exec(db, sessions.join(QLatin1Char(';'))) &&
           exec(db, QStringLiteral("INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, PARAMETERS, TYPE, "
                                   "ID_LESSON, ACCURACY, FILENAME, DURATION, \"DESC\") VALUES ") +
                        runs.join(QLatin1Char(',')));
}
} // namespace

int main(int argc, char **argv)
{
    QxApplication app(argc, argv);
    if (argc < 2) return 2;
    QIcon::setThemeName(QStringLiteral("Tango"));
    QTemporaryDir work;
    const QString dir = work.filePath(QStringLiteral("data"));
    const QString station = qEnvironmentVariable("QXSTATION");
    // Equal minimum and maximum ask for 30 students a group, one per workstation.
    const ToolRun init =
        runTool("QXSTATION", {QStringLiteral("init"), dir, QStringLiteral("--groups"), QStringLiteral("4"),
                              QStringLiteral("--min-students"), QString::number(Workstations),
                              QStringLiteral("--max-students"), QString::number(Workstations),
                              QStringLiteral("--sessions"), QStringLiteral("0"), QStringLiteral("--last-day"),
                              QDate::currentDate().addDays(-1).toString(Qt::ISODate)});
    if (station.isEmpty() || init.code != 0) {
        qWarning("QXSTATION must name qxstation: %s", init.err.constData());
        return 1;
    }
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dir + QStringLiteral("/qx.db")).constData(), &db);
    // The login processes use the same database, so a locked table is retried for up to 1.5
    // seconds.
    sqlite3_busy_timeout(db, 1500);
    const QList<qint64> students = activeStudents(db);
    std::vector<std::unique_ptr<QProcess>> logins;
    for (int i = 0; i < Workstations && i < students.size(); ++i) {
        auto &p = logins.emplace_back(std::make_unique<QProcess>());
        p->start(station,
                 {QStringLiteral("login"), dir, QString::number(students[i]), QStringLiteral("--computer"),
                  QStringLiteral("PRACOWNIA-%1").arg(i + 1, 2, 10, QLatin1Char('0'))});
        // Waiting for each login in turn ensures that it has reported success before writeMorning
        // runs. An early return destroys the QProcess objects, which kills those still running.
        if (!p->waitForReadyRead(30000) || !p->readAllStandardOutput().startsWith("logged in")) return 1;
    }
    const bool written = writeMorning(db, students.mid(0, Workstations));
    sqlite3_close(db);
    if (!written) return 1;

    QTemporaryDir reg;
    useDataDirectory(reg.path(), dir);
    TGroupsForm::ScenarioFile = QStringLiteral(QX_SCENARIO_ZLB);
    createRegistryObjects();
    DM = new TDM;
    DM->DataModuleCreate();
    TfmMain main;
    main.FormCreate();
    main.show();
    main.action(QStringLiteral("acClassroom"))->trigger();
    ClassroomForm *form = ClassroomForm::instance();
    // The size counts only when both numbers are given; a width alone is ignored.
    form->resize(argc > 3 ? QString::fromLocal8Bit(argv[2]).toInt() : 1280,
                 argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 770);
    // qWaitFor keeps the event loop running, so the model can fill meanwhile.
    if (!QTest::qWaitFor([&] { return form->model->rowCount() == Workstations; }, 60000)) return 1;
    form->lvSeats->setFocus();
    // Seat 7 is read only after the wait, when the model has its 30 rows.
    form->setCurrentStudent(form->model->seat(7).idStudent);
    QTest::qWait(300);
    const bool saved = form->grab().save(QString::fromLocal8Bit(argv[1]));
    // All are told to stop before any is waited for, so they shut down side by side.
    for (auto &p : logins)
        p->terminate();
    for (auto &p : logins)
        p->waitForFinished();
    return saved ? 0 : 1;
}
