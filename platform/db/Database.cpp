/*
 * Opens a PostgreSQL or SQLite connection on demand and runs statements, transactions and session
 * locks through it. Statement methods hold a Use, which connects on entry and may disconnect on
 * exit, so m_conn is set while their statement runs. A Transaction holds a Use too and marks the
 * database with m_inTransaction, by which a nested one knows to join. selectAt and the server form
 * of holdSession open separate connections that don't depend on m_conn.
 */
#include "platform/db/Database.h"

#include "common/Exceptions.h"
#include "common/OutputFile.h"
#include "common/Paths.h"
#include "platform/db/DataSet.h"
#include "platform/db/ErrorText.h"
#include "platform/db/HeldSessions.h"
#include "platform/db/PgConnection.h"
#include "platform/db/SessionLock.h"
#include "platform/db/SqliteConnection.h"

#include <QDir>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace db {

QString Location::file() const
{
    return QDir(localPath(directory)).filePath(QString::fromLatin1(FileName));
}

QString Location::describe() const
{
    return engine == Engine::PostgreSQL ? connectionWithoutPassword(connection)
                                        : QDir::toNativeSeparators(file());
}

std::unique_ptr<Connection> openConnection(const Location &where, const BusyRule &busy, bool readOnly)
{
    if (where.engine == Engine::PostgreSQL) return std::make_unique<PgConnection>(where, busy, readOnly);
    return std::make_unique<SqliteConnection>(where, busy, readOnly);
}

Database::Database(Session *session, QString name, QObject *parent)
    : QObject(parent), m_session(session), m_name(std::move(name))
{
}

Database::~Database()
{
    disconnectNow();
}

BusyRule Database::busyRule() const
{
    return m_session ? BusyRule{m_session->lockRetryCount, m_session->lockWaitTime} : BusyRule{};
}

// Does nothing when already connected. beforeConnect runs while m_conn is still null, so a
// callback that ran a statement here would enter this method again; it can call setLocation, as
// the location is read after it returns. If opening throws, m_conn stays null and the next use
// tries again.
void Database::connectNow()
{
    if (m_conn) return;
    if (m_session) m_session->start();
    if (beforeConnect) beforeConnect(*this);
    m_conn = openConnection(m_location, busyRule(), openReadOnly);
    // No export, backup or picture may ever replace a file of the live database's folder.
    if (m_location.engine == Engine::SQLite) protectOutputFolder(localPath(m_location.directory));
    Q_EMIT connectedChanged(true);
}

bool Database::readOnly()
{
    Use use(*this);
    return conn().readOnly();
}

void Database::disconnectNow()
{
    if (!m_conn) return;
    m_conn.reset();
    // A transaction ends with its connection; a flag left set would make the next Transaction join
    // one that no longer exists.
    m_inTransaction = false;
    Q_EMIT connectedChanged(false);
}

void Database::setConnected(bool on)
{
    if (on) {
        connectNow();
        return;
    }
    // Walks a copy, so a data set that detaches itself while closing doesn't disturb the loop.
    for (DataSet *ds : QSet<DataSet *>(m_dataSets))
        ds->close();
    disconnectNow();
}

void Database::detach(DataSet *ds)
{
    m_dataSets.remove(ds);
}

bool Database::hasActiveDataSets() const
{
    for (DataSet *ds : m_dataSets)
        if (ds->active()) return true;
    return false;
}

Database::Use::Use(Database &db) : m_db(db), m_temporary(!db.connected())
{
    db.connectNow();
}

// Lets go only if this Use found the database disconnected. A lone exec connects, runs and
// disconnects; inside a Transaction the same exec finds it connected and leaves it open. A data
// set opened meanwhile also keeps it.
Database::Use::~Use()
{
    if (m_temporary && !m_db.keepConnection && !m_db.hasActiveDataSets()) m_db.disconnectNow();
}

// Connects without a Use, so a connection opened here stays until something else lets go of it.
Connection &Database::conn()
{
    connectNow();
    return *m_conn;
}

int Database::exec(const QString &sql, const QVariantList &params)
{
    Use use(*this);
    return m_conn->exec(sql, params);
}

void Database::execScript(const QString &sql)
{
    Use use(*this);
    m_conn->execScript(sql);
}

QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    Use use(*this);
    return m_conn->scalar(sql, params);
}

RowStore Database::select(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields)
{
    Use use(*this);
    RowStore store(fields);
    m_conn->readRows(sql, params, fields, store);
    return store;
}

Location Database::currentLocation()
{
    // Connecting first lets beforeConnect settle the location before it is copied.
    Use use(*this);
    return m_location;
}

RowStore Database::selectAt(const Location &where, const BusyRule &busy, const QString &sql,
                            const QVariantList &params, const QList<FieldDef> &fields,
                            const QString &chunkTable, int chunkRows)
{
    const std::unique_ptr<Connection> c = openConnection(where, busy, true);
    RowStore store(fields);
    c->readList(sql, params, fields, store, chunkTable, chunkRows);
    return store;
}

Connection::Inserted Database::insert(const QString &sql, const QVariantList &params,
                                      const QString &keyColumn)
{
    Use use(*this);
    return m_conn->insert(sql, params, keyColumn);
}

RowIdentity Database::rowIdentity()
{
    return conn().rowIdentity();
}

QVariant Database::rowIdParam(qint64 rowId)
{
    return conn().rowIdParam(rowId);
}

bool Database::claimSession(qint64 studentId)
{
    Use use(*this);
    return m_conn->claimSession(studentId);
}

std::shared_ptr<void> Database::holdSession(qint64 studentId)
{
    const Location where = currentLocation();
    if (where.engine == Engine::PostgreSQL) {
        // The workstations' own lock, held by a connection that lives as long as the hold.
        std::shared_ptr<Connection> held = openConnection(where, busyRule());
        // The try form answers at once instead of waiting, and CASE turns its boolean into 1 or 0.
        // The lock belongs to the server session, so dropping the last pointer to this connection
        // releases it.
        const QVariant taken =
            held->scalar(QStringLiteral("SELECT CASE WHEN pg_try_advisory_lock(?, ?) THEN 1 ELSE 0 END"),
                         {qint64(sessionlock::ServerKey), studentId});
        return taken.toInt() == 1 ? held : nullptr;
    }
    const int fd = sessionlock::takeByte(where.directory, studentId);
    if (fd < 0) return nullptr;
    // Closing the file lets go of the byte.
    struct Byte {
        int fd;
        ~Byte()
        {
#ifndef Q_OS_WIN
            ::close(fd);
#endif
        }
    };
    // The shared_ptr<void> handed back still remembers how to delete a Byte, so its destructor
    // runs with the last copy.
    return std::shared_ptr<Byte>(new Byte{fd});
}

RowStore Database::selectHeldSessions(const QString &sql, const QVariantList &params,
                                      const QList<FieldDef> &fields)
{
    Use use(*this);
    HeldSessionsReader reader;
    return reader.read(*m_conn, sql, params, fields);
}

bool Database::sessionHeldByOther(qint64 studentId)
{
    Use use(*this);
    return m_conn->sessionHeldByOther(studentId);
}

// m_use is initialised before begin() needs the connection. If begin() throws, the flag is still
// unset and m_use lets go as usual.
Database::Transaction::Transaction(Database &db) : m_db(db), m_use(db), m_outer(!db.m_inTransaction)
{
    if (!m_outer) return;
    m_db.m_conn->begin();
    m_db.m_inTransaction = true;
}

Database::Transaction::~Transaction()
{
    // A joined transaction ends here without a rollback, committed or not; its statements share
    // the outer one's fate. The rollback runs before m_use is destroyed, so the connection isn't
    // dropped first.
    if (!m_outer || m_done) return;
    m_db.m_inTransaction = false;
    if (m_db.connected()) m_db.m_conn->rollback();
}

void Database::Transaction::commit()
{
    if (m_outer) {
        // If this throws, m_done stays false and the destructor rolls back.
        m_db.m_conn->commit();
        m_db.m_inTransaction = false;
    }
    m_done = true;
}

} // namespace db
