#include "platform/db/Database.h"

#include "common/Exceptions.h"
#include "common/Paths.h"
#include "platform/db/DataSet.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <memory>
#include <sqlite3.h>

namespace db {

namespace {
// A lock that cannot be had is tried again lockRetryCount times, lockWaitTime apart.
int busyHandler(void *arg, int tries)
{
    const auto *session = static_cast<const Session *>(arg);
    if (tries >= session->lockRetryCount) return 0;
    QThread::msleep(ulong(session->lockWaitTime));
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
} // namespace

Database::Database(Session *session, QString name, QObject *parent)
    : QObject(parent), m_session(session), m_name(std::move(name))
{
}

Database::~Database()
{
    disconnectNow();
}

void Database::fail(const QString &what, int rc) const
{
    const QString detail =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw EDatabaseError(QStringLiteral("%1: %2").arg(what, detail));
}

void Database::connectNow()
{
    if (m_db) return;
    if (m_session) m_session->start();
    if (beforeConnect) beforeConnect(*this);
    const QString file = QDir(localPath(m_directory)).filePath(QString::fromLatin1(FileName));
    // The console never creates the shared database; a directory without it is an error.
    if (!QFileInfo(file).isFile())
        throw EDatabaseError(
            QStringLiteral("Database file %1 does not exist").arg(QDir::toNativeSeparators(file)));
    sqlite3 *h = nullptr;
    configureLibrary();
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
        sqlite3_close(h);
        throw EDatabaseError(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(file), msg));
    }
    m_db = h;
    sqlite3_busy_handler(m_db, busyHandler, m_session);
    sqlite3_extended_result_codes(m_db, 0);
    try {
        // A rollback journal, never WAL: the data directory may be a network share.
        execScript(QStringLiteral("PRAGMA journal_mode=DELETE"));
    } catch (...) {
        disconnectNow();
        throw;
    }
    Q_EMIT connectedChanged(true);
}

void Database::disconnectNow()
{
    if (!m_db) return;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    Q_EMIT connectedChanged(false);
}

void Database::setConnected(bool on)
{
    if (on) {
        connectNow();
        return;
    }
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

Database::Use::~Use()
{
    if (m_temporary && !m_db.keepConnection && !m_db.hasActiveDataSets()) m_db.disconnectNow();
}

sqlite3 *Database::handle()
{
    connectNow();
    return m_db;
}

int Database::exec(const QString &sql, const QVariantList &params)
{
    Use use(*this);
    Statement s;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &s.stmt, nullptr);
    if (rc != SQLITE_OK) fail(sql, rc);
    bindAll(s.stmt, params);
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(sql, rc);
    return sqlite3_changes(m_db);
}

void Database::execScript(const QString &sql)
{
    Use use(*this);
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        throw EDatabaseError(QStringLiteral("%1: %2").arg(sql, msg));
    }
}

QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    Use use(*this);
    Statement s;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &s.stmt, nullptr);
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

namespace {
// Reads a whole result into typed columns, appended to the store; result columns are matched to the
// fields by name.
void readRows(sqlite3 *h, const QString &sql, const QVariantList &params, const QList<FieldDef> &fields,
              RowStore &store)
{
    auto fail = [&](int rc) {
        throw EDatabaseError(
            QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc))));
    };
    Statement s;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(h, text.constData(), int(text.size()), &s.stmt, nullptr);
    if (rc != SQLITE_OK) fail(rc);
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
            throw EDatabaseError(
                QStringLiteral("Field '%1' not found in the result of %2").arg(fields[f].name, sql));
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
    if (rc != SQLITE_DONE) fail(rc);
}

struct Retries {
    int count, waitMs;
};

int retryBusy(void *arg, int tries)
{
    const auto *r = static_cast<const Retries *>(arg);
    if (tries >= r->count) return 0;
    QThread::msleep(ulong(r->waitMs));
    return 1;
}
} // namespace

RowStore Database::select(const QString &sql, const QVariantList &params, const QList<FieldDef> &fields)
{
    Use use(*this);
    RowStore store(fields);
    readRows(m_db, sql, params, fields, store);
    return store;
}

QString Database::filePath()
{
    Use use(*this);
    return QDir(localPath(m_directory)).filePath(QString::fromLatin1(FileName));
}

RowStore Database::selectFromFile(const QString &file, int retryCount, int waitMs, const QString &sql,
                                  const QVariantList &params, const QList<FieldDef> &fields,
                                  const QString &chunkTable, int chunkRows)
{
    sqlite3 *h = nullptr;
    configureLibrary();
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &h,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closer(h, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("Cannot open %1: %2")
                                 .arg(QDir::toNativeSeparators(file),
                                      QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc))));
    Retries retries{retryCount, waitMs};
    sqlite3_busy_handler(h, retryBusy, &retries);
    RowStore store(fields);
    if (chunkTable.isEmpty()) {
        readRows(h, sql, params, fields, store);
        return store;
    }
    // A read lock lasts as long as its statement; in rollback-journal mode it holds off every
    // writer, this program's own included. Read in ranges of the driving table's rows instead,
    // each statement finished before the next, so writers get in between.
    const QList<FieldDef> boundFields{FieldDef{QStringLiteral("lo"), FieldType::Integer},
                                      FieldDef{QStringLiteral("hi"), FieldType::Integer}};
    RowStore bounds(boundFields);
    readRows(h, QStringLiteral("SELECT min(rowid) lo, max(rowid) hi FROM \"%1\"").arg(chunkTable), {},
             boundFields, bounds);
    if (bounds.isNull(0, 0)) return store;
    // Room for the rows at once, rather than growing and copying the columns as they come; the
    // driving table's rows are what the statement gives, near enough.
    const QList<FieldDef> countField{FieldDef{QStringLiteral("n"), FieldType::Integer}};
    RowStore count(countField);
    readRows(h, QStringLiteral("SELECT count(*) n FROM \"%1\"").arg(chunkTable), {}, countField, count);
    store.reserve(int(std::min<qint64>(count.integer(0, 0), std::numeric_limits<int>::max() / 2)));
    const qint64 Step = std::max(1, chunkRows);
    const QString ranged = sql + QStringLiteral(" WHERE \"%1\".rowid BETWEEN ? AND ?").arg(chunkTable);
    for (qint64 lo = bounds.integer(0, 0), hi = bounds.integer(0, 1); lo <= hi; lo += Step)
        readRows(h, ranged, QVariantList(params) << lo << lo + Step - 1, fields, store);
    return store;
}

qint64 Database::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

Database::Transaction::Transaction(Database &db) : m_db(db), m_use(db)
{
    m_db.execScript(QStringLiteral("BEGIN IMMEDIATE"));
}

Database::Transaction::~Transaction()
{
    if (!m_done && m_db.connected()) sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit()
{
    m_db.execScript(QStringLiteral("COMMIT"));
    m_done = true;
}

} // namespace db
