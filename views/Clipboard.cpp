#include "views/Clipboard.h"

#include "platform/db/DisplayFormat.h"
#include "platform/export/Export.h"
#include "platform/grid/GridView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

std::optional<ClipboardRows> rowsForClipboard(const grid::GridView &view, bool allRows)
{
    const std::vector<QModelIndex> rows = view.listedRows();
    if (rows.empty()) return std::nullopt;
    const db::DataSet *ds = view.dataSet();
    const int edited = ds && ds->isEditing() ? ds->recNo() : -1;
    ClipboardRows out;
    std::vector<QStringList> lines;
    out.html = QStringLiteral("<table>");
    for (const QModelIndex &row : rows) {
        const int record = view.gridModel()->recordOf(row);
        if (record >= 0 && record == edited) continue;
        if (!allRows && !view.isRowSelected(row)) continue;
        QStringList cells = view.rowTexts(row);
        // Pasted into a terminal or a spreadsheet, a control character would act rather than show.
        for (QString &cell : cells)
            cell = db::withoutControls(cell);
        lines.push_back(cells);
        out.html += QStringLiteral("<tr>");
        for (const QString &cell : lines.back())
            out.html += grid::htmlCell(cell);
        out.html += QStringLiteral("</tr>");
    }
    out.html += QStringLiteral("</table>");
    // The lines as an exported text has them, so that a cell's tab or line break splits no row.
    out.text = grid::textLines(lines);
    return out;
}

void putOnClipboard(const ClipboardRows &rows)
{
    auto *mime = new QMimeData;
    mime->setText(rows.text);
    // An empty copy leaves plain text only: there is no table to paste.
    if (!rows.text.isEmpty())
        mime->setHtml(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + rows.html +
                      QStringLiteral("</body></html>"));
    QGuiApplication::clipboard()->setMimeData(mime);
}
