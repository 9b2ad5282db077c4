/*
 * Replays a list definition on a view through the view's own setters.
 */
#include "platform/grid/ListView.h"

namespace grid {

void applyList(GridView &view, const ListDefinition &list, db::DataSetModel *data)
{
    for (const ColumnSpec &c : list.columns) {
        // addColumn takes only the name, caption and widths; the other properties are filled in
        // through the reference it returns.
        ColumnSpec &shown = view.addColumn(c.fieldName, c.caption, c.width, c.minWidth);
        shown.visible = c.visible;
        shown.editable = c.editable;
        shown.imageCombo = c.imageCombo;
        shown.items = c.items;
    }
    view.setDataModel(data);
    for (int level = 0; level < list.grouping.size(); ++level)
        view.groupBy(list.grouping[level].field, level, list.grouping[level].ascending);
    // The last argument is false for the first key and true for those after it.
    for (int k = 0; k < list.sorting.size(); ++k)
        view.setSortOrder(list.sorting[k].field, list.sorting[k].ascending, k > 0);
    for (const FieldSummary &s : list.summaries)
        view.setSummary(s.field, s.kind);
    view.setOptionsView(list.view);
    view.setOptionsSelection(list.selection);
    view.setOptionsData(list.data);
}

} // namespace grid
