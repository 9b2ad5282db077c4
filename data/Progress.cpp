/*
 * Turns stored runs into the figures of two charts: one student's runs over time beside the
 * average of the group, and a group's students with a summary each. Both readers first look up the
 * subject and return early with found still false when its row is gone. They then build one query
 * from fixed table names and an optional date condition, whose value joins the bound parameters.
 * Parameters are positional, so the order in which they are appended must follow the order of the
 * placeholders in the SQL text. Today's date is passed in, so the period's start does not depend
 * on the clock here.
 */
#include "data/Progress.h"

#include <QCollator>
#include <algorithm>

namespace progress {

std::optional<QDate> periodStart(Period period, const QDate &today)
{
    switch (period) {
    case Period::LastMonth:
        // Qt clamps to the month's last day: 31 March 2025 gives 28 February 2025.
        return today.addMonths(-1);
    case Period::Term:
        if (today.month() >= 9) return QDate(today.year(), 9, 1);
        // January still belongs to the term begun the September before: 15 January 2025 gives 1
        // September 2024. February to August fall through to 1 February of the same year.
        if (today.month() == 1) return QDate(today.year() - 1, 9, 1);
        return QDate(today.year(), 2, 1);
    case Period::All:
        return std::nullopt;
    }
    return std::nullopt;
}

// Keeps a running sum: each value is added and the one that leaves the window is taken off, so the
// cost does not grow with the window. With a window of 2, the values 10, 20, 30 give 10, 15, 25.
// The window must be at least 1, as it limits the divisor.
QList<double> movingAverage(const QList<double> &values, int window)
{
    QList<double> out;
    out.reserve(values.size());
    double sum = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        sum += values[i];
        if (i >= window) sum -= values[i - window];
        out.append(sum / double(std::min<qsizetype>(i + 1, window)));
    }
    return out;
}

int GroupChart::withRuns() const
{
    return int(
        std::count_if(students.begin(), students.end(), [](const StudentSummary &s) { return s.runs > 0; }));
}

namespace {
// The table and key of a source: fixed names, never from outside.
struct Table {
    const char *name;
    const char *key;
};
Table tableOf(Source source)
{
    return source == Source::Results ? Table{"results", "id_result"} : Table{"practice", "id_practice"};
}

// The condition on a run's date, and its parameter, for a period.
QString since(Period period, const QDate &today, const QString &column, QVariantList &params)
{
    // An empty result means no condition and leaves the parameters untouched. Otherwise exactly
    // one value is appended, to match the one placeholder in the returned text.
    const std::optional<QDate> start = periodStart(period, today);
    if (!start) return QString();
    // Midnight, together with >=, takes in the whole first day.
    params << start->toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    return QStringLiteral(" and %1 >= ?").arg(column);
}

using db::FieldDef;
using db::FieldType;
} // namespace

std::optional<qint64> groupOf(db::Database &database, qint64 idStudent)
{
    const QVariant group =
        database.scalar(QStringLiteral("select id_group from student where id_student = ?"), {idStudent});
    // A student without a group gives none as well, just like a student who is gone.
    return group.isNull() || !group.isValid() ? std::nullopt : std::optional<qint64>(group.toLongLong());
}

StudentChart readStudent(db::Database &database, qint64 idStudent, Source source, Period period,
                         const QDate &today)
{
    StudentChart chart;
    chart.idStudent = idStudent;
    db::Database::Use use(database);
    // The left join still finds a student whose group has no row.
    const db::RowStore who =
        database.select(QStringLiteral("select s.name, s.id_group, g.name group_name from student s left "
                                       "join \"group\" g on g.id_group = "
                                       "s.id_group where s.id_student = ?"),
                        {idStudent},
                        {FieldDef{QStringLiteral("name"), FieldType::Text},
                         FieldDef{QStringLiteral("id_group"), FieldType::Integer},
                         FieldDef{QStringLiteral("group_name"), FieldType::Text}});
    if (who.rowCount() == 0) return chart;
    chart.found = true;
    chart.name = who.text(0, 0);
    chart.idGroup = who.integer(0, 1);
    chart.groupName = who.text(0, 2);

    const Table t = tableOf(source);
    const QList<FieldDef> fields{FieldDef{QStringLiteral("date"), FieldType::DateTime},
                                 FieldDef{QStringLiteral("cpm"), FieldType::Float},
                                 FieldDef{QStringLiteral("accuracy"), FieldType::Float}};
    QVariantList params{idStudent};
    // The call to since() appends the date while this text is built, after the student's id
    // already in the list. The parameters are therefore complete only once this statement is done.
    // The key settles the order of runs with the same date.
    const QString sql =
        QStringLiteral("select date, cpm, accuracy from %1 where id_student = ? and date is not "
                       "null and cpm is not null%2 order by date, %3")
            .arg(QLatin1String(t.name), since(period, today, QStringLiteral("date"), params),
                 QLatin1String(t.key));
    const db::RowStore runs = database.select(sql, params, fields);
    QList<double> cpm;
    for (int r = 0; r < runs.rowCount(); ++r) {
        // A run whose figures or date are out of range has nothing to draw.
        if (runs.isNull(r, 0) || runs.isNull(r, 1) || runs.isOutOfRange(r, 2)) continue;
        chart.points.append(Point{runs.value(r, 0).toDateTime(), runs.number(r, 1), runs.number(r, 2)});
        // Appended in step with the points, so cpmAverage[i] belongs to points[i]; a skipped run
        // enters neither list.
        cpm.append(runs.number(r, 1));
    }
    chart.cpmAverage = movingAverage(cpm, AverageWindow);

    // The average is over runs, not students: three runs at 100 by one student and one at 200 by
    // another give 125, not 150. The charted student's own runs count too.
    QVariantList groupParams{chart.idGroup};
    const QString groupSql =
        QStringLiteral("select count(*) n, avg(r.cpm) cpm, avg(r.accuracy) accuracy from %1 r join student s "
                       "on s.id_student = "
                       "r.id_student where s.id_group = ? and r.date is not null and r.cpm is not null%2")
            .arg(QLatin1String(t.name), since(period, today, QStringLiteral("r.date"), groupParams));
    const db::RowStore group = database.select(groupSql, groupParams,
                                               {FieldDef{QStringLiteral("n"), FieldType::Integer},
                                                FieldDef{QStringLiteral("cpm"), FieldType::Float},
                                                FieldDef{QStringLiteral("accuracy"), FieldType::Float}});
    // An aggregate without grouping returns one row even when no run matches, with a count of 0
    // and null averages; the group's figures then stay unset.
    if (group.rowCount() == 1 && group.integer(0, 0) > 0 && !group.isNull(0, 1)) {
        chart.groupCpm = group.number(0, 1);
        if (!group.isNull(0, 2)) chart.groupAccuracy = group.number(0, 2);
    }
    return chart;
}

GroupChart readGroup(db::Database &database, qint64 idGroup, Source source, Period period, const QDate &today)
{
    GroupChart chart;
    chart.idGroup = idGroup;
    db::Database::Use use(database);
    const db::RowStore group =
        database.select(QStringLiteral("select name from \"group\" where id_group = ?"), {idGroup},
                        {FieldDef{QStringLiteral("name"), FieldType::Text}});
    if (group.rowCount() == 0) return chart;
    chart.found = true;
    chart.name = group.text(0, 0);

    const Table t = tableOf(source);
    QVariantList params;
    // The period's condition belongs to the join, so a student without runs in it is still listed.
    const QString period_ = since(period, today, QStringLiteral("r.date"), params);
    // Here the date's placeholder stands in the join, ahead of the group's in the where clause, so
    // the group id must be appended after since() has run.
    params << idGroup;
    const QString sql =
        QStringLiteral(
            "select s.id_student, s.name, r.date, r.cpm, r.accuracy from student s left join %1 r on "
            "r.id_student = s.id_student and r.date is not null and r.cpm is not null%2 where "
            "s.id_group = ? order by s.id_student, r.date, r.%3")
            .arg(QLatin1String(t.name), period_, QLatin1String(t.key));
    const db::RowStore rows = database.select(sql, params,
                                              {FieldDef{QStringLiteral("id_student"), FieldType::Integer},
                                               FieldDef{QStringLiteral("name"), FieldType::Text},
                                               FieldDef{QStringLiteral("date"), FieldType::DateTime},
                                               FieldDef{QStringLiteral("cpm"), FieldType::Float},
                                               FieldDef{QStringLiteral("accuracy"), FieldType::Float}});
    double accuracySum = 0;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const qint64 id = rows.integer(r, 0);
        // Rows come ordered by student, so a change of id starts the next summary. A student
        // without runs has a single row with a null date: the summary is added here, then the row
        // is skipped below and runs stays 0.
        if (chart.students.isEmpty() || chart.students.last().idStudent != id) {
            StudentSummary s;
            s.idStudent = id;
            s.name = rows.text(r, 1);
            chart.students.append(s);
            accuracySum = 0;
        }
        if (rows.isNull(r, 2) || rows.isNull(r, 3) || rows.isOutOfRange(r, 4)) continue;
        StudentSummary &s = chart.students.last();
        ++s.runs;
        // Overwritten by each later run; as rows are in date order, the last one kept is the
        // latest.
        s.latestCpm = rows.number(r, 3);
        s.latestAccuracy = rows.number(r, 4);
        // The first run sets the best speed outright, so the initial 0 is never compared.
        s.bestCpm = s.runs == 1 ? s.latestCpm : std::max(s.bestCpm, s.latestCpm);
        accuracySum += rows.number(r, 4);
        s.averageAccuracy = accuracySum / s.runs;
    }
    QCollator collator;
    std::stable_sort(chart.students.begin(), chart.students.end(),
                     [&](const StudentSummary &a, const StudentSummary &b) {
                         // Students with runs must be split off first, since the latest speed of
                         // the others is only the initial 0 and would sort them to the front.
                         // Latest speeds of 120, none and 80 come out as 80, 120, none. Equal
                         // speeds go by name in the locale's order, and the stable sort leaves
                         // namesakes in order of id.
                         if ((a.runs > 0) != (b.runs > 0)) return a.runs > 0;
                         if (a.runs > 0 && a.latestCpm != b.latestCpm) return a.latestCpm < b.latestCpm;
                         return collator.compare(a.name, b.name) < 0;
                     });
    return chart;
}

} // namespace progress
