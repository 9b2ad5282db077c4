/*
 * Fills a newly created station database with a made-up classroom that a seed can reproduce.
 * createDemoData opens the database and runs the steps of DemoWriter inside one transaction.
 * Groups and students must come first, because results, practice and sessions pick from
 * m_students, and the configuration looks at the number of groups written. The steps share one
 * random generator, so adding, removing or moving a single draw changes the data that follows it.
 * Each step also counts its rows for the summary that is returned.
 */
#include "DemoData.h"

#include "Station.h"

#include <QDateTime>
#include <random>
#include <vector>

namespace {
// Used in order, not at random, and started again when there are more groups than names. The
// strings are UTF-8 and must be read with fromUtf8.
const char *const GroupNames[] = {"Nauczyciele",      "Klasa 1a",           "Klasa 2b", "Grupa początkująca",
                                  "Advanced Typists", "Evening Course",     "Klasa 3c", "Kółko informatyczne",
                                  "Summer Workshop",  "Grupa zaawansowana", "Klasa 4d", "Beginners"};
const char *const FirstNamesM[] = {"Jan",    "Piotr",  "Krzysztof", "Tomasz",  "Paweł",  "Michał",
                                   "Łukasz", "Jakub",  "Adam",      "Mateusz", "Oliver", "Jack",
                                   "Harry",  "George", "Noah",      "Wojciech"};
const char *const FirstNamesF[] = {"Anna",   "Maria", "Katarzyna", "Małgorzata", "Agnieszka",
                                   "Zofia",  "Julia", "Alicja",    "Emily",      "Olivia",
                                   "Amelia", "Isla",  "Żaneta",    "Hanna"};
// Kept in the masculine form; lastNameFor derives the feminine one. The tables are indexed through
// std::size, so they can grow, but a new entry changes what a given seed produces.
const char *const LastNames[] = {"Nowak",     "Kowalski",    "Wiśniewski", "Wójcik",    "Kowalczyk",
                                 "Kamiński",  "Lewandowski", "Zieliński",  "Szymański", "Woźniak",
                                 "Dąbrowski", "Smith",       "Jones",      "Taylor",    "Brown",
                                 "Wilson",    "Evans",       "Grabowski"};
const char *const Computers[] = {"PRACOWNIA-01", "PRACOWNIA-02", "PRACOWNIA-03", "PRACOWNIA-04",
                                 "PRACOWNIA-05", "PRACOWNIA-06", "PRACOWNIA-07", "PRACOWNIA-08",
                                 "LAB-PC09",     "LAB-PC10"};
// The position is the lesson number less one, which ties this order to the ID_LESSON values
// written by addPractice.
const char *const Lessons[] = {"Rząd środkowy: asdf jkl;", "Rząd górny: qwer uiop", "Rząd dolny: zxcv m,./",
                               "Polskie znaki: ąęśćżźółń", "Cyfry i znaki",         "Wielkie litery",
                               "Home row drills",          "Top row words",         "Short sentences",
                               "Punctuation practice"};
const char *const Exercises[] = {"Przysłowia polskie", "Bajki Krasickiego", "Pan Tadeusz, fragment",
                                 "Aesop's fables",     "News article",      "Business letter"};

// Texts in the female form where Polish has one.
QString lastNameFor(const char *base, bool female)
{
    // Only the last letter changes: "Kowalski" becomes "Kowalska" for a woman, while "Nowak" stays
    // the same for both.
    QString s = QString::fromUtf8(base);
    if (female && s.endsWith(QLatin1String("ski"))) s.replace(s.size() - 1, 1, QLatin1String("a"));
    if (female && s.endsWith(QLatin1String("cki"))) s.replace(s.size() - 1, 1, QLatin1String("a"));
    return s;
}

QByteArray stamp(const QDateTime &dt)
{
    // Year first and zero-padded, so that comparing the texts as strings also orders them by time.
    // No time zone is stored.
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}
// Writes the demo classroom table by table, every random number drawn from one generator in a fixed
// order, so that a seed always gives the same data.
class DemoWriter {
public:
    // m_spanDays is computed from m_firstDay, so m_firstDay must stay declared before it. With the
    // default sizes, six months back from 2026-12-11 is 2026-06-11, a span of 183 days.
    DemoWriter(StationDb &db, const DemoSizes &sizes)
        : m_db(db), m_sizes(sizes), m_rng(sizes.seed), m_firstDay(sizes.lastDay.addMonths(-sizes.months)),
          m_spanDays(int(m_firstDay.daysTo(sizes.lastDay)))
    {
    }

    void addGroupsAndStudents();
    void addResults();
    void addPractice();
    // Sessions left open, as after workstations that were switched off without logging out.
    void addOpenSessions();
    // The workstations' rules, and the second group made the active one.
    void addConfig();
    DemoSummary summary() const { return m_sum; }

private:
    // id and group are the row ids the database gave out. skill is a factor from 0.6 to 1.6 on
    // typing speed, so that one student's rows stay fast or slow throughout.
    struct Student {
        qint64 id;
        qint64 group;
        double skill;
    };

    // Both ends are included, and lo must not exceed hi. The standard fixes the generator's
    // numbers but not how a distribution uses them, so a seed repeats its data within one standard
    // library.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }
    // A lesson-time moment on a school day within the demo's months.
    QDateTime lessonTime()
    {
        // Saturday and Sunday move back to Friday: Sunday 2026-12-06 becomes 2026-12-04. A draw
        // near the start can therefore land up to two days before m_firstDay.
        QDate d = m_firstDay.addDays(uniform(0, m_spanDays));
        while (d.dayOfWeek() > 5)
            d = d.addDays(-1);
        return QDateTime(d, QTime(uniform(8, 15), uniform(0, 59), uniform(0, 59)));
    }

    StationDb &m_db;
    // A reference, not a copy: the caller's sizes must outlive the writer, as must the database.
    const DemoSizes &m_sizes;
    std::mt19937_64 m_rng;
    const QDate m_firstDay;
    const int m_spanDays;
    // Filled by addGroupsAndStudents and read by the later steps.
    std::vector<Student> m_students;
    DemoSummary m_sum;
};

void DemoWriter::addGroupsAndStudents()
{
    // Both statements are prepared once and reused, with reset() after each row. The table name is
    // quoted because GROUP is an SQL keyword.
    StationDb::Stmt group(m_db, "INSERT INTO \"group\" (NAME, DATE) VALUES (?, ?)");
    StationDb::Stmt student(m_db, "INSERT INTO student (ID_GROUP, NAME, COURSE, SEX) VALUES (?, ?, ?, ?)");
    const int nameCount = int(std::size(GroupNames));
    for (int g = 0; g < m_sizes.groups; ++g) {
        QString name = QString::fromUtf8(GroupNames[g % nameCount]);
        // From the second round on, a number keeps the names apart: with twelve names, group index
        // 12 becomes "Nauczyciele 2".
        if (g >= nameCount) name += QStringLiteral(" %1").arg(g / nameCount + 1);
        // At least ten days before the first lesson day, so a group is older than its results even
        // when a weekend draw moves back.
        const QDate created = m_firstDay.addDays(-uniform(10, 60));
        group.bind(1, name.toUtf8()).bind(2, created.toString(QStringLiteral("dd.MM.yyyy")).toUtf8());
        group.step();
        group.reset();
        // Must be read before a student is inserted, since that insert replaces the last id.
        const qint64 gid = m_db.lastInsertId();
        ++m_sum.groups;
        // The first group gets three members without a draw; the others use the configured range,
        // whose minimum must not exceed its maximum.
        const int count = g == 0 ? 3 : uniform(m_sizes.minStudents, m_sizes.maxStudents);
        for (int s = 0; s < count; ++s) {
            const bool female = uniform(0, 1) == 1;
            const QString first =
                QString::fromUtf8(female ? FirstNamesF[uniform(0, int(std::size(FirstNamesF)) - 1)]
                                         : FirstNamesM[uniform(0, int(std::size(FirstNamesM)) - 1)]);
            const QString last = lastNameFor(LastNames[uniform(0, int(std::size(LastNames)) - 1)], female);
            // About one student in six gets -1 in place of a course from 1 to 4.
            const int course = uniform(0, 5) == 0 ? -1 : uniform(1, 4);
            student.bind(1, gid).bind(2, (first + QLatin1Char(' ') + last).toUtf8()).bind(3, qint64(course));
            student.bind(4, QByteArray(female ? "F" : "M"));
            student.step();
            student.reset();
            m_students.push_back(Student{m_db.lastInsertId(), gid, real(0.6, 1.6)});
            ++m_sum.students;
        }
    }
}

void DemoWriter::addResults()
{
    StationDb::Stmt result(m_db, "INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) "
                                 "VALUES (?, ?, ?, ?, ?, ?)");
    for (const Student &s : m_students) {
        // Some students have not taken a test yet.
        const int n = uniform(0, 9) == 0
                          ? 0
                          : uniform(m_sizes.resultsPerStudent / 2, m_sizes.resultsPerStudent * 3 / 2);
        for (int i = 0; i < n; ++i) {
            // Multiplying by 100, rounding and dividing again keeps two decimals. With the skill
            // factor the speeds run from about 54 to 352.
            const double cpm = std::round(real(90, 220) * s.skill * 100) / 100;
            const double accuracy = std::round(real(88, 99.8) * 100) / 100;
            const double duration = std::round(real(60, 600));
            // Derived from the other values so that the row agrees with itself: 300 seconds at 200
            // characters a minute are 1000 characters, and 95 percent accuracy makes 50 of them
            // errors.
            const double errors = std::round(duration * cpm / 60 * (100 - accuracy) / 100);
            result.bind(1, s.id).bind(2, cpm).bind(3, accuracy).bind(4, errors).bind(5, duration);
            result.bind(6, stamp(lessonTime()));
            result.step();
            result.reset();
            ++m_sum.results;
        }
    }
}

void DemoWriter::addPractice()
{
    // Without students the draw below would ask for a range from 0 to -1, which the distribution
    // does not allow.
    if (m_students.empty()) return;
    StationDb::Stmt practice(
        m_db, "INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, PARAMETERS, TYPE, ID_LESSON, COUNT, "
              "ACCURACY, "
              "VARIANCE, ERRORS, STDEV, FILENAME, COMPLETED, DURATION, AVERR, AVIDX, \"DESC\") "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (qint64 i = 0; i < m_sizes.practiceRows; ++i) {
        const Student &s = m_students[size_t(uniform(0, int(m_students.size()) - 1))];
        // True for two values out of three, so about two thirds of the rows are lessons and the
        // rest exercises.
        const bool lesson = uniform(0, 2) != 0;
        // Drawn for exercises too, because the file name below uses it for both kinds; ID_LESSON
        // is 0 for an exercise.
        const int lessonNo = uniform(1, int(std::size(Lessons)));
        const QByteArray params =
            lesson ? QStringLiteral("lesson=%1; mode=%2")
                         .arg(lessonNo)
                         .arg(uniform(0, 1) ? "words" : "letters")
                         .toUtf8()
                   : QStringLiteral("text=%1; limit=%2 min").arg(uniform(1, 6)).arg(uniform(1, 5)).toUtf8();
        const QByteArray desc =
            QString::fromUtf8(lesson ? Lessons[lessonNo - 1]
                                     : Exercises[uniform(0, int(std::size(Exercises)) - 1)])
                .toUtf8();
        const double cpm = std::round(real(60, 240) * s.skill * 100) / 100;
        const double duration = std::round(real(30, 900));
        // The cast drops the fraction: 90 seconds at 125 a minute give 187.5, stored as 187. At 90
        // percent accuracy the errors are then 18.7, rounded to 19.
        const qint64 count = qint64(duration * cpm / 60);
        const double accuracy = std::round(real(85, 99.9) * 100) / 100;
        const double errors = std::round(double(count) * (100 - accuracy) / 100);
        practice.bind(1, cpm).bind(2, stamp(lessonTime())).bind(3, s.group).bind(4, s.id).bind(5, params);
        practice.bind(6, QByteArray(lesson ? "L" : "E"))
            .bind(7, qint64(lesson ? lessonNo : 0))
            .bind(8, count);
        practice.bind(9, accuracy).bind(10, real(0.5, 4)).bind(11, errors).bind(12, real(0.2, 2));
        // Padded to two digits, so lesson 3 gives "lekcja03.txt" and lesson 10 gives
        // "lekcja10.txt".
        practice.bind(13, QStringLiteral("lekcja%1.txt").arg(lessonNo, 2, 10, QLatin1Char('0')).toUtf8());
        practice.bind(14, std::round(real(40, 100)))
            .bind(15, duration)
            .bind(16, real(0, 3))
            .bind(17, real(0, 1));
        practice.bind(18, desc);
        practice.step();
        practice.reset();
        ++m_sum.practice;
    }
}

void DemoWriter::addOpenSessions()
{
    StationDb::Stmt session(m_db, "INSERT INTO sessions (id_student, id_group, computer_name, user_name, "
                                  "create_time, info1, info2, info3) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    StationDb::Stmt lock(m_db, "INSERT INTO locks (id_student) VALUES (?)");
    // No more sessions than there are students, which also makes the loop do nothing when there
    // are none.
    const int n = std::min<int>(m_sizes.openSessions, int(m_students.size()));
    for (int i = 0; i < n; ++i) {
        const Student &s = m_students[size_t(uniform(0, int(m_students.size()) - 1))];
        const QDateTime started(m_sizes.lastDay, QTime(uniform(8, 14), uniform(0, 59)));
        // The ten computers are handed out in turn, so an eleventh session starts again with the
        // first.
        session.bind(1, s.id).bind(2, s.group).bind(3, QByteArray(Computers[i % std::size(Computers)]));
        session.bind(4, QStringLiteral("uczen%1").arg(i + 1).toUtf8()).bind(5, stamp(started));
        session.bind(6, QByteArray("Kurs")).bind(7, QStringLiteral("Lekcja %1").arg(uniform(1, 10)).toUtf8());
        session.bind(8, QByteArray("v2.0"));
        session.step();
        session.reset();
        // Every open session comes with a lock row for the same student.
        lock.bind(1, s.id);
        lock.step();
        lock.reset();
        ++m_sum.sessions;
    }
}

void DemoWriter::addConfig()
{
    StationDb::Stmt config(m_db, "INSERT INTO config (param, value) VALUES (?, ?)");
    const char *const flags[] = {"course_enabled",  "exercises_enabled", "games_enabled", "results_enabled",
                                 "options_enabled", "students_enabled",  "help_enabled",  "site_enabled"};
    for (const char *f : flags) {
        config.bind(1, QByteArray(f)).bind(2, QByteArray("true"));
        config.step();
        config.reset();
    }
    config.bind(1, QByteArray("allow_edit")).bind(2, QByteArray("0"));
    config.step();
    config.reset();
    if (m_sum.groups > 1) {
        // The fixed "2" relies on the new database numbering its groups from 1. With fewer than
        // two groups the row is left out.
        config.bind(1, QByteArray("id_group")).bind(2, QByteArray("2"));
        config.step();
        config.reset();
    }
}
} // namespace

DemoSummary createDemoData(const QString &dataDir, const DemoSizes &sizes)
{
    // Opening with create set throws if the database is already there, so existing data is not
    // overwritten.
    StationDb db(dataDir, true);
    DemoWriter demo(db, sizes);
    // One transaction spares a commit per row. If a step throws, COMMIT is not reached and closing
    // the database drops the rows; the tables remain, as the constructor committed them earlier.
    db.exec("BEGIN IMMEDIATE");
    demo.addGroupsAndStudents();
    demo.addResults();
    demo.addPractice();
    demo.addOpenSessions();
    demo.addConfig();
    db.exec("COMMIT");
    return demo.summary();
}
