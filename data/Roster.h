#pragma once

#include "platform/db/Database.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// A class list brought in from a text file or the clipboard: comma, semicolon or tab separated,
// quoted as spreadsheets write it, in UTF-8, UTF-16 or Windows-1250.
namespace roster {

// The length the NAME column of a student holds.
constexpr int NameLength = 45;
// What a new student gets when nothing else is said: no course chosen, and "he". The data module's
// new record and the import both take these.
constexpr int NoCourse = -1;
constexpr char DefaultSex = 'M';
// A class list is a few kilobytes; a far larger file is some other file, and no more of it is read
// than shows that.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1250 };
QString encodingName(Encoding e);

// What the bytes are: a BOM decides, then UTF-8 when any line beyond ASCII decodes as UTF-8, else
// Windows-1250.
Encoding detectEncoding(const QByteArray &bytes);
// The lines, from 1, that the encoding cannot read: invalid UTF-8, or bytes Windows-1250 has no
// character for. None for UTF-16.
QList<int> linesNotIn(const QByteArray &bytes, Encoding e);
QString decode(const QByteArray &bytes, Encoding e);
// Text with NUL bytes (outside UTF-16) or many control characters is no class list.
bool looksBinary(const QByteArray &bytes);

// The separator that splits the most of the first 50 lines when they are parsed with it (a tie goes
// to tab, then semicolon, then comma), or tab when none splits any.
QChar detectSeparator(const QString &text);

struct Record {
    int line = 0; // where the record starts, from 1
    QStringList cells;
    bool openQuote = false; // a quote on its line is never closed: the line is taken as it stands
};
// Quoted fields may hold separators, quotes written twice and line breaks. A quote that is never
// closed, or closed with more of the cell after it, ends its record at the end of its line.
QList<Record> parse(const QString &text, QChar separator);

// The column of the name (a second part, such as a surname in a column of its own, joined after a
// space) and of the sex; -1 for none. A header is the first record that is not blank.
struct Columns {
    bool header = false;
    int name = 0;
    int name2 = -1;
    int sex = -1;
};
// By the header's names (a header holds words such as name, imię, nazwisko, sex, płeć, also followed
// by a note: "Płeć (K/M)") where it names them, else by the values: the sex column is the one whose
// values mostly read as sexes, the name the first other column of words. Without a header or a sex
// column, the name is first and the sex second, unless the second column holds only words (a
// surname and a first name apart), which then continue the name.
Columns detectColumns(const QList<Record> &records);

// 'M' or 'F' for the ways a class list writes a sex (M/F, K/M, male/female, he/she, on/ona, in any
// case); none for anything else.
std::optional<QChar> parseSex(const QString &value);

enum class Status {
    Add,
    Empty,
    NoName,
    TooLong,
    BadSex,
    InGroup,
    Repeated,
    Unreadable,
    Control,
    OpenQuote,
    Disguised // a bidi control or a zero-width character, by which a name passes for another
};
QString statusText(Status s);

struct Row {
    int line = 0;
    QString name;
    QString sexText; // as written
    QChar sex = QLatin1Char(DefaultSex);
    Status status = Status::Add; // NoName also for a name without a letter, such as a number
    bool added() const { return status == Status::Add; }
    // Refused rows are errors; empty ones are passed over without a word.
    bool refused() const { return status != Status::Add && status != Status::Empty; }
};

// Names compare with spaces collapsed and case folded.
QString nameKey(const QString &name);

// Every record past the header as it would be imported, given the keys of the group's names.
QList<Row> review(const QList<Record> &records, const Columns &columns, const QSet<QString> &groupNames);

// A source read and looked at, with what was found; a change of the settings reviews it anew.
class Import {
public:
    // Bytes from a file: the encoding is found, and can be changed.
    static Import fromBytes(const QByteArray &bytes);
    // A file's bytes; a file that cannot be read or is too large for a class list is an error. Any
    // kind of file: a pipe or a device is read no further than the size a class list may have.
    static Import fromFile(const QString &fileName);
    // Text from the clipboard: already characters.
    static Import fromText(const QString &text);

    // Why nothing can be imported (not text, not in one encoding, nothing in it); empty when
    // something can.
    QString error() const { return m_error; }
    // The lines that the encoding found cannot read while the others can: the file is refused until
    // an encoding is chosen.
    const QList<int> &undecodedLines() const { return m_undecodedLines; }
    bool hasBytes() const { return m_hasBytes; }
    Encoding encoding() const { return m_encoding; }
    Encoding detectedEncoding() const { return m_detectedEncoding; }
    QChar separator() const { return m_separator; }
    const Columns &columns() const { return m_columns; }
    const QList<Record> &records() const { return m_records; }
    int columnCount() const;

    // Decodes again in the encoding chosen and finds the separator and the columns anew; rows with
    // what it cannot read are refused then.
    void setEncoding(Encoding e);
    // Finds the columns again: another separator makes other columns.
    void setSeparator(QChar separator);
    void setColumns(const Columns &columns) { m_columns = columns; }

private:
    void read();
    QByteArray m_bytes;
    QString m_text;
    bool m_hasBytes = false;
    QString m_error;
    Encoding m_encoding = Encoding::Utf8;
    Encoding m_detectedEncoding = Encoding::Utf8;
    QList<int> m_undecodedLines;
    QChar m_separator = QLatin1Char('\t');
    Columns m_columns;
    QList<Record> m_records;
};

// The keys of the names of a group's students.
QSet<QString> groupNames(db::Database &database, int idGroup);
// A student an import added, as it added them.
struct Added {
    qint64 id = 0;
    QString name;
    QChar sex;
};
// Adds the rows to be added to the group in one transaction, with a new student's defaults (no
// course chosen). Nothing is added when any insert fails. A name that has come into the group since
// the rows were reviewed is passed over and listed in arrived.
QList<Added> addStudents(db::Database &database, int idGroup, const QList<Row> &rows,
                         QStringList *arrived = nullptr);
// Removes students just imported, in one transaction, when every one is still there as imported (in
// the group, the same name and sex, no course) and has no row in the data tables (sessions, results
// and the rest); otherwise why not, and nothing is removed.
QString removeImported(db::Database &database, int idGroup, const QList<Added> &students,
                       const QStringList &dataTables);

} // namespace roster
