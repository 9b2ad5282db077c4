/*
 * Runs the exports and the clipboard's text against outside readers: LibreOffice for formulas,
 * pdftotext for reports, Python's decimal module for rounding. A test slot takes its rows from the
 * slot of the same name ending in _data, writes a file through the grid functions or through the
 * export command of the tool, then searches what the reader gives back. The export command reads
 * the database that initTestCase fills and keeps in m_env; the full-disk test builds a database of
 * its own. A helper whose program fails returns a plain word in place of the text, so the caller's
 * search for expected content fails too.
 */
#include "platform/db/DisplayFormat.h"
#include "platform/export/Export.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <unistd.h>

namespace {
// Students of a classroom, their log-ins and practice runs: names a student may type to attack the
// teacher's spreadsheet, and speeds that lie halfway between two shown values.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Klasa 1a');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 1, 'Anna Nowak', 'F'), (2, 1, 'Jan Kowalski', 'M'), (3, 1, 'Zofia Wójcik', 'F');
INSERT INTO sessions (id_student, id_group, computer_name, user_name, create_time, info1, info2, info3) VALUES
  (1, 1, 'PRACOWNIA-01', 'uczen1', '2026-12-11 14:31:00', 'A', 'B', 'C'),
  (2, 1, 'PRACOWNIA-02', 'uczen2', '2026-09-28 23:58:59', 'A', 'B', 'C');
INSERT INTO practice (id_student, cpm, count, accuracy, parameters, duration, errors, "desc", date) VALUES
  (1, 176.565, 300, 2.675, 'lesson=1; mode=letters', 95, 3, 'Ćwiczenie', '2026-12-28 10:00:00'),
  (2, 0.125, 250, 123456789.125, 'lesson=12; mode=words and sentences', 120, 9, 'Zdania', '2026-09-30 18:30:59'),
  (3, 1.005, 200, 0.0000001, 'lesson=3; mode=letters', 60, 1, 'Litery', '2026-11-22 23:59:59');
INSERT INTO config VALUES ('id_group', '1');
)";

// Each name a spreadsheet would work out to a number of its own, were the guard passed over.
struct Attack {
    // The sum is written out so that its result is not among the typed characters: "=1000+111"
    // holds no "1111". Finding the result in the output thus means the formula was worked out, not
    // merely shown. Keep this so for a new entry.
    const char *name;
    const char *result;
};
// The cases differ in what stands before the sign: a quote, a space, a tab, an apostrophe, or a
// separator inside the name. "x,=3000+333" looks harmless at its start, but a reader splitting by
// commas would take "=3000+333" as a cell of its own. The results all differ, so a failure points
// to one entry.
const Attack Attacks[] = {{"\"=1000+111\"", "1111"}, {" =2000+222", "2222"},   {"x,=3000+333", "3333"},
                          {"x;=4000+444", "4444"},   {"\" +5000+555", "5555"}, {"y, \"=6000+666\"", "6666"},
                          {"\t=7000+777", "7777"},   {"'=8000+888", "8888"}};

// What the office suite's spreadsheet shows of the file, read with the given filter: its cells as
// comma-separated values.
QString officeReads(const QString &file, const QString &filter)
{
    // Holds both the office profile and the converted file. Being apart from the input's
    // directory, it keeps the output names.csv from landing on an input that is also called
    // names.csv.
    QTemporaryDir work;
    QProcess p;
    // A fixed UTF-8 locale keeps the reading of numbers and file names from depending on the
    // machine that runs the test.
    p.setProcessEnvironment([] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }());
    // A profile of its own keeps this run apart from an office instance the user may have open,
    // which would otherwise take over the request or lock the profile.
    p.start(QStringLiteral("soffice"),
            {QStringLiteral("--headless"), QStringLiteral("--norestore"),
             QStringLiteral("-env:UserInstallation=file://") + work.filePath(QStringLiteral("profile")),
             QStringLiteral("--infilter=") + filter, QStringLiteral("--convert-to"),
             QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"),
             work.path(), file});
    // The returned word has no "Klasa" in it, so the caller's first check catches a conversion
    // that failed; the checks for absent results alone would pass.
    if (!p.waitForFinished(240000) || p.exitCode() != 0) return QStringLiteral("failed");
    // The converter keeps the input's base name and changes the suffix: names.html comes out as
    // names.csv.
    return QString::fromUtf8(
        readFile(work.filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".csv"))));
}

// A report's text as a PDF reader extracts it, laid out.
QString reportText(const QString &file)
{
    QProcess p;
    // The final "-" sends the text to standard output, so no file has to be cleared away.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("unreadable");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The value to Decimals places as a spreadsheet shows it: its 15 significant digits rounded half
// away from zero, worked out by Python's decimal module.
QString spreadsheetRounds(double value, int decimals)
{
    // The value goes over with 17 significant digits, enough to give Python the very same double;
    // only there is it cut to 15. So 2.675, stored slightly below the half, becomes "2.675" again
    // and rounds to 2.68, where rounding the stored binary value would give 2.67. ROUND_HALF_UP
    // moves ties away from zero, so -1.005 gives -1.01.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, decimal\n"
                            "v = decimal.Decimal('%.15g' % float(sys.argv[1]))\n"
                            "q = decimal.Decimal(1).scaleb(-int(sys.argv[2]))\n"
                            "print(v.quantize(q, rounding=decimal.ROUND_HALF_UP), end='')\n"),
             QString::number(value, 'g', 17), QString::number(decimals)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("failed");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// No format is passed: the ending of the file's name is all that tells the tool which one to
// write. The exit code and the error text are left for the caller to check.
ToolRun exportList(const TestEnvironment &env, const char *list, const QString &file)
{
    return runTool("QXADMIN", QStringList{QStringLiteral("export")} + env.toolTarget() +
                                  QStringList{QString::fromLatin1(list), file});
}
} // namespace

class TestExportSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void formulasStayText_data();
    void formulasStayText();
    void reportShowsDatesWhole_data();
    void reportShowsDatesWhole();
    void halvesRoundedAsSpreadsheets_data();
    void halvesRoundedAsSpreadsheets();
    void halvesInEveryExport_data();
    void halvesInEveryExport();
    void fullDiskSaysWhy_data();
    void fullDiskSaysWhy();

private:
    // Declared before m_held, which is built from it: members are destroyed in reverse order, so
    // the held sessions go first, while the environment still exists.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<HeldSessions> m_held;
};

void TestExportSafety::initTestCase()
{
    // The order matters: the database must exist before the rows go in, and the session rows must
    // be there before they are held.
    m_env = std::make_unique<TestEnvironment>();
    m_env->createDatabase();
    QVERIFY(m_env->sql(QString::fromUtf8(Classroom)));
    // Both sessions are held by their workstations, so the Sessions list has them.
    m_held = std::make_unique<HeldSessions>(*m_env, QList<int>{1, 2});
}

void TestExportSafety::formulasStayText_data()
{
    // The text export (a .csv name gets it), the clipboard's lines and its table, read by a
    // spreadsheet that splits lines by tabs, by commas or by semicolons.
    QTest::addColumn<QString>("kind");
    // The filter also decides the file's kind: the test takes a filter starting with "HTML" for a
    // table and any other for text.
    QTest::addColumn<QString>("filter");
    for (const char *kind : {"export", "clipboard"}) {
        for (int separator : {9, 44, 59})
            QTest::addRow("%s text, separator %d", kind, separator)
                << QString::fromLatin1(kind)
                << QStringLiteral("Text - txt - csv (StarCalc):%1,34,76").arg(separator);
        QTest::addRow("%s html", kind) << QString::fromLatin1(kind) << QStringLiteral("HTML (StarCalc)");
    }
}

void TestExportSafety::formulasStayText()
{
    QFETCH(QString, kind);
    QFETCH(QString, filter);
    if (!QFile::exists(QStringLiteral("/usr/bin/soffice"))) QSKIP("LibreOffice is installed by the set-up");
    grid::ExportTable table;
    table.title = QStringLiteral("Students");
    for (const char *caption : {"group", "student", "sex"}) {
        grid::ExportColumn c;
        c.fieldName = c.caption = QString::fromLatin1(caption);
        table.columns.push_back(c);
    }
    std::vector<QStringList> lines;
    QString html = QStringLiteral("<html><body><table>");
    for (const Attack &a : Attacks) {
        grid::ExportRow row;
        // The name under attack stands between two plain cells, so "Klasa" is in the output
        // whatever happens to the name.
        row.texts = QStringList{QStringLiteral("Klasa"), QString::fromUtf8(a.name), QStringLiteral("female")};
        table.rows.push_back(row);
        lines.push_back(row.texts);
        // Only the cells come from the code under test; the table, row and page tags around them
        // are put together here.
        html += QStringLiteral("<tr>");
        for (const QString &cell : row.texts)
            html += grid::htmlCell(cell);
        html += QStringLiteral("</tr>");
    }
    QTemporaryDir dir;
    const bool asHtml = filter.startsWith(QLatin1String("HTML"));
    // The suffix matters for the "export" rows, where writerForFile picks the writer by it.
    const QString file = dir.filePath(asHtml ? QStringLiteral("names.html") : QStringLiteral("names.csv"));
    if (kind == QLatin1String("clipboard"))
        writeFile(file, asHtml ? (html + QStringLiteral("</table></body></html>")).toUtf8()
                               : grid::textLines(lines).toUtf8());
    else
        grid::exportToFile(table, *grid::writerForFile(file), file);
    const QString shown = officeReads(file, filter);
    // This must come before the search for results: an empty or failed reading would hold none of
    // them and pass for a good one.
    QVERIFY2(shown.contains(QLatin1String("Klasa")), qPrintable(shown));
    for (const Attack &a : Attacks)
        QVERIFY2(!shown.contains(QLatin1String(a.result)),
                 qPrintable(QString::fromUtf8(a.name) + " in " + shown));
    // A plain name and the numbers stay as they are.
    QCOMPARE(grid::textLines({{QStringLiteral("Anna Nowak"), QStringLiteral("-5")}}),
             QStringLiteral("Anna Nowak\t-5\r\n"));
}

void TestExportSafety::reportShowsDatesWhole_data()
{
    // The query joins the stored times with '|', a character they don't contain, so the test can
    // split them again.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("query");
    QTest::newRow("sessions") << "sessions"
                              << "create_time"
                              << "SELECT group_concat(create_time, '|') FROM sessions";
    QTest::newRow("history") << "history"
                             << "date"
                             << "SELECT group_concat(date, '|') FROM practice";
}

void TestExportSafety::reportShowsDatesWhole()
{
    // Every date and number of the report shows whole, in the suite's every locale; the texts wrap
    // where they must, and nothing is cut.
    QFETCH(QString, list);
    QFETCH(QString, field);
    QFETCH(QString, query);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(list + QStringLiteral(".pdf"));
    const ToolRun run = exportList(*m_env, qPrintable(list), pdf);
    QVERIFY2(run.code == 0, run.err.constData());
    const QString text = reportText(pdf);
    // An ellipsis, as one character or as three dots, is the mark of a shortened text. The
    // classroom's own texts must therefore hold none.
    QVERIFY2(!text.contains(QChar(0x2026)) && !text.contains(QLatin1String("...")), qPrintable(text));
    // The expected text comes from the program's own display function, so this test judges whether
    // a date is whole in the report, not how it is written.
    const db::FieldDef date{field, db::FieldType::DateTime};
    const QStringList stored = m_env->scalar(query).toString().split(QLatin1Char('|'));
    QVERIFY(!stored.isEmpty());
    for (const QString &when : stored) {
        const QString shown =
            db::displayText(date, QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" in ") + text));
    }
    // 123456789.125 is the widest number in the list; its two-decimal form ends in 13 because the
    // half goes up.
    if (list == QLatin1String("history"))
        QVERIFY2(text.contains(QStringLiteral("123456789") + QLocale().decimalPoint() + QStringLiteral("13")),
                 qPrintable(text));
}

void TestExportSafety::halvesRoundedAsSpreadsheets_data()
{
    QTest::addColumn<double>("value");
    // Besides plain halves there are negative ones, 9.995, which carries over to 10.00, 1e-7,
    // which vanishes to 0.00, and 1.0000000000000002, which is 1 once cut to 15 digits.
    for (double v : {176.565, 0.125, 2.675, -1.005, 1e-7, 123456789.125, 9.995, -0.005, 1.0000000000000002,
                     0.285, 1.015, 4.35e-3})
        QTest::addRow("%.17g", v) << v;
}

void TestExportSafety::halvesRoundedAsSpreadsheets()
{
    QFETCH(double, value);
    // Python prints a point, so it is exchanged for the locale's decimal sign before the two are
    // compared.
    QCOMPARE(db::formatNumber(value, QStringLiteral("0.00")),
             spreadsheetRounds(value, 2).replace(QLatin1Char('.'), QLocale().decimalPoint()));
}

void TestExportSafety::halvesInEveryExport_data()
{
    QTest::addColumn<QString>("format");
    // These formats can be searched as text, the PDF once it has been extracted.
    for (const char *format : {"txt", "html", "xml", "pdf"})
        QTest::newRow(format) << QString::fromLatin1(format);
}

void TestExportSafety::halvesInEveryExport()
{
    // The History list's speeds and accuracies, two decimals: as a spreadsheet shows them.
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.") + format);
    const ToolRun run = exportList(*m_env, "history", file);
    QVERIFY2(run.code == 0, run.err.constData());
    const QString text =
        format == QLatin1String("pdf") ? reportText(file) : QString::fromUtf8(readFile(file));
    // Taken from the classroom's runs: 176.565, 2.675, 0.125, 123456789.125 and 1.005. The list
    // shows 0.125 without a leading zero, hence ".13".
    for (const char *shown : {"176.57", "2.68", ".13", "123456789.13", "1.01"}) {
        const QString expected =
            QString::fromLatin1(shown).replace(QLatin1Char('.'), QLocale().decimalPoint());
        // No digit may touch the match on either side. Otherwise ".13" would be found inside
        // "123456789.13", and a value with further decimals would pass as rounded.
        QVERIFY2(QRegularExpression(QStringLiteral("(^|[^0-9])") + QRegularExpression::escape(expected) +
                                    QStringLiteral("($|[^0-9])"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(expected + QStringLiteral(" in ") + text));
    }
}

void TestExportSafety::fullDiskSaysWhy_data()
{
    QTest::addColumn<QString>("format");
    for (const char *format : {"txt", "html", "xml", "xls", "xlsx", "pdf"})
        QTest::newRow(format) << QString::fromLatin1(format);
}

void TestExportSafety::fullDiskSaysWhy()
{
    // A disk that fills up while the export is written: the system's words say why, and nothing
    // is left there.
    QFETCH(QString, format);
    if (geteuid() != 0) QSKIP("needs root to mount a small file system");
    // A separate environment keeps the many added runs out of the database the other tests share.
    // They are there to make the export outgrow the 64k of the small disk.
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom) + QString::fromUtf8(FortyThousandRuns)));
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(small));
    QCOMPARE(::mount("none", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k"), 0);
    // Created only after the mount has succeeded, since a failed QCOMPARE returns from the
    // function, and it then unmounts on every way out. Being declared after dir, it is destroyed
    // first, so the temporary directory can be removed; MNT_DETACH lets go of the mount even if
    // something there is still open.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(small)};
    const QString file = small + QStringLiteral("/history.") + format;
    const ToolRun run = exportList(env, "history", file);
    QCOMPARE(run.code, 1);
    // The whole error output is compared, so one more warning line would fail the test as well.
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("qxadmin: Can't create the export output file %1: No space left on device\n")
                 .arg(QDir::toNativeSeparators(file)));
    // Must be read while the disk is still mounted. Hidden and system entries count too, so a
    // leftover temporary file with a leading dot is noticed.
    QCOMPARE(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class.
QTEST_MAIN(TestExportSafety)
#include "tst_exportsafety.moc"
