/*
 * Plays one student's workstation against the shared database: login, practice runs and results
 * written, logout. Login takes a per-student lock outside the tables before it writes the session
 * rows, and logout deletes those rows before it gives the lock back. The database work of login,
 * logout and the two writers goes through transact, which commits or rolls back and repeats the
 * work while the database is busy. Both writers return a mark made from the row's content, and
 * rowMarksSince builds the same marks from the stored rows, so the two sets can be compared.
 */
#include "Workstation.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>

// The fields run from year to second at fixed width, so comparing two such texts compares the
// times.
QByteArray stationTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
}

namespace {
QByteArray now()
{
    return stationTime(QDateTime::currentDateTime());
}
} // namespace

// For example, table 'P', student 7, date D and the figures 61.25 and 90 give "P|7|D|6125|9000".
// The order of the figures is part of the mark, so writers and readers must agree on it.
QByteArray rowMark(char table, qint64 student, const QByteArray &date, std::initializer_list<double> figures)
{
    // The inner parentheses make '|' join a byte array first; without them, table + '|' would add
    // two character codes as integers.
    QByteArray mark = table + ('|' + QByteArray::number(student)) + '|' + date;
    // Figures are written rounded to the hundredth; in hundredths they compare exactly whatever
    // the engine made of the double.
    for (double f : figures)
        mark += '|' + QByteArray::number(qRound64(f * 100));
    return mark;
}

QSet<QByteArray> rowMarksSince(StationDb &db, const QByteArray &since)
{
    QSet<QByteArray> marks;
    // The columns after the date stand in the order writePractice passes its figures to rowMark;
    // another order would give marks that never match.
    StationDb::Stmt p(db, "SELECT ID_STUDENT, DATE, CPM, ACCURACY, DURATION, ERRORS, ID_LESSON FROM practice "
                          "WHERE DATE >= ?");
    p.bind(1, since);
    while (p.step())
        marks.insert(
            rowMark('P', p.int64(0), p.text(1), {p.real(2), p.real(3), p.real(4), p.real(5), p.real(6)}));
    StationDb::Stmt r(
        db, "SELECT id_student, date, cpm, accuracy, duration, errors FROM results WHERE date >= ?");
    r.bind(1, since);
    while (r.step())
        marks.insert(rowMark('R', r.int64(0), r.text(1), {r.real(2), r.real(3), r.real(4), r.real(5)}));
    return marks;
}

Workstation::Workstation(const QString &dataDir, qint64 studentId, const QString &computer, BusyRule rule)
    : m_dir(dataDir), m_student(studentId), m_computer(computer), m_db(dataDir, false, rule)
{
}

Workstation::~Workstation()
{
    releaseByte();
}

// The body may run several times, so it has to give the same outcome when repeated and must not
// add to what an earlier try left in its captured variables. With write false there is no
// transaction and the body's statements stand alone. Without keepTrying a busy database is tried
// for as long as it stays busy.
template <typename F> void Workstation::transact(F &&body, bool write)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        try {
            // In SQLite, IMMEDIATE asks for the write lock here, so a lock held by another writer
            // shows before the body has done any work.
            if (write) m_db.exec("BEGIN IMMEDIATE");
            body();
            if (!write) return;
            m_db.exec("COMMIT");
            // The clock started before the first try, so this includes failed tries and the pauses
            // between them.
            m_lastCommitMs = t.elapsed();
            return;
        } catch (const StationError &e) {
            m_db.rollbackQuietly();
            if (!e.busy()) throw;
            // The record is kept and the whole transaction tried again after a pause that differs
            // between workstations, so they do not meet again at once.
            if (keepTrying && !keepTrying())
                throw StationLost("a record of student " + std::to_string(m_student) +
                                  " was lost: " + e.what());
            ++m_retries;
            // The pause comes from m_pause and not from the generator given to the writers, so
            // retries do not change which records are drawn.
            QThread::msleep(std::uniform_int_distribution<unsigned long>(100, 500)(m_pause));
        }
    }
}

// The group is read once and then kept in m_group, where -1 means not read yet. A failed read
// leaves it at -1, so the next call asks again.
qint64 Workstation::groupOfStudent()
{
    if (m_group < 0) {
        StationDb::Stmt q(m_db, "SELECT ID_GROUP FROM student WHERE ID_STUDENT = ?");
        q.bind(1, m_student);
        if (!q.step()) throw StationError("student " + std::to_string(m_student) + " does not exist");
        m_group = q.int64(0);
    }
    return m_group;
}

// The server's form of the byte: the session-level advisory lock (20824 = "QX", student), held by
// this workstation's own connection and dropped by the server when the connection ends.
constexpr qint64 ServerKey = 0x5158;

void Workstation::takeByte()
{
    if (m_db.onServer()) {
        StationDb::Stmt s(m_db, "SELECT CASE WHEN pg_try_advisory_lock(?, ?) THEN 1 ELSE 0 END");
        s.bind(1, ServerKey).bind(2, m_student);
        if (!s.step() || s.int64(0) != 1)
            throw StationError("student " + std::to_string(m_student) + " is logged in elsewhere");
        m_serverLock = true;
        return;
    }
    // The student's id is the offset in the one shared file: students 7 and 8 lock different bytes
    // and do not hinder each other.
    if (m_byte.take(QDir(m_dir).filePath(QStringLiteral("locks.lck")), m_student) != ByteLock::Result::Taken)
        throw StationError("student " + std::to_string(m_student) + " is logged in elsewhere");
}

// Called by logout, by a failed login and by the destructor, so it accepts that nothing is held.
// The flag is cleared before the query, so a second call does not unlock again even if the first
// one failed.
void Workstation::releaseByte()
{
    m_byte.release();
    if (!m_serverLock) return;
    m_serverLock = false;
    try {
        StationDb::Stmt s(m_db, "SELECT pg_advisory_unlock(?, ?)");
        s.bind(1, ServerKey).bind(2, m_student).step();
    } catch (const StationError &) {
        // A connection that failed has dropped the lock with it.
    }
}

void Workstation::login()
{
    if (holding()) return;
    qint64 group = -1;
    // This check only reads and comes before the lock, so a refusal here leaves nothing to undo.
    transact(
        [&] {
            group = groupOfStudent();
            StationDb::Stmt active(m_db, "SELECT value FROM config WHERE param = 'id_group'");
            if (!active.step()) throw StationError("no group is active");
            if (active.int64(0) != group)
                throw StationError("student " + std::to_string(m_student) + " is not in the active group");
        },
        false);
    // The byte first: whoever holds it owns the student's rows, so two workstations never delete
    // each other's session.
    takeByte();
    try {
        transact([&] {
            // The console may have removed the student before the byte was ours: a student who is
            // gone gets no session.
            StationDb::Stmt still(m_db, "SELECT 1 FROM student WHERE ID_STUDENT = ?");
            still.bind(1, m_student);
            if (!still.step()) throw StationError("student " + std::to_string(m_student) + " does not exist");
            // Rows left behind by a workstation that went down are ours now.
            StationDb::Stmt ds(m_db, "DELETE FROM sessions WHERE id_student = ?");
            ds.bind(1, m_student).step();
            StationDb::Stmt dl(m_db, "DELETE FROM locks WHERE id_student = ?");
            dl.bind(1, m_student).step();
            StationDb::Stmt s(
                m_db, "INSERT INTO sessions (id_student, id_group, computer_name, user_name, create_time, "
                      "info1, info2, info3) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            s.bind(1, m_student)
                .bind(2, group)
                .bind(3, m_computer.left(50).toUtf8())
                .bind(4, qgetenv("USER").left(50));
            s.bind(5, now())
                .bind(6, QByteArray("Kurs"))
                .bind(7, QByteArray("Lekcja 1"))
                .bind(8, QByteArray("qxstation"));
            s.step();
            StationDb::Stmt l(m_db, "INSERT INTO locks (id_student) VALUES (?)");
            l.bind(1, m_student).step();
        });
    } catch (...) {
        // By now transact has rolled the rows back; giving the lock up lets the student log in
        // again, here or elsewhere.
        releaseByte();
        throw;
    }
}

void Workstation::logout()
{
    if (!holding()) return;
    // The byte is given back whatever happens to the rows, as when a workstation goes down.
    struct Release {
        Workstation &w;
        ~Release() { w.releaseByte(); }
    } release{*this};
    // The rows go while the lock is still held, because release is destroyed only after this
    // returns or throws. Another workstation therefore cannot have put its own rows there in the
    // meantime.
    transact([&] {
        StationDb::Stmt s(m_db, "DELETE FROM sessions WHERE id_student = ?");
        s.bind(1, m_student).step();
        StationDb::Stmt l(m_db, "DELETE FROM locks WHERE id_student = ?");
        l.bind(1, m_student).step();
    });
}

QByteArray Workstation::writePractice(std::mt19937_64 &rng)
{
    // The record is made once; only writing it may be repeated.
    std::uniform_real_distribution<double> cpm(60, 260), acc(85, 99.9), dur(30, 600);
    double c = 0, d = 0, accuracy = 0, errors = 0;
    int lesson = 0;
    const QByteArray date = now();
    QByteArray mark;
    do {
        // Rounded before use, so the stored figure and the mark agree: 123.4567 becomes 123.46 and
        // is 12346 in the mark.
        c = std::round(cpm(rng) * 100) / 100;
        d = std::round(dur(rng));
        lesson = int(rng() % 10) + 1;
        accuracy = std::round(acc(rng) * 100) / 100;
        errors = double(rng() % 20);
        mark = rowMark('P', m_student, date, {c, accuracy, d, errors, double(lesson)});
    } while (markTaken && markTaken(mark));
    qint64 group = -1;
    // Read apart from the write, so that a missing student is reported before a write transaction
    // begins.
    transact([&] { group = groupOfStudent(); }, false);
    transact([&] {
        StationDb::Stmt s(
            m_db,
            "INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, PARAMETERS, TYPE, ID_LESSON, COUNT, "
            "ACCURACY, DURATION, ERRORS, \"DESC\") VALUES (?, ?, ?, ?, ?, 'L', ?, ?, ?, ?, ?, ?)");
        s.bind(1, c)
            .bind(2, date)
            .bind(3, group)
            .bind(4, m_student)
            .bind(5, QStringLiteral("lesson=%1").arg(lesson).toUtf8());
        // The count follows from speed and seconds with the fraction cut off: 123.46 over 100 s is
        // 205.77, stored as 205.
        s.bind(6, qint64(lesson)).bind(7, qint64(c * d / 60)).bind(8, accuracy).bind(9, d);
        s.bind(10, errors).bind(11, QStringLiteral("Lekcja %1").arg(lesson).toUtf8());
        s.step();
    });
    return mark;
}

QByteArray Workstation::writeResult(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> cpm(60, 260), acc(85, 99.9), dur(60, 600);
    double c = 0, a = 0, errors = 0, d = 0;
    const QByteArray date = now();
    QByteArray mark;
    do {
        c = std::round(cpm(rng) * 100) / 100;
        a = std::round(acc(rng) * 100) / 100;
        errors = double(rng() % 30);
        d = std::round(dur(rng));
        // Duration comes before errors here, as in rowMarksSince, although the INSERT below names
        // errors first.
        mark = rowMark('R', m_student, date, {c, a, d, errors});
    } while (markTaken && markTaken(mark));
    transact([&] {
        StationDb::Stmt s(m_db, "INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) "
                                "VALUES (?, ?, ?, ?, ?, ?)");
        s.bind(1, m_student).bind(2, c).bind(3, a).bind(4, errors).bind(5, d).bind(6, date);
        s.step();
    });
    return mark;
}
