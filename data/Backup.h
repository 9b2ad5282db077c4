#pragma once

#include "platform/db/DatabaseCopy.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>

// The default name of a backup: qx_yyyy_mm_dd_hh_mm_ss.qxd from the given local time.
QString MakeBackupFileName(const QDateTime &now = QDateTime::currentDateTime());
// Where backups go by default: the folder "Backup" beside the program, or in the user's data folder
// for an installed program.
QString backupFolder();

// Writes a backup archive of the database at Where: a snapshot taken while the workstations write
// on, checked whole, packed as the member qx.db, written under a temporary name and given FileName
// only when complete (an existing file is replaced; a FIFO or a device is written into). Never a
// file of the data directory. Whatever the engine, qx.db is a database file of a data directory's
// kind, so a server's backup restores into a data directory and a folder's onto a server.
SnapshotStats backupDatabase(const db::Location &where, const QString &fileName,
                             const BackupProgress &progress);
SnapshotStats backupDatabase(const QString &dataDir, const QString &fileName, const BackupProgress &progress);

// Checks the backup archive whole, then puts its database in place of the one at Where in one
// transaction. A data directory's replaced database stays as qx.db.bak; a live file the engine cannot
// read as a database is set aside byte for byte and replaced whole; a missing one is simply
// restored. On a server every table's rows are replaced and the automatic keys set past the highest
// restored ones. Every failure says what state the database is in.
void restoreDatabase(const QString &fileName, const db::Location &where, const BackupProgress &progress);
void restoreDatabase(const QString &fileName, const QString &dataDir, const BackupProgress &progress);

// What is wrong with a database file: its integrity check and the tables and columns the shared
// schema needs; empty when it is sound. A set Cancel stops the check (the list then says so).
QStringList checkDatabase(const QString &file, const std::atomic<bool> *cancel = nullptr);

// What is missing from the database at Where: the tables and columns of the shared schema.
QStringList checkSchema(const db::Location &where);
// The indexes of the shared schema that the database file lacks: slower lists, never wrong ones.
QStringList missingIndexes(const QString &file);

// Holds every database file this program opens against the shared schema: one whose schema has
// anything else (a view, a trigger, a changed table, a key counter at its end) is refused.
void installSharedSchema();
