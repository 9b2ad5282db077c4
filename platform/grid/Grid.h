#pragma once

#include <QIdentityProxyModel>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>

class QAbstractItemModel;

namespace grid {

struct ViewOptions {
    bool groupByBox = false;
    bool indicator = false;
    bool header = true;
    bool footer = false;
    bool columnAutoWidth = false;
};

struct Column {
    QString name;      // view name followed by the field name
    QString fieldName;
    QString caption;
    int width = 64;
    bool visible = true;
};

// Header captions come from the view's columns rather than from the data.
class CaptionModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QHash<int, QString> captions;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

// A table view of one data set, showing the columns it was given, in their order.
class GridView : public QTableView {
    Q_OBJECT
public:
    GridView(const QString &name, QWidget *parent = nullptr);
    void setDataModel(QAbstractItemModel *model);
    QAbstractItemModel *dataModel() const { return m_data; }
    Column &addColumn(const QString &fieldName, const QString &caption, int width);
    const QList<Column> &columns() const { return m_columns; }
    // Shows the model's columns as the column list says.
    void applyColumns();

    const ViewOptions &optionsView() const { return m_options; }
    void setOptionsView(const ViewOptions &o);

private:
    QList<Column> m_columns;
    QPointer<QAbstractItemModel> m_data;
    CaptionModel *m_captions;
    ViewOptions m_options;
    QByteArray m_headerState;
    int m_headerColumns = 0;
};

// A grid control with levels; the active level's view is the one shown and focused.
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
