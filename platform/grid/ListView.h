#pragma once

#include "platform/grid/GridView.h"
#include "platform/lists/ListDefinition.h"

namespace grid {

// Lays an empty view out by a list's definition over the data set the list shows: its columns,
// then its data, grouping, sorting, footer figures and options.
void applyList(GridView &view, const ListDefinition &list, db::DataSetModel *data);

} // namespace grid
