/*
 * Turns the data set's change signals into the begin and end calls a Qt model must make, and
 * answers cell queries straight from the data set. Its only state besides the pointer is the
 * column count, taken at construction and again at every reset. Edits run the other way: setData
 * moves the data set's current row and puts the value into its edit state, without posting it.
 */
#include "platform/db/DataSetModel.h"

#include "platform/db/DisplayFormat.h"

namespace db {

DataSetModel::DataSetModel(DataSet *ds, QObject *parent) : QAbstractTableModel(parent), m_ds(ds)
{
    m_columns = int(ds->fields().size());
    connect(ds, &DataSet::aboutToReset, this, [this] { beginResetModel(); });
    connect(ds, &DataSet::dataReset, this, [this] {
        // Fields are fixed while the data set is open; take them up at every reset.
        m_columns = int(m_ds->fields().size());
        endResetModel();
    });
    connect(ds, &DataSet::rowChanged, this, [this](int row) {
        if (row >= 0 && row < rowCount()) Q_EMIT dataChanged(index(row, 0), index(row, m_columns - 1));
    });
    // Views need the begin call while the old row count still holds and the end call once the row
    // is in, so both signals of a pair must arrive, in order. A new row 3 is announced as the
    // range 3 to 3.
    connect(ds, &DataSet::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(ds, &DataSet::rowInserted, this, [this](int) { endInsertRows(); });
    connect(ds, &DataSet::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(ds, &DataSet::rowRemoved, this, [this](int) { endRemoveRows(); });
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // A cell has no child rows in a table, and the pointer turns null when the data set is
    // destroyed, which leaves an empty model.
    return parent.isValid() || !m_ds ? 0 : m_ds->recordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_ds || index.row() >= m_ds->recordCount()) return {};
    const FieldDef &f = m_ds->fields().at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(f, m_ds->value(index.row(), index.column()));
    case Qt::EditRole:
        return m_ds->value(index.row(), index.column());
    case Qt::TextAlignmentRole:
        if (f.type == FieldType::Text || f.type == FieldType::DateTime)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // This role is answered first because the next test hands every role but DisplayRole to the
    // base class.
    if (orientation == Qt::Horizontal && role == FieldNameRole && m_ds && section >= 0 && section < m_columns)
        return m_ds->fields().at(section).name;
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !m_ds || section < 0 ||
        section >= m_columns)
        return QAbstractTableModel::headerData(section, orientation, role);
    const FieldDef &f = m_ds->fields().at(section);
    return f.displayLabel.isEmpty() ? f.name : f.displayLabel;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    if (index.isValid() && m_ds && !m_ds->readOnly && !m_ds->fields().at(index.column()).calculated &&
        m_ds->fields().at(index.column()).type != FieldType::AutoInc)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_ds) return false;
    // The row must be current before edit().
    m_ds->setRecNo(index.row());
    m_ds->edit();
    m_ds->setFieldValue(m_ds->fields().at(index.column()).name, value);
    return true;
}

} // namespace db
