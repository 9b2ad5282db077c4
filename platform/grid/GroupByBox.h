#pragma once

#include <QWidget>

namespace grid {

class GridModel;

// The panel above the headers: a column dragged here is grouped by; the chips reorder, turn
// their order round and ungroup. What the user asks for goes out as signals.
class GroupByBox : public QWidget {
    Q_OBJECT
public:
    GroupByBox(GridModel *model, QWidget *parent);
    QSize sizeHint() const override;
    QRect chipRect(int level) const;
    int levelAt(const QPoint &pos) const;
    int insertPosition(const QPoint &pos) const;

Q_SIGNALS:
    void groupRequested(int column, int level);
    void groupMoved(int from, int to);
    void ungroupRequested(int level);
    void orderToggled(int level);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    QString caption(int level) const;

    GridModel *m_model;
    QPoint m_pressPos;
    int m_pressed = -1;
};

} // namespace grid
