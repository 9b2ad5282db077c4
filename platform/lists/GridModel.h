#pragma once

#include "platform/db/DataSetModel.h"
#include "platform/lists/GridOptions.h"
#include "platform/lists/ImageList.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QSet>
#include <functional>
#include <vector>

namespace grid {

// Value to picture and text, for columns that show a code as an image combo.
struct ImageComboItem {
    QVariant value;
    int imageIndex = -1;
    QString description;
};

struct ColumnSpec {
    QString name; // view name followed by the field name
    QString fieldName;
    QString caption; // empty: the field's display label
    int minWidth = 20;
    int width = 64;
    bool visible = true;
    bool editable = true;
    bool imageCombo = false;
    QList<ImageComboItem> items;

    // The column of a view named View that shows Field.
    static ColumnSpec of(const QString &view, const QString &field, const QString &caption, int width,
                         int minWidth)
    {
        ColumnSpec c;
        c.name = view + field;
        c.fieldName = field;
        c.caption = caption;
        c.width = width;
        c.minWidth = minWidth;
        return c;
    }
};

struct SortKey {
    int column;
    bool ascending;
    bool operator==(const SortKey &) const = default;
};

// A view's rows: the data set's records filtered, grouped (a tree of group rows over the records)
// and sorted. Keys are computed once per change as 64-bit numbers, so a million records sort fast.
class GridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int IndicatorColumn = 0; // the record indicator; data columns follow
    enum Role { RecordRole = Qt::UserRole + 10, IsGroupRole, GroupLevelRole };

    explicit GridModel(QObject *parent = nullptr);
    void setSource(db::DataSetModel *source);
    db::DataSetModel *source() const { return m_source; }
    db::DataSet *dataSet() const { return m_source ? m_source->dataSet() : nullptr; }
    void setColumns(const QList<ColumnSpec> &columns);
    const QList<ColumnSpec> &columns() const { return m_columns; }
    int columnOf(const QString &fieldName) const; // model column, -1 when none
    void setImages(const ui::ImageList *images) { m_images = images; }

    // Sorting, grouping and filtering; model columns as keys.
    const QList<SortKey> &sorting() const { return m_sort; }
    void setSorting(const QList<SortKey> &keys);
    const QList<SortKey> &grouping() const { return m_groups; }
    void setGrouping(const QList<SortKey> &levels);
    const QMap<int, QSet<QString>> &filters() const { return m_filters; }
    void setFilter(int column, const QSet<QString> &allowed); // empty set: no filter on the column
    void clearFilters();
    // Distinct display texts of a column over all records, in sort order.
    QStringList distinctValues(int column) const;
    QString filterDescription() const;

    // Footer summaries over the rows that pass the filter.
    void setSummary(int column, Summary kind);
    Summary summary(int column) const { return m_summaries.value(column, Summary::None); }
    QString summaryText(int column) const { return m_summaryTexts.value(column); }
    // The number behind a footer figure: the count or the average; null where there is none.
    QVariant summaryValue(int column) const;
    // The pattern an average is shown by (db::formatNumber's); empty for a count.
    QString summaryPattern(int column) const;
    // An empty value counts as zero: the sum over the rows divided by every row.
    double average(int column) const;

    // Records that pass the filter, in display order.
    const std::vector<int> &order() const { return m_order; }
    int recordOf(const QModelIndex &index) const; // -1 for a group row
    QModelIndex indexOfRecord(int record, int column = 1) const;
    // Records under a group row (or the record itself), in display order.
    std::vector<int> recordsUnder(const QModelIndex &index) const;
    // A group row's identity: the keys of its level and those above it.
    QStringList groupPath(const QModelIndex &index) const;
    QModelIndex indexOfGroupPath(const QStringList &path) const;
    QString cellText(int record, int column) const;
    // What the column shows for a value of its field.
    QString displayText(int column, const QVariant &value) const;
    // While a reset runs after which a record may have another number: the data set read its rows
    // again or lost one.
    bool renumbering() const { return m_renumbering; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    bool editable = false;

Q_SIGNALS:
    void rebuilt();
    void sortingChanged();
    void groupingChanged();
    void filtersChanged();
    void summariesChanged();

private:
    struct Node {
        int parent = -1;        // node index; -1 for the root
        int level = -1;         // grouping level; -1 for the root
        int row = 0;            // position among the parent's children
        int begin = 0, end = 0; // range in m_order
        qint64 key = 0;
        std::vector<int> children; // child group nodes; empty at the last level
    };

    void rebuild(const std::function<void()> &change = {});
    void build();
    // A changed row may now belong elsewhere; the rows are put in order once the change is done.
    void scheduleRebuild();
    void computeSummaries();
    std::vector<qint64> keys(int column) const;
    QVariant value(int record, int column) const;
    int field(int column) const { return m_fieldOf[size_t(column)]; }
    int nodeOfRecordPosition(int pos) const;

    QPointer<db::DataSetModel> m_source;
    QList<ColumnSpec> m_columns;
    std::vector<int> m_fieldOf; // model column -> data set field (column 0: -1)
    const ui::ImageList *m_images = nullptr;
    QList<SortKey> m_sort;
    QList<SortKey> m_groups;
    QMap<int, QSet<QString>> m_filters;
    std::vector<int> m_order;
    std::vector<int> m_posOf;  // record -> position in m_order, -1 when filtered out
    std::vector<Node> m_nodes; // m_nodes[0] is the root
    QHash<int, Summary> m_summaries;
    QHash<int, QString> m_summaryTexts;
    bool m_resetting = false; // between a source change's announcement and its end
    bool m_renumbering = false;
    bool m_rebuildScheduled = false;
};

} // namespace grid
