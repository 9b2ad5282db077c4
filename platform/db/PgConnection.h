#pragma once

#include "platform/db/Connection.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace db {

// The shared database on a PostgreSQL server, through libpq. Statements are written once for both
// engines: '?' marks a parameter, and a quoted name means what SQLite takes it for, any letter case
// (the server's tables and columns are in lower case).
class PgConnection : public Connection {
public:
    PgConnection(const Location &where, const BusyRule &busy, bool readOnly);
    ~PgConnection() override;

    Engine engine() const override { return Engine::PostgreSQL; }
    int exec(const QString &sql, const QVariantList &params) override;
    void execScript(const QString &sql) override;
    QVariant scalar(const QString &sql, const QVariantList &params) override;
    void readRows(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                  RowStore &store) override;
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

    // The statement as the server takes it: '?' numbered, quoted names in lower case.
    static QByteArray serverSql(const QString &sql);

private:
    struct Result;
    // About is the statement a failure is said of, when it is not this one (a cursor's FETCH).
    Result run(const QString &sql, const QVariantList &params, const QString &about = QString());
    // Throws the server's message unless the result has the status wanted.
    void check(PGresult *r, const QString &sql, int want) const;
    void append(PGresult *res, const QString &sql, const QList<FieldDef> &fields, RowStore &store);
    // A statement without parameters, its rows streamed in COPY's text format.
    void copyRows(const QString &sql, const QList<FieldDef> &fields, RowStore &store);

    PGconn *m_conn = nullptr;
    bool m_readOnly = false;
};

} // namespace db
