#pragma once

#include "platform/db/Database.h"
#include "platform/db/RowStore.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace db {

class DataSet;

// What a calculated-field handler sees: the row's stored values, and the calculated values it sets.
class CalcContext {
public:
    CalcContext(const DataSet &ds, int row, QVariantList &calc) : m_ds(ds), m_row(row), m_calc(calc) {}
    QVariant value(const QString &field) const;
    void setValue(const QString &field, const QVariant &v);
    int row() const { return m_row; }

private:
    const DataSet &m_ds;
    int m_row;
    QVariantList &m_calc;
};

// A data set as the data module's tables and queries use it: the whole result in memory, a current
// row, browse/edit/insert states with post and cancel, record hooks and calculated fields.
class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    DataSet(Database *db, QObject *parent = nullptr);
    ~DataSet() override;

    Database *database() const { return m_db; }
    void addField(const FieldDef &f);
    const QList<FieldDef> &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const; // -1 when there is none
    int fieldIndexOrThrow(const QString &name) const;
    const FieldDef &field(const QString &name) const { return m_fields.at(fieldIndexOrThrow(name)); }

    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    bool readOnly = false;

    void open();
    void close();
    void setActive(bool on) { on ? open() : close(); }
    // Re-reads the rows, keeping the current row when it is still there.
    void refresh();

    int recordCount() const { return m_store.rowCount(); }
    bool isEmpty() const { return recordCount() == 0; }
    int recNo() const { return m_current; } // -1 when empty
    void setRecNo(int row);
    void first() { setRecNo(0); }
    void last() { setRecNo(recordCount() - 1); }
    void next() { setRecNo(m_current + 1); }

    // Fetches a record's stored values into the processor's cache ahead of a read.
    void prefetch(int row) const
    {
        if (row >= 0 && row < m_store.rowCount()) m_store.prefetch(row);
    }
    QVariant value(int row, int field) const;
    QVariant fieldValue(const QString &name) const;
    void setFieldValue(const QString &name, const QVariant &v);
    const RowStore &store() const { return m_store; }
    // The store column of a stored field, -1 for a calculated one.
    int storeColumn(int field) const
    {
        return field >= 0 && size_t(field) < m_storedIndex.size() ? m_storedIndex[size_t(field)] : -1;
    }

    void edit();
    void append();
    void post();
    void cancel();
    void deleteRecord();

    // Moves to the first row whose field equals the value exactly; stays put when there is none.
    bool locate(const QString &field, const QVariant &value);

    struct Bookmark {
        qint64 key = -1;
        int row = -1;
        QVariantList values;
    };
    std::optional<Bookmark> bookmark() const;
    bool gotoBookmark(const Bookmark &b);
    // The bookmark of any row, and the row a bookmark names now (looked for at its old row first), or -1.
    Bookmark bookmarkOf(int row) const;
    int findBookmark(const Bookmark &b) const;
    // The rows of many bookmarks at once (-1 for one not found), in one pass over the rows.
    std::vector<int> findBookmarks(const std::vector<Bookmark> &marks) const;

    std::function<void(DataSet &)> onNewRecord;
    std::function<void(DataSet &)> afterInsert;
    std::function<void(DataSet &)> beforeDelete;
    std::function<void(CalcContext &)> onCalcFields;
    // Calculated values are worked out once per row and kept until the rows are read again or
    // change; this forgets them at once, for values that depend on other data.
    void recalculate();

Q_SIGNALS:
    void aboutToReset();
    void dataReset();
    void rowChanged(int row);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void currentChanged(int row);
    void stateChanged();

protected:
    // The statement and parameters that read the rows.
    virtual QString selectSql() const = 0;
    virtual QVariantList selectParams() const { return {}; }
    // Row identity for tables; queries have none and compare values.
    virtual bool hasKeys() const { return false; }
    virtual qint64 keyOf(int) const { return -1; }
    virtual void readKeys(RowStore &) {}
    virtual void writeInsert(int row);
    virtual void writeUpdate(int row, const QList<int> &changed);
    virtual void writeDelete(int row);
    // Refuses to go on when another program changed or deleted the stored row since it was read.
    virtual void checkStored(int) {}
    virtual void removeKey(int) {}
    virtual void insertKey(int, qint64) {}
    virtual void initNewRecord() {}

    // Reads the rows and puts them in place; a query may read them on another thread.
    virtual void load(std::optional<Bookmark> keep);
    void applyRows(RowStore fresh, std::optional<Bookmark> keep);
    QList<FieldDef> readFields() const;
    // Runs first when the data set closes.
    virtual void closing() {}
    void checkActive() const;
    // Posts the pending changes of the details, then this set's own: the cursor may move after it.
    void checkBrowse();
    QList<FieldDef> storedFields() const;
    int storedIndex(int field) const { return m_storedIndex[size_t(field)]; }
    QVariantList &buffer() { return m_buffer; }
    void setState(State s);
    // Shows a row's values as stored now; in the row being edited, what was typed stays.
    void takeStoredRow(int row, const RowStore &stored);
    // Runs before a new row is added; a detail posts its master here.
    virtual void beforeAppend() {}
    // The data set whose rows this one's rows belong to, if any.
    virtual DataSet *masterSet() const { return nullptr; }

private:
    friend class Table;
    void postDetails();

    QVariantList calcValues(int row) const;
    // A detail's rows changed: the master's calculated values may count them.
    void detailsChanged();
    bool rowMatches(int row, const Bookmark &b) const;
    size_t rowHash(int row) const;

    Database *m_db;
    QList<FieldDef> m_fields;
    std::vector<int> m_storedIndex; // field -> store column, -1 for calculated
    RowStore m_store;
    State m_state = State::Inactive;
    int m_current = -1;
    QVariantList m_buffer; // stored values of the row being edited or inserted
    QVariantList m_original;
    QList<QPointer<DataSet>> m_details;
    mutable std::vector<QVariantList> m_calc; // per row; empty until worked out
};

// A table of the shared database; rows are identified by the engine's row id.
class Table : public DataSet {
    Q_OBJECT
public:
    Table(Database *db, QString tableName, QObject *parent = nullptr);
    QString tableName() const { return m_tableName; }
    void setIndexFieldNames(const QString &orderBy) { m_orderBy = orderBy; }
    // Holds only the rows whose detailField equals the master's current masterField.
    void setMaster(DataSet *master, const QString &masterField, const QString &detailField);
    DataSet *master() const { return m_master; }
    qint64 currentKey() const { return recNo() < 0 ? -1 : keyOf(recNo()); }

protected:
    DataSet *masterSet() const override { return m_master; }

protected:
    QString selectSql() const override;
    QVariantList selectParams() const override;
    bool hasKeys() const override { return true; }
    qint64 keyOf(int row) const override { return m_keys[size_t(row)]; }
    void readKeys(RowStore &store) override;
    void writeInsert(int row) override;
    void writeUpdate(int row, const QList<int> &changed) override;
    void writeDelete(int row) override;
    void checkStored(int row) override;
    void removeKey(int row) override { m_keys.erase(m_keys.begin() + row); }
    void insertKey(int row, qint64 key) override { m_keys.insert(m_keys.begin() + row, key); }
    void initNewRecord() override;
    void beforeAppend() override;

private:
    void masterMoved();
    QVariant masterValue() const;
    QString quotedName() const;
    // The stored row matching a condition on one bound value; inside a transaction, kept from other
    // writers until it ends.
    RowStore readStored(const QString &condition, const QVariant &value);
    enum class Stored { Same, Changed, Gone };
    // Compares a row with the one stored; a changed row is shown as stored now.
    Stored compareStored(int row);

    QString m_tableName;
    QString m_orderBy;
    QPointer<DataSet> m_master;
    QString m_masterField;
    QString m_detailField;
    std::vector<qint64> m_keys;
    QVariant m_loadedFor; // the master value the rows were read for
};

// A read-only query whose statement runs anew at every open.
class Query : public DataSet {
    Q_OBJECT
public:
    explicit Query(Database *db, QObject *parent = nullptr) : DataSet(db, parent) { readOnly = true; }
    QString sql() const { return m_sql; }
    void setSql(const QString &sql) { m_sql = sql; }
    void setSql(const QStringList &lines) { m_sql = lines.join(QLatin1Char('\n')); }
    // Reads its rows on a connection of its own on another thread; the old rows stay meanwhile.
    bool background = false;
    // Reads only the sessions a workstation holds now (the statement as HeldSessionsReader takes it):
    // a crashed workstation's rows are no session.
    bool heldSessionsOnly = false;
    // The statement's driving table: a background read goes through it in ranges of rows.
    QString chunkTable;
    // Rows of the driving table a range covers: a range's read lock stays well under the 1.5 s that
    // writers wait.
    int chunkRows = 100000;
    bool loading() const { return m_reading || m_pending; }
    // While held, a background read waits (the query shows no rows yet); release starts it.
    void hold() { m_held = true; }
    void release();

Q_SIGNALS:
    void loadingChanged(bool loading);
    // A read in the background failed; the rows read before stay. Unconnected, the failure is thrown
    // to the program's error handler instead.
    void readFailed(const QString &message);

protected:
    QString selectSql() const override { return m_sql; }
    void load(std::optional<Bookmark> keep) override;
    void closing() override { ++m_generation; }

private:
    struct ReadResult {
        RowStore rows;
        QString error;
    };
    void startRead(std::optional<Bookmark> keep);

    QString m_sql;
    bool m_reading = false;
    bool m_again = false;
    bool m_held = false;
    bool m_pending = false;
    std::optional<Bookmark> m_pendingKeep;
    quint64 m_generation = 0; // a read begun before a close does not fill the reopened query
};

} // namespace db
