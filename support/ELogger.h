#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <exception>
#include <functional>

// Shows every error that no code caught, appends a record of it to the error log beside the
// program, and, when told to, ends the program afterwards.
class TfmELogger : public QObject {
    Q_OBJECT
public:
    explicit TfmELogger(QObject *parent = nullptr);
    ~TfmELogger() override;

    QString Section() const;
    void setSection(const QString &s);
    // Lets the owner add lines to each record; it may replace the list it is given.
    std::function<void(TfmELogger *sender, QStringList &extraInfo)> ExtraLogInfo;
    QString LogDir;
    QString LogFile = QStringLiteral("errors.log");
    bool ExitOnError = false;

    void LogException(QObject *sender, const std::exception &e);
    // One record's lines as written at the given moment.
    QStringList FormatRecord(const QDateTime &at, const QString &className, const QString &message,
                             const QStringList &notes) const;

    // The clock the records are stamped with; tests set it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

extern TfmELogger *AppLogger;

// The "hh:nn am/pm" and "mm/dd/yy" stamps of a record's first line.
QString logTimeStamp(const QTime &t);
QString logDateStamp(const QDate &d);
