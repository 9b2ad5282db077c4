#pragma once

#include <QHash>
#include <QWidget>

namespace grid {

class GridView;

// The summary bar under the rows; its values follow the filter.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(GridView *view);
    QSize sizeHint() const override;
    QString text(int column) const;
    void setText(int column, const QString &text) { m_texts.insert(column, text); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    GridView *m_view;
    QHash<int, QString> m_texts;
};

} // namespace grid
