/*
 * Paints the summary figures in line with the columns of the tree view above. It keeps no copy of
 * figures or positions: both are asked of the model and the view's header at each paint or tool
 * tip, and the signals connected in the constructor only trigger a repaint. Painting and tool tips
 * share text() and cellRect(), so a tip belongs to the cell that is drawn.
 */
#include "platform/grid/GridFooter.h"

#include "platform/db/DisplayFormat.h"
#include "platform/lists/GridModel.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

namespace grid {

GridFooter::GridFooter(GridModel *model, QTreeView *rows, QWidget *parent)
    : QWidget(parent), m_model(model), m_rows(rows)
{
    setObjectName(QStringLiteral("Footer"));
    auto repaint = [this] { update(); };
    connect(model, &GridModel::summariesChanged, this, repaint);
    connect(rows->header(), &QHeaderView::sectionResized, this, repaint);
    connect(rows->header(), &QHeaderView::sectionMoved, this, repaint);
    connect(rows->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
}

QSize GridFooter::sizeHint() const
{
    // The 8 extra pixels leave air around the text: a font 16 high gives a footer of 24, and
    // cellRect takes 4 of those off again.
    return QSize(200, fontMetrics().height() + 8);
}

QString GridFooter::text(int column) const
{
    return m_model->summaryText(column);
}

QRect GridFooter::cellRect(int column) const
{
    const QHeaderView *h = m_rows->header();
    if (h->isSectionHidden(column)) return {};
    // Header positions count from the rows' viewport, so its left edge is first converted to
    // footer coordinates by way of the common parent; mapTo needs that parent to be an ancestor of
    // the view. With an offset of 1, a section at 100 that is 80 wide gives a cell from x 104, 74
    // wide. Scrolling is already part of sectionViewportPosition.
    const int offset = m_rows->viewport()->mapTo(parentWidget(), QPoint(0, 0)).x() - x();
    return QRect(offset + h->sectionViewportPosition(column) + 3, 2, h->sectionSize(column) - 6,
                 height() - 4);
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    for (int c = 1; c < m_model->columnCount(); ++c) {
        const QString t = text(c);
        const QRect r = cellRect(c);
        // Hidden columns come back as an empty rectangle and are skipped here.
        if (t.isEmpty() || r.isEmpty()) continue;
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r, Qt::AlignVCenter | Qt::AlignRight, t);
        // The label goes first when there is room for both.
        const QString label = summaryLabel(m_model->summary(c)) + QLatin1Char(':');
        if (fontMetrics().horizontalAdvance(label + QLatin1Char(' ') + t) <= r.width()) {
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, label);
        }
    }
}

bool GridFooter::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        for (int c = 1; c < m_model->columnCount(); ++c) {
            if (text(c).isEmpty() || !cellRect(c).contains(help->pos())) continue;
            const QString caption = m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            const QString what = m_model->summary(c) == Summary::Count ? tr("number of rows") : tr("average");
            QToolTip::showText(help->globalPos(),
                               db::richTextOf(QStringLiteral("%1, %2: %3").arg(caption, what, text(c))), this,
                               cellRect(c));
            return true;
        }
        // Between the figures an older tip is taken down rather than left standing.
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

} // namespace grid
