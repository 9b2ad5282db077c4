#pragma once

#include "platform/export/Export.h"

namespace grid {

class GridView;

// The view's rows in display order (groups, filter, sort), its shown columns in the header's
// order, captions, display texts and the footer's figures. The rows are read from the view as they
// are written: the view must not change while the table is in use.
ExportTable exportTable(const GridView &view, const QString &title);

// The console's follower of an export: asks before a report of over QuietReportPages pages, then
// shows the pages written in a modal window with a Cancel button, once the writing takes a while.
std::unique_ptr<ExportProgress> reportProgressWindow();

} // namespace grid
