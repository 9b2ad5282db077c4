/*
 * Lets the user tick which of a column's values its filter should allow. The constructor reads the
 * model once, fills the list with the distinct values and ticks those the present filter holds;
 * popup() then measures that filled list to size and place the window. The popup doesn't change
 * the model itself: the choice leaves through the chosen signal, so the opener has to connect to
 * it before the user can answer.
 */
#include "platform/grid/FilterPopup.h"

#include "platform/db/DisplayFormat.h"
#include "platform/lists/GridModel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace grid {

FilterPopup::FilterPopup(GridModel *model, int column, QWidget *parent)
    : QWidget(parent, Qt::Popup), m_column(column), m_list(new QListWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FilterPopup"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    m_list->setObjectName(QStringLiteral("FilterValues"));
    m_list->setTextElideMode(Qt::ElideMiddle);
    // A column without a filter gives an empty set here, so its list opens with nothing ticked.
    const QSet<QString> current = model->filters().value(column);
    for (const QString &v : model->distinctValues(column)) {
        auto *item = new QListWidgetItem(v.isEmpty() ? GridModel::tr("(Blanks)") : v, m_list);
        // The value is kept apart from the shown text: a blank one reads "(Blanks)" in the list
        // but has to go back to the filter as an empty string.
        item->setData(Qt::UserRole, v);
        item->setToolTip(db::richTextOf(item->text()));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(current.contains(v) ? Qt::Checked : Qt::Unchecked);
    }
    // A click on a value ticks it, not only one on its box.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The view toggles a tick box before it emits itemClicked, so comparing with the state at the
    // press tells the two kinds of click apart. Unchecked at the press and Checked at the click
    // means the box was hit and nothing more is done; Unchecked both times means the text was hit,
    // and the handler ticks it.
    connect(m_list, &QListWidget::itemPressed, this,
            [this](QListWidgetItem *item) { m_pressedState = item->checkState(); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item->checkState() == m_pressedState)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("FilterOk"));
    ok->setDefault(true);
    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("FilterClear"));
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    l->addWidget(m_list);
    l->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        QSet<QString> allowed;
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->checkState() == Qt::Checked)
                allowed.insert(m_list->item(i)->data(Qt::UserRole).toString());
        // WA_DeleteOnClose deletes through the event loop, not inside close(), so m_column can
        // still be read for the signal.
        close();
        Q_EMIT chosen(m_column, allowed);
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        close();
        Q_EMIT chosen(m_column, {});
    });
}

void FilterPopup::popup(const QRect &anchor, int minWidth)
{
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Wide enough for the longest value with its tick box, tall enough for up to 12 of them.
    const int check = style()->pixelMetric(QStyle::PM_IndicatorWidth) + 12;
    int textWidth = 0;
    for (int i = 0; i < m_list->count(); ++i)
        textWidth = std::max(textWidth, m_list->fontMetrics().horizontalAdvance(m_list->item(i)->text()));
    const int rows = std::clamp(int(m_list->count()), 1, 12);
    // An empty list has no row to measure and hints -1; the font's height then decides, and the
    // minimum of one row above keeps the list visible.
    const int rowHeight = std::max(m_list->sizeHintForRow(0), m_list->fontMetrics().height() + 4);
    const int frame = 2 * m_list->frameWidth();
    const int scroll = m_list->count() > rows ? m_list->verticalScrollBar()->sizeHint().width() : 0;
    const int margins = layout()->contentsMargins().left() + layout()->contentsMargins().right();
    const int width = std::clamp(textWidth + check + scroll + frame + margins + 8, std::max(minWidth, 180),
                                 std::max(180, std::min(480, avail.width())));
    m_list->setFixedHeight(rows * rowHeight + frame + 2);
    adjustSize();
    resize(width, sizeHint().height());
    QPoint at(anchor.right() - this->width() + 1, anchor.bottom() + 1);
    at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - this->width() + 1)));
    // Without room below, the popup flips above the anchor, but never higher than the screen's top
    // edge.
    if (at.y() + height() > avail.bottom()) at.setY(std::max(avail.top(), anchor.top() - height()));
    move(at);
    show();
    m_list->setFocus();
}

} // namespace grid
