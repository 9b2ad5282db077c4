#pragma once

#include <QHeaderView>

namespace grid {

class GridView;

// Column headers with sort marks, a filter button on each section, and drag-out to group.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(GridView *view);
    QRect filterButtonRect(int logical) const;

Q_SIGNALS:
    void filterButtonClicked(int logical);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    GridView *m_view;
    QPoint m_pressPos;
    int m_pressed = -1;
    bool m_dragged = false;
};

} // namespace grid
