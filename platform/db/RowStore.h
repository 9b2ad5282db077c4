#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace db {

enum class FieldType { Integer, AutoInc, Float, Text, DateTime };

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;            // characters, for text
    bool calculated = false; // computed by the data set's calc hook, never stored
    bool required = false;
    QString displayLabel;  // header text when a view gives none
    QString displayFormat; // number pattern such as "#.##"
};

// Texts repeat a lot in the lists (group and student names): each distinct text is kept once.
// A text is kept to at most bound characters: a longer one, which only a damaged or hostile
// database holds, is cut there and ends in an ellipsis, and only its first bytes are ever read.
class StringPool {
public:
    int intern(const char *utf8, int len, int bound = DefaultTextBound);
    int intern(const QString &s, int bound = DefaultTextBound);
    const QString &at(int i) const { return m_strings[size_t(i)]; }
    int size() const { return int(m_strings.size()); }
    // Whether the text was cut to its bound.
    bool isShortened(int i) const { return m_shortened[size_t(i)]; }

    // The bound of a text whose field states no length.
    static constexpr int DefaultTextBound = 4000;

private:
    int add(const QByteArray &key, QString text, bool shortened);

    std::vector<QString> m_strings;
    std::vector<bool> m_shortened;
    QHash<QByteArray, int> m_index;
};

// Civil date and time without a zone, as milliseconds from 0001-01-01; cheap to parse and compare.
namespace civil {
constexpr qint64 Null = std::numeric_limits<qint64>::min();
// A date the lists cannot show: before the year 1 or after 9999.
constexpr qint64 OutOfRange = Null + 1;
// Null for a text that is no date, a day its month does not have among them; OutOfRange for a
// date before the year 1 ("0044-03-15 BC", "-0044-03-15") or after 9999.
qint64 fromText(const char *s, int len);
qint64 fromDateTime(const QDateTime &dt);
QDateTime toDateTime(qint64 v);
QByteArray toText(qint64 v);
} // namespace civil

// Rows held column by column in typed vectors: numbers as numbers, texts as pool indexes.
class RowStore {
public:
    RowStore() = default;
    explicit RowStore(const QList<FieldDef> &fields);

    int rowCount() const { return m_rows; }
    int columnCount() const { return int(m_columns.size()); }
    FieldType type(int col) const { return m_columns[size_t(col)].type; }

    QVariant value(int row, int col) const;
    // Asks the processor to fetch a row's values ahead of their use: a walk over rows in another
    // order than they are stored in (a sorted or grouped list) would otherwise wait on memory for
    // every value.
    void prefetch(int row) const;
    bool isNull(int row, int col) const;
    double number(int row, int col) const; // 0 for null
    qint64 integer(int row, int col) const;
    QString text(int row, int col) const;
    // A text cut to its field's length, or a number or date out of range, which reads as null.
    bool isShortened(int row, int col) const;
    bool isOutOfRange(int row, int col) const;
    int textId(int row, int col) const { return m_columns[size_t(col)].ids[size_t(row)]; }
    const StringPool &pool() const { return *m_pool; }

    int appendRow(); // a row of nulls; returns its index
    void insertRow(int at);
    void removeRow(int at);
    void setValue(int row, int col, const QVariant &v);
    void setRaw(int row, int col, qint64 i);
    void setRaw(int row, int col, double d);
    void setText(int row, int col, const char *utf8, int len);
    void reserve(int rows);

private:
    struct Column {
        FieldType type;
        int textBound;
        std::vector<qint64> ints; // integers and civil times
        std::vector<double> reals;
        std::vector<qint32> ids; // text pool index, -1 for null
        std::vector<bool> nulls; // for ints and reals
    };
    std::vector<Column> m_columns;
    std::shared_ptr<StringPool> m_pool = std::make_shared<StringPool>();
    int m_rows = 0;
};

} // namespace db
