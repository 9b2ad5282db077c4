#include "data/DataModule.h"
#include "platform/export/Export.h"
#include "platform/grid/GridExport.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <memory>

namespace {
// A classroom whose Students list has more rows than its view shows at once: a scroll bar narrows
// the view's columns, and the export's widths must follow.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a'), (3, 'Klasa 2b');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 2, 'Anna Nowak', 'F'), (2, 2, 'Jan <Kowalski>', 'M'), (3, 3, 'Zofia Wójcik', 'F'), (4, 3, 'Piotr Zieliński', 'M');
WITH RECURSIVE n(i) AS (SELECT 5 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) SELECT i, 3, 'Uczeń ' || i, 'M' FROM n;
INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES
  (1, 100, 90, 4, 120, '2026-10-01 09:15:00'), (2, 0, 80.5, 6, 100, '2026-10-03 00:00:00'),
  (3, 150, 95, 1, 60, '2026-10-04 12:00:00');
INSERT INTO practice (id_student, cpm, count, accuracy, parameters, duration, errors, "desc", date) VALUES
  (1, 120.5, 300, 97.25, 'Lekcja 2', 95, 3, 'Ćwiczenie', '2026-10-02 10:00:00'),
  (3, 98, 250, 91, 'Lekcja 1', 120, 9, '=SUM(A1)', '2026-10-05 08:30:00');
INSERT INTO sessions (id_student, id_group, computer_name, user_name, create_time, info1, info2, info3) VALUES
  (1, 2, 'PRACOWNIA-01', 'uczen1', '2026-12-11 14:31:00', 'Kurs', 'Lekcja 1', 'v2.0');
INSERT INTO config VALUES ('id_group', '2');
)";

// The contents of a workbook's parts but its properties, which hold the time it was written.
QByteArray workbookParts(const QString &file)
{
    // Parts are read in order of name, so their order inside the zip does not count, and each name
    // goes out before its contents, so a renamed part shows as a difference.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "for n in sorted(z.namelist()):\n"
                            "    if n != 'docProps/core.xml': sys.stdout.buffer.write(n.encode() + b'\\n' + "
                            "z.read(n) + b'\\n')\n"),
             file});
    // Two unreadable files could give equal texts, which is why the test also looks for a group's
    // name in the result.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return "unreadable: " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

// A report's text, page by page, but the time it was written.
QString reportText(const QString &file)
{
    QProcess p;
    // With -layout the columns keep their places on the page, and the final dash sends the text to
    // standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("unreadable: ") + QString::fromUtf8(p.readAllStandardError());
    // The pattern takes out a stamp such as "5 October 2026 08:30:00". A date written 2026-10-05
    // 08:30:00 does not match it and stays in the comparison.
    return QString::fromUtf8(p.readAllStandardOutput())
        .remove(QRegularExpression(QStringLiteral("\\d+ \\w+ \\d{4} \\d\\d:\\d\\d:\\d\\d")));
}
} // namespace

// qxadmin export without a display: the program alone in a folder, without the course file beside
// it, run with no platform named; each file is what the console writes of the same list, laid out
// in a window of a usual size.
class TestAdminExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyListAsTheConsoleWritesIt_data();
    void everyListAsTheConsoleWritesIt();

private:
    // What qxadmin writes of the list into the file; false when it failed.
    bool adminExport(const QString &list, const QString &file);
    // What the console writes of the list, from its own form laid out 1000 by 700 pixels.
    void consoleExport(const QString &list, const QString &file);

    std::unique_ptr<ConsoleFixture> m_console;
    std::unique_ptr<HeldSessions> m_held;
    QTemporaryDir m_bin, m_out;
    QString m_admin;
};

void TestAdminExport::initTestCase()
{
    m_console = std::make_unique<ConsoleFixture>(QString::fromUtf8(Classroom));
    // The session is one a workstation holds, so both programs list it.
    m_held = std::make_unique<HeldSessions>(m_console->env, QList<int>{1});
    DM->SwitchDataSets(true);
    m_admin = m_bin.filePath(QStringLiteral("qxadmin"));
    QVERIFY(QFile::copy(qEnvironmentVariable("QXADMIN"), m_admin));
    QCOMPARE(QDir(m_bin.path()).entryList(QDir::Files), QStringList{QStringLiteral("qxadmin")});
}

void TestAdminExport::cleanupTestCase()
{
    m_held.reset();
    m_console.reset();
}

bool TestAdminExport::adminExport(const QString &list, const QString &file)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test itself may run with this variable set, and a child process would inherit it.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(m_admin,
            QStringList{QStringLiteral("export")} + m_console->env.toolTarget() + QStringList{list, file});
    QX_VERIFY(p.waitForFinished(300000));
    const QByteArray err = p.readAllStandardError();
    QX_VERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, err.constData());
    // A single warning on the error stream fails the row, even when the exit code is 0.
    QX_COMPARE(err, QByteArray());
    QX_VERIFY(p.readAllStandardOutput().startsWith(QByteArray(list.toUtf8() + ": ")));
    return true;
}

void TestAdminExport::consoleExport(const QString &list, const QString &file)
{
    // Ties a list's name on the command line to the grid level that shows it and the title its
    // export bears.
    struct Tab {
        const char *list;
        const char *level;
        const char *title;
    };
    const Tab tabs[] = {{"students", "lvAllStudents", "Students"},
                        {"sessions", "lvSessions", "Sessions"},
                        {"results", "lvAllResults", "Results"},
                        {"history", "lvAllPractices", "History"}};
    // Owns the form; view points into it, so the form has to live until the export is done.
    std::unique_ptr<QWidget> form;
    grid::GridView *view = nullptr;
    QString title = QStringLiteral("Groups");
    if (list == QLatin1String("groups")) {
        auto *groups = new TGroupsForm;
        form.reset(groups);
        groups->applyCaptions();
        view = groups->tvGroups;
    } else {
        auto *grids = new TGridForm;
        form.reset(grids);
        for (const Tab &t : tabs)
            if (list == QLatin1String(t.list)) {
                // The level must be active before focusedView() is asked below, since that call is
                // what picks the view to export.
                grids->cxGrid->setActiveLevel(QString::fromLatin1(t.level));
                title = QString::fromLatin1(t.title);
            }
        view = grids->cxGrid->focusedView();
    }
    // The export takes its widths from the view's columns, so the form gets its size, is shown and
    // has its events handled before anything is written.
    form->resize(1000, 700);
    form->show();
    QCoreApplication::processEvents();
    grid::exportToFile(grid::exportTable(*view, title), *grid::writerForFile(file), file);
}

void TestAdminExport::everyListAsTheConsoleWritesIt_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("format");
    // Gives 30 rows, named like "students.xlsx", so one pairing can be run alone by its name.
    for (const char *list : {"groups", "students", "sessions", "results", "history"})
        for (const char *format : {"txt", "html", "xml", "xls", "xlsx", "pdf"})
            QTest::addRow("%s.%s", list, format) << QString::fromLatin1(list) << QString::fromLatin1(format);
}

void TestAdminExport::everyListAsTheConsoleWritesIt()
{
    QFETCH(QString, list);
    QFETCH(QString, format);
    const QString admin = m_out.filePath(QStringLiteral("admin-%1.%2").arg(list, format));
    const QString console = m_out.filePath(QStringLiteral("console-%1.%2").arg(list, format));
    QVERIFY(adminExport(list, admin));
    consoleExport(list, console);
    if (format == QLatin1String("xlsx")) {
        QCOMPARE(workbookParts(admin), workbookParts(console));
        // Equality alone would also hold for two empty or unreadable results; a group's name
        // proves that real rows were written.
        QVERIFY(workbookParts(admin).contains("Klasa 1a"));
    } else if (format == QLatin1String("pdf")) {
        QCOMPARE(reportText(admin), reportText(console));
        QVERIFY(reportText(admin).contains(QStringLiteral("Klasa 1a")));
    } else {
        QCOMPARE(readFile(admin), readFile(console));
        // A workbook of 1997 keeps its texts in UTF-16.
        const QString group = QStringLiteral("Klasa 1a");
        // For xls the eight characters are looked for as 16 bytes in the machine's byte order,
        // which on a little-endian machine begin 4B 00 6C 00.
        QVERIFY(readFile(admin).contains(
            format == QLatin1String("xls")
                ? QByteArray(reinterpret_cast<const char *>(group.utf16()), group.size() * 2)
                : group.toUtf8()));
    }
}

QTEST_MAIN(TestAdminExport)
#include "tst_adminexport.moc"
