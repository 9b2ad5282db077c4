#include "platform/grid/GridTree.h"

#include "platform/lists/GridModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

namespace grid {

bool GridTree::commitEditor()
{
    if (state() != EditingState) return false;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor) return false;
    commitData(editor);
    QTreeView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void GridTree::discardEditor()
{
    if (state() != EditingState) return;
    if (QWidget *editor = indexWidget(currentIndex()))
        QTreeView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void GridTree::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeView::closeEditor(editor, hint);
    // Enter in an editor writes the row as well.
    if (hint == QAbstractItemDelegate::SubmitModelCache) Q_EMIT postRequested();
}

void GridTree::keyPressEvent(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (m_data.editing) {
        const bool lastRow = currentIndex().isValid() && !indexBelow(currentIndex()).isValid();
        const bool editing = state() == EditingState;
        // The record keys also work from an open editor, whose text is kept first.
        auto fromEditor = [&] {
            if (editing) commitEditor();
        };
        if (e->key() == Qt::Key_Insert && mods == Qt::NoModifier && m_data.inserting) {
            fromEditor();
            Q_EMIT insertRequested();
            return;
        }
        if (e->key() == Qt::Key_Delete && mods == Qt::ControlModifier && m_data.deleting) {
            if (editing) discardEditor();
            Q_EMIT deleteRequested();
            return;
        }
        if (e->key() == Qt::Key_Down && mods == Qt::NoModifier && lastRow && m_data.appending) {
            fromEditor();
            Q_EMIT appendRequested();
            return;
        }
        if (!editing && e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            Q_EMIT cancelRequested();
            return;
        }
        if (!editing && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            Q_EMIT postRequested();
            return;
        }
    }
    // "-" closes a group from any row in it, as it does on the group row itself (Qt's own key).
    const QModelIndex current = currentIndex();
    if (e->key() == Qt::Key_Minus && mods == Qt::NoModifier && current.parent().isValid() &&
        !isExpanded(current)) {
        const QModelIndex group = current.parent();
        collapse(group);
        setCurrentIndex(group.siblingAtColumn(current.column()));
        return;
    }
    QTreeView::keyPressEvent(e);
}

int GridTree::sizeHintForColumn(int column) const
{
    // The widest of the caption and the texts of the records: all of them in a short list, else
    // those in view and the first thousands, so a million rows do not stall the fit.
    auto *m = qobject_cast<GridModel *>(model());
    if (!m || column <= 0) return QTreeView::sizeHintForColumn(column);
    const QFontMetrics fm = fontMetrics();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    const QString caption = m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // The caption with the header's margins, its sort mark and its filter button.
    int width = header()->fontMetrics().horizontalAdvance(caption) + 48;
    const std::vector<int> &order = m->order();
    auto measure = [&](int rec) {
        width = std::max(width, fm.horizontalAdvance(m->cellText(rec, column)) + margin);
    };
    constexpr size_t Sample = 5000;
    for (size_t i = 0; i < std::min(order.size(), Sample); ++i)
        measure(order[i]);
    if (order.size() > Sample) {
        for (QModelIndex i = indexAt(QPoint(1, 1)); i.isValid() && visualRect(i).top() < viewport()->height();
             i = indexBelow(i))
            if (m->recordOf(i) >= 0) measure(m->recordOf(i));
    }
    if (m->columns().at(column - 1).imageCombo) width += iconSize().width() > 0 ? iconSize().width() : 16;
    // Expand marks of group rows take room in the column that holds them.
    if (column == treePosition() && !m->grouping().isEmpty())
        width += indentation() * int(m->grouping().size() + 1);
    return width;
}

void GridTree::drawRow(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const
{
    if (!index.data(GridModel::IsGroupRole).toBool()) {
        QTreeView::drawRow(p, opt, index);
        return;
    }
    // A group row is one band across the view: the open/close mark, then "caption : value".
    const bool selected = selectionModel()->isSelected(index.siblingAtColumn(0)) ||
                          selectionModel()->isRowSelected(index.row(), index.parent());
    p->fillRect(opt.rect, selected ? opt.palette.highlight() : opt.palette.button());
    p->setPen(opt.palette.mid().color());
    p->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    int depth = 0;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        ++depth;
    const int x0 = opt.rect.left() + columnViewportPosition(treePosition());
    const QRect branch(x0, opt.rect.top(), indentation() * (depth + 1), opt.rect.height());
    drawBranches(p, branch, index);
    QFont f = p->font();
    f.setBold(true);
    p->setFont(f);
    p->setPen(selected ? opt.palette.highlightedText().color() : opt.palette.buttonText().color());
    p->drawText(QRect(branch.right() + 4, opt.rect.top(), opt.rect.width(), opt.rect.height()),
                Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
}

} // namespace grid
