#include "platform/db/DisplayFormat.h"

#include <QCalendar>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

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
    // Digits 0 to 9 as in C: the numbers' fast paths write them directly.
    bool asciiDigits;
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
                            current.zeroDigit() == QLatin1String("0"),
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

namespace {
// A display pattern's digits, worked out once for the many values of a column.
struct Pattern {
    QString text;
    int minInt = 0, minDec = 0, maxDec = 0;
};

const Pattern &parsedPattern(const QString &text)
{
    thread_local std::array<Pattern, 4> recent;
    thread_local size_t next = 0;
    for (const Pattern &p : recent)
        if (p.text == text && !p.text.isNull()) return p;
    Pattern &p = recent[next++ % recent.size()];
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QStringView intPart = point < 0 ? QStringView(text) : QStringView(text).left(point);
    const QStringView decPart = point < 0 ? QStringView() : QStringView(text).mid(point + 1);
    p.text = text;
    p.minInt = int(intPart.count(QLatin1Char('0')));
    p.minDec = int(decPart.count(QLatin1Char('0')));
    p.maxDec = int(decPart.size());
    return p;
}

// A magnitude to Decimals places as a spreadsheet shows it: its 15 significant digits, as printf's
// %.15g gives them, rounded half away from zero. The double nearest 176.565 lies a little below it,
// so rounding the double itself would show 176.56 where the spreadsheet shows 176.57.
void roundedDigits(double magnitude, int decimals, std::string &whole, std::string &frac)
{
    char sci[32];
    const auto made = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific, 14);
    const char *const e = std::find<const char *>(sci, made.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), made.ptr, exponent);
    // Digits D of 0.D times ten to the power Point.
    char digits[17];
    digits[0] = '0';
    digits[1] = sci[0];
    std::copy<const char *>(sci + 2, e, digits + 2);
    char *first = digits + 1;
    int count = int(e - sci) - 1, point = exponent + 1;
    if (magnitude == 0) count = 0;
    const int kept = point + decimals;
    if (kept < count) {
        const bool up = kept >= 0 && first[std::max(kept, 0)] >= '5';
        count = std::max(kept, 0);
        if (up) {
            int i = count - 1;
            for (; i >= 0 && first[i] == '9'; --i)
                first[i] = '0';
            if (i >= 0) {
                ++first[i];
            } else {
                // All nines: one more digit before them, as 9.995 becomes 10.00.
                *--first = '1';
                ++count;
                ++point;
            }
        }
    }
    auto digitAt = [&](int i) { return i >= 0 && i < count ? first[i] : '0'; };
    whole.clear();
    for (int i = 0; i < point; ++i)
        whole += digitAt(i);
    frac.clear();
    for (int i = point; i < point + decimals; ++i)
        frac += digitAt(i);
}

// The general form of 15 significant digits as the locale writes it, or nothing where only Qt's
// own conversion gives it exactly: the value has more significant digits than that (so it may lie
// halfway), needs an exponent, or is zero, which Qt writes without its sign.
std::optional<QString> generalText(double value, const LocaleParts &locale)
{
    if (value == 0 || !std::isfinite(value) || !locale.asciiDigits) return std::nullopt;
    char buffer[64];
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (shortest.ec != std::errc()) return std::nullopt;
    int digits = 0;
    for (const char *c = buffer; c < shortest.ptr && *c != 'e'; ++c)
        digits += *c >= '0' && *c <= '9';
    if (digits > 15) return std::nullopt;
    const auto made = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (made.ec != std::errc() || std::find(buffer, made.ptr, 'e') != made.ptr) return std::nullopt;
    QString out;
    out.reserve(made.ptr - buffer + 2);
    for (const char *c = buffer; c < made.ptr; ++c) {
        if (*c == '-')
            out += locale.negativeSign;
        else if (*c == '.')
            out += locale.decimalPoint;
        else
            out += QLatin1Char(*c);
    }
    return out;
}
} // namespace

QString formatNumber(double value, const QString &pattern)
{
    // No stored number is infinite or undefined: such a value is no figure to show.
    if (!std::isfinite(value)) return {};
    const Pattern &p = parsedPattern(pattern);
    // Kept from one value to the next: a long list formats many.
    thread_local std::string wholeDigits, fracDigits;
    roundedDigits(std::fabs(value), p.maxDec, wholeDigits, fracDigits);
    std::string_view whole = wholeDigits, frac = fracDigits;
    while (frac.size() > size_t(p.minDec) && frac.back() == '0')
        frac.remove_suffix(1);
    if (whole.find_first_not_of('0') == std::string_view::npos) whole = {};
    const size_t pad = whole.size() < size_t(p.minInt) ? size_t(p.minInt) - whole.size() : 0;
    const bool zero = whole.empty() && frac.find_first_not_of('0') == std::string_view::npos;
    // The separator is the user's: "12,5" in a Polish classroom.
    const LocaleParts &locale = localeParts();
    QString out;
    out.reserve(qsizetype(pad + whole.size() + frac.size()) + 2);
    if (value < 0 && !zero) out += locale.negativeSign;
    out.append(QString(qsizetype(pad), QLatin1Char('0')));
    out.append(QLatin1StringView(whole.data(), qsizetype(whole.size())));
    if (!frac.empty()) out += locale.decimalPoint + QLatin1StringView(frac.data(), qsizetype(frac.size()));
    return out;
}

QString displayText(const FieldDef &field, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) return {};
    switch (field.type) {
    case FieldType::Float:
        if (!std::isfinite(value.toDouble())) return {};
        if (!field.displayFormat.isEmpty()) return formatNumber(value.toDouble(), field.displayFormat);
        if (std::optional<QString> text = generalText(value.toDouble(), localeParts())) return *text;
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

bool isDisguising(char32_t c)
{
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
           c == 0x061C || c == 0xFEFF;
}

QString visibleText(const QString &text)
{
    const auto plain = [](QChar c) {
        return c.category() != QChar::Other_Control && !isDisguising(c.unicode());
    };
    if (std::all_of(text.begin(), text.end(), plain)) return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (plain(c)) {
            out += c;
            continue;
        }
        const bool byte = c.unicode() < 0x100;
        out += (byte ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
               QString::number(c.unicode(), 16).toUpper().rightJustified(byte ? 2 : 4, QLatin1Char('0'));
    }
    return out;
}

QString isolated(const QString &name)
{
    const QString shown = visibleText(name);
    // Only a right-to-left letter can carry the text around it along.
    const auto leftToRight = [](QChar c) {
        return c.direction() != QChar::DirR && c.direction() != QChar::DirAL && c.direction() != QChar::DirAN;
    };
    if (std::all_of(shown.begin(), shown.end(), leftToRight)) return shown;
    return QChar(0x2068) + shown + QChar(0x2069);
}

QString richTextOf(const QString &plain)
{
    // Qt takes a text for rich text only by a tag, and reads entities only in rich text.
    if (!plain.contains(QLatin1Char('<')) && !plain.contains(QLatin1Char('&'))) return plain;
    return QStringLiteral("<qt>") +
           plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")) +
           QStringLiteral("</qt>");
}

QString withoutControls(const QString &text)
{
    // C0 but tab and line breaks, DEL and C1: a range test, as it runs for every cell of an export.
    const auto control = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u <= 0x9F);
    };
    if (std::none_of(text.begin(), text.end(), control)) return text;
    QString out = text;
    out.removeIf(control);
    return out;
}

} // namespace db
