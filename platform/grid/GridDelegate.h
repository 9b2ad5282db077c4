#pragma once

class QStyledItemDelegate;

namespace grid {

class GridView;

// The view's item delegate: paints the record indicator on the focused record, and on a record
// being edited or added.
QStyledItemDelegate *createGridDelegate(GridView *view);

} // namespace grid
