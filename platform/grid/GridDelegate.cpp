#include "platform/grid/GridDelegate.h"

#include "platform/grid/GridView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace grid {

namespace {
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

QStyledItemDelegate *createGridDelegate(GridView *view)
{
    return new IndicatorDelegate(view);
}

} // namespace grid
