#pragma once

#include <QTabBar>
#include <QWidget>

class QBoxLayout;
class QStackedLayout;

namespace ui {

// Tabs over one display area in which the owner docks whatever page it shows.
class TabControl : public QWidget {
    Q_OBJECT
public:
    enum class Position { Top, Left };
    explicit TabControl(QWidget *parent = nullptr);

    QTabBar *tabBar() const { return m_tabs; }
    QWidget *displayArea() const { return m_area; }
    int tabIndex() const { return m_tabs->currentIndex(); }
    // Sets the index without firing the change notification, as a program's own change does.
    void setTabIndex(int index);
    Position tabPosition() const { return m_position; }
    void setTabPosition(Position p);
    // Docks a page in the display area, filling it.
    void dock(QWidget *page);

Q_SIGNALS:
    void changed(); // the user picked another tab

private:
    QTabBar *m_tabs;
    QWidget *m_area;
    QBoxLayout *m_layout;
    QStackedLayout *m_pages;
    Position m_position = Position::Top;
    bool m_silent = false;
};

} // namespace ui
