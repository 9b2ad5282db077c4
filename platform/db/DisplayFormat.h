#pragma once

#include "platform/db/RowStore.h"

#include <QString>
#include <QVariant>

namespace db {

// A number by a pattern of '#' (optional digit) and '0' (required digit), '.' the decimal point
// (shown as the locale's separator):
// "#.##" gives at most two decimals and no zero before the point, "#.00" always two, "#" a whole
// number; a value that rounds to nothing under an all-'#' pattern gives an empty text.
QString formatNumber(double value, const QString &pattern);

// The text a cell shows for a field's value: the field's pattern for numbers, the general form
// (no thousands separators) otherwise; in the locale (the system's unless the program set
// another): the short date and the long time, seconds kept, the time left out at midnight.
QString displayText(const FieldDef &field, const QVariant &value);

// While one lives, the texts take the locale as it was when it was made, without asking for the
// current one at every value: for long runs of texts, such as an export.
class LocaleHold {
public:
    LocaleHold();
    ~LocaleHold();
    LocaleHold(const LocaleHold &) = delete;
    LocaleHold &operator=(const LocaleHold &) = delete;
};

} // namespace db
