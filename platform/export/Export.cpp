/*
 * Turns a table of columns, rows and an optional footer into HTML, XML or tab-separated text, and
 * holds the rules for cells, sheets and remarks that spreadsheet output needs. exportToFile opens
 * the output, lets the given writer fill it, then commits it or, when the export is stopped,
 * cancels it; writerForFile picks a writer by the file name's extension. The writers here fetch
 * one row at a time and send their bytes through a ByteOut, which escapes and buffers them and
 * must be flushed at the end.
 */
#include "platform/export/Export.h"

#include "common/Exceptions.h"
#include "common/OutputFile.h"
#include "platform/db/DisplayFormat.h"
#include "platform/export/ReportWriter.h"
#include "platform/export/XlsWriter.h"
#include "platform/export/XlsxWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace grid {

namespace {
QString typeName(const ExportColumn &c)
{
    // An image combo's column counts as text whatever its field type, so XmlWriter writes its
    // cells without a separate machine value.
    if (c.imageCombo) return QStringLiteral("text");
    switch (c.type) {
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return QStringLiteral("integer");
    case db::FieldType::Float:
        return QStringLiteral("number");
    case db::FieldType::DateTime:
        return QStringLiteral("datetime");
    case db::FieldType::Text:
        break;
    }
    return QStringLiteral("text");
}

// A typed column's value as programs read it, whatever the user's locale.
QString machineText(const QVariant &value, db::FieldType type)
{
    if (value.isNull()) return {};
    switch (type) {
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return QString::number(value.toLongLong());
    case db::FieldType::Float:
        // The shortest digits that read back as the same double: 0.1 gives "0.1", not a long tail
        // of digits.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case db::FieldType::DateTime: {
        const QDateTime when = value.toDateTime();
        // Milliseconds appear only when there are some, so a time on the whole second stays at
        // "2024-05-01T08:30:00". writeMachineText keeps the same rule.
        return when.toString(when.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
    }
    case db::FieldType::Text:
        break;
    }
    return value.toString();
}

QString summaryName(Summary kind)
{
    // Every kind but Count comes out as "average", so XmlWriter rules out Summary::None before it
    // asks for a name.
    return kind == Summary::Count ? QStringLiteral("count") : QStringLiteral("average");
}

// Bytes gathered into a large buffer and written in few large writes: a long list is made of many
// small pieces, and a write through the device costs far more than copying a piece.
class ByteOut {
public:
    // How a text is written: as it is, or with the escapes of HTML, XML character data, an XML
    // attribute's value, a cell of a line of text, or such a cell in quotes.
    enum class Escape { None, Html, XmlText, XmlAttribute, TextCell, QuotedTextCell };

    explicit ByteOut(QIODevice &out) : m_out(out), m_data(std::make_unique<char[]>(Chunk)), m_capacity(Chunk)
    {
    }
    // Copies the bytes at once, so a view of a temporary may be passed here.
    ByteOut &operator<<(std::string_view bytes)
    {
        char *d = room(bytes.size());
        std::memcpy(d, bytes.data(), bytes.size());
        m_used += bytes.size();
        return *this;
    }
    ByteOut &operator<<(char c)
    {
        *room(1) = c;
        ++m_used;
        return *this;
    }
    // UTF-16 to UTF-8 and the escapes in one pass; a surrogate without its pair becomes '?', as
    // QString::toUtf8 makes it.
    void text(QStringView s, Escape escape);
    // The destructor does not call this: whoever makes a ByteOut flushes it after the last piece,
    // or the bytes still in the buffer are lost.
    void flush()
    {
        if (m_used) m_out.write(m_data.get(), qint64(m_used));
        m_used = 0;
    }

private:
    static constexpr size_t Chunk = 1 << 20;
    // Makes sure of n free bytes and returns where they start. It leaves m_used alone: the caller
    // advances it by what it really wrote, and the pointer holds only until the next call of room.
    char *room(size_t n)
    {
        if (m_capacity - m_used < n) {
            flush();
            // A piece larger than the whole buffer gets a buffer of its own size, which then
            // stays. The flush above has emptied the old one, so nothing is lost with it. A text
            // of 200,000 units asks for 1,200,000 bytes, more than the 1,048,576 of a Chunk.
            if (m_capacity < n) {
                m_data = std::make_unique<char[]>(n);
                m_capacity = n;
            }
        }
        return m_data.get() + m_used;
    }

    QIODevice &m_out;
    std::unique_ptr<char[]> m_data;
    size_t m_capacity;
    size_t m_used = 0;
};

void ByteOut::text(QStringView s, Escape escape)
{
    // The replacement of each ASCII character, where it has one: an empty one drops the character.
    struct Table {
        // A null pointer means that the character is written as it is, unlike the empty string. No
        // replacement may be longer than six bytes, the length of "&quot;", because text()
        // reserves six for each unit and does not check again.
        const char *with[128] = {};
        // The characters markup itself gives a meaning to.
        Table &markup()
        {
            with[int('<')] = "&lt;";
            with[int('>')] = "&gt;";
            with[int('&')] = "&amp;";
            with[int('"')] = "&quot;";
            return *this;
        }
    };
    // One table for each Escape, in the order of the enum, since the enum's value is the index: a
    // new kind needs its table at the same place. They are built once, on the first call.
    static const Table tables[] = {
        {},
        Table().markup(),
        // XML 1.0 has no place for control characters other than tab and line breaks: they are
        // left out, as QXmlStreamWriter leaves them.
        [] {
            Table t;
            for (int c = 0; c < 0x20; ++c)
                if (c != '\t' && c != '\n' && c != '\r') t.with[c] = "";
            t.markup();
            return t;
        }(),
        [] {
            Table t;
            for (int c = 0; c < 0x20; ++c)
                t.with[c] = "";
            // An XML parser turns a raw tab or line break in an attribute's value into a space, so
            // these three go out as character references and survive the reading.
            t.with[int('\t')] = "&#9;";
            t.with[int('\n')] = "&#10;";
            t.with[int('\r')] = "&#13;";
            t.markup();
            return t;
        }(),
        // Tabs and line breaks would split a line of text's cells and lines.
        [] {
            Table t;
            t.with[int('\t')] = " ";
            t.with[int('\r')] = " ";
            t.with[int('\n')] = " ";
            return t;
        }(),
        [] {
            Table t;
            t.with[int('\t')] = " ";
            t.with[int('\r')] = " ";
            t.with[int('\n')] = " ";
            // Inside quotes a quote is written twice; the pair of quotes around the cell comes
            // from writeTextLine.
            t.with[int('"')] = "\"\"";
            return t;
        }(),
    };
    const Table &table = tables[int(escape)];
    const bool xml = escape == Escape::XmlText || escape == Escape::XmlAttribute;
    const char16_t *p = s.utf16();
    const char16_t *const end = p + s.size();
    // At most six bytes for a unit (an escape); a whole pair makes four of two units.
    char *const start = room(size_t(s.size()) * 6);
    char *d = start;
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            // Only ASCII characters have replacements, so the table needs no more than 128 entries
            // and longer sequences never look at it.
            if (const char *with = table.with[c]) {
                while (*with)
                    *d++ = *with++;
            } else {
                *d++ = char(c);
            }
        } else if (c < 0x800) {
            *d++ = char(0xC0 | (c >> 6));
            *d++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // The check of p against end comes before *p is read, since a high surrogate may be
            // the last unit of the text.
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                // Takes the second half of the pair as well. D83D DE00 becomes U+1F600 and is
                // written as the four bytes F0 9F 98 80.
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                *d++ = char(0xF0 | (u >> 18));
                *d++ = char(0x80 | ((u >> 12) & 0x3F));
                *d++ = char(0x80 | ((u >> 6) & 0x3F));
                *d++ = char(0x80 | (u & 0x3F));
            } else {
                *d++ = '?';
            }
        } else if (xml && c >= 0xFFFE) {
            // Not characters in XML either.
        } else {
            *d++ = char(0xE0 | (c >> 12));
            *d++ = char(0x80 | ((c >> 6) & 0x3F));
            *d++ = char(0x80 | (c & 0x3F));
        }
    }
    // The room asked for is an upper bound; only the bytes really written are counted, so the rest
    // stays free for the next piece.
    m_used += size_t(d - start);
}
} // namespace

// Makes a name that Excel accepts for a sheet: without the characters it forbids, not blank, and
// at most 31 characters long. The sheet number counts from 0, and the first sheet gets no suffix.
// For sheet 1 the suffix " (2)" takes 4 characters, so the title is cut to 27 and the number is
// never cut off.
QString sheetName(const QString &title, int sheet)
{
    QString name = title;
    for (QChar &c : name)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
    if (name.trimmed().isEmpty()) name = QStringLiteral("Sheet");
    const QString suffix = sheet > 0 ? QStringLiteral(" (%1)").arg(sheet + 1) : QString();
    return name.left(31 - suffix.size()) + suffix;
}

QString cellText(const QString &text)
{
    if (text.size() <= MaxCellText) return text;
    // When the last unit that fits is the first half of a surrogate pair, the cut falls one unit
    // earlier, so that no half character is left at the end.
    const qsizetype end = text.at(MaxCellText - 1).isHighSurrogate() ? MaxCellText - 1 : MaxCellText;
    return text.left(end);
}

bool spreadsheetDate(const QDateTime &when)
{
    // Excel counts a 29 February 1900 that never was, so its day numbers agree with the calendar
    // only from 1 March 1900. Its last year is 9999.
    return when.isValid() && when.date() >= QDate(1900, 3, 1) && when.date().year() <= 9999;
}

// Builds a number format that shows the label in front of the figure: "Average" with 2 decimals
// gives "Average: "0.00, and with none the format ends at the 0. The label is a quoted literal
// there, so its own quotes are removed, or one of them would end it early.
QString figureFormat(const ExportFigure &figure)
{
    QString label = figure.label;
    label.remove(QLatin1Char('"'));
    const QString decimals =
        figure.decimals > 0 ? QLatin1Char('.') + QString(figure.decimals, QLatin1Char('0')) : QString();
    return QStringLiteral("\"%1: \"0%2").arg(label, decimals);
}

// At least one line goes on a sheet, which keeps m_perSheet - 1 in next() from wrapping below
// zero.
SheetLines::SheetLines(const ExportTable &table, size_t perSheet, ExportRows::Need need)
    : m_table(table), m_perSheet(std::max<size_t>(perSheet, 1)), m_need(need)
{
}

// Steps to the next line to write and returns false when there is none. Rows are fetched one at a
// time; m_open holds the groups around the current row, m_pending the lines already decided but
// not yet handed out, and m_line counts the lines handed out on the current sheet. The footer is
// the last line and comes with an empty m_row.
bool SheetLines::next()
{
    if (m_pending.empty()) {
        // Asked only when nothing is pending, so a break never falls between the repeated groups
        // and the row they were repeated for.
        const bool full = m_line == m_perSheet;
        if (m_next < m_table.rows.size()) {
            ExportRow row = m_table.rows.at(m_next++, m_need);
            // A group row closes the groups of its level and below.
            while (!m_open.empty() && m_open.back().level >= row.level)
                m_open.pop_back();
            if (full) {
                ++m_sheet;
                m_line = 0;
                // One line is kept for the row itself, so the repeated groups never fill a sheet
                // alone. With 5 lines a sheet and two groups open, the sixth line starts a new
                // sheet: two group lines, then the row, which makes 3 of its 5 lines.
                const size_t repeated = std::min(m_open.size(), m_perSheet - 1);
                m_pending.insert(m_pending.end(), m_open.begin(), m_open.begin() + qsizetype(repeated));
            }
            // Opened only after the repeats were taken, or a group row that starts a sheet would
            // appear on it twice.
            if (row.group) m_open.push_back(row);
            m_pending.push_back(std::move(row));
        } else if (m_table.hasFooter() && !m_footer) {
            // A footer that no longer fits gets a sheet of its own, without the groups being
            // repeated.
            if (full) {
                ++m_sheet;
                m_line = 0;
            }
            m_footer = true;
            m_row = ExportRow();
            ++m_line;
            return true;
        } else {
            return false;
        }
    }
    m_row = std::move(m_pending.front());
    m_pending.pop_front();
    ++m_line;
    return true;
}

namespace {
// What a spreadsheet passes over before it looks for a formula's sign: blanks and quotes.
bool passedOver(QChar c)
{
    // A tab and a carriage return are spaces too, but formulaLike counts them among the signs
    // themselves, so they must not be skipped here.
    return c == u'"' || c == u'\'' || (c.isSpace() && c != u'\t' && c != u'\r');
}

// Where a reader that splits lines by commas or semicolons starts a field.
bool fieldSeparator(QChar c)
{
    return c == u',' || c == u';';
}
} // namespace

// Tells whether a spreadsheet may take the text for a formula: after blanks and quotes comes one
// of the signs, and the rest does not read as a number. "=1+1" and "-abc" are formulas; "-5", an
// empty text and one of blanks alone are not.
bool formulaLike(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && passedOver(text[start]))
        ++start;
    if (start == text.size() || !QStringView(u"=+-@\t\r").contains(text[start])) return false;
    // A number stays a number: "-3,10" in a Polish classroom, "-.50" anywhere.
    const QStringView rest = text.mid(start);
    bool number = false;
    QLocale().toDouble(rest, &number);
    // The C locale is tried second, so that a number with a decimal point passes where the user's
    // locale has a comma.
    if (!number) QLocale::c().toDouble(rest, &number);
    return !number;
}

QString safeCellText(const QString &text)
{
    // Where an apostrophe goes: before a formula at the start, and after each comma or semicolon a
    // formula follows, since a reader of those starts a field there.
    std::vector<qsizetype> at;
    if (formulaLike(text)) at.push_back(0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!fieldSeparator(text[i])) continue;
        // The field runs up to the next separator or the end of the text, and is judged by itself.
        // In "a;=1+1" the field "=1+1" starts at 2, so the result is "a;'=1+1"; "5;-3" stays as it
        // is, since "-3" is a number.
        qsizetype end = i + 1;
        while (end < text.size() && !fieldSeparator(text[end]))
            ++end;
        if (formulaLike(QStringView(text).mid(i + 1, end - i - 1))) at.push_back(i + 1);
    }
    if (at.empty()) return text;
    QString out;
    out.reserve(text.size() + qsizetype(at.size()));
    qsizetype from = 0;
    // The positions were collected in rising order, so the text is copied in pieces from one to
    // the next, with an apostrophe between them.
    for (qsizetype p : at) {
        out += QStringView(text).mid(from, p - from);
        out += QLatin1Char('\'');
        from = p;
    }
    out += QStringView(text).mid(from);
    return out;
}

namespace {
// The attributes of an HTML cell in the number format "text", as Excel reads it from a style and
// LibreOffice from sdnum.
constexpr char HtmlTextCell[] = " style='mso-number-format:\"\\@\"' sdnum=\"1033;0;@\"";
} // namespace

// The text is escaped here but the attributes go in as they are, so the caller passes them ready
// for HTML and with a leading space. All three are filled in by one arg call, so a "%1" in the
// text stays as it is.
QString htmlCell(const QString &text, const QString &attributes)
{
    const QString asText = formulaLike(text) ? QString::fromLatin1(HtmlTextCell) : QString();
    return QStringLiteral("<td%1%2>%3</td>").arg(attributes, asText, text.toHtmlEscaped());
}

QString sheetsRemark(const ExportNotes &notes)
{
    // Nothing to tell when the list fitted on one sheet; the result is then empty.
    if (notes.sheets.size() < 2) return {};
    return QCoreApplication::translate(
               "grid", "The list did not fit on one sheet of %L1 rows: it goes on over %2 "
                       "sheets, %3; each starts with the header and the groups open at that point.")
        .arg(notes.rowsPerSheet)
        .arg(notes.sheets.size())
        .arg(notes.sheets.join(QStringLiteral(", ")));
}

namespace {
QString spreadsheetCutRemark(int cells)
{
    // This and the next two remarks are empty for a count of zero, by which cutRemark knows to
    // leave them out. One has a sentence of its own; for more, translate puts the count in place
    // of %n.
    if (cells == 0) return {};
    return cells == 1
               ? QCoreApplication::translate(
                     "grid", "A text longer than a spreadsheet cell holds was cut to %L1 characters.")
                     .arg(MaxCellText)
               : QCoreApplication::translate(
                     "grid", "%n texts longer than a spreadsheet cell holds were cut to %L1 characters.",
                     nullptr, cells)
                     .arg(MaxCellText);
}

QString readCutRemark(int texts)
{
    if (texts == 0) return {};
    return texts == 1
               ? QCoreApplication::translate(
                     "grid",
                     "A text longer than its field holds was cut when it was read: it ends in an ellipsis.")
               : QCoreApplication::translate(
                     "grid",
                     "%n texts longer than their fields hold were cut when they were read: they end in an "
                     "ellipsis.",
                     nullptr, texts);
}

QString outOfRangeRemark(int values)
{
    if (values == 0) return {};
    return values == 1
               ? QCoreApplication::translate(
                     "grid",
                     "A value out of range (an infinite number or a date before the year 1 or after 9999) "
                     "was left empty.")
               : QCoreApplication::translate(
                     "grid",
                     "%n values out of range (infinite numbers or dates before the year 1 or after 9999) "
                     "were left empty.",
                     nullptr, values);
}
} // namespace

QString cutRemark(const ExportNotes &notes)
{
    // Gathers the remarks that have something to say into one line, separated by spaces; with
    // nothing cut or left out the result is empty.
    QStringList remarks;
    for (const QString &remark : {spreadsheetCutRemark(notes.cutCells), readCutRemark(notes.shortenedTexts),
                                  outOfRangeRemark(notes.outOfRange)})
        if (!remark.isEmpty()) remarks << remark;
    return remarks.join(QLatin1Char(' '));
}

namespace {
using Escape = ByteOut::Escape;

// A typed column's value as machineText gives it, written directly where that is quick and sure:
// whole digits, the standard library's shortest form of a number (the same digits and form as Qt's
// for every value but zero), and ISO dates of years 0 to 9999 in local time.
void writeMachineText(ByteOut &out, const QVariant &value, db::FieldType type)
{
    char buffer[64];
    // Starts out as a failure, and stays one in each case below that writes nothing. The end of
    // the function then falls back on machineText, which handles nulls, zero, infinite numbers and
    // unusual dates.
    std::to_chars_result made{buffer, std::errc::invalid_argument};
    // A null is sent to the Text case, so that it is not written as the 0 its conversion would
    // give; machineText makes it empty.
    switch (value.isNull() ? db::FieldType::Text : type) {
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        made = std::to_chars(buffer, buffer + sizeof buffer, value.toLongLong());
        break;
    case db::FieldType::Float:
        if (const double v = value.toDouble(); v != 0 && std::isfinite(v))
            made = std::to_chars(buffer, buffer + sizeof buffer, v);
        break;
    case db::FieldType::DateTime: {
        const QDateTime when = value.toDateTime();
        // Qt adds a "Z" or an offset to the ISO form of times that are not local, which the digits
        // below do not write.
        if (!when.isValid() || when.timeSpec() != Qt::LocalTime) break;
        int y = 0, m = 0, d = 0;
        when.date().getDate(&y, &m, &d);
        if (y < 0 || y > 9999) break;
        const QTime t = when.time();
        char *p = buffer;
        auto digits = [&p](int v, int width) {
            // Fills the field from its last digit backwards, so short numbers get leading zeros:
            // digits(7, 2) writes "07". The longest date, with milliseconds, takes 23 of the
            // buffer's 64 bytes.
            for (int i = width - 1; i >= 0; --i, v /= 10)
                p[i] = char('0' + v % 10);
            p += width;
        };
        digits(y, 4);
        *p++ = '-';
        digits(m, 2);
        *p++ = '-';
        digits(d, 2);
        *p++ = 'T';
        digits(t.hour(), 2);
        *p++ = ':';
        digits(t.minute(), 2);
        *p++ = ':';
        digits(t.second(), 2);
        if (t.msec()) {
            *p++ = '.';
            digits(t.msec(), 3);
        }
        made = {p, std::errc()};
        break;
    }
    case db::FieldType::Text:
        break;
    }
    if (made.ec == std::errc())
        out << std::string_view(buffer, size_t(made.ptr - buffer));
    else
        out.text(machineText(value, type), Escape::XmlText);
}

// Only a view: the byte array must live until the view has been used. A temporary does so within
// the expression that writes it.
std::string_view utf8(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

QByteArray escaped(QStringView text, Escape escape)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ByteOut out(buffer);
    out.text(text, escape);
    // The bytes reach the array only with this flush, so it has to come before the return.
    out.flush();
    return bytes;
}
} // namespace

void HtmlWriter::writeTable(const ExportTable &table, QIODevice &out, ExportProgress *) const
{
    // A group's cell spans the whole table; the span is at least 1 even when there are no columns.
    const int span = std::max<int>(1, int(table.columns.size()));
    ByteOut html(out);
    html << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    html.text(table.title, Escape::Html);
    html << "</title>\n"
            "<style>\ntable { border-collapse: collapse; font-family: sans-serif; font-size: 10pt; }\n"
            "th, td { border: 1px solid #b0b0b0; padding: 2px 6px; }\n"
            "th { background: #e8e8e8; text-align: left; }\n"
            "td.num { text-align: right; }\n"
            "tr.group td { background: #f0f0f0; font-weight: bold; }\n"
            "tfoot td { background: #e8e8e8; }\n</style>\n</head>\n<body>\n<h1>";
    html.text(table.title, Escape::Html);
    html << "</h1>\n<table>\n<thead>\n<tr>";
    for (const ExportColumn &c : table.columns) {
        html << "<th>";
        html.text(c.caption, Escape::Html);
        html << "</th>";
    }
    html << "</tr>\n</thead>\n<tbody>\n";
    // A line of cells, numbers to the right, a cell a spreadsheet would take for a formula marked as
    // text, as htmlCell makes them.
    auto cellsRow = [&](const QStringList &texts) {
        html << "<tr>";
        for (size_t c = 0; c < table.columns.size(); ++c) {
            // value() gives an empty text past the end of the list, so a row with fewer texts than
            // columns still gets all its cells.
            const QString text = texts.value(qsizetype(c));
            html << "<td";
            if (table.columns[c].rightAligned) html << " class=\"num\"";
            if (formulaLike(text)) html << HtmlTextCell;
            html << '>';
            html.text(text, Escape::Html);
            html << "</td>";
        }
        html << "</tr>\n";
    };
    const QByteArray groupStart =
        QStringLiteral("<tr class=\"group\"><td colspan=\"%1\" style=\"padding-left: ").arg(span).toUtf8();
    std::vector<QByteArray> indents; // per level
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const ExportRow row = table.rows.at(i, ExportRows::Need::Texts);
        if (row.group) {
            // The indents are made the first time a level is met and kept for later rows: level 0
            // gives 0.5, level 1 gives 2 and level 2 gives 3.5, in em. A level must not be
            // negative, as it serves as an index.
            while (indents.size() <= size_t(row.level))
                indents.push_back(QString::number(0.5 + double(indents.size()) * 1.5).toUtf8());
            html << utf8(groupStart) << utf8(indents[size_t(row.level)]) << "em\">";
            html.text(row.label, Escape::Html);
            html << "</td></tr>\n";
            continue;
        }
        cellsRow(row.texts);
    }
    html << "</tbody>\n";
    if (table.hasFooter()) {
        html << "<tfoot>\n";
        // The footer goes through the same cells as the rows, so its figures line up with their
        // columns and get the same mark as text.
        cellsRow(table.footer);
        html << "</tfoot>\n";
    }
    html << "</table>\n</body>\n</html>\n";
    html.flush();
}

// The layout QXmlStreamWriter gives with automatic formatting, written directly: an element per
// line, indented by four spaces a level, an element without content closed in its start tag.
void XmlWriter::writeTable(const ExportTable &table, QIODevice &out, ExportProgress *) const
{
    ByteOut xml(out);
    auto attribute = [&](std::string_view name, QStringView value) {
        xml << ' ' << name << "=\"";
        xml.text(value, Escape::XmlAttribute);
        xml << '"';
    };
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<grid";
    attribute("title", table.title);
    xml << ">\n    <columns";
    // Without columns the start tag is closed at once, and the end tag below is left out under the
    // same condition. The two tests must agree or the XML is not well formed; rows and footer
    // follow the same pattern.
    if (table.columns.empty())
        xml << "/>\n";
    else
        xml << ">\n";
    // One entry for each column, in the order of table.columns, so that the loops over cells find
    // both by the column's index.
    std::vector<bool> typed;
    std::vector<QByteArray> fields; // each column's field, escaped once
    for (const ExportColumn &c : table.columns) {
        xml << "        <column";
        attribute("field", c.fieldName);
        attribute("caption", c.caption);
        attribute("type", typeName(c));
        xml << "/>\n";
        typed.push_back(typeName(c) != QLatin1String("text"));
        fields.push_back(escaped(c.fieldName, Escape::XmlAttribute));
    }
    if (!table.columns.empty()) xml << "    </columns>\n";
    xml << "    <rows";
    if (table.rows.empty())
        xml << "/>\n";
    else
        xml << ">\n";
    for (size_t i = 0; i < table.rows.size(); ++i) {
        // A typed cell needs the text shown and the value behind it, so this writer asks for both,
        // while the HTML and text writers ask for texts alone.
        const ExportRow row = table.rows.at(i, ExportRows::Need::All);
        xml << "        <row level=\"" << utf8(QByteArray::number(row.level)) << '"';
        if (row.group) {
            xml << " group=\"true\">";
            xml.text(row.label, Escape::XmlText);
            xml << "</row>\n";
            continue;
        }
        if (table.columns.empty()) {
            xml << "/>\n";
            continue;
        }
        xml << ">\n";
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const QString text = row.texts.value(qsizetype(c));
            xml << "            <cell field=\"" << utf8(fields[c]) << '"';
            // A typed cell carries the text as the user sees it in an attribute and the value for
            // programs as its content: text="3,10" beside 3.1. A text cell has its text as content
            // only.
            if (typed[c]) {
                attribute("text", text);
                xml << '>';
                writeMachineText(xml, row.values.value(qsizetype(c)), table.columns[c].type);
            } else {
                xml << '>';
                xml.text(text, Escape::XmlText);
            }
            xml << "</cell>\n";
        }
        xml << "        </row>\n";
    }
    if (!table.rows.empty()) xml << "    </rows>\n";
    if (table.hasFooter()) {
        xml << "    <footer";
        if (table.columns.empty())
            xml << "/>\n";
        else
            xml << ">\n";
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const QString text = table.footer.value(qsizetype(c));
            // There may be fewer figures than columns; a column past their end gets a default one.
            const ExportFigure figure = c < table.figures.size() ? table.figures[c] : ExportFigure();
            xml << "        <cell field=\"" << utf8(fields[c]) << '"';
            if (figure.kind != Summary::None) {
                attribute("summary", summaryName(figure.kind));
                attribute("text", text);
                xml << '>';
                // A count is written as a whole number, any other figure as a floating-point one,
                // whatever the type of the column above it.
                xml.text(machineText(figure.value, figure.kind == Summary::Count ? db::FieldType::Integer
                                                                                 : db::FieldType::Float),
                         Escape::XmlText);
            } else {
                xml << '>';
                xml.text(text, Escape::XmlText);
            }
            xml << "</cell>\n";
        }
        if (!table.columns.empty()) xml << "    </footer>\n";
    }
    xml << "</grid>\n";
    xml.flush();
}

namespace {
// A cell that holds a separator of any reader or a quote goes in quotes, its quotes doubled, so
// that a reader of commas or semicolons keeps it one cell as a reader of tabs does.
void writeTextLine(ByteOut &text, const QStringList &cells)
{
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (c > 0) text << '\t';
        const QString &cell = cells[c];
        // A number's decimal comma ("80,5" in a Polish classroom) splits no cell worth keeping.
        const auto plain = [&cell] {
            // A cell without separators or quotes needs no quotes around it. One with them is
            // still plain when the user's locale reads all of it as a number, so "80,5" goes out
            // bare and "a,b" in quotes.
            if (std::none_of(cell.begin(), cell.end(),
                             [](QChar ch) { return fieldSeparator(ch) || ch == u'"'; }))
                return true;
            // Asked of the locale only when it could be a number: that takes a lock every time.
            if (!std::all_of(cell.begin(), cell.end(), [](QChar ch) {
                    return ch.isDigit() || QStringView(u"+-.,eE \u00A0\u202F").contains(ch);
                }))
                return false;
            bool number = false;
            QLocale().toDouble(cell, &number);
            return number;
        };
        if (plain()) {
            // The apostrophe keeps a spreadsheet from computing the cell. It is decided on the raw
            // cell, before the tabs and line breaks that count as signs are turned into spaces.
            if (formulaLike(cell)) text << '\'';
            text.text(cell, Escape::TextCell);
            continue;
        }
        text << '"';
        // The apostrophes go in first, on the raw text, and the quotes are doubled while it is
        // written: a;=1+1 ends up as "a;'=1+1" in its quotes, and say "hi" as "say ""hi""".
        text.text(safeCellText(cell), Escape::QuotedTextCell);
        text << '"';
    }
    text << "\r\n";
}
} // namespace

void TextWriter::writeTable(const ExportTable &table, QIODevice &out, ExportProgress *) const
{
    ByteOut text(out);
    // The UTF-8 byte order mark, by which Excel knows the encoding of a text file; without it
    // letters beyond ASCII may come out wrong.
    text << "\xEF\xBB\xBF";
    QStringList captions;
    for (const ExportColumn &c : table.columns)
        captions << c.caption;
    writeTextLine(text, captions);
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const ExportRow row = table.rows.at(i, ExportRows::Need::Texts);
        // A group row becomes a line with a single cell, its label, without tabs for the other
        // columns.
        writeTextLine(text, row.group ? QStringList{row.label} : row.texts);
    }
    if (table.hasFooter()) writeTextLine(text, table.footer);
    text.flush();
}

// Gives lines the form TextWriter gives them, but as a string and without the byte order mark,
// which belongs to a file. The lines pass through UTF-8 and back, so a surrogate without its pair
// returns as '?'.
QString textLines(const std::vector<QStringList> &lines)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ByteOut text(buffer);
    for (const QStringList &cells : lines)
        writeTextLine(text, cells);
    text.flush();
    return QString::fromUtf8(bytes);
}

namespace {
[[noreturn]] void cannotCreate(const QString &fileName, const QString &why)
{
    // Both parts are filled in by one arg call, so a percent sign in the file's name is not taken
    // for a place.
    throw EInOutError(QCoreApplication::translate("grid", "Can't create the export output file %1: %2")
                          .arg(QDir::toNativeSeparators(fileName), why));
}
} // namespace

namespace {
ExportProgressMaker &progressMaker()
{
    // Made on the first use, so a call while other static objects are still being set up finds it
    // ready. It is one maker for the whole program.
    static ExportProgressMaker maker;
    return maker;
}
} // namespace

ExportProgressMaker setExportProgress(ExportProgressMaker maker)
{
    // Returns the maker that was set before, so that a caller can put it back when done.
    return std::exchange(progressMaker(), std::move(maker));
}

std::unique_ptr<ExportProgress> exportProgress(const QString &fileName)
{
    // Without a maker there is no progress, and the pointer is null. exportToFile passes it on as
    // it is, so a writer that reports progress must check it first.
    return progressMaker() ? progressMaker()(fileName) : nullptr;
}

ExportNotes exportToFile(const ExportTable &table, const ExportWriter &writer, const QString &fileName)
{
    // Declared first and so destroyed last, after the file and the progress: it covers the whole
    // export.
    const db::LocaleHold locale;
    const std::unique_ptr<ExportProgress> progress = exportProgress(fileName);
    OutputFile file(fileName);
    file.setCancel(table.rows.cancel());
    if (!file.open()) cannotCreate(fileName, file.errorString());
    try {
        // A writer that moves back and forth in its output cannot do so in a pipe or device; other
        // writers write straight into the file.
        if (file.direct() && writer.needsSeek()) {
            // Made whole in a file of its own, then sent into the pipe or device in order.
            QTemporaryFile staged;
            if (!staged.open()) cannotCreate(fileName, staged.errorString());
            writer.write(table, staged, progress.get());
            // The flush brings out write errors still waiting in the buffer, so a damaged copy is
            // not sent on. The seek goes back to the start, since the writer left the position
            // elsewhere.
            if (!staged.flush() || staged.error() != QFileDevice::NoError || !staged.seek(0))
                cannotCreate(fileName, staged.errorString());
            if (!file.copyFrom(staged)) cannotCreate(fileName, file.errorString());
        } else {
            writer.write(table, file, progress.get());
        }
    } catch (const EExportStopped &) {
        file.cancel();
        ExportNotes stopped;
        stopped.stopped = true;
        return stopped;
    }
    if (!file.commit()) cannotCreate(fileName, file.errorString());
    // The notes are read after the writing, since the writer gathers them as it goes.
    return writer.notes();
}

std::unique_ptr<ExportWriter> writerForFile(const QString &fileName)
{
    // Only the part after the last dot counts, in either case: "list.old.Xlsx" gives XLSX. An
    // unknown extension, or none, ends in tab-separated text.
    const QString extension = QFileInfo(fileName).suffix().toUpper();
    if (extension == QLatin1String("HTML") || extension == QLatin1String("HTM"))
        return std::make_unique<HtmlWriter>();
    if (extension == QLatin1String("XML")) return std::make_unique<XmlWriter>();
    if (extension == QLatin1String("XLS")) return std::make_unique<XlsWriter>();
    if (extension == QLatin1String("XLSX")) return std::make_unique<XlsxWriter>();
    if (extension == QLatin1String("PDF")) return std::make_unique<PdfWriter>();
    return std::make_unique<TextWriter>();
}

} // namespace grid
