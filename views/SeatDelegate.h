#pragma once

#include <QStyledItemDelegate>

// Paints a seat of the classroom as a tile: the sex picture and the name, the computer, the latest
// run and today's runs, and the idle mark. Only the tiles in sight are painted, each with a few
// lines of text, so a room of hundreds scrolls as smoothly as a plain list.
class SeatDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The size of every tile in a view of this font.
    static QSize tileSize(const QFont &font);
    // The background of a tile whose student is idle.
    static QColor idleColor();
};
