#include "app/MainWindow.h"
#include "platform/grid/GridView.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/ActionList.h"
#include "platform/ui/PrintDialog.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

class TestPrint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void longListAskedAndStopped();
};

namespace {
// The number of pages in the question before a long report; 0 when the text is not that question.
int askedPages(const QString &text)
{
    const QRegularExpressionMatch asked =
        QRegularExpression(QStringLiteral("^The report has (.+) pages\\. Write it anyway\\?$")).match(text);
    if (!asked.hasMatch()) return 0;
    QString digits = asked.captured(1);
    digits.remove(QRegularExpression(QStringLiteral("\\D")));
    return digits.toInt();
}

// The pages of a PDF file as pdfinfo counts them; -1 when it cannot read the file.
int pdfPages(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
} // namespace

void TestPrint::longListAskedAndStopped()
{
    // Forty thousand practice runs make a report of over a thousand pages: printing it is asked for
    // first, as its export to PDF is, and shows the pages being printed with a Cancel button.
    ConsoleFixture c(QString::fromUtf8(R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Klasa 1a'), (2, 'Klasa 2b');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 1, 'Anna Nowak', 'F'), (2, 1, 'Jan Kowalski', 'M'), (3, 2, 'Zofia Wójcik', 'F'), (4, 2, 'Piotr Zieliński', 'M');
INSERT INTO config VALUES ('id_group', '1');
)") + QString::fromUtf8(FortyThousandRuns));
    c.pickTab(4);
    GridForm->tvAllPractices->tree()->setFocus();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("printed.pdf"));
    const ui::PrintHandler oldPrint = ui::setPrintHandler([&](QPrinter &printer) {
        // The printer prints to a file here, as a PDF printer does.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    });
    c.main->ActionList->updateActions();
    auto print = [&] {
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QCoreApplication::processEvents();
    };

    // Not wanted: nothing is printed.
    int pages = 0;
    {
        MessageRecorder messages(ui::mbNo);
        print();
        QCOMPARE(messages.texts.size(), 1);
        pages = askedPages(messages.texts[0]);
        QVERIFY2(pages > 1000, qPrintable(messages.texts[0]));
    }
    QVERIFY(!QFile::exists(file));

    // Wanted, then stopped by Cancel while the pages are shown.
    ProgressCanceller user;
    {
        MessageRecorder messages(ui::mbYes);
        print();
        QCOMPARE(messages.texts, QStringList{messages.texts.value(0)});
        QCOMPARE(askedPages(messages.texts[0]), pages);
    }
    user.stop();
    QVERIFY(user.shownAt > 0);
    QVERIFY2(user.label.startsWith(QStringLiteral("Writing the report: page ")), qPrintable(user.label));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog *>(w));
    // The PDF printer keeps the pages painted until Cancel, and no more.
    const int printed = pdfPages(file);
    QVERIFY2(printed > 0 && printed < pages, qPrintable(QString::number(printed)));
    QVERIFY(c.main->statusBar()->currentMessage().isEmpty());

    // The console goes on: back in the list, the print is asked for again, and another list is copied.
    // The window system makes the window active again once the progress window is gone; the offscreen
    // one leaves that to the program.
    c.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.main.get()));
    QTest::mouseClick(GridForm->tvAllPractices->tree()->viewport(), Qt::LeftButton);
    {
        MessageRecorder messages(ui::mbNo);
        print();
        QCOMPARE(messages.texts.size(), 1);
    }
    ui::setPrintHandler(oldPrint);
    c.pickTab(2);
    QTest::mouseClick(GridForm->tvAllStudents->tree()->viewport(), Qt::LeftButton);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_D));
    QCOMPARE(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), 4);
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
