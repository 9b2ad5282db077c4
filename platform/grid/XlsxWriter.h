#pragma once

#include "platform/grid/GridExport.h"

namespace grid {

// An Excel workbook (.xlsx) through libxlsxwriter: numbers and dates as values, a bold header row,
// column widths as on screen; views longer than a sheet go on to further sheets.
class XlsxWriter : public ExportWriter {
public:
    void write(const ExportTable &table, QIODevice &out) const override;
    static constexpr int RowsPerSheet = 1048576;
};

} // namespace grid
