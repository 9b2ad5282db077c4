#include "platform/grid/GridExport.h"

#include "common/Exceptions.h"
#include "platform/export/ReportWriter.h"
#include "platform/grid/GridView.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressDialog>

namespace grid {

ExportTable exportTable(const GridView &view, const QString &title)
{
    ExportTable table;
    table.title = title;
    const GridModel *m = view.gridModel();
    const db::DataSet *ds = view.dataSet();
    std::vector<int> columns;
    for (int v = 0; v < view.header()->count(); ++v) {
        const int c = view.header()->logicalIndex(v);
        if (c == GridModel::IndicatorColumn || view.header()->isSectionHidden(c)) continue;
        columns.push_back(c);
        const ColumnSpec &spec = m->columns().at(c - 1);
        ExportColumn col;
        col.fieldName = spec.fieldName;
        col.caption = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        col.imageCombo = spec.imageCombo;
        col.width = view.columnWidth(c);
        const int f = ds ? ds->fieldIndex(spec.fieldName) : -1;
        if (f >= 0) col.type = ds->fields().at(f).type;
        col.rightAligned =
            !spec.imageCombo && col.type != db::FieldType::Text && col.type != db::FieldType::DateTime;
        table.columns.push_back(col);
    }
    // Every record, its groups open: a walk over the whole tree of the model that keeps only where
    // each line comes from; the texts are read when a writer asks for the line.
    struct Line {
        int record; // a group's line: -1 - its label's index
        int level;
    };
    auto lines = std::make_shared<std::vector<Line>>();
    auto labels = std::make_shared<QStringList>();
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int level) {
        const int count = m->rowCount(parent);
        for (int r = 0; r < count; ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            const int record = m->recordOf(i);
            if (record >= 0) {
                lines->push_back({record, level});
                continue;
            }
            lines->push_back({-1 - int(labels->size()), level});
            labels->append(i.data(Qt::DisplayRole).toString());
            walk(i, level + 1);
        }
    };
    walk({}, 0);
    std::vector<int> fields;
    for (int c : columns)
        fields.push_back(ds ? ds->fieldIndex(m->columns().at(c - 1).fieldName) : -1);
    std::vector<bool> numeric;
    for (const ExportColumn &c : table.columns)
        numeric.push_back(!c.imageCombo && c.type != db::FieldType::Text);
    // A long report lets the event loop run while it is written: should anything change the list
    // meanwhile, the lines walked no longer match it, and the export ends rather than write others.
    struct Watch {
        bool changed = false;
        std::vector<QMetaObject::Connection> connections;
        ~Watch()
        {
            for (const QMetaObject::Connection &c : connections)
                QObject::disconnect(c);
        }
    };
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
    table.rows.setSource(lines->size(), [m, ds, lines, labels, columns, fields, numeric,
                                         watch](size_t n, ExportRows::Need need) {
        if (watch->changed)
            throw EInOutError(QCoreApplication::translate(
                "grid", "The list changed while it was exported, so the export was not finished."));
        const Line &line = (*lines)[n];
        // The lines go in display order, not in the stored order: the values of a line a
        // little ahead are fetched while this one is made.
        constexpr size_t Ahead = 16;
        if (n + Ahead < lines->size() && ds) ds->prefetch((*lines)[n + Ahead].record);
        ExportRow row;
        row.level = line.level;
        if (line.record < 0) {
            row.group = true;
            row.label = labels->at(-1 - line.record);
            return row;
        }
        const bool texts = need != ExportRows::Need::Values, values = need != ExportRows::Need::Texts;
        row.texts.reserve(qsizetype(columns.size()));
        if (values) row.values.reserve(qsizetype(columns.size()));
        for (size_t k = 0; k < columns.size(); ++k) {
            const QVariant value = fields[k] >= 0 ? ds->value(line.record, fields[k]) : QVariant();
            // A date a workbook cannot hold goes into it as the grid's text.
            const bool text =
                texts || !numeric[k] ||
                (value.typeId() == QMetaType::QDateTime && !spreadsheetDate(value.toDateTime()));
            row.texts << (text ? m->displayText(columns[k], value) : QString());
            if (values) row.values << value;
        }
        return row;
    });
    if (view.optionsView().footer) {
        bool any = false;
        for (int c : columns) {
            table.footer << m->summaryText(c);
            ExportFigure figure;
            figure.kind = m->summary(c);
            if (figure.kind != Summary::None) {
                any = true;
                figure.label = summaryLabel(figure.kind);
                figure.value = m->summaryValue(c);
                const QString pattern = m->summaryPattern(c);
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
    return table;
}

namespace {
// Modal, so that nothing changes the list while the report reads it, yet answering: the window's
// value is set at every page, which lets the events run once it is shown.
class ReportProgressWindow : public ExportProgress {
public:
    bool confirmPages(int pages) override
    {
        if (pages <= QuietReportPages) return true;
        m_long = true;
        return ui::messageBox(
                   ui::MsgKind::Confirmation,
                   QCoreApplication::translate("grid", "The report has %L1 pages. Write it anyway?")
                       .arg(pages),
                   ui::mbYes | ui::mbNo) == ui::mbYes;
    }
    bool progress(int done, int total) override
    {
        if (!m_window) {
            m_window = std::make_unique<QProgressDialog>(QApplication::activeWindow());
            m_window->setWindowTitle(ui::applicationTitle());
            m_window->setWindowModality(Qt::ApplicationModal);
            m_window->setAutoReset(false);
            m_window->setRange(0, total);
            // A report the user agreed to wait for shows its pages at once; a shorter one only
            // once it looks long.
            if (m_long) m_window->setMinimumDuration(0);
        }
        m_window->setLabelText(
            QCoreApplication::translate("grid", "Writing the report: page %L1 of %L2").arg(done).arg(total));
        m_window->setValue(done);
        return !m_window->wasCanceled();
    }

private:
    bool m_long = false;
    std::unique_ptr<QProgressDialog> m_window;
};
} // namespace

std::unique_ptr<ExportProgress> reportProgressWindow()
{
    return std::make_unique<ReportProgressWindow>();
}

} // namespace grid
