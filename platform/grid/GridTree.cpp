#include "platform/grid/GridTree.h"

#include "platform/grid/GridView.h"

#include <QPainter>

namespace grid {

bool GridTree::commitEditor()
{
    if (state() != EditingState) return false;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor) return false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void GridTree::discardEditor()
{
    if (state() != EditingState) return;
    if (QWidget *editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void GridTree::drawRow(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const
{
    if (!index.data(GridModel::IsGroupRole).toBool()) {
        QTreeView::drawRow(p, opt, index);
        return;
    }
    // A group row is one band across the view: the open/close mark, then "caption : value (count)".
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

// ---------------------------------------------------------------------------------------------

} // namespace grid
