#pragma once

#include "platform/export/Export.h"
#include "platform/lists/GridModel.h"
#include "platform/lists/ListDefinition.h"

namespace grid {

// Sets a model up as a list's definition says: its columns, grouping, sorting and footer figures.
// The model needs no view.
void applyList(GridModel &model, const ListDefinition &list);

// The widths of the list's shown columns, in order, in a view of the given width: with auto-width
// their shares of the room the record indicator leaves, the group rows' indent on top of the first;
// else the design's.
std::vector<int> columnWidths(const ListDefinition &list, int viewWidth);

// The model's rows in display order (groups, filter, sort) with every group open, the given model
// columns in order with the given widths, captions, display texts and, with a footer, its figures.
// The rows are read from the model as they are written: it must not change while the table is in
// use.
ExportTable exportTable(const GridModel &model, const std::vector<int> &columns,
                        const std::vector<int> &widths, bool footer, const QString &title);

// A model set up by a list's definition as a view of the given width shows it: the list's shown
// columns with their widths there, and its footer's figures when it has one.
ExportTable exportTable(const GridModel &model, const ListDefinition &list, const QString &title,
                        int viewWidth);

} // namespace grid
