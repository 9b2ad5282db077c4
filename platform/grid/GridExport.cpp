#include "platform/grid/GridExport.h"

#include "common/Exceptions.h"
#include "common/OutputFile.h"
#include "platform/db/DisplayFormat.h"
#include "platform/grid/GridView.h"
#include "platform/grid/ReportWriter.h"
#include "platform/grid/XlsWriter.h"
#include "platform/grid/XlsxWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <QXmlStreamWriter>

namespace grid {

namespace {
QString typeName(const ExportColumn &c)
{
    if (c.imageCombo) return QStringLiteral("text");
    switch (c.type) {
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return QStringLiteral("integer");
    case db::FieldType::Float:
        return QStringLiteral("number");
    case db::FieldType::DateTime:
        return QStringLiteral("datetime");
    case db::FieldType::Text:
        break;
    }
    return QStringLiteral("text");
}

// A typed column's value as programs read it, whatever the user's locale.
QString machineText(const QVariant &value, db::FieldType type)
{
    if (value.isNull()) return {};
    switch (type) {
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return QString::number(value.toLongLong());
    case db::FieldType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case db::FieldType::DateTime: {
        const QDateTime when = value.toDateTime();
        return when.toString(when.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
    }
    case db::FieldType::Text:
        break;
    }
    return value.toString();
}

QString summaryName(Summary kind)
{
    return kind == Summary::Count ? QStringLiteral("count") : QStringLiteral("average");
}

// Text gathered into pieces and written as UTF-8, so a long list never sits whole in memory.
class Utf8Out {
public:
    explicit Utf8Out(QIODevice &out) : m_out(out) {}
    ~Utf8Out() { flush(); }
    Utf8Out &operator<<(QStringView text)
    {
        m_text += text;
        if (m_text.size() > 32768) flush();
        return *this;
    }
    // A cell of a line of text: its tabs and line breaks would split it, so they become blanks.
    void cell(QStringView text)
    {
        const qsizetype from = m_text.size();
        m_text += text;
        for (qsizetype i = from; i < m_text.size(); ++i) {
            const QChar ch = m_text.at(i);
            if (ch == QLatin1Char('\t') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
                m_text[i] = QLatin1Char(' ');
        }
    }
    void flush()
    {
        m_out.write(m_text.toUtf8());
        m_text.clear();
    }

private:
    QIODevice &m_out;
    QString m_text;
};
} // namespace

QString sheetName(const QString &title, int sheet)
{
    QString name = title;
    for (QChar &c : name)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
    if (name.trimmed().isEmpty()) name = QStringLiteral("Sheet");
    const QString suffix = sheet > 0 ? QStringLiteral(" (%1)").arg(sheet + 1) : QString();
    return name.left(31 - suffix.size()) + suffix;
}

QString cellText(const QString &text)
{
    if (text.size() <= MaxCellText) return text;
    const qsizetype end = text.at(MaxCellText - 1).isHighSurrogate() ? MaxCellText - 1 : MaxCellText;
    return text.left(end);
}

bool spreadsheetDate(const QDateTime &when)
{
    return when.isValid() && when.date() >= QDate(1900, 3, 1) && when.date().year() <= 9999;
}

QString figureFormat(const ExportFigure &figure)
{
    QString label = figure.label;
    label.remove(QLatin1Char('"'));
    const QString decimals =
        figure.decimals > 0 ? QLatin1Char('.') + QString(figure.decimals, QLatin1Char('0')) : QString();
    return QStringLiteral("\"%1: \"0%2").arg(label, decimals);
}

SheetLines::SheetLines(const ExportTable &table, size_t perSheet, ExportRows::Need need)
    : m_table(table), m_perSheet(std::max<size_t>(perSheet, 1)), m_need(need)
{
}

bool SheetLines::next()
{
    if (m_pending.empty()) {
        const bool full = m_line == m_perSheet;
        if (m_next < m_table.rows.size()) {
            ExportRow row = m_table.rows.at(m_next++, m_need);
            // A group row closes the groups of its level and below.
            while (!m_open.empty() && m_open.back().level >= row.level)
                m_open.pop_back();
            if (full) {
                ++m_sheet;
                m_line = 0;
                const size_t repeated = std::min(m_open.size(), m_perSheet - 1);
                m_pending.insert(m_pending.end(), m_open.begin(), m_open.begin() + qsizetype(repeated));
            }
            if (row.group) m_open.push_back(row);
            m_pending.push_back(std::move(row));
        } else if (m_table.hasFooter() && !m_footer) {
            if (full) {
                ++m_sheet;
                m_line = 0;
            }
            m_footer = true;
            m_row = ExportRow();
            ++m_line;
            return true;
        } else {
            return false;
        }
    }
    m_row = std::move(m_pending.front());
    m_pending.pop_front();
    ++m_line;
    return true;
}

bool formulaLike(const QString &text)
{
    if (text.isEmpty() || !QStringView(u"=+-@\t\r").contains(text.front())) return false;
    // A number stays a number: "-3,10" in a Polish classroom, "-.50" anywhere.
    bool number = false;
    QLocale().toDouble(text, &number);
    if (!number) QLocale::c().toDouble(text, &number);
    return !number;
}

QString safeCellText(const QString &text)
{
    return formulaLike(text) ? QLatin1Char('\'') + text : text;
}

QString htmlCell(const QString &text, const QString &attributes)
{
    // The number format "text" as Excel reads it from a style and LibreOffice from sdnum.
    const QString asText = formulaLike(text)
                               ? QStringLiteral(" style='mso-number-format:\"\\@\"' sdnum=\"1033;0;@\"")
                               : QString();
    return QStringLiteral("<td%1%2>%3</td>").arg(attributes, asText, text.toHtmlEscaped());
}

QString sheetsRemark(const ExportNotes &notes)
{
    if (notes.sheets.size() < 2) return {};
    return QCoreApplication::translate(
               "grid", "The list did not fit on one sheet of %L1 rows: it goes on over %2 "
                       "sheets, %3; each starts with the header and the groups open at that point.")
        .arg(notes.rowsPerSheet)
        .arg(notes.sheets.size())
        .arg(notes.sheets.join(QStringLiteral(", ")));
}

QString cutRemark(const ExportNotes &notes)
{
    if (notes.cutCells == 0) return {};
    return notes.cutCells == 1
               ? QCoreApplication::translate(
                     "grid", "A text longer than a spreadsheet cell holds was cut to %L1 characters.")
                     .arg(MaxCellText)
               : QCoreApplication::translate(
                     "grid", "%n texts longer than a spreadsheet cell holds were cut to %L1 characters.",
                     nullptr, notes.cutCells)
                     .arg(MaxCellText);
}

ExportTable exportTable(const GridView &view, const QString &title)
{
    ExportTable table;
    table.title = title;
    const GridModel *m = view.gridModel();
    const db::DataSet *ds = view.dataSet();
    std::vector<int> columns;
    for (int v = 0; v < view.header()->count(); ++v) {
        const int c = view.header()->logicalIndex(v);
        if (c == GridModel::IndicatorColumn || view.header()->isSectionHidden(c)) continue;
        columns.push_back(c);
        const ColumnSpec &spec = m->columns().at(c - 1);
        ExportColumn col;
        col.fieldName = spec.fieldName;
        col.caption = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        col.imageCombo = spec.imageCombo;
        col.width = view.columnWidth(c);
        const int f = ds ? ds->fieldIndex(spec.fieldName) : -1;
        if (f >= 0) col.type = ds->fields().at(f).type;
        col.rightAligned =
            !spec.imageCombo && col.type != db::FieldType::Text && col.type != db::FieldType::DateTime;
        table.columns.push_back(col);
    }
    // Every record, its groups open: a walk over the whole tree of the model that keeps only where
    // each line comes from; the texts are read when a writer asks for the line.
    struct Line {
        int record; // a group's line: -1 - its label's index
        int level;
    };
    auto lines = std::make_shared<std::vector<Line>>();
    auto labels = std::make_shared<QStringList>();
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int level) {
        const int count = m->rowCount(parent);
        for (int r = 0; r < count; ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            const int record = m->recordOf(i);
            if (record >= 0) {
                lines->push_back({record, level});
                continue;
            }
            lines->push_back({-1 - int(labels->size()), level});
            labels->append(i.data(Qt::DisplayRole).toString());
            walk(i, level + 1);
        }
    };
    walk({}, 0);
    std::vector<int> fields;
    for (int c : columns)
        fields.push_back(ds ? ds->fieldIndex(m->columns().at(c - 1).fieldName) : -1);
    std::vector<bool> numeric;
    for (const ExportColumn &c : table.columns)
        numeric.push_back(!c.imageCombo && c.type != db::FieldType::Text);
    table.rows.setSource(
        lines->size(), [m, ds, lines, labels, columns, fields, numeric](size_t n, ExportRows::Need need) {
            const Line &line = (*lines)[n];
            // The lines go in display order, not in the stored order: the values of a line a
            // little ahead are fetched while this one is made.
            constexpr size_t Ahead = 16;
            if (n + Ahead < lines->size() && ds) ds->prefetch((*lines)[n + Ahead].record);
            ExportRow row;
            row.level = line.level;
            if (line.record < 0) {
                row.group = true;
                row.label = labels->at(-1 - line.record);
                return row;
            }
            const bool texts = need != ExportRows::Need::Values, values = need != ExportRows::Need::Texts;
            row.texts.reserve(qsizetype(columns.size()));
            if (values) row.values.reserve(qsizetype(columns.size()));
            for (size_t k = 0; k < columns.size(); ++k) {
                const QVariant value = fields[k] >= 0 ? ds->value(line.record, fields[k]) : QVariant();
                // A date a workbook cannot hold goes into it as the grid's text.
                const bool text =
                    texts || !numeric[k] ||
                    (value.typeId() == QMetaType::QDateTime && !spreadsheetDate(value.toDateTime()));
                row.texts << (text ? m->displayText(columns[k], value) : QString());
                if (values) row.values << value;
            }
            return row;
        });
    if (view.optionsView().footer) {
        bool any = false;
        for (int c : columns) {
            table.footer << m->summaryText(c);
            ExportFigure figure;
            figure.kind = m->summary(c);
            if (figure.kind != Summary::None) {
                any = true;
                figure.label = summaryLabel(figure.kind);
                figure.value = m->summaryValue(c);
                const QString pattern = m->summaryPattern(c);
                const qsizetype point = pattern.indexOf(QLatin1Char('.'));
                figure.decimals = point < 0 ? 0 : int(pattern.size() - point - 1);
            }
            table.figures.push_back(figure);
        }
        if (!any) {
            table.footer.clear();
            table.figures.clear();
        }
    }
    return table;
}

void HtmlWriter::write(const ExportTable &table, QIODevice &out) const
{
    const int span = std::max<int>(1, int(table.columns.size()));
    Utf8Out html(out);
    html << QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n")
                .arg(table.title.toHtmlEscaped());
    html << QStringLiteral(
        "<style>\ntable { border-collapse: collapse; font-family: sans-serif; font-size: 10pt; }\n"
        "th, td { border: 1px solid #b0b0b0; padding: 2px 6px; }\n"
        "th { background: #e8e8e8; text-align: left; }\n"
        "td.num { text-align: right; }\n"
        "tr.group td { background: #f0f0f0; font-weight: bold; }\n"
        "tfoot td { background: #e8e8e8; }\n</style>\n</head>\n<body>\n");
    html << QStringLiteral("<h1>%1</h1>\n<table>\n<thead>\n<tr>").arg(table.title.toHtmlEscaped());
    for (const ExportColumn &c : table.columns)
        html << QStringLiteral("<th>%1</th>").arg(c.caption.toHtmlEscaped());
    html << QStringLiteral("</tr>\n</thead>\n<tbody>\n");
    // A line of cells, numbers to the right.
    auto cellsRow = [&](const QStringList &texts) -> QString {
        QString tr = QStringLiteral("<tr>");
        for (size_t c = 0; c < table.columns.size(); ++c)
            tr += htmlCell(texts.value(qsizetype(c)),
                           table.columns[c].rightAligned ? QStringLiteral(" class=\"num\"") : QString());
        return tr + QStringLiteral("</tr>\n");
    };
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const ExportRow row = table.rows.at(i, ExportRows::Need::Texts);
        if (row.group) {
            html << QStringLiteral(
                        "<tr class=\"group\"><td colspan=\"%1\" style=\"padding-left: %2em\">%3</td></tr>\n")
                        .arg(span)
                        .arg(0.5 + row.level * 1.5)
                        .arg(row.label.toHtmlEscaped());
            continue;
        }
        html << cellsRow(row.texts);
    }
    html << QStringLiteral("</tbody>\n");
    if (table.hasFooter()) {
        html << QStringLiteral("<tfoot>\n") << cellsRow(table.footer) << QStringLiteral("</tfoot>\n");
    }
    html << QStringLiteral("</table>\n</body>\n</html>\n");
}

void XmlWriter::write(const ExportTable &table, QIODevice &out) const
{
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("grid"));
    xml.writeAttribute(QStringLiteral("title"), table.title);
    xml.writeStartElement(QStringLiteral("columns"));
    for (const ExportColumn &c : table.columns) {
        xml.writeEmptyElement(QStringLiteral("column"));
        xml.writeAttribute(QStringLiteral("field"), c.fieldName);
        xml.writeAttribute(QStringLiteral("caption"), c.caption);
        xml.writeAttribute(QStringLiteral("type"), typeName(c));
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("rows"));
    std::vector<bool> typed;
    for (const ExportColumn &c : table.columns)
        typed.push_back(typeName(c) != QLatin1String("text"));
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const ExportRow row = table.rows.at(i, ExportRows::Need::All);
        xml.writeStartElement(QStringLiteral("row"));
        xml.writeAttribute(QStringLiteral("level"), QString::number(row.level));
        if (row.group) {
            xml.writeAttribute(QStringLiteral("group"), QStringLiteral("true"));
            xml.writeCharacters(row.label);
        } else {
            for (size_t c = 0; c < table.columns.size(); ++c) {
                const QString text = row.texts.value(qsizetype(c));
                xml.writeStartElement(QStringLiteral("cell"));
                xml.writeAttribute(QStringLiteral("field"), table.columns[c].fieldName);
                if (typed[c]) {
                    xml.writeAttribute(QStringLiteral("text"), text);
                    xml.writeCharacters(machineText(row.values.value(qsizetype(c)), table.columns[c].type));
                } else {
                    xml.writeCharacters(text);
                }
                xml.writeEndElement();
            }
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    if (table.hasFooter()) {
        xml.writeStartElement(QStringLiteral("footer"));
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const QString text = table.footer.value(qsizetype(c));
            const ExportFigure figure = c < table.figures.size() ? table.figures[c] : ExportFigure();
            xml.writeStartElement(QStringLiteral("cell"));
            xml.writeAttribute(QStringLiteral("field"), table.columns[c].fieldName);
            if (figure.kind != Summary::None) {
                xml.writeAttribute(QStringLiteral("summary"), summaryName(figure.kind));
                xml.writeAttribute(QStringLiteral("text"), text);
                xml.writeCharacters(machineText(figure.value, figure.kind == Summary::Count
                                                                  ? db::FieldType::Integer
                                                                  : db::FieldType::Float));
            } else {
                xml.writeCharacters(text);
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
}

void TextWriter::write(const ExportTable &table, QIODevice &out) const
{
    Utf8Out text(out);
    text << QStringView(u"\uFEFF");
    auto line = [&](const QStringList &cells) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c > 0) text << QStringView(u"\t");
            text.cell(safeCellText(cells[c]));
        }
        text << QStringView(u"\r\n");
    };
    QStringList header;
    for (const ExportColumn &c : table.columns)
        header << c.caption;
    line(header);
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const ExportRow row = table.rows.at(i, ExportRows::Need::Texts);
        line(row.group ? QStringList{row.label} : row.texts);
    }
    if (table.hasFooter()) line(table.footer);
}

namespace {
[[noreturn]] void cannotCreate(const QString &fileName, const QString &why)
{
    throw EInOutError(QCoreApplication::translate("grid", "Can't create the export output file %1: %2")
                          .arg(QDir::toNativeSeparators(fileName), why));
}
} // namespace

ExportNotes exportToFile(const ExportTable &table, const ExportWriter &writer, const QString &fileName)
{
    const db::LocaleHold locale;
    OutputFile file(fileName);
    file.setCancel(table.rows.cancel());
    if (!file.open()) cannotCreate(fileName, file.errorString());
    if (file.direct() && writer.needsSeek()) {
        // Made whole in a file of its own, then sent into the pipe or device in order.
        QTemporaryFile staged;
        if (!staged.open()) cannotCreate(fileName, staged.errorString());
        writer.write(table, staged);
        if (!staged.flush() || staged.error() != QFileDevice::NoError || !staged.seek(0))
            cannotCreate(fileName, staged.errorString());
        if (!file.copyFrom(staged)) cannotCreate(fileName, file.errorString());
    } else {
        writer.write(table, file);
    }
    if (!file.commit()) cannotCreate(fileName, file.errorString());
    return writer.notes();
}

std::unique_ptr<ExportWriter> writerForFile(const QString &fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toUpper();
    if (extension == QLatin1String("HTML") || extension == QLatin1String("HTM"))
        return std::make_unique<HtmlWriter>();
    if (extension == QLatin1String("XML")) return std::make_unique<XmlWriter>();
    if (extension == QLatin1String("XLS")) return std::make_unique<XlsWriter>();
    if (extension == QLatin1String("XLSX")) return std::make_unique<XlsxWriter>();
    if (extension == QLatin1String("PDF")) return std::make_unique<PdfWriter>();
    return std::make_unique<TextWriter>();
}

} // namespace grid
