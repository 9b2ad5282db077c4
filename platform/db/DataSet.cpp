/*
 * Holds a result in memory with a cursor and writes edits back one row at a time. A read enters
 * through applyRows; editing fills a buffer with the current row, post hands it to the write
 * methods, and the store takes the buffer after they succeed. Table builds the SQL, knows its rows
 * by the engine's row id and compares a row with the database before changing it. A detail table
 * follows its master's signals, and Query can read on another thread. Store, keys and calculated
 * values share row numbers, so they change together.
 */
#include "platform/db/DataSet.h"

#include "common/Exceptions.h"

#include <QFutureWatcher>
#include <QMetaMethod>
#include <QtConcurrent/QtConcurrentRun>

namespace db {

namespace {
// The alias under which a table's row id is read. readFields puts it last, and readKeys and
// compareStored take it from there.
const QString RowIdColumn = QStringLiteral("__rowid");

// Brings a value to the type of its field before it enters the buffer or is searched for. Null and
// invalid values both become an invalid QVariant, whatever the type.
QVariant fitted(const FieldDef &f, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) return QVariant();
    switch (f.type) {
    case FieldType::Text: {
        // Text columns keep their declared length, as the engine's fixed-size fields did.
        QString s = v.toString();
        if (f.size > 0 && s.size() > f.size) s.truncate(f.size);
        return s;
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        bool ok = false;
        // Text is trimmed and must be a whole number: " 12 " gives 12, while "12a" and "" throw.
        // Values of other types are left to QVariant's own conversion.
        const int i = v.toString().trimmed().toInt(&ok);
        if (v.typeId() == QMetaType::QString && !ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        return v.typeId() == QMetaType::QString ? QVariant(i) : QVariant(v.toInt());
    }
    case FieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    case FieldType::DateTime:
        return v.toDateTime();
    }
    return v;
}

const QString ChangedByOther = QStringLiteral("Record has been changed or deleted by another user");

// Compares the first columns of two rows; leaving out the row id at the end is up to the caller's
// count. Nulls are compared before values, since the typed getters could not tell a null from a
// zero or an empty text.
bool sameValues(const RowStore &a, int rowA, const RowStore &b, int rowB, int columns)
{
    for (int c = 0; c < columns; ++c) {
        if (a.isNull(rowA, c) != b.isNull(rowB, c)) return false;
        if (a.isNull(rowA, c)) continue;
        switch (a.type(c)) {
        case FieldType::Text:
            if (a.text(rowA, c) != b.text(rowB, c)) return false;
            break;
        // Exact comparison works because both sides come from the engine: after a write, the row
        // is read back and its stored form kept.
        case FieldType::Float:
            if (a.number(rowA, c) != b.number(rowB, c)) return false;
            break;
        default:
            if (a.integer(rowA, c) != b.integer(rowB, c)) return false;
        }
    }
    return true;
}
} // namespace

// For a row being edited this gives what is typed. A hook must not read a calculated field here:
// the row's values are not kept until the hook returns, so it would call itself without end.
QVariant CalcContext::value(const QString &field) const
{
    return m_ds.value(m_row, m_ds.fieldIndexOrThrow(field));
}

// The position counts calculated fields alone: with the fields A, B (calculated), C and D
// (calculated), D is at 1. A stored field is reported as not found, so a hook cannot change one.
void CalcContext::setValue(const QString &field, const QVariant &v)
{
    int calcPos = 0;
    for (const FieldDef &f : m_ds.fields()) {
        if (!f.calculated) continue;
        if (f.name.compare(field, Qt::CaseInsensitive) == 0) {
            m_calc[calcPos] = v;
            return;
        }
        ++calcPos;
    }
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field));
}

// The destructor detaches from the same database, which therefore has to outlive the data set.
DataSet::DataSet(Database *db, QObject *parent) : QObject(parent), m_db(db)
{
    m_db->attach(this);
}

DataSet::~DataSet()
{
    m_db->detach(this);
}

// The three write methods refuse by default, so a data set that does not override them cannot be
// changed even when readOnly is not set.
void DataSet::writeInsert(int)
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void DataSet::writeUpdate(int, const QList<int> &)
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void DataSet::writeDelete(int)
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

// The fields are fixed while the set is open, because open() works out their places in the store
// from them.
void DataSet::addField(const FieldDef &f)
{
    if (active()) throw EDatabaseError(QStringLiteral("Cannot add a field to an open dataset"));
    m_fields.append(f);
}

int DataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int DataSet::fieldIndexOrThrow(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

// The order here is the column order of the store, the buffer and the original; the loops over c
// in this file count in it.
QList<FieldDef> DataSet::storedFields() const
{
    QList<FieldDef> out;
    for (const FieldDef &f : m_fields)
        if (!f.calculated) out.append(f);
    return out;
}

void DataSet::checkActive() const
{
    if (!active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Signals a real change of state. Code that assigns m_state directly does so to send its signals
// later, once rows and cursor agree again.
void DataSet::setState(State s)
{
    if (m_state == s) return;
    m_state = s;
    Q_EMIT stateChanged();
}

void DataSet::open()
{
    if (active()) return;
    // Maps a field to its store column: with A, B (calculated) and C, the result is 0, -1, 1. It
    // must be ready before load(), whose signals let listeners read values.
    m_storedIndex.clear();
    int col = 0;
    for (const FieldDef &f : m_fields)
        m_storedIndex.push_back(f.calculated ? -1 : col++);
    load(std::nullopt);
}

QList<FieldDef> DataSet::readFields() const
{
    QList<FieldDef> read = storedFields();
    if (hasKeys()) read.append(FieldDef{RowIdColumn, FieldType::Integer});
    return read;
}

void DataSet::load(std::optional<Bookmark> keep)
{
    applyRows(m_db->select(selectSql(), selectParams(), readFields()), keep);
}

// Replaces all rows. Buffers are dropped unposted, so a pending edit has to be posted before, as
// refresh() does. The cursor is set to the first row, or -1 for none, before the bookmark is
// tried; a bookmark whose row is gone leaves it there.
void DataSet::applyRows(RowStore fresh, std::optional<Bookmark> keep)
{
    Q_EMIT aboutToReset();
    m_store = std::move(fresh);
    recalculate();
    readKeys(m_store);
    m_buffer.clear();
    m_original.clear();
    m_state = State::Browse;
    m_current = m_store.rowCount() > 0 ? 0 : -1;
    if (keep) gotoBookmark(*keep);
    Q_EMIT dataReset();
    Q_EMIT stateChanged();
    Q_EMIT currentChanged(m_current);
}

// A pending edit is dropped, not posted. closing() runs while the rows and the cursor are still in
// place.
void DataSet::close()
{
    if (!active()) return;
    closing();
    Q_EMIT aboutToReset();
    m_store = RowStore();
    recalculate();
    m_buffer.clear();
    m_original.clear();
    m_current = -1;
    m_state = State::Inactive;
    Q_EMIT dataReset();
    Q_EMIT stateChanged();
    Q_EMIT currentChanged(-1);
}

void DataSet::refresh()
{
    checkActive();
    checkBrowse();
    // The bookmark is taken after the post, so a row just inserted is already known by its real
    // key.
    load(bookmark());
}

void DataSet::postDetails()
{
    for (const QPointer<DataSet> &d : std::as_const(m_details))
        if (d && d->isEditing()) d->post();
}

void DataSet::checkBrowse()
{
    // A detail's pending row belongs to the master row under the cursor: it is written before the
    // master moves, and a failed write keeps the cursor where it is.
    postDetails();
    if (isEditing()) post();
}

// The row is clamped: of 10 rows, 25 becomes 9 and -3 becomes 0. Going to the current row returns
// before checkBrowse, so an edit there stays open. If the post throws, the cursor has not moved.
void DataSet::setRecNo(int row)
{
    checkActive();
    if (recordCount() == 0) return;
    row = std::clamp(row, 0, recordCount() - 1);
    if (row == m_current) return;
    checkBrowse();
    m_current = row;
    Q_EMIT currentChanged(m_current);
}

// Gives one value for each calculated field, in field order; those the hook does not set stay
// null. Without calculated fields the list is empty and the hook is not called.
QVariantList DataSet::calcValues(int row) const
{
    QVariantList calc;
    for (const FieldDef &f : m_fields)
        if (f.calculated) calc.append(QVariant());
    if (!calc.isEmpty() && onCalcFields) {
        CalcContext ctx(*this, row, calc);
        onCalcFields(ctx);
    }
    return calc;
}

// Drops the kept values and computes nothing: value() works out a row when it is next asked for.
// The cache goes by row number, so it must also be dropped when a row is inserted or removed.
void DataSet::recalculate()
{
    m_calc.clear();
}

// Called by a detail set after a post or a delete, so that calculated fields drawn from the
// details are worked out again and the master row is redrawn.
void DataSet::detailsChanged()
{
    recalculate();
    if (m_current >= 0) Q_EMIT rowChanged(m_current);
}

QVariant DataSet::value(int row, int field) const
{
    if (row < 0 || row >= recordCount() || field < 0 || field >= m_fields.size()) return {};
    if (m_fields[field].calculated) {
        int calcPos = 0;
        for (int i = 0; i < field; ++i)
            if (m_fields[i].calculated) ++calcPos;
        // The row being edited is worked out from what is typed, every time.
        if (isEditing() && row == m_current) return calcValues(row).value(calcPos);
        // The cache gets its size at the first request after it was dropped. An empty list marks a
        // row not worked out yet.
        if (m_calc.size() != size_t(recordCount())) m_calc.assign(size_t(recordCount()), {});
        QVariantList &calc = m_calc[size_t(row)];
        if (calc.isEmpty()) calc = calcValues(row);
        return calc.value(calcPos);
    }
    // The stored columns of the row being edited come from the buffer; the store keeps the old
    // values until the post succeeds.
    if (isEditing() && row == m_current) return m_buffer.value(storedIndex(field));
    return m_store.value(row, storedIndex(field));
}

QVariant DataSet::fieldValue(const QString &name) const
{
    checkActive();
    return value(m_current, fieldIndexOrThrow(name));
}

void DataSet::setFieldValue(const QString &name, const QVariant &v)
{
    const int f = fieldIndexOrThrow(name);
    if (!isEditing()) throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (m_fields[f].calculated)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(name));
    // fitted() throws before the assignment, so a value that does not convert leaves the earlier
    // one in the buffer.
    m_buffer[storedIndex(f)] = fitted(m_fields[f], v);
    Q_EMIT rowChanged(m_current);
}

void DataSet::edit()
{
    checkActive();
    if (isEditing()) return;
    if (readOnly) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    // Editing an empty set starts a new row instead.
    if (m_current < 0) {
        append();
        return;
    }
    m_buffer.clear();
    for (int c = 0; c < storedFields().size(); ++c)
        m_buffer.append(m_store.value(m_current, c));
    // The copy tells typed columns from untouched ones, for post(), which writes the changed
    // columns alone, and for takeStoredRow().
    m_original = m_buffer;
    setState(State::Edit);
}

void DataSet::append()
{
    checkActive();
    if (readOnly) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    // Posts this set's own pending row first; beforeAppend may then post the master. Either can
    // throw, and no row has been added by then.
    checkBrowse();
    beforeAppend();
    const int row = m_store.rowCount();
    Q_EMIT rowAboutToBeInserted(row);
    m_store.insertRow(row);
    recalculate();
    // A place holder that keeps the keys in step with the store until writeInsert puts in the real
    // row id.
    insertKey(row, -1);
    m_buffer.clear();
    for (int c = 0; c < storedFields().size(); ++c)
        m_buffer.append(QVariant());
    m_original = m_buffer;
    m_current = row;
    // Set before rowInserted is sent, so a listener that reads the new row gets the buffer. The
    // master's key is filled in before onNewRecord runs, so that hook sees it and can change it.
    m_state = State::Insert;
    Q_EMIT rowInserted(row);
    initNewRecord();
    if (onNewRecord) onNewRecord(*this);
    Q_EMIT stateChanged();
    Q_EMIT currentChanged(row);
    if (afterInsert) afterInsert(*this);
}

// Writes first and touches the store afterwards: when a check or the write throws, the set is
// still editing with the typed values in its buffer, to be corrected or cancelled.
void DataSet::post()
{
    if (!isEditing()) return;
    const QList<FieldDef> stored = storedFields();
    for (int c = 0; c < stored.size(); ++c)
        if (stored[c].required && (m_buffer[c].isNull() || m_buffer[c].toString().isEmpty()))
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(stored[c].name));
    if (m_state == State::Insert) {
        writeInsert(m_current);
    } else {
        QList<int> changed;
        // Nulls are compared apart from values, so clearing a field counts as a change. If nothing
        // changed, no statement runs.
        for (int c = 0; c < stored.size(); ++c)
            if (m_buffer[c] != m_original[c] || m_buffer[c].isNull() != m_original[c].isNull())
                changed.append(c);
        if (!changed.isEmpty()) writeUpdate(m_current, changed);
    }
    // Taken from the buffer after the write, because the write may have put the engine's values
    // there, such as a new key or a default.
    for (int c = 0; c < stored.size(); ++c)
        m_store.setValue(m_current, c, m_buffer[c]);
    recalculate();
    if (DataSet *master = masterSet()) master->detailsChanged();
    m_buffer.clear();
    m_original.clear();
    setState(State::Browse);
    Q_EMIT rowChanged(m_current);
}

// An edit needs no undoing in the store, which never received the typed values. A new row is
// already in the store and has to be taken out, together with its key.
void DataSet::cancel()
{
    if (!isEditing()) return;
    const bool inserting = m_state == State::Insert;
    const int row = m_current;
    m_buffer.clear();
    m_original.clear();
    m_state = State::Browse;
    if (inserting) {
        Q_EMIT rowAboutToBeRemoved(row);
        m_store.removeRow(row);
        recalculate();
        removeKey(row);
        // The cursor stays at the same number, now the next row. Removing the last of 5 rows gives
        // min(4, 3) = 3; removing the only one gives -1.
        m_current = std::min(row, recordCount() - 1);
        Q_EMIT rowRemoved(row);
        Q_EMIT currentChanged(m_current);
    } else {
        Q_EMIT rowChanged(row);
    }
    Q_EMIT stateChanged();
}

// A row still being inserted is just cancelled, and an edit is thrown away before the row is
// deleted. The row leaves the list after writeDelete returns, so a refused delete keeps it
// visible.
void DataSet::deleteRecord()
{
    checkActive();
    if (readOnly) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    postDetails();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit) cancel();
    if (m_current < 0)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // Before the hook removes anything that goes with the row.
    checkStored(m_current);
    if (beforeDelete) beforeDelete(*this);
    const int row = m_current;
    writeDelete(row);
    Q_EMIT rowAboutToBeRemoved(row);
    m_store.removeRow(row);
    recalculate();
    removeKey(row);
    m_current = std::min(row, recordCount() - 1);
    Q_EMIT rowRemoved(row);
    Q_EMIT currentChanged(m_current);
    if (DataSet *master = masterSet()) master->detailsChanged();
}

// Merges a row that another program changed into the one held here. Original 5, typed 7, stored 6:
// the buffer keeps 7 and the original becomes 6, so 7 still counts as a change. With 5 untouched,
// the buffer takes 6. A second post can then go through and writes just the typed columns.
void DataSet::takeStoredRow(int row, const RowStore &stored)
{
    const int columns = storedFields().size();
    const bool editing = isEditing() && row == m_current;
    for (int c = 0; c < columns; ++c) {
        const QVariant now = stored.value(0, c);
        if (editing) {
            const bool typed = m_buffer[c] != m_original[c] || m_buffer[c].isNull() != m_original[c].isNull();
            if (!typed) m_buffer[c] = now;
            m_original[c] = now;
        }
        m_store.setValue(row, c, now);
    }
    recalculate();
    Q_EMIT rowChanged(row);
}

// Posts a pending edit even when nothing is found afterwards. The value is fitted like a stored
// one, so text longer than the field is cut before it is compared; text must match in case, and a
// null finds a null. Without a match the cursor stays.
bool DataSet::locate(const QString &field, const QVariant &value)
{
    checkActive();
    checkBrowse();
    const int f = fieldIndexOrThrow(field);
    const FieldDef &def = m_fields[f];
    const QVariant want = fitted(def, value);
    for (int r = 0; r < recordCount(); ++r) {
        const QVariant have = this->value(r, f);
        if (have.isNull() != want.isNull()) continue;
        const bool same = def.type == FieldType::Text ? have.toString() == want.toString() : have == want;
        if (same) {
            if (r != m_current) {
                m_current = r;
                Q_EMIT currentChanged(r);
            }
            return true;
        }
    }
    return false;
}

std::optional<DataSet::Bookmark> DataSet::bookmark() const
{
    if (!active() || m_current < 0) return std::nullopt;
    return bookmarkOf(m_current);
}

// With keys the row id is enough. Without them all the values stand for the row, and its number
// tells identical rows apart.
DataSet::Bookmark DataSet::bookmarkOf(int row) const
{
    Bookmark b;
    b.row = row;
    if (hasKeys()) {
        b.key = keyOf(row);
    } else {
        for (int c = 0; c < m_store.columnCount(); ++c)
            b.values.append(m_store.value(row, c));
    }
    return b;
}

int DataSet::findBookmark(const Bookmark &b) const
{
    // The old place is tried first: it is usually right after a refresh, and among identical rows
    // it finds the same one again. Otherwise the first match wins.
    if (b.row >= 0 && b.row < recordCount() && rowMatches(b.row, b)) return b.row;
    for (int r = 0; r < recordCount(); ++r)
        if (rowMatches(r, b)) return r;
    return -1;
}

bool DataSet::rowMatches(int row, const Bookmark &b) const
{
    if (hasKeys()) return keyOf(row) == b.key;
    for (int c = 0; c < b.values.size(); ++c) {
        const QVariant v = m_store.value(row, c);
        if (v.isNull() != b.values[c].isNull() || v != b.values[c]) return false;
    }
    return true;
}

// Must be computed as findBookmarks does it for a bookmark, or rows that moved are not found. A
// null and an empty text hash alike, which is harmless as rowMatches decides.
size_t DataSet::rowHash(int row) const
{
    if (hasKeys()) return qHash(keyOf(row));
    size_t h = 0;
    for (int c = 0; c < m_store.columnCount(); ++c)
        h = h * 31 + qHash(m_store.value(row, c).toString());
    return h;
}

// Gives a row number for each bookmark, in the same order, or -1 where the row is gone.
std::vector<int> DataSet::findBookmarks(const std::vector<Bookmark> &marks) const
{
    std::vector<int> found(marks.size(), -1);
    std::vector<size_t> missing;
    for (size_t i = 0; i < marks.size(); ++i) {
        const Bookmark &b = marks[i];
        if (b.row >= 0 && b.row < recordCount() && rowMatches(b.row, b))
            found[i] = b.row;
        else
            missing.push_back(i);
    }
    if (missing.empty()) return found;
    // Rows that moved: one pass hashes every row, then each bookmark looks up its candidates.
    QMultiHash<size_t, int> rows;
    rows.reserve(recordCount());
    for (int r = 0; r < recordCount(); ++r)
        rows.insert(rowHash(r), r);
    for (size_t i : missing) {
        const Bookmark &b = marks[i];
        size_t h = 0;
        if (hasKeys()) {
            h = qHash(b.key);
        } else {
            for (const QVariant &v : b.values)
                h = h * 31 + qHash(v.toString());
        }
        // A multi-hash gives its candidates in no useful order, so the lowest row is kept: of 7
        // and 3, it is 3, the one findBookmark's scan would reach first.
        for (auto it = rows.constFind(h); it != rows.cend() && it.key() == h; ++it)
            if (rowMatches(it.value(), b) && (found[i] < 0 || it.value() < found[i])) found[i] = it.value();
    }
    return found;
}

// Moves without posting, so callers must have no edit pending. A bookmark that is not found leaves
// the cursor alone.
bool DataSet::gotoBookmark(const Bookmark &b)
{
    const int found = findBookmark(b);
    if (found < 0) return false;
    if (found != m_current) {
        m_current = found;
        Q_EMIT currentChanged(found);
    }
    return true;
}

Table::Table(Database *db, QString tableName, QObject *parent)
    : DataSet(db, parent), m_tableName(std::move(tableName))
{
}

QString Table::quotedName() const
{
    return QLatin1Char('"') + m_tableName + QLatin1Char('"');
}

// Being listed in the master lets the master post this table's pending row before it moves. The
// signals work the other way: they tell this table to read the rows of the new master row.
void Table::setMaster(DataSet *master, const QString &masterField, const QString &detailField)
{
    m_master = master;
    m_masterField = masterField;
    m_detailField = detailField;
    master->m_details.append(this);
    connect(master, &DataSet::currentChanged, this, &Table::masterMoved);
    connect(master, &DataSet::dataReset, this, &Table::masterMoved);
    // A new master row gets its key when it is posted: its details are read then.
    connect(master, &DataSet::stateChanged, this, &Table::masterMoved);
}

// Null without a master, while the master is closed or has no row, and while its row is being
// inserted, when the key may not exist yet.
QVariant Table::masterValue() const
{
    if (!m_master || !m_master->active() || m_master->recNo() < 0 || m_master->state() == State::Insert)
        return {};
    return m_master->fieldValue(m_masterField);
}

void Table::masterMoved()
{
    if (!active()) return;
    // A pending detail change is kept while the master row is only being edited or posted.
    if (isEditing()) return;
    // A closed master has no row, so neither have its details: nothing is read (the database may
    // be switched off for a restore, gone, or held by another program).
    if (!m_master->active()) {
        applyRows(RowStore(readFields()), std::nullopt);
        return;
    }
    // When the master goes from key 5 to key 8 the values differ and the rows are read anew from
    // the top. When it starts an insert the value becomes null and the detail turns empty.
    const QVariant now = masterValue();
    const bool same = now.isNull() == m_loadedFor.isNull() && now == m_loadedFor;
    // Re-read for the same master row, the detail returns to its row like any refreshed table.
    if (same && m_master->state() != State::Inactive) {
        // While the master is being edited its key is unchanged and nothing is read; the read
        // comes when it is back in browse state.
        if (m_master->state() == State::Browse) load(bookmark());
        return;
    }
    load(std::nullopt);
}

void Table::beforeAppend()
{
    // A detail row joins a saved master row only: a master row still being typed is posted first.
    if (m_master && m_master->isEditing()) m_master->post();
}

QString Table::selectSql() const
{
    // The row id comes first in the statement but last in readFields(); that works because result
    // columns are matched to fields by name.
    QString sql = QStringLiteral("SELECT %1 AS %2, * FROM %3")
                      .arg(database()->rowIdentity().select, RowIdColumn, quotedName());
    if (m_master) sql += QStringLiteral(" WHERE \"%1\" = ?").arg(m_detailField);
    if (!m_orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + m_orderBy;
    return sql;
}

QVariantList Table::selectParams() const
{
    if (!m_master) return {};
    // A null master value equals nothing, so the detail is empty.
    return {masterValue()};
}

void Table::readKeys(RowStore &store)
{
    // Noted with the rows it belongs to, so masterMoved can tell a new master row from the same
    // one.
    m_loadedFor = masterValue();
    const int col = store.columnCount() - 1;
    m_keys.resize(size_t(store.rowCount()));
    for (int r = 0; r < store.rowCount(); ++r)
        m_keys[size_t(r)] = store.integer(r, col);
}

void Table::initNewRecord()
{
    if (!m_master || !m_master->active() || m_master->recNo() < 0) return;
    const int f = fieldIndex(m_detailField);
    if (f >= 0) buffer()[storedIndex(f)] = m_master->fieldValue(m_masterField);
}

void Table::writeInsert(int row)
{
    QStringList names, marks;
    QVariantList params;
    int autoField = -1;
    QString keyColumn;
    const QList<FieldDef> stored = storedFields();
    for (int c = 0; c < stored.size(); ++c) {
        if (stored[c].type == FieldType::AutoInc) {
            autoField = c;
            keyColumn = stored[c].name;
        }
        // Nulls are left out so that the table's defaults apply. When nothing is left, DEFAULT
        // VALUES is used, as an empty column list is not valid SQL.
        if (buffer()[c].isNull()) continue;
        names << QLatin1Char('"') + stored[c].name + QLatin1Char('"');
        marks << QStringLiteral("?");
        params << buffer()[c];
    }
    const QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quotedName())
                                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                              .arg(quotedName(), names.join(QStringLiteral(", ")),
                                                   marks.join(QStringLiteral(", ")));
    Database::Use use(*database());
    const Connection::Inserted added = database()->insert(sql, params, keyColumn);
    m_keys[size_t(row)] = added.rowId;
    // Put in before the row is read back, so the buffer has the new key even if that read finds
    // nothing.
    if (autoField >= 0) buffer()[autoField] = QVariant(int(added.key));
    // Defaults and the engine's own forms of the values, as a later comparison reads them.
    const RowStore now = readStored(database()->rowIdentity().match, database()->rowIdParam(added.rowId));
    if (now.rowCount() == 1)
        for (int c = 0; c < stored.size(); ++c)
            buffer()[c] = now.value(0, c);
}

// The condition takes one bound value. Inside a transaction the engine's lock clause is added, so
// the row cannot change between the comparison and the write; outside one, no lock is asked for.
RowStore Table::readStored(const QString &condition, const QVariant &value)
{
    const RowIdentity id = database()->rowIdentity();
    return database()->select(QStringLiteral("SELECT %1 AS %2, * FROM %3 WHERE %4%5")
                                  .arg(id.select, RowIdColumn, quotedName(), condition,
                                       database()->inTransaction() ? id.lockRows : QString()),
                              {value}, readFields());
}

// Tells whether a row is still as it was read. Changed also brings the held row and its key up to
// date, so a caller that refuses can be tried again against the new values. A row found by its key
// counts as Changed even if its values are equal.
Table::Stored Table::compareStored(int row)
{
    const int columns = storedFields().size();
    int key = -1;
    for (int c = 0; c < columns && key < 0; ++c)
        if (storedFields()[c].type == FieldType::AutoInc) key = c;
    // A row id can be given out again. If id 12 held key 40 and now holds key 55, it is another
    // row, and key 40 is looked for instead. Without an automatic key, the row id alone decides.
    const auto sameKey = [&](const RowStore &now) {
        return key < 0 || (!now.isNull(0, key) && now.integer(0, key) == store().integer(row, key));
    };
    RowStore now = readStored(database()->rowIdentity().match, database()->rowIdParam(m_keys[size_t(row)]));
    if (now.rowCount() == 1 && sameKey(now)) {
        if (sameValues(now, 0, store(), row, columns)) return Stored::Same;
    } else if (key >= 0 && !store().isNull(row, key)) {
        // An update moved the row (a server's row place), or its place now holds another row: the
        // key finds it.
        now = readStored(QStringLiteral("\"%1\" = ?").arg(storedFields()[key].name), store().value(row, key));
    }
    if (now.rowCount() != 1) return Stored::Gone;
    // The index columns is one past the stored fields: the row id.
    m_keys[size_t(row)] = now.integer(0, columns);
    takeStoredRow(row, now);
    return Stored::Changed;
}

// A row that is gone passes here, because writeDelete accepts it too.
void Table::checkStored(int row)
{
    Database::Use use(*database());
    if (compareStored(row) == Stored::Changed) throw EDatabaseError(ChangedByOther);
}

void Table::writeUpdate(int row, const QList<int> &changed)
{
    // Compared and written under one lock: nothing another program stores in between is overwritten.
    Database::Transaction t(*database());
    // A deleted row is refused as well, unlike in writeDelete: there is nothing left to update.
    if (compareStored(row) != Stored::Same) throw EDatabaseError(ChangedByOther);
    QStringList sets;
    QVariantList params;
    const QList<FieldDef> stored = storedFields();
    for (int c : changed) {
        sets << QStringLiteral("\"%1\" = ?").arg(stored[c].name);
        params << buffer()[c];
    }
    const RowIdentity id = database()->rowIdentity();
    // Bound last, because the condition follows the SET list in the statement.
    params << database()->rowIdParam(m_keys[size_t(row)]);
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(quotedName(), sets.join(QStringLiteral(", ")), id.match);
    qint64 place = m_keys[size_t(row)];
    if (id.movesOnUpdate) {
        // The row's new place comes back from the update itself.
        const QVariant moved = database()->scalar(sql + QStringLiteral(" RETURNING ") + id.select, params);
        if (moved.isNull()) throw EDatabaseError(ChangedByOther);
        place = moved.toLongLong();
    } else if (database()->exec(sql, params) == 0) {
        throw EDatabaseError(ChangedByOther);
    }
    // The row as the engine keeps it, so the next comparison meets the same values.
    const RowStore now = readStored(id.match, database()->rowIdParam(place));
    t.commit();
    // The new place is kept after the commit, so a failure before it leaves the key pointing at
    // the row as the database still has it.
    m_keys[size_t(row)] = place;
    if (now.rowCount() == 1)
        for (int c = 0; c < stored.size(); ++c)
            buffer()[c] = now.value(0, c);
}

void Table::writeDelete(int row)
{
    Database::Transaction t(*database());
    // Compared again although deleteRecord has checked already: the hook has run since, and this
    // comparison shares a transaction with the delete.
    const Stored was = compareStored(row);
    if (was == Stored::Changed) throw EDatabaseError(ChangedByOther);
    // A row another program deleted already is only taken off the list.
    if (was == Stored::Same)
        database()->exec(
            QStringLiteral("DELETE FROM %1 WHERE %2").arg(quotedName(), database()->rowIdentity().match),
            {database()->rowIdParam(m_keys[size_t(row)])});
    t.commit();
}

// Takes one of three ways: held sessions and ordinary queries are read at once, a background query
// is shown empty and filled later. While the query is held, the request is just noted; a later one
// replaces its bookmark, so release() starts a single read.
void Query::load(std::optional<Bookmark> keep)
{
    if (heldSessionsOnly) {
        applyRows(database()->selectHeldSessions(selectSql(), selectParams(), readFields()), keep);
        return;
    }
    if (!background) {
        DataSet::load(keep);
        return;
    }
    // Opened empty; the rows come when the read is done, while the program goes on.
    if (!active()) applyRows(RowStore(readFields()), std::nullopt);
    if (m_held) {
        const bool announce = !loading();
        m_pending = true;
        m_pendingKeep = keep;
        if (announce) Q_EMIT loadingChanged(true);
        return;
    }
    startRead(keep);
}

void Query::release()
{
    m_held = false;
    if (!m_pending) return;
    // m_pending is still set here, which tells startRead that loading was announced already. If
    // the query was closed meanwhile, the announcement is taken back instead.
    if (active()) {
        startRead(m_pendingKeep);
        return;
    }
    m_pending = false;
    Q_EMIT loadingChanged(false);
}

void Query::startRead(std::optional<Bookmark> keep)
{
    if (m_reading) {
        // Not started twice: one more read follows the one running, for what changed meanwhile.
        m_again = true;
        return;
    }
    const bool announce = !m_pending;
    m_pending = false;
    m_reading = true;
    m_again = false;
    if (announce) Q_EMIT loadingChanged(true);
    // All that the read needs is copied here, on the calling thread. The worker uses these copies
    // and a static function, so it does not touch the query, which may change or close while the
    // read runs.
    const quint64 generation = m_generation;
    const Location where = database()->currentLocation();
    const BusyRule busy = database()->busyRule();
    const QString sql = selectSql();
    const QVariantList params = selectParams();
    const QList<FieldDef> fields = readFields();
    const QString chunks = chunkTable;
    const int chunkSize = chunkRows;
    auto *watcher = new QFutureWatcher<std::shared_ptr<ReadResult>>(this);
    // The watcher is a child of the query and goes with it, so a result that arrives after the
    // query is destroyed is not delivered.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, keep] {
        watcher->deleteLater();
        std::shared_ptr<ReadResult> result = watcher->result();
        m_reading = false;
        // Rows read for an earlier generation, or for a query closed by now, are dropped.
        const bool current = generation == m_generation && active();
        // Also when the query was closed and opened again while this read ran: it still wants its rows.
        const bool again = m_again && active();
        if (current && result->error.isEmpty()) {
            // A row chosen while the read ran is the one to keep.
            applyRows(std::move(result->rows), recNo() >= 0 ? bookmark() : keep);
        }
        // Several requests made during one read set the same flag, so they lead to one more read,
        // not one for each.
        if (again) {
            m_pending = true; // still busy: the next read follows without a word
            startRead(current ? bookmark() : std::nullopt);
            return;
        }
        Q_EMIT loadingChanged(false);
        if (!current || result->error.isEmpty()) return;
        // With no listener on readFailed the error is thrown here, so that it does not pass
        // unnoticed.
        if (!isSignalConnected(QMetaMethod::fromSignal(&Query::readFailed)))
            throw EDatabaseError(result->error);
        Q_EMIT readFailed(result->error);
    });
    watcher->setFuture(QtConcurrent::run([=] {
        auto result = std::make_shared<ReadResult>();
        // The error crosses to the query's thread as text in the result, where an empty text means
        // success.
        try {
            result->rows = Database::selectAt(where, busy, sql, params, fields, chunks, chunkSize);
        } catch (const std::exception &e) {
            result->error = exceptionMessage(e);
        }
        return result;
    }));
}

} // namespace db
