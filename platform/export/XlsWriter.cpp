#include "platform/export/XlsWriter.h"

#include "common/Exceptions.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QtEndian>
#include <cstring>

namespace grid {

namespace {
// Little-endian record data.
class Bytes {
public:
    void u8(quint8 v) { m_data.append(char(v)); }
    void u16(quint16 v)
    {
        u8(quint8(v));
        u8(quint8(v >> 8));
    }
    void u32(quint32 v)
    {
        u16(quint16(v));
        u16(quint16(v >> 16));
    }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        u32(quint32(bits));
        u32(quint32(bits >> 32));
    }
    void utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
    // A string with an 8-bit length, always in UTF-16.
    void shortString(const QString &s)
    {
        u8(quint8(s.size()));
        u8(1);
        utf16(s);
    }
    void string(const QString &s)
    {
        u16(quint16(s.size()));
        u8(1);
        utf16(s);
    }
    QByteArray &data() { return m_data; }

private:
    QByteArray m_data;
};

constexpr int MaxRecordData = 8224;

// The BIFF8 records the workbook is made of.
enum class Rec : quint16 {
    Bof = 0x0809,
    Eof = 0x000A,
    CodePage = 0x0042,
    Window1 = 0x003D,
    Font = 0x0031,
    Format = 0x041E,
    Xf = 0x00E0,
    Style = 0x0293,
    BoundSheet = 0x0085,
    Sst = 0x00FC,
    Continue = 0x003C,
    Dimensions = 0x0200,
    ColInfo = 0x007D,
    Window2 = 0x023E,
    Number = 0x0203,
    LabelSst = 0x00FD,
};
// What a BOF record begins.
constexpr quint16 BofWorkbook = 0x0005, BofSheet = 0x0010;
// Number formats of our own: the date and time, then the footer's figures.
constexpr quint16 DateFormat = 164, FigureFormats = 165;

void record(QByteArray &stream, Rec type, const QByteArray &data)
{
    Bytes head;
    head.u16(quint16(type));
    head.u16(quint16(data.size()));
    stream += head.data();
    stream += data;
}

enum Xf : quint16 { XfDefault = 15, XfBold = 16, XfDate = 17, XfInteger = 18, XfFigures = 19 };

QByteArray bof(quint16 kind)
{
    Bytes b;
    b.u16(0x0600);
    b.u16(kind);
    b.u16(0x0DBB);
    b.u16(0x07CC);
    b.u32(0);
    b.u32(0x06);
    return b.data();
}

QByteArray font(bool bold)
{
    Bytes b;
    b.u16(200);          // 10 points
    b.u16(bold ? 1 : 0); // the old bold flag, which readers still look at, beside the weight
    b.u16(0x7FFF);
    b.u16(bold ? 700 : 400);
    b.u16(0);
    b.u8(0);
    b.u8(0);
    b.u8(0);
    b.u8(0);
    b.shortString(QStringLiteral("Arial"));
    return b.data();
}

QByteArray xf(quint16 fontIndex, quint16 format, bool style)
{
    Bytes b;
    b.u16(fontIndex);
    b.u16(format);
    b.u16(style ? 0xFFF5 : 0x0001); // locked; a style has no parent, a cell the Normal style
    b.u8(0x20);                     // bottom aligned
    b.u8(0);
    b.u8(0);
    b.u8(style ? 0 : 0xF8); // a cell's own attributes
    b.u32(0);
    b.u32(0);
    b.u16(0x20C0);
    return b.data();
}

// The shared strings, split over CONTINUE records where a record fills up; a string is never
// split inside its header or a character, and its continuation repeats its flags.
void sst(QByteArray &stream, const QStringList &strings, quint32 total)
{
    QList<QByteArray> records;
    Bytes current;
    current.u32(total);
    current.u32(quint32(strings.size()));
    for (const QString &s : strings) {
        int pos = 0;
        bool first = true;
        while (first || pos < s.size()) {
            const int header = first ? 3 : 1;
            int room = MaxRecordData - int(current.data().size());
            if (room < header + 2 && !(first && s.isEmpty() && room >= header)) {
                records.append(current.data());
                current = Bytes();
                room = MaxRecordData;
            }
            if (first) {
                current.u16(quint16(s.size()));
                current.u8(1);
            } else if (current.data().isEmpty()) {
                current.u8(1);
            }
            const int chars = std::min(int(s.size()) - pos, (MaxRecordData - int(current.data().size())) / 2);
            current.utf16(s.mid(pos, chars));
            pos += chars;
            first = false;
            if (pos < s.size()) {
                records.append(current.data());
                current = Bytes();
            }
        }
    }
    records.append(current.data());
    for (int i = 0; i < records.size(); ++i)
        record(stream, i == 0 ? Rec::Sst : Rec::Continue, records[i]);
}

double excelDate(const QDateTime &dt)
{
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// A cell of a sheet: a number, or a text as its index in the shared strings.
struct Cell {
    quint16 column;
    quint16 xf;
    bool number;
    double value;
    quint32 text;
};

// The records of the workbook stream, gathered and written out in pieces.
class StreamOut {
public:
    StreamOut(QIODevice &out, qint64 start) : m_out(out), m_start(start) {}
    qint64 pos() const { return m_written + m_buffer.size(); }
    void append(const QByteArray &bytes)
    {
        m_buffer += bytes;
        if (m_buffer.size() > 65536) flush();
    }
    void add(Rec type, const QByteArray &data)
    {
        QByteArray r;
        record(r, type, data);
        append(r);
    }
    // A cell record without building its data apart: these are nearly all of a sheet.
    void cell(quint16 row, const Cell &c)
    {
        char r[4 + 14];
        qToLittleEndian<quint16>(quint16(c.number ? Rec::Number : Rec::LabelSst), r);
        qToLittleEndian<quint16>(c.number ? 14 : 10, r + 2);
        qToLittleEndian<quint16>(row, r + 4);
        qToLittleEndian<quint16>(c.column, r + 6);
        qToLittleEndian<quint16>(c.xf, r + 8);
        if (c.number)
            qToLittleEndian<double>(c.value, r + 10);
        else
            qToLittleEndian<quint32>(c.text, r + 10);
        m_buffer.append(r, c.number ? 18 : 14);
        if (m_buffer.size() > 65536) flush();
    }
    void flush()
    {
        if (m_buffer.isEmpty()) return;
        m_out.seek(m_start + m_written);
        m_out.write(m_buffer);
        m_written += m_buffer.size();
        m_buffer.clear();
    }
    // Puts a 32-bit value at a place of the stream already written.
    void patch(qint64 at, quint32 value)
    {
        flush();
        char v[4];
        qToLittleEndian<quint32>(value, v);
        m_out.seek(m_start + at);
        m_out.write(v, 4);
    }

private:
    QIODevice &m_out;
    qint64 m_start;
    qint64 m_written = 0;
    QByteArray m_buffer;
};

constexpr int Sector = 512;

// Makes a compound file of one stream named "Workbook", already written at offset 512 of out:
// pads the stream to whole sectors, then writes the directory, the FAT and its DIFAT after it and
// the header before it.
void finishCompoundFile(QIODevice &out, qint64 streamSize)
{
    constexpr quint32 Free = 0xFFFFFFFF, End = 0xFFFFFFFE, FatSect = 0xFFFFFFFD, DifSect = 0xFFFFFFFC;
    constexpr int PerSector = Sector / 4;
    // Streams under 4,096 bytes would belong in the mini stream; padding keeps to plain sectors.
    const qint64 padded = std::max<qint64>(4096, (streamSize + Sector - 1) / Sector * Sector);
    out.seek(Sector + streamSize);
    out.write(QByteArray(qsizetype(padded - streamSize), '\0'));
    const quint32 streamSectors = quint32(padded / Sector);
    const quint32 dirSector = streamSectors;
    quint32 fatSectors = 1, difSectors = 0;
    for (;;) {
        const quint32 total = streamSectors + 1 + fatSectors + difSectors;
        const quint32 needFat = (total + PerSector - 1) / PerSector;
        const quint32 needDif = needFat > 109 ? (needFat - 109 + PerSector - 2) / (PerSector - 1) : 0;
        if (needFat == fatSectors && needDif == difSectors) break;
        fatSectors = needFat;
        difSectors = needDif;
    }
    const quint32 firstFat = dirSector + 1, firstDif = firstFat + fatSectors;

    auto entry = [](Bytes &dir, const QString &name, quint8 type, quint32 child, quint32 start,
                    quint32 size) {
        QByteArray n(64, '\0');
        for (int i = 0; i < name.size(); ++i)
            qToLittleEndian<quint16>(name[i].unicode(), n.data() + 2 * i);
        dir.data().append(n);
        dir.u16(quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2));
        dir.u8(type);
        dir.u8(1); // black
        dir.u32(0xFFFFFFFF);
        dir.u32(0xFFFFFFFF);
        dir.u32(child);
        dir.data().append(QByteArray(16 + 4 + 16, '\0'));
        dir.u32(start);
        dir.u32(size);
        dir.u32(0);
    };
    Bytes dir;
    entry(dir, QStringLiteral("Root Entry"), 5, 1, End, 0);
    entry(dir, QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, quint32(padded));
    entry(dir, QString(), 0, 0xFFFFFFFF, 0, 0);
    entry(dir, QString(), 0, 0xFFFFFFFF, 0, 0);
    out.write(dir.data());

    // The FAT: the stream's chain, the directory, then the FAT's and the DIFAT's own sectors.
    Bytes fat;
    const quint64 entries = quint64(fatSectors) * PerSector;
    for (quint64 s = 0; s < entries; ++s) {
        quint32 v = Free;
        if (s < streamSectors)
            v = s + 1 < streamSectors ? quint32(s + 1) : End;
        else if (s == dirSector)
            v = End;
        else if (s >= firstFat && s < firstFat + fatSectors)
            v = FatSect;
        else if (s >= firstDif && s < firstDif + difSectors)
            v = DifSect;
        fat.u32(v);
        if (fat.data().size() >= 65536) {
            out.write(fat.data());
            fat.data().clear();
        }
    }
    out.write(fat.data());
    // FAT sectors past the header's 109 are listed in DIFAT sectors, 127 and a link each.
    for (quint32 d = 0; d < difSectors; ++d) {
        Bytes dif;
        for (quint32 i = 0; i < PerSector - 1; ++i) {
            const quint32 fatIndex = 109 + d * (PerSector - 1) + i;
            dif.u32(fatIndex < fatSectors ? firstFat + fatIndex : Free);
        }
        dif.u32(d + 1 < difSectors ? firstDif + d + 1 : End);
        out.write(dif.data());
    }

    Bytes header;
    header.data().append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.data().append(QByteArray(16, '\0'));
    header.u16(0x003E);
    header.u16(0x0003);
    header.u16(0xFFFE);
    header.u16(9);
    header.u16(6);
    header.data().append(QByteArray(6, '\0'));
    header.u32(0);
    header.u32(fatSectors);
    header.u32(dirSector);
    header.u32(0);
    header.u32(4096);
    header.u32(End);
    header.u32(0);
    header.u32(difSectors ? firstDif : End);
    header.u32(difSectors);
    for (quint32 i = 0; i < 109; ++i)
        header.u32(i < fatSectors ? firstFat + i : Free);
    out.seek(0);
    out.write(header.data());
}
} // namespace

XlsWriter::XlsWriter(int rowsPerSheet) : m_rowsPerSheet(std::clamp(rowsPerSheet, 2, RowsPerSheet)) {}

namespace {
// The shared strings: every text of the workbook once, in the order first used.
struct SharedStrings {
    QStringList strings;
    QHash<QString, quint32> index;
    quint32 uses = 0;
    int cut = 0;           // texts cut to a cell's limit, counted while gathering
    bool gathering = true; // the first pass, which meets each text once

    quint32 add(const QString &text)
    {
        ++uses;
        if (gathering && text.size() > MaxCellText) ++cut;
        const QString s = cellText(text);
        auto it = index.constFind(s);
        if (it != index.cend()) return *it;
        const quint32 i = quint32(strings.size());
        strings << s;
        index.insert(s, i);
        return i;
    }
};

// The cells of the sheets' lines: the header, a row, or the footer.
class LineCells {
public:
    LineCells(const ExportTable &table, SharedStrings &strings)
        : m_table(table), m_strings(strings), m_columns(quint16(std::min<size_t>(table.columns.size(), 256))),
          m_figureXf(m_columns, XfBold)
    {
        // The footer's figures as numbers, each with its label as its number format.
        for (quint16 c = 0; c < m_columns && c < table.figures.size(); ++c) {
            if (table.figures[c].value.isNull()) continue;
            const QString format = figureFormat(table.figures[c]);
            if (!m_figureFormats.contains(format)) m_figureFormats << format;
            m_figureXf[c] = quint16(XfFigures + m_figureFormats.indexOf(format));
        }
    }
    quint16 columns() const { return m_columns; }
    const QStringList &figureFormats() const { return m_figureFormats; }

    const std::vector<Cell> &header()
    {
        m_line.clear();
        for (quint16 c = 0; c < m_columns; ++c)
            m_line.push_back({c, XfBold, false, 0, m_strings.add(m_table.columns[c].caption)});
        return m_line;
    }
    const std::vector<Cell> &of(const SheetLines &lines)
    {
        return lines.footer() ? footer() : row(lines.row());
    }

private:
    const std::vector<Cell> &row(const ExportRow &row)
    {
        m_line.clear();
        if (row.group) {
            if (m_columns > 0) m_line.push_back({0, XfBold, false, 0, m_strings.add(row.label)});
            return m_line;
        }
        for (quint16 c = 0; c < m_columns; ++c) {
            const ExportColumn &col = m_table.columns[c];
            const QVariant v = row.values.value(c);
            if (!col.imageCombo && !v.isNull() && col.type == db::FieldType::DateTime) {
                const QDateTime when = v.toDateTime();
                if (spreadsheetDate(when)) {
                    m_line.push_back({c, XfDate, true, excelDate(when), 0});
                    continue;
                }
            }
            if (!col.imageCombo && !v.isNull() &&
                (col.type == db::FieldType::Float || col.type == db::FieldType::Integer ||
                 col.type == db::FieldType::AutoInc)) {
                m_line.push_back(
                    {c, col.type == db::FieldType::Float ? XfDefault : XfInteger, true, v.toDouble(), 0});
                continue;
            }
            const QString text = row.texts.value(c);
            if (!text.isEmpty()) m_line.push_back({c, XfDefault, false, 0, m_strings.add(text)});
        }
        return m_line;
    }
    const std::vector<Cell> &footer()
    {
        m_line.clear();
        for (quint16 c = 0; c < m_columns; ++c) {
            const QVariant figure = c < m_table.figures.size() ? m_table.figures[c].value : QVariant();
            if (!figure.isNull())
                m_line.push_back({c, m_figureXf[c], true, figure.toDouble(), 0});
            else if (!m_table.footer.value(c).isEmpty())
                m_line.push_back({c, XfBold, false, 0, m_strings.add(m_table.footer.value(c))});
        }
        return m_line;
    }

    const ExportTable &m_table;
    SharedStrings &m_strings;
    quint16 m_columns;
    QStringList m_figureFormats;
    std::vector<quint16> m_figureXf;
    std::vector<Cell> m_line;
};

// The first pass: the shared strings, and each sheet's count of lines below its header, which its
// dimensions give before its cells.
std::vector<size_t> gatherSheets(const ExportTable &table, size_t perSheet, LineCells &cells)
{
    std::vector<size_t> sheetLines{0};
    cells.header();
    for (SheetLines lines(table, perSheet, ExportRows::Need::Values); lines.next();) {
        if (size_t(lines.sheet()) == sheetLines.size()) {
            sheetLines.push_back(0);
            cells.header();
        }
        ++sheetLines.back();
        cells.of(lines);
    }
    return sheetLines;
}

// The records of the workbook's globals, before the sheets: its code page, window, fonts, number
// formats, cell formats, style and sheets, then the shared strings. Gives where each sheet's
// BOUNDSHEET record holds the sheet's offset, to be filled in once the sheet is written.
QByteArray workbookGlobals(const ExportTable &table, int sheets, const QStringList &figureFormats,
                           const SharedStrings &strings, std::vector<qint64> &sheetOffsetAt)
{
    QByteArray globals;
    record(globals, Rec::Bof, bof(BofWorkbook));
    {
        Bytes b;
        b.u16(1200); // UTF-16
        record(globals, Rec::CodePage, b.data());
    }
    {
        Bytes b;
        // The window's place and size, its flags, the selected and first tab, the tab bar's width.
        for (const int v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258})
            b.u16(quint16(v));
        record(globals, Rec::Window1, b.data());
    }
    for (int i = 0; i < 4; ++i)
        record(globals, Rec::Font, font(false));
    record(globals, Rec::Font, font(true)); // font 5: there is no font 4
    auto format = [&](quint16 index, const QString &code) {
        Bytes b;
        b.u16(index);
        b.string(code);
        record(globals, Rec::Format, b.data());
    };
    format(DateFormat, QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    for (int i = 0; i < figureFormats.size(); ++i)
        format(quint16(FigureFormats + i), figureFormats[i]);
    for (int i = 0; i < XfDefault; ++i)
        record(globals, Rec::Xf, xf(0, 0, true));
    // From XfDefault on, in the order of their numbers.
    struct CellXf {
        quint16 font, format;
    };
    static constexpr CellXf CellXfs[] = {{0, 0}, {5, 0}, {0, DateFormat}, {0, 1}};
    for (const CellXf &x : CellXfs)
        record(globals, Rec::Xf, xf(x.font, x.format, false));
    for (int i = 0; i < figureFormats.size(); ++i)
        record(globals, Rec::Xf, xf(5, quint16(FigureFormats + i), false));
    {
        Bytes b;
        b.u16(0x8000); // the built-in Normal style, of the first style XF
        b.u8(0);
        b.u8(0xFF);
        record(globals, Rec::Style, b.data());
    }
    for (int s = 0; s < sheets; ++s) {
        Bytes b;
        b.u32(0); // the sheet's offset, filled in once it is known
        b.u8(0);
        b.u8(0);
        b.shortString(sheetName(table.title, s));
        sheetOffsetAt.push_back(globals.size() + 4);
        record(globals, Rec::BoundSheet, b.data());
    }
    sst(globals, strings.strings, strings.uses);
    record(globals, Rec::Eof, {});
    return globals;
}

// A sheet's records before its cells: its dimensions, the columns' widths and its window; the
// first sheet is the one selected.
void sheetStart(StreamOut &stream, const ExportTable &table, quint16 columns, int sheet, size_t lines)
{
    stream.add(Rec::Bof, bof(BofSheet));
    {
        Bytes b;
        b.u32(0);
        b.u32(quint32(1 + lines));
        b.u16(0);
        b.u16(columns);
        b.u16(0);
        stream.add(Rec::Dimensions, b.data());
    }
    for (quint16 c = 0; c < columns; ++c) {
        Bytes b;
        b.u16(c);
        b.u16(c);
        // Screen pixels to 1/256 of a character's width, about 7 pixels at 10 points.
        b.u16(quint16(std::clamp(table.columns[c].width * 256 / 7 + 256, 256, 255 * 256)));
        b.u16(XfDefault);
        b.u16(0);
        b.u16(0);
        stream.add(Rec::ColInfo, b.data());
    }
    {
        Bytes b;
        b.u16(sheet == 0 ? 0x06B6 : 0x04B6);
        b.u16(0);
        b.u16(0);
        b.u32(64);
        b.u16(0);
        b.u16(0);
        b.u32(0);
        stream.add(Rec::Window2, b.data());
    }
}
} // namespace

void XlsWriter::writeTable(const ExportTable &table, QIODevice &out, ExportProgress *) const
{
    // The shared strings must come before the sheets: a first pass over the rows gathers them, a
    // second writes the cells, so the rows are never all held at once.
    if (out.isSequential()) throw EInOutError(QStringLiteral("Can't create the export output file"));
    m_notes = ExportNotes();
    SharedStrings strings;
    LineCells cells(table, strings);
    const size_t perSheet = size_t(m_rowsPerSheet) - 1; // a header on each
    const std::vector<size_t> sheetLines = gatherSheets(table, perSheet, cells);
    strings.gathering = false;
    m_notes.cutCells = strings.cut;
    const int sheets = int(sheetLines.size());
    std::vector<qint64> sheetOffsetAt;
    const QByteArray globals = workbookGlobals(table, sheets, cells.figureFormats(), strings, sheetOffsetAt);

    // The stream follows the compound file's header sector, which is written last.
    out.seek(0);
    out.write(QByteArray(Sector, '\0'));
    StreamOut stream(out, Sector);
    stream.append(globals);
    auto beginSheet = [&](int s) {
        stream.patch(sheetOffsetAt[size_t(s)], quint32(stream.pos()));
        sheetStart(stream, table, cells.columns(), s, sheetLines[size_t(s)]);
        for (const Cell &cell : cells.header())
            stream.cell(0, cell);
    };
    beginSheet(0);
    int sheet = 0;
    for (SheetLines lines(table, perSheet, ExportRows::Need::Values); lines.next();) {
        if (lines.sheet() != sheet) {
            stream.add(Rec::Eof, {});
            beginSheet(++sheet);
        }
        for (const Cell &cell : cells.of(lines))
            stream.cell(quint16(lines.line()), cell);
    }
    stream.add(Rec::Eof, {});
    stream.flush();
    finishCompoundFile(out, stream.pos());
    if (sheets > 1) {
        for (int s = 0; s < sheets; ++s)
            m_notes.sheets << sheetName(table.title, s);
        m_notes.rowsPerSheet = m_rowsPerSheet;
    }
}

} // namespace grid
