#include "platform/grid/Grid.h"

#include "common/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace grid {

namespace {
QMimeData *columnMime(const QString &payload)
{
    auto *m = new QMimeData;
    m->setData(QString::fromLatin1(ColumnMime), payload.toUtf8());
    return m;
}

QString payloadOf(const QMimeData *m)
{
    return QString::fromUtf8(m->data(QString::fromLatin1(ColumnMime)));
}

// Paints the record indicator: the focused record, and a record being edited or added.
class IndicatorDelegate : public QStyledItemDelegate {
public:
    IndicatorDelegate(GridView *view) : QStyledItemDelegate(view), m_view(view) {}
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        if (index.column() != GridModel::IndicatorColumn || index.data(GridModel::IsGroupRole).toBool()) {
            QStyledItemDelegate::paint(p, opt, index);
            return;
        }
        p->fillRect(opt.rect, opt.palette.button());
        const int rec = index.data(GridModel::RecordRole).toInt();
        db::DataSet *ds = m_view->dataSet();
        if (!ds || rec != ds->recNo()) return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(opt.palette.text());
        const QRectF r = opt.rect;
        if (ds->state() == db::DataSet::State::Insert) {
            p->setPen(opt.palette.text().color());
            p->drawText(opt.rect, Qt::AlignCenter, QStringLiteral("*"));
        } else if (ds->state() == db::DataSet::State::Edit) {
            p->setPen(opt.palette.text().color());
            p->drawText(opt.rect, Qt::AlignCenter, QStringLiteral("I"));
        } else {
            const QPointF c = r.center();
            const QPointF tri[3] = {c + QPointF(-3, -4), c + QPointF(-3, 4), c + QPointF(2, 0)};
            p->drawPolygon(tri, 3);
        }
        p->restore();
    }

    // Image combos edit with a drop-down of their items; texts keep to the field's length.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &opt,
                          const QModelIndex &index) const override
    {
        GridModel *m = m_view->gridModel();
        if (index.column() < 1) return nullptr;
        const ColumnSpec &spec = m->columns().at(index.column() - 1);
        const int rec = m->recordOf(index);
        QPointer<GridView> view = m_view;
        // The first change made in an editor puts the row in edit state, so Confirm and Undo apply to it
        // at once.
        auto startEdit = [view, rec] {
            db::DataSet *ds = view ? view->dataSet() : nullptr;
            if (ds && ds->active() && !ds->isEditing() && ds->recNo() == rec) ds->edit();
        };
        if (spec.imageCombo) {
            auto *combo = new QComboBox(parent);
            for (const ImageComboItem &item : spec.items)
                combo->addItem(item.description, item.value);
            connect(combo, &QComboBox::activated, combo, startEdit);
            return combo;
        }
        QWidget *editor = QStyledItemDelegate::createEditor(parent, opt, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            const int f = m_view->dataSet() ? m_view->dataSet()->fieldIndex(spec.fieldName) : -1;
            if (f >= 0 && m_view->dataSet()->fields().at(f).size > 0)
                line->setMaxLength(m_view->dataSet()->fields().at(f).size);
            connect(line, &QLineEdit::textEdited, line, startEdit);
        }
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole).toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (combo->currentIndex() >= 0) model->setData(index, combo->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    GridView *m_view;
};
} // namespace

bool GridTree::commitEditor()
{
    if (state() != EditingState) return false;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor) return false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void GridTree::discardEditor()
{
    if (state() != EditingState) return;
    if (QWidget *editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void GridTree::drawRow(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const
{
    if (!index.data(GridModel::IsGroupRole).toBool()) {
        QTreeView::drawRow(p, opt, index);
        return;
    }
    // A group row is one band across the view: the open/close mark, then "caption : value (count)".
    const bool selected = selectionModel()->isSelected(index.siblingAtColumn(0)) ||
                          selectionModel()->isRowSelected(index.row(), index.parent());
    p->fillRect(opt.rect, selected ? opt.palette.highlight() : opt.palette.button());
    p->setPen(opt.palette.mid().color());
    p->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    int depth = 0;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        ++depth;
    const int x0 = opt.rect.left() + columnViewportPosition(treePosition());
    const QRect branch(x0, opt.rect.top(), indentation() * (depth + 1), opt.rect.height());
    drawBranches(p, branch, index);
    QFont f = p->font();
    f.setBold(true);
    p->setFont(f);
    p->setPen(selected ? opt.palette.highlightedText().color() : opt.palette.buttonText().color());
    p->drawText(QRect(branch.right() + 4, opt.rect.top(), opt.rect.width(), opt.rect.height()),
                Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
}

// ---------------------------------------------------------------------------------------------

GridHeader::GridHeader(GridView *view) : QHeaderView(Qt::Horizontal, view), m_view(view)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAcceptDrops(true);
    setMinimumSectionSize(14);
}

QRect GridHeader::filterButtonRect(int logical) const
{
    const int x = sectionViewportPosition(logical);
    const int w = sectionSize(logical);
    return QRect(x + w - 16, 0, 14, height()).adjusted(0, 3, 0, -3);
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logical);
    painter->restore();
    if (logical == GridModel::IndicatorColumn) return;
    GridModel *m = m_view->gridModel();
    painter->save();
    // Sort marks, numbered when there are several sort keys.
    const QList<SortKey> &sorting = m->sorting();
    for (int i = 0; i < sorting.size(); ++i) {
        if (sorting[i].column != logical) continue;
        const QRect r(rect.right() - 30, rect.top(), 12, rect.height());
        const QPointF c = r.center();
        QPolygonF tri;
        if (sorting[i].ascending)
            tri << c + QPointF(-4, 2) << c + QPointF(4, 2) << c + QPointF(0, -3);
        else
            tri << c + QPointF(-4, -2) << c + QPointF(4, -2) << c + QPointF(0, 3);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::Mid).darker(150));
        painter->drawPolygon(tri);
        if (sorting.size() > 1) {
            QFont f = painter->font();
            f.setPointSizeF(f.pointSizeF() * 0.7);
            painter->setFont(f);
            painter->setPen(palette().color(QPalette::Text));
            painter->drawText(QRect(r.left() - 8, rect.top(), 8, rect.height()), Qt::AlignCenter,
                              QString::number(i + 1));
        }
    }
    // The filter button: a small arrow, drawn strong and underlined when the column is filtered.
    const bool filtered = m->filters().contains(logical);
    const QRect b = QRect(rect.right() - 15, rect.top() + 3, 14, rect.height() - 6);
    if (filtered) painter->fillRect(b, palette().color(QPalette::Highlight).lighter(170));
    const QPointF c = b.center();
    QPolygonF arrow;
    arrow << c + QPointF(-3.5, -1.5) << c + QPointF(3.5, -1.5) << c + QPointF(0, 2.5);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(filtered ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    painter->drawPolygon(arrow);
    painter->restore();
}

void GridHeader::mousePressEvent(QMouseEvent *e)
{
    const int logical = logicalIndexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && logical > 0 &&
        filterButtonRect(logical).contains(e->position().toPoint())) {
        Q_EMIT filterButtonClicked(logical);
        return;
    }
    m_pressPos = e->position().toPoint();
    m_pressed = logical;
    m_dragged = false;
    QHeaderView::mousePressEvent(e);
}

void GridHeader::mouseMoveEvent(QMouseEvent *e)
{
    // Dragged down or up out of the header: the column goes to the group-by box.
    if ((e->buttons() & Qt::LeftButton) && m_pressed > 0 && !m_dragged &&
        std::abs(e->position().toPoint().y() - m_pressPos.y()) > height()) {
        m_dragged = true;
        auto *drag = new QDrag(this);
        drag->setMimeData(columnMime(QStringLiteral("column:%1").arg(m_pressed)));
        drag->exec(Qt::MoveAction);
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    const int logical = logicalIndexAt(e->position().toPoint());
    const bool click =
        !m_dragged && logical == m_pressed && logical > 0 &&
        (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance();
    QHeaderView::mouseReleaseEvent(e);
    if (click && e->button() == Qt::LeftButton)
        m_view->toggleSort(logical, e->modifiers() & Qt::ShiftModifier);
    m_pressed = -1;
}

void GridHeader::dragEnterEvent(QDragEnterEvent *e)
{
    if (payloadOf(e->mimeData()).startsWith(QLatin1String("group:")))
        e->acceptProposedAction();
    else
        QHeaderView::dragEnterEvent(e);
}

void GridHeader::dropEvent(QDropEvent *e)
{
    const QString p = payloadOf(e->mimeData());
    if (p.startsWith(QLatin1String("group:"))) {
        m_view->ungroupLevel(p.mid(6).toInt());
        e->acceptProposedAction();
        return;
    }
    QHeaderView::dropEvent(e);
}

// ---------------------------------------------------------------------------------------------

GroupByBox::GroupByBox(GridView *view) : QWidget(view), m_view(view)
{
    setObjectName(QStringLiteral("GroupByBox"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Mid).lighter(140));
    setPalette(pal);
}

QSize GroupByBox::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 18);
}

QRect GroupByBox::chipRect(int level) const
{
    int x = 6;
    const QList<SortKey> &g = m_view->gridModel()->grouping();
    for (int i = 0; i < g.size(); ++i) {
        const QString caption =
            m_view->gridModel()->headerData(g[i].column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int w = fontMetrics().horizontalAdvance(caption) + 30;
        if (i == level) return QRect(x, 4, w, height() - 8);
        x += w + 8;
    }
    return QRect(x, 4, 0, height() - 8);
}

int GroupByBox::levelAt(const QPoint &pos) const
{
    for (int i = 0; i < m_view->gridModel()->grouping().size(); ++i)
        if (chipRect(i).contains(pos)) return i;
    return -1;
}

int GroupByBox::insertPosition(const QPoint &pos) const
{
    const int n = int(m_view->gridModel()->grouping().size());
    for (int i = 0; i < n; ++i)
        if (pos.x() < chipRect(i).center().x()) return i;
    return n;
}

void GroupByBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QList<SortKey> &g = m_view->gridModel()->grouping();
    if (g.isEmpty()) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Drag a column header here to group by that column"));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < g.size(); ++i) {
        const QRect r = chipRect(i);
        if (i > 0) {
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(chipRect(i - 1).right(), r.center().y(), r.left(), r.center().y());
        }
        p.setPen(palette().color(QPalette::Dark));
        p.setBrush(palette().color(QPalette::Button));
        p.drawRoundedRect(r, 3, 3);
        p.setPen(palette().color(QPalette::ButtonText));
        const QString caption =
            m_view->gridModel()->headerData(g[i].column, Qt::Horizontal, Qt::DisplayRole).toString();
        p.drawText(r.adjusted(8, 0, -18, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
        const QPointF c(r.right() - 10, r.center().y());
        QPolygonF tri;
        if (g[i].ascending)
            tri << c + QPointF(-4, 2) << c + QPointF(4, 2) << c + QPointF(0, -3);
        else
            tri << c + QPointF(-4, -2) << c + QPointF(4, -2) << c + QPointF(0, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Dark));
        p.drawPolygon(tri);
    }
}

void GroupByBox::mousePressEvent(QMouseEvent *e)
{
    m_pressPos = e->position().toPoint();
    m_pressed = levelAt(m_pressPos);
}

void GroupByBox::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressed < 0 || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int level = m_pressed;
    m_pressed = -1;
    auto *drag = new QDrag(this);
    drag->setMimeData(columnMime(QStringLiteral("group:%1").arg(level)));
    // Dropped anywhere but on the box, the column is no longer grouped by.
    if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction && !rect().contains(mapFromGlobal(QCursor::pos())))
        m_view->ungroupLevel(level);
}

void GroupByBox::mouseReleaseEvent(QMouseEvent *e)
{
    const int level = levelAt(e->position().toPoint());
    if (level >= 0 && level == m_pressed) {
        // A click on a chip turns its order round.
        QList<SortKey> g = m_view->gridModel()->grouping();
        g[level].ascending = !g[level].ascending;
        m_view->gridModel()->setGrouping(g);
        update();
    }
    m_pressed = -1;
}

void GroupByBox::dragEnterEvent(QDragEnterEvent *e)
{
    if (!payloadOf(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void GroupByBox::dragMoveEvent(QDragMoveEvent *e)
{
    if (!payloadOf(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void GroupByBox::dropEvent(QDropEvent *e)
{
    const QString p = payloadOf(e->mimeData());
    const int at = insertPosition(e->position().toPoint());
    if (p.startsWith(QLatin1String("column:"))) {
        m_view->groupByColumn(p.mid(7).toInt(), at);
    } else if (p.startsWith(QLatin1String("group:"))) {
        const int from = p.mid(6).toInt();
        m_view->moveGroupLevel(from, at > from ? at - 1 : at);
    } else {
        return;
    }
    e->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------

Footer::Footer(GridView *view) : QWidget(view), m_view(view)
{
    setObjectName(QStringLiteral("Footer"));
}

QSize Footer::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 8);
}

QString Footer::text(int column) const
{
    return m_texts.value(column);
}

void Footer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    QHeaderView *h = m_view->header();
    const int offset = m_view->tree()->viewport()->mapTo(m_view, QPoint(0, 0)).x() - x();
    p.setPen(palette().color(QPalette::ButtonText));
    for (int c = 1; c < m_view->gridModel()->columnCount(); ++c) {
        if (h->isSectionHidden(c)) continue;
        const QString t = text(c);
        if (t.isEmpty()) continue;
        const QRect r(offset + h->sectionViewportPosition(c) + 3, 2, h->sectionSize(c) - 6, height() - 4);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignRight, t);
    }
}

// ---------------------------------------------------------------------------------------------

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
    m_tree->setItemDelegate(new IndicatorDelegate(this));
    m_tree->setAcceptDrops(true);
    m_tree->setDragDropMode(QAbstractItemView::DropOnly);
    setFocusProxy(m_tree);

    m_groupBox = new GroupByBox(this);
    m_footer = new Footer(this);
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
