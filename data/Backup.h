#pragma once

#include "common/Exceptions.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace db {
struct Location;
}

// A backup or restore that could not be done; the message says why, for the user.
QX_EXCEPTION_CLASS(EBackupError, Exception);

// How a long backup or restore reports and is stopped. Report is called on the working thread.
struct BackupProgress {
    std::function<void(const QString &stage, int percent)> report;
    const std::atomic<bool> *cancel = nullptr;
    // A restore sets this when it starts replacing the database: from then on it cannot be stopped.
    std::atomic<bool> *replacing = nullptr;
};

// What a snapshot of the live database cost the programs writing it.
struct SnapshotStats {
    qint64 pages = 0;
    qint64 longestHoldMs = 0; // the longest time one copy step kept writers out
    int steps = 0;
    int restarts = 0; // copies begun again because another program wrote meanwhile
};

// The default name of a backup: qx_yyyy_mm_dd_hh_mm_ss.qxd from the given local time.
QString MakeBackupFileName(const QDateTime &now = QDateTime::currentDateTime());
// Where backups go by default: the folder "Backup" beside the program, or in the user's data folder
// for an installed program.
QString backupFolder();

// Copies the database File into Target through the engine's online backup: a consistent state,
// taken in steps short enough for the workstations' writes to wait them out.
SnapshotStats snapshotDatabase(const QString &file, const QString &target, const BackupProgress &progress);

// Writes a backup archive of the data directory's database: a snapshot, checked whole, packed as
// the member qx.db, written under a temporary name and given FileName only when complete (an
// existing file is replaced; a FIFO or a device is written into). Never a file of the data directory.
SnapshotStats backupDatabase(const QString &dataDir, const QString &fileName, const BackupProgress &progress);

// Checks the backup archive whole, then puts its database in place of the data directory's one in one
// transaction; the database it replaced stays as qx.db.bak. A live file the engine cannot read as a
// database is set aside byte for byte and replaced whole; a missing one is simply restored. Every
// failure says what state the database is in.
void restoreDatabase(const QString &fileName, const QString &dataDir, const BackupProgress &progress);

// What is wrong with a database file: its integrity check and the tables and columns the shared
// schema needs; empty when it is sound. A set Cancel stops the check (the list then says so).
QStringList checkDatabase(const QString &file, const std::atomic<bool> *cancel = nullptr);

// The same on a PostgreSQL server. A backup is always an archive whose qx.db is an SQLite database:
// every table is copied from one snapshot of the server (a repeatable-read transaction) into a new
// file, so a server's backup restores into a data directory and a folder's onto a server. Gives
// the number of rows copied.
qint64 backupServer(const db::Location &where, const QString &fileName, const BackupProgress &progress);
// Checks the backup as restoreDatabase does, then replaces every table's rows on the server in one
// transaction and sets the automatic keys past the highest restored ones.
void restoreServer(const QString &fileName, const db::Location &where, const BackupProgress &progress);
// What is missing from a server's database: the tables and columns of the shared schema.
QStringList checkServer(const db::Location &where);
