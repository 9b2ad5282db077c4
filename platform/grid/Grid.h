#pragma once

#include "platform/grid/GridView.h"

#include <QStackedWidget>
#include <QStringList>

namespace grid {

// A grid control with levels; the active level's view is shown and focused.
class Grid : public QWidget {
    Q_OBJECT
public:
    explicit Grid(const QString &name, QWidget *parent = nullptr);
    int addLevel(const QString &levelName, GridView *view);
    void setActiveLevel(const QString &levelName);
    QString activeLevel() const;
    GridView *focusedView() const;
    GridView *view(const QString &levelName) const;

private:
    QStackedWidget *m_stack;
    QStringList m_levels;
};

} // namespace grid
