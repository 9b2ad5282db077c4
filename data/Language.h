#pragma once

#include <QString>

// The language of the interface, from the user's "Options" section, value "Language": "en" (the
// default, also for a missing or unknown value) or "pl".
QString interfaceLanguage();
// Stores the language for the next start; false when the setting cannot be written.
bool storeInterfaceLanguage(const QString &code);
