#pragma once

#include "common/Exceptions.h"
#include "platform/db/RowStore.h"

#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace grid {

class GridView;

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
    // value is no number or date, for spreadsheets; or both.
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

struct ExportTable {
    QString title;
    std::vector<ExportColumn> columns;
    ExportRows rows;
    QStringList footer; // per column; empty when there is no footer
    bool hasFooter() const { return !footer.isEmpty(); }
};

// The view's rows in display order (groups, filter, sort), its shown columns in the header's
// order, captions, display texts and the footer's figures. The rows are read from the view as they
// are written: the view must not change while the table is in use.
ExportTable exportTable(const GridView &view, const QString &title);

// One file format of the export.
class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    virtual void write(const ExportTable &table, QIODevice &out) const = 0;
    // Whether the writer goes back to fill in what it learns later, so it cannot write into a pipe.
    virtual bool needsSeek() const { return false; }
};

// A standalone HTML5 page: the title, a table with a header row, group rows across the table, the
// footer's figures.
class HtmlWriter : public ExportWriter {
public:
    void write(const ExportTable &table, QIODevice &out) const override;
};

// A UTF-8 XML document: the columns (caption, field, type), then one element per row.
class XmlWriter : public ExportWriter {
public:
    void write(const ExportTable &table, QIODevice &out) const override;
};

// Text for spreadsheets: UTF-8 with a byte-order mark, a line per row, cells split by tabs, CR LF.
class TextWriter : public ExportWriter {
public:
    void write(const ExportTable &table, QIODevice &out) const override;
};

// A workbook sheet's name for the title: no characters sheets refuse, at most 31 of them, and a
// number from the second sheet on.
QString sheetName(const QString &title, int sheet);

// Writes the table to the file through the writer, the file replaced only once all is written; a
// FIFO or a device is written directly. Never a file of a data directory in use. Throws EInOutError
// "Can't create the export output file", the file's name and the reason, when it cannot be written.
void exportToFile(const ExportTable &table, const ExportWriter &writer, const QString &fileName);

// The writer for a file name's extension, in any case: .html and .htm, .xml, .xls, .xlsx, .pdf;
// text for any other.
std::unique_ptr<ExportWriter> writerForFile(const QString &fileName);

} // namespace grid
