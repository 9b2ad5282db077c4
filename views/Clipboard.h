#pragma once

#include <QString>
#include <optional>

namespace grid {
class GridView;
}

// What a copy of a view's rows puts on the clipboard: the rows as lines of text as an export to a
// text file writes them (grid::textLines), and the same cells as an HTML table for programs that
// keep cells apart. A cell a spreadsheet would take for a formula, leading blanks and quotes passed
// over, stays text: in the lines in the safe form with a leading apostrophe (and in quotes where it
// holds a comma, a semicolon or a quote), in the table marked as a text cell.
struct ClipboardRows {
    QString text;
    QString html;
};

// The rows of the view to copy: all rows it lists or only the selected ones, never the row being
// edited; none (nothing to change on the clipboard) when the view lists no row at all.
std::optional<ClipboardRows> rowsForClipboard(const grid::GridView &view, bool allRows);
// Puts the rows on the system clipboard, replacing what was there.
void putOnClipboard(const ClipboardRows &rows);
