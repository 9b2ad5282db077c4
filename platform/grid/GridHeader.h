#pragma once

#include <QHeaderView>

namespace grid {

class GridModel;

// Column headers with sort marks, a filter button on each section, a context menu, and drag-out
// to group; what the user asks for goes out as signals.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    GridHeader(GridModel *model, QWidget *parent);
    QRect filterButtonRect(int logical) const;
    // The room the caption has, between the section's left edge and its marks.
    QRect captionRect(int logical, const QRect &section) const;

Q_SIGNALS:
    void filterButtonClicked(int logical);
    void sortRequested(int logical, bool add);
    void ungroupRequested(int level);
    void menuRequested(int logical, const QPoint &globalPos);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool viewportEvent(QEvent *e) override;

private:
    void startGroupDrag();
    bool onBorder(const QPoint &pos) const;

    GridModel *m_model;
    QPoint m_pressPos;
    int m_pressed = -1;
    bool m_dragged = false;
};

} // namespace grid
