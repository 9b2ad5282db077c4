#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

// The shared schema held against a database file that others can write: every table, index,
// trigger and view with its statement, and the automatic keys' counters.
namespace db {

struct SchemaReport {
    // What makes the database unsafe or unusable: anything the shared schema does not have, a table
    // or column missing, a statement changed, a key counter at its end.
    QStringList refused;
    // Indexes the shared schema has and the database lacks: slower, never wrong.
    QStringList missingIndexes;
};

// Compares the open database with the schema's statements (data/schema.sql); lines of the schema
// of the form "-- former: CREATE ..." name objects an older schema had, which are allowed too.
SchemaReport compareSchema(sqlite3 *db, const QString &schema);

// The shared schema every connection to a database file is held against when it opens; none is held
// while it is empty.
void setSharedSchema(const QString &schema);
QString sharedSchema();

// The largest key a row of the shared tables may have: the workstations keep keys in 32 bits.
constexpr qint64 LargestKey = 2147483646;

} // namespace db
