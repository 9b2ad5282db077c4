#include "platform/grid/GridFooter.h"

#include "platform/grid/GridView.h"

#include <QPainter>

namespace grid {

GridFooter::GridFooter(GridView *view) : QWidget(view), m_view(view)
{
    setObjectName(QStringLiteral("Footer"));
}

QSize GridFooter::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 8);
}

QString GridFooter::text(int column) const
{
    return m_texts.value(column);
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    QHeaderView *h = m_view->header();
    const int offset = m_view->tree()->viewport()->mapTo(m_view, QPoint(0, 0)).x() - x();
    p.setPen(palette().color(QPalette::ButtonText));
    for (int c = 1; c < m_view->gridModel()->columnCount(); ++c) {
        if (h->isSectionHidden(c)) continue;
        const QString t = text(c);
        if (t.isEmpty()) continue;
        const QRect r(offset + h->sectionViewportPosition(c) + 3, 2, h->sectionSize(c) - 6, height() - 4);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignRight, t);
    }
}

// ---------------------------------------------------------------------------------------------

} // namespace grid
