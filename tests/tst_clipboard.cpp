/*
 * Runs a student list through two ways out, the clipboard and a text file, and holds both against
 * one expected text. The data rows put a tab, a line break or a formula into the first student's
 * name, and the test feeds that name to a console's database, copies the list with Ctrl+D and then
 * triggers the export. The second student's plain name stays the same, so a broken first row shows
 * up as shifted cells or extra lines.
 */
#include "app/MainWindow.h"
#include "platform/grid/GridView.h"
#include "platform/ui/ActionList.h"
#include "platform/ui/FileDialog.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

// A copy of a list's rows and its export to a text file are the same lines: a cell holding a tab or
// a line break splits neither a row into cells nor the text into rows.
class TestClipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copyAsExportedText_data();
    void copyAsExportedText();
};

void TestClipboard::copyAsExportedText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cell");
    QTest::newRow("tab") << "Anna\tMaria Nowak"
                         << "Anna Maria Nowak";
    QTest::newRow("line feed") << "Anna\nNowak"
                               << "Anna Nowak";
    // Two characters give two spaces: each is replaced by itself, and the pair is not folded into
    // one.
    QTest::newRow("carriage return and line feed") << "Anna\r\nNowak"
                                                   << "Anna  Nowak";
    QTest::newRow("tab and line break") << "Jan\tKowalski\n2b"
                                        << "Jan Kowalski 2b";
    QTest::newRow("formula after a tab") << "\t=1+1"
                                         << "' =1+1";
}

void TestClipboard::copyAsExportedText()
{
    QFETCH(QString, name);
    QFETCH(QString, cell);
    ConsoleFixture c(QStringLiteral(R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Klasa');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES (1, 1, '%1', 'F'), (2, 1, 'Zofia', 'F');
INSERT INTO config VALUES ('id_group', '1');
)")
                         .arg(name));
    c.pickTab(2);
    grid::GridView *v = GridForm->tvAllStudents;
    v->tree()->setFocus();
    QTest::keySequence(v->tree(), QKeySequence(Qt::CTRL | Qt::Key_D));
    const QString copied = QGuiApplication::clipboard()->text();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("students.txt"));
    // The lambda holds a reference to the local file name, so the old handler goes back before the
    // comparisons, which may leave the function early.
    const ui::FileHandler oldFiles = ui::setFileHandler([&](ui::FileRequest &) { return file; });
    c.main->ActionList->updateActions();
    c.main->action(QStringLiteral("acExportToText"))->trigger();
    ui::setFileHandler(oldFiles);
    const QByteArray exported = readFile(file);

    const QString rows = QStringLiteral("Klasa\t%1\tfemale\r\nKlasa\tZofia\tfemale\r\n").arg(cell);
    QCOMPARE(copied, rows);
    // Only the file starts with a UTF-8 byte order mark and a heading line.
    QCOMPARE(exported, QByteArray("\xEF\xBB\xBFgroup\tstudent\tsex\r\n") + rows.toUtf8());
    // Pasted, every row keeps its three cells.
    const QStringList lines = copied.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    for (const QString &line : lines)
        QCOMPARE(line.split(QLatin1Char('\t')).size(), 3);
}

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
