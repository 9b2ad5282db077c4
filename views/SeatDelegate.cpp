/*
 * Draws one seat as a rounded tile and tells the view how much room it takes. Everything shown
 * comes from the index's data roles, and nothing is kept between calls. Painting goes from the
 * background to the icon, then the idle badge, the name and the remaining rows; the badge comes
 * before the name because it decides how much width the name has left. Size and painting rest on
 * the same constants and font metrics, so a change to the layout has to be made in both.
 */
#include "views/SeatDelegate.h"

#include "views/ClassroomModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int Padding = 6;
constexpr int IconSize = 24;
// The name line plus the four rows of the table in paint; a row added there needs this raised too,
// or it runs past the tile.
constexpr int TextLines = 5;
// Room for a name and a computer of about thirty characters.
constexpr int TextColumns = 30;

QFont boldOf(const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}
} // namespace

QSize SeatDelegate::tileSize(const QFont &font)
{
    const QFontMetrics fm(font);
    const QFontMetrics bold(boldOf(font));
    // With an average character width of 7 this gives 12 + 24 + 6 + 210 = 252 pixels.
    const int width = 2 * Padding + IconSize + Padding + fm.averageCharWidth() * TextColumns;
    const int height = 2 * Padding + std::max(IconSize, bold.height()) + (TextLines - 1) * fm.lineSpacing();
    return {width, height};
}

QColor SeatDelegate::idleColor()
{
    return QColor(0xff, 0xe9, 0xb0);
}

QSize SeatDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return tileSize(option.font);
}

void SeatDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const QPalette &pal = option.palette;
    // A non-empty idle text is what makes a seat idle; the same text is later drawn in the badge.
    const bool idle = !index.data(ClassroomModel::IdleRole).toString().isEmpty();
    const bool selected = option.state & QStyle::State_Selected;
    const bool current = option.state & QStyle::State_HasFocus;
    // The inset keeps the widest border inside the cell, since half of the 2.5 pen, 1.25, falls
    // outside the path.
    const QRectF tile = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
    // The painter is shared with the view's other items, so the pen, brush, font and hints changed
    // below are put back by restore.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(
        QPen(selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), selected ? 2.5 : 1));
    painter->setBrush(idle ? idleColor() : pal.color(QPalette::Base));
    painter->drawRoundedRect(tile, 6, 6);
    if (current && !selected) {
        painter->setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(tile.adjusted(2, 2, -2, -2), 4, 4);
    }
    painter->setRenderHint(QPainter::Antialiasing, false);

    const QRect inner = option.rect.adjusted(Padding, Padding, -Padding, -Padding);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    icon.paint(painter, QRect(inner.topLeft(), QSize(IconSize, IconSize)));
    const int textLeft = inner.left() + IconSize + Padding;
    // The idle background is a fixed light colour, so its text colours are fixed too; palette text
    // could be light in a dark theme.
    const QColor text = idle ? QColor(Qt::black) : pal.color(QPalette::Text);
    const QColor quiet = idle ? QColor(0x55, 0x4a, 0x2a) : pal.color(QPalette::PlaceholderText);

    // The name beside the picture, the idle mark at the right of the same line.
    const QFont bold = boldOf(option.font);
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics fm(option.font);
    int right = inner.right();
    const QString idleMark = index.data(ClassroomModel::IdleRole).toString();
    const int firstLine = std::max(IconSize, boldMetrics.height());
    if (!idleMark.isEmpty()) {
        const int w = fm.horizontalAdvance(idleMark) + 10;
        // QRect's right edge is inclusive, hence the + 1: with right 199 and w 50 the badge covers
        // 150 to 199, and the name must then end at 146.
        const QRect badge(right - w + 1, inner.top() + (firstLine - fm.height() - 2) / 2, w, fm.height() + 2);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xc2, 0x6a, 0x00));
        painter->drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::white);
        painter->setFont(option.font);
        painter->drawText(badge, Qt::AlignCenter, idleMark);
        right = badge.left() - 4;
    }
    painter->setFont(bold);
    painter->setPen(text);
    const QRect nameRect(textLeft, inner.top(), right - textLeft + 1, firstLine);
    painter->drawText(
        nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));

    // The other lines under the picture and the name, the full width of the tile.
    painter->setFont(option.font);
    int y = inner.top() + firstLine;
    const int width = inner.width();
    const std::pair<int, bool> lines[] = {{ClassroomModel::ComputerRole, true},
                                          {ClassroomModel::RunRole, false},
                                          {ClassroomModel::FiguresRole, false},
                                          {ClassroomModel::TodayRole, true}};
    for (const auto &[role, secondary] : lines) {
        const QString line = index.data(role).toString();
        painter->setPen(secondary ? quiet : text);
        painter->drawText(QRect(inner.left(), y, width, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(line, Qt::ElideRight, width));
        // Moves on even when the text is empty, so each row keeps its place in every tile.
        y += fm.lineSpacing();
    }
    painter->restore();
}
