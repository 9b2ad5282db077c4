#include "platform/db/DisplayFormat.h"

#include <QLocale>
#include <cmath>

namespace db {

namespace {
// The locale's long time, seconds included, without the time zone that Qt's long form adds.
QString longTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}
} // namespace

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
    const QLocale locale;
    QString out = whole;
    if (!frac.isEmpty()) out += locale.decimalPoint() + frac;
    if (value < 0 && !zero) out.prepend(locale.negativeSign());
    return out;
}

QString displayText(const FieldDef &field, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) return {};
    switch (field.type) {
    case FieldType::Float:
        if (!field.displayFormat.isEmpty()) return formatNumber(value.toDouble(), field.displayFormat);
        return QLocale().toString(value.toDouble(), 'g', 15);
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (!field.displayFormat.isEmpty()) return formatNumber(value.toDouble(), field.displayFormat);
        return QString::number(value.toLongLong());
    case FieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        const QLocale locale;
        const QString date = locale.toString(dt.date(), QLocale::ShortFormat);
        if (dt.time().msecsSinceStartOfDay() == 0) return date;
        return date + QLatin1Char(' ') + locale.toString(dt.time(), longTimeFormat(locale));
    }
    case FieldType::Text:
        return value.toString();
    }
    return value.toString();
}

} // namespace db
