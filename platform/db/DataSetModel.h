#pragma once

#include "platform/db/DataSet.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace db {

// Header role that gives a column's field name.
constexpr int FieldNameRole = Qt::UserRole + 1;

// A data set as a Qt item model: one row per record, one column per field. Cells are asked for on
// demand, so nothing is copied out of the data set.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(DataSet *ds, QObject *parent = nullptr);
    DataSet *dataSet() const { return m_ds; }
    int fieldColumn(const QString &name) const { return m_ds->fieldIndex(name); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    QPointer<DataSet> m_ds;
    int m_columns = 0;
};

} // namespace db
