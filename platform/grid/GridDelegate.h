#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

namespace grid {

class GridModel;

// Paints the record indicator (the focused record, and a record being edited or added), edits
// cells with editors that keep to the field, and shows a cut-off cell's text as a tool tip.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridDelegate(GridModel *model, QObject *parent);
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &opt,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *e, QAbstractItemView *view, const QStyleOptionViewItem &opt,
                   const QModelIndex &index) override;
    QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &index) const override;
    // Whether a cell's text is wider than the room the cell gives it.
    bool isCut(const QStyleOptionViewItem &opt, const QModelIndex &index) const;

protected:
    bool eventFilter(QObject *editor, QEvent *e) override;

private:
    QPointer<GridModel> m_model;
};

} // namespace grid
