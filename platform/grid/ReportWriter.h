#pragma once

#include "platform/grid/GridExport.h"

class QPagedPaintDevice;

namespace grid {

// The view as a printed report: the title and the date on every page, the column captions, group
// bands, the footer's figures, page numbers, the columns fitted to the page's width.
void paintReport(const ExportTable &table, QPagedPaintDevice &device);

// The report as a PDF document.
class PdfWriter : public ExportWriter {
public:
    void write(const ExportTable &table, QIODevice &out) const override;
};

} // namespace grid
