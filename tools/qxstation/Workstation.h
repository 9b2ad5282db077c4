#pragma once

#include "Station.h"

#include <QString>
#include <random>

// One workstation as the contract describes it: a session row, a locks row and the student's byte
// of the session-lock file held for as long as the session lasts.
class Workstation {
public:
    Workstation(const QString &dataDir, qint64 studentId, const QString &computer);
    ~Workstation();

    void login();
    void logout();
    bool loggedIn() const { return m_lockFd >= 0; }
    qint64 groupOfStudent();
    // Each returns the new row's id.
    qint64 writePractice(std::mt19937_64 &rng);
    qint64 writeResult(std::mt19937_64 &rng);
    StationDb &db() { return m_db; }

private:
    QString m_dir;
    qint64 m_student;
    QString m_computer;
    StationDb m_db;
    int m_lockFd = -1;
    qint64 m_group = -1;
};
