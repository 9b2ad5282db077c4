/*
 * Runs SQL against one SQLite file and throws a failed statement as EDatabaseError, except in
 * rollback, which ignores failure. A clock restarted for each statement lets the engine's progress
 * callback stop one that overruns. claimSession relies on begin having taken the write lock.
 */
#pragma once

#include "platform/db/Connection.h"

#include <QElapsedTimer>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// The shared database as one SQLite file in a data directory, with the session-lock file beside it.
class SqliteConnection : public Connection {
public:
    SqliteConnection(const Location &where, const BusyRule &busy, bool readOnly);
    ~SqliteConnection() override;

    Engine engine() const override { return Engine::SQLite; }
    int exec(const QString &sql, const QVariantList &params) override;
    void execScript(const QString &sql) override;
    QVariant scalar(const QString &sql, const QVariantList &params) override;
    void readRows(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                  RowStore &store) override;
    // With a chunkTable, a WHERE on its rowid is appended, so sql must end before any WHERE or
    // ORDER BY; rowids 1 to 2500 with chunkRows 1000 read as 1-1000, 1001-2000, 2001-3000.
    void readList(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                  RowStore &store, const QString &chunkTable, int chunkRows) override;
    Inserted insert(const QString &sql, const QVariantList &params, const QString &keyColumn) override;
    RowIdentity rowIdentity() const override;
    QVariant rowIdParam(qint64 rowId) const override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool sessionHeldByOther(qint64 studentId) override;
    bool claimSession(qint64 studentId) override;
    bool readOnly() const override { return m_readOnly; }

private:
    [[noreturn]] void fail(const QString &sql, int rc) const;
    // Prepares a statement and starts its clock.
    int prepare(const QString &sql, sqlite3_stmt **stmt);
    void holdAgainstSharedSchema(const QString &file);
    static int watchStatement(void *self);

    QString m_directory;
    // The engine's busy handler points at this member, so it must not move while m_db is open.
    BusyRule m_busy;
    sqlite3 *m_db = nullptr;
    bool m_readOnly = false;
    QElapsedTimer m_statement;
    // Set by watchStatement so that fail can tell a deadline stop from another interrupt.
    bool m_overtime = false;
};

} // namespace db
