/*
 * Builds a record grid from a header, a tree, a group box, a footer and a filter bar, and keeps
 * them in step with one GridModel. Requests from these parts arrive as signals and change the
 * model's sorting, grouping or filters, or run a data set command; the model's own signals then
 * bring the layout, the filter bar and the view state up to date. The tree's current row and the
 * data set's cursor follow each other, with m_syncing stopping the echo. m_layingOut does the same
 * for column widths. Around a model reset, saveState runs before the old indexes go and
 * restoreState once the rows are rebuilt.
 */
#include "platform/grid/GridView.h"

#include "common/Exceptions.h"
#include "platform/grid/GridDelegate.h"
#include "platform/lists/ListDefinition.h"
#include "platform/lists/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace grid {

// The parts are created before their signals are connected, and the options are applied last,
// because setOptionsView and applySelectionMode reach into the group box, header, footer and tree.
// Editing stays off until setOptionsData turns it on.
GridView::GridView(const QString &name, QWidget *parent)
    : QWidget(parent), m_name(name), m_model(new GridModel(this))
{
    setObjectName(name);
    m_tree = new GridTree(this);
    m_tree->setIndentation(GroupIndent);
    m_tree->setObjectName(name + QStringLiteral("Tree"));
    m_header = new GridHeader(m_model, m_tree);
    m_tree->setHeader(m_header);
    m_tree->setModel(m_model);
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setItemsExpandable(true);
    m_tree->setExpandsOnDoubleClick(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setItemDelegate(new GridDelegate(m_model, m_tree));
    m_tree->setAcceptDrops(true);
    m_tree->setDragDropMode(QAbstractItemView::DropOnly);
    m_tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport is watched for resizes, which share out the room again, and the tree for focus,
    // which must not move the cursor.
    m_tree->viewport()->installEventFilter(this);
    m_tree->installEventFilter(this);
    setFocusProxy(m_tree);

    m_groupBox = new GroupByBox(m_model, this);
    m_footer = new GridFooter(m_model, m_tree, this);
    m_filterBar = new QWidget(this);
    m_filterBar->setObjectName(QStringLiteral("FilterBar"));
    auto *fl = new QHBoxLayout(m_filterBar);
    fl->setContentsMargins(6, 2, 6, 2);
    m_filterClear = new QPushButton(tr("Clear filter"), m_filterBar);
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
    connect(m_header, &GridHeader::sortRequested, this, &GridView::toggleSort);
    connect(m_header, &GridHeader::ungroupRequested, this, &GridView::ungroupLevel);
    connect(m_header, &GridHeader::menuRequested, this, &GridView::showHeaderMenu);
    // Qt emits this for resizes made in code as well as by the mouse; m_layingOut is how
    // columnResized tells the layout's own from the others.
    connect(m_header, &QHeaderView::sectionResized, this,
            [this](int logical, int, int newSize) { columnResized(logical, newSize); });
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        // The record indicator stays first.
        if (!m_layingOut && m_header->visualIndex(GridModel::IndicatorColumn) != 0) {
            // A column dropped in front pushes the indicator to position 1, and the move below
            // puts it back at 0. That move emits sectionMoved again, so the flag is up to keep the
            // inner call from laying out columns halfway.
            m_layingOut = true;
            m_header->moveSection(m_header->visualIndex(GridModel::IndicatorColumn), 0);
            m_layingOut = false;
        }
        updateTreePosition();
        layoutColumns();
    });
    connect(m_groupBox, &GroupByBox::groupRequested, this, &GridView::groupByColumn);
    connect(m_groupBox, &GroupByBox::groupMoved, this, &GridView::moveGroupLevel);
    connect(m_groupBox, &GroupByBox::ungroupRequested, this, &GridView::ungroupLevel);
    connect(m_groupBox, &GroupByBox::orderToggled, this, &GridView::toggleGroupOrder);
    connect(m_tree, &GridTree::insertRequested, this,
            [this] { runRecordCommand([this] { appendRecord(); }); });
    connect(m_tree, &GridTree::appendRequested, this, [this] {
        // Not a second new row under one that is still empty.
        db::DataSet *ds = dataSet();
        if (ds && ds->state() == db::DataSet::State::Insert) return;
        runRecordCommand([this] { appendRecord(); });
    });
    connect(m_tree, &GridTree::deleteRequested, this,
            [this] { runRecordCommand([this] { deleteFocused(); }); });
    connect(m_tree, &GridTree::cancelRequested, this, [this] {
        if (db::DataSet *ds = dataSet()) ds->cancel();
    });
    connect(m_tree, &GridTree::postRequested, this, [this] {
        runRecordCommand([this] {
            if (db::DataSet *ds = dataSet()) ds->post();
        });
    });
    // The open groups and the selection have to be read while the old indexes still work; rebuilt
    // comes when the new rows are there. renumbering() tells saveState whether record numbers last
    // through the reset.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { saveState(m_model->renumbering()); });
    connect(m_model, &GridModel::rebuilt, this, &GridView::restoreState);
    connect(m_model, &GridModel::groupingChanged, this, &GridView::applyColumnLayout);
    connect(m_model, &GridModel::filtersChanged, this, &GridView::updateFilterBar);
    // Has to come after setModel, which gives the tree a new selection model.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &cur) {
                db::DataSet *ds = dataSet();
                const int rec = m_model->recordOf(cur);
                // A group row has no record (below 0) and leaves the data set where it is. The
                // flag stops syncCursor's own move from coming back here, and equal numbers leave
                // nothing to move.
                if (m_syncing || !ds || !ds->active() || rec < 0 || rec == ds->recNo()) return;
                m_syncing = true;
                try {
                    ds->setRecNo(rec);
                } catch (const std::exception &e) {
                    // A pending row that cannot be written keeps the cursor where it was.
                    m_syncing = false;
                    // Queued, because the selection model is still in the middle of its change
                    // here. syncCursor later takes the current row back to the data set's record.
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

// The model gets a whole new list with the column at its end. The reference returned points into
// the model's list, so do not hold it across another addColumn. Call refreshColumns after changing
// the spec through it.
ColumnSpec &GridView::addColumn(const QString &fieldName, const QString &caption, int width, int minWidth)
{
    QList<ColumnSpec> cols = m_model->columns();
    cols.append(ColumnSpec::of(m_name, fieldName, caption, width, minWidth));
    m_model->setColumns(cols);
    // Widths are indexed by logical column, with the indicator at 0, so there is one more width
    // than there are specs: the third column added has its width at index 3.
    m_widths.resize(size_t(m_model->columnCount()), IndicatorWidth);
    m_widths.back() = width;
    applyColumnLayout();
    return const_cast<ColumnSpec &>(m_model->columns().last());
}

// A spec sits one place below its logical column, as the indicator takes column 0: logical column
// 3 is columns()[2]. Gives null for an unknown field. The pointer is good only while the model
// keeps its present list.
ColumnSpec *GridView::column(const QString &fieldName)
{
    const int c = m_model->columnOf(fieldName);
    return c < 0 ? nullptr : const_cast<ColumnSpec *>(&m_model->columns()[c - 1]);
}

// Hands the model its own list again, so that changes made through what column and addColumn
// return take effect, then works out visibility and widths anew.
void GridView::refreshColumns()
{
    m_model->setColumns(m_model->columns());
    applyColumnLayout();
    m_header->viewport()->update();
}

void GridView::setSummary(const QString &fieldName, Summary kind)
{
    m_model->setSummary(m_model->columnOf(fieldName), kind);
}

// The model must not be null. The layout comes before restoreState, because placing the cursor
// there asks which columns are shown.
void GridView::setDataModel(db::DataSetModel *model)
{
    if (dataSet()) disconnect(dataSet(), nullptr, this, nullptr);
    m_model->setSource(model);
    if (db::DataSet *ds = model->dataSet()) {
        // The indicator moves with the cursor and shows the row's state.
        connect(ds, &db::DataSet::currentChanged, this, [this] {
            syncCursor();
            m_tree->viewport()->update();
        });
        connect(ds, &db::DataSet::stateChanged, m_tree->viewport(), qOverload<>(&QWidget::update));
    }
    applyColumnLayout();
    restoreState();
}

// Walks the header by position on screen, so the logical columns come out in the order the user
// sees: with column 3 moved ahead of 1 and 2 the result is 3, 1, 2.
std::vector<int> GridView::shownColumns() const
{
    std::vector<int> out;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (logical != GridModel::IndicatorColumn && !m_header->isSectionHidden(logical))
            out.push_back(logical);
    }
    return out;
}

// Three things hide a column: the design's visible flag, the user's choice in m_hidden, and being
// grouped. They are kept apart, so ungrouping brings a column back unless one of the other two
// still hides it.
bool GridView::isColumnShown(int column) const
{
    if (column <= 0 || column >= m_model->columnCount()) return false;
    const bool grouped = std::any_of(m_model->grouping().begin(), m_model->grouping().end(),
                                     [&](const SortKey &k) { return k.column == column; });
    return m_model->columns()[column - 1].visible && !m_hidden.contains(column) && !grouped;
}

void GridView::applyColumnLayout()
{
    // Which columns show (grouped ones do not), then their widths: the design's or the user's, or
    // with auto-width their shares of the view.
    m_layingOut = true;
    // Hiding and resizing sections both emit sectionResized. With m_layingOut up, columnResized
    // ignores them, and m_widths keeps the widths that were asked for.
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setStretchLastSection(false);
    m_header->resizeSection(GridModel::IndicatorColumn, IndicatorWidth);
    m_header->setSectionResizeMode(GridModel::IndicatorColumn, QHeaderView::Fixed);
    m_header->setSectionHidden(GridModel::IndicatorColumn, !m_view.indicator);
    for (int c = 1; c < m_model->columnCount(); ++c) {
        m_header->setSectionHidden(c, !isColumnShown(c));
        if (!m_view.columnAutoWidth && isColumnShown(c)) m_header->resizeSection(c, m_widths[size_t(c)]);
    }
    // Must be down before layoutColumns, which does nothing while it is up. The tree position is
    // set ahead of that call too, because indentOf compares columns with it.
    m_layingOut = false;
    m_tree->setRootIsDecorated(!m_model->grouping().isEmpty());
    updateTreePosition();
    layoutColumns();
    m_footer->update();
}

int GridView::indentOf(int column) const
{
    // Group rows indent the column that holds their marks; that room comes on top of its share, as
    // if the indent had a band of its own.
    if (m_model->grouping().isEmpty() || column != m_tree->treePosition()) return 0;
    // One step for each group level and one more for the records below them: two levels at an
    // indentation of 20 take 20 * 3 = 60.
    return m_tree->indentation() * int(m_model->grouping().size() + 1);
}

// What the data columns may share: the viewport less the indicator and the indent. A viewport of
// 660 with the indicator hidden and an indent of 60 leaves 600. Asking the first shown column is
// enough, since updateTreePosition puts the marks there.
int GridView::roomForColumns() const
{
    int room = m_tree->viewport()->width();
    if (!m_header->isSectionHidden(GridModel::IndicatorColumn)) room -= IndicatorWidth;
    const std::vector<int> shown = shownColumns();
    return shown.empty() ? room : room - indentOf(shown.front());
}

// Gives shareRoom the stored widths as weights, with each column's minimum, and adds the indent on
// top of the share. m_widths itself is not changed, so repeated resizing of the view starts from
// the same weights each time and rounding does not build up.
void GridView::layoutColumns()
{
    if (!m_view.columnAutoWidth || m_layingOut) return;
    const std::vector<int> shown = shownColumns();
    if (shown.empty()) return;
    std::vector<int> weights, mins;
    for (int c : shown) {
        weights.push_back(m_widths[size_t(c)]);
        mins.push_back(m_model->columns()[c - 1].minWidth);
    }
    const std::vector<int> widths = shareRoom(roomForColumns(), weights, mins);
    m_layingOut = true;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int w = widths[i] + indentOf(shown[i]);
        if (m_header->sectionSize(shown[i]) != w) m_header->resizeSection(shown[i], w);
    }
    m_layingOut = false;
}

// Stores a width set by the user or by fitColumn. Without auto-width the new size is kept as it is
// and the other columns stay as they are.
void GridView::columnResized(int column, int newSize)
{
    if (m_layingOut || column == GridModel::IndicatorColumn || m_header->isSectionHidden(column)) return;
    if (!m_view.columnAutoWidth) {
        m_widths[size_t(column)] = newSize;
        return;
    }
    // With auto-width the columns still fill the view: those after the resized one (or before it,
    // for the last) share what it leaves, and the widths now are the new shares.
    const std::vector<int> shown = shownColumns();
    const auto at = std::find(shown.begin(), shown.end(), column);
    if (at == shown.end()) return;
    auto share = [this](int c) { return m_header->sectionSize(c) - indentOf(c); };
    const int room = roomForColumns();
    // With A, B and C shown and B resized, others is C and kept is A. When C is resized nothing
    // comes after it, so the swap makes others A and B and leaves kept empty.
    std::vector<int> others(at + 1, shown.end());
    std::vector<int> kept(shown.begin(), at);
    if (others.empty()) std::swap(others, kept);
    int keptWidth = 0;
    for (int c : kept)
        keptWidth += share(c);
    std::vector<int> weights, mins;
    int minTotal = 0;
    for (int c : others) {
        weights.push_back(share(c));
        mins.push_back(m_model->columns()[c - 1].minWidth);
        minTotal += mins.back();
    }
    // Held between the column's own minimum and what leaves the others theirs. In a room of 400,
    // with A kept at 100 and C needing at least 20, B dragged to 350 is cut to 400 - 100 - 20 =
    // 280, and 20 is left for C. If both limits cannot be met, the column's own minimum wins.
    const int own = std::max(m_model->columns()[column - 1].minWidth,
                             std::min(newSize - indentOf(column), room - keptWidth - minTotal));
    const std::vector<int> widths = shareRoom(room - keptWidth - own, weights, mins);
    // Without the flag each resize below would enter this method again and share out the room once
    // more.
    m_layingOut = true;
    if (own + indentOf(column) != newSize) m_header->resizeSection(column, own + indentOf(column));
    for (size_t i = 0; i < others.size(); ++i)
        m_header->resizeSection(others[i], widths[i] + indentOf(others[i]));
    m_layingOut = false;
    // Read back from the header without the indent, so the next layout starts from the proportions
    // now on screen.
    for (int c : shown)
        m_widths[size_t(c)] = share(c);
}

int GridView::columnWidth(int column) const
{
    return m_header->isSectionHidden(column) ? 0 : m_header->sectionSize(column);
}

// GridTree::sizeHintForColumn measures the texts. The resize reaches columnResized like one made
// with the mouse, so the fitted width is stored as well.
void GridView::fitColumn(int column)
{
    if (column > 0 && !m_header->isSectionHidden(column)) m_tree->resizeColumnToContents(column);
}

void GridView::setColumnHidden(int column, bool hidden)
{
    if (column <= 0 || column >= m_model->columnCount()) return;
    if (hidden)
        m_hidden.insert(column);
    else
        m_hidden.remove(column);
    applyColumnLayout();
}

// Only looks on: the tree and its viewport still handle the event afterwards. On FocusIn this runs
// before the tree's own handling, so syncCursor can give it a current row first.
bool GridView::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_tree->viewport() && e->type() == QEvent::Resize) layoutColumns();
    // The tree would take its first row when it has no current one: focus never moves the cursor.
    if (watched == m_tree && e->type() == QEvent::FocusIn) syncCursor();
    return QWidget::eventFilter(watched, e);
}

// Returns as soon as the menu is up, without waiting for a choice. The menu deletes itself on
// closing, so a caller must not keep the pointer. With a column of 0 or less it offers just the
// Columns submenu.
QMenu *GridView::showHeaderMenu(int column, const QPoint &globalPos)
{
    if (m_headerMenu) m_headerMenu->close();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("HeaderMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_headerMenu = menu;
    if (column > 0) {
        const auto key = std::find_if(m_model->sorting().begin(), m_model->sorting().end(),
                                      [&](const SortKey &k) { return k.column == column; });
        const bool sorted = key != m_model->sorting().end();
        QAction *asc =
            menu->addAction(tr("Sort Ascending"), this, [this, column] { sortColumn(column, true); });
        asc->setCheckable(true);
        asc->setChecked(sorted && key->ascending);
        QAction *desc =
            menu->addAction(tr("Sort Descending"), this, [this, column] { sortColumn(column, false); });
        desc->setCheckable(true);
        desc->setChecked(sorted && !key->ascending);
        menu->addAction(tr("Clear Sorting"), this, [this, column] { sortColumn(column, {}); })
            ->setEnabled(sorted);
        menu->addSeparator();
        // The level is read when the entry is chosen, not when the menu is built, and puts the
        // column innermost.
        menu->addAction(tr("Group By This Column"), this,
                        [this, column] { groupByColumn(column, int(m_model->grouping().size())); });
        menu->addSeparator();
        menu->addAction(tr("Best Fit"), this, [this, column] { fitColumn(column); });
        menu->addAction(tr("Best Fit (all columns)"), this, [this] {
            for (int c : shownColumns())
                fitColumn(c);
        });
        menu->addSeparator();
    }
    QMenu *columns = menu->addMenu(tr("Columns"));
    columns->setObjectName(QStringLiteral("HeaderMenuColumns"));
    const std::vector<int> shown = shownColumns();
    for (int c = 1; c < m_model->columnCount(); ++c) {
        const bool grouped = std::any_of(m_model->grouping().begin(), m_model->grouping().end(),
                                         [&](const SortKey &k) { return k.column == c; });
        // Ticking one of these would not show it, since isColumnShown also asks for the design's
        // flag and for no grouping.
        if (!m_model->columns()[c - 1].visible || grouped) continue;
        QAction *a = columns->addAction(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        a->setCheckable(true);
        a->setChecked(!m_hidden.contains(c));
        // The last column shown stays.
        a->setEnabled(m_hidden.contains(c) || shown.size() > 1);
        // Connected after setChecked, which would otherwise emit toggled and lay the columns out
        // while the menu is still being built.
        connect(a, &QAction::toggled, this, [this, c](bool on) { setColumnHidden(c, !on); });
    }
    menu->popup(globalPos);
    return menu;
}

// The new options are stored first because applyColumnLayout reads the indicator and auto-width
// settings from m_view; the other parts are simply shown or hidden here.
void GridView::setOptionsView(const ViewOptions &o)
{
    m_view = o;
    m_groupBox->setVisible(o.groupByBox);
    m_header->setVisible(o.header);
    m_footer->setVisible(o.footer);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    applyColumnLayout();
    Q_EMIT layoutChanged();
}

void GridView::updateTreePosition()
{
    // The expand marks of group rows go in the first data column shown.
    const std::vector<int> shown = shownColumns();
    // The tree position is a logical column, so it has to be set again when another column comes
    // to the front. With no column shown it stays as it was.
    if (!shown.empty() && m_tree->treePosition() != shown.front()) m_tree->setTreePosition(shown.front());
}

// Starts from the application's palette on each call, so turning invertSelect back on restores the
// highlight colours that an earlier call replaced.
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
    // Changing the mode alone does not drop rows already selected, so everything but the current
    // row, or the current cell with cellSelect, is let go here.
    if (!o.multiSelect) {
        const QModelIndex cur = m_tree->currentIndex();
        m_tree->selectionModel()->clearSelection();
        if (cur.isValid())
            m_tree->selectionModel()->select(cur, o.cellSelect ? QItemSelectionModel::Select
                                                               : QItemSelectionModel::Select |
                                                                     QItemSelectionModel::Rows);
    }
}

// Three places have to agree: the model's editable flag, the tree's record keys and its edit
// triggers. Change them together, or an editor could open in a view whose record keys are off.
void GridView::setOptionsData(const DataOptions &o)
{
    m_data = o;
    m_model->editable = o.editing;
    m_tree->setDataOptions(o);
    m_tree->setEditTriggers(o.editing
                                ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                                : QAbstractItemView::NoEditTriggers);
}

// Runs a command that may throw and turns its failure into a message, so that the exception does
// not travel through Qt's event handling. EAbort ends the command silently and is caught first, or
// the general handler would show it. The repaint follows a failure too, as the command may have
// got partway.
void GridView::runRecordCommand(const std::function<void()> &command)
{
    try {
        command();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ui::messageBox(ui::MsgKind::Error, exceptionMessage(e), ui::mbOK);
    }
    m_tree->viewport()->update();
}

void GridView::toggleSort(int column, bool add)
{
    QList<SortKey> keys = m_model->sorting();
    // A grouped column turns its group order round instead.
    const QList<SortKey> &groups = m_model->grouping();
    for (int level = 0; level < groups.size(); ++level)
        if (groups[level].column == column) {
            toggleGroupOrder(level);
            return;
        }
    auto it = std::find_if(keys.begin(), keys.end(), [&](const SortKey &k) { return k.column == column; });
    // With add, a new column becomes the last key and a known one turns round in its place;
    // without it, the column becomes the only key. From 2 up, 5 up, a call for 5 gives 5 down
    // alone, and with add it gives 2 up, 5 down.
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

// An empty ascending takes the column out of the sort. A column already in it gets the direction
// and keeps its place among the other keys; a new one replaces them all.
void GridView::sortColumn(int column, std::optional<bool> ascending)
{
    QList<SortKey> keys = m_model->sorting();
    auto it = std::find_if(keys.begin(), keys.end(), [&](const SortKey &k) { return k.column == column; });
    if (!ascending)
        keys.removeIf([&](const SortKey &k) { return k.column == column; });
    else if (it != keys.end())
        it->ascending = *ascending;
    else
        keys = {{column, *ascending}};
    m_model->setSorting(keys);
}

// With add the column goes to the end even if it was a key before: 2 up, 5 up and a call for 2
// down give 5 up, 2 down. An unknown field changes nothing.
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

// A new group takes over the direction the column was sorted in, or starts ascending. A column
// already grouped only moves and keeps its group's direction; with three groups, a request for
// level 3 then becomes level 2, the last.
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

// Takes the column out before inserting it, so level counts in the list without it, and the given
// direction replaces the old one. With A, B, C, putting A at level 2 gives B, C, A. A level out of
// range goes to the nearer end.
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

// The target is the level the group has after the move: from 0 to 2 turns A, B, C into B, C, A. A
// bad from is refused, while to is pulled into range.
void GridView::moveGroupLevel(int from, int to)
{
    QList<SortKey> g = m_model->grouping();
    if (from < 0 || from >= g.size()) return;
    to = std::clamp(to, 0, int(g.size()) - 1);
    g.move(from, to);
    m_model->setGrouping(g);
}

void GridView::toggleGroupOrder(int level)
{
    QList<SortKey> g = m_model->grouping();
    if (level < 0 || level >= g.size()) return;
    g[level].ascending = !g[level].ascending;
    m_model->setGrouping(g);
}

// The values go to the model as a set, so their order and repeats do not matter. An unknown field
// is ignored.
void GridView::setFilterValues(const QString &fieldName, const QStringList &allowed)
{
    const int c = m_model->columnOf(fieldName);
    if (c > 0) m_model->setFilter(c, QSet<QString>(allowed.begin(), allowed.end()));
}

void GridView::clearFilter()
{
    m_model->clearFilters();
}

// The choice goes straight to the model, whose filtersChanged then updates the filter bar. The
// button's rectangle is in the header viewport's coordinates and has to be mapped to the screen
// before the popup is placed by it.
void GridView::showFilterPopup(int column)
{
    if (m_popup) m_popup->close();
    m_popup = new FilterPopup(m_model, column, this);
    connect(m_popup, &FilterPopup::chosen, m_model, &GridModel::setFilter);
    const QRect b = m_header->filterButtonRect(column);
    m_popup->popup(QRect(m_header->viewport()->mapToGlobal(b.topLeft()), b.size()),
                   m_header->sectionSize(column));
}

void GridView::updateFilterBar()
{
    const QString d = m_model->filterDescription();
    m_filterLabel->setText(d);
    m_filterBar->setVisible(!d.isEmpty());
}

void GridView::saveState(bool renumbering)
{
    // Which groups are open, so a rebuild opens them again; rows of a closed data set, of which
    // there are none, leave what was remembered.
    if (m_model->rowCount() == 0) return;
    m_expanded.clear();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex i = m_model->index(r, 0, parent);
            // A level holds either groups or records, so the first record ends the walk of that
            // level. Outer groups are noted ahead of those inside them; what was open within a
            // closed group is not noted.
            if (m_model->recordOf(i) >= 0) return;
            if (m_tree->isExpanded(i)) {
                m_expanded.append(m_model->groupPath(i));
                walk(i);
            }
        }
    };
    walk({});
    m_selected.clear();
    m_selectedRecords.clear();
    m_allSelected = false;
    m_scroll = QPoint(-1, -1);
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active() || m_selection.cellSelect) return;
    const std::vector<int> records = selectedRecords();
    if (!renumbering) {
        // The records keep their numbers; only their order and the filter change.
        m_selectedRecords = records;
        // The scroll position stays at -1 here, so restoreSelection leaves the scroll bars alone.
        return;
    }
    // A full selection is kept as one flag, and selectAll later brings it back without looking up
    // any record. For a partial one bookmarks stand in for the record numbers, which are about to
    // change.
    m_allSelected = !records.empty() && records.size() == m_model->order().size();
    // A very large selection short of all rows is not worth the search afterwards.
    if (!m_allSelected && records.size() <= 10000)
        for (int rec : records)
            m_selected.push_back(ds->bookmarkOf(rec));
    m_scroll = QPoint(m_tree->horizontalScrollBar()->value(), m_tree->verticalScrollBar()->value());
}

// The order matters. The groups open first, because syncCursor passes over a record inside a
// closed one. The selection comes after the cursor, since making a row current clears whatever
// else was selected.
void GridView::restoreState()
{
    for (const QStringList &path : std::as_const(m_expanded)) {
        const QModelIndex i = m_model->indexOfGroupPath(path);
        if (i.isValid()) m_tree->expand(i);
    }
    syncCursor();
    restoreSelection();
    updateFilterBar();
    m_groupBox->update();
    m_header->viewport()->update();
}

void GridView::restoreSelection()
{
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active() || m_model->rowCount() == 0) return;
    if (m_allSelected) {
        m_tree->selectAll();
    } else if (!m_selected.empty() || !m_selectedRecords.empty()) {
        // Rows next to each other under one parent make one range, so a large selection stays cheap.
        std::vector<QModelIndex> rows;
        // Bookmarks, when there are any, are turned into the new record numbers. Records that have
        // no row now are left out.
        for (int rec : m_selected.empty() ? m_selectedRecords : ds->findBookmarks(m_selected)) {
            const QModelIndex i = m_model->indexOfRecord(rec, 0);
            if (i.isValid()) rows.push_back(i);
        }
        // Puts rows under one parent, which share an internal id, side by side and in row order,
        // as the loop below needs to find its runs.
        std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) {
            return a.internalId() != b.internalId() ? a.internalId() < b.internalId() : a.row() < b.row();
        });
        QItemSelection sel;
        const int last = m_model->columnCount() - 1;
        // With rows 3, 4, 5 and 9 under one parent, j stops at index 3 and the range covers rows 3
        // to 5 across all columns; i then goes on at row 9, which makes a range of its own.
        for (size_t i = 0; i < rows.size();) {
            size_t j = i + 1;
            while (j < rows.size() && rows[j].internalId() == rows[i].internalId() &&
                   rows[j].row() == rows[j - 1].row() + 1)
                ++j;
            sel.append(QItemSelectionRange(rows[i], rows[j - 1].siblingAtColumn(last)));
            i = j;
        }
        m_tree->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    }
    // Set last, because making a row current can scroll the tree. A value of -1 means that no
    // position was saved.
    if (m_scroll.y() >= 0) {
        m_tree->horizontalScrollBar()->setValue(m_scroll.x());
        m_tree->verticalScrollBar()->setValue(m_scroll.y());
    }
    // What was saved serves once, so a later restore without a save before it does not bring back
    // an old selection.
    m_selected.clear();
    m_selectedRecords.clear();
    m_allSelected = false;
    m_scroll = QPoint(-1, -1);
}

// Keeps the user's column when the cursor changes rows. From the indicator, a hidden column or no
// current cell it falls back to the first column shown, and to 1 when none is.
int GridView::editColumn() const
{
    const int current = m_tree->currentIndex().column();
    if (current > 0 && !m_header->isSectionHidden(current)) return current;
    const std::vector<int> shown = shownColumns();
    return shown.empty() ? 1 : shown.front();
}

// Takes the tree to the data set's record; the currentChanged handler in the constructor goes the
// other way. A tree already on that record is left alone, which keeps its column and selection.
void GridView::syncCursor()
{
    db::DataSet *ds = dataSet();
    if (m_syncing || !ds || !ds->active()) return;
    const int rec = ds->recNo();
    if (rec < 0 || m_model->recordOf(m_tree->currentIndex()) == rec) return;
    const QModelIndex i = m_model->indexOfRecord(rec, editColumn());
    if (!i.isValid()) return;
    // Only a record that is visible (its groups open) becomes the current row.
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
        if (!m_tree->isExpanded(p)) return;
    m_syncing = true;
    // NoUpdate is zero, so with cellSelect just the one cell is selected, while Rows widens that
    // to the whole row.
    m_tree->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect |
               (m_selection.cellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows));
    m_syncing = false;
}

int GridView::focusedRecord() const
{
    return m_model->recordOf(m_tree->currentIndex());
}

// Unlike syncCursor, this opens the groups around the record and leaves m_syncing down, so the
// data set's cursor follows through the currentChanged handler. A record without a row changes
// nothing.
void GridView::focusRecord(int record)
{
    const QModelIndex i = m_model->indexOfRecord(record, editColumn());
    if (!i.isValid()) return;
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect |
               (m_selection.cellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows));
    m_tree->scrollTo(i);
}

// Lists rows from top to bottom as the tree shows them, group rows included. A closed group is
// listed itself, but not what is in it.
std::vector<QModelIndex> GridView::listedRows() const
{
    std::vector<QModelIndex> out;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex i = m_model->index(r, 0, parent);
            out.push_back(i);
            if (m_model->recordOf(i) < 0 && m_tree->isExpanded(i)) walk(i);
        }
    };
    walk({});
    return out;
}

// One selected cell is enough, which matters with cellSelect, where a row is seldom selected as a
// whole.
bool GridView::isRowSelected(const QModelIndex &row) const
{
    const QItemSelectionModel *sel = m_tree->selectionModel();
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (sel->isSelected(row.siblingAtColumn(c))) return true;
    return false;
}

// Gives one text for each shown column. A group row has its text in the first and blanks in the
// rest, so with three columns shown it yields the text, "", "".
QStringList GridView::rowTexts(const QModelIndex &row) const
{
    QStringList out;
    const bool group = m_model->recordOf(row) < 0;
    for (int c : shownColumns())
        out << (group ? (out.isEmpty() ? row.data(Qt::DisplayRole).toString() : QString())
                      : row.siblingAtColumn(c).data(Qt::DisplayRole).toString());
    return out;
}

std::vector<int> GridView::selectedRecords() const
{
    // Selected rows, group rows standing for their records, in display order without repeats.
    QModelIndexList rows;
    for (const QModelIndex &i : m_tree->selectionModel()->selectedIndexes())
        if (!rows.contains(i.siblingAtColumn(0))) rows.append(i.siblingAtColumn(0));
    // One mark for each record number, so a record reached both by its own row and by its group
    // counts once. With 4 and 7 marked and 7 displayed above 4, the walk through order() gives 7,
    // 4.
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

// After append, recNo is the new row, and focusRecord brings it into view. What append throws goes
// to the caller, which for the tree's keys is runRecordCommand.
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
    if (!ds || !m_tree->currentIndex().isValid()) return;
    // On a group row this takes the records of the whole group. The list is complete before the
    // first deletion, so it does not matter that the current row moves meanwhile.
    std::vector<int> recs = m_model->recordsUnder(m_tree->currentIndex());
    // From the last record back, so the positions of those still to go stay put.
    std::sort(recs.begin(), recs.end(), std::greater<int>());
    // Records 2, 5 and 8 go as 8, 5, 2; starting with 2 would shift the others to 4 and 7. An
    // exception ends the loop with the lower numbers not yet touched.
    for (int rec : recs) {
        ds->setRecNo(rec);
        ds->deleteRecord();
    }
}

// Stays on the current row and changes just the column. The cell is made current before the editor
// opens because GridTree's commitEditor and discardEditor look for the editor at the current
// index.
void GridView::editFocusedColumn(const QString &fieldName)
{
    const int c = m_model->columnOf(fieldName);
    const QModelIndex cur = m_tree->currentIndex();
    if (c < 0 || !cur.isValid()) return;
    const QModelIndex target = cur.siblingAtColumn(c);
    m_tree->setCurrentIndex(target);
    m_tree->edit(target);
}

} // namespace grid
