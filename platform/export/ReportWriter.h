#pragma once

#include "platform/export/Export.h"

class QPagedPaintDevice;

namespace grid {

// The view as a printed report: the title and the date on every page, the column captions, group
// bands, the footer's figures, page numbers. Each column is as wide as its content where the page has
// the room, numbers and dates first, which are never cut; texts share what is left, a row growing to
// the lines a text wraps over, and room to spare goes to every column as on screen. Progress, where
// given, is asked first whether so many pages are wanted and told of each page; it stops the report
// with EExportStopped.
void paintReport(const ExportTable &table, QPagedPaintDevice &device, ExportProgress *progress = nullptr);

// The report as a PDF document.
class PdfWriter : public ExportWriter {
protected:
    void writeTable(const ExportTable &table, QIODevice &out, ExportProgress *progress) const override;
};

// A report of more pages than this (a list of some 30,000 lines) is written only when the user
// agrees: it takes a while and makes a document few can use.
constexpr int QuietReportPages = 1000;

} // namespace grid
