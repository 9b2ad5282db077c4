#pragma once

#include "platform/db/RowStore.h"

#include <QString>
#include <QVariant>

namespace db {

// A number by a pattern of '#' (optional digit) and '0' (required digit), '.' the decimal point:
// "#.##" gives at most two decimals and no zero before the point, "#.00" always two, "#" a whole
// number; a value that rounds to nothing under an all-'#' pattern gives an empty text.
QString formatNumber(double value, const QString &pattern);

// The text a cell shows for a field's value: the field's pattern for numbers, the general form
// otherwise; dates and times in the system locale's short form, the time left out at midnight.
QString displayText(const FieldDef &field, const QVariant &value);

} // namespace db
