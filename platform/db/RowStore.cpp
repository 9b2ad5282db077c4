/*
 * Keeps the rows of a list by column: texts as ids into a pool of strings, numbers and dates as
 * plain values beside a null flag. A row is added first, null in every column, and its cells are
 * filled afterwards, from the server's raw text or from variants. Dates pass through the civil
 * functions, which count milliseconds from 0001-01-01 and keep two special values apart: no date,
 * and a date out of range. A date out of range or a number that is not finite is flagged null but
 * stays stored under the flag, which is how isOutOfRange tells it from an ordinary null.
 */
#include "platform/db/RowStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace db {

int StringPool::intern(const char *utf8, int len, int bound)
{
    // A text has no more characters than bytes.
    if (len <= bound) {
        // The lookup borrows the caller's bytes; only a text not yet in the pool is copied, so the
        // buffer may be freed afterwards.
        const QByteArray key = QByteArray::fromRawData(utf8, len);
        auto it = m_index.constFind(key);
        if (it != m_index.constEnd()) return it.value();
        return add(QByteArray(utf8, len), QString::fromUtf8(utf8, len), false);
    }
    // Nor fewer than a third of them: no more are read, and never half a character.
    qsizetype n = std::min(qsizetype(len), qsizetype(bound) * 3);
    // With a bound of 2 and two four-byte characters, n starts at 6, inside the second character,
    // and steps back to 4.
    while (n > 0 && n < len && (uchar(utf8[n]) & 0xC0) == 0x80)
        --n;
    QString text = QString::fromUtf8(utf8, n);
    // Many bytes may still be few characters: "éé" is 4 bytes, and with a bound of 3 it is stored
    // whole. Passing len as the bound takes the short path above.
    if (n == len && text.size() <= bound) return intern(utf8, len, len);
    // One place is kept for the ellipsis: twelve plain letters with a bound of 10 become nine and
    // the ellipsis. The cut must not part a surrogate pair, so it may fall one earlier.
    qsizetype keep = std::max(bound - 1, 0);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    text.truncate(keep);
    text += QChar(0x2026);
    // Marked by a byte UTF-8 never has: a stored text of the same characters stays a text of its own.
    const QByteArray key = '\xff' + text.toUtf8();
    // Long texts that agree up to the cut share one entry.
    auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) return it.value();
    return add(key, std::move(text), true);
}

int StringPool::intern(const QString &s, int bound)
{
    const QByteArray u = s.toUtf8();
    return intern(u.constData(), int(u.size()), bound);
}

// The id is the index into both lists, so they must grow together. Callers look the key up first:
// inserting one already there would point it at a new id.
int StringPool::add(const QByteArray &key, QString text, bool shortened)
{
    const int id = int(m_strings.size());
    m_strings.push_back(std::move(text));
    m_shortened.push_back(shortened);
    m_index.insert(key, id);
    return id;
}

namespace civil {

namespace {
// Days from 0001-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(int y, int m, int d)
{
    // Years are counted from March, which puts the leap day last. For 0001-01-01 the year becomes
    // 0, doy is 1532 / 5 = 306, and 306 - 306 gives day 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    // From March on, each five months have 153 days, which the whole-number division spreads over
    // the months.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 306; // day 0 is 0001-01-01 (306 days after 0000-03-01)
}

// The month must be 1 to 12, as it indexes the table; fromText tests that before it calls.
int daysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return m == 2 && leap ? 29 : days[m - 1];
}

// Whether a date's year has more than four digits or a sign: "10000-01-01", "-0044-03-15".
bool unusualYear(const char *s, int len)
{
    const int sign = len > 0 && s[0] == '-';
    int run = 0;
    while (sign + run < len && s[sign + run] >= '0' && s[sign + run] <= '9')
        ++run;
    // A plain "2026-02-28" has four digits and no sign, so it fails here and goes on to the
    // ordinary parse.
    return run >= 4 && (sign || run > 4) && sign + run < len && s[sign + run] == '-';
}

// The -1 for a character that is no digit fails the callers' range checks. Exactly n characters
// are read, so the length must be checked before.
int digits(const char *s, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}
} // namespace

qint64 fromText(const char *s, int len)
{
    // YYYY-MM-DD[( |T)HH:MM[:SS[.fff]]], and PostgreSQL's years before the first: "0044-03-15 BC"
    const std::string_view text(s, size_t(std::max(len, 0)));
    // Tested before the layout, which these forms do not fit: they would come out as Null, as if
    // no date had been there.
    if (unusualYear(s, len) || text == "infinity" || text == "-infinity") return OutOfRange;
    if (len < 10 || s[4] != '-' || s[7] != '-') return Null;
    const int y = digits(s, 4), mo = digits(s + 5, 2), d = digits(s + 8, 2);
    // A day its month does not have ("2026-02-30") is no date, not a day of the next month.
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo)) return Null;
    // "0044-03-15 BC" fits the layout up to here and would otherwise count as the year 44.
    if (y == 0 || text.ends_with(" BC")) return OutOfRange;
    qint64 ms = 0;
    // Without a time of this shape the date stands at midnight.
    if (len >= 16 && (s[10] == ' ' || s[10] == 'T') && s[13] == ':') {
        const int h = digits(s + 11, 2), mi = digits(s + 14, 2);
        if (h < 0 || h > 23 || mi < 0 || mi > 59) return Null;
        int sec = 0, milli = 0;
        if (len >= 19 && s[16] == ':') {
            sec = digits(s + 17, 2);
            if (sec < 0 || sec > 59) return Null;
            if (len >= 21 && s[19] == '.') {
                int n = 0, scale = 100;
                // The first digit counts hundreds: ".5" gives 500 and ".25" gives 250. Digits past
                // the third are dropped, not rounded.
                for (int i = 20; i < len && s[i] >= '0' && s[i] <= '9' && n < 3; ++i, ++n, scale /= 10)
                    milli += (s[i] - '0') * scale;
            }
        }
        ms = ((h * 60 + mi) * 60 + sec) * 1000LL + milli;
    }
    // "0001-01-02 00:00:01.5" gives 1 * 86400000 + 1500 = 86401500.
    return daysFromCivil(y, mo, d) * 86400000LL + ms;
}

// Takes the date and time as the value shows them, with no change of time zone.
qint64 fromDateTime(const QDateTime &dt)
{
    if (!dt.isValid()) return Null;
    const QDate d = dt.date();
    if (d.year() < 1 || d.year() > 9999) return OutOfRange;
    return daysFromCivil(d.year(), d.month(), d.day()) * 86400000LL + dt.time().msecsSinceStartOfDay();
}

QDateTime toDateTime(qint64 v)
{
    // Both special values must be caught before the division, which would make a day of them.
    if (v == Null || v == OutOfRange) return {};
    const qint64 day = v / 86400000LL;
    const int ms = int(v % 86400000LL);
    // Julian day of 0001-01-01 (proleptic Gregorian) is 1721426.
    return QDateTime(QDate::fromJulianDay(day + 1721426), QTime::fromMSecsSinceStartOfDay(ms));
}

QByteArray toText(qint64 v)
{
    // Both special values give an empty text. Milliseconds are written only when there are some:
    // 86401500 becomes "0001-01-02 00:00:01.500", which fromText reads back to the same number.
    const QDateTime dt = toDateTime(v);
    if (!dt.isValid()) return {};
    return dt
        .toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                   : QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toLatin1();
}

} // namespace civil

RowStore::RowStore(const QList<FieldDef> &fields)
{
    m_columns.reserve(size_t(fields.size()));
    for (const FieldDef &f : fields)
        m_columns.push_back(
            Column{f.type, f.size > 0 ? f.size : StringPool::DefaultTextBound, {}, {}, {}, {}});
}

// Takes the total number of rows, not how many are to be added.
void RowStore::reserve(int rows)
{
    for (Column &c : m_columns) {
        switch (c.type) {
        case FieldType::Text:
            c.ids.reserve(size_t(rows));
            break;
        case FieldType::Float:
            c.reals.reserve(size_t(rows));
            c.nulls.reserve(size_t(rows));
            break;
        default:
            c.ints.reserve(size_t(rows));
            c.nulls.reserve(size_t(rows));
            break;
        }
    }
}

// Every cell starts as null, so a reader of results can simply skip the null ones. The index of
// the new row is returned.
int RowStore::appendRow()
{
    for (Column &c : m_columns) {
        switch (c.type) {
        case FieldType::Text:
            c.ids.push_back(-1);
            break;
        case FieldType::Float:
            c.reals.push_back(0);
            c.nulls.push_back(true);
            break;
        default:
            c.ints.push_back(0);
            c.nulls.push_back(true);
            break;
        }
    }
    return m_rows++;
}

// At may equal the row count, which appends. Rows from there on move down by one, so indexes held
// elsewhere must be adjusted.
void RowStore::insertRow(int at)
{
    for (Column &c : m_columns) {
        switch (c.type) {
        case FieldType::Text:
            c.ids.insert(c.ids.begin() + at, -1);
            break;
        case FieldType::Float:
            c.reals.insert(c.reals.begin() + at, 0);
            c.nulls.insert(c.nulls.begin() + at, true);
            break;
        default:
            c.ints.insert(c.ints.begin() + at, 0);
            c.nulls.insert(c.nulls.begin() + at, true);
            break;
        }
    }
    ++m_rows;
}

// The row must exist. Its texts stay in the pool, so ids in other rows remain valid.
void RowStore::removeRow(int at)
{
    for (Column &c : m_columns) {
        switch (c.type) {
        case FieldType::Text:
            c.ids.erase(c.ids.begin() + at);
            break;
        case FieldType::Float:
            c.reals.erase(c.reals.begin() + at);
            c.nulls.erase(c.nulls.begin() + at);
            break;
        default:
            c.ints.erase(c.ints.begin() + at);
            c.nulls.erase(c.nulls.begin() + at);
            break;
        }
    }
    --m_rows;
}

bool RowStore::isNull(int row, int col) const
{
    const Column &c = m_columns[size_t(col)];
    return c.type == FieldType::Text ? c.ids[size_t(row)] < 0 : bool(c.nulls[size_t(row)]);
}

// The flag is tested first because a null Float cell may hold an infinite or undefined number.
double RowStore::number(int row, int col) const
{
    const Column &c = m_columns[size_t(col)];
    if (c.type == FieldType::Float) return c.nulls[size_t(row)] ? 0.0 : c.reals[size_t(row)];
    if (c.type == FieldType::Text) return 0.0;
    return c.nulls[size_t(row)] ? 0.0 : double(c.ints[size_t(row)]);
}

qint64 RowStore::integer(int row, int col) const
{
    const Column &c = m_columns[size_t(col)];
    // The fraction is cut off: 2.9 gives 2 and -2.9 gives -2.
    if (c.type == FieldType::Float) return c.nulls[size_t(row)] ? 0 : qint64(c.reals[size_t(row)]);
    if (c.type == FieldType::Text) return 0;
    return c.nulls[size_t(row)] ? 0 : c.ints[size_t(row)];
}

// A null and an empty text both read as empty; isNull tells them apart.
QString RowStore::text(int row, int col) const
{
    const Column &c = m_columns[size_t(col)];
    if (c.type == FieldType::Text) {
        const int id = c.ids[size_t(row)];
        return id < 0 ? QString() : m_pool->at(id);
    }
    return value(row, col).toString();
}

bool RowStore::isShortened(int row, int col) const
{
    const Column &c = m_columns[size_t(col)];
    // A null cell's id is -1, which must not reach the pool.
    return c.type == FieldType::Text && c.ids[size_t(row)] >= 0 && m_pool->isShortened(c.ids[size_t(row)]);
}

bool RowStore::isOutOfRange(int row, int col) const
{
    const Column &c = m_columns[size_t(col)];
    switch (c.type) {
    case FieldType::Float:
        // An ordinary null holds 0, which is finite, so only a value refused by the setters
        // answers true.
        return c.nulls[size_t(row)] && !std::isfinite(c.reals[size_t(row)]);
    case FieldType::DateTime:
        return c.nulls[size_t(row)] && c.ints[size_t(row)] == civil::OutOfRange;
    default:
        return false;
    }
}

namespace {
inline void prefetchAddress(const void *p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    Q_UNUSED(p);
#endif
}
} // namespace

// Only a hint to the processor, changing no data; the row must exist, since its cells are
// addressed.
void RowStore::prefetch(int row) const
{
    for (const Column &c : m_columns) {
        switch (c.type) {
        case FieldType::Text:
            prefetchAddress(&c.ids[size_t(row)]);
            break;
        case FieldType::Float:
            prefetchAddress(&c.reals[size_t(row)]);
            break;
        case FieldType::DateTime:
        case FieldType::Integer:
        case FieldType::AutoInc:
            prefetchAddress(&c.ints[size_t(row)]);
            break;
        }
    }
}

QVariant RowStore::value(int row, int col) const
{
    const Column &c = m_columns[size_t(col)];
    switch (c.type) {
    case FieldType::Text: {
        const int id = c.ids[size_t(row)];
        return id < 0 ? QVariant() : QVariant(m_pool->at(id));
    }
    case FieldType::Float:
        return c.nulls[size_t(row)] ? QVariant() : QVariant(c.reals[size_t(row)]);
    case FieldType::DateTime:
        return c.nulls[size_t(row)] ? QVariant() : QVariant(civil::toDateTime(c.ints[size_t(row)]));
    case FieldType::Integer:
    case FieldType::AutoInc:
        return c.nulls[size_t(row)] ? QVariant() : QVariant(int(c.ints[size_t(row)]));
    }
    return {};
}

// Only for Integer, AutoInc and DateTime columns: the others have no ints to index. A caller
// leaves civil::Null out, as setCell does, because here it would be stored as a value.
void RowStore::setRaw(int row, int col, qint64 i)
{
    Column &c = m_columns[size_t(col)];
    c.ints[size_t(row)] = i;
    // A date the lists cannot show reads as null, known as out of range.
    c.nulls[size_t(row)] = c.type == FieldType::DateTime && i == civil::OutOfRange;
}

void RowStore::setRaw(int row, int col, double d)
{
    Column &c = m_columns[size_t(col)];
    c.reals[size_t(row)] = d;
    // So does an infinite or undefined number, which no list, sum or file can take.
    c.nulls[size_t(row)] = !std::isfinite(d);
}

// An empty text gets an id like any other, so it is not null.
void RowStore::setText(int row, int col, const char *utf8, int len)
{
    Column &c = m_columns[size_t(col)];
    c.ids[size_t(row)] = m_pool->intern(utf8, len, c.textBound);
}

void RowStore::setValue(int row, int col, const QVariant &v)
{
    Column &c = m_columns[size_t(col)];
    const bool null = !v.isValid() || v.isNull();
    switch (c.type) {
    case FieldType::Text:
        c.ids[size_t(row)] = null ? -1 : m_pool->intern(v.toString(), c.textBound);
        return;
    case FieldType::Float:
        c.reals[size_t(row)] = null ? 0 : v.toDouble();
        c.nulls[size_t(row)] = null || !std::isfinite(c.reals[size_t(row)]);
        return;
    case FieldType::DateTime: {
        // Latin-1 has one byte for each QString unit, so the size of the string is also the length
        // of the bytes.
        const qint64 t =
            null ? civil::Null
                 : (v.typeId() == QMetaType::QString
                        ? civil::fromText(v.toString().toLatin1().constData(), int(v.toString().size()))
                        : civil::fromDateTime(v.toDateTime()));
        // OutOfRange is stored as it is, for isOutOfRange to find, while no date becomes 0.
        c.ints[size_t(row)] = t == civil::Null ? 0 : t;
        c.nulls[size_t(row)] = t == civil::Null || t == civil::OutOfRange;
        return;
    }
    case FieldType::Integer:
    case FieldType::AutoInc:
        c.ints[size_t(row)] = null ? 0 : v.toLongLong();
        c.nulls[size_t(row)] = null;
        return;
    }
}

} // namespace db
