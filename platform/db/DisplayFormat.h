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

// Whether the character changes how the text around it reads without being seen: a bidi control
// (an embedding, an override, an isolate or a mark) or a zero-width character.
bool isDisguising(char32_t c);
// A database text as a line of its own can show it: control characters as \xHH, the disguising
// characters as \uHHHH, so that one name cannot pass for another.
QString visibleText(const QString &text);
// A name set into a sentence: shown as visibleText and isolated, so that a right-to-left name keeps
// its direction to itself.
QString isolated(const QString &name);
// A plain text for a surface that reads rich text (a chart's title, a tooltip): unchanged when it
// holds nothing markup could take for its own, else escaped and marked as rich text, its line
// breaks kept.
QString richTextOf(const QString &plain);
// A text as an export file or the clipboard holds it: without control characters (C0, DEL, C1)
// but tabs and line breaks, which the formats that cannot hold them turn into spaces.
QString withoutControls(const QString &text);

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
