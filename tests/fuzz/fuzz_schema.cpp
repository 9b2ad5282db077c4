// Changes a fresh database made from the shared schema as the input describes (indexes, views,
// triggers, tables re-created with other constraints or spelt otherwise, columns, key counters, large
// keys), then holds the schema check to what it lets through: nothing it accepts may add a view, a
// trigger or an object the schema lacks, change a column, or stop a workstation's write. The plain
// schema, and the schema spelt otherwise with the same meaning, must be accepted.
#include "platform/db/SchemaCheck.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <cstdio>
#include <sqlite3.h>

namespace {
struct Table {
    QString name, key; // key: the column that is the rowid, if any
    QStringList columns, types;
};

struct Shape {
    QString schema;
    QStringList formers, tables, indexes, objects; // names as the schema writes them
    QMap<QString, QString> sql;                    // by name
    QMap<QString, Table> columns;                  // by name
    QMap<QString, QString> described;              // by "type name table" in lower case
} shape;

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : m_p(data), m_end(data + size) {}
    bool atEnd() const { return m_p == m_end; }
    quint8 u8() { return m_p < m_end ? *m_p++ : 0; }
    QString pick(const QStringList &from) { return from.isEmpty() ? QString() : from[u8() % from.size()]; }

private:
    const uint8_t *m_p, *m_end;
};

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}
QString literal(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}
QString field(const QString &row, int i)
{
    return row.section(QLatin1Char('|'), i, i);
}

// Each row of a statement, its columns joined by "|"; empty when it fails.
QStringList rows(sqlite3 *db, const QString &sql)
{
    QStringList out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            row << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        out << row.join(QLatin1Char('|'));
    }
    sqlite3_finalize(stmt);
    return out;
}

sqlite3 *fresh(const QStringList &statements)
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    for (const QString &sql : statements)
        sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    return db;
}

// What SQLite makes of an object, case and a type's white space folded as SQLite folds them: a
// table's columns with their types, defaults, keys and collations; an index's columns and uniqueness.
QString describe(sqlite3 *db, const QString &type, const QString &name, const QString &table)
{
    if (type == QLatin1String("index"))
        return rows(db,
                    QStringLiteral(
                        "SELECT lower(name), \"desc\", coll, \"key\" FROM pragma_index_xinfo(%1) UNION ALL "
                        "SELECT \"unique\", partial, 0, 0 FROM pragma_index_list(%2) WHERE name = %1")
                        .arg(literal(name), literal(table)))
            .join(QLatin1Char(';'));
    QStringList out =
        rows(db, QStringLiteral("SELECT lower(name), replace(replace(replace(lower(type), ' ', ''), "
                                "char(9), ''), char(10), ''), \"notnull\", dflt_value, pk, hidden "
                                "FROM pragma_table_xinfo(%1)")
                     .arg(literal(name)));
    for (QString &column : out) {
        const char *declared = nullptr, *collation = "";
        int notNull = 0, key = 0, autoinc = 0;
        sqlite3_table_column_metadata(db, "main", name.toUtf8().constData(),
                                      field(column, 0).toUtf8().constData(), &declared, &collation, &notNull,
                                      &key, &autoinc);
        column += QStringLiteral("|%1|%2").arg(QString::fromUtf8(collation).toLower()).arg(autoinc);
    }
    out << rows(db, QStringLiteral("SELECT ncol, wr, strict FROM pragma_table_list(%1)").arg(literal(name)));
    return out.join(QLatin1Char(';'));
}

QMap<QString, QString> objectsOf(sqlite3 *db)
{
    QMap<QString, QString> out;
    for (const QString &row :
         rows(db, QStringLiteral("SELECT type, name, tbl_name, type || ' ' || lower(name) "
                                 "|| ' ' || lower(tbl_name) FROM sqlite_master")))
        out.insert(field(row, 3), describe(db, field(row, 0), field(row, 1), field(row, 2)));
    return out;
}

QString insertSql(const Table &t, qint64 group, qint64 student, const QString &rowid)
{
    QStringList names, values;
    if (!rowid.isEmpty()) names << QStringLiteral("rowid"), values << rowid;
    for (qsizetype i = 0; i < t.columns.size(); ++i) {
        const QString c = t.columns[i].toLower(), type = t.types[i].toUpper();
        if (c == t.key.toLower()) continue;
        names << quoted(t.columns[i]);
        values << (c == QLatin1String("id_student")         ? QString::number(student)
                   : c == QLatin1String("id_group")         ? QString::number(group)
                   : type.contains(QLatin1String("CHAR"))   ? QStringLiteral("'x'")
                   : type.startsWith(QLatin1String("DATE")) ? QStringLiteral("'2024-05-06 07:08:09'")
                                                            : QStringLiteral("1"));
    }
    return QStringLiteral("INSERT INTO %1(%2) VALUES (%3)")
        .arg(quoted(t.name), names.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
}

// A workstation's write: a group, a student, a row of every other table for them and a second run of
// practice, the first automatic key of each table within the workstations' 32 bits.
QString failedWrite(sqlite3 *db)
{
    QStringList order = {QStringLiteral("group"), QStringLiteral("student")};
    for (const QString &t : shape.tables)
        if (!order.contains(t) && t != QLatin1String("sqlite_sequence")) order << t;
    order << QStringLiteral("practice");
    qint64 group = 0, student = 0;
    QString failure;
    sqlite3_exec(db, "SAVEPOINT write", nullptr, nullptr, nullptr);
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString &t = order[i];
        const QString sql = insertSql(shape.columns[t], group, student, QString());
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            failure = sql + QStringLiteral(" fails: ") + QString::fromUtf8(sqlite3_errmsg(db));
            break;
        }
        const qint64 key = sqlite3_last_insert_rowid(db);
        if (i < order.size() - 1 && !shape.columns[t].key.isEmpty() && key > db::LargestKey) {
            failure = QStringLiteral("the new row of %1 has the key %2").arg(t).arg(key);
            break;
        }
        if (t == QLatin1String("group")) group = key;
        if (t == QLatin1String("student")) student = key;
    }
    sqlite3_exec(db, "ROLLBACK TO write; RELEASE write", nullptr, nullptr, nullptr);
    return failure;
}

// Why the database is not one the shared schema makes, or empty; indexes may be missing.
QString unlikeSchema(sqlite3 *db)
{
    const QMap<QString, QString> have = objectsOf(db);
    for (auto it = have.cbegin(); it != have.cend(); ++it) {
        const auto want = shape.described.constFind(it.key());
        if (want == shape.described.cend()) return QStringLiteral("it has the %1").arg(it.key());
        if (*want != *it) return QStringLiteral("its %1 is %2, not %3").arg(it.key(), *it, *want);
    }
    for (auto it = shape.described.cbegin(); it != shape.described.cend(); ++it)
        if (!it.key().startsWith(QLatin1String("index ")) && !have.contains(it.key()))
            return QStringLiteral("it lacks the %1").arg(it.key());
    return failedWrite(db);
}

// In another case, then with one character swapped for one that folds to a letter or is white space
// outside SQLite (Kelvin sign, dotless i, long s, no-break and ideographic spaces).
QString variant(QString text, quint8 how, quint8 nth)
{
    static const char16_t from[] = u"kis  ", to[] = u"\u212a\u0131\u017f\u00a0\u3000";
    const int which = ((how >> 4 & 7) + 4) % 5;
    QList<qsizetype> at;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() < 128 && text[i].isLetter() && (how >> (i % 4) & 1))
            text[i] = text[i].isUpper() ? text[i].toLower() : text[i].toUpper();
        if (how & 0x70 && text[i].toLower() == QChar(from[which])) at << i;
    }
    if (!at.isEmpty()) text[at[nth % at.size()]] = QChar(to[which]);
    return text;
}

// The statement spelt otherwise with the same meaning: other white space, letters in another case
// outside literals, spaces before parentheses and commas.
QString respelt(const QString &sql, quint8 how, quint8 spacing)
{
    static const QStringList spaces = {QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\n"),
                                       QStringLiteral("\t"), QStringLiteral("\r\n    ")};
    QString out;
    bool inLiteral = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        inLiteral ^= c == QLatin1Char('\'');
        if (!inLiteral && c.isSpace()) {
            if (i == 0 || !sql[i - 1].isSpace()) out += spaces[spacing % spaces.size()];
            continue;
        }
        if (!inLiteral && (spacing & 0x80) && QStringLiteral("(),").contains(c)) out += QLatin1Char(' ');
        const bool other = !inLiteral && c.unicode() < 128 && (how >> (i % 8) & 1);
        out += other ? (c.isUpper() ? c.toLower() : c.toUpper()) : c;
    }
    return out;
}

// The table's statement with Added after the type of Column.
QString withConstraint(const QString &table, const QString &column, const QString &added)
{
    const QRegularExpression definition(QStringLiteral("\\b%1\"?\\s+\\w+(\\(\\d+\\))?").arg(column),
                                        QRegularExpression::CaseInsensitiveOption);
    QString sql = shape.sql[table];
    const auto m = definition.match(sql);
    return m.hasMatch()
               ? sql.insert(m.capturedEnd(), QString(added).replace(QStringLiteral("%1"), quoted(column)))
               : sql;
}

// The kinds of change. %T is a table, %C one of its columns, %N a new name or a schema name spelt
// otherwise, %I an index, %D the drop of a schema object, %V a key or counter value, %S a table's
// name as the counters may write it, %X a column to add, %F a former index, %R a row with the key %V;
// %A re-creates the table with a constraint added, %L the object with a look-alike character in its
// statement, and %P, last, the object spelt otherwise with the same meaning.
const QStringList kinds = {"CREATE INDEX %N ON %T(%C)",
                           "CREATE UNIQUE INDEX %N ON %T(%C)",
                           "CREATE VIEW %N AS SELECT * FROM %T",
                           "CREATE TRIGGER %N AFTER INSERT ON %T BEGIN SELECT 1; END",
                           "CREATE TRIGGER %N BEFORE UPDATE ON %T BEGIN SELECT RAISE(ABORT, 'no'); END",
                           "DROP INDEX %I",
                           "ALTER TABLE %T ADD COLUMN extra %X",
                           "ALTER TABLE %T RENAME COLUMN %C TO %N",
                           "INSERT INTO sqlite_sequence(name, seq) VALUES (%S, %V)",
                           "UPDATE sqlite_sequence SET seq = %V WHERE name = %S",
                           "UPDATE sqlite_sequence SET seq = %V",
                           "%R",
                           "CREATE TABLE %N(%C)",
                           "%F",
                           "DROP TABLE %T; %A",
                           "%D; %L",
                           "%D; %P"};

QString mutation(Reader &in, bool &preserving)
{
    static const QStringList
        added = {" DEFAULT 7",          " COLLATE NOCASE", " NOT NULL",        " UNIQUE",
                 " CHECK (%1 IS NULL)", " DEFAULT 'x'",    " REFERENCES locks"},
        columns = {"INTEGER", "TEXT DEFAULT 'x'", "INTEGER NOT NULL DEFAULT 0", "CHECK (extra IS NULL)",
                   "REFERENCES student"},
        values = {
            "9223372036854775807", "-1", "2147483646", "2147483645", "2147483647", "0", "'7'", "1.5", "NULL",
            "-9223372036854775808"};
    const QString kind = kinds[in.u8() % kinds.size()];
    preserving = kind == kinds.last();
    const QString t = in.pick(shape.tables), c = in.pick(shape.columns[t].columns),
                  o = in.pick(shape.objects);
    const quint8 how = in.u8(), nth = in.u8();
    const QString v = in.pick(values);
    const QMap<QChar, QString> part = {
        {'T', quoted(t)},
        {'C', quoted(c)},
        {'N', quoted(variant(how & 0x80 ? o : QStringLiteral("x%1").arg(nth % 4), how, nth))},
        {'I', quoted(in.pick(shape.indexes))},
        {'D', QStringLiteral("DROP %1 %2").arg(shape.indexes.contains(o) ? "INDEX" : "TABLE", quoted(o))},
        {'V', v},
        {'S', literal(variant(t, how, nth))},
        {'X', in.pick(columns)},
        {'F', in.pick(shape.formers)},
        {'R', insertSql(shape.columns[t], 1, 1, v)},
        {'A', withConstraint(t, c, in.pick(added))},
        {'L', variant(shape.sql[o], how & 0x70, nth)},
        {'P', respelt(shape.sql[o], how, nth)}};
    static const QRegularExpression placeholder(QStringLiteral("%([A-Z])"));
    QString out;
    qsizetype done = 0;
    for (auto m = placeholder.globalMatch(kind); m.hasNext();) {
        const QRegularExpressionMatch p = m.next();
        out += kind.mid(done, p.capturedStart() - done) + part.value(p.captured(1).front());
        done = p.capturedEnd();
    }
    return out + kind.mid(done);
}

void fail(const char *what, const QStringList &applied, const QString &why)
{
    fprintf(stderr, "%s after:\n%s\n%s\n", what, qPrintable(applied.join(QLatin1Char('\n'))),
            qPrintable(why));
    __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QFile file(QStringLiteral(QX_SCHEMA_SQL));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", QX_SCHEMA_SQL);
    shape.schema = QString::fromUtf8(file.readAll());
    static const QRegularExpression former(QStringLiteral("^-- former: (.*)$"),
                                           QRegularExpression::MultilineOption);
    for (auto m = former.globalMatch(shape.schema); m.hasNext();)
        shape.formers << m.next().captured(1);
    // Without a former line, the index older schemas had: one the check must refuse.
    if (shape.formers.isEmpty())
        shape.formers << QStringLiteral("CREATE INDEX practice_student ON practice (ID_STUDENT)");
    sqlite3 *db = fresh({shape.schema});
    for (const QString &row : rows(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master "
                                                      "WHERE name NOT LIKE 'sqlite%'"))) {
        (field(row, 0) == QLatin1String("table") ? shape.tables : shape.indexes) << field(row, 1);
        shape.sql[field(row, 1)] = row.section(QLatin1Char('|'), 2);
    }
    shape.objects = shape.tables + shape.indexes;
    for (const QString &t : shape.tables << QStringLiteral("sqlite_sequence")) {
        Table &table = shape.columns[t];
        table.name = t;
        for (const QString &row :
             rows(db, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(%1)").arg(literal(t)))) {
            table.columns << field(row, 0);
            table.types << field(row, 1);
            if (field(row, 2) == QLatin1String("1") && field(row, 1).toUpper() == QLatin1String("INTEGER"))
                table.key = field(row, 0);
        }
    }
    sqlite3_close(db);
    db = fresh(QStringList{shape.schema} + shape.formers);
    shape.described = objectsOf(db);
    sqlite3_close(db);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    Reader in(bytes, size);
    sqlite3 *db = fresh({shape.schema});
    QStringList applied;
    bool preserving = true;
    for (int n = 0; n < 8 && !in.atEnd(); ++n) {
        bool keeps = false;
        const QString sql = mutation(in, keeps);
        // Whole or not at all, so that what was applied is all that changed.
        const bool done = sqlite3_exec(db, ("SAVEPOINT change; " + sql).toUtf8().constData(), nullptr,
                                       nullptr, nullptr) == SQLITE_OK;
        sqlite3_exec(db, done ? "RELEASE change" : "ROLLBACK TO change; RELEASE change", nullptr, nullptr,
                     nullptr);
        if (done) applied << sql, preserving = preserving && keeps;
    }
    const db::SchemaReport report = db::compareSchema(db, shape.schema);
    if (preserving && !report.refused.isEmpty())
        fail("refused the shared schema", applied, report.refused.join(QStringLiteral("; ")));
    if (applied.isEmpty() && !report.missingIndexes.isEmpty())
        fail("found indexes missing", applied, report.missingIndexes.join(QStringLiteral("; ")));
    if (report.refused.isEmpty())
        if (const QString why = unlikeSchema(db); !why.isEmpty())
            fail("accepted", applied, QStringLiteral("though ") + why);
    sqlite3_close(db);
    return 0;
}
