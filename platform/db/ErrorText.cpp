#include "platform/db/ErrorText.h"

#include "platform/db/LibPq.h"

#include <QStringList>
#include <cstring>

namespace db {

namespace {
// The words, names and signs of a statement in order; string literals and comments are passed
// over, and quoted names come without their quotes.
class Scanner {
public:
    explicit Scanner(const QString &sql) : m_sql(sql) {}

    struct Token {
        QString text;
        bool name = false; // a word or a quoted name, not a sign
        bool quoted = false;
    };

    bool next(Token &t)
    {
        const qsizetype n = m_sql.size();
        for (;;) {
            while (m_at < n && m_sql.at(m_at).isSpace())
                ++m_at;
            if (m_at >= n) return false;
            const QChar c = m_sql.at(m_at);
            const QChar d = m_at + 1 < n ? m_sql.at(m_at + 1) : QChar();
            if (c == QLatin1Char('-') && d == QLatin1Char('-')) {
                const qsizetype end = m_sql.indexOf(QLatin1Char('\n'), m_at);
                m_at = end < 0 ? n : end + 1;
            } else if (c == QLatin1Char('/') && d == QLatin1Char('*')) {
                const qsizetype end = m_sql.indexOf(QLatin1String("*/"), m_at + 2);
                m_at = end < 0 ? n : end + 2;
            } else if (c == QLatin1Char('\'')) {
                // A doubled quote inside reads as two literals in a row, passed over alike.
                const qsizetype end = m_sql.indexOf(QLatin1Char('\''), m_at + 1);
                m_at = end < 0 ? n : end + 1;
            } else {
                break;
            }
        }
        const QChar c = m_sql.at(m_at);
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const qsizetype end = m_sql.indexOf(close, m_at + 1);
            const qsizetype stop = end < 0 ? n : end;
            t = {m_sql.mid(m_at + 1, stop - m_at - 1), true, true};
            m_at = stop + 1;
            return true;
        }
        if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
            const qsizetype start = m_at;
            while (m_at < n && (m_sql.at(m_at).isLetterOrNumber() || m_sql.at(m_at) == QLatin1Char('_') ||
                                m_sql.at(m_at) == QLatin1Char('$')))
                ++m_at;
            t = {m_sql.mid(start, m_at - start), true, false};
            return true;
        }
        t = {QString(c), false, false};
        ++m_at;
        return true;
    }

    // A table's name that may be qualified by its schema: the last part.
    QString tableName(const Token &first)
    {
        QString name = first.text;
        for (;;) {
            const qsizetype at = m_at;
            Token dot, part;
            if (!next(dot) || dot.text != QLatin1String(".") || !next(part) || !part.name) {
                m_at = at;
                return name.toLower();
            }
            name = part.text;
        }
    }

private:
    const QString &m_sql;
    qsizetype m_at = 0;
};

bool isKeyword(const Scanner::Token &t, const char *word)
{
    return t.name && !t.quoted && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The first table named after Keyword outside parentheses; else the first one inside them (a
// read from a subquery).
QString tableAfter(Scanner &s, const char *keyword)
{
    QString nested;
    int depth = 0;
    Scanner::Token t;
    while (s.next(t)) {
        if (t.text == QLatin1String("(")) {
            ++depth;
        } else if (t.text == QLatin1String(")")) {
            --depth;
        } else if (isKeyword(t, keyword)) {
            Scanner::Token name;
            if (!s.next(name)) break;
            while (isKeyword(name, "if") || isKeyword(name, "not") || isKeyword(name, "exists") ||
                   isKeyword(name, "only"))
                if (!s.next(name)) return nested;
            if (name.text == QLatin1String("(")) {
                ++depth;
                continue;
            }
            if (!name.name) continue;
            const QString table = s.tableName(name);
            if (depth <= 0) return table;
            if (nested.isEmpty()) nested = table;
        }
    }
    return nested;
}

// What libpq reads as a connection string, and an address it would take for a database's name
// ("POSTGRESQL://u:pw@host"), which is refused rather than sent to a server to quote back.
bool isConnectionString(const QString &connection)
{
    return connection.contains(QLatin1Char('=')) || connection.contains(QLatin1String("://"));
}

struct Parsed {
    PQconninfoOption *options = nullptr;
    explicit Parsed(const QString &connection)
    {
        // Without the library nothing is read: the string is then treated as one it cannot read.
        if (!libpq::available()) return;
        char *error = nullptr;
        options = libpq::api().PQconninfoParse(connection.toUtf8().constData(), &error);
        libpq::api().PQfreemem(error);
    }
    ~Parsed()
    {
        if (options) libpq::api().PQconninfoFree(options);
    }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
};

// libpq marks with '*' what it never shows itself: the password and the client key's passphrase.
bool secret(const PQconninfoOption &o)
{
    return o.dispchar && std::strchr(o.dispchar, '*');
}

// A string libpq cannot read may still carry a password: a password keyword, or an address
// with a user and a password before its host.
bool mayNamePassword(const QString &connection)
{
    // An address's keywords may be percent-encoded: "pass%77ord".
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(connection.toUtf8()));
    if (decoded.contains(QLatin1String("password"), Qt::CaseInsensitive)) return true;
    const qsizetype scheme = connection.indexOf(QLatin1String("://"));
    if (scheme < 0) return false;
    const QString rest = connection.mid(scheme + 3);
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    return at >= 0 && rest.left(at).contains(QLatin1Char(':'));
}

QString quotedValue(const char *value)
{
    QString v = QString::fromUtf8(value);
    bool plain = !v.isEmpty();
    for (QChar c : v)
        if (c.isSpace() || c == QLatin1Char('\'') || c == QLatin1Char('\\')) plain = false;
    if (plain) return v;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}
} // namespace

QString statementSubject(const QString &sql)
{
    Scanner s(sql);
    Scanner::Token verb;
    if (!s.next(verb)) return QStringLiteral("empty statement");
    const QString v = verb.text.toLower();
    QString what, table;
    if (v == QLatin1String("insert") || v == QLatin1String("replace")) {
        what = QStringLiteral("insert into");
        table = tableAfter(s, "into");
    } else if (v == QLatin1String("select") || v == QLatin1String("with") || v == QLatin1String("copy") ||
               v == QLatin1String("values")) {
        what = QStringLiteral("read of");
        table = tableAfter(s, "from");
    } else if (v == QLatin1String("update")) {
        what = QStringLiteral("update of");
        // UPDATE [OR action] [ONLY] table
        Scanner::Token t;
        while (s.next(t)) {
            if (isKeyword(t, "or")) {
                s.next(t);
                continue;
            }
            if (isKeyword(t, "only")) continue;
            if (t.name) table = s.tableName(t);
            break;
        }
    } else if (v == QLatin1String("delete")) {
        what = QStringLiteral("delete from");
        table = tableAfter(s, "from");
    } else {
        // BEGIN, SET, PRAGMA...; LOCK TABLE, CREATE TABLE and the like name a table.
        what = v + QStringLiteral(" of");
        table = tableAfter(s, "table");
        if (table.isEmpty()) return v;
    }
    return table.isEmpty() ? what.section(QLatin1Char(' '), 0, 0) : what + QLatin1Char(' ') + table;
}

QString connectionWithoutPassword(const QString &connection)
{
    // A bare name is a database's name, which libpq takes as it stands.
    if (!isConnectionString(connection)) return connection;
    const Parsed parsed(connection);
    // Whatever it holds, no part of it can be told apart from a password.
    if (!parsed.options) return QStringLiteral("a connection string that cannot be read");
    QStringList parts;
    for (const PQconninfoOption *o = parsed.options; o->keyword; ++o)
        if (o->val && !secret(*o))
            parts << QString::fromUtf8(o->keyword) + QLatin1Char('=') + quotedValue(o->val);
    return parts.join(QLatin1Char(' '));
}

bool connectionHoldsPassword(const QString &connection)
{
    if (!isConnectionString(connection)) return false;
    const Parsed parsed(connection);
    if (!parsed.options) return mayNamePassword(connection);
    for (const PQconninfoOption *o = parsed.options; o->keyword; ++o)
        if (o->val && *o->val && secret(*o)) return true;
    return false;
}

bool connectionReadable(const QString &connection)
{
    return !isConnectionString(connection) || Parsed(connection).options;
}

QString connectionFailure(const QString &libpqMessage, const QString &connection)
{
    return connectionReadable(connection) ? libpqMessage
                                          : QStringLiteral("libpq cannot read the connection string");
}

bool needsAuthenticatedChannel(const QString &connection)
{
    const Parsed parsed(isConnectionString(connection) ? connection : QString());
    if (!parsed.options) return false;
    // The string's value, else the environment's, as libpq takes them.
    const auto setting = [&parsed](const char *keyword, const char *variable) {
        for (const PQconninfoOption *o = parsed.options; o->keyword; ++o)
            if (o->val && std::strcmp(o->keyword, keyword) == 0) return QString::fromUtf8(o->val);
        return qEnvironmentVariable(variable);
    };
    // How the channel is secured is the administrator's to say, in the string, the environment or
    // a service file.
    static const char *const Choices[][2] = {{"sslmode", "PGSSLMODE"},
                                             {"requiressl", "PGREQUIRESSL"},
                                             {"channel_binding", "PGCHANNELBINDING"},
                                             {"requirepeer", "PGREQUIREPEER"},
                                             {"service", "PGSERVICE"}};
    for (const auto &choice : Choices)
        if (!setting(choice[0], choice[1]).isEmpty()) return false;
    if (!setting("hostaddr", "PGHOSTADDR").isEmpty()) return true;
    // A socket's folder ('/'), Linux's abstract socket ('@'), or no host: libpq's socket, but on
    // Windows localhost over TCP.
    const QStringList hosts = setting("host", "PGHOST").split(QLatin1Char(','));
    for (const QString &host : hosts) {
#ifdef Q_OS_WIN
        if (host.isEmpty()) return true;
#endif
        if (!host.isEmpty() && !host.startsWith(QLatin1Char('/')) && !host.startsWith(QLatin1Char('@')))
            return true;
    }
    return false;
}

} // namespace db
