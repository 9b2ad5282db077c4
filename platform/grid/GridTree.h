#pragma once

#include "platform/lists/GridOptions.h"

#include <QTreeView>

namespace grid {

// The rows of a view; group rows are drawn as one band. In a view that edits, the record keys
// ask for record commands by signals.
class GridTree : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    void setDataOptions(const DataOptions &o) { m_data = o; }
    // Writes the open in-place editor's text into the row and closes it; false when none is open.
    bool commitEditor();
    // Closes the open in-place editor without keeping what was typed.
    void discardEditor();
    int sizeHintForColumn(int column) const override;

Q_SIGNALS:
    void insertRequested();
    void appendRequested();
    void deleteRequested();
    void cancelRequested();
    void postRequested();

protected:
    void drawRow(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    DataOptions m_data;
};

} // namespace grid
