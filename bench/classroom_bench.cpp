// The classroom view's reading, timed as the window does it: a connection of its own, kept from one
// reading to the next, with the room's sessions held as workstations hold them. For
// bench/classroom_bench.sh, which times the same statement in the engine's own shell.
//
// classroom_bench TARGET SESSIONS ROUNDS SQL_FILE [--hold SECONDS [--every MS]]
//   TARGET is a data directory, or "postgresql:" and a connection string. Takes SESSIONS students
//   outside the active group, gives each a session and ten of today's runs, and holds their locks;
//   writes the statement as the engine's shell runs it into SQL_FILE; then reads ROUNDS times and
//   prints each reading's time, the longest statement and how many statements a reading took.
//   --hold keeps the locks SECONDS longer (for the shell to run the statement meanwhile), reading
//   every MS milliseconds (0: back to back) when --every is given, for a workstation simulation
//   beside it.
#include "data/Classroom.h"
#include "platform/db/PgConnection.h"
#include "platform/db/SessionLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {
// Every statement timed on its way through: the longest is the longest a writer could wait for one.
class TimedConnection : public db::Connection {
public:
    explicit TimedConnection(std::unique_ptr<db::Connection> c) : m_c(std::move(c)) {}
    qint64 longestNs = 0;
    qint64 totalNs = 0;
    int statements = 0;

    db::Engine engine() const override { return m_c->engine(); }
    int exec(const QString &sql, const QVariantList &params) override { return m_c->exec(sql, params); }
    void execScript(const QString &sql) override { m_c->execScript(sql); }
    QVariant scalar(const QString &sql, const QVariantList &params) override
    {
        return m_c->scalar(sql, params);
    }
    void readRows(const QString &sql, const QVariantList &params, const QList<db::FieldDef> &fields,
                  db::RowStore &store) override
    {
        QElapsedTimer t;
        t.start();
        m_c->readRows(sql, params, fields, store);
        longestNs = std::max(longestNs, t.nsecsElapsed());
        totalNs += t.nsecsElapsed();
        ++statements;
    }
    void readList(const QString &sql, const QVariantList &params, const QList<db::FieldDef> &fields,
                  db::RowStore &store, const QString &chunkTable, int chunkRows) override
    {
        m_c->readList(sql, params, fields, store, chunkTable, chunkRows);
    }
    Inserted insert(const QString &sql, const QVariantList &params, const QString &key) override
    {
        return m_c->insert(sql, params, key);
    }
    db::RowIdentity rowIdentity() const override { return m_c->rowIdentity(); }
    QVariant rowIdParam(qint64 rowId) const override { return m_c->rowIdParam(rowId); }
    void begin() override { m_c->begin(); }
    void commit() override { m_c->commit(); }
    void rollback() override { m_c->rollback(); }
    bool sessionHeldByOther(qint64 id) override { return m_c->sessionHeldByOther(id); }
    bool claimSession(qint64 id) override { return m_c->claimSession(id); }
    bool readOnly() const override { return m_c->readOnly(); }

private:
    std::unique_ptr<db::Connection> m_c;
};

QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The statement with its parameters written in, as the engine's shell takes it.
QString shellStatement(db::Engine engine)
{
    QString sql = db::HeldSessionsReader::statement(engine, classroom::statement());
    if (engine == db::Engine::PostgreSQL) sql = QString::fromUtf8(db::PgConnection::serverSql(sql));
    const QString day = QLatin1Char('\'') + classroom::parameters(QDate::currentDate()).first().toString() +
                        QLatin1Char('\'');
    for (int n = classroom::parameters(QDate::currentDate()).size(); n >= 1; --n)
        sql.replace(engine == db::Engine::PostgreSQL ? QStringLiteral("$%1").arg(n) : QStringLiteral("?"),
                    day);
    return sql.simplified() + QLatin1Char(';');
}

void fail(const QString &why)
{
    std::fprintf(stderr, "classroom_bench: %s\n", qPrintable(why));
    std::exit(1);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        fail(QStringLiteral("usage: classroom_bench TARGET SESSIONS ROUNDS SQL_FILE [--loop SECONDS]"));
    db::Location where;
    if (args[1].startsWith(QLatin1String("postgresql:"))) {
        where.engine = db::Engine::PostgreSQL;
        where.connection = args[1].mid(11);
    } else {
        where.directory = args[1];
    }
    const int sessions = args[2].toInt();
    const int rounds = std::max(1, args[3].toInt());
    const qsizetype hold = args.indexOf(QStringLiteral("--hold")),
                    every = args.indexOf(QStringLiteral("--every"));
    const int holdSeconds = hold > 0 && hold + 1 < args.size() ? args[hold + 1].toInt() : 0;
    const int everyMs = every > 0 && every + 1 < args.size() ? args[every + 1].toInt() : -1;
    try {
        // The room: students of other groups than the active one, whose workstations the simulation
        // leaves alone, each with a session since this morning and about ten runs today.
        auto writer = db::openConnection(where, {});
        const QList<db::FieldDef> idField{db::FieldDef{QStringLiteral("id_student"), db::FieldType::Integer}};
        db::RowStore ids(idField);
        writer->readRows(
            QStringLiteral(
                "SELECT id_student FROM student WHERE id_group <> (SELECT CAST(value AS INTEGER) FROM "
                "config WHERE param = 'id_group') ORDER BY id_student"),
            {}, idField, ids);
        if (ids.rowCount() < sessions)
            fail(QStringLiteral("only %1 students outside the active group").arg(ids.rowCount()));
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime morning = now.addSecs(-45 * 60);
        std::mt19937 rng(1);
        QStringList sessionRows, lockRows, runRows;
        for (int i = 0; i < sessions; ++i) {
            const qint64 id = ids.integer(i, 0);
            sessionRows << QStringLiteral("(%1, 1, 'PC-%2', 'uczen', '%3')")
                               .arg(id)
                               .arg(i + 1, 3, 10, QLatin1Char('0'))
                               .arg(stamp(morning));
            lockRows << QStringLiteral("(%1)").arg(id);
        }
        // Today's runs as the workstations wrote them, one after another through the morning.
        for (int k = 0; k < 10; ++k)
            for (int i = 0; i < sessions; ++i)
                runRows << QStringLiteral("(%1, '%2', 1, %3, 'lesson=3', 'L', 3, %4, 'Lekcja 3')")
                               .arg(100 + int(rng() % 120))
                               .arg(stamp(morning.addSecs(k * 240 + i % 200)))
                               .arg(ids.integer(i, 0))
                               .arg(90 + int(rng() % 10));
        {
            writer->begin();
            writer->execScript(QStringLiteral("DELETE FROM sessions; DELETE FROM locks"));
            writer->execScript(
                QStringLiteral("INSERT INTO sessions (id_student, id_group, computer_name, user_name, "
                               "create_time) VALUES ") +
                sessionRows.join(QLatin1Char(',')));
            writer->execScript(QStringLiteral("INSERT INTO locks (id_student) VALUES ") +
                               lockRows.join(QLatin1Char(',')));
            writer->execScript(
                QStringLiteral("INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, PARAMETERS, TYPE, "
                               "ID_LESSON, ACCURACY, \"DESC\") VALUES ") +
                runRows.join(QLatin1Char(',')));
            writer->commit();
        }
        // Their locks, held here as their workstations would hold them.
        int lockFile = -1;
        std::unique_ptr<db::Connection> holder;
        if (where.engine == db::Engine::PostgreSQL) {
            holder = db::openConnection(where, {});
            for (int i = 0; i < sessions; ++i)
                holder->scalar(QStringLiteral("SELECT pg_try_advisory_lock(?::integer, ?::integer)"),
                               {db::sessionlock::ServerKey, ids.integer(i, 0)});
        } else {
            lockFile = ::open(QFile::encodeName(where.directory + QStringLiteral("/locks.lck")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            for (int i = 0; i < sessions; ++i) {
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = off_t(ids.integer(i, 0));
                fl.l_len = 1;
                if (lockFile < 0 || ::fcntl(lockFile, F_OFD_SETLK, &fl) != 0)
                    fail(QStringLiteral("cannot lock"));
            }
        }
        QFile sql(args[4]);
        if (!sql.open(QIODevice::WriteOnly) || sql.write(shellStatement(where.engine).toUtf8() + '\n') < 0)
            fail(QStringLiteral("cannot write %1").arg(args[4]));
        sql.close();

        // As the window reads: one connection, read only, kept.
        TimedConnection reader(db::openConnection(where, {}, true));
        db::HeldSessionsReader heldSessions;
        QList<double> times, inStatements;
        qint64 longest = 0;
        int statements = 0, seats = 0;
        for (int r = 0; r < rounds + 3; ++r) {
            reader.longestNs = 0;
            reader.totalNs = 0;
            reader.statements = 0;
            QElapsedTimer t;
            t.start();
            const classroom::Reading reading =
                classroom::read(reader, heldSessions, QDateTime::currentDateTime(), 5);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            // The first readings find the statement's size for the database.
            if (r < 3) continue;
            times << ms;
            inStatements << double(reader.totalNs) / 1e6;
            longest = std::max(longest, reader.longestNs);
            statements = reader.statements;
            seats = int(reading.seats.size());
        }
        std::printf("times_ms");
        for (double t : times)
            std::printf(" %.3f", t);
        std::printf("\nstatement_ms");
        for (double t : inStatements)
            std::printf(" %.3f", t);
        std::printf("\nseats %d statements %d longest_statement_ms %.2f\n", seats, statements,
                    double(longest) / 1e6);
        std::fflush(stdout);
        QElapsedTimer held;
        held.start();
        int readings = 0, failed = 0;
        reader.longestNs = 0;
        while (held.elapsed() < qint64(holdSeconds) * 1000) {
            if (everyMs < 0) {
                QThread::msleep(100);
                continue;
            }
            // A reading that found the database busy too long is tried again next time, as the window does.
            try {
                classroom::read(reader, heldSessions, QDateTime::currentDateTime(), 5);
            } catch (const std::exception &) {
                ++failed;
            }
            ++readings;
            QThread::msleep(ulong(everyMs));
        }
        if (readings)
            std::printf("held_readings %d failed %d held_longest_statement_ms %.2f\n", readings, failed,
                        double(reader.longestNs) / 1e6);
        if (lockFile >= 0) ::close(lockFile);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
