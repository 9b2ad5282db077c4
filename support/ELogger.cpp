/*
 * Turns an exception into a dialog for the user and then a text record at the end of the log file.
 * LogException collects the class name, message and typed notes, has FormatRecord lay them out,
 * adds the owner's extra lines and appends everything in one write. The section named in the
 * record comes from errorSection, state held outside the logger that code sets as it goes along. A
 * log that cannot be opened or fully written raises EInOutError.
 */
#include "support/ELogger.h"

#include "common/ErrorSection.h"
#include "common/Exceptions.h"
#include "common/Paths.h"
#include "support/ErrorForm.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTimer>

TfmELogger *AppLogger = nullptr;

namespace {
QString separator(QLocale::FormatType, bool date)
{
    // The locale's separators, taken from its short formats.
    const QLocale l = QLocale::system();
    const QString f = date ? l.dateFormat(QLocale::ShortFormat) : l.timeFormat(QLocale::ShortFormat);
    // The first character that is neither a letter nor a space counts as the separator: a short
    // format of "dd.MM.yyyy" gives ".". The fixed characters below serve a format that has none.
    for (QChar c : f)
        if (!c.isLetter() && !c.isSpace()) return QString(c);
    return date ? QStringLiteral("/") : QStringLiteral(":");
}

QStringList splitLines(const QString &text)
{
    QString t = text;
    // The pairs are replaced first; otherwise "\r\n" would become two line breaks and leave an
    // empty line.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}
} // namespace

QString logTimeStamp(const QTime &t)
{
    // Hours 0 and 12 both show as 12: 00:05 becomes "12:05 am" and 13:05 becomes "01:05 pm", given
    // a colon as separator.
    const int h12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1%2%3 %4")
        .arg(h12, 2, 10, QLatin1Char('0'))
        .arg(separator(QLocale::ShortFormat, false))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QString logDateStamp(const QDate &d)
{
    const QString sep = separator(QLocale::ShortFormat, true);
    // The separator's marker appears twice and one arg call fills both. With "/" as separator, 5
    // March 2024 becomes "03/05/24".
    return QStringLiteral("%1%2%3%2%4")
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(sep)
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.year() % 100, 2, 10, QLatin1Char('0'));
}

TfmELogger::TfmELogger(QObject *parent) : QObject(parent)
{
    setSection(QStringLiteral("TfmELoger.Create"));
}

TfmELogger::~TfmELogger()
{
    // The global is cleared only if it points to this logger, so destroying another one leaves it
    // alone.
    if (AppLogger == this) AppLogger = nullptr;
}

QString TfmELogger::Section() const
{
    return errorSection();
}

void TfmELogger::setSection(const QString &s)
{
    setErrorSection(s);
}

QStringList TfmELogger::FormatRecord(const QDateTime &at, const QString &className, const QString &message,
                                     const QStringList &notes) const
{
    QStringList lines;
    lines << QStringLiteral("Application Error at ") + logTimeStamp(at.time()) + QStringLiteral(" on ") +
                 logDateStamp(at.date());
    lines << QStringLiteral("Section: ") + Section();
    lines << QStringLiteral("Exception Class: ") + className;
    const QStringList msg = splitLines(message);
    // Splitting yields at least one element even for an empty message, so first() is valid.
    // Further lines of the message follow without a prefix.
    lines << QStringLiteral("Exception Message: ") + msg.first();
    lines << msg.mid(1);
    if (!notes.isEmpty()) {
        lines << QString() << QStringLiteral("User Notes:");
        lines << notes;
    }
    return lines;
}

void TfmELogger::LogException(QObject *sender, const std::exception &e)
{
    Q_UNUSED(sender);
    const QString className = exceptionClassName(e);
    const QString message = exceptionMessage(e);
    QStringList notes;
    {
        // The inner scope destroys the form before any file work; the notes are copied out first.
        TErrorForm form;
        form.ErrClassLabel->setText(TErrorForm::tr("Exception Class: %1").arg(className));
        form.ErrMsgLabel->setText(message);
        form.showModal();
        const QString typed = form.UserMemo->toPlainText();
        if (!typed.isEmpty()) notes = splitLines(typed);
    }
    // The default is stored in LogDir and kept for later records. The file name is joined on as it
    // is, so a LogDir set by the owner must end with a separator.
    if (LogDir.isEmpty()) LogDir = extractFilePath(ProgramFileName());
    const QString fileName = LogDir + LogFile;

    // The clock is read after the dialog closes, so the stamp gives the time of writing, not of
    // the error.
    QStringList lines = FormatRecord(clock(), className, message, notes);
    if (ExtraLogInfo) {
        QStringList extra;
        ExtraLogInfo(this, extra);
        lines << extra;
    }
    lines << QString(79, QLatin1Char('='));
    QByteArray record = (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toLocal8Bit();

    // The record is appended, never the file rewritten: a write that fails, on a full disk, leaves
    // every earlier record as it was.
    QFile file(localPath(fileName));
    // Unbuffered, so that a failed write shows in the result of write itself and not later at a
    // flush. Reading is needed for the look at the last byte below.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    // A record begins on a line of its own, whatever the file's last line ends with.
    if (file.size() > 0 && file.seek(file.size() - 1)) {
        const QByteArray last = file.read(1);
        // The seek affects only the read, as append mode writes at the end regardless. A file
        // ending in "abc" gets a line break before the record.
        if (last != "\n" && last != "\r") record.prepend("\r\n");
    }
    if (file.write(record) != record.size())
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2")
                              .arg(fileName, file.error() != QFileDevice::NoError
                                                 ? file.errorString()
                                                 : QStringLiteral("Only part of the record was written.")));
    file.close();

    // The program ends once control is back in its message loop.
    if (ExitOnError) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}
