#include "data/Roster.h"

#include "common/Codepage.h"
#include "common/Exceptions.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace roster {

QString encodingName(Encoding e)
{
    switch (e) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16 LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16 BE");
    case Encoding::Windows1250:
        return QStringLiteral("Windows-1250");
    }
    return QString();
}

namespace {
bool startsWith(const QByteArray &bytes, std::initializer_list<unsigned char> bom)
{
    if (bytes.size() < qsizetype(bom.size())) return false;
    return std::equal(bom.begin(), bom.end(), bytes.begin(),
                      [](unsigned char b, char c) { return b == static_cast<unsigned char>(c); });
}
} // namespace

Encoding detectEncoding(const QByteArray &bytes)
{
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) return Encoding::Utf8;
    if (startsWith(bytes, {0xFF, 0xFE})) return Encoding::Utf16LE;
    if (startsWith(bytes, {0xFE, 0xFF})) return Encoding::Utf16BE;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is taken.
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? Encoding::Windows1250 : Encoding::Utf8;
}

QString decode(const QByteArray &bytes, Encoding e)
{
    if (e == Encoding::Windows1250) return fromWin1250(bytes);
    const QStringConverter::Encoding enc = e == Encoding::Utf8      ? QStringConverter::Utf8
                                           : e == Encoding::Utf16LE ? QStringConverter::Utf16LE
                                                                    : QStringConverter::Utf16BE;
    // The decoder drops a BOM of its own encoding.
    QStringDecoder decoder(enc);
    return decoder.decode(bytes);
}

bool looksBinary(const QByteArray &bytes)
{
    const Encoding e = detectEncoding(bytes);
    if (e == Encoding::Utf16LE || e == Encoding::Utf16BE) return false;
    qsizetype control = 0;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0) return true;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') ++control;
    }
    // A stray control character may come with a pasted list; a binary file has them everywhere.
    return control * 20 > bytes.size();
}

QChar detectSeparator(const QString &text)
{
    const std::array<QChar, 3> candidates{QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char(',')};
    std::array<int, 3> linesWith{};
    int lines = 0;
    bool quoted = false;
    std::array<bool, 3> seen{};
    auto endLine = [&] {
        for (size_t i = 0; i < 3; ++i)
            linesWith[i] += seen[i] ? 1 : 0;
        seen = {};
        ++lines;
    };
    for (qsizetype i = 0; i < text.size() && lines < 50; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (quoted) continue;
        if (c == QLatin1Char('\n')) {
            endLine();
            continue;
        }
        for (size_t k = 0; k < 3; ++k)
            if (c == candidates[k]) seen[k] = true;
    }
    endLine();
    size_t best = 0;
    for (size_t k = 1; k < 3; ++k)
        if (linesWith[k] > linesWith[best]) best = k;
    return linesWith[best] > 0 ? candidates[best] : QLatin1Char('\t');
}

QList<Record> parse(const QString &text, QChar separator)
{
    QList<Record> records;
    Record current;
    QString cell;
    int line = 1;
    current.line = 1;
    bool quoted = false;
    bool any = false; // the record has begun
    auto endCell = [&] {
        current.cells.append(cell);
        cell.clear();
    };
    auto endRecord = [&] {
        endCell();
        records.append(current);
        current = Record{};
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!any) {
            current.line = line;
            any = true;
        }
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n')) ++line;
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && cell.trimmed().isEmpty()) {
            cell.clear();
            quoted = true;
        } else if (c == separator) {
            endCell();
        } else if (c == QLatin1Char('\r')) {
            // Windows line ends: the line feed after it ends the record.
        } else if (c == QLatin1Char('\n')) {
            ++line;
            endRecord();
        } else {
            cell += c;
        }
    }
    if (any) endRecord();
    // Text stripped of a BOM a decoder kept.
    if (!records.isEmpty() && !records[0].cells.isEmpty() && records[0].cells[0].startsWith(QChar(0xFEFF)))
        records[0].cells[0].remove(0, 1);
    return records;
}

namespace {
bool isOneOf(const QString &value, std::initializer_list<const char *> words)
{
    const QString v = value.simplified().toCaseFolded();
    return std::any_of(words.begin(), words.end(),
                       [&](const char *w) { return v == QString::fromUtf8(w).toCaseFolded(); });
}

const std::initializer_list<const char *> NameHeaders{
    "name",  "student", "student name",    "full name", "pupil", "imię i nazwisko", "nazwisko i imię",
    "uczeń", "uczen",   "imie i nazwisko", "nazwa",     "osoba"};
const std::initializer_list<const char *> FirstNameHeaders{"first name", "firstname", "given name",
                                                           "imię",       "imie",      "forename"};
const std::initializer_list<const char *> LastNameHeaders{"last name", "lastname", "surname", "family name",
                                                          "nazwisko"};
const std::initializer_list<const char *> SexHeaders{"sex", "gender", "płeć", "plec", "m/f", "k/m"};

bool isHeaderWord(const QString &value)
{
    return isOneOf(value, NameHeaders) || isOneOf(value, FirstNameHeaders) ||
           isOneOf(value, LastNameHeaders) || isOneOf(value, SexHeaders);
}

int columnOf(const QStringList &header, std::initializer_list<const char *> words)
{
    for (int i = 0; i < header.size(); ++i)
        if (isOneOf(header[i], words)) return i;
    return -1;
}
} // namespace

std::optional<QChar> parseSex(const QString &value)
{
    if (isOneOf(value, {"m", "male", "man", "boy", "he", "on", "mężczyzna", "chłopiec", "chlopiec"}))
        return QLatin1Char('M');
    if (isOneOf(value, {"f", "k", "female", "woman", "girl", "she", "ona", "kobieta", "dziewczynka"}))
        return QLatin1Char('F');
    return std::nullopt;
}

Columns detectColumns(const QList<Record> &records)
{
    Columns c;
    if (records.isEmpty()) return c;
    const QStringList &first = records[0].cells;
    if (std::any_of(first.begin(), first.end(), isHeaderWord)) {
        c.header = true;
        c.sex = columnOf(first, SexHeaders);
        const int full = columnOf(first, NameHeaders);
        const int given = columnOf(first, FirstNameHeaders);
        const int family = columnOf(first, LastNameHeaders);
        if (full >= 0) {
            c.name = full;
        } else if (given >= 0) {
            c.name = given;
            c.name2 = family;
        } else if (family >= 0) {
            c.name = family;
        } else {
            c.name = c.sex == 0 ? 1 : 0;
        }
        return c;
    }
    // No header: the column most of whose values read as sexes, if one does.
    int columns = 0;
    for (const Record &r : records)
        columns = std::max(columns, int(r.cells.size()));
    int bestSex = -1;
    int bestCount = 0;
    for (int col = 0; col < columns; ++col) {
        int filled = 0, sexes = 0;
        for (const Record &r : records) {
            const QString v = r.cells.value(col).trimmed();
            if (v.isEmpty()) continue;
            ++filled;
            if (parseSex(v)) ++sexes;
        }
        if (filled > 0 && sexes * 2 > filled && sexes > bestCount) {
            bestSex = col;
            bestCount = sexes;
        }
    }
    // Otherwise the first two columns, as most lists have them.
    if (bestSex < 0 && columns >= 2) {
        c.sex = 1;
        return c;
    }
    c.sex = bestSex;
    for (int col = 0; col < columns; ++col) {
        if (col == bestSex) continue;
        const bool text = std::any_of(records.begin(), records.end(), [col](const Record &r) {
            return !r.cells.value(col).trimmed().isEmpty();
        });
        if (text) {
            c.name = col;
            break;
        }
    }
    return c;
}

QString statusText(Status s)
{
    switch (s) {
    case Status::Add:
        return QStringLiteral("to be added");
    case Status::Empty:
        return QStringLiteral("empty");
    case Status::NoName:
        return QStringLiteral("no name");
    case Status::TooLong:
        return QStringLiteral("name longer than %1 characters").arg(NameLength);
    case Status::BadSex:
        return QStringLiteral("unknown sex");
    case Status::InGroup:
        return QStringLiteral("already in the group");
    case Status::Repeated:
        return QStringLiteral("repeated in the list");
    }
    return QString();
}

QString nameKey(const QString &name)
{
    return name.simplified().toCaseFolded();
}

QList<Row> review(const QList<Record> &records, const Columns &columns, const QSet<QString> &groupNames)
{
    QList<Row> rows;
    QSet<QString> seen;
    for (qsizetype i = columns.header ? 1 : 0; i < records.size(); ++i) {
        const Record &rec = records[i];
        Row row;
        row.line = rec.line;
        QString name = rec.cells.value(columns.name).simplified();
        if (columns.name2 >= 0) {
            const QString second = rec.cells.value(columns.name2).simplified();
            name = QString(name + QLatin1Char(' ') + second).trimmed();
        }
        row.name = name;
        row.sexText = columns.sex >= 0 ? rec.cells.value(columns.sex).trimmed() : QString();
        const bool empty = std::all_of(rec.cells.begin(), rec.cells.end(),
                                       [](const QString &s) { return s.trimmed().isEmpty(); });
        const std::optional<QChar> sex = parseSex(row.sexText);
        if (sex) row.sex = *sex;
        const QString key = nameKey(name);
        if (empty)
            row.status = Status::Empty;
        else if (name.isEmpty())
            row.status = Status::NoName;
        else if (name.size() > NameLength)
            row.status = Status::TooLong;
        else if (!row.sexText.isEmpty() && !sex)
            row.status = Status::BadSex;
        else if (groupNames.contains(key))
            row.status = Status::InGroup;
        else if (seen.contains(key))
            row.status = Status::Repeated;
        if (row.status == Status::Add) seen.insert(key);
        rows.append(row);
    }
    return rows;
}

Import Import::fromBytes(const QByteArray &bytes)
{
    Import im;
    im.m_bytes = bytes;
    im.m_hasBytes = true;
    im.m_detectedEncoding = im.m_encoding = detectEncoding(bytes);
    if (looksBinary(bytes)) {
        im.m_error = QStringLiteral("The file is not a text file: a class list is text, one student a line.");
        return im;
    }
    im.m_text = decode(bytes, im.m_encoding);
    im.read();
    return im;
}

Import Import::fromText(const QString &text)
{
    Import im;
    im.m_text = text;
    im.read();
    return im;
}

void Import::read()
{
    m_separator = detectSeparator(m_text);
    m_records = parse(m_text, m_separator);
    m_columns = detectColumns(m_records);
    const bool nothing = std::all_of(m_records.begin(), m_records.end(), [](const Record &r) {
        return std::all_of(r.cells.begin(), r.cells.end(),
                           [](const QString &s) { return s.trimmed().isEmpty(); });
    });
    m_error = nothing ? QStringLiteral("There are no students in it: the list is empty.") : QString();
}

int Import::columnCount() const
{
    int n = 0;
    for (const Record &r : m_records)
        n = std::max(n, int(r.cells.size()));
    return n;
}

void Import::setEncoding(Encoding e)
{
    if (!m_hasBytes || looksBinary(m_bytes)) return;
    m_encoding = e;
    m_text = decode(m_bytes, e);
    // The separator and the columns the user chose stay.
    m_records = parse(m_text, m_separator);
}

void Import::setSeparator(QChar separator)
{
    m_separator = separator;
    m_records = parse(m_text, separator);
    m_columns = detectColumns(m_records);
}

QSet<QString> groupNames(db::Database &database, int idGroup)
{
    const QList<db::FieldDef> fields{db::FieldDef{QStringLiteral("name"), db::FieldType::Text, NameLength}};
    const db::RowStore names =
        database.select(QStringLiteral("select name from student where id_group = ?"), {idGroup}, fields);
    QSet<QString> keys;
    for (int r = 0; r < names.rowCount(); ++r)
        keys.insert(nameKey(names.value(r, 0).toString()));
    return keys;
}

QList<qint64> addStudents(db::Database &database, int idGroup, const QList<Row> &rows)
{
    QList<qint64> ids;
    db::Database::Transaction t(database);
    // The group may have gone since the list was looked at.
    if (database.scalar(QStringLiteral("select count(*) from \"group\" where id_group = ?"), {idGroup})
            .toLongLong() == 0)
        throw EDatabaseError(QStringLiteral("The group no longer exists; no student was added."));
    const QString sql =
        QStringLiteral("insert into student (id_group, name, course, sex) values (?, ?, -1, ?)");
    for (const Row &row : rows) {
        if (!row.added()) continue;
        ids.append(
            database.insert(sql, {idGroup, row.name, QString(row.sex)}, QStringLiteral("id_student")).key);
    }
    t.commit();
    return ids;
}

QString removeImported(db::Database &database, int idGroup, const QList<qint64> &ids,
                       const QStringList &dataTables)
{
    db::Database::Transaction t(database);
    for (qint64 id : ids) {
        const QVariant group =
            database.scalar(QStringLiteral("select id_group from student where id_student = ?"), {id});
        if (group.isNull() || group.toLongLong() != idGroup)
            return QStringLiteral("a student of the import has been removed or moved since");
        for (const QString &table : dataTables) {
            // Names come from the program's own list, never from outside.
            const QVariant n = database.scalar(
                QStringLiteral("select count(*) from \"%1\" where id_student = ?").arg(table), {id});
            if (n.toLongLong() > 0)
                return QStringLiteral("a student of the import has logged in or has data of their own");
        }
    }
    for (qint64 id : ids)
        database.exec(QStringLiteral("delete from student where id_student = ?"), {id});
    t.commit();
    return QString();
}

} // namespace roster
