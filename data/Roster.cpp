#include "data/Roster.h"

#include "common/Codepage.h"
#include "common/Exceptions.h"
#include "platform/db/DisplayFormat.h"

#include <QCoreApplication>
#include <QFile>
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

bool validUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is taken.
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

// Calls back with each line's bytes and number; a line ends with LF, CR LF or CR alone, as the
// parser counts them.
template <typename F> void forEachLine(QByteArrayView bytes, F f)
{
    qsizetype start = 0;
    int line = 1;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') continue;
        f(bytes.sliced(start, i - start), line++);
        if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
}

bool beyondAscii(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The bytes Windows-1250 leaves without a character.
bool unassignedIn1250(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98;
}
} // namespace

Encoding detectEncoding(const QByteArray &bytes)
{
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) return Encoding::Utf8;
    if (startsWith(bytes, {0xFF, 0xFE})) return Encoding::Utf16LE;
    if (startsWith(bytes, {0xFE, 0xFF})) return Encoding::Utf16BE;
    if (validUtf8(bytes)) return Encoding::Utf8;
    // Some lines UTF-8 and others not is a file of mixed encodings, not one in Windows-1250: letters
    // of one would be read wrongly as the other's.
    bool someUtf8 = false;
    forEachLine(bytes, [&](QByteArrayView line, int) {
        someUtf8 = someUtf8 || (beyondAscii(line) && validUtf8(line));
    });
    return someUtf8 ? Encoding::Utf8 : Encoding::Windows1250;
}

QList<int> linesNotIn(const QByteArray &bytes, Encoding e)
{
    QList<int> lines;
    if (e == Encoding::Utf8 && !validUtf8(bytes))
        forEachLine(bytes, [&](QByteArrayView line, int n) {
            if (!validUtf8(line)) lines.append(n);
        });
    if (e == Encoding::Windows1250)
        forEachLine(bytes, [&](QByteArrayView line, int n) {
            if (std::any_of(line.begin(), line.end(), unassignedIn1250)) lines.append(n);
        });
    return lines;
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
    // The first lines, parsed with each separator as they will be: the one that splits the most
    // records wins, and a tie goes to the rarer character in names (tab, then semicolon).
    qsizetype cut = 0;
    for (int lines = 0; lines < 50 && cut >= 0 && cut < text.size(); ++lines)
        cut = text.indexOf(QLatin1Char('\n'), cut + 1);
    const QString sample = cut < 0 ? text : text.left(cut);
    const std::array<QChar, 3> candidates{QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char(',')};
    QChar best = QLatin1Char('\t');
    int bestSplit = 0;
    for (QChar c : candidates) {
        const QList<Record> records = parse(sample, c);
        const int split = int(std::count_if(records.begin(), records.end(),
                                            [](const Record &r) { return r.cells.size() > 1; }));
        if (split > bestSplit) {
            best = c;
            bestSplit = split;
        }
    }
    return best;
}

namespace {
bool followedByLineFeed(const QString &text, qsizetype i)
{
    return i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
}

// A closing quote ends its cell: only spaces may come before the separator or the line's end.
bool closesCell(const QString &text, qsizetype after, QChar separator)
{
    qsizetype j = after;
    while (j < text.size() && text[j] != separator &&
           (text[j] == QLatin1Char(' ') || text[j] == QLatin1Char('\t')))
        ++j;
    return j == text.size() || text[j] == separator || text[j] == QLatin1Char('\n') ||
           text[j] == QLatin1Char('\r');
}
} // namespace

QList<Record> parse(const QString &text, QChar separator)
{
    QList<Record> records;
    Record current;
    QString cell;
    int line = 1;
    current.line = 1;
    bool quoted = false;
    bool any = false;     // the record has begun
    bool literal = false; // quotes are characters until the line ends
    // Where the last quote opened, to go back to when it turns out not to be closed.
    qsizetype quoteAt = 0;
    int quoteLine = 0;
    QStringList cellsBeforeQuote;
    auto endCell = [&] {
        current.cells.append(cell);
        cell.clear();
    };
    auto endRecord = [&] {
        endCell();
        records.append(current);
        current = Record{};
        any = false;
        literal = false;
    };
    // The quote's line is taken as it stands, and the lines after it as records of their own.
    auto unbalanced = [&](qsizetype &i) {
        i = quoteAt;
        line = quoteLine;
        current.cells = cellsBeforeQuote;
        current.openQuote = true;
        cell.clear();
        quoted = false;
        literal = true;
    };
    for (qsizetype i = 0; i < text.size() || quoted; ++i) {
        if (i == text.size()) unbalanced(i);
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
                } else if (closesCell(text, i + 1, separator)) {
                    quoted = false;
                } else {
                    unbalanced(i);
                    cell += text[i];
                }
            } else {
                if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && !followedByLineFeed(text, i)))
                    ++line;
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && !literal && cell.trimmed().isEmpty()) {
            cell.clear();
            quoted = true;
            quoteAt = i;
            quoteLine = line;
            cellsBeforeQuote = current.cells;
        } else if (c == separator) {
            endCell();
        } else if (c == QLatin1Char('\r') && followedByLineFeed(text, i)) {
            // Windows line ends: the line feed after it ends the record.
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // A carriage return alone ends a line too, as older programs write them.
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

// A header cell names a column when it is one of the words, or begins with one followed by what
// is not a letter: "Płeć (K/M)", "Name:".
bool namesColumn(const QString &cell, std::initializer_list<const char *> words)
{
    const QString v = cell.simplified().toCaseFolded();
    return std::any_of(words.begin(), words.end(), [&](const char *w) {
        const QString word = QString::fromUtf8(w).toCaseFolded();
        return v == word || (v.startsWith(word) && !v.at(word.size()).isLetter());
    });
}

const std::initializer_list<const char *> NameHeaders{
    "name",  "student",         "student name",      "full name",
    "pupil", "imię i nazwisko", "nazwisko i imię",   "uczeń",
    "uczen", "imie i nazwisko", "imiona i nazwiska", "nazwiska i imiona",
    "nazwa", "osoba",           "dane ucznia"};
const std::initializer_list<const char *> FirstNameHeaders{"first name", "firstname", "given name", "imię",
                                                           "imie",       "imiona",    "forename"};
const std::initializer_list<const char *> LastNameHeaders{"last name",   "lastname", "surname",
                                                          "family name", "nazwisko", "nazwiska"};
const std::initializer_list<const char *> SexHeaders{"sex", "gender", "płeć", "plec", "m/f", "k/m"};
// Columns a class list often has besides: numbers, classes, dates.
const std::initializer_list<const char *> OtherHeaders{
    "lp",         "lp.",  "nr", "no", "no.", "#", "klasa", "class", "id", "pesel", "data urodzenia",
    "birth date", "email"};

bool isHeaderWord(const QString &value)
{
    return namesColumn(value, NameHeaders) || namesColumn(value, FirstNameHeaders) ||
           namesColumn(value, LastNameHeaders) || namesColumn(value, SexHeaders) ||
           isOneOf(value, OtherHeaders);
}

int columnOf(const QStringList &header, std::initializer_list<const char *> words)
{
    for (int i = 0; i < header.size(); ++i)
        if (namesColumn(header[i], words)) return i;
    return -1;
}

bool blank(const Record &r)
{
    return std::all_of(r.cells.begin(), r.cells.end(),
                       [](const QString &s) { return s.trimmed().isEmpty(); });
}

bool hasLetter(const QString &s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLetter(); });
}

// How many of a column's filled cells read as a sex, and how many hold a letter.
struct ColumnValues {
    int filled = 0;
    int sexes = 0;
    int letters = 0;
    int digits = 0;
};
ColumnValues valuesOf(const QList<Record> &records, qsizetype from, int col)
{
    ColumnValues v;
    for (qsizetype i = from; i < records.size(); ++i) {
        const QString cell = records[i].cells.value(col).trimmed();
        if (cell.isEmpty()) continue;
        ++v.filled;
        v.sexes += parseSex(cell) ? 1 : 0;
        v.letters += hasLetter(cell) ? 1 : 0;
        v.digits += std::any_of(cell.begin(), cell.end(), [](QChar c) { return c.isDigit(); }) ? 1 : 0;
    }
    return v;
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

namespace {
// Blank lines before a header are passed over.
int firstFilled(const QList<Record> &records)
{
    const auto first = std::find_if_not(records.begin(), records.end(), blank);
    return first == records.end() ? -1 : int(first - records.begin());
}

int headerRow(const QList<Record> &records)
{
    const int first = firstFilled(records);
    if (first < 0) return -1;
    const QStringList &cells = records[first].cells;
    return std::any_of(cells.begin(), cells.end(), isHeaderWord) ? first : -1;
}
} // namespace

Columns detectColumns(const QList<Record> &records)
{
    Columns c;
    int columns = 0;
    for (const Record &r : records)
        columns = std::max(columns, int(r.cells.size()));
    const int header = headerRow(records);
    c.header = header >= 0;
    const qsizetype from = header + 1;
    // The sex column: by its header, else the column whose values mostly read as sexes.
    int bestSex = -1;
    if (c.header) bestSex = columnOf(records[header].cells, SexHeaders);
    for (int col = 0, bestCount = 0; bestSex < 0 && col < columns; ++col) {
        const ColumnValues v = valuesOf(records, from, col);
        if (v.filled > 0 && v.sexes * 2 > v.filled && v.sexes > bestCount) {
            bestSex = col;
            bestCount = v.sexes;
        }
    }
    c.sex = bestSex;
    if (c.header) {
        const QStringList &names = records[header].cells;
        const int full = columnOf(names, NameHeaders);
        const int given = columnOf(names, FirstNameHeaders);
        const int family = columnOf(names, LastNameHeaders);
        if (full >= 0) {
            c.name = full;
            return c;
        }
        if (given >= 0 || family >= 0) {
            c.name = given >= 0 ? given : family;
            c.name2 = given >= 0 ? family : -1;
            return c;
        }
    }
    // The name: the first other column whose values are words, not numbers.
    c.name = -1;
    for (int col = 0; col < columns && c.name < 0; ++col) {
        if (col == bestSex) continue;
        const ColumnValues v = valuesOf(records, from, col);
        if (v.letters > 0 && v.letters * 2 > v.filled) c.name = col;
    }
    if (c.name < 0) c.name = bestSex == 0 ? 1 : 0;
    if (c.header || bestSex >= 0 || columns < 2) return c;
    // No sex found and no header: the first two columns, as most lists have them, unless the second
    // holds no sex at all and only words, as in "Nowak, Anna": then it goes on with the name.
    const ColumnValues second = valuesOf(records, from, 1);
    if (c.name == 0 && columns == 2 && second.sexes == 0 && second.digits == 0 &&
        second.letters == second.filled)
        c.name2 = 1;
    else
        c.sex = 1;
    return c;
}

QString statusText(Status s)
{
    switch (s) {
    case Status::Add:
        return QCoreApplication::translate("roster", "to be added");
    case Status::Empty:
        return QCoreApplication::translate("roster", "empty");
    case Status::NoName:
        return QCoreApplication::translate("roster", "no name");
    case Status::TooLong:
        return QCoreApplication::translate("roster", "name longer than %1 characters").arg(NameLength);
    case Status::BadSex:
        return QCoreApplication::translate("roster", "unknown sex");
    case Status::InGroup:
        return QCoreApplication::translate("roster", "already in the group");
    case Status::Repeated:
        return QCoreApplication::translate("roster", "repeated in the list");
    case Status::Unreadable:
        return QCoreApplication::translate("roster", "letters the encoding cannot read");
    case Status::Control:
        return QCoreApplication::translate("roster", "a control character in the name");
    case Status::OpenQuote:
        return QCoreApplication::translate("roster", "a quote that is not closed");
    case Status::Disguised:
        return QCoreApplication::translate("roster", "a bidi control or a zero-width character in the name");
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
    const int header = columns.header ? firstFilled(records) : -1;
    for (qsizetype i = header + 1; i < records.size(); ++i) {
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
        if (rec.openQuote)
            row.status = Status::OpenQuote;
        else if (empty)
            row.status = Status::Empty;
        else if (!hasLetter(name))
            row.status = Status::NoName;
        else if (name.contains(QChar::ReplacementCharacter) ||
                 row.sexText.contains(QChar::ReplacementCharacter))
            // Bytes the chosen encoding has no letter for: another encoding would read them.
            row.status = Status::Unreadable;
        else if (std::any_of(name.begin(), name.end(),
                             [](QChar c) { return c.category() == QChar::Other_Control; }))
            // Such as an escape sequence, which would act on a terminal the name is shown on.
            row.status = Status::Control;
        else if (std::any_of(name.begin(), name.end(), [](QChar c) { return db::isDisguising(c.unicode()); }))
            row.status = Status::Disguised;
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
        im.m_error = QCoreApplication::translate(
            "roster", "The file is not a text file: a class list is text, one student a line.");
        return im;
    }
    im.m_undecodedLines = linesNotIn(bytes, im.m_encoding);
    if (!im.m_undecodedLines.isEmpty()) {
        // Read in one encoding, the other lines' letters would be stored wrongly.
        QStringList numbers;
        for (int n : im.m_undecodedLines.first(std::min<qsizetype>(im.m_undecodedLines.size(), 10)))
            numbers << QString::number(n);
        const qsizetype more = im.m_undecodedLines.size() - numbers.size();
        im.m_error =
            QCoreApplication::translate(
                "roster", "The file is not in one encoding: %1 %2%3 cannot be read as %4, the rest can.")
                .arg(numbers.size() == 1 ? QCoreApplication::translate("roster", "line")
                                         : QCoreApplication::translate("roster", "lines"),
                     numbers.join(QStringLiteral(", ")),
                     more > 0 ? QCoreApplication::translate("roster", " and %n more", nullptr, int(more))
                              : QString(),
                     encodingName(im.m_encoding));
        return im;
    }
    im.m_text = decode(bytes, im.m_encoding);
    im.read();
    return im;
}

Import Import::fromFile(const QString &fileName)
{
    Import im;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        im.m_error =
            QCoreApplication::translate("roster", "The file cannot be read: %1.").arg(file.errorString());
        return im;
    }
    // Read in pieces up to one byte past the limit: a device or a pipe has no size to look at first,
    // and may never end.
    QByteArray bytes;
    while (bytes.size() <= MaxFileSize) {
        const QByteArray piece = file.read(std::min<qint64>(1 << 20, MaxFileSize + 1 - bytes.size()));
        if (piece.isEmpty()) break;
        bytes += piece;
    }
    if (file.error() != QFileDevice::NoError) {
        im.m_error =
            QCoreApplication::translate("roster", "The file cannot be read: %1.").arg(file.errorString());
        return im;
    }
    if (bytes.size() > MaxFileSize) {
        im.m_error =
            QCoreApplication::translate("roster", "The file is too large for a class list (over %1 MB).")
                .arg(MaxFileSize >> 20);
        return im;
    }
    return fromBytes(bytes);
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
    m_error = nothing
                  ? QCoreApplication::translate("roster", "The list is empty: there are no students in it.")
                  : QString();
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
    // Header words with their letters decoded rightly are only found now: everything is found anew.
    read();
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

QList<Added> addStudents(db::Database &database, int idGroup, const QList<Row> &rows, QStringList *arrived)
{
    QList<Added> added;
    db::Database::Transaction t(database);
    // The group may have gone since the list was looked at; held from here on, it cannot go before
    // its new students are in.
    if (!database
             .scalar(QStringLiteral("select id_group from \"group\" where id_group = ?") +
                         database.rowIdentity().lockRows,
                     {idGroup})
             .isValid())
        throw EDatabaseError(
            QCoreApplication::translate("roster", "The group no longer exists; no student was added."));
    // Names another program added since the list was looked at are not added twice.
    const QSet<QString> there = groupNames(database, idGroup);
    const QString sql =
        QStringLiteral("insert into student (id_group, name, course, sex) values (?, ?, ?, ?)");
    for (const Row &row : rows) {
        if (!row.added()) continue;
        if (there.contains(nameKey(row.name))) {
            if (arrived) arrived->append(row.name);
            continue;
        }
        const qint64 id =
            database
                .insert(sql, {idGroup, row.name, NoCourse, QString(row.sex)}, QStringLiteral("id_student"))
                .key;
        added.append(Added{id, row.name, row.sex});
    }
    t.commit();
    return added;
}

QString removeImported(db::Database &database, int idGroup, const QList<Added> &students,
                       const QStringList &dataTables)
{
    // On SQLite the write lock is taken first: no workstation logs one of them in between.
    db::Database::Transaction t(database);
    const QList<db::FieldDef> fields{db::FieldDef{QStringLiteral("id_group"), db::FieldType::Integer},
                                     db::FieldDef{QStringLiteral("name"), db::FieldType::Text},
                                     db::FieldDef{QStringLiteral("sex"), db::FieldType::Text},
                                     db::FieldDef{QStringLiteral("course"), db::FieldType::Integer}};
    for (const Added &a : students) {
        // Held until the end, like the sessions below: checked and removed as one step.
        const db::RowStore now = database.select(
            QStringLiteral("select id_group, name, sex, course from student where id_student = ?") +
                database.rowIdentity().lockRows,
            {a.id}, fields);
        if (now.rowCount() == 0 || now.integer(0, 0) != idGroup)
            return QCoreApplication::translate("roster",
                                               "%1 has been removed or moved to another group since")
                .arg(a.name);
        if (now.text(0, 1) != a.name || now.text(0, 2) != QString(a.sex) || now.integer(0, 3) != NoCourse)
            return QCoreApplication::translate("roster", "%1 has been changed since").arg(a.name);
        if (!database.claimSession(a.id))
            return QCoreApplication::translate("roster", "%1 has logged in or has data of their own")
                .arg(a.name);
        for (const QString &table : dataTables) {
            // Names come from the program's own list, never from outside.
            const QVariant n = database.scalar(
                QStringLiteral("select count(*) from \"%1\" where id_student = ?").arg(table), {a.id});
            if (n.toLongLong() > 0)
                return QCoreApplication::translate("roster", "%1 has logged in or has data of their own")
                    .arg(a.name);
        }
    }
    for (const Added &a : students)
        database.exec(QStringLiteral("delete from student where id_student = ?"), {a.id});
    t.commit();
    return QString();
}

} // namespace roster
