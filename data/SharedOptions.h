#pragma once

#include <QString>
#include <utility>

namespace db {
class Table;
}

QString BoolToText(bool value);
// True for "1" and for "true" in any letter case.
bool TextToBool(const QString &text);

// Keys read with a built-in default when the shared table has no row for them.
struct OptionDefault {
    const char *name;
    const char *value;
};
extern const OptionDefault OptionDefaults[9];

// Reader and writer of the key and value rows that the console shares with the workstations.
// Holds no copies: every read and write goes to the table, re-read first.
class TSharedOptions {
public:
    explicit TSharedOptions(db::Table *configTable) : ConfigTable(configTable) {}
    QString ReadOption(const QString &name) const;
    void WriteOption(const QString &name, const QString &value) const;

    db::Table *ConfigTable;
};
