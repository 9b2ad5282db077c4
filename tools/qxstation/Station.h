#pragma once

#include <QString>
#include <QVariantList>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// How a blocked lock is waited for: SQLite's own busy timeout of 1.5 s (short sleeps at first,
// longer ones later), or 15 tries 100 ms apart.
enum class BusyRule { Timeout, Fixed };

// What a workstation needs of the shared database: the file, the lock retries, statements.
class StationDb {
public:
    explicit StationDb(const QString &dataDir, bool create = false, BusyRule rule = BusyRule::Timeout);
    ~StationDb();
    StationDb(const StationDb &) = delete;
    StationDb &operator=(const StationDb &) = delete;

    sqlite3 *handle() const { return m_db; }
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

    private:
        StationDb &m_db;
        sqlite3_stmt *m_stmt = nullptr;
    };

private:
    sqlite3 *m_db = nullptr;
};

struct StationError : std::runtime_error {
    explicit StationError(const std::string &what, int code = 0) : std::runtime_error(what), code(code) {}
    int code; // SQLite's result code, 0 for errors of our own
    // Another program held the lock for longer than the busy rule waits.
    bool busy() const;
};

QString schemaSql();
