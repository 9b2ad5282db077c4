/*
 * Lays a table out as pages on a paged device, measuring everything from the device's own font
 * metrics, so one layout serves any resolution. The page count is fixed before painting starts,
 * because the follower is asked about it and each page prints it. Rows are then fetched one at a
 * time as they are painted, and a stop by the follower or the cancel flag leaves by exception,
 * possibly partway through the document. The PDF writer only sets up the document, which must be
 * done before the layout reads its size.
 */
#include "platform/export/ReportWriter.h"

#include "common/Exceptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>

namespace grid {

void paintReport(const ExportTable &table, QPagedPaintDevice &device, ExportProgress *progress)
{
    QFont body(QStringLiteral("Sans Serif"), 8);
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(13);
    const QFontMetrics fm(body, &device);
    const int rowHeight = fm.height() * 3 / 2;
    const int pad = fm.averageCharWidth() / 2 + 1;
    const QRect area(0, 0, device.width(), device.height());
    const int top = QFontMetrics(title, &device).height() + fm.height() * 2 + rowHeight;
    const int bottom = area.bottom() - fm.height() * 2;
    // At least one row, since the page count divides by this. With 2900 units between top and
    // bottom and rows of 50, a page takes 58.
    const int perPage = std::max(1, (bottom - top) / rowHeight);
    const size_t lines = table.rows.size() + (table.hasFooter() ? 1 : 0);
    // Rounded up: 117 lines at 58 a page give (117 + 57) / 58 = 3 pages. An empty table still gets
    // one page, with its head.
    const int pages = std::max(1, int((lines + size_t(perPage) - 1) / size_t(perPage)));
    // Asked before the painter begins: a printer given no page prints nothing.
    if (progress && !progress->confirmPages(pages)) throw EExportStopped(QString());
    QPainter p(&device);
    if (!p.isActive()) throw EInOutError(QStringLiteral("Can't create the export output file"));
    p.setFont(body);
    auto pageDone = [&](int done) {
        if (progress && !progress->progress(done, pages)) throw EExportStopped(QString());
    };
    // Screen widths, scaled to fill the page's width.
    int total = 0;
    for (const ExportColumn &c : table.columns)
        total += std::max(1, c.width);
    std::vector<QRect> cells;
    int x = 0;
    for (const ExportColumn &c : table.columns) {
        // Rounded down, so the columns never pass the page's edge: three of equal width on 1000
        // units get 333 each. A width below 1 counts as 1 here and in the total alike.
        const int w = total ? int(qint64(area.width()) * std::max(1, c.width) / total) : 0;
        cells.emplace_back(x, 0, w, rowHeight);
        x += w;
    }
    // Taken once, so every page carries the same time.
    const QString printed = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    auto drawCells = [&](int y, const QStringList &texts, bool strong) {
        p.setFont(strong ? bold : body);
        for (size_t c = 0; c < cells.size(); ++c) {
            const QRect r = cells[c].translated(0, y).adjusted(pad, 0, -pad, 0);
            const Qt::Alignment align =
                (table.columns[c].rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            // A row with fewer texts than columns leaves the rest blank; a text too wide for its
            // cell ends in an ellipsis.
            p.drawText(r, align,
                       p.fontMetrics().elidedText(texts.value(qsizetype(c)), Qt::ElideRight, r.width()));
        }
    };
    auto pageHead = [&](int page) {
        p.setFont(title);
        p.drawText(QRect(0, 0, area.width(), p.fontMetrics().height()), Qt::AlignLeft | Qt::AlignVCenter,
                   table.title);
        p.setFont(body);
        const int y = QFontMetrics(title, &device).height();
        p.drawText(QRect(0, y, area.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, printed);
        p.drawText(QRect(0, bottom + fm.height() / 2, area.width(), fm.height()), Qt::AlignHCenter,
                   QCoreApplication::translate("grid", "Page %1 of %2").arg(page).arg(pages));
        const int headY = top - rowHeight;
        p.fillRect(QRect(0, headY, area.width(), rowHeight), QColor(0xE8, 0xE8, 0xE8));
        QStringList captions;
        for (const ExportColumn &c : table.columns)
            captions << c.caption;
        drawCells(headY, captions, true);
    };
    int page = 1;
    pageDone(0);
    pageHead(page);
    int y = top;
    for (size_t i = 0; i < lines; ++i) {
        // Breaks after perPage rows, the figure the page count was made from, so the last page's
        // number matches the total printed.
        if (y + rowHeight > top + perPage * rowHeight) {
            pageDone(page);
            device.newPage();
            pageHead(++page);
            y = top;
        }
        // Reached only with a footer, which counts as one more line after the rows.
        if (i == table.rows.size()) {
            p.setPen(Qt::black);
            p.drawLine(0, y, area.width(), y);
            drawCells(y, table.footer, true);
            y += rowHeight;
            continue;
        }
        const ExportRow row = table.rows.at(i, ExportRows::Need::Texts);
        if (row.group) {
            p.fillRect(QRect(0, y, area.width(), rowHeight), QColor(0xF2, 0xF2, 0xF2));
            p.setFont(bold);
            const int indent = pad + row.level * fm.averageCharWidth() * 3;
            p.drawText(QRect(indent, y, area.width() - indent, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       row.label);
        } else {
            drawCells(y, row.texts, false);
        }
        y += rowHeight;
    }
    // The loop reports a page only when another follows, so the last is reported here.
    pageDone(pages);
}

void PdfWriter::writeTable(const ExportTable &table, QIODevice &out, ExportProgress *progress) const
{
    QPdfWriter pdf(&out);
    pdf.setResolution(300);
    pdf.setTitle(table.title);
    pdf.setCreator(QCoreApplication::applicationName());
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // Turned before the layout, which takes the page's width and height from the device.
    pdf.setPageOrientation(table.columns.size() > 6 ? QPageLayout::Landscape : QPageLayout::Portrait);
    pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    paintReport(table, pdf, progress);
}

} // namespace grid
