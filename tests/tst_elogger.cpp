#include "app/Application.h"
#include "common/ErrorSection.h"
#include "common/Exceptions.h"
#include "support/ELogger.h"
#include "support/ErrorForm.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
    void formShowsErrorAndTakesNotes();
    void extraInfoLines();
    void uncaughtErrorReachesLogger();
    void exitOnErrorEndsLoop();
    void unwritableLogAtStartEndsCleanly();

private:
    QTemporaryDir m_dir;
    QString m_notes;
    QString m_shownClass, m_shownMessage;
    int m_shownTab = -1;
};

void TestELogger::init()
{
    AppLogger = new TfmELogger;
    AppLogger->LogDir = m_dir.path() + QLatin1Char('/');
    AppLogger->LogFile = QStringLiteral("console.log");
    AppLogger->clock = [] { return QDateTime(QDate(2026, 3, 7), QTime(0, 30)); };
    QFile::remove(m_dir.path() + QStringLiteral("/console.log"));
    m_notes.clear();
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
    QTest::newRow("message on two lines")
        << "first\r\nsecond" << QStringList() << QStringList{"Exception Message: first", "second"};
}

void TestELogger::recordLines()
{
    QFETCH(QString, message);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, tail);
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

    // Bare line ends already in the file become CR LF; the second record follows the first.
    QVERIFY(f.open(QIODevice::Append));
    f.write("old line\nanother\n");
    f.close();
    m_notes = QStringLiteral("I clicked Refresh");
    AppLogger->LogException(nullptr, EDatabaseError(QString()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    QVERIFY(all.startsWith(QByteArray(expected + "old line\r\nanother\r\nApplication Error at")));
    QVERIFY(all.endsWith(QByteArray("Exception Message: \r\n\r\nUser Notes:\r\nI clicked Refresh\r\n" +
                                    QByteArray(79, '=') + "\r\n")));
    QCOMPARE(all.count("\n"), all.count("\r\n"));
}

void TestELogger::formShowsErrorAndTakesNotes()
{
    AppLogger->LogException(nullptr, EDatabaseError(QStringLiteral("no such table: locks")));
    QCOMPARE(m_shownClass, QStringLiteral("Exception Class: EDatabaseError"));
    QCOMPARE(m_shownMessage, QStringLiteral("no such table: locks"));
    QCOMPARE(m_shownTab, 1); // the "Error" tab

    TErrorForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Internal Application Error"));
    QCOMPARE(form.size(), QSize(339, 282));
    QCOMPARE(form.MainTabs->tabText(0), QStringLiteral("User"));
    QCOMPARE(form.MainTabs->tabText(1), QStringLiteral("Error"));
    QCOMPARE(form.UserMemo->geometry(), QRect(5, 108, 313, 93));
}

void TestELogger::extraInfoLines()
{
    AppLogger->ExtraLogInfo = [](TfmELogger *, QStringList &extra) {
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
    TErrorForm::modalSeam = [&shown](TErrorForm &) { ++shown; };
    // The silent abort is never shown nor logged.
    QTimer::singleShot(0, [] { Abort(); });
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

// As start-up reports an error before the message loop runs, with a log that cannot be written.
static int startUpErrorWithUnwritableLog(const QString &dir)
{
    AppLogger = new TfmELogger;
    AppLogger->LogDir = dir + QLatin1Char('/');
    AppLogger->LogFile = QStringLiteral("log-is-a-folder");
    TErrorForm::modalSeam = [](TErrorForm &) {};
    handleException(nullptr, EDatabaseError(QStringLiteral("the data sets could not be opened")));
    return 0;
}

void TestELogger::unwritableLogAtStartEndsCleanly()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("log-is-a-folder")));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_STARTUP_ERROR_DIR"), m_dir.path());
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("the data sets could not be opened"), err.constData());
    QVERIFY2(err.contains("log-is-a-folder"), err.constData());
}

int main(int argc, char **argv)
{
    QxApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QX_STARTUP_ERROR_DIR"))
        return startUpErrorWithUnwritableLog(qEnvironmentVariable("QX_STARTUP_ERROR_DIR"));
    TestELogger t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_elogger.moc"
