#pragma once

#include <QString>

// The shared schema's statements, as shipped with the programs.
QString sharedSchemaSql();
// The same schema in its PostgreSQL form, as the build makes it.
QString serverSchemaSql();
// Creates a new, empty shared database file in a directory (for the simulator and tests).
void createSharedDatabase(const QString &directory);
