#include "platform/grid/Grid.h"

#include "platform/db/DataSetModel.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace grid {

QVariant CaptionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        auto it = captions.constFind(section);
        if (it != captions.constEnd() && !it->isEmpty()) return *it;
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

GridView::GridView(const QString &name, QWidget *parent) : QTableView(parent), m_captions(new CaptionModel(this))
{
    setObjectName(name);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setSortingEnabled(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QTableView::setModel(m_captions);
}

void GridView::setDataModel(QAbstractItemModel *model)
{
    if (m_data) disconnect(m_data, nullptr, this, nullptr);
    m_data = model;
    m_captions->setSourceModel(model);
    applyColumns();
    // A re-read of the data keeps the columns as the user arranged them.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_headerState = horizontalHeader()->saveState();
        m_headerColumns = m_data->columnCount();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_data->columnCount() == m_headerColumns && m_headerColumns > 0)
            horizontalHeader()->restoreState(m_headerState);
        else
            applyColumns();
    });
}

Column &GridView::addColumn(const QString &fieldName, const QString &caption, int width)
{
    m_columns.append(Column{objectName() + fieldName, fieldName, caption, width, true});
    return m_columns.last();
}

void GridView::applyColumns()
{
    if (!m_data) return;
    QHash<QString, int> byName;
    for (int c = 0; c < m_data->columnCount(); ++c)
        byName.insert(m_data->headerData(c, Qt::Horizontal, db::FieldNameRole).toString().toLower(), c);
    m_captions->captions.clear();
    QHeaderView *h = horizontalHeader();
    for (int c = 0; c < m_data->columnCount(); ++c) setColumnHidden(c, true);
    int visual = 0;
    for (const Column &col : std::as_const(m_columns)) {
        const int c = byName.value(col.fieldName.toLower(), -1);
        if (c < 0) continue;
        m_captions->captions.insert(c, col.caption);
        setColumnHidden(c, !col.visible);
        setColumnWidth(c, col.width);
        h->moveSection(h->visualIndex(c), visual++);
    }
}

void GridView::setOptionsView(const ViewOptions &o)
{
    m_options = o;
    horizontalHeader()->setVisible(o.header);
    horizontalHeader()->setSectionResizeMode(o.columnAutoWidth ? QHeaderView::Stretch : QHeaderView::Interactive);
}

Grid::Grid(const QString &name, QWidget *parent) : QWidget(parent), m_stack(new QStackedWidget(this))
{
    setObjectName(name);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_stack);
}

int Grid::addLevel(const QString &levelName, GridView *view)
{
    m_levels.append(levelName);
    return m_stack->addWidget(view);
}

void Grid::setActiveLevel(const QString &levelName)
{
    const int i = int(m_levels.indexOf(levelName));
    if (i >= 0) m_stack->setCurrentIndex(i);
}

QString Grid::activeLevel() const
{
    return m_levels.value(m_stack->currentIndex());
}

GridView *Grid::focusedView() const
{
    return qobject_cast<GridView *>(m_stack->currentWidget());
}

GridView *Grid::view(const QString &levelName) const
{
    const int i = int(m_levels.indexOf(levelName));
    return i < 0 ? nullptr : qobject_cast<GridView *>(m_stack->widget(i));
}

} // namespace grid
