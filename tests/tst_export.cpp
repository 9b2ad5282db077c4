/*
 * Checks that a grid's rows leave the program unchanged in meaning through the clipboard, the
 * export writers, printing and the qxadmin tool. Most tests seed a small database through a
 * console fixture, open a tab, take an export table from its grid view, and write it to a buffer
 * or a temporary file. The result is then compared with literal expectations, with the view's own
 * model, or with what Python readers, pdftotext and LibreOffice read back. Tests share
 * process-wide state, namely the form pointers, the clipboard and the file and print handlers, so
 * a handler set by a test has to be put back before the locals it captures go away.
 */
#include "app/MainWindow.h"
#include "common/Exceptions.h"
#include "data/DataModule.h"
#include "platform/export/XlsWriter.h"
#include "platform/export/XlsxWriter.h"
#include "platform/grid/GridExport.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/PrintDialog.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QXmlStreamReader>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// The rows are chosen for their edge cases. Jan has a CPM of 0, which the grid shows as an empty
// text, and a date at midnight, shown without a time. Piotr has no result at all, and the first
// group has no students. Footer averages expected below divide by all four students, so CPM gives
// (100 + 0 + 150) / 4 = 62.5. The config row makes group 2 the chosen one, so the editor tab lists
// Jan and Anna. Changing a value here changes expectations throughout the tests.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a'), (3, 'Klasa 2b');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 2, 'Anna Nowak', 'F'), (2, 2, 'Jan <Kowalski>', 'M'), (3, 3, 'Zofia Wójcik', 'F'), (4, 3, 'Piotr Zieliński', 'M');
INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES
  (1, 100, 90, 4, 120, '2026-10-01 09:15:00'), (2, 0, 80.5, 6, 100, '2026-10-03 00:00:00'),
  (3, 150, 95, 1, 60, '2026-10-04 12:00:00');
INSERT INTO config VALUES ('id_group', '2');
)";

// A console over the Classroom data, for the tests that need no further rows. Tests with rows of
// their own build ConsoleFixture directly with a longer script.
struct Console : ConsoleFixture {
    Console() : ConsoleFixture(QString::fromUtf8(Classroom)) {}
    // Runs a command by its shortcut, as a user does.
    void press(const QKeySequence &keys)
    {
        // The keys go to the focused widget, as shortcuts depend on where the focus is; without a
        // focused widget the main window gets them. Events are processed before returning, so a
        // caller may check the clipboard or a file at once.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : main.get();
        QTest::keySequence(focus, keys);
        QCoreApplication::processEvents();
    }
};

// qxadmin export of a list of the console's database, in a folder or on the test server.
QStringList exportArgs(const TestEnvironment &env, const char *list, const QString &file)
{
    // The order of the arguments matters: the command, then what names the database, then the
    // list, then the output file. The file's extension picks the format, so a test changes the
    // format by changing the name alone.
    return QStringList{QStringLiteral("export")} + env.toolTarget() +
           QStringList{QString::fromLatin1(list), file};
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// Anna's and Jan's dates and Jan's accuracy as the grid shows them in the suite's locale.
QString annasDate()
{
    // The three texts are the same moment as three locales write it, and inLocale picks one of
    // them. Expectations built from these helpers hold whichever of those locales the suite runs
    // in.
    return inLocale("1 Oct 2026 09:15:00", "1.10.2026 09:15:00", "10/1/26 9:15:00 AM");
}
QString jansDate()
{
    // Jan's stored time is midnight, and the grid then leaves the time out. Typed readers still
    // give 2026-10-03T00:00:00 for the same cell, so text and value differ here on purpose.
    return inLocale("3 Oct 2026", "3.10.2026", "10/3/26");
}
QString jansAccuracy()
{
    return inLocale("80.5", "80,5", "80.5");
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a partner ending
// in _data once per row of that partner's table. Each test makes its own data and folders, so one
// can be run alone. The class lives in a source file, which is why the moc output is included at
// the end.
class TestExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copyAllAndSelected();
    void copyLeavesHiddenColumnsAndEditedRowOut();
    void copyFromEmptyViewLeavesClipboard();
    void exportWriters();
    void exportFileThatCannotBeWritten();
    void adminExportsEveryList();
    void historyReadBackByOtherPrograms();
    void exportCommandChoosesFormatByName_data();
    void exportCommandChoosesFormatByName();
    void exportOnEditorTabAndFailures();
    void exportTypeChosenInDialog();
    void adminOutputTargets();
    void printCommand();
    void xlsxWorkbookReadByAnotherReader();
    void excelWorkbookReadByAnotherReader_data();
    void excelWorkbookReadByAnotherReader();
    void sheetsStartWithOpenGroups_data();
    void sheetsStartWithOpenGroups();
    void splitAndCutTextsAreSaid();
    void longTextsCutToCell_data();
    void longTextsCutToCell();
    void datesSpreadsheetsCannotHold();
    void formulaLikeText_data();
    void formulaLikeText();
    void formulaLikeCellsStayText();
    void longReportAskedAndStopped();
    void awkwardTextsInEveryFormat();
    void listChangedWhileExported();
};

namespace {
// Declared ahead because adminExportsEveryList uses it before its definition. Both stand in an
// unnamed namespace of the same file, so they name one function.
QStringList readBack(const QString &kind, const QString &file);

// The cells of every sheet as another program reads them: "sheet!row,col type value" lines.
QString readWorkbook(const QString &file)
{
    // Rows and columns are counted from 0, so the first data row under a header is row 1.
    // formatting_info is needed for the fonts and number formats; without it the script could not
    // tell bold or a format. Numbers are printed with repr, so 100 comes out as 100.0, and a
    // format is added for numbers other than General. The CPM average thus reads: Results!7,1
    // number bold 62.5 ["Avg: "0.00].
    const char *script = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            if cell.ctype == xlrd.XL_CELL_DATE:
                value = xlrd.xldate.xldate_as_datetime(cell.value, book.datemode).isoformat()
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                value = repr(cell.value)
            else:
                value = cell.value
            bold = book.font_list[book.xf_list[cell.xf_index].font_index].bold
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            fmt = ' [%s]' % fmt if cell.ctype == xlrd.XL_CELL_NUMBER and fmt != 'General' else ''
            print('%s!%d,%d %s%s %s%s' % (sheet.name, r, c, xlrd.sheet.ctype_text[cell.ctype], ' bold' if bold else '', value, fmt))
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    // A failure is returned as text and not asserted here, since a free function cannot end the
    // calling test. The callers search the lines they expect and print what they got, so Python's
    // error output ends up in the test's message. Two minutes leave time for a workbook with
    // 190,000 extra rows.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

void TestExport::copyAllAndSelected()
{
    Console c;
    // Tabs are picked by position: 0 holds the groups and students editors, 1 the sessions, 2 all
    // students, 3 the results and 4 the practice history. Reordering the tabs would break these
    // tests.
    c.pickTab(3);
    grid::GridView *v = GridForm->tvAllResults;
    QTreeView *t = v->tree();
    t->setFocus();
    // The groups are closed: the view lists their rows only, labels in the first cell.
    c.press(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Five tabs follow a label because the view shows six columns: a group line has as many cells
    // as a row of data, so pasted columns stay aligned. Lines end in CR LF, the last one too.
    QCOMPARE(clipboardText(), QStringLiteral("group : Klasa 1a\t\t\t\t\t\r\n"
                                             "group : Klasa 2b\t\t\t\t\t\r\n"));
    // An open group lists its rows: display texts, empty cells kept, the group column left out.
    t->expand(v->gridModel()->index(0, 0));
    // Triggered through the action this time, where the first copy used the shortcut; both ways
    // have to reach the same command.
    c.main->action(QStringLiteral("acCopyAll"))->trigger();
    // The placeholders are numbered by argument and not by position, so %3, Jan's accuracy, stands
    // before %2, his date. Jan's CPM of 0 shows as an empty text, which gives the two tabs in a
    // row after his name; dropping the empty cell would move his accuracy under CPM.
    QCOMPARE(clipboardText(), QStringLiteral("group : Klasa 1a\t\t\t\t\t\r\n"
                                             "Anna Nowak\t100\t90\t4\t120\t%1\r\n"
                                             "Jan <Kowalski>\t\t%3\t6\t100\t%2\r\n"
                                             "group : Klasa 2b\t\t\t\t\t\r\n")
                                  .arg(annasDate(), jansDate(), jansAccuracy()));
    // The copy puts an HTML table on the clipboard beside the plain text. It has to escape markup
    // in names and keep the empty CPM cell, or a program that pastes HTML would get shifted
    // columns.
    const QString html = QGuiApplication::clipboard()->mimeData()->html();
    QVERIFY(html.contains(
        QStringLiteral("<td>Jan &lt;Kowalski&gt;</td><td></td><td>%1</td>").arg(jansAccuracy())));
    // Copy Selected: the selected rows in the view's order; the columns in the header's order.
    v->header()->moveSection(v->header()->visualIndex(v->gridModel()->columnOf("cpm")), 1);
    // Jan, row 1, is selected first and Anna, row 0, second. The text expected below has Anna
    // first, which shows that the copy follows the view and not the order of selection. Rows
    // spreads each selection over the whole line.
    t->selectionModel()->select(v->gridModel()->index(1, 1, v->gridModel()->index(0, 0)),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    t->selectionModel()->select(v->gridModel()->index(0, 1, v->gridModel()->index(0, 0)),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    c.press(QKeySequence(Qt::CTRL | Qt::Key_C));
    QCOMPARE(clipboardText(), QStringLiteral("100\tAnna Nowak\t90\t4\t120\t%1\r\n"
                                             "\tJan <Kowalski>\t%3\t6\t100\t%2\r\n")
                                  .arg(annasDate(), jansDate(), jansAccuracy()));
    // Nothing selected in a view with rows: the clipboard is emptied.
    t->selectionModel()->clearSelection();
    c.main->action(QStringLiteral("acCopySelected"))->trigger();
    // Compare copyFromEmptyViewLeavesClipboard, where the view has no rows and the clipboard keeps
    // its text.
    QCOMPARE(clipboardText(), QString());
}

void TestExport::copyLeavesHiddenColumnsAndEditedRowOut()
{
    Console c;
    c.pickTab(0);
    // Edit mode has to be on before F2, as the test needs a real cell editor with a half-typed
    // name in it.
    c.main->action(QStringLiteral("acStudentsEditMode"))->trigger();
    grid::GridView *v = GroupsForm->tvStudents;
    grid::GridModel *m = v->gridModel();
    v->tree()->setFocus();
    v->tree()->setCurrentIndex(m->index(0, m->columnOf("NAME")));
    // F2 opens the editor on the current cell and moves the focus into it, so the focused widget
    // is the line edit. Row 0 is Jan, who comes first in this list.
    QTest::keyClick(v->tree(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("x"));
    // A precondition of the check that follows: if typing had not put the table into its editing
    // state, a copy without Jan would prove nothing about edited rows.
    QVERIFY(DM->tbStudent.isEditing());
    // The row being typed is not copied; the key columns, never shown, are not either.
    c.main->action(QStringLiteral("acCopyAll"))->trigger();
    // Anna's line alone: name, sex, course and an empty session. Jan's row is left out while it is
    // being edited, although it stays in the view.
    QCOMPARE(clipboardText(), QStringLiteral("Anna Nowak\tshe\tnot selected\t\r\n"));
}

void TestExport::copyFromEmptyViewLeavesClipboard()
{
    Console c;
    c.pickTab(1); // no sessions
    GridForm->tvSessions->tree()->setFocus();
    // A known text is put in first, so that a copy which emptied the clipboard can be told from
    // one which left it. Both commands are run before the check, Copy All by its shortcut and Copy
    // Selected by its action.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    c.press(QKeySequence(Qt::CTRL | Qt::Key_D));
    c.main->action(QStringLiteral("acCopySelected"))->trigger();
    QCOMPARE(clipboardText(), QStringLiteral("kept"));
}

void TestExport::exportWriters()
{
    Console c;
    c.pickTab(3);
    grid::GridView *v = GridForm->tvAllResults;
    // The groups are closed on screen; the export opens them. The hidden group column stays out.
    const grid::ExportTable table = grid::exportTable(*v, QStringLiteral("Results"));
    QCOMPARE(table.columns.size(), size_t(6));
    QCOMPARE(table.columns.front().caption, QStringLiteral("student"));
    // Two group rows and four students. Piotr counts although he has no result, and the group
    // without students gives no row.
    QCOMPARE(table.rows.size(), size_t(2 + 4));
    QVERIFY(table.rows[0].group);
    QCOMPARE(table.rows[0].label, QStringLiteral("group : Klasa 1a"));
    // A row carries texts as the grid shows them and values as they are stored. Text formats use
    // the first, spreadsheets and typed XML cells the second, so both have to be filled in and
    // have the same column order.
    QCOMPARE(table.rows[1].texts, (QStringList{"Anna Nowak", "100", "90", "4", "120", annasDate()}));
    QCOMPARE(table.rows[1].values.at(1).toDouble(), 100.0);
    QCOMPARE(table.footer.first(), QStringLiteral("4"));

    // Writes the table with a given writer into memory and returns the bytes. The same table goes
    // through each writer, so differences between the outputs come from the writers alone.
    auto render = [&](const grid::ExportWriter &w) {
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        w.write(table, b);
        return b.data();
    };
    const QString html = QString::fromUtf8(render(grid::HtmlWriter()));
    QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    QVERIFY(html.contains(QStringLiteral("<title>Results</title>")));
    QVERIFY(html.contains(QStringLiteral("<th>student</th><th>CPM</th>")));
    // A group label spans the six columns in one cell; the reader script in readBack recognises a
    // group line by that single cell with a colspan.
    QVERIFY(html.contains(QStringLiteral("colspan=\"6\"")));
    QVERIFY(html.contains(QStringLiteral("<td>Jan &lt;Kowalski&gt;</td>")));
    QVERIFY(html.contains(QStringLiteral("Zofia Wójcik")));
    QVERIFY(html.contains(QStringLiteral("<tfoot>")));

    // Typed cells and the footer's figures hold their values as programs read them, whatever the
    // locale, and the grid's texts beside them.
    const QByteArray xml = render(grid::XmlWriter());
    QXmlStreamReader r(xml);
    // Cells are turned into lines such as accuracy=80.5 text=80.5, with /average or /count after
    // the field for a figure of the footer. The text part is added only when the attribute exists,
    // since an empty shown text and no shown text mean different things.
    int rows = 0, groups = 0;
    bool footer = false;
    QStringList names, jan, figures;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        // Set once and left on, as the footer comes after the rows. Cells read from then on are
        // figures and no longer count as students' names.
        if (r.name() == QLatin1String("footer")) footer = true;
        if (r.name() == QLatin1String("row")) {
            ++rows;
            if (r.attributes().value(QLatin1String("group")) == QLatin1String("true")) ++groups;
        }
        if (r.name() != QLatin1String("cell")) continue;
        // The attributes are taken before readElementText, which moves the reader on to the
        // closing tag, where the attributes of the cell can no longer be read.
        const QXmlStreamAttributes a = r.attributes();
        QString cell = a.value(QLatin1String("field")).toString();
        if (a.hasAttribute(QLatin1String("summary")))
            cell += QLatin1Char('/') + a.value(QLatin1String("summary"));
        // Whether the attribute is there is remembered apart from its value. Jan's CPM gives
        // "cpm=0 text=" because its shown text is empty, while his name has no such attribute and
        // gets no suffix.
        const bool text = a.hasAttribute(QLatin1String("text"));
        const QString shownText = a.value(QLatin1String("text")).toString();
        cell += QLatin1Char('=') + r.readElementText();
        if (text) cell += QStringLiteral(" text=") + shownText;
        if (footer) figures << cell;
        // The prefix student_name= is 13 characters long, so mid(13) leaves the name.
        if (!footer && cell.startsWith(QLatin1String("student_name="))) names << cell.mid(13);
        // While two names have been read, the current cell belongs to Jan: his name has just been
        // added and Zofia's has not. This collects his whole row, the name included, without
        // looking at row boundaries.
        if (!footer && names.size() == 2) jan << cell;
    }
    QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
    QCOMPARE(rows, 6);
    QCOMPARE(groups, 2);
    QCOMPARE(names, (QStringList{"Anna Nowak", "Jan <Kowalski>", "Zofia Wójcik", "Piotr Zieliński"}));
    // The value and the text part ways in three cells: CPM is 0 but shown empty, the accuracy has
    // a point in the value whatever the locale, and the date is in ISO form with its midnight
    // time.
    QCOMPARE(jan, (QStringList{"student_name=Jan <Kowalski>",
                               "cpm=0 text=", "accuracy=80.5 text=" + jansAccuracy(), "errors=6 text=6",
                               "duration=100 text=100", "date=2026-10-03T00:00:00 text=" + jansDate()}));
    // Each average divides by the four rows, Piotr's empty one included: accuracy is (90 + 80.5 +
    // 95) / 4 = 66.375, errors 11 / 4 = 2.75, duration 280 / 4 = 70. The value keeps its full
    // precision while the text is rounded to 66.38. The date column has no summary, so its cell is
    // empty and has neither attribute.
    QCOMPARE(figures,
             (QStringList{"student_name/count=4 text=4",
                          inLocale("cpm/average=62.5 text=62.5", "cpm/average=62.5 text=62,5",
                                   "cpm/average=62.5 text=62.5"),
                          inLocale("accuracy/average=66.375 text=66.38", "accuracy/average=66.375 text=66,38",
                                   "accuracy/average=66.375 text=66.38"),
                          inLocale("errors/average=2.75 text=2.75", "errors/average=2.75 text=2,75",
                                   "errors/average=2.75 text=2.75"),
                          "duration/average=70 text=70", "date="}));

    const QByteArray text = render(grid::TextWriter());
    // The file starts with the UTF-8 byte-order mark, directly before the first caption. The other
    // text tests expect the same three bytes.
    QVERIFY(text.startsWith("\xEF\xBB\xBFstudent\tCPM\taccuracy\terrors\ttime\tdate\r\n"));
    QVERIFY(text.contains(
        QStringLiteral("group : Klasa 1a\r\nAnna Nowak\t100\t90\t4\t120\t%1\r\n").arg(annasDate()).toUtf8()));
    QVERIFY(text.contains(QStringLiteral("Zofia Wójcik").toUtf8()));
    // One header, six rows and one footer line. The next check compares this with the count of
    // bare line feeds, so a line ended by LF alone would be noticed.
    QCOMPARE(text.count("\r\n"), 1 + 6 + 1);
    QCOMPARE(text.count('\n'), text.count("\r\n"));
}

void TestExport::exportFileThatCannotBeWritten()
{
    QTemporaryDir dir;
    // A table with a title and no columns or rows is enough here: the failure has to come from
    // opening the file, before the content matters.
    grid::ExportTable table;
    table.title = QStringLiteral("x");
    const QString file = dir.filePath(QStringLiteral("missing/folder/out.html"));
    try {
        grid::exportToFile(table, grid::HtmlWriter(), file);
        // Reached only if the call returned normally. QFAIL leaves the test function, so a missing
        // exception cannot pass unnoticed.
        QFAIL("no error");
    } catch (const EInOutError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Can't create the export output file %1: No such file or directory")
                     .arg(QDir::toNativeSeparators(file)));
    }
    QVERIFY(!QFile::exists(file));
    const QString ok = dir.filePath(QStringLiteral("out.txt"));
    // The same table written to a folder that exists succeeds. This shows that the error above
    // came from the path and not from the empty table.
    grid::exportToFile(table, grid::TextWriter(), ok);
    QVERIFY(QFile::exists(ok));
}

void TestExport::exportCommandChoosesFormatByName_data()
{
    // The columns are the command run, the name typed in the dialog, the file expected on disk and
    // its first bytes. The extension decides the format and the command only fills in for a
    // missing one: report.html from the text command is HTML, plain from the Excel command becomes
    // plain.xls, and r.dat from the same command is written as text under its own name.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("starts");
    const QByteArray html = "<!DOCTYPE html>", xml = "<?xml", text = "\xEF\xBB\xBFstudent\t",
                     xls = "\xD0\xCF\x11\xE0";
    QTest::newRow("html") << "acExportToHTML"
                          << "r.html"
                          << "r.html" << html;
    QTest::newRow("text command, html name") << "acExportToText"
                                             << "report.html"
                                             << "report.html" << html;
    QTest::newRow("html command, csv name") << "acExportToHTML"
                                            << "report.csv"
                                            << "report.csv" << text;
    QTest::newRow(".htm") << "acExportToXML"
                          << "a.htm"
                          << "a.htm" << html;
    QTest::newRow(".HTM") << "acExportToXML"
                          << "b.HTM"
                          << "b.HTM" << html;
    QTest::newRow("xml") << "acExportToXML"
                         << "r.xml"
                         << "r.xml" << xml;
    QTest::newRow("excel") << "acExportToExcel"
                           << "r.xls"
                           << "r.xls" << xls;
    QTest::newRow("no extension") << "acExportToExcel"
                                  << "plain"
                                  << "plain.xls" << xls;
    QTest::newRow("other extension") << "acExportToExcel"
                                     << "r.dat"
                                     << "r.dat" << text;
    QTest::newRow("workbook") << "acExportToExcel"
                              << "r.xlsx"
                              << "r.xlsx" << QByteArray("PK\x03\x04");
    QTest::newRow("pdf") << "acExportToHTML"
                         << "r.pdf"
                         << "r.pdf" << QByteArray("%PDF-");
}

void TestExport::exportCommandChoosesFormatByName()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, starts);
    Console c;
    c.pickTab(3);
    QTemporaryDir dir;
    ui::FileRequest asked;
    // The handler stands in for the file dialog: it records what the command asked for and answers
    // with the typed name. It refers to local variables, so the old handler is put back as soon as
    // the command has run.
    const ui::FileHandler old = ui::setFileHandler([&](const ui::FileRequest &r) {
        asked = r;
        return dir.filePath(typed);
    });
    // Enabled states are worked out again here, because the tab has just changed and the check
    // that follows reads them.
    c.main->ActionList->updateActions();
    QVERIFY(c.main->action(command)->isEnabled());
    c.main->action(command)->trigger();
    ui::setFileHandler(old);
    QVERIFY(asked.save);
    QCOMPARE(asked.filter,
             QStringLiteral("HTML File (*.html);;XML File (*.xml);;Text File (*.txt);;MS Excel File (*.xls);;"
                            "Excel Workbook (*.xlsx);;PDF Document (*.pdf)"));
    // The suggested type follows the command and not the typed name, since the request is made
    // before a name is known. The Excel command is the last case and suggests xls, although the
    // dialog offers xlsx as well.
    const QString ext = command == QLatin1String("acExportToHTML")   ? QStringLiteral("html")
                        : command == QLatin1String("acExportToXML")  ? QStringLiteral("xml")
                        : command == QLatin1String("acExportToText") ? QStringLiteral("txt")
                                                                     : QStringLiteral("xls");
    QCOMPARE(asked.defaultSuffix, ext);
    QCOMPARE(asked.fileName, QStringLiteral("default.") + ext);
    QVERIFY(asked.selectedFilter.contains(QStringLiteral("(*.") + ext + QLatin1Char(')')));
    // The file is looked for under the expected name, so the row without an extension also checks
    // that .xls was added.
    QFile f(dir.filePath(written));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(written));
    QVERIFY2(f.readAll().startsWith(starts), qPrintable(written));
}

void TestExport::exportOnEditorTabAndFailures()
{
    Console c;
    c.pickTab(0);
    QTemporaryDir dir;
    QString answer = dir.filePath(QStringLiteral("students.txt"));
    int asked = 0;
    const ui::FileHandler old = ui::setFileHandler([&](const ui::FileRequest &) {
        ++asked;
        return answer;
    });
    // Neither editor grid has the focus: no target, the commands are off.
    c.main->TabControl->tabBar()->setFocus();
    // Focus changes may take effect only after events are handled, so the test waits for them. The
    // state of the commands on this tab depends on which grid has the focus.
    QTRY_VERIFY(QApplication::focusWidget() == c.main->TabControl->tabBar());
    c.main->ActionList->updateActions();
    QVERIFY(!c.main->action(QStringLiteral("acExportToText"))->isEnabled());
    // The students grid focused: the students of the group chosen above.
    GroupsForm->tvStudents->tree()->setFocus();
    QTRY_VERIFY(GroupsForm->StudentsGrid->isAncestorOf(QApplication::focusWidget()));
    c.main->ActionList->updateActions();
    c.main->action(QStringLiteral("acExportToText"))->trigger();
    QFile f(answer);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // On this tab the list is the students of the chosen group, Jan and Anna, with the editor's
    // own columns. The group is not among them, as it is chosen in the other grid.
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("name\tsex\tcourse\tsession\r\n"
                                                                      "Jan <Kowalski>\the\tnot selected\t\r\n"
                                                                      "Anna Nowak\tshe\tnot selected\t\r\n")
                                                           .toUtf8());
    // Cancelled: nothing is written.
    answer.clear();
    c.main->action(QStringLiteral("acExportToHTML"))->trigger();
    QCOMPARE(asked, 2);
    // A file that cannot be created, from the tool button while a new student's name is being
    // typed: a message names the file and the reason, and the console goes on with the row as it was.
    c.main->action(QStringLiteral("acStudentsEditMode"))->trigger();
    // Puts the student table into its editing state with a new row, and the typed name goes to
    // whatever editor has the focus. The export that follows has to leave this unfinished row
    // alone.
    c.main->action(QStringLiteral("acAddStudent"))->trigger();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Ewa"));
    answer = dir.filePath(QStringLiteral("no/such/folder/x.html"));
    {
        // Records the messages shown and answers them with OK, so that a modal box does not stop
        // the test. It lives in a block of its own, and its count covers this one click.
        MessageRecorder messages(ui::mbOK);
        c.main->ActionList->updateActions();
        QTest::mouseClick(toolButton(*c.main, "acExportToHTML"), Qt::LeftButton);
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts[0].contains(QDir::toNativeSeparators(answer)), qPrintable(messages.texts[0]));
        QVERIFY2(messages.texts[0].contains(QStringLiteral("No such file or directory")),
                 qPrintable(messages.texts[0]));
    }
    // The row is still being edited and holds the typed name after the failed export. Had the
    // command posted or cancelled the row on its way, one of these two checks would fail.
    QVERIFY(DM->tbStudent.isEditing());
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Ewa"));
    // The live database is never an export's target, by its name or through a link.
    if (!testOnServer()) {
        const QString db = DM->dbMain.directory() + QStringLiteral("/qx.db");
        const QByteArray before = readFile(db);
        QVERIFY(QFile::link(db, dir.filePath(QStringLiteral("link.txt"))));
        // The link has a harmless name in another folder and a .txt extension, so the name alone
        // would let it through; the target behind it has to be looked at. A new recorder per round
        // keeps the count at one message for each attempt.
        for (const QString &target : {db, dir.filePath(QStringLiteral("link.txt"))}) {
            answer = target;
            MessageRecorder messages(ui::mbOK);
            QTest::mouseClick(toolButton(*c.main, "acExportToText"), Qt::LeftButton);
            QCOMPARE(messages.texts.size(), 1);
            QVERIFY2(messages.texts[0].contains(QStringLiteral("data directory")),
                     qPrintable(messages.texts[0]));
        }
        QCOMPARE(readFile(db), before);
        QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Ewa"));
    }
    ui::setFileHandler(old);
}

void TestExport::exportTypeChosenInDialog()
{
    // A name typed without an extension gets the type the user picked in the dialog.
    Console c;
    c.pickTab(2);
    QTemporaryDir dir;
    // The handler takes the request by non-const reference because it changes the selected filter,
    // as a user does by picking another type. The HTML command is run on purpose: the picked type
    // has to win over the command's own when the name has no extension.
    const ui::FileHandler old = ui::setFileHandler([&](ui::FileRequest &r) {
        r.selectedFilter = QStringLiteral("PDF Document (*.pdf)");
        return dir.filePath(QStringLiteral("klasa"));
    });
    c.main->ActionList->updateActions();
    c.main->action(QStringLiteral("acExportToHTML"))->trigger();
    ui::setFileHandler(old);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("klasa.html"))));
    QVERIFY(readFile(dir.filePath(QStringLiteral("klasa.pdf"))).startsWith("%PDF"));
}

void TestExport::adminOutputTargets()
{
    Console c;
    QTemporaryDir out;
    // Into a pipe: the list goes out whole, in order, and the pipe stays a pipe. An .xls is made
    // whole first, as it fills in its header last.
    ToolRun r = runTool("QXADMIN", exportArgs(c.env, "students", QStringLiteral("/dev/stdout")));
    // The tool's standard output is captured into r.out, so /dev/stdout here is not a terminal or
    // a file on disk. The name has no extension that picks a format, and the list comes out as
    // text.
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY2(r.out.startsWith("\xEF\xBB\xBFgroup\tstudent\t"), r.out.left(60).constData());
    // The list alone: what the tool says goes to the error output, not after the list.
    QCOMPARE(runTool("QXADMIN", exportArgs(c.env, "students", out.filePath(QStringLiteral("s.txt")))).code,
             0);
    // Compared byte for byte with the same list written to an ordinary file. A status line mixed
    // into the output, or a part missing, would show here.
    QCOMPARE(r.out, readFile(out.filePath(QStringLiteral("s.txt"))));
    QVERIFY(r.err.contains("lines written to"));
    // The format is chosen by the extension, and /dev/stdout has none, so a link named pipe.xls is
    // needed to ask for a workbook on the same output. The link itself has to survive: an export
    // that replaced its target by renaming a new file over it would destroy the link.
    QVERIFY(QFile::link(QStringLiteral("/dev/stdout"), out.filePath(QStringLiteral("pipe.xls"))));
    r = runTool("QXADMIN", exportArgs(c.env, "students", out.filePath(QStringLiteral("pipe.xls"))));
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(r.out.startsWith("\xD0\xCF\x11\xE0"));
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("pipe.xls"))).isSymLink());
    QCOMPARE(runTool("QXADMIN", exportArgs(c.env, "students", out.filePath(QStringLiteral("s.xls")))).code,
             0);
    // Equal bytes also mean that a workbook comes out the same when exported twice from unchanged
    // data.
    QCOMPARE(r.out, readFile(out.filePath(QStringLiteral("s.xls"))));
    // A FIFO is written, never replaced by a file.
    const QString fifo = out.filePath(QStringLiteral("fifo.txt"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray fromFifo;
    // Opening a FIFO for reading waits for a writer, so it has to happen on another thread or the
    // test would stop before starting the tool. fromFifo is filled by that thread and is read here
    // only after the join.
    std::thread reader([&] {
        QFile f(fifo);
        if (f.open(QIODevice::ReadOnly)) fromFifo = f.readAll();
    });
    // The reader may not have opened the FIFO yet: the export waits for none, so try until it has.
    for (int i = 0; i < 600; ++i) {
        r = runTool("QXADMIN", exportArgs(c.env, "students", fifo));
        if (r.code == 0 || !r.err.contains("no program reads")) break;
        QThread::msleep(50);
    }
    reader.join();
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(fromFifo.contains("Anna Nowak"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    // Still a FIFO afterwards. A new file renamed over it would have the right content for later
    // readers, but stat would then report a regular file.
    QVERIFY(S_ISFIFO(st.st_mode));
    // A disk that fills before the last blocks: the old file stays and the failure is said.
    for (const char *name : {"full.xls", "full.xlsx", "full.txt", "full.pdf"}) {
        const QString file = out.filePath(QString::fromLatin1(name));
        // An older file is put there first, since the point is what is left of it: after the
        // failure its content has to be the same. One name for each of four formats is tried, as
        // the writers produce their last bytes in different ways.
        writeFile(file, "the old export");
        r = runTool("QXADMIN", exportArgs(c.env, "results", file), 50);
        QVERIFY2(r.code == 1, name);
        QVERIFY2(r.err.contains("Can't create the export output file"), r.err.constData());
        QCOMPARE(readFile(file), QByteArray("the old export"));
    }
    // The four old files and nothing more. A partly written temporary file left beside them under
    // a name starting with full would raise the count.
    QCOMPARE(QDir(out.path()).entryList({QStringLiteral("full*")}, QDir::Files).size(), 4);
    if (testOnServer()) return;
    // The live database, by name, through a link or a hard link, is refused and stays.
    const QString db = c.env.dataDir() + QStringLiteral("/qx.db");
    const QByteArray before = readFile(db);
    QVERIFY(QFile::link(db, out.filePath(QStringLiteral("soft.txt"))));
    // A hard link is a second name for the same file and has no target to resolve, so comparing
    // paths cannot reveal it. It needs a check of the file's identity.
    QCOMPARE(::link(QFile::encodeName(db).constData(),
                    QFile::encodeName(out.filePath(QStringLiteral("hard.txt"))).constData()),
             0);
    // The last target is a new file beside the database and not the database itself. It is refused
    // as well, so the rule covers the folder and not just one name.
    for (const QString &target :
         QStringList{db, out.filePath(QStringLiteral("soft.txt")), out.filePath(QStringLiteral("hard.txt")),
                     c.env.dataDir() + QStringLiteral("/students.txt")}) {
        r = runTool("QXADMIN", exportArgs(c.env, "students", target));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("data directory"), r.err.constData());
    }
    QCOMPARE(readFile(db), before);
    QVERIFY(!QFile::exists(c.env.dataDir() + QStringLiteral("/students.txt")));
}

void TestExport::printCommand()
{
    Console c;
    c.pickTab(4);
    GridForm->tvAllPractices->tree()->setFocus();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("printed.pdf"));
    QString docName;
    int asked = 0;
    bool accept = false;
    // Takes the place of the print dialog. It sends the printer to a PDF file even when it then
    // answers no, so a missing file shows that the refusal was obeyed and not that there was
    // nowhere to print. The document name is read before anything is changed.
    const ui::PrintHandler old = ui::setPrintHandler([&](QPrinter &printer) {
        ++asked;
        docName = printer.docName();
        // The printer prints to a file here, as a PDF printer does.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return accept;
    });
    // Cancelled: nothing printed.
    c.main->ActionList->updateActions();
    c.press(QKeySequence(Qt::CTRL | Qt::Key_P));
    QCOMPARE(asked, 1);
    QVERIFY(!QFile::exists(file));
    accept = true;
    c.main->action(QStringLiteral("acPrint"))->trigger();
    ui::setPrintHandler(old);
    QCOMPARE(asked, 2);
    // The title of the printed document is the name of the list, the same one the export of this
    // tab uses.
    QCOMPARE(docName, QStringLiteral("History"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("%PDF-"));
    // With no current grid there is nothing to print.
    c.pickTab(0);
    c.main->TabControl->tabBar()->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() == c.main->TabControl->tabBar());
    // With the focus on the tab bar neither editor grid is current. The states are worked out
    // again first, or the check would read those of the previous tab.
    c.main->ActionList->updateActions();
    QVERIFY(!c.main->action(QStringLiteral("acPrint"))->isEnabled());
}

void TestExport::xlsxWorkbookReadByAnotherReader()
{
    Console c;
    c.pickTab(3);
    const grid::ExportTable table = grid::exportTable(*GridForm->tvAllResults, QStringLiteral("Results"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.xlsx"));
    grid::exportToFile(table, grid::XlsxWriter(), file);
    // Prints a line per filled cell in spreadsheet notation, so the header is row 1. The Python
    // type is part of the line: openpyxl tells int from float and datetime, which shows whether a
    // cell was stored as a number or date or merely as text that looks like one.
    const char *script = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            value = cell.value.isoformat() if hasattr(cell.value, 'isoformat') else cell.value
            fmt = ' [%s]' % cell.number_format if cell.number_format != 'General' else ''
            print('%s!%s %s%s %r%s' % (sheet.title, cell.coordinate, type(cell.value).__name__,
                                       ' bold' if cell.font.b else '', value, fmt))
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    QVERIFY(p.waitForFinished(120000));
    // The rows are the header in 1, Klasa 1a in 2, Anna and Jan in 3 and 4, Klasa 2b in 5, Zofia
    // and Piotr in 6 and 7 and the footer in 8. The footer's cells hold plain figures such as
    // 62.5, and the word before them comes from the number format, so a formula can refer to them.
    const QStringList cells = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    // The footer's figures are numbers a spreadsheet computes with, labelled by their format.
    for (const char *expected :
         {"Results!A1 str bold 'student'", "Results!A2 str bold 'group : Klasa 1a'",
          "Results!A3 str 'Anna Nowak'", "Results!B3 int 100", "Results!C4 float 80.5",
          "Results!F3 datetime '2026-10-01T09:15:00' [yyyy-mm-dd hh:mm:ss]", "Results!A6 str 'Zofia Wójcik'",
          R"(Results!A8 int bold 4 ["Count: "0])", R"(Results!B8 float bold 62.5 ["Avg: "0.00])",
          R"(Results!C8 float bold 66.375 ["Avg: "0.00])", R"(Results!D8 float bold 2.75 ["Avg: "0.00])",
          R"(Results!E8 int bold 70 ["Avg: "0])"})
        QVERIFY2(cells.contains(QString::fromUtf8(expected)), qPrintable(cells.join(QLatin1Char('\n'))));
}

void TestExport::excelWorkbookReadByAnotherReader_data()
{
    // With 190,000 extra rows the list has 6 + 190,000 rows and a footer, 190,007 in all. A sheet
    // takes 65,535 under its header, so two are full with 131,070 and the remaining 58,937 go on a
    // third.
    QTest::addColumn<int>("extraRows");
    QTest::newRow("one sheet") << 0;
    // Past one sheet's rows, and shared strings over many CONTINUE records.
    QTest::newRow("three sheets") << 190000; // over 7 MB: FAT sectors listed past the header
}

void TestExport::excelWorkbookReadByAnotherReader()
{
    QFETCH(int, extraRows);
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) QSKIP("python3-xlrd is installed by the set-up");
    Console c;
    c.pickTab(3);
    grid::ExportTable table = grid::exportTable(*GridForm->tvAllResults, QStringLiteral("Results"));
    for (int i = 0; i < extraRows; ++i) {
        grid::ExportRow row;
        // The number makes each text different, so none can be shared with another row, and the
        // Polish letters need characters outside Latin-1. Only the first column is filled; the row
        // then has fewer texts than the table has columns.
        row.texts = QStringList{QStringLiteral("Uczeń %1 żółć").arg(i)};
        row.values = QVariantList{row.texts.first()};
        table.rows.push_back(row);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.xls"));
    grid::exportToFile(table, grid::XlsWriter(), file);
    const QStringList cells = readWorkbook(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!cells.isEmpty() && !cells.first().startsWith(QStringLiteral("failed")),
             qPrintable(cells.join('\n')));
    auto has = [&](const QString &line) { return cells.contains(line); };
    QVERIFY(has(QStringLiteral("Results!0,0 text bold student")));
    QVERIFY(has(QStringLiteral("Results!0,5 text bold date")));
    QVERIFY(has(QStringLiteral("Results!1,0 text bold group : Klasa 1a")));
    QVERIFY(has(QStringLiteral("Results!2,0 text Anna Nowak")));
    QVERIFY(has(QStringLiteral("Results!2,1 number 100.0")));
    QVERIFY(has(QStringLiteral("Results!3,2 number 80.5")));
    QVERIFY(has(QStringLiteral("Results!2,5 xldate 2026-10-01T09:15:00")));
    QVERIFY(has(QStringLiteral("Results!3,0 text Jan <Kowalski>")));
    QVERIFY(has(QStringLiteral("Results!5,0 text Zofia Wójcik")));
    // Piotr has no result: his empty values are no cells at all.
    QVERIFY(has(QStringLiteral("Results!6,0 text Piotr Zieliński")));
    QVERIFY(!cells.contains(QStringLiteral("Results!6,1"), Qt::CaseSensitive));
    // The footer follows the last row, so it is in row 7 only when nothing was added. In the long
    // case it lies at the end of the third sheet.
    if (extraRows == 0) {
        // The footer's figures are numbers a spreadsheet computes with, labelled by their format.
        for (const char *figure :
             {R"(Results!7,0 number bold 4.0 ["Count: "0])", R"(Results!7,1 number bold 62.5 ["Avg: "0.00])",
              R"(Results!7,2 number bold 66.375 ["Avg: "0.00])",
              R"(Results!7,3 number bold 2.75 ["Avg: "0.00])", R"(Results!7,4 number bold 70.0 ["Avg: "0])"})
            QVERIFY2(has(QString::fromUtf8(figure)), qPrintable(cells.join(QLatin1Char('\n'))));
    }
    if (extraRows > 0) {
        // 109 × 128 × 512 is 7,143,424 bytes, the most that the sector lists named in the file's
        // header can cover. A smaller file would not reach the code that continues that list
        // outside the header, so the size is a condition of the test.
        QVERIFY(QFileInfo(file).size() > 109 * 128 * 512);
        QVERIFY(has(QStringLiteral("Results (2)!0,0 text bold student")));
        QVERIFY(has(QStringLiteral("Results (3)!0,0 text bold student")));
        // 6 rows of the view, then the extra ones; 65,535 rows under each header.
        QVERIFY(has(QStringLiteral("Results!65535,0 text Uczeń 65528 żółć")));
        QVERIFY(has(QStringLiteral("Results (2)!1,0 text Uczeń 65529 żółć")));
        QVERIFY(has(QStringLiteral("Results (3)!%1,0 text Uczeń %2 żółć")
                        .arg(6 + extraRows + 1 - 2 * 65535 - 1)
                        .arg(extraRows - 1)));
    }
}

void TestExport::adminExportsEveryList()
{
    // Each list as the console shows it at start: the tool's text is the console's own export.
    Console c;
    QTemporaryDir out;
    struct Case {
        const char *list;
        grid::GridView *view;
        const char *title;
    };
    // The names the tool accepts, with the view and the title the console has for each. The
    // students come from the tab of all students and not from the editor tab, whose list depends
    // on the chosen group.
    const Case cases[] = {{"groups", GroupsForm->tvGroups, "Groups"},
                          {"students", GridForm->tvAllStudents, "Students"},
                          {"sessions", GridForm->tvSessions, "Sessions"},
                          {"results", GridForm->tvAllResults, "Results"},
                          {"history", GridForm->tvAllPractices, "History"}};
    for (const Case &k : cases) {
        const QString file = out.filePath(QString::fromLatin1(k.list) + QStringLiteral(".txt"));
        const ToolRun r = runTool("QXADMIN", exportArgs(c.env, k.list, file));
        QVERIFY2(r.code == 0, r.err.constData());
        QBuffer expected;
        expected.open(QIODevice::WriteOnly);
        // The expected text is made here from the view and compared with the bytes of a separate
        // process. Both have to read the same data and follow the same locale, order and column
        // set to agree.
        grid::TextWriter().write(grid::exportTable(*k.view, QString::fromLatin1(k.title)), expected);
        QCOMPARE(readFile(file), expected.data());
    }
    QVERIFY(readFile(out.filePath(QStringLiteral("results.txt")))
                .contains(QStringLiteral("group : Klasa 1a\r\nAnna Nowak\t100\t90\t4\t120\t%1\r\n")
                              .arg(annasDate())
                              .toUtf8()));
    // The other formats by the name's extension, as the console's dialog does.
    const QString xml = out.filePath(QStringLiteral("results.XML"));
    QCOMPARE(runTool("QXADMIN", exportArgs(c.env, "results", xml)).code, 0);
    QVERIFY(readFile(xml).startsWith("<?xml"));
    const QString xls = out.filePath(QStringLiteral("students.xls"));
    QCOMPARE(runTool("QXADMIN", exportArgs(c.env, "students", xls)).code, 0);
    QVERIFY(readFile(xls).startsWith("\xD0\xCF\x11\xE0"));
    const QString pdf = out.filePath(QStringLiteral("history.pdf"));
    QCOMPARE(runTool("QXADMIN", exportArgs(c.env, "history", pdf)).code, 0);
    QVERIFY(readFile(pdf).startsWith("%PDF"));
    // A workbook holds numbers in the one form its readers take, in the suite's every locale.
    const QString xlsx = out.filePath(QStringLiteral("results.xlsx"));
    QCOMPARE(runTool("QXADMIN", exportArgs(c.env, "results", xlsx)).code, 0);
    // Jan's CPM is a real 0 in the workbook although the grid shows it empty, and Piotr's missing
    // values are empty cells. The footer comes back as an ordinary row because more than its first
    // cell is filled.
    QCOMPARE(readBack(QStringLiteral("xlsx"), xlsx),
             (QStringList{"H|student|CPM|accuracy|errors|time|date", "G|group : Klasa 1a",
                          "R|Anna Nowak|100|90|4|120|2026-10-01T09:15:00",
                          "R|Jan <Kowalski>|0|80.5|6|100|2026-10-03T00:00:00", "G|group : Klasa 2b",
                          "R|Zofia Wójcik|150|95|1|60|2026-10-04T12:00:00", "R|Piotr Zieliński|||||",
                          "R|4|62.5|66.375|2.75|70|"}));

    ToolRun r = runTool("QXADMIN", exportArgs(c.env, "teachers", out.filePath(QStringLiteral("t.txt"))));
    // The exit code tells the two kinds of failure apart: 2 for a list that does not exist, 1 for
    // an export that was understood but could not be done.
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("unknown list 'teachers'"));
    r = runTool("QXADMIN",
                exportArgs(c.env, "results", out.filePath(QStringLiteral("no/such/folder/r.txt"))));
    QCOMPARE(r.code, 1);
    // The whole error output is compared, so the tool has to print this one line and nothing
    // beside it.
    QCOMPARE(r.err,
             QStringLiteral("qxadmin: Can't create the export output file %1: No such file or directory\n")
                 .arg(QDir::toNativeSeparators(out.filePath(QStringLiteral("no/such/folder/r.txt"))))
                 .toUtf8());
    // The arguments are written out because the folder is a different one: it exists and holds
    // earlier exports but no database. The tool has to say so, and not create an empty one and
    // export nothing.
    r = runTool("QXADMIN", {"export", out.path(), "results", out.filePath(QStringLiteral("r.txt"))});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("there is no database"));
}

namespace {
// A file as other programs read it, one line per row: "H|captions", "G|group label", "R|cells".
// Spreadsheet numbers come as %.15g and dates in ISO form; LibreOffice reads the spreadsheets
// (office), the text export (office-txt) or the HTML export (office-html) and writes them again as
// CSV.
QStringList readBack(const QString &kind, const QString &file)
{
    // Brings each format to the same lines so that one expected list serves several of them. A
    // group line is known by what the format offers: one cell with a colspan, the group attribute,
    // a single field, or a bold first cell with the rest empty. The footer is bold too but has
    // further figures, so it stays a row. xmltext reads the same file as xml but prefers the
    // grid's text beside a value. For LibreOffice each run gets its own profile folder, so an open
    // instance or saved settings do not interfere.
    const char *script = R"(
import csv, datetime, os, subprocess, sys, tempfile
import xml.etree.ElementTree as ET
kind, path = sys.argv[1], sys.argv[2]
out = []
def cell(v):
    if v is None: return ''
    if isinstance(v, datetime.datetime): return v.isoformat()
    if isinstance(v, (int, float)): return '%.15g' % v
    return v
def row(cells, group, sheet=''):
    out.append(sheet + ('G|' if group else 'R|') + '|'.join(cells[:1] if group else cells))
if kind == 'html':
    import html5lib
    doc = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(open(path, 'rb'))
    for tr in doc.iter('tr'):
        th = tr.findall('th')
        if th:
            out.append('H|' + '|'.join(c.text or '' for c in th))
            continue
        td = tr.findall('td')
        row([c.text or '' for c in td], len(td) == 1 and td[0].get('colspan') is not None)
elif kind in ('xml', 'xmltext'):
    # A typed cell's value, or the grid's text beside it.
    root = ET.parse(path).getroot()
    out.append('H|' + '|'.join(c.get('caption') for c in root.find('columns')))
    for r in root.find('rows'):
        if r.get('group') == 'true': row([r.text], True)
        else: row([c.get('text', c.text or '') if kind == 'xmltext' else c.text or '' for c in r.findall('cell')], False)
elif kind == 'txt':
    data = open(path, 'rb').read()
    assert data.startswith(b'\xef\xbb\xbf'), 'no byte-order mark'
    lines = data[3:].decode('utf-8').split('\r\n')
    assert lines.pop() == '' and not any('\n' in l for l in lines), 'not CR LF lines'
    rows = list(csv.reader(lines, delimiter='\t'))
    out.append('H|' + '|'.join(rows[0]))
    for cells in rows[1:]:
        row(cells, len(cells) == 1)
elif kind == 'xls':  # the lines of a sheet after the first begin with its name
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    for s, sheet in enumerate(book.sheets()):
        name = sheet.name + '|' if s else ''
        for r in range(sheet.nrows):
            cells = []
            for c in range(sheet.ncols):
                x = sheet.cell(r, c)
                if x.ctype == xlrd.XL_CELL_DATE: cells.append(xlrd.xldate.xldate_as_datetime(x.value, book.datemode).isoformat())
                elif x.ctype == xlrd.XL_CELL_NUMBER: cells.append(cell(x.value))
                else: cells.append(x.value)
            bold = book.font_list[book.xf_list[sheet.cell(r, 0).xf_index].font_index].bold
            if r == 0: out.append(name + 'H|' + '|'.join(cells))
            else: row(cells, bold and not any(cells[1:]), name)
elif kind == 'xlsx':
    import openpyxl
    for s, sheet in enumerate(openpyxl.load_workbook(path).worksheets):
        name = sheet.title + '|' if s else ''
        for i, r in enumerate(sheet.iter_rows()):
            cells = [cell(x.value) for x in r]
            if i == 0: out.append(name + 'H|' + '|'.join(cells))
            else: row(cells, r[0].font.b and not any(cells[1:]), name)
else:  # office, office-txt, office-html: the file opened by the office suite's spreadsheet, saved as CSV
    work = tempfile.mkdtemp()
    infilter = {'office-txt': ['--infilter=Text - txt - csv (StarCalc):9,34,76'],
                'office-html': ['--infilter=HTML (StarCalc)']}.get(kind, [])
    # The CSV shows numbers as the office suite's locale writes them: one locale, so they compare.
    env = dict(os.environ, LC_ALL='C.UTF-8', LANG='C.UTF-8')
    subprocess.run(['soffice', '--headless', '--norestore', '-env:UserInstallation=file://' + work + '/profile']
                   + infilter + ['--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76', '--outdir', work, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240, env=env)
    name = os.path.splitext(os.path.basename(path))[0] + '.csv'
    for i, cells in enumerate(csv.reader(open(os.path.join(work, name), encoding='utf-8'))):
        def value(t):
            try: return '%.15g' % float(t)
            except ValueError: pass
            try: return datetime.datetime.strptime(t, '%Y-%m-%d %H:%M:%S').isoformat()
            except ValueError: return t
        if i == 0: out.append('H|' + '|'.join(cells))
        else: row([value(t) for t in cells], not any(cells[1:]))
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromUtf8(script), kind, file});
    // The limit is above the 240 seconds the script allows LibreOffice, so a hanging conversion is
    // first reported by Python with its own error. A crash has to be tested for apart from the
    // exit code, which means nothing then. The failure becomes the single line of the result, and
    // the comparison in the caller shows it.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError())};
    // Empty lines are kept, so a row lost or added shows up. Most callers join the lines again and
    // compare one text, which prints more of the difference than a list would.
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
}
} // namespace

void TestExport::historyReadBackByOtherPrograms()
{
    // The History list grouped by group and student, filtered by a column, and sorted: every
    // format read by another program gives the grid's lines in the grid's order.
    ConsoleFixture c(QString::fromUtf8(Classroom) + QString::fromUtf8(R"(
INSERT INTO practice (id_student, cpm, count, accuracy, parameters, duration, errors, "desc", date) VALUES
  (1, 83.47, 1246, 86.22, 'lesson=1; mode=letters', 896, 172, 'Rząd środkowy: asdf jkl;', '2026-12-08 12:46:28'),
  (1, 81.3, 1107, 91.8, 'lesson=2', 817, 91, 'Ćwiczenie "cudzysłów" & <znak>', '2026-08-13 10:50:57'),
  (2, 120, 900, 95, 'lesson=1; mode=letters', 300, 3, 'Zdania', '2026-09-01 08:00:00'),
  (3, 150.5, 2000, 99.1, 'lesson=3', 400, 2, 'Żółw & źdźbło', '2026-10-04 12:00:00'),
  (4, 60, 500, 80, 'lesson=2', 500, 20, 'Litery', '2026-10-05 09:30:00'),
  (4, 65, 520, 82, 'lesson=3', 510, 18, NULL, '2026-10-06 00:00:00');
)"));
    c.pickTab(4);
    grid::GridView *v = GridForm->tvAllPractices;
    // Two of the three kinds of run are let through. That leaves four of the six: Anna's first,
    // Jan's, Zofia's and Piotr's second, one for each student. Both of the removed ones are
    // lesson=2.
    v->setFilterValues(QStringLiteral("parameters"),
                       {QStringLiteral("lesson=1; mode=letters"), QStringLiteral("lesson=3")});
    QCoreApplication::processEvents();

    // What the grid shows, and the stored values behind it, walked through the view's own model.
    const grid::GridModel *m = v->gridModel();
    const db::DataSet *ds = v->dataSet();
    // shown collects the texts of the grid and values the stored data for the same lines. They are
    // built from the model and the data set without the export code, so an error in exportTable
    // cannot hide by appearing on both sides.
    QStringList columns, shown, values;
    std::vector<int> sections;
    for (int i = 0; i < v->header()->count(); ++i) {
        // The loop runs over visual positions and asks for the logical section at each, which
        // gives the columns in the order the user sees. The indicator and the hidden columns hold
        // nothing to export.
        const int s = v->header()->logicalIndex(i);
        if (s == grid::GridModel::IndicatorColumn || v->header()->isSectionHidden(s)) continue;
        sections.push_back(s);
        columns << m->headerData(s, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    shown << QStringLiteral("H|") + columns.join(QLatin1Char('|'));
    values = shown;
    // A std::function because the lambda calls itself for the rows below a group, and a plain
    // lambda has no name to call while it is being defined.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            // A row without a record is a group. Its label is the same in both lists, as a group
            // has no stored value, and its children follow it directly.
            if (m->recordOf(i) < 0) {
                shown << QStringLiteral("G|") + i.data().toString();
                values << shown.last();
                walk(i);
                continue;
            }
            QStringList texts, stored;
            for (int s : sections) {
                texts << m->index(r, s, parent).data().toString();
                // Section 0 is the indicator, so section s belongs to column s - 1. The field is
                // then looked up by name, since the data set need not have its fields in the order
                // of the columns.
                const QVariant value =
                    ds->value(m->recordOf(i), ds->fieldIndex(m->columns().at(s - 1).fieldName));
                // The conversions match those of the Python script: ISO dates and numbers with 15
                // significant digits. So 83.47 gives the same text on both sides, and 150.50 in
                // the grid is 150.5 as a value.
                if (value.typeId() == QMetaType::QDateTime)
                    stored << value.toDateTime().toString(Qt::ISODate);
                else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int)
                    stored << QString::number(value.toDouble(), 'g', 15);
                else
                    stored << value.toString();
            }
            shown << QStringLiteral("R|") + texts.join(QLatin1Char('|'));
            values << QStringLiteral("R|") + stored.join(QLatin1Char('|'));
        }
    };
    walk({});
    QCOMPARE(shown.size(), 1 + 2 + 4 + 4); // header, two groups, four students, four runs
    QVERIFY(shown.contains(QStringLiteral("G|student : Anna Nowak")));
    QVERIFY(!shown.join(QLatin1Char('\n')).contains(QStringLiteral("Litery")));
    QVERIFY(shown.contains(inLocale("R|4 Oct 2026 12:00:00|150.50|2000|99.10|lesson=3|400|2|Żółw & źdźbło",
                                    "R|4.10.2026 12:00:00|150,50|2000|99,10|lesson=3|400|2|Żółw & źdźbło",
                                    "R|10/4/26 12:00:00 PM|150.50|2000|99.10|lesson=3|400|2|Żółw & źdźbło")));

    QTemporaryDir dir;
    const grid::ExportTable table = grid::exportTable(*v, QStringLiteral("History"));
    // Spreadsheets and the XML's typed cells keep the values; the grid's texts go everywhere else.
    struct Reading {
        const char *kind, *extension;
        // A reference to one of the two lists above, which outlive the loop, so the table of
        // readings copies neither.
        const QStringList &expected;
    };
    for (const Reading &k :
         {Reading{"html", "html", shown}, Reading{"xml", "xml", values}, Reading{"xmltext", "xml", shown},
          Reading{"txt", "txt", shown}, Reading{"xls", "xls", values}, Reading{"xlsx", "xlsx", values}}) {
        // xml and xmltext use the same extension, so the file is written twice with the same
        // content and read in two ways.
        const QString file = dir.filePath(QStringLiteral("history.") + QString::fromLatin1(k.extension));
        grid::exportToFile(table, *grid::writerForFile(file), file);
        QCOMPARE(readBack(QString::fromLatin1(k.kind), file).join(QLatin1Char('\n')),
                 k.expected.join(QLatin1Char('\n')));
    }
    // The PDF report as a PDF reader extracts it: the title, every cell in the grid's order, the page
    // number.
    const QString pdf = dir.filePath(QStringLiteral("history.pdf"));
    grid::exportToFile(table, *grid::writerForFile(pdf), pdf);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY2(p.waitForFinished(60000) && p.exitCode() == 0, "pdftotext is installed by scripts/setup.sh");
    // The report's font joins "fi" into one glyph, which the reader gives back as a ligature.
    const QString text =
        QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    QVERIFY(text.trimmed().startsWith(QStringLiteral("History")));
    QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
    // The search for each cell starts after the previous one, so this checks the order and not
    // just that the texts occur somewhere. The first two characters of a line are the mark for its
    // kind and are cut off. An empty cell is found right where the search stands.
    qsizetype at = 0;
    for (const QString &line : shown)
        for (const QString &cell : line.mid(2).split(QLatin1Char('|'))) {
            // A text wider than its column ends in an ellipsis, as on screen.
            qsizetype found = text.indexOf(cell, at), size = cell.size();
            // Tries shorter and shorter beginnings followed by three dots, down to three
            // characters. The longest match wins, and n + 3 moves the search past the dots.
            // Without the lower limit a few dots anywhere would pass for a cell.
            for (qsizetype n = cell.size() - 1; found < 0 && n >= 3; --n) {
                found = text.indexOf(cell.left(n) + QStringLiteral("..."), at); // the ellipsis, normalized
                size = n + 3;
            }
            QVERIFY2(found >= 0, qPrintable(cell));
            at = found + size;
        }
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/soffice")),
             "LibreOffice is installed by scripts/setup.sh");
    // LibreOffice is a second reader of the same two files and has to find the same values. A
    // workbook can satisfy a lenient library and still be misread by a spreadsheet program.
    for (const char *workbook : {"history.xls", "history.xlsx"})
        QCOMPARE(readBack(QStringLiteral("office"), dir.filePath(QString::fromLatin1(workbook)))
                     .join(QLatin1Char('\n')),
                 values.join(QLatin1Char('\n')));
}

void TestExport::sheetsStartWithOpenGroups_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("xls") << "xls";
    QTest::newRow("xlsx") << "xlsx";
}

void TestExport::sheetsStartWithOpenGroups()
{
    // Sheets of five rows: a continued sheet begins with the group rows open at its first line, none
    // where that line opens a group of the top level itself.
    QFETCH(QString, kind);
    ConsoleFixture c(QString::fromUtf8(Classroom) + QStringLiteral(R"(
INSERT INTO practice (id_student, cpm, parameters, date) VALUES
  (1, 81, 'a', '2026-10-01 08:00:00'), (1, 82, 'b', '2026-10-02 08:00:00'), (1, 83, 'c', '2026-10-03 08:00:00'),
  (2, 84, 'a', '2026-10-04 08:00:00'), (3, 85, 'a', '2026-10-05 08:00:00'), (3, 86, 'b', '2026-10-06 08:00:00'),
  (4, 87, 'a', '2026-10-07 08:00:00');
)"));
    c.pickTab(4);
    const grid::ExportTable table = grid::exportTable(*GridForm->tvAllPractices, QStringLiteral("History"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.") + kind);
    std::unique_ptr<grid::ExportWriter> writer;
    // The constructor's number is the rows of a sheet with the header counted, so 5 leaves four
    // lines for the list. This reaches the change of sheet with a handful of rows.
    if (kind == QLatin1String("xls"))
        writer = std::make_unique<grid::XlsWriter>(5);
    else
        writer = std::make_unique<grid::XlsxWriter>(5);
    const grid::ExportNotes notes = grid::exportToFile(table, *writer, file);
    const QString h = QStringLiteral("H|date|CPM|length|accuracy|parameters|time|errors|description");
    // The first sheet takes both levels of groups, Piotr's run and Zofia's group row. The next
    // line is a run of hers, so sheet 2 first repeats her two group rows and then has room for two
    // runs. Sheet 3 starts with the row of Klasa 1a itself and repeats nothing. Sheet 4 opens with
    // Anna's third run and sheet 5 with Jan's only one, so both repeat their two groups.
    const QStringList expected{h,
                               "G|group : Klasa 2b",
                               "G|student : Piotr Zieliński",
                               "R|2026-10-07T08:00:00|87|||a|||",
                               "G|student : Zofia Wójcik",
                               "History (2)|" + h,
                               "History (2)|G|group : Klasa 2b",
                               "History (2)|G|student : Zofia Wójcik",
                               "History (2)|R|2026-10-05T08:00:00|85|||a|||",
                               "History (2)|R|2026-10-06T08:00:00|86|||b|||",
                               "History (3)|" + h,
                               "History (3)|G|group : Klasa 1a",
                               "History (3)|G|student : Anna Nowak",
                               "History (3)|R|2026-10-01T08:00:00|81|||a|||",
                               "History (3)|R|2026-10-02T08:00:00|82|||b|||",
                               "History (4)|" + h,
                               "History (4)|G|group : Klasa 1a",
                               "History (4)|G|student : Anna Nowak",
                               "History (4)|R|2026-10-03T08:00:00|83|||c|||",
                               "History (4)|G|student : Jan <Kowalski>",
                               "History (5)|" + h,
                               "History (5)|G|group : Klasa 1a",
                               "History (5)|G|student : Jan <Kowalski>",
                               "History (5)|R|2026-10-04T08:00:00|84|||a|||"};
    QCOMPARE(readBack(kind, file).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    // The notes list the sheets by name in order, and the remark shown to the user is built from
    // them. The limit and the number of sheets in that sentence are those of this export, 5 and 5.
    QCOMPARE(notes.sheets,
             (QStringList{"History", "History (2)", "History (3)", "History (4)", "History (5)"}));
    QCOMPARE(
        grid::sheetsRemark(notes),
        QStringLiteral("The list did not fit on one sheet of 5 rows: it goes on over 5 sheets, History, "
                       "History (2), History (3), History (4), History (5); each starts with the header and "
                       "the groups open at that point."));
}

void TestExport::splitAndCutTextsAreSaid()
{
    // 70,000 runs of one student are more than an .xls sheet holds; on SQLite, whose columns take
    // any length, one description is longer than its column and a cell hold too. qxadmin says both, the
    // console says them in its status bar.
    QString setup = QString::fromUtf8(Classroom) + QStringLiteral(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000)
INSERT INTO practice (id_student, cpm, date) SELECT 1, i % 300, (SELECT date FROM results WHERE cpm = 100) FROM n;
)");
    // hex gives two characters for a byte, so the blob of 20,000 zero bytes becomes 40,000 zeros
    // and then as many letters. That is longer than a spreadsheet cell takes. The statement uses
    // SQLite's own functions, a second reason to leave it out on the server.
    if (!testOnServer())
        setup += QStringLiteral(
            R"(UPDATE practice SET "desc" = replace(hex(zeroblob(20000)), '0', 'x') WHERE ID_PRACTICE = 1;)");
    ConsoleFixture c(setup);
    const QString split =
        QStringLiteral(
            "The list did not fit on one sheet of %1 rows: it goes on over 2 sheets, History, History (2); "
            "each starts with the header and the groups open at that point.")
            .arg(inLocale("65,536", "65\u00A0536", "65,536"));
    // Cut to its column's length already when it is read, so no cell ever has to cut it.
    const QString cut = testOnServer() ? QString()
                                       : QStringLiteral("A text longer than its field holds was cut when it "
                                                        "was read: it ends in an ellipsis.");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.xls"));
    const ToolRun r = runTool("QXADMIN", exportArgs(c.env, "history", file));
    QVERIFY2(r.code == 0, r.err.constData());
    // The split is information and goes to the normal output, while a cut text is a warning on the
    // error output. The error output is compared as a whole, so nothing about cells may appear
    // there: the text was already short enough when it reached one.
    QVERIFY2(r.out.contains(QStringLiteral("history: %1\n").arg(split).toUtf8()), r.out.constData());
    QCOMPARE(QString::fromUtf8(r.err),
             cut.isEmpty() ? QString() : QStringLiteral("qxadmin: warning: %1\n").arg(cut));
    // The second sheet goes on under the group rows; 2 group rows and 65,533 runs fill the first.
    const QStringList cells = readWorkbook(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char *line :
         {"History (2)!0,0 text bold date", "History (2)!1,0 text bold group : Klasa 1a",
          "History (2)!2,0 text bold student : Anna Nowak", "History (2)!3,0 xldate 2026-10-01T09:15:00",
          "History (2)!4469,0 xldate 2026-10-01T09:15:00"})
        QVERIFY2(cells.contains(QString::fromUtf8(line)), line);
    QVERIFY(!cells.contains(QStringLiteral("History (2)!4470,0 xldate 2026-10-01T09:15:00")));

    c.pickTab(4);
    const QString fromConsole = dir.filePath(QStringLiteral("console.xls"));
    const ui::FileHandler old = ui::setFileHandler([&](const ui::FileRequest &) { return fromConsole; });
    c.main->ActionList->updateActions();
    c.main->action(QStringLiteral("acExportToExcel"))->trigger();
    ui::setFileHandler(old);
    QVERIFY(QFile::exists(fromConsole));
    // The console puts both remarks in one message, the split first, with a space between them. It
    // shows the same sentences as the tool, without the tool's prefixes.
    QCOMPARE(c.main->StatusBar1->currentMessage(), cut.isEmpty() ? split : split + QLatin1Char(' ') + cut);
}

void TestExport::longTextsCutToCell_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("xls") << "xls";
    QTest::newRow("xlsx") << "xlsx";
}

void TestExport::longTextsCutToCell()
{
    // Texts over 32,767 characters are cut to that length, never inside a character (an emoji is two
    // UTF-16 units), and counted.
    QFETCH(QString, kind);
    // Built by hand and not read from a grid, because a text from the database may already be cut
    // to its field's length. Here the writer is the one that has to cut.
    grid::ExportTable table;
    table.title = QStringLiteral("Texts");
    grid::ExportColumn column;
    column.fieldName = column.caption = QStringLiteral("name");
    table.columns.push_back(column);
    grid::ExportRow group;
    group.group = true;
    // The label is 8 + 33,000 characters long. Group labels take a way of their own through the
    // table, so they need a case beside the cell texts.
    group.label = QStringLiteral("group : ") + QString(33000, QLatin1Char('g'));
    table.rows.push_back(group);
    // The second text has 32,766 letters before an emoji of two units, so a cut at 32,767 would
    // fall between its halves. The whole emoji has to go, which leaves 32,766. The third is short
    // and must neither change nor be counted.
    for (const QString &text :
         QStringList{QString(40000, QLatin1Char('x')),
                     QString(32766, QLatin1Char('a')) + QStringLiteral("😀") + QString(10, QLatin1Char('b')),
                     QStringLiteral("short")}) {
        grid::ExportRow row;
        row.level = 1;
        row.texts = QStringList{text};
        row.values = QVariantList{text};
        table.rows.push_back(row);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("texts.") + kind);
    const grid::ExportNotes notes = grid::exportToFile(table, *grid::writerForFile(file), file);
    // Prints the length and the last character of each cell, which is enough to find a wrong cut
    // without printing 32,767 characters.
    const char *script = R"(
import sys
if sys.argv[1].endswith('.xlsx'):
    import openpyxl
    cells = [r[0].value or '' for r in openpyxl.load_workbook(sys.argv[1]).worksheets[0].iter_rows()]
else:
    import xlrd
    sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
    cells = [sheet.cell(r, 0).value for r in range(sheet.nrows)]
print(' '.join('%d%s' % (len(c), c[-1:]) for c in cells))
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    // Length and last character of each cell: the caption, the group, the three texts.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
             QStringLiteral("4e 32767g 32767x 32766a 5t"));
    // The group label and the two long texts. The caption and the short text fit, so a count of
    // cells written would give 5.
    QCOMPARE(notes.cutCells, 3);
    QCOMPARE(grid::cutRemark(notes),
             QStringLiteral("3 texts longer than a spreadsheet cell holds were cut to %1 characters.")
                 .arg(inLocale("32,767", "32\u00A0767", "32,767")));
}

void TestExport::datesSpreadsheetsCannotHold()
{
    // A workbook counts days right from 1 March 1900: earlier dates go in as the grid's text. On
    // SQLite a stored day its month lacks is no date and shows empty, not as a day of the next month.
    QString setup = QString::fromUtf8(Classroom) + QStringLiteral(R"(
INSERT INTO practice (id_student, cpm, parameters, date) VALUES
  (1, 81, 'a', '1899-12-30 08:00:00'), (1, 82, 'b', '1900-02-28 10:00:00'), (1, 83, 'c', '1900-03-01 00:00:00');
)");
    // SQLite stores a date as the text it is given, so 30 February can be in the table. The row is
    // added there only, and the expectations below grow with it.
    if (!testOnServer())
        setup += QStringLiteral("INSERT INTO practice (id_student, cpm, parameters, date) VALUES (1, 84, "
                                "'d', '2026-02-30 10:00:00');");
    ConsoleFixture c(setup);
    c.pickTab(4);
    const grid::ExportTable table = grid::exportTable(*GridForm->tvAllPractices, QStringLiteral("History"));
    QStringList shown;
    // Group rows have a label and no cells, so they are skipped. The date is the first column of
    // this list, which makes first() the shown date.
    for (size_t i = 0; i < table.rows.size(); ++i)
        if (!table.rows[i].group) shown << table.rows[i].texts.first();
    const QString dec30 = inLocale("30 Dec 1899 08:00:00", "30.12.1899 08:00:00", "12/30/99 8:00:00 AM"),
                  feb28 = inLocale("28 Feb 1900 10:00:00", "28.02.1900 10:00:00", "2/28/00 10:00:00 AM");
    QStringList expectedShown{dec30, feb28, inLocale("1 Mar 1900", "1.03.1900", "3/1/00")};
    // The first two dates come back as the grid's own text and the third in ISO form, which shows
    // that it is a real date cell. The boundary lies between 28 February and 1 March 1900.
    QStringList expected{"H|date|CPM|length|accuracy|parameters|time|errors|description",
                         "G|group : Klasa 1a",
                         "G|student : Anna Nowak",
                         "R|" + dec30 + "|81|||a|||",
                         "R|" + feb28 + "|82|||b|||",
                         "R|1900-03-01T00:00:00|83|||c|||"};
    if (!testOnServer()) {
        // A date that does not exist is empty in the grid and in the workbook, while the rest of
        // the row is kept. Reading it as 2 March would show up in both lists.
        expectedShown << QString();
        expected << QStringLiteral("R||84|||d|||");
    }
    QCOMPARE(shown, expectedShown);
    QTemporaryDir dir;
    for (const QString &kind : {QStringLiteral("xls"), QStringLiteral("xlsx")}) {
        const QString file = dir.filePath(QStringLiteral("history.") + kind);
        grid::exportToFile(table, *grid::writerForFile(file), file);
        QCOMPARE(readBack(kind, file).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    }
}

void TestExport::formulaLikeText_data()
{
    // The second column is what the text becomes for a spreadsheet. A first character that could
    // start a formula gets an apostrophe before it, unless the whole text is a number: -3.1 and +5
    // stay as they are while -x does not. A tab or carriage return in front of an equals sign is
    // treated like the sign itself.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("safe");
    QTest::newRow("equals") << "=1+1"
                            << "'=1+1";
    QTest::newRow("plus") << "+A1*2"
                          << "'+A1*2";
    QTest::newRow("minus") << "-x"
                           << "'-x";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    QTest::newRow("tab") << "\t=1"
                         << "'\t=1";
    QTest::newRow("carriage return") << "\r=1"
                                     << "'\r=1";
    QTest::newRow("negative number") << "-3.1"
                                     << "-3.1";
    QTest::newRow("no leading zero") << "-.50"
                                     << "-.50";
    QTest::newRow("signed number") << "+5"
                                   << "+5";
    // Whether this is a number depends on the locale. Only where the comma is the decimal sign
    // does it stay unchanged; elsewhere it is a text that starts with a minus.
    QTest::newRow("decimal comma") << "-3,10" << inLocale("'-3,10", "-3,10", "'-3,10");
    QTest::newRow("name") << "Anna"
                          << "Anna";
    QTest::newRow("empty") << ""
                           << "";
}

void TestExport::formulaLikeText()
{
    // Text for spreadsheets: the leading apostrophe keeps a formula-like cell text; a number stays.
    // In HTML the cell is marked as text for Excel and LibreOffice instead, the text as it is.
    QFETCH(QString, text);
    QFETCH(QString, safe);
    QCOMPARE(grid::safeCellText(text), safe);
    // The expected cell follows from the first check: an unchanged text gives a plain cell, a
    // changed one the marked cell with the original text and no apostrophe. None of the texts in
    // the table holds markup, so the expectation can insert them without escaping.
    QCOMPARE(
        grid::htmlCell(text),
        safe == text
            ? QStringLiteral("<td>%1</td>").arg(text)
            : QStringLiteral("<td style='mso-number-format:\"\\@\"' sdnum=\"1033;0;@\">%1</td>").arg(text));
}

void TestExport::formulaLikeCellsStayText()
{
    // Students may add themselves on the workstations: their names reach the exports and the
    // clipboard as typed, and a spreadsheet program that opens them keeps them text.
    ConsoleFixture c(QStringLiteral(R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Klasa');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 1, '=1+1', 'F'), (2, 1, '=HYPERLINK("http://example.com/","click")', 'M'), (3, 1, '-5', 'M'),
  (4, 1, '@SUM(1;2)', 'F'), (5, 1, 'Anna Nowak', 'F');
INSERT INTO config VALUES ('id_group', '1');
)"));
    c.pickTab(2);
    grid::GridView *v = GridForm->tvAllStudents;
    const grid::ExportTable table = grid::exportTable(*v, QStringLiteral("Students"));
    QTemporaryDir dir;
    const QString txt = dir.filePath(QStringLiteral("students.txt")),
                  html = dir.filePath(QStringLiteral("students.html"));
    grid::exportToFile(table, grid::TextWriter(), txt);
    grid::exportToFile(table, grid::HtmlWriter(), html);
    // Two things are applied one after the other. The apostrophe comes first, then the field is
    // quoted if its characters need it, with inner quotes doubled. The name with quotes and the
    // one with a semicolon are therefore quoted around the apostrophe, while '=1+1 is not quoted.
    // -5 is a number and is left alone.
    const QString lines =
        QStringLiteral("group\tstudent\tsex\r\n"
                       "Klasa\t'=1+1\tfemale\r\n"
                       "Klasa\t\"'=HYPERLINK(\"\"http://example.com/\"\",\"\"click\"\")\"\tmale\r\n"
                       "Klasa\t-5\tmale\r\n"
                       "Klasa\t\"'@SUM(1;2)\"\tfemale\r\n"
                       "Klasa\tAnna Nowak\tfemale\r\n");
    QCOMPARE(readFile(txt), QByteArray("\xEF\xBB\xBF") + lines.toUtf8());
    v->tree()->setFocus();
    c.main->action(QStringLiteral("acCopyAll"))->trigger();
    // The copied text is the file's without its first line: Copy All has no header and no
    // byte-order mark, but treats the cells in the same way.
    QCOMPARE(clipboardText(), lines.section(QStringLiteral("\r\n"), 1));
    const QString pasted = QGuiApplication::clipboard()->mimeData()->html();
    QVERIFY2(
        pasted.contains(QStringLiteral("<td style='mso-number-format:\"\\@\"' sdnum=\"1033;0;@\">=1+1</td>")),
        qPrintable(pasted));
    QVERIFY2(pasted.contains(QStringLiteral("<td>-5</td>")), qPrintable(pasted));
    // As a browser reads the HTML, and as a spreadsheet program opens both files (the page's heading
    // is a line of its own there).
    const QString names = QStringLiteral("%2|group|student|sex\n"
                                         "R|Klasa|%1=1+1|female\n"
                                         "R|Klasa|%1=HYPERLINK(\"http://example.com/\",\"click\")|male\n"
                                         "R|Klasa|-5|male\n"
                                         "R|Klasa|%1@SUM(1;2)|female\n"
                                         "R|Klasa|Anna Nowak|female");
    QCOMPARE(readBack(QStringLiteral("html"), html).join(QLatin1Char('\n')), names.arg(QString(), "H"));
    QCOMPARE(readBack(QStringLiteral("office-html"), html).join(QLatin1Char('\n')),
             names.arg(QString(), "H|Students||\nR"));
    QCOMPARE(readBack(QStringLiteral("office-txt"), txt).join(QLatin1Char('\n')), names.arg("'", "H"));
}

// The macro defines main, which makes the application object the widgets need and runs the slots.
// It needs just the class declaration, so the tests defined below it are run like the others.
QTEST_MAIN(TestExport)
void TestExport::longReportAskedAndStopped()
{
    // Forty thousand practice runs make a report of over a thousand pages: the console asks before
    // it writes one, and shows the pages being written with a Cancel button that leaves the file
    // as it was before.
    ConsoleFixture c(QString::fromUtf8(Classroom) + QString::fromUtf8(FortyThousandRuns));
    c.pickTab(4);
    GridForm->tvAllPractices->tree()->setFocus();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.pdf"));
    const ui::FileHandler oldFiles = ui::setFileHandler([&](ui::FileRequest &r) {
        r.selectedFilter = QStringLiteral("PDF Document (*.pdf)");
        return file;
    });
    // Lists hidden and system entries too, so a temporary file is seen whatever its name. It is a
    // function because the folder is looked at after each of the two attempts.
    auto folder = [&] {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    c.main->ActionList->updateActions();
    {
        // Answers the question with No. The text is then matched as a whole, as the number of
        // pages depends on fonts and cannot be written down here.
        MessageRecorder messages(ui::mbNo);
        QTest::mouseClick(toolButton(*c.main, "acExportToHTML"), Qt::LeftButton);
        QCOMPARE(messages.texts.size(), 1);
        const QRegularExpressionMatch asked =
            QRegularExpression(QStringLiteral("^The report has (.+) pages\\. Write it anyway\\?$"))
                .match(messages.texts[0]);
        QVERIFY2(asked.hasMatch(), qPrintable(messages.texts[0]));
        // The count is written with the locale's thousands separator. Removing everything but
        // digits turns 1,234 into 1234, whichever separator is used.
        QString digits = asked.captured(1);
        digits.remove(QRegularExpression(QStringLiteral("\\D")));
        QVERIFY2(digits.toInt() > 1000, qPrintable(messages.texts[0]));
    }
    // After a No the folder is still empty, so the question comes before any file is created.
    QCOMPARE(folder(), QStringList());

    writeFile(file, "the report of last week");
    // Made before the click, because the export runs inside it and returns only when it is over.
    // Something has to be in place already to press Cancel on the progress window.
    ProgressCanceller user;
    {
        MessageRecorder messages(ui::mbYes);
        QTest::mouseClick(toolButton(*c.main, "acExportToHTML"), Qt::LeftButton);
        // The one message is the question about the pages, this time answered with Yes. Stopping
        // the export must not bring up an error message after it.
        QCOMPARE(messages.texts.size(), 1);
    }
    user.stop();
    ui::setFileHandler(oldFiles);
    // Without this a run in which the progress window did not appear could be taken for a
    // cancelled one.
    QVERIFY(user.shownAt > 0);
    QVERIFY2(user.label.startsWith(QStringLiteral("Writing the report: page ")), qPrintable(user.label));
    // The old report is intact and alone in the folder, so the unfinished pages were written
    // elsewhere and removed.
    QCOMPARE(readFile(file), QByteArray("the report of last week"));
    QCOMPARE(folder(), QStringList{QStringLiteral("history.pdf")});
    // The progress window is a top-level widget of its own. One left behind would stay over the
    // main window after the export has ended.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog *>(w));
    // Nothing was said of an export the user stopped.
    QVERIFY(c.main->statusBar()->currentMessage().isEmpty());
}

void TestExport::awkwardTextsInEveryFormat()
{
    // Control characters, a surrogate without its pair, markup characters and line breaks: each
    // format stays readable, and the XML well formed.
    grid::ExportTable table;
    table.title = QStringLiteral("A & <B>");
    grid::ExportColumn text;
    text.fieldName = QStringLiteral("desc");
    text.caption = QStringLiteral("say \"hi\"");
    // Copies the text column and changes what differs. Both columns get the same awkward text to
    // show, while the second also has a number as its value, so one row tests plain and typed
    // cells together.
    grid::ExportColumn number = text;
    number.fieldName = QStringLiteral("cpm");
    number.caption = QStringLiteral("CPM");
    number.type = db::FieldType::Float;
    number.rightAligned = true;
    table.columns = {text, number};
    // Half of a surrogate pair cannot be encoded in UTF-8. The letters around it show that just
    // this one unit is replaced and its neighbours stay.
    const QString lone = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    const QString emoji = QString::fromUcs4(U"\U0001F600 żółw");
    // The literal is split because a hexadecimal escape takes as many hex digits as follow, and b
    // is one: written together it would be a single character and not a control character with a
    // letter after it.
    const QStringList texts{QStringLiteral("a\x01"
                                           "b"),
                            lone, emoji, QStringLiteral("<&>\"'"), QStringLiteral("tab\there\nline")};
    for (const QString &t : texts) {
        grid::ExportRow row;
        row.level = 1;
        row.texts = QStringList{t, t};
        // The number has nothing to do with the text shown beside it. That way the checks can tell
        // which of the two a writer put out.
        row.values = QVariantList{t, 83.47};
        table.rows.push_back(row);
    }
    auto render = [&](const grid::ExportWriter &w) {
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        w.write(table, b);
        return b.data();
    };

    QXmlStreamReader r(render(grid::XmlWriter()));
    QStringList cells, shown, values;
    QString title;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        // Taken before the element's text is read, since reading it moves on to the end tag.
        const QXmlStreamAttributes a = r.attributes();
        if (r.name() == QLatin1String("grid")) title = a.value(QLatin1String("title")).toString();
        if (r.name() != QLatin1String("cell")) continue;
        if (a.value(QLatin1String("field")) == QLatin1String("desc")) {
            cells << r.readElementText();
        } else {
            shown << a.value(QLatin1String("text")).toString();
            values << r.readElementText();
        }
    }
    QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
    QCOMPARE(title, QStringLiteral("A & <B>"));
    // The control character is dropped, as XML cannot hold it, and the lone surrogate becomes a
    // question mark. Tab and line break come back unchanged, in an attribute as well as in an
    // element; an attribute would turn them into spaces if they were not written as character
    // references.
    const QStringList expected{QStringLiteral("ab"), QStringLiteral("x?y"), emoji, QStringLiteral("<&>\"'"),
                               QStringLiteral("tab\there\nline")};
    QCOMPARE(cells, expected);
    QCOMPARE(shown, expected);
    QCOMPARE(values, QStringList(expected.size(), QStringLiteral("83.47")));

    const QString html = QString::fromUtf8(render(grid::HtmlWriter()));
    QVERIFY(html.contains(QStringLiteral("<title>A &amp; &lt;B&gt;</title>")));
    QVERIFY(html.contains(QStringLiteral("<th>say &quot;hi&quot;</th>")));
    QVERIFY(html.contains(QStringLiteral("<td>x?y</td>")));
    // The class comes with the right-aligned column, and its cell shows the grid's text and not
    // 83.47.
    QVERIFY(html.contains(QStringLiteral("<td class=\"num\">") + emoji + QStringLiteral("</td>")));
    QVERIFY(html.contains(QStringLiteral("<td>&lt;&amp;&gt;&quot;'</td>")));

    // In the text format the control character stays, while a tab or line break inside a cell
    // becomes a space, as those separate cells and rows. A field with quotes is quoted and its
    // quotes doubled, the caption too. The table has no footer, so the file ends after the fifth
    // row.
    QCOMPARE(render(grid::TextWriter()),
             QByteArray("\xEF\xBB\xBF") + (QStringLiteral("\"say \"\"hi\"\"\"\tCPM\r\n"
                                                          "a\x01"
                                                          "b\ta\x01"
                                                          "b\r\n"
                                                          "x?y\tx?y\r\n") +
                                           emoji + QLatin1Char('\t') + emoji +
                                           QStringLiteral("\r\n\"<&>\"\"'\"\t\"<&>\"\"'\"\r\n"
                                                          "tab here line\ttab here line\r\n"))
                                              .toUtf8());
}

void TestExport::listChangedWhileExported()
{
    // The lines of an export are read as it is written: a list re-read meanwhile ends it with a
    // message, and the file stays as it was.
    Console c;
    c.pickTab(3);
    const grid::ExportTable table = grid::exportTable(*GridForm->tvAllResults, QStringLiteral("Results"));
    // The table was taken before the list is read again, so it refers to a state that is gone.
    // Pending events are handled to let the refresh finish before the export starts.
    c.main->action(QStringLiteral("acRefresh"))->trigger();
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    // An earlier file under the same name shows whether the failed export touched it.
    writeFile(file, "before");
    try {
        grid::exportToFile(table, grid::TextWriter(), file);
        QFAIL("the export went on over a list that changed");
    } catch (const EInOutError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("The list changed while it was exported, so the export was not finished."));
    }
    QCOMPARE(readFile(file), QByteArray("before"));
    // Nothing but the old file, hidden files included. The export had begun writing by the time it
    // stopped, so a temporary file left over would be seen here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("results.txt")});
}

#include "tst_export.moc"
