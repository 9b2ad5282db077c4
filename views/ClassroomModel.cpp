/*
 * Turns readings of the classroom into list rows and words the texts of a tile. setSeats merges a
 * new reading into the rows held and keeps the time it was taken; data then answers from the
 * stored seats and builds its texts on demand. Ages and days are measured against that stored
 * time, not the clock, so the tiles of one reading agree with each other.
 */
#include "views/ClassroomModel.h"

#include "data/DataModule.h"
#include "data/Images.h"
#include "platform/db/DisplayFormat.h"

#include <QLocale>

using classroom::Seat;

namespace {
// A row's identity: a student at two computers has two rows, while a change of run, idle mark or
// log-in time leaves the row in place.
bool sameSeat(const Seat &a, const Seat &b)
{
    return a.idStudent == b.idStudent && a.computer == b.computer;
}
} // namespace

// Takes the icons from DM, which must therefore exist before the model is made.
ClassroomModel::ClassroomModel(QObject *parent)
    : QAbstractListModel(parent), m_male(DM->ilMain.image(ImageMale)), m_female(DM->ilMain.image(ImageFemale))
{
}

int ClassroomModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_seats.size());
}

QVariant ClassroomModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_seats.size()) return {};
    const Seat &s = m_seats.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return s.name;
    case Qt::DecorationRole:
        return s.female ? m_female : m_male;
    case Qt::ToolTipRole: {
        QStringList lines{s.name, computerText(s), runText(s)};
        // figuresText dereferences the latest run, so it may be asked only when there is one.
        if (s.latest) lines << figuresText(s);
        lines << todayText(s);
        if (s.idle) lines << idleText(s);
        return db::richTextOf(lines.join(QLatin1Char('\n')));
    }
    case StudentRole:
        return s.idStudent;
    case ComputerRole:
        return computerText(s);
    case RunRole:
        return runText(s);
    case FiguresRole:
        return s.latest ? figuresText(s) : QString();
    case TodayRole:
        return todayText(s);
    case IdleRole:
        return s.idle ? idleText(s) : QString();
    default:
        return {};
    }
}

void ClassroomModel::setSeats(const QList<Seat> &seats, const QDateTime &at)
{
    // Set before the row signals, since a view may ask for texts while handling them.
    m_at = at;
    // Both lists are in the tiles' order: one pass takes out the seats that went and puts in the
    // new ones, each run of them at once.
    qsizetype i = 0, j = 0;
    // With old rows A, B, D and new seats A, C, D, A is overwritten, B is removed, C is inserted
    // at row 1 and D is overwritten. Both lists must already be sorted by m_order.
    while (i < m_seats.size() || j < seats.size()) {
        qsizetype gone = i;
        while (gone < m_seats.size() && (j == seats.size() || (!sameSeat(m_seats[gone], seats[j]) &&
                                                               m_order(m_seats[gone], seats[j]))))
            ++gone;
        if (gone > i) {
            // The last row is inclusive: with i = 1 and gone = 3, rows 1 to 2 go.
            beginRemoveRows(QModelIndex(), int(i), int(gone - 1));
            m_seats.remove(i, gone - i);
            endRemoveRows();
            continue;
        }
        qsizetype fresh = j;
        while (fresh < seats.size() && (i == m_seats.size() || (!sameSeat(m_seats[i], seats[fresh]) &&
                                                                m_order(seats[fresh], m_seats[i]))))
            ++fresh;
        if (fresh > j) {
            beginInsertRows(QModelIndex(), int(i), int(i + fresh - j - 1));
            for (qsizetype k = j; k < fresh; ++k)
                m_seats.insert(i + k - j, seats[k]);
            endInsertRows();
            i += fresh - j;
            j = fresh;
            continue;
        }
        // Both indexes are in range here: had either list run out, one of the branches above would
        // have taken the rest of the other.
        m_seats[i++] = seats[j++];
    }
    // Every row is announced, even where the seat is the same, because the new m_at alone changes
    // texts such as "5 min ago".
    if (!m_seats.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_seats.size()) - 1));
}

int ClassroomModel::rowOfStudent(qint64 idStudent) const
{
    // The first match wins for a student with several rows.
    for (qsizetype r = 0; r < m_seats.size(); ++r)
        if (m_seats[r].idStudent == idStudent) return int(r);
    return -1;
}

QString ClassroomModel::computerText(const Seat &s) const
{
    const QLocale locale;
    // A log-in of another day says its day.
    const QString since = !s.since.isValid() ? QString()
                          : s.since.date() == m_at.date()
                              ? locale.toString(s.since.time(), QLocale::ShortFormat)
                              : locale.toString(s.since, QLocale::ShortFormat);
    // The two-argument form of arg fills both places in one pass, so a percent sign in the
    // computer's name is not taken for a place.
    return since.isEmpty() ? s.computer : tr("%1 · since %2").arg(s.computer, since);
}

QString ClassroomModel::runText(const Seat &s) const
{
    if (!s.latest) return tr("No practice runs yet");
    const classroom::Run &run = *s.latest;
    if (run.lesson) {
        const QString lesson = tr("Lesson %1").arg(run.idLesson);
        return run.title.isEmpty() ? lesson : tr("%1: %2").arg(lesson, run.title);
    }
    if (!run.title.isEmpty() && !run.file.isEmpty()) return tr("%1 (%2)").arg(run.title, run.file);
    return !run.title.isEmpty() ? run.title : !run.file.isEmpty() ? run.file : tr("Exercise");
}

QString ClassroomModel::figuresText(const Seat &s) const
{
    const QLocale locale;
    const classroom::Run &run = *s.latest;
    const QString cpm = tr("%1 CPM").arg(locale.toString(qRound(run.cpm)));
    const QString ago = agoText(run.when);
    // Without an accuracy its part is dropped: "183 CPM · just now" rather than "183 CPM · 97.5% ·
    // just now".
    if (!run.accuracy) return tr("%1 · %2").arg(cpm, ago);
    return tr("%1 · %2% · %3").arg(cpm, locale.toString(*run.accuracy, 'f', 1), ago);
}

QString ClassroomModel::todayText(const Seat &s) const
{
    if (s.todayRuns == 0) return tr("Today: no runs");
    const QString best = QLocale().toString(qRound(s.todayBest));
    // English needs no translation: its singular has a text of its own.
    if (s.todayRuns == 1) return tr("Today: 1 run, best %1 CPM").arg(best);
    return tr("Today: %n runs, best %1 CPM", nullptr, s.todayRuns).arg(best);
}

QString ClassroomModel::idleText(const Seat &s) const
{
    // Whole minutes, rounded down: 359 seconds give 5.
    return tr("Idle %1 min").arg(s.quietSeconds / 60);
}

QString ClassroomModel::agoText(const QDateTime &when) const
{
    // A run stamped later than the reading gives a negative number and also reads "just now".
    const qint64 seconds = when.secsTo(m_at);
    if (seconds < 60) return tr("just now");
    if (seconds < 3600) return tr("%1 min ago").arg(seconds / 60);
    // The day counts only from an hour on: at 00:30 a run of 23:45 is "45 min ago", but one of
    // 23:00 shows its date.
    if (when.date() == m_at.date()) return tr("%1 h ago").arg(seconds / 3600);
    return QLocale().toString(when.date(), QLocale::ShortFormat);
}
