/*
 * Turns an export table into an .xlsx workbook with libxlsxwriter and copies the finished file to
 * the output device. SheetLines hands out the lines in order and says which sheet each one belongs
 * to; a further sheet with its own header is opened when that number moves on. Each line is
 * written as a footer, a group label or a record, while notes on long cells and split sheets are
 * gathered. The device gets its first byte only after the workbook has closed without error.
 */
#include "platform/export/XlsxWriter.h"

#include "common/Exceptions.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace grid {

// The lower limit of 2 leaves room for the header and one line: a request for 1 becomes 2, so
// SheetLines is given a capacity of at least 1.
XlsxWriter::XlsxWriter(int rowsPerSheet) : m_rowsPerSheet(std::clamp(rowsPerSheet, 2, RowsPerSheet)) {}

void XlsxWriter::writeTable(const ExportTable &table, QIODevice &out, ExportProgress *) const
{
    // The list of sheet names doubles as the count of sheets made, so names left from an earlier
    // run would keep new sheets from being added.
    m_notes = ExportNotes();
    // The library writes files only: the workbook is made in a folder of its own, then copied out.
    QTemporaryDir tmp;
    if (!tmp.isValid()) throw EInOutError(QStringLiteral("Can't create the export output file"));
    const QByteArray path = QFile::encodeName(tmp.filePath(QStringLiteral("book.xlsx")));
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

    // An .xlsx sheet holds at most 16384 columns; columns beyond that are left out.
    const lxw_col_t columns = lxw_col_t(std::min<size_t>(table.columns.size(), 16384));
    // The footer's figures as numbers, each with its label as its number format.
    std::vector<lxw_format *> figures(columns, nullptr);
    // A column without a figure keeps a null format, which later sends its footer cell down the
    // text path.
    for (lxw_col_t c = 0; c < columns && c < table.figures.size(); ++c) {
        if (table.figures[c].value.isNull()) continue;
        figures[c] = workbook_add_format(book);
        format_set_bold(figures[c]);
        format_set_num_format(figures[c], figureFormat(table.figures[c]).toUtf8().constData());
    }
    lxw_worksheet *sheet = nullptr;
    // Holds the sheet pointer by reference, so it writes to whichever sheet addSheet made last.
    auto text = [&](lxw_row_t r, lxw_col_t c, const QString &s, lxw_format *format) {
        if (s.size() > MaxCellText) ++m_notes.cutCells;
        worksheet_write_string(sheet, r, c, cellText(s).toUtf8().constData(), format);
    };
    auto addSheet = [&](int s) {
        sheet = workbook_add_worksheet(book, sheetName(table.title, s).toUtf8().constData());
        m_notes.sheets << sheetName(table.title, s);
        // Screen widths become character widths at 7 to one: 140 gives 20, while 7 would give 1
        // and is raised to 2.
        for (lxw_col_t c = 0; c < columns; ++c)
            worksheet_set_column(sheet, c, c, std::max(2.0, table.columns[c].width / 7.0), nullptr);
        for (lxw_col_t c = 0; c < columns; ++c)
            text(0, c, table.columns[c].caption, bold);
    };
    addSheet(0);
    for (SheetLines lines(table, size_t(m_rowsPerSheet) - 1, ExportRows::Need::Values); lines.next();) {
        // Sheet numbers start at 0: with one sheet made, number 0 adds nothing and number 1 adds
        // the second.
        if (lines.sheet() + 1 > m_notes.sheets.size()) addSheet(lines.sheet());
        const lxw_row_t r = lxw_row_t(lines.line());
        if (lines.footer()) {
            for (lxw_col_t c = 0; c < columns; ++c)
                if (figures[c])
                    worksheet_write_number(sheet, r, c, table.figures[c].value.toDouble(), figures[c]);
                else if (!table.footer.value(c).isEmpty())
                    text(r, c, table.footer.value(c), bold);
            continue;
        }
        const ExportRow &row = lines.row();
        if (row.group) {
            if (columns > 0) text(r, 0, row.label, bold);
            continue;
        }
        for (lxw_col_t c = 0; c < columns; ++c) {
            const ExportColumn &col = table.columns[c];
            const QVariant v = row.values.value(c);
            const QString cell = row.texts.value(c);
            // A date that spreadsheetDate rejects matches neither value branch and is written as
            // its text, as are image combo cells.
            if (!col.imageCombo && !v.isNull() && col.type == db::FieldType::DateTime &&
                spreadsheetDate(v.toDateTime())) {
                const QDateTime dt = v.toDateTime();
                lxw_datetime when{dt.date().year(),   dt.date().month(),
                                  dt.date().day(),    dt.time().hour(),
                                  dt.time().minute(), dt.time().second() + dt.time().msec() / 1000.0};
                worksheet_write_datetime(sheet, r, c, &when, date);
            } else if (!col.imageCombo && !v.isNull() && col.type != db::FieldType::Text &&
                       col.type != db::FieldType::DateTime) {
                worksheet_write_number(sheet, r, c, v.toDouble(), nullptr);
            } else if (!cell.isEmpty()) {
                text(r, c, cell, nullptr);
            }
        }
    }
    // The names stay in the notes only if the view was split.
    if (m_notes.sheets.size() > 1)
        m_notes.rowsPerSheet = m_rowsPerSheet;
    else
        m_notes.sheets.clear();
    // Closing is what assembles the file at the path, so it must come before the read below.
    if (workbook_close(book) != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("Can't create the export output file"));
    QFile made(QFile::decodeName(path));
    if (!made.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Can't create the export output file"));
    while (!made.atEnd())
        out.write(made.read(1 << 20));
}

} // namespace grid
