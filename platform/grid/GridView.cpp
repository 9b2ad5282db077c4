#include "platform/grid/GridView.h"

#include "common/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/grid/GridDelegate.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace grid {

GridView::GridView(const QString &name, QWidget *parent)
    : QWidget(parent), m_name(name), m_model(new GridModel(this))
{
    setObjectName(name);
    m_tree = new GridTree(this);
    m_tree->setIndentation(14);
    m_tree->setObjectName(name + QStringLiteral("Tree"));
    m_header = new GridHeader(this);
    m_tree->setHeader(m_header);
    m_tree->setModel(m_model);
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setItemsExpandable(true);
    m_tree->setExpandsOnDoubleClick(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setItemDelegate(createGridDelegate(this));
    m_tree->setAcceptDrops(true);
    m_tree->setDragDropMode(QAbstractItemView::DropOnly);
    setFocusProxy(m_tree);

    m_groupBox = new GroupByBox(this);
    m_footer = new GridFooter(this);
    m_filterBar = new QWidget(this);
    m_filterBar->setObjectName(QStringLiteral("FilterBar"));
    auto *fl = new QHBoxLayout(m_filterBar);
    fl->setContentsMargins(6, 2, 6, 2);
    m_filterClear = new QPushButton(QStringLiteral("Clear filter"), m_filterBar);
    m_filterClear->setFlat(true);
    m_filterLabel = new QLabel(m_filterBar);
    m_filterLabel->setTextFormat(Qt::PlainText);
    fl->addWidget(m_filterClear);
    fl->addWidget(m_filterLabel, 1);
    connect(m_filterClear, &QPushButton::clicked, this, &GridView::clearFilter);

    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(m_groupBox);
    l->addWidget(m_tree, 1);
    l->addWidget(m_footer);
    l->addWidget(m_filterBar);

    connect(m_header, &GridHeader::filterButtonClicked, this, &GridView::showFilterPopup);
    connect(m_header, &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::sectionMoved, m_footer, qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::sectionMoved, this, &GridView::updateTreePosition);
    connect(m_tree->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer,
            qOverload<>(&QWidget::update));
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!m_sourceResetting) saveState();
    });
    connect(m_model, &GridModel::rebuilt, this, &GridView::restoreState);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &cur) {
                db::DataSet *ds = dataSet();
                const int rec = m_model->recordOf(cur);
                if (m_syncing || !ds || !ds->active() || rec < 0 || rec == ds->recNo()) return;
                m_syncing = true;
                try {
                    ds->setRecNo(rec);
                } catch (const std::exception &e) {
                    // A pending row that cannot be written keeps the cursor where it was.
                    m_syncing = false;
                    QMetaObject::invokeMethod(this, &GridView::syncCursor, Qt::QueuedConnection);
                    if (!dynamic_cast<const EAbort *>(&e))
                        ui::messageBox(ui::MsgKind::Error, exceptionMessage(e), ui::mbOK);
                    return;
                }
                m_syncing = false;
            });
    setOptionsView(m_view);
    applySelectionMode();
}

ColumnSpec &GridView::addColumn(const QString &fieldName, const QString &caption, int width, int minWidth)
{
    QList<ColumnSpec> cols = m_model->columns();
    ColumnSpec c;
    c.name = m_name + fieldName;
    c.fieldName = fieldName;
    c.caption = caption;
    c.width = width;
    c.minWidth = minWidth;
    cols.append(c);
    m_model->setColumns(cols);
    return const_cast<ColumnSpec &>(m_model->columns().last());
}

ColumnSpec *GridView::column(const QString &fieldName)
{
    const int c = m_model->columnOf(fieldName);
    return c < 0 ? nullptr : const_cast<ColumnSpec *>(&m_model->columns()[c - 1]);
}

void GridView::refreshColumns()
{
    m_model->setColumns(m_model->columns());
    restoreState();
}

void GridView::setSummary(const QString &fieldName, Summary kind)
{
    const int c = m_model->columnOf(fieldName);
    if (c > 0) m_summaries.insert(c, kind);
    rebuildState();
}

void GridView::setDataModel(db::DataSetModel *model)
{
    if (dataModel()) disconnect(dataModel(), nullptr, this, nullptr);
    m_model->setSource(model);
    // The state is taken while the old rows are still there.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!m_sourceResetting) saveState(true);
        m_sourceResetting = true;
    });
    if (db::DataSet *ds = model->dataSet()) {
        connect(ds, &db::DataSet::currentChanged, this, [this] { syncCursor(); });
        connect(ds, &db::DataSet::stateChanged, m_tree->viewport(), qOverload<>(&QWidget::update));
    }
    restoreState();
}

void GridView::applyColumnLayout()
{
    QHeaderView *h = m_header;
    const QList<ColumnSpec> &cols = m_model->columns();
    h->resizeSection(GridModel::IndicatorColumn, 14);
    h->setSectionResizeMode(GridModel::IndicatorColumn, QHeaderView::Fixed);
    for (int c = 0; c < cols.size(); ++c) {
        h->resizeSection(c + 1, cols[c].width);
        // Grouped columns are not shown as columns.
        const bool grouped = std::any_of(m_model->grouping().begin(), m_model->grouping().end(),
                                         [&](const SortKey &k) { return k.column == c + 1; });
        h->setSectionHidden(c + 1, !cols[c].visible || grouped);
    }
    h->setSectionHidden(GridModel::IndicatorColumn, !m_view.indicator);
    updateTreePosition();
    setOptionsView(m_view);
}

void GridView::updateTreePosition()
{
    // The expand marks of group rows go in the first data column shown.
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (logical != GridModel::IndicatorColumn && !m_header->isSectionHidden(logical)) {
            if (m_tree->treePosition() != logical) m_tree->setTreePosition(logical);
            return;
        }
    }
}

void GridView::setOptionsView(const ViewOptions &o)
{
    m_view = o;
    m_groupBox->setVisible(o.groupByBox);
    m_header->setVisible(o.header);
    m_footer->setVisible(o.footer);
    m_header->setSectionHidden(GridModel::IndicatorColumn, !o.indicator);
    m_header->setStretchLastSection(false);
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_header->setSectionResizeMode(c,
                                       o.columnAutoWidth ? QHeaderView::Stretch : QHeaderView::Interactive);
    m_tree->setRootIsDecorated(!m_model->grouping().isEmpty());
    updateTreePosition();
    Q_EMIT layoutChanged();
}

void GridView::applySelectionMode()
{
    const SelectionOptions &o = m_selection;
    m_tree->setSelectionBehavior(o.cellSelect ? QAbstractItemView::SelectItems
                                              : QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(o.multiSelect ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
    m_tree->setAllColumnsShowFocus(!o.cellSelect);
    // Without inverted selection, selected rows keep their ordinary colours.
    QPalette pal = QApplication::palette(m_tree);
    if (!o.invertSelect) {
        pal.setColor(QPalette::Highlight, pal.color(QPalette::Base));
        pal.setColor(QPalette::HighlightedText, pal.color(QPalette::Text));
    }
    m_tree->setPalette(pal);
}

void GridView::setOptionsSelection(const SelectionOptions &o)
{
    m_selection = o;
    applySelectionMode();
    if (!o.multiSelect) {
        const QModelIndex cur = m_tree->currentIndex();
        m_tree->selectionModel()->clearSelection();
        if (cur.isValid())
            m_tree->selectionModel()->select(cur, o.cellSelect ? QItemSelectionModel::Select
                                                               : QItemSelectionModel::Select |
                                                                     QItemSelectionModel::Rows);
    }
}

void GridView::setOptionsData(const DataOptions &o)
{
    m_data = o;
    m_model->editable = o.editing;
    m_tree->setEditTriggers(o.editing
                                ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                                : QAbstractItemView::NoEditTriggers);
}

void GridView::toggleSort(int column, bool add)
{
    QList<SortKey> keys = m_model->sorting();
    // A grouped column turns its group order round instead.
    QList<SortKey> groups = m_model->grouping();
    for (SortKey &g : groups)
        if (g.column == column) {
            g.ascending = !g.ascending;
            m_model->setGrouping(groups);
            return;
        }
    auto it = std::find_if(keys.begin(), keys.end(), [&](const SortKey &k) { return k.column == column; });
    if (add) {
        if (it == keys.end())
            keys.append({column, true});
        else
            it->ascending = !it->ascending;
    } else {
        const bool ascending = it != keys.end() ? !it->ascending : true;
        keys = {{column, ascending}};
    }
    m_model->setSorting(keys);
}

void GridView::setSortOrder(const QString &fieldName, bool ascending, bool add)
{
    const int c = m_model->columnOf(fieldName);
    if (c < 0) return;
    QList<SortKey> keys = add ? m_model->sorting() : QList<SortKey>();
    keys.removeIf([&](const SortKey &k) { return k.column == c; });
    keys.append({c, ascending});
    m_model->setSorting(keys);
}

void GridView::clearSorting()
{
    m_model->setSorting({});
}

void GridView::groupByColumn(int column, int level)
{
    if (column <= 0 || column >= m_model->columnCount()) return;
    QList<SortKey> g = m_model->grouping();
    bool ascending = true;
    for (const SortKey &k : m_model->sorting())
        if (k.column == column) ascending = k.ascending;
    const int existing = int(
        std::find_if(g.begin(), g.end(), [&](const SortKey &k) { return k.column == column; }) - g.begin());
    if (existing < g.size()) {
        moveGroupLevel(existing, std::min(level, int(g.size()) - 1));
        return;
    }
    g.insert(std::clamp(level, 0, int(g.size())), {column, ascending});
    m_model->setGrouping(g);
}

void GridView::groupBy(const QString &fieldName, int level, bool ascending)
{
    const int c = m_model->columnOf(fieldName);
    if (c < 0) return;
    QList<SortKey> g = m_model->grouping();
    g.removeIf([&](const SortKey &k) { return k.column == c; });
    g.insert(std::clamp(level, 0, int(g.size())), {c, ascending});
    m_model->setGrouping(g);
}

void GridView::ungroup(const QString &fieldName)
{
    const int c = m_model->columnOf(fieldName);
    QList<SortKey> g = m_model->grouping();
    g.removeIf([&](const SortKey &k) { return k.column == c; });
    m_model->setGrouping(g);
}

void GridView::ungroupLevel(int level)
{
    QList<SortKey> g = m_model->grouping();
    if (level < 0 || level >= g.size()) return;
    g.removeAt(level);
    m_model->setGrouping(g);
}

void GridView::moveGroupLevel(int from, int to)
{
    QList<SortKey> g = m_model->grouping();
    if (from < 0 || from >= g.size()) return;
    to = std::clamp(to, 0, int(g.size()) - 1);
    g.move(from, to);
    m_model->setGrouping(g);
}

void GridView::setFilterValues(const QString &fieldName, const QStringList &allowed)
{
    const int c = m_model->columnOf(fieldName);
    if (c > 0) m_model->setFilter(c, QSet<QString>(allowed.begin(), allowed.end()));
}

void GridView::clearFilter()
{
    m_model->clearFilters();
}

void GridView::showFilterPopup(int column)
{
    if (m_popup) m_popup->close();
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("FilterPopup"));
    m_popup = popup;
    auto *l = new QVBoxLayout(popup);
    l->setContentsMargins(4, 4, 4, 4);
    auto *list = new QListWidget(popup);
    list->setObjectName(QStringLiteral("FilterValues"));
    const QSet<QString> current = m_model->filters().value(column);
    for (const QString &v : m_model->distinctValues(column)) {
        auto *item = new QListWidgetItem(v.isEmpty() ? QStringLiteral("(Blanks)") : v, list);
        item->setData(Qt::UserRole, v);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(current.contains(v) ? Qt::Checked : Qt::Unchecked);
    }
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("OK"), popup);
    ok->setObjectName(QStringLiteral("FilterOk"));
    auto *clear = new QPushButton(QStringLiteral("Clear"), popup);
    clear->setObjectName(QStringLiteral("FilterClear"));
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    l->addWidget(list);
    l->addLayout(buttons);
    connect(ok, &QPushButton::clicked, popup, [this, column, list, popup] {
        QSet<QString> allowed;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                allowed.insert(list->item(i)->data(Qt::UserRole).toString());
        popup->close();
        m_model->setFilter(column, allowed);
    });
    connect(clear, &QPushButton::clicked, popup, [this, column, popup] {
        popup->close();
        m_model->setFilter(column, {});
    });
    const QRect b = m_header->filterButtonRect(column);
    popup->resize(std::max(180, m_header->sectionSize(column)), 260);
    popup->move(m_header->mapToGlobal(QPoint(b.right() - popup->width(), m_header->height())));
    popup->show();
}

void GridView::updateFilterBar()
{
    const QString d = m_model->filterDescription();
    m_filterLabel->setText(d);
    m_filterBar->setVisible(!d.isEmpty());
    m_header->viewport()->update();
}

double GridView::average(int column) const
{
    const std::vector<int> &order = m_model->order();
    if (order.empty()) return 0;
    // An empty value counts as zero: the sum over the rows divided by every row.
    double sum = 0;
    db::DataSet *ds = dataSet();
    const int f = ds->fieldIndex(m_model->columns()[column - 1].fieldName);
    for (int rec : order) {
        const QVariant v = ds->value(rec, f);
        if (!v.isNull()) sum += v.toDouble();
    }
    return sum / double(order.size());
}

void GridView::rebuildState()
{
    db::DataSet *ds = dataSet();
    for (int c = 1; c < m_model->columnCount(); ++c) {
        QString text;
        switch (m_summaries.value(c, Summary::None)) {
        case Summary::None:
            break;
        case Summary::Count:
            text = QString::number(m_model->order().size());
            break;
        case Summary::Average:
            if (!m_model->order().empty() && ds) {
                const int f = ds->fieldIndex(m_model->columns()[c - 1].fieldName);
                db::FieldDef def = ds->fields().at(f);
                def.type = db::FieldType::Float;
                if (def.displayFormat.isEmpty()) def.displayFormat = QStringLiteral("#.##");
                text = db::displayText(def, average(c));
            }
            break;
        }
        m_footer->setText(c, text);
    }
    m_footer->update();
    updateFilterBar();
}

void GridView::saveState(bool reread)
{
    // Which groups are open, so a re-read opens them again; rows of a closed data set, of which
    // there are none, leave what was remembered.
    if (m_model->rowCount() == 0) return;
    m_expanded.clear();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex i = m_model->index(r, 0, parent);
            if (m_model->recordOf(i) >= 0) return;
            if (m_tree->isExpanded(i)) {
                m_expanded.append(m_model->groupPath(i));
                walk(i);
            }
        }
    };
    walk({});
    m_selected.clear();
    m_allSelected = false;
    m_scroll = QPoint(-1, -1);
    // Only before a re-read is the view's tree still the one its selection was made in.
    db::DataSet *ds = dataSet();
    if (!reread || !ds || !ds->active()) return;
    const std::vector<int> records = selectedRecords();
    m_allSelected = !records.empty() && records.size() == m_model->order().size();
    // A very large selection short of all rows is not worth the search after the re-read.
    if (!m_allSelected && records.size() <= 10000)
        for (int rec : records)
            m_selected.push_back(ds->bookmarkOf(rec));
    m_scroll = QPoint(m_tree->horizontalScrollBar()->value(), m_tree->verticalScrollBar()->value());
}

void GridView::restoreState()
{
    m_sourceResetting = false;
    applyColumnLayout();
    for (const QStringList &path : std::as_const(m_expanded)) {
        const QModelIndex i = m_model->indexOfGroupPath(path);
        if (i.isValid()) m_tree->expand(i);
    }
    syncCursor();
    restoreSelection();
    rebuildState();
    m_groupBox->update();
    m_header->viewport()->update();
}

void GridView::restoreSelection()
{
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active() || m_model->rowCount() == 0) return;
    if (m_allSelected) {
        m_tree->selectAll();
    } else if (!m_selected.empty()) {
        QItemSelection sel;
        for (int rec : ds->findBookmarks(m_selected)) {
            const QModelIndex i = m_model->indexOfRecord(rec, 1);
            if (i.isValid()) sel.select(i, i.siblingAtColumn(m_model->columnCount() - 1));
        }
        m_tree->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    }
    if (m_scroll.y() >= 0) {
        m_tree->horizontalScrollBar()->setValue(m_scroll.x());
        m_tree->verticalScrollBar()->setValue(m_scroll.y());
    }
    m_selected.clear();
    m_allSelected = false;
    m_scroll = QPoint(-1, -1);
}

void GridView::syncCursor()
{
    db::DataSet *ds = dataSet();
    if (m_syncing || !ds || !ds->active()) return;
    const int rec = ds->recNo();
    if (rec < 0 || m_model->recordOf(m_tree->currentIndex()) == rec) return;
    const QModelIndex i = m_model->indexOfRecord(rec, std::max(1, m_tree->currentIndex().column()));
    if (!i.isValid()) return;
    // Only a record that is visible (its groups open) becomes the current row.
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
        if (!m_tree->isExpanded(p)) return;
    m_syncing = true;
    m_tree->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect |
               (m_selection.cellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows));
    m_syncing = false;
}

int GridView::focusedRecord() const
{
    return m_model->recordOf(m_tree->currentIndex());
}

void GridView::focusRecord(int record)
{
    const QModelIndex i = m_model->indexOfRecord(record, 1);
    if (!i.isValid()) return;
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect |
               (m_selection.cellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows));
}

std::vector<int> GridView::selectedRecords() const
{
    // Selected rows, group rows standing for their records, in display order without repeats.
    QModelIndexList rows;
    for (const QModelIndex &i : m_tree->selectionModel()->selectedIndexes())
        if (!rows.contains(i.siblingAtColumn(0))) rows.append(i.siblingAtColumn(0));
    std::vector<char> chosen(m_model->dataSet() ? size_t(m_model->dataSet()->recordCount()) : 0, 0);
    for (const QModelIndex &i : rows)
        for (int rec : m_model->recordsUnder(i))
            chosen[size_t(rec)] = 1;
    std::vector<int> out;
    for (int rec : m_model->order())
        if (chosen[size_t(rec)]) out.push_back(rec);
    return out;
}

void GridView::selectAll()
{
    m_tree->selectAll();
}

void GridView::appendRecord()
{
    db::DataSet *ds = dataSet();
    if (!ds) return;
    ds->append();
    focusRecord(ds->recNo());
}

void GridView::deleteFocused()
{
    db::DataSet *ds = dataSet();
    if (!ds) return;
    std::vector<int> recs = m_model->recordsUnder(m_tree->currentIndex());
    if (!m_tree->currentIndex().isValid()) return;
    // From the last record back, so the positions of those still to go stay put.
    std::sort(recs.begin(), recs.end(), std::greater<int>());
    for (int rec : recs) {
        ds->setRecNo(rec);
        ds->deleteRecord();
    }
}

void GridView::editFocusedColumn(const QString &fieldName)
{
    const int c = m_model->columnOf(fieldName);
    const QModelIndex cur = m_tree->currentIndex();
    if (c < 0 || !cur.isValid()) return;
    const QModelIndex target = cur.siblingAtColumn(c);
    m_tree->setCurrentIndex(target);
    m_tree->edit(target);
}

// ---------------------------------------------------------------------------------------------

} // namespace grid
