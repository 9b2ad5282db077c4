#pragma once

#include <QWidget>

namespace grid {

class GridView;

// The panel above the headers: a column dragged here is grouped by; the chips reorder and ungroup.
class GroupByBox : public QWidget {
    Q_OBJECT
public:
    explicit GroupByBox(GridView *view);
    QSize sizeHint() const override;
    QRect chipRect(int level) const;
    int levelAt(const QPoint &pos) const;
    int insertPosition(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    GridView *m_view;
    QPoint m_pressPos;
    int m_pressed = -1;
};

} // namespace grid
