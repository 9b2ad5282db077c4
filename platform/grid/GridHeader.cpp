#include "platform/grid/GridHeader.h"

#include "platform/grid/GridView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace grid {

GridHeader::GridHeader(GridView *view) : QHeaderView(Qt::Horizontal, view), m_view(view)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAcceptDrops(true);
    setMinimumSectionSize(14);
}

QRect GridHeader::filterButtonRect(int logical) const
{
    const int x = sectionViewportPosition(logical);
    const int w = sectionSize(logical);
    return QRect(x + w - 16, 0, 14, height()).adjusted(0, 3, 0, -3);
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logical);
    painter->restore();
    if (logical == GridModel::IndicatorColumn) return;
    GridModel *m = m_view->gridModel();
    painter->save();
    // Sort marks, numbered when there are several sort keys.
    const QList<SortKey> &sorting = m->sorting();
    for (int i = 0; i < sorting.size(); ++i) {
        if (sorting[i].column != logical) continue;
        const QRect r(rect.right() - 30, rect.top(), 12, rect.height());
        const QPointF c = r.center();
        QPolygonF tri;
        if (sorting[i].ascending)
            tri << c + QPointF(-4, 2) << c + QPointF(4, 2) << c + QPointF(0, -3);
        else
            tri << c + QPointF(-4, -2) << c + QPointF(4, -2) << c + QPointF(0, 3);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::Mid).darker(150));
        painter->drawPolygon(tri);
        if (sorting.size() > 1) {
            QFont f = painter->font();
            f.setPointSizeF(f.pointSizeF() * 0.7);
            painter->setFont(f);
            painter->setPen(palette().color(QPalette::Text));
            painter->drawText(QRect(r.left() - 8, rect.top(), 8, rect.height()), Qt::AlignCenter,
                              QString::number(i + 1));
        }
    }
    // The filter button: a small arrow, drawn strong and underlined when the column is filtered.
    const bool filtered = m->filters().contains(logical);
    const QRect b = QRect(rect.right() - 15, rect.top() + 3, 14, rect.height() - 6);
    if (filtered) painter->fillRect(b, palette().color(QPalette::Highlight).lighter(170));
    const QPointF c = b.center();
    QPolygonF arrow;
    arrow << c + QPointF(-3.5, -1.5) << c + QPointF(3.5, -1.5) << c + QPointF(0, 2.5);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(filtered ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    painter->drawPolygon(arrow);
    painter->restore();
}

void GridHeader::mousePressEvent(QMouseEvent *e)
{
    const int logical = logicalIndexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && logical > 0 &&
        filterButtonRect(logical).contains(e->position().toPoint())) {
        Q_EMIT filterButtonClicked(logical);
        return;
    }
    m_pressPos = e->position().toPoint();
    m_pressed = logical;
    m_dragged = false;
    QHeaderView::mousePressEvent(e);
}

void GridHeader::mouseMoveEvent(QMouseEvent *e)
{
    // Dragged down or up out of the header: the column goes to the group-by box.
    if ((e->buttons() & Qt::LeftButton) && m_pressed > 0 && !m_dragged &&
        std::abs(e->position().toPoint().y() - m_pressPos.y()) > height()) {
        m_dragged = true;
        auto *drag = new QDrag(this);
        drag->setMimeData(columnMime(QStringLiteral("column:%1").arg(m_pressed)));
        drag->exec(Qt::MoveAction);
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    const int logical = logicalIndexAt(e->position().toPoint());
    const bool click =
        !m_dragged && logical == m_pressed && logical > 0 &&
        (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance();
    QHeaderView::mouseReleaseEvent(e);
    if (click && e->button() == Qt::LeftButton)
        m_view->toggleSort(logical, e->modifiers() & Qt::ShiftModifier);
    m_pressed = -1;
}

void GridHeader::dragEnterEvent(QDragEnterEvent *e)
{
    if (payloadOf(e->mimeData()).startsWith(QLatin1String("group:")))
        e->acceptProposedAction();
    else
        QHeaderView::dragEnterEvent(e);
}

void GridHeader::dropEvent(QDropEvent *e)
{
    const QString p = payloadOf(e->mimeData());
    if (p.startsWith(QLatin1String("group:"))) {
        m_view->ungroupLevel(p.mid(6).toInt());
        e->acceptProposedAction();
        return;
    }
    QHeaderView::dropEvent(e);
}

// ---------------------------------------------------------------------------------------------

} // namespace grid
