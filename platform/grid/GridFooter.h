#pragma once

#include <QWidget>

class QTreeView;

namespace grid {

class GridModel;

// The summary bar under the rows: each figure under its column, labelled with what it sums up;
// the figures are the model's and follow the filter.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    GridFooter(GridModel *model, QTreeView *rows, QWidget *parent);
    QSize sizeHint() const override;
    QString text(int column) const;
    // The cell of a column's figure, in the footer's coordinates.
    QRect cellRect(int column) const;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;

private:
    GridModel *m_model;
    QTreeView *m_rows;
};

} // namespace grid
