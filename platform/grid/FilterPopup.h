#pragma once

#include <QSet>
#include <QWidget>

class QListWidget;

namespace grid {

class GridModel;

// The drop-down of a column's filter: the column's distinct values to tick, sized to show them.
class FilterPopup : public QWidget {
    Q_OBJECT
public:
    FilterPopup(GridModel *model, int column, QWidget *parent);
    int column() const { return m_column; }
    QListWidget *values() const { return m_list; }
    // Opens below the anchor (global coordinates), its right edge on the anchor's, kept on screen.
    void popup(const QRect &anchor, int minWidth);

Q_SIGNALS:
    // The values the user ticked; an empty set clears the column's filter.
    void chosen(int column, const QSet<QString> &allowed);

private:
    int m_column;
    QListWidget *m_list;
    Qt::CheckState m_pressedState = Qt::Unchecked;
};

} // namespace grid
