#pragma once

#include <QString>
#include <exception>

// The program's errors carry a class name and a message, as the error log records both.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    virtual QString className() const { return QStringLiteral("Exception"); }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define QX_EXCEPTION_CLASS(Name, Base)                                                                       \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        QString className() const override { return QStringLiteral(#Name); }                                 \
    }

// Cancels an operation without a word: never shown, never logged.
QX_EXCEPTION_CLASS(EAbort, Exception);
QX_EXCEPTION_CLASS(EConvertError, Exception);
QX_EXCEPTION_CLASS(EDatabaseError, Exception);
QX_EXCEPTION_CLASS(ERegistryException, Exception);
QX_EXCEPTION_CLASS(EInOutError, Exception);

// Ends the program at once with an exit code, after whatever was to be said has been said.
class EHalt : public Exception {
public:
    explicit EHalt(int code) : Exception(QStringLiteral("halt")), m_code(code) {}
    int exitCode() const { return m_code; }
    QString className() const override { return QStringLiteral("EHalt"); }

private:
    int m_code;
};

// Throws the silent abort.
[[noreturn]] void Abort();

// Class name of any exception for the error log.
QString exceptionClassName(const std::exception &e);
QString exceptionMessage(const std::exception &e);
