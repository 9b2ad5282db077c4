/*
 * Writes an export table as a workbook through libxlsxwriter, over as many sheets as its lines
 * need. Each sheet gets its column widths and a bold caption row, then the next lines in order,
 * the footer counting as one more line after the last row. Rows are asked for their values, so
 * numbers and dates go in as such and the rest as text. The finished file is then copied to the
 * output device.
 */
#include "platform/grid/XlsxWriter.h"

#include "common/Exceptions.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace grid {

void XlsxWriter::write(const ExportTable &table, QIODevice &out) const
{
    // The library writes files only: the workbook is made in a folder of its own, then copied out.
    QTemporaryDir tmp;
    if (!tmp.isValid()) throw EInOutError(QStringLiteral("Can't create the export output file"));
    const QByteArray path = QFile::encodeName(tmp.filePath(QStringLiteral("book.xlsx")));
    // Kept in a variable because options.tmpdir points into its buffer.
    const QByteArray tmpdir = QFile::encodeName(tmp.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out in order, so memory stays flat
    options.tmpdir = const_cast<char *>(tmpdir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(path.constData(), &options);
    if (!book) throw EInOutError(QStringLiteral("Can't create the export output file"));
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");

    // A sheet holds at most 16,384 columns; those beyond are left out.
    const lxw_col_t columns = lxw_col_t(std::min<size_t>(table.columns.size(), 16384));
    const size_t lines = table.rows.size() + (table.hasFooter() ? 1 : 0);
    // One row of each sheet goes to the captions.
    const size_t perSheet = RowsPerSheet - 1;
    // Rounded up, and at least one, so an empty table still gives a sheet with captions. 1,048,576
    // lines need two sheets, the second with a single line.
    const int sheets = std::max(1, int((lines + perSheet - 1) / perSheet));
    size_t next = 0;
    for (int s = 0; s < sheets; ++s) {
        lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName(table.title, s).toUtf8().constData());
        for (lxw_col_t c = 0; c < columns; ++c)
            worksheet_set_column(sheet, c, c, std::max(2.0, table.columns[c].width / 7.0), nullptr);
        for (lxw_col_t c = 0; c < columns; ++c)
            worksheet_write_string(sheet, 0, c, table.columns[c].caption.toUtf8().constData(), bold);
        // r starts again below the captions on each sheet, while next runs on through the whole
        // table.
        for (lxw_row_t r = 1; r <= perSheet && next < lines; ++r, ++next) {
            // The footer's line number is one past the last row, so it must be caught before
            // rows.at is asked for it.
            if (next == table.rows.size()) {
                for (lxw_col_t c = 0; c < columns; ++c)
                    if (!table.footer.value(c).isEmpty())
                        worksheet_write_string(sheet, r, c, table.footer.value(c).toUtf8().constData(), bold);
                continue;
            }
            const ExportRow row = table.rows.at(next, ExportRows::Need::Values);
            if (row.group) {
                if (columns > 0) worksheet_write_string(sheet, r, 0, row.label.toUtf8().constData(), bold);
                continue;
            }
            for (lxw_col_t c = 0; c < columns; ++c) {
                // An image combo goes in as its text even when its value is a number; an empty
                // text leaves the cell unwritten.
                const ExportColumn &col = table.columns[c];
                const QVariant v = row.values.value(c);
                const QString text = row.texts.value(c);
                if (!col.imageCombo && !v.isNull() && col.type == db::FieldType::DateTime &&
                    v.toDateTime().isValid()) {
                    const QDateTime dt = v.toDateTime();
                    // The seconds take the milliseconds as a fraction: 12 s and 250 ms become
                    // 12.25.
                    lxw_datetime when{dt.date().year(),   dt.date().month(),
                                      dt.date().day(),    dt.time().hour(),
                                      dt.time().minute(), dt.time().second() + dt.time().msec() / 1000.0};
                    worksheet_write_datetime(sheet, r, c, &when, date);
                } else if (!col.imageCombo && !v.isNull() && col.type != db::FieldType::Text) {
                    worksheet_write_number(sheet, r, c, v.toDouble(), nullptr);
                } else if (!text.isEmpty()) {
                    worksheet_write_string(sheet, r, c, text.toUtf8().constData(), nullptr);
                }
            }
        }
    }
    // Closing is what writes the workbook out, so the file can be read only after it.
    if (workbook_close(book) != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("Can't create the export output file"));
    QFile made(QFile::decodeName(path));
    if (!made.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Can't create the export output file"));
    // Copied in pieces of 1 MiB, so a large workbook is not held in memory whole.
    while (!made.atEnd())
        out.write(made.read(1 << 20));
}

} // namespace grid
