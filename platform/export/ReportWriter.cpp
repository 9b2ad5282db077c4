#include "platform/export/ReportWriter.h"

#include "common/Exceptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>

namespace grid {

namespace {
// A text broken into lines of at most Width, at word boundaries where it can be: at most MaxLines,
// the last cut with an ellipsis where more would be needed.
QStringList wrapped(const QString &text, const QFont &font, QPaintDevice &device, int width, int maxLines)
{
    QTextLayout layout(text, font, &device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int start = line.textStart();
        if (int(lines.size()) + 1 == maxLines && start + line.textLength() < text.size()) {
            lines << QFontMetrics(font, &device).elidedText(text.mid(start), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Whether a column holds numbers, dates or the items of a list: texts of our own making, never cut.
bool fixedWidth(const ExportColumn &c)
{
    return c.imageCombo || c.type != db::FieldType::Text;
}

// The report's columns and how many lines of text each of its lines takes (the rows, then the
// footer): every column as wide as its content needs where the page has the room, numbers and
// dates first; texts share what is left and wrap where they must.
struct ReportLayout {
    std::vector<int> widths;
    std::vector<quint16> lines;
    bool cut = false; // too many columns for the page: every text may end in an ellipsis
    int pages = 1;
};

// The fonts and the measures of a page, in the device's pixels.
struct ReportPage {
    explicit ReportPage(QPaintDevice &device)
        : body(QStringLiteral("Sans Serif"), 8), fm(body, &device),
          area(0, 0, device.width(), device.height())
    {
        bold = body;
        bold.setBold(true);
        title = bold;
        title.setPointSizeF(13);
        rowHeight = fm.height() * 3 / 2;
        lineStep = fm.lineSpacing();
        pad = fm.averageCharWidth() / 2 + 1;
        top = QFontMetrics(title, &device).height() + fm.height() * 2 + rowHeight;
        bottom = area.bottom() - fm.height() * 2;
        limit = top + std::max(1, (bottom - top) / rowHeight) * rowHeight;
    }
    // The height of a line of the report that takes Lines lines of text.
    int height(int lines) const { return rowHeight + (lines - 1) * lineStep; }
    int maxLines() const { return (limit - top - rowHeight) / lineStep + 1; }

    QFont body, bold, title;
    QFontMetrics fm;
    QRect area;
    int rowHeight, lineStep, pad, top, bottom;
    int limit; // where the rows of a page end
};

// Needs: what each column's widest text takes, padding included. Room left to texts goes to them in
// proportion to their widths on screen, none given more than it needs; room to spare goes to every
// column so, as on screen.
std::vector<int> shareWidths(const ExportTable &table, const std::vector<int> &needs, int room, bool &cut)
{
    const size_t n = needs.size();
    std::vector<int> widths(n, 0);
    auto screen = [&](size_t c) { return qint64(std::max(1, table.columns[c].width)); };
    auto spread = [&](std::vector<size_t> columns, int left) {
        qint64 weight = 0;
        for (size_t c : columns)
            weight += screen(c);
        for (size_t c : columns)
            widths[c] += weight ? int(left * screen(c) / weight) : 0;
    };
    int left = room;
    std::vector<size_t> texts, all;
    for (size_t c = 0; c < n; ++c) {
        all.push_back(c);
        if (!fixedWidth(table.columns[c])) {
            texts.push_back(c);
            continue;
        }
        widths[c] = needs[c];
        left -= needs[c];
    }
    cut = left < 0;
    if (cut) {
        std::fill(widths.begin(), widths.end(), 0);
        spread(all, room);
        return widths;
    }
    while (!texts.empty()) {
        qint64 weight = 0;
        for (size_t c : texts)
            weight += screen(c);
        const auto fits = [&](size_t c) { return needs[c] * weight <= left * screen(c); };
        if (std::none_of(texts.begin(), texts.end(), fits)) {
            spread(texts, left);
            return widths;
        }
        std::erase_if(texts, [&](size_t c) {
            if (!fits(c)) return false;
            widths[c] = needs[c];
            left -= needs[c];
            return true;
        });
    }
    spread(all, left);
    return widths;
}

ReportLayout layOut(const ExportTable &table, QPaintDevice &device, const ReportPage &page)
{
    const QFontMetrics &fm = page.fm, strong(page.bold, &device);
    const int pad = page.pad;
    const size_t columns = table.columns.size();
    std::vector<int> needs(columns, 0);
    auto need = [&](size_t c, int width) { needs[c] = std::max(needs[c], width + 2 * pad + 1); };
    for (size_t c = 0; c < columns; ++c) {
        need(c, strong.horizontalAdvance(table.columns[c].caption));
        if (table.hasFooter()) need(c, strong.horizontalAdvance(table.footer.value(qsizetype(c))));
    }
    // Each text's width, kept for the lines that may have to wrap once the widths are known.
    std::vector<std::vector<quint16>> textWidths(columns);
    const size_t rows = table.rows.size();
    for (size_t i = 0; i < rows; ++i) {
        const ExportRow row = table.rows.at(i, ExportRows::Need::Texts);
        for (size_t c = 0; c < columns && !row.group; ++c) {
            const int w = fm.horizontalAdvance(row.texts.value(qsizetype(c)));
            need(c, w);
            if (!fixedWidth(table.columns[c])) {
                textWidths[c].resize(rows);
                textWidths[c][i] = quint16(std::min(w, 0xFFFF));
            }
        }
    }
    ReportLayout layout;
    layout.widths = shareWidths(table, needs, device.width(), layout.cut);
    layout.lines.assign(rows + (table.hasFooter() ? 1 : 0), 1);
    for (size_t c = 0; c < columns; ++c) {
        const int room = layout.widths[c] - 2 * pad - 1;
        for (size_t i = 0; i < textWidths[c].size(); ++i) {
            if (textWidths[c][i] <= room) continue;
            const QString text = table.rows.at(i, ExportRows::Need::Texts).texts.value(qsizetype(c));
            const auto lines = quint16(wrapped(text, page.body, device, room, page.maxLines()).size());
            layout.lines[i] = std::max(layout.lines[i], lines);
        }
    }
    for (int y = page.top; quint16 lines : layout.lines) {
        if (y > page.top && y + page.height(lines) > page.limit) {
            ++layout.pages;
            y = page.top;
        }
        y += page.height(lines);
    }
    return layout;
}
// A line's cells at Y: a text that does not fit wraps over the line's lines, the rest go on the first.
void drawLine(QPainter &p, QPaintDevice &device, const ExportTable &table, const ReportPage &page,
              const ReportLayout &layout, int y, const QStringList &texts, const QFont &font, int rowLines)
{
    p.setFont(font);
    for (int x = 0, c = 0; c < int(layout.widths.size()); x += layout.widths[size_t(c++)]) {
        const ExportColumn &column = table.columns[size_t(c)];
        const QRect r =
            QRect(x, y, layout.widths[size_t(c)], page.rowHeight).adjusted(page.pad, 0, -page.pad, 0);
        const Qt::Alignment align = (column.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        const QString text = texts.value(c);
        const bool fixed = fixedWidth(column) && !layout.cut;
        const QStringList parts =
            rowLines > 1 && !fixed
                ? wrapped(text, font, device, r.width(), rowLines)
                : QStringList{fixed ? text : p.fontMetrics().elidedText(text, Qt::ElideRight, r.width())};
        for (int k = 0; k < int(parts.size()); ++k)
            p.drawText(r.translated(0, k * page.lineStep), align, parts[k]);
    }
}
} // namespace

void paintReport(const ExportTable &table, QPagedPaintDevice &device, ExportProgress *progress)
{
    const ReportPage geometry(device);
    const QFont &body = geometry.body, &bold = geometry.bold, &title = geometry.title;
    const QFontMetrics &fm = geometry.fm;
    const int rowHeight = geometry.rowHeight, pad = geometry.pad;
    const int top = geometry.top, bottom = geometry.bottom;
    const QRect area = geometry.area;
    const ReportLayout layout = layOut(table, device, geometry);
    const size_t lines = layout.lines.size();
    const int pages = layout.pages;
    // Asked before the painter begins: a printer given no page prints nothing.
    if (progress && !progress->confirmPages(pages)) throw EExportStopped(QString());
    QPainter p(&device);
    if (!p.isActive()) throw EInOutError(QStringLiteral("Can't create the export output file"));
    p.setFont(body);
    auto pageDone = [&](int done) {
        if (progress && !progress->progress(done, pages)) throw EExportStopped(QString());
    };
    const QString printed = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    auto drawCells = [&](int y, const QStringList &texts, bool strong, int rowLines) {
        drawLine(p, device, table, geometry, layout, y, texts, strong ? bold : body, rowLines);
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
        drawCells(headY, captions, true, 1);
    };
    int page = 1;
    pageDone(0);
    pageHead(page);
    int y = top;
    for (size_t i = 0; i < lines; ++i) {
        const int h = geometry.height(layout.lines[i]);
        if (y > top && y + h > geometry.limit) {
            pageDone(page);
            device.newPage();
            pageHead(++page);
            y = top;
        }
        if (i == table.rows.size()) {
            p.setPen(Qt::black);
            p.drawLine(0, y, area.width(), y);
            drawCells(y, table.footer, true, 1);
            y += h;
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
            drawCells(y, row.texts, false, layout.lines[i]);
        }
        y += h;
    }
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
