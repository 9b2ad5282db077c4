/*
 * Reads which students are logged in, with their latest run and today's figures, and turns the
 * rows into sorted seats with a summary of the class. Reader::start passes the work to a
 * background thread, where Link::read opens or reuses a connection, runs the statement and builds
 * the Reading. A future watcher brings the result back to the Reader, which emits it as a signal.
 * The Link is shared by the Reader and the running read, so either may end first.
 */
#include "data/Classroom.h"

#include "common/Exceptions.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <mutex>

namespace classroom {

namespace {
using db::FieldDef;
using db::FieldType;

// The values serve as column indexes into the rows, so their order has to match both the select
// list in statement() and the list in fields(). A new column goes in at the same place in all
// three.
enum Column {
    IdStudent,
    IdGroup,
    StudentName,
    Sex,
    ComputerName,
    CreateTime,
    LastDate,
    LastCpm,
    LastAccuracy,
    LastType,
    LastLesson,
    LastFile,
    LastDesc,
    TodayRuns,
    TodayBest,
    TodayCpm,
    TodayAccuracy,
    TodayAccuracyRuns
};

const QList<FieldDef> &fields()
{
    static const QList<FieldDef> list{
        FieldDef{QStringLiteral("id_student"), FieldType::Integer},
        FieldDef{QStringLiteral("id_group"), FieldType::Integer},
        FieldDef{QStringLiteral("student_name"), FieldType::Text},
        FieldDef{QStringLiteral("sex"), FieldType::Text},
        FieldDef{QStringLiteral("computer_name"), FieldType::Text},
        FieldDef{QStringLiteral("create_time"), FieldType::DateTime},
        FieldDef{QStringLiteral("last_date"), FieldType::DateTime},
        FieldDef{QStringLiteral("last_cpm"), FieldType::Float},
        FieldDef{QStringLiteral("last_accuracy"), FieldType::Float},
        FieldDef{QStringLiteral("last_type"), FieldType::Text},
        FieldDef{QStringLiteral("last_lesson"), FieldType::Integer},
        FieldDef{QStringLiteral("last_file"), FieldType::Text},
        FieldDef{QStringLiteral("last_desc"), FieldType::Text},
        FieldDef{QStringLiteral("today_runs"), FieldType::Integer},
        FieldDef{QStringLiteral("today_best"), FieldType::Float},
        FieldDef{QStringLiteral("today_cpm"), FieldType::Float},
        FieldDef{QStringLiteral("today_accuracy"), FieldType::Float},
        FieldDef{QStringLiteral("today_accuracy_runs"), FieldType::Integer},
    };
    return list;
}

// Today's runs of the session's student, one figure each: the index on (student, date) gives them
// without reading the student's older runs.
QString today(const QString &figure, const QString &name)
{
    return QStringLiteral(
               "(SELECT %1 FROM practice t WHERE t.id_student = sessions.id_student AND t.date >= ?) %2")
        .arg(figure, name);
}

// The number of ? marks in statement(), one for each today() call there. parameters() binds the
// day that many times, so a sixth figure needs a 6 here.
constexpr int TodayFigures = 5;

QThreadPool *readerPool()
{
    // Apart from the lists' reads, which may take the shared pool for seconds at a time.
    static QPointer<QThreadPool> pool;
    // The pool belongs to the application object and is deleted with it. QPointer then reads as
    // null, so a later application object gets a new pool and not a dangling pointer.
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // With one thread, the readings of several Readers queue up and do not run side by side.
        pool->setMaxThreadCount(1);
    }
    return pool;
}

// A workstation's wall-clock time, given the reading's offset from UTC: shown as it stands and compared
// without a look at the time zone for each, which would cost more than the statement at 300 seats.
// Only a time of another season comes out an hour off, and no tile compares such a time.
QDateTime wallTime(qint64 civil, int offset)
{
    static const qint64 epoch = db::civil::fromDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    if (civil == db::civil::Null) return {};
    // The difference to the epoch is the wall time read as if it were UTC; taking the offset off
    // gives the instant that shows the same clock time there. For 09:00 and an offset of 7200
    // seconds that is 07:00 UTC, shown as 09:00.
    return QDateTime::fromMSecsSinceEpoch(civil - epoch - qint64(offset) * 1000, Qt::OffsetFromUTC, offset);
}

bool sameDatabase(const db::Location &a, const db::Location &b)
{
    return a.engine == b.engine && a.directory == b.directory && a.connection == b.connection;
}
} // namespace

// The inner join drops sessions whose student holds no lock, and its DISTINCT keeps a student with
// several locks from doubling the session rows. The left joins keep a session whose student has no
// row in student or has no run yet; those columns are then null.
QString statement()
{
    return QStringList{
        QStringLiteral(
            "SELECT sessions.id_student id_student, student.id_group id_group, student.name student_name,"),
        QStringLiteral(
            "student.sex sex, sessions.computer_name computer_name, sessions.create_time create_time,"),
        QStringLiteral("p.date last_date, p.cpm last_cpm, p.accuracy last_accuracy, p.type last_type,"),
        QStringLiteral("p.id_lesson last_lesson, p.filename last_file, p.\"desc\" last_desc,"),
        today(QStringLiteral("count(*)"), QStringLiteral("today_runs,")),
        today(QStringLiteral("max(t.cpm)"), QStringLiteral("today_best,")),
        today(QStringLiteral("sum(t.cpm)"), QStringLiteral("today_cpm,")),
        today(QStringLiteral("sum(t.accuracy)"), QStringLiteral("today_accuracy,")),
        today(QStringLiteral("count(t.accuracy)"), QStringLiteral("today_accuracy_runs")),
        QStringLiteral("FROM sessions"),
        QStringLiteral(
            "JOIN (SELECT DISTINCT id_student FROM locks) k ON k.id_student = sessions.id_student"),
        QStringLiteral("LEFT JOIN student ON student.id_student = sessions.id_student"),
        // The latest run by its date; of two at the same second, the one written last.
        QStringLiteral("LEFT JOIN practice p ON p.id_practice = (SELECT x.id_practice FROM practice x WHERE "
                       "x.id_student = sessions.id_student AND x.date IS NOT NULL ORDER BY x.date DESC, "
                       "x.id_practice DESC LIMIT 1)"),
    }
        .join(QLatin1Char('\n'));
}

QVariantList parameters(const QDate &day)
{
    QVariantList params;
    // The day starts at midnight inclusive, and the statement sets no upper limit.
    for (int i = 0; i < TodayFigures; ++i)
        params << day.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    return params;
}

SeatOrder::SeatOrder()
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

// Splits both names into runs of digits and of other characters and compares them in pairs, so
// PC-9 comes before PC-10: the words are equal, then 9 has fewer digits than 10. The sign of the
// result gives the order.
int SeatOrder::compareNames(const QString &a, const QString &b) const
{
    // The collator's own numeric mode is not there in every locale (the C locale has none).
    auto run = [](const QString &s, qsizetype from) {
        const bool digits = s.at(from).isDigit();
        qsizetype end = from;
        while (end < s.size() && s.at(end).isDigit() == digits)
            ++end;
        return QStringView(s).mid(from, end - from);
    };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView x = run(a, i), y = run(b, j);
        i += x.size();
        j += y.size();
        if (x.front().isDigit() && y.front().isDigit()) {
            // Leading zeros go but the last digit stays, so 007 equals 7 and 000 becomes 0.
            // Comparing by length and then digit by digit needs no conversion, so a long number
            // cannot overflow.
            auto value = [](QStringView d) {
                while (d.size() > 1 && d.front() == QLatin1Char('0'))
                    d = d.mid(1);
                return d;
            };
            const QStringView vx = value(x), vy = value(y);
            if (vx.size() != vy.size()) return vx.size() < vy.size() ? -1 : 1;
            if (const int c = vx.compare(vy)) return c;
            continue;
        }
        // Most names share their words (PC-, LAB-): only words that differ need the collator.
        if (x == y) continue;
        if (const int c = m_collator.compare(x, y)) return c;
    }
    // One name ran out while the runs matched, so the longer one comes later: PC- stands before
    // PC-1.
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

bool SeatOrder::operator()(const Seat &a, const Seat &b) const
{
    if (const int c = compareNames(a.computer, b.computer)) return c < 0;
    // PC-07 and PC-7 tie in the comparison above. The plain text and then the student decide,
    // which keeps the order the same between readings although std::sort is not stable.
    if (const int c = a.computer.compare(b.computer)) return c < 0;
    return a.idStudent < b.idStudent;
}

Summary summarize(const QList<Seat> &seats)
{
    Summary s;
    s.loggedIn = int(seats.size());
    double cpm = 0, accuracy = 0;
    int accuracyRuns = 0;
    for (const Seat &seat : seats) {
        s.idle += seat.idle ? 1 : 0;
        s.runs += seat.todayRuns;
        cpm += seat.todayCpmSum;
        accuracy += seat.todayAccuracySum;
        accuracyRuns += seat.todayAccuracyRuns;
    }
    // Averages are taken over runs, not over seats: one run at 100 and three runs adding up to 600
    // give 700 / 4 = 175. Accuracy divides by its own count, because runs without an accuracy are
    // not in its sum.
    if (s.runs > 0) s.averageCpm = cpm / s.runs;
    if (accuracyRuns > 0) s.averageAccuracy = accuracy / accuracyRuns;
    return s;
}

Reading read(db::Connection &c, db::HeldSessionsReader &sessions, const QDateTime &now, int idleMinutes)
{
    const db::RowStore rows = sessions.read(c, statement(), parameters(now.date()), fields());
    Reading reading;
    const int offset = now.offsetFromUtc();
    reading.at = now.toOffsetFromUtc(offset);
    const qint64 clock = db::civil::fromDateTime(now);
    QHash<qint64, qsizetype> seatOf;
    for (int r = 0; r < rows.rowCount(); ++r) {
        Seat s;
        s.idStudent = rows.integer(r, IdStudent);
        if (!rows.isNull(r, IdGroup)) s.idGroup = rows.integer(r, IdGroup);
        s.name = rows.text(r, StudentName);
        s.female = rows.text(r, Sex) == QLatin1String("F");
        s.computer = rows.text(r, ComputerName);
        // Wall-clock times as the workstations write them, compared as they stand.
        const qint64 since = rows.isNull(r, CreateTime) ? db::civil::Null : rows.integer(r, CreateTime);
        const qint64 last = rows.isNull(r, LastDate) ? db::civil::Null : rows.integer(r, LastDate);
        s.since = wallTime(since, offset);
        if (last != db::civil::Null) {
            Run run;
            run.when = wallTime(last, offset);
            run.cpm = rows.number(r, LastCpm);
            if (!rows.isNull(r, LastAccuracy)) run.accuracy = rows.number(r, LastAccuracy);
            run.lesson = rows.text(r, LastType).compare(QLatin1String("L"), Qt::CaseInsensitive) == 0;
            run.idLesson = rows.integer(r, LastLesson);
            run.file = rows.text(r, LastFile);
            run.title = rows.text(r, LastDesc);
            s.latest = run;
        }
        s.todayRuns = int(rows.integer(r, TodayRuns));
        s.todayBest = rows.number(r, TodayBest);
        s.todayCpmSum = rows.number(r, TodayCpm);
        s.todayAccuracySum = rows.number(r, TodayAccuracy);
        s.todayAccuracyRuns = int(rows.integer(r, TodayAccuracyRuns));
        // Someone who has just logged in has not been idle yet, whenever their last run was.
        const qint64 active = std::max(since, last);
        // The difference is in milliseconds. A time ahead of this clock would make it negative, so
        // it is held at 0; a seat with no time at all counts as 0 too.
        s.quietSeconds = active == db::civil::Null ? 0 : std::max<qint64>(0, (clock - active) / 1000);
        // The limit itself counts as idle. With 5 minutes, a log-in at 9:00 and a last run at
        // 8:00, the seat is not idle at 9:04 (240 seconds) and is idle at 9:05 (300).
        s.idle = s.quietSeconds >= qint64(idleMinutes) * 60;
        // Rows a crashed workstation left beside the current ones: the latest log-in is where the
        // student sits.
        if (const auto at = seatOf.constFind(s.idStudent); at != seatOf.cend()) {
            // The newer row takes over the same position, so the indexes in seatOf stay valid; at
            // equal times the first row stays.
            if (s.since > reading.seats[*at].since) reading.seats[*at] = s;
            continue;
        }
        seatOf.insert(s.idStudent, reading.seats.size());
        reading.seats.append(s);
    }
    // Sorting has to wait until the loop is done, since it moves the seats away from the positions
    // seatOf holds.
    std::sort(reading.seats.begin(), reading.seats.end(), SeatOrder());
    reading.summary = summarize(reading.seats);
    return reading;
}

// The mutex guards the connection, its location and the sessions reader for the length of a read.
// The released flag is atomic instead, so release() can set it without waiting for a read to end.
struct Reader::Link {
    std::mutex mutex;
    std::unique_ptr<db::Connection> connection;
    db::Location location;
    db::HeldSessionsReader sessions;
    std::atomic<bool> released{false};

    Reading read(const db::Location &where, const db::BusyRule &busy, int idleMinutes)
    {
        const std::lock_guard lock(mutex);
        // Started behind the lock, so elapsedMs covers opening and reading but not the wait for an
        // earlier read.
        QElapsedTimer took;
        took.start();
        Reading reading;
        try {
            // The exchange comes first so that a request is used up even when no connection is
            // open. A release during a read takes effect at the next one.
            if (released.exchange(false) || (connection && !sameDatabase(location, where)))
                connection.reset();
            if (!connection) {
                connection = db::openConnection(where, busy, true);
                location = where;
            }
            reading = classroom::read(*connection, sessions, QDateTime::currentDateTime(), idleMinutes);
        } catch (const std::exception &e) {
            // The next read starts afresh: the database may have gone away or been replaced.
            connection.reset();
            // A failure travels inside the Reading as its error text, with no seats, so the
            // finished signal is emitted for failed reads as well.
            reading = Reading{};
            reading.at = QDateTime::currentDateTime();
            reading.error = exceptionMessage(e);
        }
        reading.elapsedMs = took.elapsed();
        return reading;
    }
};

Reader::Reader(QObject *parent) : QObject(parent), m_link(std::make_shared<Link>()) {}

// A read still running keeps its link and ends on its own; nobody hears of it.
Reader::~Reader() = default;

bool Reader::start(const db::Location &where, const db::BusyRule &busy, int idleMinutes)
{
    // A request during a running read is dropped, not queued; false tells the caller so.
    if (m_reading) return false;
    m_reading = true;
    auto *watcher = new QFutureWatcher<Reading>(this);
    // Connected before setFuture, so that a read which ends at once is not missed. With the Reader
    // as its parent, the watcher goes when the Reader does.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Cleared before the signal, so a slot may call start() again straight away. The watcher
        // is still there for result(), because deleteLater waits for the event loop.
        m_reading = false;
        Q_EMIT finished(watcher->result());
    });
    // The task holds copies of the link and the settings and does not touch the Reader, which may
    // be gone before the read ends.
    watcher->setFuture(QtConcurrent::run(readerPool(), [link = m_link, where, busy, idleMinutes] {
        return link->read(where, busy, idleMinutes);
    }));
    return true;
}

void Reader::release()
{
    m_link->released = true;
}

} // namespace classroom
