#pragma once

#include "platform/db/Connection.h"
#include "platform/db/RowStore.h"
#include "platform/db/Session.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

namespace db {

class DataSet;

// One connection to the shared database: the file in a data directory, or a server. Like the
// engine it stands for, it connects when a data set or statement needs it and, unless told to keep
// the connection, lets go when the last one is done; every connect asks beforeConnect for the
// location anew.
class Database : public QObject {
    Q_OBJECT
public:
    static constexpr const char *FileName = Location::FileName;

    Database(Session *session, QString name, QObject *parent = nullptr);
    ~Database() override;

    QString databaseName() const { return m_name; }
    Session *session() const { return m_session; }
    QString directory() const { return m_location.directory; }
    const Location &location() const { return m_location; }
    void setLocation(const Location &where) { m_location = where; }
    BusyRule busyRule() const;
    bool keepConnection = false;
    // Connect for reading only: nothing this connection does may write.
    bool openReadOnly = false;
    std::function<void(Database &)> beforeConnect;
    // Whether the database cannot be written through this connection; connects first.
    bool readOnly();

    bool connected() const { return m_conn != nullptr; }
    void setConnected(bool on);

    // Runs one statement with bound parameters; returns the number of rows changed.
    int exec(const QString &sql, const QVariantList &params = {});
    // Runs statements separated by semicolons.
    void execScript(const QString &sql);
    // Reads a whole result and finishes the statement before returning, so no read lock lingers.
    RowStore select(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields);
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    // Where this connection's database is; connects first, so it is the one found for it.
    Location currentLocation();
    // A list's read on a connection of its own, opened and closed here: safe on any thread. With a
    // chunk table (the statement's driving table, the statement ending with its FROM and JOIN
    // clauses), SQLite reads it in ranges of that table's rows, so no read lock lasts long.
    static RowStore selectAt(const Location &where, const BusyRule &busy, const QString &sql,
                             const QVariantList &params, const QList<FieldDef> &fields,
                             const QString &chunkTable = QString(), int chunkRows = 100000);
    // Inserts one row; its row id and automatic key.
    Connection::Inserted insert(const QString &sql, const QVariantList &params, const QString &keyColumn);
    RowIdentity rowIdentity();
    QVariant rowIdParam(qint64 rowId);
    // Whether a workstation holds this student's session (the lock is tested, never taken).
    bool sessionHeldByOther(qint64 studentId);
    // Inside a transaction: keeps workstations from logging the student in until it ends; false when
    // one holds the session.
    bool claimSession(qint64 studentId);
    // Keeps workstations from logging the student in for as long as it lives, transactions or not:
    // the student's byte of the lock file, or the server's lock on a connection of its own. None when
    // a workstation holds the session.
    std::shared_ptr<void> holdSession(qint64 studentId);
    // The list of sessions workstations hold now (see HeldSessionsReader).
    RowStore selectHeldSessions(const QString &sql, const QVariantList &params,
                                const QList<FieldDef> &fields);

    // Keeps the database connected while it lives; lets go afterwards unless data sets still use it.
    class Use {
    public:
        explicit Use(Database &db);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        Database &m_db;
        bool m_temporary;
    };

    // Multi-statement writes; on SQLite the write lock is taken up front. One begun while another
    // runs joins it: the outer one commits or rolls back.
    class Transaction {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        void commit();

    private:
        Database &m_db;
        Use m_use;
        bool m_outer;
        bool m_done = false;
    };

    bool inTransaction() const { return m_inTransaction; }

    void attach(DataSet *ds) { m_dataSets.insert(ds); }
    void detach(DataSet *ds);
    bool hasActiveDataSets() const;

Q_SIGNALS:
    void connectedChanged(bool on);

private:
    void connectNow();
    void disconnectNow();
    Connection &conn();

    Session *m_session;
    QString m_name;
    Location m_location;
    std::unique_ptr<Connection> m_conn;
    QSet<DataSet *> m_dataSets;
    bool m_inTransaction = false;
};

} // namespace db
