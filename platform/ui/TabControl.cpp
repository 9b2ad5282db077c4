/*
 * Lays out a tab bar and a stack of pages in one box layout whose direction decides where the bar
 * sits. A new current tab emits changed, and the owner answers by docking a page; the control
 * itself does not tie tabs to pages. The m_silent flag separates the program's own index changes
 * from the rest.
 */
#include "platform/ui/TabControl.h"

#include <QBoxLayout>
#include <QShortcut>
#include <QStackedLayout>

namespace ui {

TabControl::TabControl(QWidget *parent) : QWidget(parent)
{
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabBar"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("TabDisplayArea"));
    m_pages = new QStackedLayout(m_area);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_tabs);
    m_layout->addWidget(m_area, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, [this] {
        if (!m_silent) Q_EMIT changed();
    });
    // Ctrl+Tab and Ctrl+Shift+Tab step through the tabs from anywhere in the window, round at the ends.
    auto step = [this](int by) {
        // Adding n keeps the sum from going negative: with three tabs, a step back from 0 gives (0
        // - 1 + 3) % 3 = 2. With no tabs the step is skipped, which also avoids a division by
        // zero.
        if (const int n = m_tabs->count()) m_tabs->setCurrentIndex((m_tabs->currentIndex() + by + n) % n);
    };
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [step] { step(1); });
    auto *previous = new QShortcut(this);
    // Shift+Tab arrives as Backtab from most window systems.
    previous->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
    connect(previous, &QShortcut::activated, this, [step] { step(-1); });
}

void TabControl::setTabIndex(int index)
{
    // The tab bar emits currentChanged inside setCurrentIndex, so the flag needs to be set just
    // around that call.
    m_silent = true;
    m_tabs->setCurrentIndex(index);
    m_silent = false;
}

void TabControl::setTabPosition(Position p)
{
    m_position = p;
    // Shape, direction and alignment have to change together, or west-shaped tabs would still sit
    // above the page.
    m_tabs->setShape(p == Position::Top ? QTabBar::RoundedNorth : QTabBar::RoundedWest);
    m_layout->setDirection(p == Position::Top ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_layout->setAlignment(m_tabs, p == Position::Top ? Qt::AlignLeft : Qt::AlignTop);
}

void TabControl::dock(QWidget *page)
{
    // A page joins the stack once; docking it again just brings it to the front.
    if (m_pages->indexOf(page) < 0) m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
}

} // namespace ui
