/*
 * Checks the error logger from the text of one record to the end of the process. The program plays
 * three parts, which main() chooses by environment variables: a child that reports a start-up
 * error, a child that prints the layout faults of the error form, or the test run itself. Tests
 * that need a failing log, a full disk or another scale factor start this same program again and
 * judge its exit code and output. Within the test run each test gets a new global AppLogger with a
 * fixed clock, and a seam that records what the form shows and types the notes.
 */
#include "app/Application.h"
#include "common/ErrorSection.h"
#include "common/Exceptions.h"
#include "support/ELogger.h"
#include "support/ErrorForm.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

// Returns true once all bytes have been taken. The file is flushed and closed as f goes out of
// scope, so a child process started afterwards sees it whole.
[[nodiscard]] static bool writeLog(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QX_VERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QX_COMPARE(f.write(bytes), bytes.size());
    return true;
}

class TestELogger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void stamps_data();
    void stamps();
    void recordLines_data();
    void recordLines();
    void appendsWithCrLf();
    void fullDiskKeepsEarlierRecords_data();
    void fullDiskKeepsEarlierRecords();
    void formShowsErrorAndTakesNotes();
    void userTabLaidOut_data();
    void userTabLaidOut();
    void extraInfoLines();
    void uncaughtErrorReachesLogger();
    void exitOnErrorEndsLoop();
    void unwritableLogAtStartEndsCleanly();

private:
    // One folder serves all the tests of this object, so init() removes console.log to let each of
    // them start without a log.
    QTemporaryDir m_dir;
    // Typed into the form by the seam when the form comes up, so a test sets it before it calls
    // LogException().
    QString m_notes;
    QString m_shownClass, m_shownMessage;
    int m_shownTab = -1;
};

void TestELogger::init()
{
    AppLogger = new TfmELogger;
    AppLogger->LogDir = m_dir.path() + QLatin1Char('/');
    AppLogger->LogFile = QStringLiteral("console.log");
    // Half past midnight is the awkward hour of a 12-hour clock: records must say "12:30 am". A
    // fixed time also lets a whole record be compared byte for byte.
    AppLogger->clock = [] { return QDateTime(QDate(2026, 3, 7), QTime(0, 30)); };
    QFile::remove(m_dir.path() + QStringLiteral("/console.log"));
    m_notes.clear();
    // Reads the labels and fills in the notes while the form exists, so no user is needed. It
    // captures this object, and cleanup() clears it again.
    TErrorForm::modalSeam = [this](TErrorForm &f) {
        m_shownClass = f.ErrClassLabel->text();
        m_shownMessage = f.ErrMsgLabel->text();
        m_shownTab = f.MainTabs->currentIndex();
        f.UserMemo->setPlainText(m_notes);
    };
}

void TestELogger::cleanup()
{
    delete AppLogger;
    TErrorForm::modalSeam = nullptr;
}

void TestELogger::stamps_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    // Hours 0 and 12 are the ones where hour modulo 12 gives 0, which has to be written as 12.
    QTest::newRow("after midnight") << QTime(0, 30) << "12:30 am";
    QTest::newRow("after noon") << QTime(12, 5) << "12:05 pm";
    QTest::newRow("morning") << QTime(9, 7) << "09:07 am";
    QTest::newRow("evening") << QTime(23, 59) << "11:59 pm";
}

void TestELogger::stamps()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(logTimeStamp(time), text);
    QCOMPARE(logDateStamp(QDate(2009, 1, 5)), QStringLiteral("01/05/09"));
}

void TestELogger::recordLines_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("no notes") << "Bad thing" << QStringList() << QStringList{"Exception Message: Bad thing"};
    QTest::newRow("empty message") << "" << QStringList() << QStringList{"Exception Message: "};
    QTest::newRow("three lines of notes")
        << "Bad" << QStringList{"one", "two", "three"}
        << QStringList{"Exception Message: Bad", "", "User Notes:", "one", "two", "three"};
    // A CR LF inside the message starts a new list entry, so the record has one entry per line of
    // text and no line end inside an entry.
    QTest::newRow("message on two lines")
        << "first\r\nsecond" << QStringList() << QStringList{"Exception Message: first", "second"};
}

void TestELogger::recordLines()
{
    QFETCH(QString, message);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, tail);
    // The section is not an argument of FormatRecord(): it is kept apart, and the record takes the
    // value set last.
    setErrorSection(QStringLiteral("TPrgReg.Create"));
    const QStringList lines = AppLogger->FormatRecord(QDateTime(QDate(2026, 3, 7), QTime(12, 5)),
                                                      QStringLiteral("EConvertError"), message, notes);
    QCOMPARE(lines.mid(0, 3), (QStringList{QStringLiteral("Application Error at 12:05 pm on 03/07/26"),
                                           QStringLiteral("Section: TPrgReg.Create"),
                                           QStringLiteral("Exception Class: EConvertError")}));
    QCOMPARE(lines.mid(3), tail);
}

void TestELogger::appendsWithCrLf()
{
    const QString path = m_dir.path() + QStringLiteral("/console.log");
    setErrorSection(QStringLiteral("TfmELoger.Create"));
    AppLogger->LogException(nullptr, EConvertError(QStringLiteral("'x' is not a valid integer value")));
    QVERIFY(QFile::exists(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    f.close();
    const QByteArray expected = "Application Error at 12:30 am on 03/07/26\r\n"
                                "Section: TfmELoger.Create\r\n"
                                "Exception Class: EConvertError\r\n"
                                "Exception Message: 'x' is not a valid integer value\r\n" +
                                QByteArray(79, '=') + "\r\n";
    QCOMPARE(first, expected);

    // What is in the file stays byte for byte, bare line ends too; a record begins on a line of its own.
    QVERIFY(f.open(QIODevice::Append));
    // "another" has no line end, so the next record must first add CR LF to begin on its own line,
    // while the bare line feed after "old line" stays as it is.
    f.write("old line\nanother");
    f.close();
    m_notes = QStringLiteral("I clicked Refresh");
    // An empty message still gives its line, "Exception Message: " with the blank at the end. The
    // notes follow after an empty line.
    AppLogger->LogException(nullptr, EDatabaseError(QString()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    QVERIFY2(all.startsWith(QByteArray(expected + "old line\nanother\r\nApplication Error at")),
             all.constData());
    QVERIFY(all.endsWith(QByteArray("Exception Message: \r\n\r\nUser Notes:\r\nI clicked Refresh\r\n" +
                                    QByteArray(79, '=') + "\r\n")));
}

// What a child that could not write its log said on stderr; a note instead when it did not end,
// crashed, or ended with another code than 1.
static QByteArray failedLogRun(QProcess &p)
{
    // The notes stand in angle brackets in place of the error output, so the contains() checks of
    // the callers fail and print what happened to the child.
    if (!p.waitForFinished(60000)) return "<still running>";
    if (p.exitStatus() != QProcess::NormalExit) return "<crashed>";
    if (p.exitCode() != 1) return "<exit code " + QByteArray::number(p.exitCode()) + ">";
    return p.readAllStandardError();
}

// A process of this test that reports an error into a log, with no room for more than `limit` bytes
// in a file, as on a full disk.
static QProcess *logInChild(const QString &dir, const QString &logFile, qint64 limit = -1)
{
    // The caller owns the process; both callers hold it in a unique_ptr.
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_STARTUP_ERROR_DIR"), dir);
    env.insert(QStringLiteral("QX_STARTUP_ERROR_LOG"), logFile);
    p->setProcessEnvironment(env);
    if (limit >= 0)
        p->setChildProcessModifier([limit] {
            // A write past the size limit raises SIGXFSZ, which ends a process by default.
            // Ignored, the write fails with an error the logger has to handle, as on a full disk.
            // An ignored signal stays ignored through exec, so setting it here reaches the started
            // program.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{};
            // setrlimit() sets the soft and the hard limit together, so the present pair is read
            // first and the soft one alone is changed.
            getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = rlim_t(limit);
            setrlimit(RLIMIT_FSIZE, &r);
        });
    // The child gets no arguments: the two variables set above make main() take the start-up error
    // path.
    p->start(QCoreApplication::applicationFilePath(), {});
    return p;
}

void TestELogger::fullDiskKeepsEarlierRecords_data()
{
    QTest::addColumn<qint64>("room"); // bytes the disk takes beyond the log as it is
    // Below zero the limit lies under the present size. The 40 earlier records take 149 bytes
    // each, 5960 together, so the two rows allow files of 5860 and 6000 bytes.
    QTest::newRow("no room at all") << qint64(-100);
    QTest::newRow("room for part of the record") << qint64(40);
}

void TestELogger::fullDiskKeepsEarlierRecords()
{
    QFETCH(qint64, room);
    // Earlier records, with the line ends another program left.
    QByteArray earlier;
    for (int i = 0; i < 40; ++i)
        earlier += "Application Error at 09:07 am on 01/05/09\nSection: TfmELoger.Create\n" +
                   QByteArray(79, '=') + "\r\n";
    const QString path = m_dir.path() + QStringLiteral("/console.log");
    QVERIFY(writeLog(path, earlier));
    std::unique_ptr<QProcess> p(
        logInChild(m_dir.path(), QStringLiteral("console.log"), earlier.size() + room));
    const QByteArray err = failedLogRun(*p);
    // The error itself has to reach stderr, as well as the name of the log that could not take it.
    QVERIFY2(err.contains("the data sets could not be opened"), err.constData());
    QVERIFY2(err.contains("console.log"), err.constData());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    QVERIFY2(now.startsWith(earlier), now.left(200).constData());
    // With -100 the log may not grow at all; with 40 it may hold at most 40 bytes of the new
    // record.
    QVERIFY(now.size() <= earlier.size() + std::max<qint64>(room, 0));
}

void TestELogger::formShowsErrorAndTakesNotes()
{
    AppLogger->LogException(nullptr, EDatabaseError(QStringLiteral("no such table: locks")));
    QCOMPARE(m_shownClass, QStringLiteral("Exception Class: EDatabaseError"));
    QCOMPARE(m_shownMessage, QStringLiteral("no such table: locks"));
    QCOMPARE(m_shownTab, 1); // the "Error" tab

    TErrorForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Internal Application Error"));
    QCOMPARE(form.MainTabs->tabText(0), QStringLiteral("User"));
    QCOMPARE(form.MainTabs->tabText(1), QStringLiteral("Error"));
}

// What of the "User" tab overlaps, is cut or lies outside it, once the form is shown.
static QStringList userTabFaults()
{
    TErrorForm form;
    form.show();
    // The tab is brought to the front and the events are processed, so that the layout has placed
    // its widgets before they are measured.
    form.MainTabs->setCurrentWidget(form.TabSheet1);
    QCoreApplication::processEvents();
    QStringList faults;
    // Widget sizes count device-independent pixels, so the same minimum holds under
    // QT_SCALE_FACTOR.
    if (form.width() < 339 || form.height() < 282)
        faults << QStringLiteral("the form is smaller than designed");
    const QRect page = form.TabSheet1->rect();
    QList<QWidget *> parts{form.UserMemo, form.BitBtn1};
    for (QLabel *l : form.TabSheet1->findChildren<QLabel *>())
        parts << l;
    auto nameOf = [](QWidget *w) {
        auto *label = qobject_cast<QLabel *>(w);
        return label ? QLatin1Char('"') + label->text() + QLatin1Char('"') : w->objectName();
    };
    for (int i = 0; i < parts.size(); ++i) {
        const QRect g = parts[i]->geometry();
        if (!page.contains(g)) faults << nameOf(parts[i]) + QStringLiteral(" lies outside the tab");
        // Starting after i compares each pair once and no widget with itself.
        for (int j = i + 1; j < parts.size(); ++j)
            if (g.intersects(parts[j]->geometry()))
                faults << nameOf(parts[i]) + QStringLiteral(" overlaps ") + nameOf(parts[j]);
        auto *label = qobject_cast<QLabel *>(parts[i]);
        const QSize need = parts[i]->minimumSizeHint();
        // The height a wrapped label needs depends on the width it got, so its minimum size hint
        // would not tell whether lines are missing.
        const bool cut = label && label->wordWrap() ? g.height() < label->heightForWidth(g.width())
                                                    : g.width() < need.width() || g.height() < need.height();
        if (cut) faults << nameOf(parts[i]) + QStringLiteral(" is cut");
    }
    return faults;
}

void TestELogger::userTabLaidOut_data()
{
    QTest::addColumn<QString>("scale");   // QT_SCALE_FACTOR of a process of its own; empty: this one
    QTest::addColumn<qreal>("fontScale"); // the application's font made larger
    QTest::newRow("default font") << QString() << 1.0;
    QTest::newRow("fonts at 150 %") << QString() << 1.5;
    QTest::newRow("QT_SCALE_FACTOR=1.5") << QStringLiteral("1.5") << 1.0;
}

void TestELogger::userTabLaidOut()
{
    QFETCH(QString, scale);
    QFETCH(qreal, fontScale);
    // Qt reads QT_SCALE_FACTOR when the application object is created, so another factor needs a
    // new process. The output is compared before the exit code, so that a failure shows the faults
    // themselves.
    if (!scale.isEmpty()) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QX_USER_TAB_FAULTS"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QCOMPARE(p.exitCode(), 0);
        return;
    }
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * fontScale);
    QApplication::setFont(larger);
    const QStringList faults = userTabFaults();
    // The font goes back before the check, because a failed QVERIFY2 leaves the function at once
    // and later tests would run with the larger font.
    QApplication::setFont(before);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void TestELogger::extraInfoLines()
{
    AppLogger->ExtraLogInfo = [](TfmELogger *, QStringList &extra) {
        // Lines added here land after the message and before the closing row of equals signs.
        extra << QStringLiteral("Data: /srv/qx");
    };
    AppLogger->LogException(nullptr, EDatabaseError(QStringLiteral("x")));
    QFile f(m_dir.path() + QStringLiteral("/console.log"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().endsWith(
        QByteArray("Exception Message: x\r\nData: /srv/qx\r\n" + QByteArray(79, '=') + "\r\n")));
}

void TestELogger::uncaughtErrorReachesLogger()
{
    int shown = 0;
    // Replaces the seam from init() and captures a local variable; cleanup() removes it as soon as
    // this test is over.
    TErrorForm::modalSeam = [&shown](TErrorForm &) { ++shown; };
    // The silent abort is never shown nor logged.
    QTimer::singleShot(0, [] { Abort(); });
    // The zero timer fires once the event loop runs, which qWait() provides. The exceptions
    // therefore leave a handler inside event delivery, and no code of the test catches them.
    QTest::qWait(20);
    QCOMPARE(shown, 0);
    QVERIFY(!QFile::exists(m_dir.path() + QStringLiteral("/console.log")));
    QTimer::singleShot(0, [] { throw EConvertError(QStringLiteral("'' is not a valid integer value")); });
    QTest::qWait(20);
    QCOMPARE(shown, 1);
    QVERIFY(QFile::exists(m_dir.path() + QStringLiteral("/console.log")));
}

void TestELogger::exitOnErrorEndsLoop()
{
    AppLogger->ExitOnError = true;
    // The error comes before exec(), and a plain quit() would have no effect on a loop that has
    // not started. The exit must still end the loop below; the three-second timer keeps a failure
    // from hanging the run.
    AppLogger->LogException(nullptr, EDatabaseError(QStringLiteral("x")));
    QEventLoop loop;
    bool timedOut = false;
    QTimer::singleShot(3000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    QVERIFY(!timedOut);
}

// As start-up reports an error before the message loop runs.
static int startUpError(const QString &dir, const QString &logFile)
{
    // Runs in the child, where no init() has prepared a logger or a seam.
    AppLogger = new TfmELogger;
    AppLogger->LogDir = dir + QLatin1Char('/');
    AppLogger->LogFile = logFile;
    TErrorForm::modalSeam = [](TErrorForm &) {};
    handleException(nullptr, EDatabaseError(QStringLiteral("the data sets could not be opened")));
    // Reached when handleException() returns. The parent expects exit code 1, so this path would
    // show there as "<exit code 0>".
    return 0;
}

void TestELogger::unwritableLogAtStartEndsCleanly()
{
    // A folder under the name of the log file makes opening it for writing fail without any size
    // limit.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("log-is-a-folder")));
    std::unique_ptr<QProcess> p(logInChild(m_dir.path(), QStringLiteral("log-is-a-folder")));
    const QByteArray err = failedLogRun(*p);
    QVERIFY2(err.contains("the data sets could not be opened"), err.constData());
    QVERIFY2(err.contains("log-is-a-folder"), err.constData());
}

int main(int argc, char **argv)
{
    QxApplication app(argc, argv);
    // The children's parts come before the test run. The application object above is needed for
    // all three, as the error form is a widget.
    if (qEnvironmentVariableIsSet("QX_STARTUP_ERROR_DIR"))
        return startUpError(qEnvironmentVariable("QX_STARTUP_ERROR_DIR"),
                            qEnvironmentVariable("QX_STARTUP_ERROR_LOG"));
    if (qEnvironmentVariableIsSet("QX_USER_TAB_FAULTS")) {
        const QStringList faults = userTabFaults();
        // One fault per line on the standard output, which the parent expects to be empty.
        for (const QString &f : faults)
            std::printf("%s\n", qPrintable(f));
        return faults.isEmpty() ? 0 : 1;
    }
    TestELogger t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_elogger.moc"
