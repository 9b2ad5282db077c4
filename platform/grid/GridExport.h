#pragma once

#include "platform/db/RowStore.h"

#include <QStringList>
#include <QVariant>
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

struct ExportTable {
    QString title;
    std::vector<ExportColumn> columns;
    std::vector<ExportRow> rows;
    QStringList footer; // per column; empty when there is no footer
    bool hasFooter() const { return !footer.isEmpty(); }
};

// The view's rows in display order (groups, filter, sort), its shown columns in the header's
// order, captions, display texts and the footer's figures.
ExportTable exportTable(const GridView &view, const QString &title);

// One file format of the export.
class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    virtual void write(const ExportTable &table, QIODevice &out) const = 0;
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

// Writes the table to the file through the writer, the file replaced only once all is written.
// Throws EInOutError "Can't create the export output file" when it cannot be written.
void exportToFile(const ExportTable &table, const ExportWriter &writer, const QString &fileName);

} // namespace grid
