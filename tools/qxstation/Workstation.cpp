#include "Workstation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

Workstation::Workstation(const QString &dataDir, qint64 studentId, const QString &computer)
    : m_dir(dataDir), m_student(studentId), m_computer(computer), m_db(dataDir)
{
}

Workstation::~Workstation()
{
    if (m_lockFd >= 0) ::close(m_lockFd);
}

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

void Workstation::login()
{
    const qint64 group = groupOfStudent();
    const QString file = QDir(m_dir).filePath(QStringLiteral("locks.lck"));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw StationError("cannot open " + file.toStdString());
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(m_student);
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        throw StationError("student " + std::to_string(m_student) + " is logged in elsewhere");
    }
    m_lockFd = fd;
    try {
        m_db.exec("BEGIN IMMEDIATE");
        StationDb::Stmt s(m_db, "INSERT INTO sessions (id_student, id_group, computer_name, user_name, create_time, info1, "
                                "info2, info3) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(1, m_student).bind(2, group).bind(3, m_computer.toUtf8()).bind(4, qgetenv("USER"));
        s.bind(5, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8());
        s.bind(6, QByteArray("Kurs")).bind(7, QByteArray("Lekcja 1")).bind(8, QByteArray("qxstation"));
        s.step();
        StationDb::Stmt l(m_db, "INSERT INTO locks (id_student) VALUES (?)");
        l.bind(1, m_student);
        l.step();
        m_db.exec("COMMIT");
    } catch (...) {
        try {
            m_db.exec("ROLLBACK");
        } catch (...) {
        }
        ::close(m_lockFd);
        m_lockFd = -1;
        throw;
    }
}

void Workstation::logout()
{
    if (m_lockFd < 0) return;
    // The byte is given back whatever happens to the rows, as when a workstation goes down.
    struct Release {
        int &fd;
        ~Release()
        {
            ::close(fd);
            fd = -1;
        }
    } release{m_lockFd};
    m_db.exec("BEGIN IMMEDIATE");
    StationDb::Stmt s(m_db, "DELETE FROM sessions WHERE id_student = ? AND computer_name = ?");
    s.bind(1, m_student).bind(2, m_computer.toUtf8());
    s.step();
    StationDb::Stmt l(m_db, "DELETE FROM locks WHERE rowid = (SELECT rowid FROM locks WHERE id_student = ? LIMIT 1)");
    l.bind(1, m_student);
    l.step();
    try {
        m_db.exec("COMMIT");
    } catch (...) {
        try {
            m_db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

qint64 Workstation::writePractice(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> cpm(60, 260), acc(85, 99.9), dur(30, 600);
    const double c = std::round(cpm(rng) * 100) / 100, d = std::round(dur(rng));
    const int lesson = int(rng() % 10) + 1;
    StationDb::Stmt s(m_db, "INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, PARAMETERS, TYPE, ID_LESSON, COUNT, "
                            "ACCURACY, DURATION, ERRORS, \"DESC\") VALUES (?, ?, ?, ?, ?, 'L', ?, ?, ?, ?, ?, ?)");
    s.bind(1, c).bind(2, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8());
    s.bind(3, groupOfStudent()).bind(4, m_student).bind(5, QStringLiteral("lesson=%1").arg(lesson).toUtf8());
    s.bind(6, qint64(lesson)).bind(7, qint64(c * d / 60)).bind(8, std::round(acc(rng) * 100) / 100).bind(9, d);
    s.bind(10, double(rng() % 20)).bind(11, QStringLiteral("Lekcja %1").arg(lesson).toUtf8());
    s.step();
    return m_db.lastInsertId();
}

qint64 Workstation::writeResult(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> cpm(60, 260), acc(85, 99.9), dur(60, 600);
    StationDb::Stmt s(m_db, "INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, m_student).bind(2, std::round(cpm(rng) * 100) / 100).bind(3, std::round(acc(rng) * 100) / 100);
    s.bind(4, double(rng() % 30)).bind(5, std::round(dur(rng)));
    s.bind(6, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8());
    s.step();
    return m_db.lastInsertId();
}
