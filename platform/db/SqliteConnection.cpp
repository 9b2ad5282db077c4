#include "platform/db/SqliteConnection.h"

#include "common/Exceptions.h"
#include "common/FileOps.h"
#include "common/Paths.h"
#include "platform/db/ErrorText.h"
#include "platform/db/SchemaCheck.h"
#include "platform/db/SessionLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <sqlite3.h>

namespace db {

namespace {
// No statement keeps the database, and so every workstation's commit, longer than this.
constexpr qint64 StatementDeadlineMs = 5000;

// A lock that cannot be had is tried again retryCount times, waitMs apart.
int busyHandler(void *arg, int tries)
{
    const auto *rule = static_cast<const BusyRule *>(arg);
    if (tries >= rule->retryCount) return 0;
    QThread::msleep(ulong(rule->waitMs));
    return 1;
}

// Allocation statistics take a global lock on every allocation, which the list reads pay for on
// each row; nothing here reads them. Only possible before the library starts.
void configureLibrary()
{
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    Q_UNUSED(done);
}

struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

void bindAll(sqlite3_stmt *stmt, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params.at(i);
        const int idx = i + 1;
        if (!v.isValid() || v.isNull()) {
            sqlite3_bind_null(stmt, idx);
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            sqlite3_bind_int64(stmt, idx, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(stmt, idx, v.toDouble());
            break;
        case QMetaType::QDateTime: {
            const QByteArray t = civil::toText(civil::fromDateTime(v.toDateTime()));
            sqlite3_bind_text(stmt, idx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(stmt, idx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
}
// Whether a journal could be made beside the database. Windows' attributes do not tell a share's
// or a folder's rights: a file is made and removed there instead.
bool folderWritable(const QString &dir)
{
#ifdef Q_OS_WIN
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("qx~probe~XXXXXX")));
    return probe.open();
#else
    return QFileInfo(dir).isWritable();
#endif
}
} // namespace

SqliteConnection::SqliteConnection(const Location &where, const BusyRule &busy, bool readOnly)
    : m_directory(where.directory), m_busy(busy)
{
    const QString file = where.file();
    // The data folder is open to every student: a link there could lead anywhere.
    if (const QString why = fileops::unsafeFileReason(file); !why.isEmpty())
        throw EDatabaseError(QCoreApplication::translate("db", "The database file %1 %2, so it is not opened")
                                 .arg(QDir::toNativeSeparators(file), why));
    // The console never creates the shared database; a directory without it is an error.
    if (!QFileInfo(file).isFile())
        throw EDatabaseError(
            QStringLiteral("Database file %1 does not exist").arg(QDir::toNativeSeparators(file)));
    configureLibrary();
    const int flags = SQLITE_OPEN_NOFOLLOW |
                      (readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_READWRITE);
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw EDatabaseError(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(file), msg));
    }
    sqlite3_busy_handler(m_db, busyHandler, &m_busy);
    sqlite3_extended_result_codes(m_db, 0);
    // What the file's own schema holds (views, triggers, functions in them) never runs as ours.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_progress_handler(m_db, 1000, watchStatement, this);
    try {
        holdAgainstSharedSchema(file);
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
    // A file the engine could open for reading only, or a folder where no journal can be made.
    m_readOnly =
        readOnly || sqlite3_db_readonly(m_db, "main") == 1 || !folderWritable(QFileInfo(file).absolutePath());
    if (m_readOnly) return;
    try {
        // A rollback journal, never WAL: the data directory may be a network share.
        execScript(QStringLiteral("PRAGMA journal_mode=DELETE"));
    } catch (...) {
        sqlite3_close_v2(m_db);
        throw;
    }
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

void SqliteConnection::holdAgainstSharedSchema(const QString &file)
{
    const QString schema = sharedSchema();
    if (schema.isEmpty()) return;
    m_statement.start();
    const SchemaReport report = compareSchema(m_db, schema);
    if (report.refused.isEmpty()) return;
    throw EUnsoundSchema(
        QCoreApplication::translate("db", "The database %1 is not the shared database "
                                          "of the classroom: %2. Restore a backup to go on.")
            .arg(QDir::toNativeSeparators(QDir::cleanPath(file)), report.refused.join(QLatin1String("; "))));
}

int SqliteConnection::watchStatement(void *self)
{
    auto *c = static_cast<SqliteConnection *>(self);
    if (!c->m_statement.isValid() || c->m_statement.elapsed() < StatementDeadlineMs) return 0;
    c->m_overtime = true;
    return 1;
}

int SqliteConnection::prepare(const QString &sql, sqlite3_stmt **stmt)
{
    m_statement.start();
    m_overtime = false;
    const QByteArray text = sql.toUtf8();
    return sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), stmt, nullptr);
}

void SqliteConnection::fail(const QString &sql, int rc) const
{
    if (rc == SQLITE_INTERRUPT && m_overtime)
        throw EDatabaseError(QCoreApplication::translate("db", "%1: the database did not answer within %2 s, "
                                                               "so the statement was stopped")
                                 .arg(statementSubject(sql))
                                 .arg(StatementDeadlineMs / 1000));
    const QString detail =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // What the statement did, not its text: a restore's inserts run to many kilobytes.
    throw EDatabaseError(QStringLiteral("%1: %2").arg(statementSubject(sql), detail));
}

int SqliteConnection::exec(const QString &sql, const QVariantList &params)
{
    Statement s;
    int rc = prepare(sql, &s.stmt);
    if (rc != SQLITE_OK) fail(sql, rc);
    bindAll(s.stmt, params);
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(sql, rc);
    return sqlite3_changes(m_db);
}

void SqliteConnection::execScript(const QString &sql)
{
    char *err = nullptr;
    m_statement.start();
    m_overtime = false;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc == SQLITE_INTERRUPT && m_overtime) {
        sqlite3_free(err);
        fail(sql, rc);
    }
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        throw EDatabaseError(QStringLiteral("%1: %2").arg(statementSubject(sql), msg));
    }
}

QVariant SqliteConnection::scalar(const QString &sql, const QVariantList &params)
{
    Statement s;
    int rc = prepare(sql, &s.stmt);
    if (rc != SQLITE_OK) fail(sql, rc);
    bindAll(s.stmt, params);
    rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) fail(sql, rc);
    switch (sqlite3_column_type(s.stmt, 0)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(s.stmt, 0)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s.stmt, 0));
    case SQLITE_NULL:
        return {};
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 0)),
                                 sqlite3_column_bytes(s.stmt, 0));
    }
}

void SqliteConnection::readRows(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                                RowStore &store)
{
    Statement s;
    int rc = prepare(sql, &s.stmt);
    if (rc != SQLITE_OK) fail(sql, rc);
    bindAll(s.stmt, params);

    // Calculated fields have no column.
    const int n = sqlite3_column_count(s.stmt);
    std::vector<int> sourceOf(size_t(fields.size()), -1);
    for (int f = 0; f < fields.size(); ++f) {
        if (fields[f].calculated) continue;
        for (int c = 0; c < n; ++c) {
            if (QString::fromUtf8(sqlite3_column_name(s.stmt, c))
                    .compare(fields[f].name, Qt::CaseInsensitive) == 0) {
                sourceOf[size_t(f)] = c;
                break;
            }
        }
        if (sourceOf[size_t(f)] < 0)
            throw EDatabaseError(QStringLiteral("%1: field '%2' not found in the result")
                                     .arg(statementSubject(sql), fields[f].name));
    }

    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        const int row = store.appendRow();
        for (int f = 0; f < fields.size(); ++f) {
            const int c = sourceOf[size_t(f)];
            if (c < 0) continue;
            const int kind = sqlite3_column_type(s.stmt, c);
            if (kind == SQLITE_NULL) continue;
            switch (fields[f].type) {
            case FieldType::Integer:
            case FieldType::AutoInc:
                store.setRaw(row, f, qint64(sqlite3_column_int64(s.stmt, c)));
                break;
            case FieldType::Float:
                store.setRaw(row, f, sqlite3_column_double(s.stmt, c));
                break;
            case FieldType::Text:
                store.setText(row, f, reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c)),
                              sqlite3_column_bytes(s.stmt, c));
                break;
            case FieldType::DateTime: {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c));
                const qint64 v = civil::fromText(t, sqlite3_column_bytes(s.stmt, c));
                if (v != civil::Null) store.setRaw(row, f, v);
                break;
            }
            }
        }
    }
    if (rc != SQLITE_DONE) fail(sql, rc);
}

void SqliteConnection::readList(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
                                RowStore &store, const QString &chunkTable, int chunkRows)
{
    if (chunkTable.isEmpty()) {
        readRows(sql, params, fields, store);
        return;
    }
    // A read lock lasts as long as its statement; in rollback-journal mode it holds off every
    // writer, this program's own included. Read in ranges of the driving table's rows instead,
    // each statement finished before the next, so writers get in between.
    const QList<FieldDef> boundFields{FieldDef{QStringLiteral("lo"), FieldType::Integer},
                                      FieldDef{QStringLiteral("hi"), FieldType::Integer}};
    RowStore bounds(boundFields);
    readRows(QStringLiteral("SELECT min(rowid) lo, max(rowid) hi FROM \"%1\"").arg(chunkTable), {},
             boundFields, bounds);
    if (bounds.isNull(0, 0)) return;
    // Room for the rows at once, rather than growing and copying the columns as they come; the
    // driving table's rows are what the statement gives, near enough.
    const QList<FieldDef> countField{FieldDef{QStringLiteral("n"), FieldType::Integer}};
    RowStore count(countField);
    readRows(QStringLiteral("SELECT count(*) n FROM \"%1\"").arg(chunkTable), {}, countField, count);
    store.reserve(int(std::min<qint64>(count.integer(0, 0), std::numeric_limits<int>::max() / 2)));
    const qint64 Step = std::max(1, chunkRows);
    const QString ranged = sql + QStringLiteral(" WHERE \"%1\".rowid BETWEEN ? AND ?").arg(chunkTable);
    for (qint64 lo = bounds.integer(0, 0), hi = bounds.integer(0, 1); lo <= hi; lo += Step)
        readRows(ranged, QVariantList(params) << lo << lo + Step - 1, fields, store);
}

Connection::Inserted SqliteConnection::insert(const QString &sql, const QVariantList &params, const QString &)
{
    exec(sql, params);
    // An automatic key is the row id itself.
    const qint64 id = sqlite3_last_insert_rowid(m_db);
    return {id, id};
}

RowIdentity SqliteConnection::rowIdentity() const
{
    return {QStringLiteral("rowid"), QStringLiteral("rowid = ?"), false};
}

QVariant SqliteConnection::rowIdParam(qint64 rowId) const
{
    return rowId;
}

void SqliteConnection::begin()
{
    execScript(QStringLiteral("BEGIN IMMEDIATE"));
}

void SqliteConnection::commit()
{
    execScript(QStringLiteral("COMMIT"));
}

void SqliteConnection::rollback()
{
    m_statement.start();
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteConnection::sessionHeldByOther(qint64 studentId)
{
    return sessionlock::heldByOther(m_directory, studentId);
}

bool SqliteConnection::claimSession(qint64 studentId)
{
    // The transaction holds the write lock: a workstation that takes the byte now cannot write its
    // session rows before the transaction ends.
    return !sessionHeldByOther(studentId);
}

} // namespace db
