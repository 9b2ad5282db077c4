/*
 * Decides whether a SQLite database has the shape a schema text describes, and gathers the
 * differences in a report. The schema is run in an in-memory database, then both databases are
 * read through sqlite_master into maps of normalised statements, which are held against each other
 * in both directions. Key counters are looked at only when nothing has been refused by then. What
 * a schema text yields is cached behind one mutex; the shared schema text has another.
 */
#include "platform/db/SchemaCheck.h"

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <sqlite3.h>

namespace db {
namespace {
struct Object {
    QString type, name, table, sql;
};
using Objects = QMap<QString, Object>; // by type and lower-case name

// Names as the engine compares them: letters of ASCII folded, every other character as it is.
QString asciiLower(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return out;
}

// The type is part of the key, so a table and an index of one name stay apart: "table" and "Marks"
// give "table marks".
QString keyOf(const QString &type, const QString &name)
{
    return type + QLatin1Char(' ') + asciiLower(name);
}

// The range takes in codes 9 to 13, tab to carriage return. QChar::isSpace would also accept
// characters such as the no-break space, which SQLite does not treat as space.
bool asciiSpace(QChar c)
{
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

// A statement as written by any tool: white space folded, none beside punctuation, upper case
// outside quoted literals. Only what the engine itself takes for space or folds is changed.
QString normalised(const QString &sql)
{
    QString out;
    bool quoted = false;
    for (const QChar c : sql) {
        // A doubled quote inside a literal flips the flag twice, so the text after it still counts
        // as quoted.
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && asciiSpace(c)) {
            if (!out.isEmpty() && !out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
            continue;
        }
        out += !quoted && c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 32) : c;
    }
    // With the space around it gone, "create table t ( a int , b text ) ;" ends as "CREATE TABLE
    // T(A INT,B TEXT)" once the loop below has dropped the semicolon.
    static const QRegularExpression aroundPunctuation(QStringLiteral(" ?([(),;]) ?"));
    out.replace(aroundPunctuation, QStringLiteral("\\1"));
    while (out.endsWith(QLatin1Char(';')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

// Every row of a statement on Db, column by column; empty when it cannot be read.
QList<QStringList> rowsOf(sqlite3 *db, const char *sql, int columns, bool *ok)
{
    QList<QStringList> out;
    sqlite3_stmt *stmt = nullptr;
    *ok = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    // A step that fails midway leaves rc at an error code, which turns ok false below. Rows read
    // until then stay in the result, so ok, not an empty list, tells whether the read was
    // complete.
    while (*ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < columns; ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            // The byte count is asked for after the text, so it is the length of the UTF-8 form.
            // NULL becomes a null string, as with the statement of an index SQLite makes for a
            // UNIQUE constraint.
            row << (text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, c)) : QString());
        }
        out << row;
    }
    *ok = *ok && rc == SQLITE_DONE;
    // Also reached after a failed prepare, when stmt is null and the call does nothing.
    sqlite3_finalize(stmt);
    return out;
}

// The schema's objects; Doubled gets the names that two objects share as the comparison folds them.
Objects objectsOf(sqlite3 *db, bool *ok, QStringList *doubled = nullptr)
{
    Objects out;
    for (const QStringList &row : rowsOf(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", 4, ok)) {
        const QString key = keyOf(row[0], row[1]);
        // Noted before the insert, which replaces the earlier object under the same key and so
        // leaves just the last one to be compared.
        if (out.contains(key) && doubled) *doubled << row[1];
        out.insert(key, Object{row[0], row[1], asciiLower(row[2]), normalised(row[3])});
    }
    return out;
}

struct Expected {
    Objects objects, former;
    QStringList counted; // tables with an automatic key, lower case
};

// Letting SQLite run the schema means that objects it adds by itself, such as sqlite_sequence, are
// expected too.
Expected expectedOf(const QString &schema)
{
    Expected e;
    sqlite3 *shape = nullptr;
    sqlite3_open_v2(":memory:", &shape, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(shape, schema.toUtf8().constData(), nullptr, nullptr, nullptr);
    bool ok = false;
    e.objects = objectsOf(shape, &ok);
    sqlite3_close(shape);
    static const QRegularExpression former(QStringLiteral("^-- former: (.*)$"),
                                           QRegularExpression::MultilineOption);
    for (auto m = former.globalMatch(schema); m.hasNext();) {
        const QString sql = normalised(m.next().captured(1));
        // Matched against normalised text, so "create index Ix_a on Marks (pupil);" is found as
        // IX_A on MARKS and stored under "index ix_a" with the table "marks". Lines of another
        // form add nothing.
        static const QRegularExpression index(QStringLiteral("^CREATE INDEX (\\w+) ON (\\w+)"));
        if (const auto i = index.match(sql); i.hasMatch())
            e.former.insert(keyOf(QStringLiteral("index"), i.captured(1)),
                            Object{QStringLiteral("index"), i.captured(1), asciiLower(i.captured(2)), sql});
    }
    for (const Object &o : e.objects)
        if (o.type == QLatin1String("table") && o.sql.contains(QLatin1String("AUTOINCREMENT")))
            e.counted << asciiLower(o.name);
    return e;
}

// Entries are neither removed nor changed once inserted, so the returned reference stays valid
// after the lock is released.
const Expected &expected(const QString &schema)
{
    static QMutex mutex;
    static QMap<QString, Expected> cache;
    QMutexLocker hold(&mutex);
    auto it = cache.find(schema);
    if (it == cache.end()) it = cache.insert(schema, expectedOf(schema));
    return *it;
}

void compareObjects(const Objects &have, const Expected &want, SchemaReport &report)
{
    for (const Object &o : have) {
        const QString key = keyOf(o.type, o.name);
        const auto known = want.objects.constFind(key);
        if (known == want.objects.cend()) {
            // A former index passes only with the same statement on the same table; its absence is
            // not reported, since the second loop walks want.objects alone.
            const auto old = want.former.constFind(key);
            if (old != want.former.cend() && old->sql == o.sql && old->table == o.table) continue;
            report.refused << QCoreApplication::translate(
                                  "backup", "it has the %1 %2, which the shared schema does not")
                                  .arg(o.type, o.name);
        } else if (known->table != o.table || known->sql != o.sql) {
            report.refused << QCoreApplication::translate("backup",
                                                          "its %1 %2 differs from the shared schema")
                                  .arg(o.type, o.name);
        }
    }
    for (const Object &o : want.objects) {
        if (have.contains(keyOf(o.type, o.name))) continue;
        if (o.type == QLatin1String("index"))
            report.missingIndexes
                << QCoreApplication::translate("backup", "the index %1 is missing").arg(o.name);
        else
            report.refused
                << QCoreApplication::translate("backup", "the %1 %2 is missing").arg(o.type, o.name);
    }
}

// The counters of the automatic keys: only the schema's tables, and room left for new rows.
void compareCounters(sqlite3 *db, const Expected &want, SchemaReport &report)
{
    bool ok = false;
    const QList<QStringList> rows =
        rowsOf(db, "SELECT name, typeof(seq), CAST(seq AS TEXT) FROM sqlite_sequence", 3, &ok);
    // SQLite creates sqlite_sequence with the first AUTOINCREMENT table; without it the statement
    // cannot be prepared and the report stays as it is.
    if (!ok) return;
    for (const QStringList &row : rows) {
        const QString table = asciiLower(row[0]);
        if (!want.counted.contains(table)) {
            report.refused << QCoreApplication::translate("backup",
                                                          "its key counters name %1, which has none")
                                  .arg(row[0]);
            continue;
        }
        bool number = false;
        const qint64 seq = row[2].toLongLong(&number);
        // The type is tested apart because the cast makes the text '12' and the number 12 look
        // alike. The next key is seq + 1: 2147483645 still leaves room for one row, 2147483646 for
        // none.
        if (row[1] != QLatin1String("integer") || !number || seq < 0 || seq >= LargestKey)
            report.refused << QCoreApplication::translate("backup",
                                                          "the key counter of %1 is %2, outside 0 to %3")
                                  .arg(row[0], row[2].left(40))
                                  .arg(LargestKey);
    }
    // The rows are checked as well, since a counter can be lower than the highest key present. In
    // an empty table max(rowid) is NULL, which converts to 0 and passes.
    for (const QString &table : want.counted) {
        const QByteArray sql =
            QStringLiteral("SELECT CAST(max(rowid) AS TEXT), 0, 0 FROM \"%1\"").arg(table).toUtf8();
        const QList<QStringList> top = rowsOf(db, sql.constData(), 3, &ok);
        if (ok && !top.isEmpty() && top[0][0].toLongLong() >= LargestKey)
            report.refused << QCoreApplication::translate("backup", "the table %1 has a key of %2, beyond %3")
                                  .arg(table, top[0][0])
                                  .arg(LargestKey);
    }
}

// Callers hold sharedSchemaMutex() for as long as they use the reference.
QString &sharedSchemaText()
{
    static QString text;
    return text;
}
QMutex &sharedSchemaMutex()
{
    static QMutex m;
    return m;
}
} // namespace

SchemaReport compareSchema(sqlite3 *db, const QString &schema)
{
    SchemaReport report;
    bool ok = false;
    QStringList doubled;
    const Objects have = objectsOf(db, &ok, &doubled);
    for (const QString &name : doubled)
        report.refused << QCoreApplication::translate("backup", "two of its objects are named %1").arg(name);
    if (!ok) {
        report.refused << QCoreApplication::translate("backup", "its schema cannot be read (%1)")
                              .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return report;
    }
    const Expected &want = expected(schema);
    compareObjects(have, want, report);
    // The counter queries name the schema's tables, so they wait until those are known to exist as
    // described.
    if (report.refused.isEmpty()) compareCounters(db, want, report);
    return report;
}

void setSharedSchema(const QString &schema)
{
    QMutexLocker hold(&sharedSchemaMutex());
    sharedSchemaText() = schema;
}

// The copy is made before the lock is released, so a later setSharedSchema does not alter what the
// caller holds.
QString sharedSchema()
{
    QMutexLocker hold(&sharedSchemaMutex());
    return sharedSchemaText();
}

} // namespace db
