/*
 * Shared settings are rows with a param and a value column, found by their lower-cased key.
 * Reading goes from the table to a built-in default and then to a null string; writing edits the
 * matching row or appends one. Both refresh first, so rows stored by other programs are seen.
 */
#include "data/SharedOptions.h"

#include "platform/db/DataSet.h"

const OptionDefault OptionDefaults[9] = {
    {"course_enabled", "true"},  {"exercises_enabled", "true"}, {"games_enabled", "true"},
    {"results_enabled", "true"}, {"options_enabled", "true"},   {"students_enabled", "true"},
    {"help_enabled", "true"},    {"site_enabled", "true"},      {"allow_edit", "true"},
};

QString BoolToText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool TextToBool(const QString &text)
{
    return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString TSharedOptions::ReadOption(const QString &name) const
{
    const QString key = name.toLower();
    if (!ConfigTable || !ConfigTable->active()) return QString();
    ConfigTable->refresh();
    if (ConfigTable->locate(QStringLiteral("param"), key))
        return ConfigTable->fieldValue(QStringLiteral("value")).toString();
    for (const OptionDefault &d : OptionDefaults)
        if (key == QLatin1String(d.name)) return QString::fromLatin1(d.value);
    return QString();
}

void TSharedOptions::WriteOption(const QString &name, const QString &value) const
{
    const QString key = name.toLower();
    ConfigTable->refresh();
    if (ConfigTable->locate(QStringLiteral("param"), key)) {
        ConfigTable->edit();
    } else {
        ConfigTable->append();
        ConfigTable->setFieldValue(QStringLiteral("param"), key);
    }
    try {
        ConfigTable->setFieldValue(QStringLiteral("value"), value);
        ConfigTable->post();
    } catch (...) {
        // After a failed post the table would stay in edit or insert state, and the next refresh
        // would try to post the same row again. Cancelling drops it.
        ConfigTable->cancel();
        throw;
    }
}
