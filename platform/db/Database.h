#pragma once

#include "platform/db/RowStore.h"
#include "platform/db/Session.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>

struct sqlite3;

namespace db {

class DataSet;

// One connection to the shared database file in a directory. Like the engine it stands for, it
// connects when a data set or statement needs it and, unless told to keep the connection, lets go
// when the last one is done; every connect asks beforeConnect for the directory anew.
class Database : public QObject {
    Q_OBJECT
public:
    static constexpr const char *FileName = "qx.db";

    Database(Session *session, QString name, QObject *parent = nullptr);
    ~Database() override;

    QString databaseName() const { return m_name; }
    Session *session() const { return m_session; }
    QString directory() const { return m_directory; }
    void setDirectory(const QString &dir) { m_directory = dir; }
    bool keepConnection = false;
    std::function<void(Database &)> beforeConnect;

    bool connected() const { return m_db != nullptr; }
    void setConnected(bool on);

    // Runs one statement with bound parameters; returns the number of rows changed.
    int exec(const QString &sql, const QVariantList &params = {});
    // Runs statements separated by semicolons.
    void execScript(const QString &sql);
    // Reads a whole result and finishes the statement before returning, so no read lock lingers.
    RowStore select(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields);
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    // The database file; connects first, so the directory is the one found for this connection.
    QString filePath();
    // The same read on a connection of its own, opened and closed here: safe on any thread. With a
    // chunk table (the statement's driving table, the statement ending with its FROM and JOIN
    // clauses), it is read in ranges of that table's rows, so no read lock lasts long.
    static RowStore selectFromFile(const QString &file, int retryCount, int waitMs, const QString &sql,
                                   const QVariantList &params, const QList<FieldDef> &fields,
                                   const QString &chunkTable = QString(), int chunkRows = 100000);
    qint64 lastInsertRowId() const;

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

    // Multi-statement writes: BEGIN IMMEDIATE takes the write lock up front.
    class Transaction {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        void commit();

    private:
        Database &m_db;
        Use m_use;
        bool m_done = false;
    };

    // Raw handle for callers that need the engine's own API; connects when needed.
    sqlite3 *handle();

    void attach(DataSet *ds) { m_dataSets.insert(ds); }
    void detach(DataSet *ds);
    bool hasActiveDataSets() const;

Q_SIGNALS:
    void connectedChanged(bool on);

private:
    void connectNow();
    void disconnectNow();
    [[noreturn]] void fail(const QString &what, int rc) const;

    Session *m_session;
    QString m_name;
    QString m_directory;
    sqlite3 *m_db = nullptr;
    QSet<DataSet *> m_dataSets;
};

} // namespace db
