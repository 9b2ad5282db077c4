#pragma once

#include "common/Exceptions.h"
#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

// A copy of the database that could not be made or put back; the message says why, for the user.
QX_EXCEPTION_CLASS(EBackupError, Exception);

// How a long copy reports and is stopped. Report is called on the working thread.
struct BackupProgress {
    std::function<void(const QString &stage, int percent)> report;
    const std::atomic<bool> *cancel = nullptr;
    // A restore sets this when it starts replacing the database: from then on it cannot be stopped.
    std::atomic<bool> *replacing = nullptr;

    void tell(const QString &stage, int percent) const
    {
        if (report) report(stage, percent);
    }
    // Ends the operation without a word once the user has stopped it.
    void checkCancel() const
    {
        if (cancel && cancel->load()) Abort();
    }
};

// What a snapshot of the live database cost the programs writing it.
struct SnapshotStats {
    qint64 pages = 0;
    qint64 longestHoldMs = 0; // the longest time one copy step kept writers out
    int steps = 0;
    int restarts = 0; // copies begun again because another program wrote meanwhile
    qint64 rows = 0;  // rows copied, where the copy went table by table
};

// The copies a backup is made of, as each engine makes them. A copy is always a database file in the
// format of a data directory's own, so a backup restores onto either engine. Schema is the shared
// schema's statements.
namespace db {

// The file is no database the engine can read (its header is damaged, or it is something else),
// or one whose pages are damaged.
QX_EXCEPTION_CLASS(ENotADatabase, EBackupError);
QX_EXCEPTION_CLASS(EDamagedDatabase, EBackupError);

// Said after a failure that left the database as it was, in the language the console then shows.
QString notChanged();

// A consistent copy of the database at Where in Target, taken while the workstations write on: a
// file's own snapshot in steps short enough for their writes to wait out, or every table of a
// server read in one snapshot of it.
SnapshotStats snapshot(const Location &where, const QString &target, const QString &schema,
                       const BackupProgress &progress);
// The same of a database file, wherever it lies.
SnapshotStats snapshotFile(const QString &file, const QString &target, const BackupProgress &progress);

// What is wrong with a copy: its integrity check and the tables and columns the shared schema needs;
// empty when it is sound. A set Cancel stops the check (the list then says so).
QStringList checkCopy(const QString &file, const QString &schema, const std::atomic<bool> *cancel);
// Makes a sound copy keep its journal as the live database does; the reason when it cannot.
QString settleCopy(const QString &file);

// What is missing from the database at Where: the tables and columns of the shared schema.
QStringList checkSchema(const Location &where, const QString &schema);
// The shared schema's indexes that the database file lacks.
QStringList missingIndexes(const QString &file, const QString &schema);

// Puts a checked copy in place of the database at Where, in one transaction of its engine. The rows
// that say who is at a workstation now are kept for every student whose session is held.
class Replacement {
public:
    virtual ~Replacement() = default;
    // Where the copy is to be unpacked: a folder of this program's user, never one others can write.
    virtual QString stagingFolder() const = 0;
    // Begins what can go on beside the unpacking: a data directory's database is set aside.
    virtual void prepare(const BackupProgress &progress) = 0;
    // Puts the copy in place once Check has passed; Check runs on this thread and throws what is
    // wrong with the copy. It may run while the copy is laid in, which is then rolled back. Whatever
    // fails before the database is replaced for good says it was not changed; from the moment
    // Progress.replacing is set nothing is stopped half-way.
    virtual void replace(const QString &copy, const BackupProgress &progress,
                         const std::function<void()> &check) = 0;
};
// Throws when the place of the database does not exist.
std::unique_ptr<Replacement> replacement(const Location &where, const QString &schema);

} // namespace db
