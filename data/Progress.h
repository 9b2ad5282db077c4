#pragma once

#include "platform/db/Database.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What the progress charts show: a student's speed and accuracy over time, and a group's students
// side by side.
namespace progress {

enum class Source { Results, Practice };
enum class Period { LastMonth, Term, All };

// The first day a period takes in; none for all. A school year's first term runs from September to
// January, the second from February to the summer.
std::optional<QDate> periodStart(Period period, const QDate &today);

// Whom the charts are about: the student under the cursor, and the group (the student's, or the one
// under the cursor).
struct Subject {
    std::optional<qint64> student;
    std::optional<qint64> group;
    bool operator==(const Subject &) const = default;
    bool empty() const { return !student && !group; }
};

struct Point {
    QDateTime when;
    double cpm = 0;
    double accuracy = 0;
};

// The trailing average of the last `window` values at each value (fewer at the start).
QList<double> movingAverage(const QList<double> &values, int window);
constexpr int AverageWindow = 5;

struct StudentChart {
    qint64 idStudent = 0;
    bool found = false;
    QString name;
    qint64 idGroup = 0;
    QString groupName;
    QList<Point> points; // oldest first
    QList<double> cpmAverage;
    // Over every run of the group's students in the period.
    std::optional<double> groupCpm;
    std::optional<double> groupAccuracy;
};

struct StudentSummary {
    qint64 idStudent = 0;
    QString name;
    int runs = 0;
    double latestCpm = 0;
    double bestCpm = 0;
    double latestAccuracy = 0;
    double averageAccuracy = 0;
};

struct GroupChart {
    qint64 idGroup = 0;
    bool found = false;
    QString name;
    // Those with runs, slowest latest speed first (who needs help comes first); then those without,
    // by name.
    QList<StudentSummary> students;
    int withRuns() const;
};

// The group a student is in; none when the student is gone.
std::optional<qint64> groupOf(db::Database &database, qint64 idStudent);
StudentChart readStudent(db::Database &database, qint64 idStudent, Source source, Period period,
                         const QDate &today);
GroupChart readGroup(db::Database &database, qint64 idGroup, Source source, Period period,
                     const QDate &today);

} // namespace progress
