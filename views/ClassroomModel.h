#pragma once

#include "data/Classroom.h"

#include <QAbstractListModel>
#include <QIcon>

// The seats of the classroom view, one row each in the tiles' order, and the texts a tile shows.
// A new reading changes only the rows that changed, so the current tile and the scrolling stay.
class ClassroomModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        StudentRole = Qt::UserRole + 1,
        ComputerRole, // the computer and since when the student is logged in
        RunRole,      // the latest run's lesson or file
        FiguresRole,  // its speed and accuracy, and how long ago
        TodayRole,    // today's runs and best speed
        IdleRole,     // the idle mark; empty while the student practises
    };

    explicit ClassroomModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setSeats(const QList<classroom::Seat> &seats, const QDateTime &at);
    const classroom::Seat &seat(int row) const { return m_seats.at(row); }
    // When the seats were read: how long ago is said from then.
    const QDateTime &readAt() const { return m_at; }
    int rowOfStudent(qint64 idStudent) const;

private:
    QString computerText(const classroom::Seat &s) const;
    QString runText(const classroom::Seat &s) const;
    QString figuresText(const classroom::Seat &s) const;
    QString todayText(const classroom::Seat &s) const;
    QString idleText(const classroom::Seat &s) const;
    QString agoText(const QDateTime &when) const;

    QList<classroom::Seat> m_seats;
    QDateTime m_at;
    classroom::SeatOrder m_order;
    QIcon m_male, m_female;
};
