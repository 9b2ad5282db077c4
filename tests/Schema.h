#pragma once

#include <QString>

// The shared schema's statements, as shipped with the programs.
QString sharedSchemaSql();
// Creates a new, empty shared database file in a directory (for the simulator and tests).
void createSharedDatabase(const QString &directory);
