/*
 * Draws the grouping levels as a row of chips and turns mouse and drag actions on them into
 * signals. The widget keeps no copy of the grouping: painting, hit testing and drop positions are
 * worked out from the model's current list, and its groupingChanged signal triggers a repaint.
 * Drags carry a text payload, "column:" or "group:" followed by a number, which the drop handler
 * reads to choose the signal. A press is remembered until it becomes a drag or a click.
 */
#include "platform/grid/GroupByBox.h"

#include "platform/lists/GridModel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace grid {

GroupByBox::GroupByBox(GridModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    connect(model, &GridModel::groupingChanged, this, qOverload<>(&QWidget::update));
    setObjectName(QStringLiteral("GroupByBox"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Mid).lighter(140));
    setPalette(pal);
}

QSize GroupByBox::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 18);
}

QString GroupByBox::caption(int level) const
{
    return m_model->headerData(m_model->grouping().at(level).column, Qt::Horizontal, Qt::DisplayRole)
        .toString();
}

// Adds up the widths of the chips before it, so each lookup measures captions from the left. With
// caption widths 50 and 40, chip 0 starts at 6 and is 80 wide, and chip 1 starts at 6 + 80 + 8 =
// 94. A level past the last gives an empty rectangle where the next chip would begin.
QRect GroupByBox::chipRect(int level) const
{
    int x = 6;
    const QList<SortKey> &g = m_model->grouping();
    for (int i = 0; i < g.size(); ++i) {
        const int w = fontMetrics().horizontalAdvance(caption(i)) + 30;
        if (i == level) return QRect(x, 4, w, height() - 8);
        x += w + 8;
    }
    return QRect(x, 4, 0, height() - 8);
}

int GroupByBox::levelAt(const QPoint &pos) const
{
    for (int i = 0; i < m_model->grouping().size(); ++i)
        if (chipRect(i).contains(pos)) return i;
    return -1;
}

// The middle of a chip divides "before it" from "after it", so the result runs from 0 to the
// number of levels, the latter meaning at the end.
int GroupByBox::insertPosition(const QPoint &pos) const
{
    const int n = int(m_model->grouping().size());
    for (int i = 0; i < n; ++i)
        if (pos.x() < chipRect(i).center().x()) return i;
    return n;
}

void GroupByBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QList<SortKey> &g = m_model->grouping();
    if (g.isEmpty()) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   tr("Drag a column header here to group by that column"));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < g.size(); ++i) {
        const QRect r = chipRect(i);
        if (i > 0) {
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(chipRect(i - 1).right(), r.center().y(), r.left(), r.center().y());
        }
        p.setPen(palette().color(QPalette::Dark));
        p.setBrush(palette().color(QPalette::Button));
        p.drawRoundedRect(r, 3, 3);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r.adjusted(8, 0, -18, 0), Qt::AlignVCenter | Qt::AlignLeft, caption(i));
        const QPointF c(r.right() - 10, r.center().y());
        QPolygonF tri;
        if (g[i].ascending)
            tri << c + QPointF(-4, 2) << c + QPointF(4, 2) << c + QPointF(0, -3);
        else
            tri << c + QPointF(-4, -2) << c + QPointF(4, -2) << c + QPointF(0, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Dark));
        p.drawPolygon(tri);
    }
}

void GroupByBox::mousePressEvent(QMouseEvent *e)
{
    m_pressPos = e->position().toPoint();
    m_pressed = e->button() == Qt::LeftButton ? levelAt(m_pressPos) : -1;
}

void GroupByBox::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressed < 0 || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int level = m_pressed;
    // Cleared before exec, which runs its own event loop, so that a release after the drag does
    // not also count as a click and turn the order round.
    m_pressed = -1;
    auto *drag = new QDrag(this);
    drag->setMimeData(columnMime(QStringLiteral("group:%1").arg(level)));
    drag->setPixmap(grab(chipRect(level)));
    drag->setHotSpot(m_pressPos - chipRect(level).topLeft());
    // Dropped anywhere but on the box, the column is no longer grouped by.
    if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction && !rect().contains(mapFromGlobal(QCursor::pos())))
        Q_EMIT ungroupRequested(level);
}

void GroupByBox::mouseReleaseEvent(QMouseEvent *e)
{
    const int level = levelAt(e->position().toPoint());
    // A click on a chip turns its order round.
    if (e->button() == Qt::LeftButton && level >= 0 && level == m_pressed) Q_EMIT orderToggled(level);
    m_pressed = -1;
}

void GroupByBox::dragEnterEvent(QDragEnterEvent *e)
{
    if (!payloadOf(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void GroupByBox::dragMoveEvent(QDragMoveEvent *e)
{
    if (!payloadOf(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void GroupByBox::dropEvent(QDropEvent *e)
{
    const QString p = payloadOf(e->mimeData());
    const int at = insertPosition(e->position().toPoint());
    if (p.startsWith(QLatin1String("column:"))) {
        Q_EMIT groupRequested(p.mid(7).toInt(), at);
    } else if (p.startsWith(QLatin1String("group:"))) {
        const int from = p.mid(6).toInt();
        // The insert position was counted with the dragged chip still in place. Moving chip 0 to
        // position 2 therefore sends level 1, since taking the chip out shifts the later ones
        // left.
        Q_EMIT groupMoved(from, at > from ? at - 1 : at);
    } else {
        return;
    }
    e->acceptProposedAction();
}

} // namespace grid
