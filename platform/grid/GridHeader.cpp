/*
 * Draws column captions with sort marks and a filter button, and turns mouse actions on them into
 * signals. A press records the section and position, and the moves and the release that follow are
 * judged against that record: a short click asks for sorting, a drag out of the header starts a
 * group drag, and the rest is left to QHeaderView, which resizes and moves sections. Sorting and
 * filters are read from the model while painting; the header changes neither and only reports what
 * the user asked for.
 */
#include "platform/grid/GridHeader.h"

#include "platform/db/DisplayFormat.h"
#include "platform/lists/GridModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QToolTip>

namespace grid {

namespace {
// Pixel widths shared by captionRect and paintSection; the caption stays clear of the marks only
// as long as both use the same ones.
constexpr int FilterButtonWidth = 14;
constexpr int SortMarkWidth = 12;
constexpr int SortNumberWidth = 8;
} // namespace

GridHeader::GridHeader(GridModel *model, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_model(model)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    // Keeps the indicator column in first place when the user rearranges columns.
    setFirstSectionMovable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAcceptDrops(true);
    setMinimumSectionSize(14);
    auto repaint = [this] { viewport()->update(); };
    connect(model, &GridModel::sortingChanged, this, repaint);
    connect(model, &GridModel::filtersChanged, this, repaint);
}

// The area that takes the click, in viewport coordinates. It has to agree with the rectangle
// painted in paintSection.
QRect GridHeader::filterButtonRect(int logical) const
{
    const int x = sectionViewportPosition(logical);
    const int w = sectionSize(logical);
    return QRect(x + w - FilterButtonWidth - 2, 0, FilterButtonWidth, height()).adjusted(0, 3, 0, -3);
}

QRect GridHeader::captionRect(int logical, const QRect &section) const
{
    // The filter button takes 14 + 4 = 18 pixels in each column. A single sort key adds 12 for its
    // triangle, making 30; among several keys the number adds 8 more, making 38. A section 100
    // wide with a margin of 4 then leaves 58 for the caption.
    int marks = FilterButtonWidth + 4;
    const QList<SortKey> &sorting = m_model->sorting();
    for (const SortKey &k : sorting)
        if (k.column == logical) marks += SortMarkWidth + (sorting.size() > 1 ? SortNumberWidth : 0);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    return section.adjusted(margin, 0, -marks, 0);
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    // The section is drawn by the style without its text, then the caption in the room the marks
    // leave, so a narrow column cuts its caption short instead of writing over them.
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logical;
    opt.text.clear();
    opt.sortIndicator = QStyleOptionHeader::None;
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    if (logical == GridModel::IndicatorColumn) return;
    painter->save();
    const QRect caption = captionRect(logical, rect);
    const QString text = m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
                      fontMetrics().elidedText(text, Qt::ElideRight, caption.width()));
    // Sort marks, numbered when there are several sort keys.
    const QList<SortKey> &sorting = m_model->sorting();
    // The position in the sorting list is the key's rank, so the second key is marked 2.
    for (int i = 0; i < sorting.size(); ++i) {
        if (sorting[i].column != logical) continue;
        const QRect r(rect.right() - FilterButtonWidth - 4 - SortMarkWidth, rect.top(), SortMarkWidth,
                      rect.height());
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
            // The smaller font stays set on the painter until the restore at the end of the
            // method.
            QFont f = painter->font();
            f.setPointSizeF(f.pointSizeF() * 0.7);
            painter->setFont(f);
            painter->setPen(palette().color(QPalette::Text));
            painter->drawText(QRect(r.left() - SortNumberWidth, rect.top(), SortNumberWidth, rect.height()),
                              Qt::AlignCenter, QString::number(i + 1));
        }
    }
    // The filter button: a small arrow, drawn strong on a tinted ground when the column is filtered.
    const bool filtered = m_model->filters().contains(logical);
    // Same place as filterButtonRect, though counted from right(), which is one less than x plus
    // width: a section at 100 that is 80 wide has right() 179, and both ways give x = 164.
    const QRect b(rect.right() - FilterButtonWidth - 1, rect.top() + 3, FilterButtonWidth, rect.height() - 6);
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

bool GridHeader::viewportEvent(QEvent *e)
{
    // A caption cut short shows in full as a tool tip.
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const int logical = logicalIndexAt(help->pos());
        if (logical > 0) {
            const QRect section(sectionViewportPosition(logical), 0, sectionSize(logical), height());
            const QString text = m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
            // Measured against the same room paintSection gives the caption, so a tip appears just
            // when the caption is elided.
            if (fontMetrics().horizontalAdvance(text) > captionRect(logical, section).width()) {
                QToolTip::showText(help->globalPos(), db::richTextOf(text), this, section);
                return true;
            }
        }
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QHeaderView::viewportEvent(e);
}

void GridHeader::mousePressEvent(QMouseEvent *e)
{
    const int logical = logicalIndexAt(e->position().toPoint());
    // A press on the filter button never reaches QHeaderView, so it can't begin a resize, a move
    // or a sort.
    if (e->button() == Qt::LeftButton && logical > 0 &&
        filterButtonRect(logical).contains(e->position().toPoint())) {
        Q_EMIT filterButtonClicked(logical);
        return;
    }
    m_pressPos = e->position().toPoint();
    // A press on a border resizes; it is not a click on the caption.
    m_pressed = e->button() == Qt::LeftButton && !onBorder(m_pressPos) ? logical : -1;
    m_dragged = false;
    QHeaderView::mousePressEvent(e);
}

bool GridHeader::onBorder(const QPoint &pos) const
{
    // A section's left border is the right border of the shown one before it, so checking right
    // edges is enough. With a grip margin of 4, a border at 200 claims positions 195 to 205.
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this) + 1;
    for (int v = 0; v < count(); ++v) {
        const int logical = logicalIndex(v);
        if (isSectionHidden(logical)) continue;
        const int right = sectionViewportPosition(logical) + sectionSize(logical);
        if (std::abs(pos.x() - right) <= grip) return true;
    }
    return false;
}

void GridHeader::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The second press of a double click on a caption is not a second sort click.
    QHeaderView::mouseDoubleClickEvent(e);
    // Qt sends press, release, double click, release. Clearing the section here makes the last
    // release fail the click test, so one double click sorts once.
    m_pressed = -1;
}

void GridHeader::mouseMoveEvent(QMouseEvent *e)
{
    // Dragged down or up out of the header: the column goes to the group-by box.
    if ((e->buttons() & Qt::LeftButton) && m_pressed > 0 && !m_dragged &&
        std::abs(e->position().toPoint().y() - m_pressPos.y()) > height()) {
        // Set before the drag starts, as exec() below runs its own event loop and further moves
        // must not start a second drag. With a header 24 high and a press at y = 10, the drag
        // begins at y = 35 or y = -15.
        m_dragged = true;
        startGroupDrag();
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void GridHeader::startGroupDrag()
{
    const int logical = m_pressed;
    const QRect section(sectionViewportPosition(logical), 0, sectionSize(logical), height());
    // The section drawn afresh, as it looks at rest, for the picture under the cursor.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and told its ratio, so it stays sharp on scaled
    // screens: 100 by 24 at a ratio of 1.5 becomes 150 by 36.
    QPixmap picture(section.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(palette().color(QPalette::Button));
    {
        QPainter p(&picture);
        paintSection(&p, QRect(QPoint(0, 0), section.size()), logical);
    }
    // The header's own move of the section ends where it began, so nothing of it stays painted.
    QMouseEvent back(QEvent::MouseMove, QPointF(m_pressPos), mapToGlobal(m_pressPos), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The base class handlers are called directly, not through this class's overrides, so the
    // made-up release can't emit sortRequested.
    QHeaderView::mouseMoveEvent(&back);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos), mapToGlobal(m_pressPos),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QHeaderView::mouseReleaseEvent(&release);
    viewport()->update();
    auto *drag = new QDrag(this);
    // The payload carries the logical index, which stays the same when columns are moved on
    // screen.
    drag->setMimeData(columnMime(QStringLiteral("column:%1").arg(logical)));
    drag->setPixmap(picture);
    // The picture hangs from the cursor at the point where the section was grabbed.
    drag->setHotSpot(m_pressPos - section.topLeft());
    drag->exec(Qt::MoveAction);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    // Looked up before QHeaderView handles the release, which can finish a move and put another
    // section under the cursor.
    const int logical = logicalIndexAt(e->position().toPoint());
    // A click has to end on the section where it began and within the platform's drag distance;
    // anything longer counts as a move of the column.
    const bool click =
        !m_dragged && logical == m_pressed && logical > 0 &&
        (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance();
    QHeaderView::mouseReleaseEvent(e);
    if (click && e->button() == Qt::LeftButton)
        Q_EMIT sortRequested(logical, e->modifiers() & Qt::ShiftModifier);
    m_pressed = -1;
}

void GridHeader::contextMenuEvent(QContextMenuEvent *e)
{
    // Unlike sorting and filtering, the menu is also offered on the indicator column; only a spot
    // outside the sections, index -1, is left alone.
    const int logical = logicalIndexAt(e->pos());
    if (logical < 0) return;
    Q_EMIT menuRequested(logical, e->globalPos());
    e->accept();
}

void GridHeader::dragEnterEvent(QDragEnterEvent *e)
{
    // Group payloads are accepted here; other drags go to the base class.
    if (payloadOf(e->mimeData()).startsWith(QLatin1String("group:")))
        e->acceptProposedAction();
    else
        QHeaderView::dragEnterEvent(e);
}

void GridHeader::dropEvent(QDropEvent *e)
{
    const QString p = payloadOf(e->mimeData());
    if (p.startsWith(QLatin1String("group:"))) {
        // The prefix is 6 characters long, so "group:3" yields 3.
        Q_EMIT ungroupRequested(p.mid(6).toInt());
        e->acceptProposedAction();
        return;
    }
    QHeaderView::dropEvent(e);
}

} // namespace grid
