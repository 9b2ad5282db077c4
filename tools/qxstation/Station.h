#pragma once

#include <QString>
#include <QVariantList>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// What a workstation needs of the shared database: the file, the lock retries, statements.
class StationDb {
public:
    explicit StationDb(const QString &dataDir, bool create = false);
    ~StationDb();
    StationDb(const StationDb &) = delete;
    StationDb &operator=(const StationDb &) = delete;

    sqlite3 *handle() const { return m_db; }
    void exec(const char *sql);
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
    using std::runtime_error::runtime_error;
};

QString schemaSql();
