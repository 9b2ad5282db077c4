#include "platform/db/DisplayFormat.h"

#include <QCalendar>
#include <QHash>
#include <QLocale>
#include <cmath>
#include <optional>

namespace db {

namespace {
// The locale's long time, seconds included, without the time zone that Qt's long form adds.
QString longTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

// What the texts take from the user's locale, asked of the locale once rather than for every cell
// of a long list; asked again when the locale changes.
struct LocaleParts {
    QLocale locale;
    // The general form's numbers: no thousands separators, which a spreadsheet of another locale
    // would take for a decimal point ("12,345").
    QLocale numbers;
    QString decimalPoint, negativeSign, dateFormat, timeFormat;
    // Given to every call: Qt finds the default calendar under a lock each time it is not.
    QCalendar calendar;
    // A long list repeats its days and times of day: each is made into text once.
    QHash<qint64, QString> dates;
    QHash<int, QString> times;

    const QString &dateText(const QDate &d)
    {
        auto it = dates.find(d.toJulianDay());
        if (it != dates.end()) return *it;
        if (dates.size() > 100000) dates.clear();
        return *dates.insert(d.toJulianDay(), locale.toString(d, dateFormat, calendar));
    }
    const QString &timeText(const QTime &t)
    {
        auto it = times.find(t.msecsSinceStartOfDay());
        if (it != times.end()) return *it;
        if (times.size() > 100000) times.clear();
        return *times.insert(t.msecsSinceStartOfDay(), locale.toString(t, timeFormat));
    }
};

thread_local std::optional<LocaleParts> parts;
thread_local int holds = 0;

LocaleParts &localeParts()
{
    if (parts && holds > 0) return *parts;
    const QLocale current;
    if (!parts || parts->locale != current) {
        QLocale numbers = current;
        numbers.setNumberOptions(current.numberOptions() | QLocale::OmitGroupSeparator);
        parts = LocaleParts{current,
                            numbers,
                            current.decimalPoint(),
                            current.negativeSign(),
                            current.dateFormat(QLocale::ShortFormat),
                            longTimeFormat(current),
                            QCalendar(),
                            {},
                            {}};
    }
    return *parts;
}
} // namespace

LocaleHold::LocaleHold()
{
    localeParts();
    ++holds;
}

LocaleHold::~LocaleHold()
{
    --holds;
}

QString formatNumber(double value, const QString &pattern)
{
    if (!std::isfinite(value)) return QString::number(value);
    const int point = pattern.indexOf(QLatin1Char('.'));
    const QString intPart = point < 0 ? pattern : pattern.left(point);
    const QString decPart = point < 0 ? QString() : pattern.mid(point + 1);
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const int minDec = int(decPart.count(QLatin1Char('0')));
    const int maxDec = int(decPart.size());

    QString digits = QString::number(std::fabs(value), 'f', maxDec);
    QString whole = digits, frac;
    if (const int dot = int(digits.indexOf(QLatin1Char('.'))); dot >= 0) {
        whole = digits.left(dot);
        frac = digits.mid(dot + 1);
    }
    while (frac.size() > minDec && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (whole == QLatin1String("0")) whole.clear();
    while (whole.size() < minInt)
        whole.prepend(QLatin1Char('0'));

    const bool zero =
        whole.count(QLatin1Char('0')) == whole.size() && frac.count(QLatin1Char('0')) == frac.size();
    // The separator is the user's: "12,5" in a Polish classroom.
    const LocaleParts &locale = localeParts();
    QString out = whole;
    if (!frac.isEmpty()) out += locale.decimalPoint + frac;
    if (value < 0 && !zero) out.prepend(locale.negativeSign);
    return out;
}

QString displayText(const FieldDef &field, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) return {};
    switch (field.type) {
    case FieldType::Float:
        if (!field.displayFormat.isEmpty()) return formatNumber(value.toDouble(), field.displayFormat);
        return localeParts().numbers.toString(value.toDouble(), 'g', 15);
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (!field.displayFormat.isEmpty()) return formatNumber(value.toDouble(), field.displayFormat);
        return QString::number(value.toLongLong());
    case FieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        LocaleParts &parts = localeParts();
        const QString &date = parts.dateText(dt.date());
        if (dt.time().msecsSinceStartOfDay() == 0) return date;
        return date + QLatin1Char(' ') + parts.timeText(dt.time());
    }
    case FieldType::Text:
        return value.toString();
    }
    return value.toString();
}

} // namespace db
