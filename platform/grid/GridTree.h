#pragma once

#include <QTreeView>

namespace grid {

// The rows of a view; group rows are drawn as one band.
class GridTree : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    // Writes the open in-place editor's text into the row and closes it; false when none is open.
    bool commitEditor();
    // Closes the open in-place editor without keeping what was typed.
    void discardEditor();

protected:
    void drawRow(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override;
};

} // namespace grid
