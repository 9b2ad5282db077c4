#pragma once

#include "platform/db/DatabaseCopy.h"
#include "platform/db/RowStore.h"

#include <QList>
#include <QVariantList>

// What the engines' copies share: the steps, the shape of the shared tables and the rows of who is
// logged in now.
namespace db::copy {

// How long a busy database is waited for before the operation gives up.
constexpr qint64 BusyDeadlineMs = 120000;

QString busyTooLong();
QString native(const QString &path);
// Throws when a file of the data folder is a link, no regular file, or has other names: what the
// console reads or writes there is its own.
void refuseUnsafe(const QString &file);

// A table of the shared schema as both engines hold it: its columns with their types, and its
// automatic key, if it has one.
struct TableShape {
    QString name;
    QList<FieldDef> fields;
    QString key;
};
// The shared schema's tables, in name order.
QList<TableShape> schemaTables(const QString &schema);

// Copies every row of a table from one engine's database into the same table of another's, in
// statements of many rows; the caller holds both transactions.
qint64 copyTable(Connection &from, Connection &to, const TableShape &t);

// The rows that say who is at a workstation now, not in the past, of the students whose session a
// workstation holds: a restore keeps them, or the console would show those students logged out
// and let them be removed under the workstation.
struct LiveSessions {
    QList<TableShape> tables;
    QList<RowStore> rows; // per table, of the students held only
    QVariantList students;
};
LiveSessions liveSessions(Connection &live, const QList<TableShape> &schema);
// Puts the live rows in place of the restored ones for the same students; the caller holds the
// target's transaction.
void putLiveSessions(Connection &target, const LiveSessions &live);

// Each engine's part.
SnapshotStats serverSnapshot(const Location &where, const QString &target, const QString &schema,
                             const BackupProgress &progress);
QStringList serverSchemaProblems(const Location &where, const QString &schema);
std::unique_ptr<Replacement> serverReplacement(const Location &where, const QString &schema);
std::unique_ptr<Replacement> fileReplacement(const Location &where, const QString &schema);
QStringList fileSchemaProblems(const QString &file, const QString &schema);
// A new database file holding the shared schema's empty tables.
void createFile(const QString &file, const QString &schema);

} // namespace db::copy
