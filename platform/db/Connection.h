#pragma once

#include "common/Exceptions.h"
#include "platform/db/RowStore.h"

#include <QString>
#include <QVariantList>
#include <memory>

namespace db {

enum class Engine { SQLite, PostgreSQL };

// The database's schema is not the shared one: nothing of ours runs on it but a restore.
QX_EXCEPTION_CLASS(EUnsoundSchema, EDatabaseError);

// Where the shared database lies: the file qx.db in a data directory, or a PostgreSQL database
// named by a libpq connection string (its password comes from libpq's password file or the
// environment, never from here).
struct Location {
    Engine engine = Engine::SQLite;
    QString directory;
    QString connection;

    static constexpr const char *FileName = "qx.db";
    // The database file in a data directory.
    static Location inDirectory(const QString &dir) { return {Engine::SQLite, dir, QString()}; }
    // A database server, reached by a connection string.
    static Location onServer(const QString &connection)
    {
        return {Engine::PostgreSQL, QString(), connection};
    }
    bool onServer() const { return engine != Engine::SQLite; }
    // The SQLite database file of the directory.
    QString file() const;
    // For messages: the file, or the connection string without its password.
    QString describe() const;
};

// How long a statement waits for a lock that another program holds: tried again retryCount
// times, waitMs apart, on SQLite; one wait of the same length on PostgreSQL.
struct BusyRule {
    int retryCount = 15;
    int waitMs = 100;
};

// The identity of a stored row as this engine gives it, for the data sets' updates and deletes.
struct RowIdentity {
    QString select; // expression giving the row's id as an integer
    QString match;  // condition on one bound parameter
    bool movesOnUpdate = false;
    // Appended to a read inside a transaction to keep other writers off the rows read until it ends;
    // empty where the transaction's write lock already does.
    QString lockRows;
};

// One open connection to the shared database. Every read finishes its statement before it
// returns, so no read keeps a lock.
class Connection {
public:
    virtual ~Connection() = default;

    virtual Engine engine() const = 0;
    // One statement with bound parameters ('?'); the rows it changed.
    virtual int exec(const QString &sql, const QVariantList &params) = 0;
    // Statements without parameters, separated by semicolons.
    virtual void execScript(const QString &sql) = 0;
    // The first column of the first row, or null.
    virtual QVariant scalar(const QString &sql, const QVariantList &params) = 0;
    // Appends the whole result to the store; result columns are matched to the fields by name.
    virtual void readRows(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                          RowStore &store) = 0;
    // A large read for a list. SQLite reads it in ranges of the driving table's rows (the statement
    // ends with its FROM and JOIN clauses), so that no read lock lasts long; a server's readers
    // never hold writers off, so it reads at once.
    virtual void readList(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                          RowStore &store, const QString &chunkTable, int chunkRows) = 0;
    // Inserts one row (the statement without a RETURNING clause); gives its row id and the value of
    // its automatic key column, when one is named.
    struct Inserted {
        qint64 rowId = 0;
        qint64 key = 0;
    };
    virtual Inserted insert(const QString &sql, const QVariantList &params, const QString &keyColumn) = 0;
    virtual RowIdentity rowIdentity() const = 0;
    // The value bound for RowIdentity::match.
    virtual QVariant rowIdParam(qint64 rowId) const = 0;

    // A write transaction: on SQLite it takes the write lock at once.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Whether a workstation holds the session of this student. Tested, never taken.
    virtual bool sessionHeldByOther(qint64 studentId) = 0;
    // Inside a write transaction: keeps any workstation from logging the student in until the
    // transaction ends; false, taking nothing, when one holds the session already.
    virtual bool claimSession(qint64 studentId) = 0;

    // Opened for reading only, or the database cannot be written here (a read-only file or folder).
    virtual bool readOnly() const = 0;
};

// Opens a connection; throws EDatabaseError when it cannot. The console never creates the shared
// database: a missing file is an error.
std::unique_ptr<Connection> openConnection(const Location &where, const BusyRule &busy,
                                           bool readOnly = false);

} // namespace db
