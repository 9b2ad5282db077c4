/*
 * Presents a flat data set as a tree of group rows with records below them, sorted, filtered and
 * summed up. Each rebuild produces a display order of record numbers, its inverse, and nodes that
 * each cover a contiguous range of that order; node 0 is the root. A model index carries the id of
 * its parent node, so a row is found from that node and the row number. Ids and positions hold
 * only until the next build, so changes run between beginResetModel and endResetModel, and rebuilt
 * is emitted afterwards. Edits are passed on to the source.
 */
#include "platform/lists/GridModel.h"

#include "platform/db/DisplayFormat.h"

#include <QCollator>
#include <QFont>
#include <QIcon>
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <utility>

namespace grid {

namespace {
// Stands for an empty value in the key columns. Being the smallest qint64, it sorts before other
// keys in ascending order without a special case in the comparison.
constexpr qint64 NullKey = std::numeric_limits<qint64>::min();

qint64 orderedBits(double d)
{
    if (d == 0) d = 0; // -0 and +0 are one value
    const qint64 bits = std::bit_cast<qint64>(d);
    return bits < 0 ? bits ^ std::numeric_limits<qint64>::max() : bits;
}
// Texts sort in the user's language; a bare C locale would sort by code point, putting letters
// such as "Ł" after "Z", so it sorts as English does.
QCollator textCollator()
{
    const QLocale locale;
    return QCollator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                     : locale);
}

// Sorts codes whose set bits are all below the given count, least significant digit first.
void radixSort(std::vector<quint64> &codes, int bits)
{
    // One pass handles 11 bits through 2048 counters, so codes of 40 bits take four passes, at
    // shifts 0, 11, 22 and 33.
    constexpr int DigitBits = 11;
    constexpr size_t Digits = size_t(1) << DigitBits;
    // Short lists do not repay the counting passes. An unstable sort is enough here, because the
    // record number inside each code makes the codes distinct.
    if (codes.size() < 4096) {
        std::sort(codes.begin(), codes.end());
        return;
    }
    std::vector<quint64> other(codes.size());
    std::vector<size_t> counts(Digits);
    for (int shift = 0; shift < bits; shift += DigitBits) {
        std::fill(counts.begin(), counts.end(), 0);
        for (quint64 c : codes)
            ++counts[(c >> shift) & (Digits - 1)];
        size_t at = 0;
        // Turns the counts into the first output position of each digit: counts 3, 0, 2 become 0,
        // 3, 3.
        for (size_t &n : counts)
            at += std::exchange(n, at);
        // Codes are placed in their present order, so equal digits keep the order of the passes
        // before. Sorting from the lowest digit up depends on this.
        for (quint64 c : codes)
            other[counts[(c >> shift) & (Digits - 1)]++] = c;
        codes.swap(other);
    }
}

// Sorts records by several keys, stable. When the keys' ranges fit, each record's keys and its
// number are packed into one 64-bit code, and codes sort far faster than records compared key by
// key through their columns.
void sortByKeys(std::vector<int> &order, const std::vector<std::vector<qint64>> &keyCols,
                const QList<SortKey> &keys, int records)
{
    struct Range {
        qint64 min = 0;
        quint64 span = 1; // values 1..span-1 for keys, 0 for empty
        int bits = 0;
    };
    std::vector<Range> ranges(keyCols.size());
    // The count starts with the bits the record number needs, since it shares the 64-bit code with
    // the keys.
    int bits = std::bit_width(quint64(std::max(records, 1) - 1));
    bool packable = true;
    for (size_t i = 0; i < keyCols.size() && packable; ++i) {
        qint64 lo = std::numeric_limits<qint64>::max(), hi = NullKey;
        for (int rec : order) {
            const qint64 k = keyCols[i][size_t(rec)];
            if (k == NullKey) continue;
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
        Range &r = ranges[i];
        // A column with only empty values keeps span 1 and takes no bits in the code.
        if (hi != NullKey) {
            // Subtracted as unsigned numbers, because the distance from a negative to a large
            // positive key can overflow qint64.
            const quint64 diff = quint64(hi) - quint64(lo);
            if (diff >= (quint64(1) << 62)) packable = false;
            r.min = lo;
            // One value more than the keys need, leaving 0 for empty. Keys 10 to 14 give diff 4
            // and span 6, so they are coded as 1 to 5 in 3 bits.
            r.span = diff + 2;
        }
        r.bits = std::bit_width(r.span - 1);
        bits += r.bits;
        if (bits > 64) packable = false;
    }
    if (!packable) {
        // Keys too wide to pack are compared column by column. NullKey takes part as an ordinary
        // smallest value, so empty cells come first ascending and last descending, as in the
        // packed codes.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            for (size_t i = 0; i < keyCols.size(); ++i) {
                const qint64 ka = keyCols[i][size_t(a)], kb = keyCols[i][size_t(b)];
                if (ka != kb) return keys[qsizetype(i)].ascending ? ka < kb : ka > kb;
            }
            return false;
        });
        return;
    }
    const int recordBits = std::bit_width(quint64(std::max(records, 1) - 1));
    std::vector<quint64> codes(order.size());
    for (size_t j = 0; j < order.size(); ++j) {
        const int rec = order[j];
        quint64 code = 0;
        for (size_t i = 0; i < keyCols.size(); ++i) {
            const Range &r = ranges[i];
            const qint64 k = keyCols[i][size_t(rec)];
            quint64 v = k == NullKey ? 0 : quint64(k) - quint64(r.min) + 1;
            // Mirrors the value within its span for descending order. With keys 10 to 14, key 14
            // goes from 5 to 0, key 10 from 1 to 4, and an empty cell from 0 to 5, which puts it
            // last.
            if (!keys[qsizetype(i)].ascending) v = r.span - 1 - v;
            code = r.bits ? (code << r.bits) | v : code;
        }
        // The record number fills the lowest bits: it settles ties by ascending record number and
        // lets the order be read back from the sorted codes.
        codes[j] = recordBits ? (code << recordBits) | quint64(rec) : quint64(rec);
    }
    radixSort(codes, bits);
    const quint64 mask = recordBits >= 64 ? ~quint64(0) : (quint64(1) << recordBits) - 1;
    for (size_t j = 0; j < order.size(); ++j)
        order[j] = int(codes[j] & mask);
}
} // namespace

GridModel::GridModel(QObject *parent) : QAbstractItemModel(parent)
{
    // The root node must exist from the start, because rowCount reads m_nodes[0] even before a
    // source is set.
    m_nodes.push_back(Node{});
}

void GridModel::setSource(db::DataSetModel *source)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        // The views take their state while the old rows are still there.
        auto begin = [this](bool renumbering) {
            // Only the first of nested announcements opens a reset; the end handler likewise does
            // nothing unless one is open, so beginResetModel and endResetModel stay paired.
            if (m_resetting) return;
            // Set before beginResetModel, whose signal lets the views save their state, and
            // dropped again before rebuilt is emitted.
            m_renumbering = renumbering;
            beginResetModel();
            m_resetting = true;
        };
        auto end = [this] {
            if (!m_resetting) return;
            // The new rows must be in place before endResetModel, because attached views may query
            // the model as soon as it signals.
            build();
            m_resetting = false;
            endResetModel();
            m_renumbering = false;
            Q_EMIT rebuilt();
        };
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [begin] { begin(true); });
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, [begin] { begin(false); });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [begin] { begin(true); });
        connect(source, &QAbstractItemModel::modelReset, this, end);
        connect(source, &QAbstractItemModel::rowsInserted, this, end);
        connect(source, &QAbstractItemModel::rowsRemoved, this, end);
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &tl, const QModelIndex &br) {
                    for (int r = tl.row(); r <= br.row(); ++r) {
                        const QModelIndex i = indexOfRecord(r, 1);
                        if (i.isValid())
                            Q_EMIT dataChanged(i.siblingAtColumn(0), i.siblingAtColumn(columnCount() - 1));
                    }
                    // A row being typed stays where it is; once written it takes its place.
                    const bool ordered = !m_sort.isEmpty() || !m_groups.isEmpty() || !m_filters.isEmpty();
                    if (ordered && dataSet() && !dataSet()->isEditing()) scheduleRebuild();
                    if (!m_summaries.isEmpty()) computeSummaries();
                });
    }
    // The columns stay the same, but their field indexes belong to the former data set, so they
    // are looked up again. This also builds the rows, or empties them when the source is null.
    setColumns(m_columns);
}

void GridModel::setColumns(const QList<ColumnSpec> &columns)
{
    beginResetModel();
    m_columns = columns;
    // Indexed by model column. Entry 0 is the indicator column and stays -1, as does a column
    // whose field is not looked up for want of a data set.
    m_fieldOf.assign(size_t(columns.size() + 1), -1);
    if (dataSet())
        for (int c = 0; c < columns.size(); ++c)
            m_fieldOf[size_t(c + 1)] = dataSet()->fieldIndex(columns[c].fieldName);
    build();
    endResetModel();
    // The views keep their cursor, selection and open groups across new columns or captions.
    Q_EMIT rebuilt();
}

// Returns the model column, which is one above the position in the list because column 0 is the
// indicator. The comparison ignores case, and an unknown name gives -1.
int GridModel::columnOf(const QString &fieldName) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return c + 1;
    return -1;
}

void GridModel::setSorting(const QList<SortKey> &keys)
{
    rebuild([&] { m_sort = keys; });
    Q_EMIT sortingChanged();
}

void GridModel::setGrouping(const QList<SortKey> &levels)
{
    rebuild([&] { m_groups = levels; });
    Q_EMIT groupingChanged();
}

// An empty set removes the column's filter; it does not hide all rows. To let empty cells through,
// the set must contain an empty string.
void GridModel::setFilter(int column, const QSet<QString> &allowed)
{
    rebuild([&] {
        if (allowed.isEmpty())
            m_filters.remove(column);
        else
            m_filters.insert(column, allowed);
    });
    Q_EMIT filtersChanged();
}

void GridModel::clearFilters()
{
    rebuild([&] { m_filters.clear(); });
    Q_EMIT filtersChanged();
}

void GridModel::setSummary(int column, Summary kind)
{
    if (column <= 0 || column >= columnCount()) return;
    if (kind == Summary::None)
        m_summaries.remove(column);
    else
        m_summaries.insert(column, kind);
    computeSummaries();
}

// Averages the records that pass the filter, counting an empty value as zero: 10, empty and 20
// give 30 / 3 = 10, not 15. Without a countable value the result is 0.
double GridModel::average(int column) const
{
    db::DataSet *ds = dataSet();
    const int f = field(column);
    if (m_order.empty() || !ds || f < 0) return 0;
    double sum = 0;
    qsizetype counted = 0;
    const int sc = ds->storeColumn(f);
    for (int rec : m_order) {
        const QVariant v = ds->value(rec, f);
        const double d = v.isNull() ? 0 : v.toDouble();
        // A value out of range is no figure: it neither adds nor counts.
        if (!std::isfinite(d) || (sc >= 0 && ds->store().isOutOfRange(rec, sc))) continue;
        sum += d;
        ++counted;
    }
    return counted ? sum / double(counted) : 0;
}

// With no rows listed, a count is 0 but an average is an invalid QVariant, so callers can tell "no
// figure" from an average of zero.
QVariant GridModel::summaryValue(int column) const
{
    switch (summary(column)) {
    case Summary::Count:
        return qlonglong(m_order.size());
    case Summary::Average:
        if (m_order.empty() || !dataSet() || field(column) < 0) return {};
        return average(column);
    case Summary::None:
        break;
    }
    return {};
}

QString GridModel::summaryPattern(int column) const
{
    if (summary(column) != Summary::Average || !dataSet() || field(column) < 0) return {};
    const QString pattern = dataSet()->fields().at(field(column)).displayFormat;
    return pattern.isEmpty() ? QStringLiteral("#.##") : pattern;
}

void GridModel::computeSummaries()
{
    m_summaryTexts.clear();
    db::DataSet *ds = dataSet();
    for (auto it = m_summaries.constBegin(); it != m_summaries.constEnd(); ++it) {
        const int c = it.key();
        QString text;
        if (it.value() == Summary::Count) {
            text = QString::number(m_order.size());
        } else if (it.value() == Summary::Average && !m_order.empty() && ds && field(c) >= 0) {
            // Works on a copy of the field definition. The type becomes Float because the average
            // of whole numbers can have a fraction, and the pattern falls back to the default one
            // when the field has none.
            db::FieldDef def = ds->fields().at(field(c));
            def.type = db::FieldType::Float;
            def.displayFormat = summaryPattern(c);
            text = db::displayText(def, average(c));
        }
        m_summaryTexts.insert(c, text);
    }
    Q_EMIT summariesChanged();
}

// Gathers a burst of changes into one rebuild, run when control returns to the event loop.
// Rebuilding at once would reset the model inside the source's dataChanged signal.
void GridModel::scheduleRebuild()
{
    if (m_rebuildScheduled) return;
    m_rebuildScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // build() clears the flag, so if the rows were rebuilt for another reason in the
            // meantime, this queued call has nothing left to do.
            if (!m_rebuildScheduled) return;
            // An edit may have begun after the call was queued; rebuilding now could move the row
            // being typed.
            if (dataSet() && dataSet()->isEditing()) {
                m_rebuildScheduled = false;
                return;
            }
            rebuild();
        },
        Qt::QueuedConnection);
}

QVariant GridModel::value(int record, int column) const
{
    const int f = field(column);
    return f < 0 ? QVariant() : dataSet()->value(record, f);
}

QString GridModel::cellText(int record, int column) const
{
    const int f = field(column);
    if (f < 0) return {};
    const QVariant v = dataSet()->value(record, f);
    // A date no calendar of the list can show is said to be one, never shown as another day.
    if (v.isNull() && dataSet()->fields().at(f).type == db::FieldType::DateTime) {
        const int sc = dataSet()->storeColumn(f);
        // The row count is checked first, so the store is not asked about a record beyond its
        // rows.
        if (sc >= 0 && record < dataSet()->store().rowCount() && dataSet()->store().isOutOfRange(record, sc))
            return tr("(out of range)");
    }
    return displayText(column, v);
}

QString GridModel::displayText(int column, const QVariant &v) const
{
    const int f = field(column);
    if (f < 0) return {};
    const ColumnSpec &spec = m_columns[column - 1];
    if (spec.imageCombo) {
        // Values are matched by their text, and the first matching item wins. An empty value
        // matches no item, even one whose text is empty.
        for (const ImageComboItem &item : spec.items)
            if (!v.isNull() && item.value.toString() == v.toString()) return item.description;
        return {}; // a value with no item shows nothing
    }
    return db::displayText(dataSet()->fields().at(f), v);
}

// Sort keys of a column for every record: texts by their rank in the locale's order, numbers and
// times by value, empty values first.
std::vector<qint64> GridModel::keys(int column) const
{
    db::DataSet *ds = dataSet();
    const int n = ds->recordCount();
    // Records start out as empty, so the branches below write only those that have a value.
    std::vector<qint64> out(size_t(n), NullKey);
    const int f = field(column);
    if (f < 0) return out;
    const db::FieldDef &def = ds->fields().at(f);
    const int sc = ds->storeColumn(f);
    const db::RowStore &store = ds->store();
    const bool editingRow = ds->isEditing();
    if (sc < 0 || editingRow || m_columns[column - 1].imageCombo) {
        // Calculated fields, a row being edited and image combos: by value, slower but small lists.
        const QCollator coll = textCollator();
        QList<QPair<QString, int>> texts;
        for (int r = 0; r < n; ++r) {
            const QVariant v =
                m_columns[column - 1].imageCombo ? QVariant(cellText(r, column)) : ds->value(r, f);
            if (v.isNull()) continue;
            if (v.typeId() == QMetaType::QString || m_columns[column - 1].imageCombo)
                texts.append({v.toString(), r});
            else if (v.typeId() == QMetaType::QDateTime)
                out[size_t(r)] = db::civil::fromDateTime(v.toDateTime());
            else
                out[size_t(r)] = orderedBits(v.toDouble());
        }
        std::stable_sort(texts.begin(), texts.end(),
                         [&](const auto &a, const auto &b) { return coll.compare(a.first, b.first) < 0; });
        qint64 rank = 0;
        for (int i = 0; i < texts.size(); ++i) {
            // Equal neighbours share a rank: "Apple", "Apple", "Pear" get 0, 0, 1. The texts
            // themselves are compared, so two spellings that the collator treats as equal still
            // get different ranks and form separate groups.
            if (i > 0 && texts[i].first != texts[i - 1].first) ++rank;
            out[size_t(texts[i].second)] = rank;
        }
        return out;
    }
    switch (def.type) {
    case db::FieldType::Text: {
        const db::StringPool &pool = store.pool();
        // Ranks the pool's entries, not the records, so a text shared by many records is placed
        // once and each record only looks up its rank by id.
        std::vector<int> ids(size_t(pool.size()));
        std::iota(ids.begin(), ids.end(), 0);
        const QCollator coll = textCollator();
        std::sort(ids.begin(), ids.end(),
                  [&](int a, int b) { return coll.compare(pool.at(a), pool.at(b)) < 0; });
        std::vector<qint64> rank(size_t(pool.size()));
        for (size_t i = 0; i < ids.size(); ++i)
            rank[size_t(ids[i])] =
                i > 0 && pool.at(ids[i]) == pool.at(ids[i - 1]) ? rank[size_t(ids[i - 1])] : qint64(i);
        for (int r = 0; r < n; ++r) {
            const int id = store.textId(r, sc);
            // A negative id means the cell has no text, and the record keeps NullKey.
            if (id >= 0) out[size_t(r)] = rank[size_t(id)];
        }
        break;
    }
    case db::FieldType::Float:
        for (int r = 0; r < n; ++r)
            if (!store.isNull(r, sc)) out[size_t(r)] = orderedBits(store.number(r, sc));
        break;
    default:
        for (int r = 0; r < n; ++r)
            if (!store.isNull(r, sc)) out[size_t(r)] = store.integer(r, sc);
        break;
    }
    return out;
}

void GridModel::rebuild(const std::function<void()> &change)
{
    // Views take their state from the old rows before the change makes them mean something else.
    beginResetModel();
    if (change) change();
    build();
    endResetModel();
    Q_EMIT rebuilt();
}

// Works in a fixed order: filter, sort, positions, group nodes, summaries. Afterwards m_order maps
// a display position to a record and m_posOf maps back, with -1 for records filtered out. If
// m_order is 4, 1, 3, then m_posOf[4] is 0 and m_posOf[3] is 2. Callers must have a model reset
// open, because existing indexes lose their meaning here.
void GridModel::build()
{
    m_rebuildScheduled = false;
    m_order.clear();
    m_posOf.clear();
    // The root alone, covering no records, is the valid state for a missing or inactive data set.
    m_nodes.assign(1, Node{});
    db::DataSet *ds = dataSet();
    if (ds && ds->active()) {
        const int n = ds->recordCount();
        // Filter: a record passes when each filtered column's text is among the allowed ones.
        std::vector<char> keep(size_t(n), 1);
        for (auto it = m_filters.constBegin(); it != m_filters.constEnd(); ++it) {
            const int f = field(it.key());
            const int sc = f < 0 ? -1 : ds->storeColumn(f);
            // A stored text column can be tested by pool id, which compares each distinct text
            // with the allowed set once. Image combos are filtered by their description and a row
            // being edited by its current value, so they take the slower path through cellText.
            const bool byId = sc >= 0 && !ds->isEditing() && ds->fields().at(f).type == db::FieldType::Text &&
                              !m_columns[it.key() - 1].imageCombo;
            if (byId) {
                const db::StringPool &pool = ds->store().pool();
                std::vector<char> allowed(size_t(pool.size()), 0);
                for (int i = 0; i < pool.size(); ++i)
                    allowed[size_t(i)] = it.value().contains(pool.at(i));
                // Cells without a text have no pool id; they pass when the allowed set holds an
                // empty string.
                const bool blanks = it.value().contains(QString());
                for (int r = 0; r < n; ++r) {
                    if (!keep[size_t(r)]) continue;
                    const int id = ds->store().textId(r, sc);
                    keep[size_t(r)] = id < 0 ? blanks : allowed[size_t(id)];
                }
            } else {
                for (int r = 0; r < n; ++r)
                    if (keep[size_t(r)]) keep[size_t(r)] = it.value().contains(cellText(r, it.key()));
            }
        }
        // A row being added shows at the end, whatever the filter and the order, until it is written.
        const int adding = ds->state() == db::DataSet::State::Insert ? ds->recNo() : -1;
        m_order.reserve(size_t(n));
        for (int r = 0; r < n; ++r)
            if (keep[size_t(r)] && r != adding) m_order.push_back(r);

        // Group levels come first, so that records of one group end up next to each other and
        // keyCols[level] belongs to that level. A sort key on a grouped column is dropped:
        // grouping by column 2 and sorting by 2 and 5 gives the keys 2, 5.
        QList<SortKey> all = m_groups;
        for (const SortKey &k : m_sort)
            if (std::none_of(m_groups.begin(), m_groups.end(),
                             [&](const SortKey &g) { return g.column == k.column; }))
                all.append(k);
        std::vector<std::vector<qint64>> keyCols;
        for (const SortKey &k : all)
            keyCols.push_back(keys(k.column));
        if (!all.isEmpty()) sortByKeys(m_order, keyCols, all, n);
        // Appended after sorting, so its key may break the order. When grouped, it joins the last
        // group if the keys match and otherwise forms a group of its own at the end.
        if (adding >= 0) m_order.push_back(adding);
        m_posOf.assign(size_t(n), -1);
        for (size_t i = 0; i < m_order.size(); ++i)
            m_posOf[size_t(m_order[i])] = int(i);
        // Group rows: one node per distinct key run at each level.
        m_nodes[0].begin = 0;
        m_nodes[0].end = int(m_order.size());
        // Holds the nodes of the level above, beginning with the root. Each pass splits their
        // ranges further and hands the new nodes to the next level.
        std::vector<int> frontier{0};
        for (int level = 0; level < m_groups.size(); ++level) {
            std::vector<int> next;
            const std::vector<qint64> &k = keyCols[size_t(level)];
            for (int parent : frontier) {
                // Copied out, because push_back below may reallocate m_nodes and leave references
                // into it dangling. For the same reason the parent is looked up by id each time.
                const int b = m_nodes[size_t(parent)].begin, e = m_nodes[size_t(parent)].end;
                for (int i = b; i < e;) {
                    int j = i + 1;
                    const qint64 key = k[size_t(m_order[size_t(i)])];
                    // Extends the run while the key stays the same. Keys 5, 5, 7 give the
                    // half-open ranges 0 to 2 and 2 to 3.
                    while (j < e && k[size_t(m_order[size_t(j)])] == key)
                        ++j;
                    Node node;
                    node.parent = parent;
                    node.level = level;
                    node.row = int(m_nodes[size_t(parent)].children.size());
                    node.begin = i;
                    node.end = j;
                    node.key = key;
                    m_nodes.push_back(node);
                    const int id = int(m_nodes.size() - 1);
                    m_nodes[size_t(parent)].children.push_back(id);
                    next.push_back(id);
                    i = j;
                }
            }
            frontier = std::move(next);
        }
    }
    computeSummaries();
}

// Goes through the whole data set, including records that the present filters hide, and returns
// the display texts in the column's sort order.
QStringList GridModel::distinctValues(int column) const
{
    db::DataSet *ds = dataSet();
    if (!ds || column < 1) return {};
    const std::vector<qint64> k = keys(column);
    std::vector<int> rows(size_t(ds->recordCount()));
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return k[size_t(a)] < k[size_t(b)]; });
    QStringList out;
    QSet<QString> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Equal keys are adjacent after the sort, so the text is made only for the first record of
        // each run.
        if (i > 0 && k[size_t(rows[i])] == k[size_t(rows[i - 1])]) continue;
        const QString t = cellText(rows[i], column);
        // Different keys can still display alike, such as numbers that the format rounds to the
        // same text, so each text is listed once.
        if (!seen.contains(t)) {
            seen.insert(t);
            out << t;
        }
    }
    return out;
}

QString GridModel::filterDescription() const
{
    QStringList parts;
    for (auto it = m_filters.constBegin(); it != m_filters.constEnd(); ++it) {
        QStringList values(it.value().begin(), it.value().end());
        // QSet has no fixed order, so sorting keeps the description the same from call to call. An
        // empty text comes first: a column City allowing it and Rome reads City in ((Blanks),
        // 'Rome').
        std::sort(values.begin(), values.end());
        for (QString &v : values)
            v = v.isEmpty() ? tr("(Blanks)") : QLatin1Char('\'') + v + QLatin1Char('\'');
        parts << tr("%1 in (%2)")
                     .arg(headerData(it.key(), Qt::Horizontal, Qt::DisplayRole).toString(),
                          values.join(QStringLiteral(", ")));
    }
    return parts.join(tr(" and "));
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) {
        const Node &root = m_nodes[0];
        // Without groups the records hang directly below the root; with groups the top rows are
        // the outermost groups.
        return m_groups.isEmpty() ? root.end - root.begin : int(root.children.size());
    }
    if (parent.column() != 0) return 0;
    const Node &p = m_nodes[size_t(parent.internalId())];
    if (p.level >= int(m_groups.size()) - 1) return 0; // parent is a record
    // The index names the node above it, so the row's own node is that node's child at this row.
    // At the last level its children are records, counted by its range.
    const Node &self = m_nodes[size_t(p.children[size_t(parent.row())])];
    return self.level == m_groups.size() - 1 ? self.end - self.begin : int(self.children.size());
}

int GridModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size()) + 1;
}

// The internal id is the node of the parent, not of the row itself. With one group level, the
// second group is node 2: its own index has row 1 and id 0, while its third record has row 2 and
// id 2.
QModelIndex GridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent)) return {};
    if (!parent.isValid()) return createIndex(row, column, quintptr(0));
    const Node &p = m_nodes[size_t(parent.internalId())];
    return createIndex(row, column, quintptr(p.children[size_t(parent.row())]));
}

// The child's id already is its parent's node; id 0 means a top-level row. The parent's index in
// turn needs its row and the id of the node above it.
QModelIndex GridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0) return {};
    const Node &n = m_nodes[size_t(child.internalId())];
    return createIndex(n.row, 0, quintptr(n.parent));
}

bool GridModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

// Returns the data set's record number, or -1 for a group row or an invalid index, which callers
// use to tell groups from records.
int GridModel::recordOf(const QModelIndex &index) const
{
    if (!index.isValid()) return -1;
    const Node &p = m_nodes[size_t(index.internalId())];
    const bool childrenAreGroups = p.level < int(m_groups.size()) - 1;
    if (childrenAreGroups) return -1;
    return m_order[size_t(p.begin + index.row())];
}

// Descends from the root to the last-level group whose range holds the position. Children cover
// ascending, adjoining ranges, so the one before the first that begins after pos is the right one:
// with begins 0, 4, 9 and pos 5, the search stops at 9 and steps back to 4. The position must lie
// within m_order.
int GridModel::nodeOfRecordPosition(int pos) const
{
    int node = 0;
    while (!m_nodes[size_t(node)].children.empty()) {
        const std::vector<int> &ch = m_nodes[size_t(node)].children;
        auto it = std::upper_bound(ch.begin(), ch.end(), pos,
                                   [this](int p, int id) { return p < m_nodes[size_t(id)].begin; });
        node = *(it - 1);
    }
    return node;
}

QModelIndex GridModel::indexOfRecord(int record, int column) const
{
    // A record that is unknown or filtered out has no row, so the result is an invalid index that
    // callers must check.
    if (record < 0 || size_t(record) >= m_posOf.size() || m_posOf[size_t(record)] < 0) return {};
    const int pos = m_posOf[size_t(record)];
    if (m_groups.isEmpty()) return createIndex(pos, column, quintptr(0));
    // Records hang below their last-level group node, which their index names.
    const int node = nodeOfRecordPosition(pos);
    return createIndex(pos - m_nodes[size_t(node)].begin, column, quintptr(node));
}

std::vector<int> GridModel::recordsUnder(const QModelIndex &index) const
{
    const int rec = recordOf(index);
    if (rec >= 0) return {rec};
    // An invalid index stands for the root and yields the listed records in display order.
    if (!index.isValid()) return m_order;
    const Node &p = m_nodes[size_t(index.internalId())];
    const Node &n = m_nodes[size_t(p.children[size_t(index.row())])];
    return std::vector<int>(m_order.begin() + n.begin, m_order.begin() + n.end);
}

// Describes a group by its display texts from the outermost level inwards, because node ids do not
// outlast a rebuild. Records and invalid indexes give an empty path.
QStringList GridModel::groupPath(const QModelIndex &index) const
{
    if (!index.isValid() || recordOf(index) >= 0) return {};
    int node = m_nodes[size_t(index.internalId())].children[size_t(index.row())];
    QStringList path;
    while (node > 0) {
        const Node &n = m_nodes[size_t(node)];
        path.prepend(cellText(m_order[size_t(n.begin)], m_groups[n.level].column));
        node = n.parent;
    }
    return path;
}

// Follows the labels down from the root, one level per label, and takes the first group that
// matches. If a group has gone, or the path is empty, the result is invalid.
QModelIndex GridModel::indexOfGroupPath(const QStringList &path) const
{
    int node = 0;
    QModelIndex idx;
    for (const QString &label : path) {
        const std::vector<int> &ch = m_nodes[size_t(node)].children;
        auto it = std::find_if(ch.begin(), ch.end(), [&](int id) {
            const Node &n = m_nodes[size_t(id)];
            return cellText(m_order[size_t(n.begin)], m_groups[n.level].column) == label;
        });
        if (it == ch.end()) return {};
        idx = index(int(it - ch.begin()), 0, idx);
        node = *it;
    }
    return idx;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !dataSet()) return {};
    const int rec = recordOf(index);
    if (rec < 0) {
        const Node &p = m_nodes[size_t(index.internalId())];
        const Node &n = m_nodes[size_t(p.children[size_t(index.row())])];
        if (role == IsGroupRole) return true;
        if (role == GroupLevelRole) return n.level;
        // Group rows span the view; whichever column draws the span shows the label.
        if (role == Qt::DisplayRole) {
            const int column = m_groups[n.level].column;
            return QStringLiteral("%1 : %2").arg(
                headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                cellText(m_order[size_t(n.begin)], column));
        }
        // Counts the records in the node's range, so an outer group includes those of its
        // subgroups.
        if (role == Qt::ToolTipRole)
            return n.end - n.begin == 1 ? tr("1 record") : tr("%n records", nullptr, n.end - n.begin);
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    // Answered before the indicator column is sorted out, so these two roles work in column 0 as
    // well.
    if (role == RecordRole) return rec;
    if (role == IsGroupRole) return false;
    if (index.column() == IndicatorColumn) return {};
    const ColumnSpec &spec = m_columns[index.column() - 1];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(rec, index.column());
    case Qt::EditRole:
        return value(rec, index.column());
    case Qt::DecorationRole:
        if (spec.imageCombo && m_images) {
            const QVariant v = value(rec, index.column());
            for (const ImageComboItem &item : spec.items)
                if (!v.isNull() && item.value.toString() == v.toString() && item.imageIndex >= 0)
                    return m_images->image(item.imageIndex);
        }
        return {};
    case Qt::TextAlignmentRole: {
        const int f = field(index.column());
        if (f < 0 || spec.imageCombo) return {};
        const db::FieldType t = dataSet()->fields().at(f).type;
        return t == db::FieldType::Text || t == db::FieldType::DateTime
                   ? QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

// The heading is the first that is set of the column's caption, the field's display label and the
// field's name. A column without a field shows the field name it was given.
QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role != Qt::DisplayRole) return {};
    if (section == IndicatorColumn) return QString();
    const ColumnSpec &spec = m_columns[section - 1];
    if (!spec.caption.isEmpty()) return spec.caption;
    const int f = field(section);
    if (f < 0 || !dataSet()) return spec.fieldName;
    const db::FieldDef &def = dataSet()->fields().at(f);
    return def.displayLabel.isEmpty() ? def.name : def.displayLabel;
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (recordOf(index) < 0) return fl;
    fl |= Qt::ItemNeverHasChildren;
    // A cell can be edited only if the model, the column and the data set allow it and the field
    // is neither calculated nor assigned automatically.
    if (editable && index.column() > 0 && m_columns[index.column() - 1].editable) {
        const int f = field(index.column());
        if (f >= 0 && !dataSet()->readOnly && !dataSet()->fields().at(f).calculated &&
            dataSet()->fields().at(f).type != db::FieldType::AutoInc)
            fl |= Qt::ItemIsEditable;
    }
    return fl;
}

// Writes to the source at the record's row and the field's column, since display rows and columns
// differ from the source's. This model's rows are not touched here; they follow when the source
// signals the change.
bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int rec = recordOf(index);
    if (role != Qt::EditRole || rec < 0 || !(flags(index) & Qt::ItemIsEditable)) return false;
    return m_source->setData(m_source->index(rec, field(index.column())), value, Qt::EditRole);
}

} // namespace grid
