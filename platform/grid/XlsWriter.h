#pragma once

#include "platform/grid/GridExport.h"

namespace grid {

// An Excel 97-2003 workbook: BIFF8 records in a compound file. Numbers and dates are written as
// values, texts as shared strings; a bold header row, column widths as on screen, group rows and
// the footer as text rows. Views longer than a sheet's 65,536 rows go on to further sheets.
class XlsWriter : public ExportWriter {
public:
    void write(const ExportTable &table, QIODevice &out) const override;
    bool needsSeek() const override { return true; }
    static constexpr int RowsPerSheet = 65536;
};

} // namespace grid
