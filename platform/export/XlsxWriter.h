#pragma once

#include "platform/export/Export.h"

namespace grid {

// An Excel workbook (.xlsx) through libxlsxwriter: numbers and dates as values, a bold header row,
// column widths as on screen, the footer's figures as numbers labelled by their number format;
// views longer than a sheet go on to further sheets (SheetLines).
class XlsxWriter : public ExportWriter {
public:
    static constexpr int RowsPerSheet = 1048576;
    // Fewer rows per sheet make the split seen in a small list.
    explicit XlsxWriter(int rowsPerSheet = RowsPerSheet);

protected:
    void writeTable(const ExportTable &table, QIODevice &out, ExportProgress *progress) const override;

private:
    int m_rowsPerSheet;
};

} // namespace grid
