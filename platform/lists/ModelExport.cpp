#include "platform/lists/ModelExport.h"

#include "platform/db/DisplayFormat.h"

#include <QCoreApplication>

namespace grid {

namespace {
// The columns a view of the list shows: the visible ones but those grouped by.
std::vector<int> shownColumns(const ListDefinition &list)
{
    std::vector<int> shown;
    for (int c = 0; c < list.columns.size(); ++c)
        if (list.columns[c].visible && !list.grouped(list.columns[c].fieldName)) shown.push_back(c);
    return shown;
}

// Counts the record's values that are not as stored: texts cut when read, values out of range.
void tallyAltered(const db::DataSet &ds, int record, const std::vector<int> &fields, ExportTable &table)
{
    const db::RowStore &store = ds.store();
    for (int f : fields) {
        const int sc = f >= 0 ? ds.storeColumn(f) : -1;
        if (sc < 0) continue;
        table.shortenedTexts += store.isShortened(record, sc);
        table.outOfRange += store.isOutOfRange(record, sc);
    }
}
} // namespace

void applyList(GridModel &model, const ListDefinition &list)
{
    model.setColumns(list.columns);
    QList<SortKey> levels;
    for (const FieldOrder &g : list.grouping)
        levels.append({model.columnOf(g.field), g.ascending});
    model.setGrouping(levels);
    QList<SortKey> keys;
    for (const FieldOrder &k : list.sorting)
        keys.append({model.columnOf(k.field), k.ascending});
    model.setSorting(keys);
    for (const FieldSummary &s : list.summaries)
        model.setSummary(model.columnOf(s.field), s.kind);
}

std::vector<int> columnWidths(const ListDefinition &list, int viewWidth)
{
    const std::vector<int> shown = shownColumns(list);
    std::vector<int> weights, mins;
    for (int c : shown) {
        weights.push_back(list.columns[c].width);
        mins.push_back(list.columns[c].minWidth);
    }
    if (!list.view.columnAutoWidth || shown.empty()) return weights;
    const int indent = list.grouping.isEmpty() ? 0 : GroupIndent * int(list.grouping.size() + 1);
    const int room = viewWidth - (list.view.indicator ? IndicatorWidth : 0) - indent;
    std::vector<int> widths = shareRoom(room, weights, mins);
    widths.front() += indent;
    return widths;
}

ExportTable exportTable(const GridModel &model, const ListDefinition &list, const QString &title,
                        int viewWidth)
{
    std::vector<int> columns;
    for (int c : shownColumns(list))
        columns.push_back(c + 1);
    return exportTable(model, columns, columnWidths(list, viewWidth), list.view.footer, title);
}

namespace {
// One line of the export: a record, or a group's label (-1 - its index among the labels).
struct Line {
    int record;
    int level;
};
struct Walked {
    std::vector<Line> lines;
    QStringList labels;
};

std::vector<ExportColumn> exportColumns(const GridModel &m, const std::vector<int> &columns,
                                        const std::vector<int> &widths)
{
    const db::DataSet *ds = m.dataSet();
    std::vector<ExportColumn> out;
    for (size_t k = 0; k < columns.size(); ++k) {
        const ColumnSpec &spec = m.columns().at(columns[k] - 1);
        ExportColumn col;
        col.fieldName = spec.fieldName;
        col.caption =
            db::withoutControls(m.headerData(columns[k], Qt::Horizontal, Qt::DisplayRole).toString());
        col.imageCombo = spec.imageCombo;
        col.width = widths[k];
        const int f = ds ? ds->fieldIndex(spec.fieldName) : -1;
        if (f >= 0) col.type = ds->fields().at(f).type;
        col.rightAligned =
            !spec.imageCombo && col.type != db::FieldType::Text && col.type != db::FieldType::DateTime;
        out.push_back(col);
    }
    return out;
}

// Every record, its groups open: a walk over the whole tree of the model that keeps only where each
// line comes from; the texts are read when a writer asks for the line.
void walkLines(const GridModel &m, const QModelIndex &parent, int level, const std::vector<int> &fields,
               Walked &walked, ExportTable &table)
{
    const int count = m.rowCount(parent);
    for (int r = 0; r < count; ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        const int record = m.recordOf(i);
        if (record >= 0) {
            walked.lines.push_back({record, level});
            if (m.dataSet()) tallyAltered(*m.dataSet(), record, fields, table);
            continue;
        }
        walked.lines.push_back({-1 - int(walked.labels.size()), level});
        walked.labels.append(db::withoutControls(i.data(Qt::DisplayRole).toString()));
        walkLines(m, i, level + 1, fields, walked, table);
    }
}

// Should anything change the list while it is written, the lines walked no longer match it, and the
// export ends rather than write others.
struct Watch {
    bool changed = false;
    std::vector<QMetaObject::Connection> connections;
    ~Watch()
    {
        for (const QMetaObject::Connection &c : connections)
            QObject::disconnect(c);
    }
};

std::shared_ptr<Watch> watchForChanges(const GridModel *m, const db::DataSet *ds)
{
    auto watch = std::make_shared<Watch>();
    auto changed = [w = watch.get()] { w->changed = true; };
    watch->connections = {QObject::connect(m, &QAbstractItemModel::modelAboutToBeReset, changed),
                          QObject::connect(m, &QAbstractItemModel::layoutAboutToBeChanged, changed),
                          QObject::connect(m, &QAbstractItemModel::rowsAboutToBeInserted, changed),
                          QObject::connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, changed)};
    if (ds)
        watch->connections.insert(watch->connections.end(),
                                  {QObject::connect(ds, &db::DataSet::aboutToReset, changed),
                                   QObject::connect(ds, &db::DataSet::rowAboutToBeInserted, changed),
                                   QObject::connect(ds, &db::DataSet::rowAboutToBeRemoved, changed)});
    return watch;
}

// A record's line: its texts, its values, or both, as the writer needs them.
ExportRow recordRow(const GridModel *m, int record, const std::vector<int> &columns,
                    const std::vector<int> &fields, const std::vector<bool> &numeric, ExportRows::Need need)
{
    const db::DataSet *ds = m->dataSet();
    ExportRow row;
    const bool texts = need != ExportRows::Need::Values, values = need != ExportRows::Need::Texts;
    row.texts.reserve(qsizetype(columns.size()));
    if (values) row.values.reserve(qsizetype(columns.size()));
    for (size_t k = 0; k < columns.size(); ++k) {
        const QVariant value = fields[k] >= 0 ? ds->value(record, fields[k]) : QVariant();
        // A date a workbook cannot hold goes into it as the grid's text.
        const bool text = texts || !numeric[k] ||
                          (value.typeId() == QMetaType::QDateTime && !spreadsheetDate(value.toDateTime()));
        // An empty value may be one out of range, which the grid's text says.
        const auto shown = [&] {
            return value.isNull() ? m->cellText(record, columns[k]) : m->displayText(columns[k], value);
        };
        // No file gets a control character; numbers and dates are texts of our own making.
        row.texts << (!text ? QString() : numeric[k] ? shown() : db::withoutControls(shown()));
        if (values)
            row.values << (value.typeId() == QMetaType::QString
                               ? QVariant(db::withoutControls(value.toString()))
                               : value);
    }
    return row;
}

void exportFooter(const GridModel &m, const std::vector<int> &columns, ExportTable &table)
{
    bool any = false;
    for (int c : columns) {
        table.footer << db::withoutControls(m.summaryText(c));
        ExportFigure figure;
        figure.kind = m.summary(c);
        if (figure.kind != Summary::None) {
            any = true;
            figure.label = summaryLabel(figure.kind);
            figure.value = m.summaryValue(c);
            const QString pattern = m.summaryPattern(c);
            const qsizetype point = pattern.indexOf(QLatin1Char('.'));
            figure.decimals = point < 0 ? 0 : int(pattern.size() - point - 1);
        }
        table.figures.push_back(figure);
    }
    if (!any) {
        table.footer.clear();
        table.figures.clear();
    }
}
} // namespace

ExportTable exportTable(const GridModel &model, const std::vector<int> &columns,
                        const std::vector<int> &widths, bool footer, const QString &title)
{
    ExportTable table;
    table.title = db::withoutControls(title);
    const GridModel *m = &model;
    const db::DataSet *ds = model.dataSet();
    table.columns = exportColumns(model, columns, widths);
    std::vector<int> fields;
    for (int c : columns)
        fields.push_back(ds ? ds->fieldIndex(m->columns().at(c - 1).fieldName) : -1);
    auto walked = std::make_shared<Walked>();
    walkLines(model, {}, 0, fields, *walked, table);
    std::vector<bool> numeric;
    for (const ExportColumn &c : table.columns)
        numeric.push_back(!c.imageCombo && c.type != db::FieldType::Text);
    std::shared_ptr<Watch> watch = watchForChanges(m, ds);
    table.rows.setSource(walked->lines.size(), [m, ds, walked, columns, fields, numeric,
                                                watch](size_t n, ExportRows::Need need) {
        if (watch->changed)
            throw EInOutError(QCoreApplication::translate(
                "grid", "The list changed while it was exported, so the export was not finished."));
        const Line &line = walked->lines[n];
        // The lines go in display order, not in the stored order: the values of a line a little ahead
        // are fetched while this one is made.
        constexpr size_t Ahead = 16;
        if (n + Ahead < walked->lines.size() && ds) ds->prefetch(walked->lines[n + Ahead].record);
        if (line.record >= 0) {
            ExportRow row = recordRow(m, line.record, columns, fields, numeric, need);
            row.level = line.level;
            return row;
        }
        ExportRow row;
        row.level = line.level;
        row.group = true;
        row.label = walked->labels.at(-1 - line.record);
        return row;
    });
    if (footer) exportFooter(model, columns, table);
    return table;
}

} // namespace grid
