#pragma once

#include "platform/export/Export.h"

namespace grid {

// An Excel 97-2003 workbook: BIFF8 records in a compound file. Numbers and dates are written as
// values, texts as shared strings; a bold header row, column widths as on screen, group rows as
// text, the footer's figures as numbers labelled by their number format. Views longer than a
// sheet's 65,536 rows go on to further sheets (SheetLines).
class XlsWriter : public ExportWriter {
public:
    static constexpr int RowsPerSheet = 65536;
    // Fewer rows per sheet make the split seen in a small list.
    explicit XlsWriter(int rowsPerSheet = RowsPerSheet);
    bool needsSeek() const override { return true; }

protected:
    void writeTable(const ExportTable &table, QIODevice &out, ExportProgress *progress) const override;

private:
    int m_rowsPerSheet;
};

} // namespace grid
