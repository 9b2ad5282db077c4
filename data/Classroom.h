#pragma once

#include "platform/db/Connection.h"
#include "platform/db/HeldSessions.h"

#include <QCollator>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

// Who sits at the workstations now and how their practice goes today: the classroom view's data.
namespace classroom {

// A practice run as a tile shows it.
struct Run {
    QDateTime when;
    double cpm = 0;
    std::optional<double> accuracy;
    bool lesson = false; // a lesson of the course; otherwise a free exercise on a file
    qint64 idLesson = 0;
    QString file;
    QString title;
};

// One open session: a student at a workstation.
struct Seat {
    qint64 idStudent = 0;
    std::optional<qint64> idGroup;
    QString name;
    bool female = false;
    QString computer;
    QDateTime since;
    std::optional<Run> latest;
    int todayRuns = 0;
    double todayBest = 0;
    double todayCpmSum = 0;
    double todayAccuracySum = 0;
    int todayAccuracyRuns = 0;
    // Since the latest run, or since the log-in when that came later.
    qint64 quietSeconds = 0;
    bool idle = false;
};

struct Summary {
    int loggedIn = 0;
    int idle = 0;
    // Today's runs of the students logged in.
    int runs = 0;
    std::optional<double> averageCpm;
    std::optional<double> averageAccuracy;
};

struct Reading {
    QDateTime at;
    QList<Seat> seats; // in the tiles' order
    Summary summary;
    // Why nothing was read; the seats are empty then.
    QString error;
    qint64 elapsedMs = 0;
};

// The statement: every sessions row whose student has a locks row, with the student, the latest
// practice run and today's runs; and its parameters for a day.
QString statement();
QVariantList parameters(const QDate &today);
// The tiles' order: by computer name, numbers by their value (PC-2 before PC-10), then by student.
class SeatOrder {
public:
    SeatOrder();
    bool operator()(const Seat &a, const Seat &b) const;
    // Runs of digits by their value, the text between them as the user's language sorts it.
    int compareNames(const QString &a, const QString &b) const;

private:
    QCollator m_collator;
};
Summary summarize(const QList<Seat> &seats);
// The classroom as the connection reads it now; sessions that no workstation holds are left out,
// and a student with more than one sessions row sits at the latest.
Reading read(db::Connection &c, db::HeldSessionsReader &sessions, const QDateTime &now, int idleMinutes);

// Reads on a connection of its own on another thread, one read at a time. The connection stays open
// from one read to the next; after a failure, or once released, the next read opens a new one.
class Reader : public QObject {
    Q_OBJECT
public:
    explicit Reader(QObject *parent = nullptr);
    ~Reader() override;

    // Starts a read; false, starting nothing, while one runs.
    bool start(const db::Location &where, const db::BusyRule &busy, int idleMinutes);
    bool reading() const { return m_reading; }
    // The database may be replaced before the next read: the connection goes.
    void release();

Q_SIGNALS:
    void finished(const classroom::Reading &reading);

private:
    struct Link;
    std::shared_ptr<Link> m_link;
    bool m_reading = false;
};

} // namespace classroom
