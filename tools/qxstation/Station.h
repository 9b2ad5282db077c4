#pragma once

#include <QString>
#include <QVariantList>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// A database on a PostgreSQL server stands where a data directory would: "postgresql:" and a libpq
// connection string.
QString serverTarget(const QString &connection);
bool isServerTarget(const QString &target);

// How a blocked lock is waited for: SQLite's own busy timeout of 1.5 s (short sleeps at first,
// longer ones later), or 15 tries 100 ms apart.
enum class BusyRule { Timeout, Fixed };

// What a workstation needs of the shared database: the file (or the server), the lock retries,
// statements. Statements are written for SQLite; on the server '?' is numbered and quoted names
// are taken in lower case, as the server's schema has them.
class StationDb {
public:
    explicit StationDb(const QString &dataDir, bool create = false, BusyRule rule = BusyRule::Timeout);
    ~StationDb();
    StationDb(const StationDb &) = delete;
    StationDb &operator=(const StationDb &) = delete;

    sqlite3 *handle() const { return m_db; }
    bool onServer() const { return m_pg != nullptr; }
    void exec(const char *sql);
    // Ends an open transaction, if any, without reporting: the caller already has an error to report.
    void rollbackQuietly();
    qint64 lastInsertId() const;

    class Stmt {
    public:
        Stmt(StationDb &db, const char *sql);
        ~Stmt();
        Stmt &bind(int i, qint64 v);
        Stmt &bind(int i, double v);
        Stmt &bind(int i, const QByteArray &utf8);
        Stmt &bindNull(int i);
        bool step(); // true while a row is there
        void reset();
        qint64 int64(int col) const;
        double real(int col) const;
        // The column as the engine writes it as text; empty for NULL.
        QByteArray text(int col) const;

    private:
        StationDb &m_db;
        sqlite3_stmt *m_stmt = nullptr;
        QByteArray m_serverSql;
        std::vector<QByteArray> m_params;
        std::vector<bool> m_null;
        PGresult *m_result = nullptr;
        int m_row = -1;
    };

private:
    void openServer(const QString &connection, bool create);
    void serverExec(const QByteArray &sql);

    sqlite3 *m_db = nullptr;
    PGconn *m_pg = nullptr;
};

struct StationError : std::runtime_error {
    explicit StationError(const std::string &what, int code = 0) : std::runtime_error(what), code(code) {}
    int code; // SQLite's result code, 0 for errors of our own
    // Another program held the lock for longer than the busy rule waits.
    bool busy() const;
};

QString schemaSql();
QString serverSchemaSql();
