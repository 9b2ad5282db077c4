/*
 * Draws and edits the cells of a grid whose rows come from a GridModel over a data set. Painting
 * compares each row's record number with the data set's current one to place the indicator.
 * Editing runs from createEditor through setEditorData to setModelData, with combo boxes handled
 * here and other editors left to the base class; the user's first change also moves the data set
 * into edit state. The model is held by a QPointer, which painting and editor creation test before
 * they use it.
 */
#include "platform/grid/GridDelegate.h"

#include "platform/db/DisplayFormat.h"
#include "platform/lists/GridModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

namespace grid {

GridDelegate::GridDelegate(GridModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

void GridDelegate::paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const
{
    // Group rows take the standard painting even in the indicator column, as they stand for no
    // single record.
    if (index.column() != GridModel::IndicatorColumn || index.data(GridModel::IsGroupRole).toBool()) {
        QStyledItemDelegate::paint(p, opt, index);
        return;
    }
    p->fillRect(opt.rect, opt.palette.button());
    const int rec = index.data(GridModel::RecordRole).toInt();
    db::DataSet *ds = m_model ? m_model->dataSet() : nullptr;
    if (!ds || rec != ds->recNo()) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(opt.palette.text());
    if (ds->state() == db::DataSet::State::Insert) {
        p->setPen(opt.palette.text().color());
        p->drawText(opt.rect, Qt::AlignCenter, QStringLiteral("*"));
    } else if (ds->state() == db::DataSet::State::Edit) {
        p->setPen(opt.palette.text().color());
        p->drawText(opt.rect, Qt::AlignCenter, QStringLiteral("I"));
    } else {
        const QPointF c = QRectF(opt.rect).center();
        const QPointF tri[3] = {c + QPointF(-3, -4), c + QPointF(-3, 4), c + QPointF(2, 0)};
        p->drawPolygon(tri, 3);
    }
    p->restore();
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &opt,
                                    const QModelIndex &index) const
{
    // Model column n is described by columns()[n - 1], so column 0 has no specification and can't
    // be edited.
    if (!m_model || index.column() < 1) return nullptr;
    const ColumnSpec &spec = m_model->columns().at(index.column() - 1);
    const int rec = m_model->recordOf(index);
    QPointer<GridModel> model = m_model;
    // The first change made in an editor puts the row in edit state, so Confirm and Undo apply to it
    // at once.
    auto startEdit = [model, rec] {
        db::DataSet *ds = model ? model->dataSet() : nullptr;
        // The editor may outlive the model or the current record. Unless the data set still stands
        // on the record the editor was opened for, edit() would put a different row in edit state.
        if (ds && ds->active() && !ds->isEditing() && ds->recNo() == rec) ds->edit();
    };
    if (spec.imageCombo) {
        auto *combo = new QComboBox(parent);
        for (const ImageComboItem &item : spec.items)
            combo->addItem(item.description, item.value);
        // Both activated and textEdited come from the user's actions alone, so filling the editor
        // in setEditorData doesn't start an edit.
        connect(combo, &QComboBox::activated, combo, startEdit);
        return combo;
    }
    QWidget *editor = QStyledItemDelegate::createEditor(parent, opt, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        db::DataSet *ds = m_model->dataSet();
        const int f = ds ? ds->fieldIndex(spec.fieldName) : -1;
        // A size of 0 or less sets no limit, and the line edit keeps its default maximum length.
        if (f >= 0 && ds->fields().at(f).size > 0) line->setMaxLength(ds->fields().at(f).size);
        connect(line, &QLineEdit::textEdited, line, startEdit);
    }
    return editor;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // A value that is not among the items gives index -1, which leaves the combo without a
        // choice; setModelData then writes nothing, so merely opening and closing the editor keeps
        // the unknown value.
        combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole).toString()));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (combo->currentIndex() >= 0) model->setData(index, combo->currentData(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &index) const
{
    // Every row as tall as one with a picture, whichever columns are shown.
    QSize size = QStyledItemDelegate::sizeHint(opt, index);
    const QWidget *w = opt.widget;
    const int icon =
        (w ? w->style() : QApplication::style())->pixelMetric(QStyle::PM_SmallIconSize, nullptr, w);
    size.setHeight(std::max(size.height(), icon + 2));
    return size;
}

bool GridDelegate::eventFilter(QObject *editor, QEvent *e)
{
    // Ctrl+Delete deletes the record, even from a text editor, which would take it for a word.
    if (e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        // The keypad's Del key carries KeypadModifier, which is masked out so that it counts too;
        // Shift or Alt held as well rules the shortcut out.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            auto *w = qobject_cast<QWidget *>(editor);
            if (w && w->parentWidget()) {
                // sendEvent delivers at once, so an event on the stack will do. Returning true
                // afterwards keeps the editor from also deleting a word.
                QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers());
                QCoreApplication::sendEvent(w->parentWidget(), &copy);
                return true;
            }
        }
    }
    return QStyledItemDelegate::eventFilter(editor, e);
}

bool GridDelegate::isCut(const QStyleOptionViewItem &opt, const QModelIndex &index) const
{
    // The text is measured as the style would lay it out, after initStyleOption has filled in
    // text, font and icon. With a focus frame margin of 2, margin is 3, so a text rectangle 80
    // pixels wide has room for 74, and a text of 75 counts as cut.
    QStyleOptionViewItem o = opt;
    initStyleOption(&o, index);
    if (o.text.isEmpty()) return false;
    const QWidget *w = o.widget;
    const QStyle *style = w ? w->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &o, w);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    return o.fontMetrics.horizontalAdvance(o.text) > textRect.width() - 2 * margin;
}

bool GridDelegate::helpEvent(QHelpEvent *e, QAbstractItemView *view, const QStyleOptionViewItem &opt,
                             const QModelIndex &index)
{
    if (e->type() != QEvent::ToolTip || index.data(GridModel::IsGroupRole).toBool())
        return QStyledItemDelegate::helpEvent(e, view, opt, index);
    if (index.column() > 0 && isCut(opt, index)) {
        QToolTip::showText(e->globalPos(), db::richTextOf(index.data(Qt::DisplayRole).toString()),
                           view->viewport(), opt.rect);
        return true;
    }
    // Answering the event here as well keeps the base class from showing a tip for a cell whose
    // text fits.
    QToolTip::hideText();
    return true;
}

} // namespace grid
