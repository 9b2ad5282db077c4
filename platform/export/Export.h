#pragma once

#include "common/Exceptions.h"
#include "platform/db/RowStore.h"
#include "platform/export/Summary.h"

#include <QStringList>
#include <QVariant>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace grid {

// What an export writes: the view as the user sees it, with every group open.
struct ExportColumn {
    QString fieldName;
    QString caption;
    db::FieldType type = db::FieldType::Text;
    bool imageCombo = false; // the value shows as its item's text, never as a number
    int width = 64;          // pixels on screen
    bool rightAligned = false;
};

struct ExportRow {
    bool group = false;
    int level = 0;       // group depth: records sit below their groups' levels
    QString label;       // a group row's "caption : value"
    QStringList texts;   // a record's display texts, one per column
    QVariantList values; // a record's stored values, one per column
};

// The rows of an export: kept in the table, or made one at a time from the view while a writer
// asks for them, so a long list is never held twice in memory.
class ExportRows {
public:
    // What a writer takes of a line: texts only, for documents; values, with texts only where a
    // value is no number or date a spreadsheet holds, for spreadsheets; or both.
    enum class Need { All, Texts, Values };
    using Fetch = std::function<ExportRow(size_t, Need)>;
    size_t size() const { return m_count + m_rows.size(); }
    bool empty() const { return size() == 0; }
    ExportRow operator[](size_t i) const { return at(i, Need::All); }
    // Ends the export silently (EAbort) once the cancel flag is set.
    ExportRow at(size_t i, Need need) const
    {
        if (m_cancel && m_cancel->load()) Abort();
        return i < m_count ? m_fetch(i, need) : m_rows[i - m_count];
    }
    void setCancel(const std::atomic<bool> *cancel) { m_cancel = cancel; }
    const std::atomic<bool> *cancel() const { return m_cancel; }
    // A row after those of the source.
    void push_back(ExportRow row) { m_rows.push_back(std::move(row)); }
    void setSource(size_t count, Fetch fetch)
    {
        m_rows.clear();
        m_count = count;
        m_fetch = std::move(fetch);
    }

private:
    size_t m_count = 0;
    Fetch m_fetch;
    std::vector<ExportRow> m_rows;
    const std::atomic<bool> *m_cancel = nullptr;
};

// A footer figure as spreadsheets and XML keep it: the number behind the grid's text.
struct ExportFigure {
    Summary kind = Summary::None;
    QString label;    // the grid's label of it: "Count", "Avg"
    QVariant value;   // the count or the average; null where there is none
    int decimals = 0; // the most the grid shows
};

struct ExportTable {
    QString title;
    std::vector<ExportColumn> columns;
    ExportRows rows;
    QStringList footer;                // per column; empty when there is no footer
    std::vector<ExportFigure> figures; // per column beside the footer's texts; may be empty
    // Of the rows' values, those not as stored: texts cut when read, values out of range.
    int shortenedTexts = 0;
    int outOfRange = 0;
    bool hasFooter() const { return !footer.isEmpty(); }
};

// What a writer did that the user is told of.
struct ExportNotes {
    QStringList sheets;     // a workbook's sheets, when the rows did not fit on one
    int rowsPerSheet = 0;   // theirs, the header row included
    int cutCells = 0;       // texts cut to the most a spreadsheet cell holds
    int shortenedTexts = 0; // texts cut to their fields' lengths when they were read
    int outOfRange = 0;     // numbers and dates out of range, left empty
    bool stopped = false;   // the user did not want it or stopped it: nothing was written
};
// The notes as sentences for the user; empty when there is nothing to say. cutRemark tells of
// every value the file does not hold as stored.
QString sheetsRemark(const ExportNotes &notes);
QString cutRemark(const ExportNotes &notes);

// Follows a long export for the user, who may stop it. Asked before a report of many pages is
// written, then told of each page.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    // Before the first page of a report: false writes nothing.
    virtual bool confirmPages(int pages) = 0;
    // Done of Total pages written; false stops the export.
    virtual bool progress(int done, int total) = 0;
};

// Ends an export that its ExportProgress stopped: exportToFile then writes nothing and says so in
// its notes.
QX_EXCEPTION_CLASS(EExportStopped, EAbort);

// Makes the follower of each export into a file; one that makes none lets every export run
// without a word, as a tool without a display needs, and so does the default, an empty maker. The
// console sets its own (grid::reportProgressWindow); the maker replaced is returned.
using ExportProgressMaker = std::function<std::unique_ptr<ExportProgress>(const QString &fileName)>;
ExportProgressMaker setExportProgress(ExportProgressMaker maker);
// The follower of an export or a print into the file (empty for a printer): the maker's, or none.
std::unique_ptr<ExportProgress> exportProgress(const QString &fileName);

// One file format of the export.
class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    // Progress, where given, follows a writer that can say how far it is and stops it when asked.
    void write(const ExportTable &table, QIODevice &out, ExportProgress *progress = nullptr) const
    {
        writeTable(table, out, progress);
        m_notes.shortenedTexts = table.shortenedTexts;
        m_notes.outOfRange = table.outOfRange;
    }
    // Whether the writer goes back to fill in what it learns later, so it cannot write into a pipe.
    virtual bool needsSeek() const { return false; }
    // What the last write did that the user is told of.
    const ExportNotes &notes() const { return m_notes; }

protected:
    virtual void writeTable(const ExportTable &table, QIODevice &out, ExportProgress *progress) const = 0;
    mutable ExportNotes m_notes;
};

// A standalone HTML5 page: the title, a table with a header row, group rows across the table, the
// footer's figures. A cell a spreadsheet program would take for a formula is marked as text for it.
class HtmlWriter : public ExportWriter {
protected:
    void writeTable(const ExportTable &table, QIODevice &out, ExportProgress *progress) const override;
};

// A UTF-8 XML document: the columns (caption, field, type), then one element per row. A cell of a
// typed column (integer, number, datetime) holds its value in a form programs read ("83.47",
// "2026-10-01T09:15:00") and the grid's text in its text attribute; so do the footer's figures.
class XmlWriter : public ExportWriter {
protected:
    void writeTable(const ExportTable &table, QIODevice &out, ExportProgress *progress) const override;
};

// Text for spreadsheets: UTF-8 with a byte-order mark, a line per row (textLines).
class TextWriter : public ExportWriter {
protected:
    void writeTable(const ExportTable &table, QIODevice &out, ExportProgress *progress) const override;
};

// Lines of text for spreadsheets, as the text writer writes them and the clipboard holds them:
// cells split by tabs, CR LF after each line; a tab or a line break inside a cell becomes a space,
// so it splits neither, and a cell a spreadsheet would take for a formula is in the safe form that
// keeps it text. A cell holding a comma, a semicolon or a double quote goes in double quotes, its
// own doubled, as a reader of comma-separated values (a .csv file may be read so) keeps it whole.
QString textLines(const std::vector<QStringList> &lines);

// A workbook sheet's name for the title: no characters sheets refuse, at most 31 of them, and a
// number from the second sheet on.
QString sheetName(const QString &title, int sheet);

// The most characters a spreadsheet cell holds.
constexpr int MaxCellText = 32767;
// A text as a spreadsheet cell holds it: cut to MaxCellText, never inside a character.
QString cellText(const QString &text);
// Whether a workbook holds the date as a date: from 1 March 1900, where its day numbers start
// counting right, to the end of the year 9999.
bool spreadsheetDate(const QDateTime &when);
// A footer figure's number format: its label before the number, the grid's decimals after it.
QString figureFormat(const ExportFigure &figure);

// A workbook's lines: the table's rows, then its footer, on sheets of at most perSheet lines below
// each sheet's header row. A sheet that continues another starts with the group rows open at that
// point, so its first rows say whose rows follow.
class SheetLines {
public:
    SheetLines(const ExportTable &table, size_t perSheet, ExportRows::Need need);
    // Moves to the next line; false after the last.
    bool next();
    int sheet() const { return m_sheet; }
    size_t line() const { return m_line; } // 1 for the line below the header
    bool footer() const { return m_footer; }
    const ExportRow &row() const { return m_row; }

private:
    const ExportTable &m_table;
    size_t m_perSheet;
    ExportRows::Need m_need;
    size_t m_next = 0;
    int m_sheet = 0;
    size_t m_line = 0;
    bool m_footer = false;
    ExportRow m_row;
    std::vector<ExportRow> m_open;   // the group rows open at this point, outermost first
    std::deque<ExportRow> m_pending; // due before the next row: the groups repeated, then the row
};

// Whether a spreadsheet would take the text for a formula: past any leading blanks and quotes,
// which a spreadsheet passes over too, it starts with =, +, -, @, a tab or a carriage return and is
// no number.
bool formulaLike(QStringView text);
// A cell of text for spreadsheets: a formula-like one gets the leading apostrophe that keeps it
// text, and so does a formula-like part after a comma or a semicolon, where a reader of those
// starts a field.
QString safeCellText(const QString &text);
// An HTML table cell with the given attributes: a formula-like text is marked as a text cell for
// spreadsheet programs, which a browser ignores.
QString htmlCell(const QString &text, const QString &attributes = {});

// Writes the table to the file through the writer, the file replaced only once all is written; a
// FIFO or a device is written directly. Never a file of a data directory in use. Throws EInOutError
// "Can't create the export output file", the file's name and the reason, when it cannot be written.
// Gives the writer's notes; stopped, when the export's follower stopped it and the file stayed as
// it was.
ExportNotes exportToFile(const ExportTable &table, const ExportWriter &writer, const QString &fileName);

// The writer for a file name's extension, in any case: .html and .htm, .xml, .xls, .xlsx, .pdf;
// text for any other.
std::unique_ptr<ExportWriter> writerForFile(const QString &fileName);

} // namespace grid
