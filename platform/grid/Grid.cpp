/*
 * Keeps one view per named level in a stacked widget and shows one at a time. A level's place in
 * the name list is also its page number, so pages must be added through addLevel alone.
 */
#include "platform/grid/Grid.h"

#include <QVBoxLayout>

namespace grid {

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

// An unknown name leaves the current level showing.
void Grid::setActiveLevel(const QString &levelName)
{
    const int i = int(m_levels.indexOf(levelName));
    if (i >= 0) m_stack->setCurrentIndex(i);
}

QString Grid::activeLevel() const
{
    // With no levels the index is -1, and this gives an empty string.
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
