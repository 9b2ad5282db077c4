#pragma once

#include "platform/lists/GridModel.h"
#include "platform/lists/GridOptions.h"

#include <QList>
#include <QString>
#include <vector>

namespace grid {

// A view's fixed widths: the record indicator, and the indent of each group level and of the
// records below them.
constexpr int IndicatorWidth = 14;
constexpr int GroupIndent = 14;

// Shares of the room for the weights (the columns' design widths), none below its minimum,
// together exactly the room when the minimums fit in it: how an auto-width view lays its columns.
inline std::vector<int> shareRoom(int room, const std::vector<int> &weights, const std::vector<int> &mins)
{
    const size_t n = weights.size();
    std::vector<int> out(n, 0);
    std::vector<char> fixed(n, 0);
    int left = room;
    for (bool changed = true; changed;) {
        changed = false;
        qint64 total = 0;
        for (size_t i = 0; i < n; ++i)
            if (!fixed[i]) total += std::max(1, weights[i]);
        for (size_t i = 0; i < n && total > 0; ++i) {
            if (fixed[i]) continue;
            if (qint64(left) * std::max(1, weights[i]) / total < mins[i]) {
                fixed[i] = 1;
                out[i] = mins[i];
                left -= mins[i];
                changed = true;
            }
        }
    }
    qint64 total = 0;
    for (size_t i = 0; i < n; ++i)
        if (!fixed[i]) total += std::max(1, weights[i]);
    // Rounded as running sums, so each share is off by less than a pixel and together they fill
    // the room exactly.
    qint64 running = 0;
    int given = 0;
    for (size_t i = 0; i < n && total > 0; ++i) {
        if (fixed[i]) continue;
        running += std::max(1, weights[i]);
        const int upTo = int((qint64(left) * running + total / 2) / total);
        out[i] = upTo - given;
        given = upTo;
    }
    return out;
}

// A grouping level or a sort key, by field name.
struct FieldOrder {
    QString field;
    bool ascending = true;
};

// A footer figure, by field name.
struct FieldSummary {
    QString field;
    Summary kind = Summary::None;
};

// What a list shows and how, apart from any widget: its columns in order (field, caption, widths,
// visibility, editing, the items of an image combo), its grouping, sorting and footer figures, and
// the options of a view that shows it. The values' display formats are their fields' own. The forms
// lay their views out by it; the tools read it to export a list without a display.
struct ListDefinition {
    QString name; // the view's, which the column names begin with
    QList<ColumnSpec> columns;
    QList<FieldOrder> grouping; // the outermost level first
    QList<FieldOrder> sorting;  // the first key first
    QList<FieldSummary> summaries;
    ViewOptions view;
    SelectionOptions selection;
    DataOptions data;

    // Widths are the design's: with auto-width they are the columns' shares of the view.
    ColumnSpec &addColumn(const QString &field, const QString &caption, int width, int minWidth = 20)
    {
        columns.append(ColumnSpec::of(name, field, caption, width, minWidth));
        return columns.last();
    }
    ColumnSpec *column(const QString &field)
    {
        for (ColumnSpec &c : columns)
            if (c.fieldName.compare(field, Qt::CaseInsensitive) == 0) return &c;
        return nullptr;
    }
    const ColumnSpec *column(const QString &field) const
    {
        return const_cast<ListDefinition *>(this)->column(field);
    }
    bool grouped(const QString &field) const
    {
        for (const FieldOrder &g : grouping)
            if (g.field.compare(field, Qt::CaseInsensitive) == 0) return true;
        return false;
    }
};

} // namespace grid
