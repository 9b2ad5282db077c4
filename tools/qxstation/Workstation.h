#pragma once

#include "Station.h"
#include "StationOs.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <initializer_list>
#include <random>

// A date-time as workstations write it: local time, to the second.
QByteArray stationTime(const QDateTime &t);

// What tells a row a workstation wrote from every other by its content, whatever key it got: the
// table, the student, the time and the figures to the hundredth.
QByteArray rowMark(char table, qint64 student, const QByteArray &date, std::initializer_list<double> figures);
// The marks of the practice runs and results dated `since` or later: one query a table, however
// many rows there are.
QSet<QByteArray> rowMarksSince(StationDb &db, const QByteArray &since);

// One workstation as the contract describes it: the student's byte of the session-lock file taken
// first, then the session and locks rows; every write a transaction that is tried again, never
// dropped, while the lock stays busy.
class Workstation {
public:
    Workstation(const QString &dataDir, qint64 studentId, const QString &computer,
                BusyRule rule = BusyRule::Timeout);
    ~Workstation();

    // Refused (StationError) when no group is active, the student is not in it, or another
    // workstation holds the student's byte; nothing is written then.
    void login();
    void logout();
    bool loggedIn() const { return holding(); }
    qint64 groupOfStudent();
    // Each returns the new row's mark. A record whose mark markTaken knows is drawn again, so no
    // two rows a run writes look alike.
    QByteArray writePractice(std::mt19937_64 &rng);
    QByteArray writeResult(std::mt19937_64 &rng);
    std::function<bool(const QByteArray &)> markTaken;
    StationDb &db() { return m_db; }

    // Asked before a busy transaction is tried again; false gives the record up (StationLost).
    std::function<bool()> keepTrying;
    // Transactions tried again because the busy rule gave up, and the time spent until each commit.
    qint64 busyRetries() const { return m_retries; }
    qint64 lastCommitMs() const { return m_lastCommitMs; }

private:
    // Runs a write transaction, or a read when write is false; busy ones are tried again.
    template <typename F> void transact(F &&body, bool write = true);
    bool holding() const { return m_byte.held() || m_serverLock; }
    void takeByte();
    void releaseByte();

    QString m_dir;
    qint64 m_student;
    QString m_computer;
    StationDb m_db;
    ByteLock m_byte;
    bool m_serverLock = false;
    qint64 m_group = -1;
    qint64 m_retries = 0;
    qint64 m_lastCommitMs = 0;
    std::mt19937 m_pause{std::random_device{}()};
};

// A record that could not be written before the program had to end.
struct StationLost : StationError {
    using StationError::StationError;
};
