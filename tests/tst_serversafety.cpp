// What the programs give away on the way to a server and in their messages, and what a restore onto
// the server would change: the password, a connection string that cannot be read, and the values of
// a backup that the server cannot keep as they are.
#include "archive/ZLBArchive.h"
#include "data/Backup.h"
#include "platform/db/Connection.h"
#include "platform/db/ErrorText.h"
#include "tests/Schema.h"
#include "tests/TestSupport.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>
#include <sqlite3.h>

namespace {
// Drives the connection check and the restore from outside and compares what comes out with a
// fixed password, a fixed wording or a stored value. Three data-driven tests share the helpers
// here: a fake server records what qxadmin sends it, a process runner keeps that server's events
// flowing in the same thread, and a writer packs a small SQLite database into an archive. The
// first two tests search messages and output for this constant, so it must not occur in them for
// any other reason. The restore test skips itself unless the run is set up for a server.
const QByteArray Secret = "Sekret123";

// A server on 127.0.0.1 that speaks just enough of PostgreSQL's protocol to be sent a password: it
// declines TLS (and GSS encryption), asks for the password in clear and keeps what it is sent.
class Impostor : public QObject {
public:
    Impostor()
    {
        // No port is given, so the system picks a free one. If listening fails, port() is 0, which
        // the test checks before it starts qxadmin.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied. A
            // client that tries again after a refusal arrives here as a new socket with its own
            // state.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(*s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    QByteArrayList passwords; // what each PasswordMessage held

private:
    // TCP may split a message or join several, so bytes gather per socket and the loop takes off
    // whole messages until what is left is incomplete. The rest waits for the next readyRead.
    void serve(QTcpSocket &s)
    {
        QByteArray &in = m_input[&s];
        in += s.readAll();
        for (;;) {
            // Until the start-up message, messages have no type byte.
            const bool started = m_started.contains(&s);
            // The length field is the last four bytes of the head: at offset 0 before the start-up
            // message, at offset 1 after the type byte later.
            const int head = started ? 5 : 4;
            if (in.size() < head) return;
            const quint32 length = qFromBigEndian<quint32>(in.constData() + head - 4);
            // The length counts its own four bytes, so less than 4 is malformed. The upper bound
            // keeps a stray value from making the server wait for data that will not come.
            if (length < 4 || length > 65536) return s.abort();
            // The type byte is not part of the length. A password message for Sekret123 has length
            // 4 + 9 + 1 = 14 and takes 1 + 14 = 15 bytes.
            const qsizetype whole = head - 4 + qsizetype(length);
            if (in.size() < whole) return;
            const QByteArray message = in.left(whole);
            in.remove(0, whole);
            if (!started) {
                const quint32 code = qFromBigEndian<quint32>(message.constData() + 4);
                // SSLRequest and GSSENCRequest: declined.
                if (code == 80877103 || code == 80877104) {
                    // A refusal is this single byte, without type or length. The client may go on
                    // in clear on the same connection, so the socket does not count as started
                    // yet.
                    s.write("N");
                    continue;
                }
                m_started.insert(&s);
                // The size is given because the literal holds NUL bytes, at which a plain
                // conversion would stop: one type byte, the length 8 and the method 3 make 9
                // bytes.
                s.write(QByteArray("R\0\0\0\x08\0\0\0\x03", 9)); // AuthenticationCleartextPassword
            } else if (message.at(0) == 'p') {
                // Drops the type byte and length in front and the closing NUL behind: 15 bytes
                // become the 9 of the password.
                passwords << message.mid(5).chopped(1);
                // Severity, code and message each end in a NUL and one more NUL closes the list: 7
                // + 7 + 32 + 1 = 47. A changed text needs a new count.
                const QByteArray error("SFATAL\0C28P01\0Mpassword authentication failed\0\0", 47);
                QByteArray reply("E\0\0\0\0", 5);
                // The length goes in after the type byte and includes itself: 47 + 4 = 51.
                qToBigEndian<quint32>(quint32(error.size() + 4), reply.data() + 1);
                s.write(reply + error);
            }
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_input;
    QSet<QTcpSocket *> m_started;
};

// qxadmin's check of a connection, the password in its environment, while the impostor answers.
ToolRun checkWithPassword(const QString &connection)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libpq takes the password from here when the connection string has none, so the string under
    // test stays free of it.
    env.insert(QStringLiteral("PGPASSWORD"), QString::fromLatin1(Secret));
    // libpq reads these too. A value set on the developer's machine could decide whether the
    // password is sent, in place of the connection string.
    for (const char *choice : {"PGSSLMODE", "PGREQUIRESSL", "PGCHANNELBINDING", "PGREQUIREPEER", "PGSERVICE"})
        env.remove(QString::fromLatin1(choice));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("QXADMIN"),
            {QStringLiteral("check"), QStringLiteral("--engine"), QStringLiteral("postgresql"),
             QStringLiteral("--connection"), connection});
    // The impostor answers from this thread's event loop meanwhile.
    for (int i = 0; i < 6000 && !p.waitForFinished(10); ++i)
        QCoreApplication::processEvents();
    // Up to 6000 waits of 10 ms give the program about a minute before it is killed.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    // A crash or a kill gives -1, which cannot pass for the exit code 1 that the test expects.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// A backup whose qx.db is the shared schema with a few rows, changed by Change.
void writeBackup(const QString &file, const QString &change)
{
    QTemporaryDir dir;
    createSharedDatabase(dir.path());
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("qx.db"))).constData(), &h);
    // The change runs last, so its UPDATE finds the rows inserted before it. It needs no closing
    // semicolon.
    const QByteArray sql =
        "INSERT INTO \"group\" (ID_GROUP, NAME) VALUES (1, 'One');"
        "INSERT INTO student (ID_STUDENT, ID_GROUP, NAME) VALUES (1, 1, 'Ann');"
        "INSERT INTO results (id_result, id_student, cpm, date) VALUES "
        "(1, 1, 120, '2024-02-28 10:00:00'), (2, 1, 130, '2024-02-28 11:00:00');"
        "INSERT INTO statistics (id_student, keycode, avg_time, errors) VALUES (1, 65, 0.5, 0);" +
        change.toUtf8();
    char *error = nullptr;
    // A statement that fails ends the whole run, since a backup without its intended change would
    // test something else.
    if (sqlite3_exec(h, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) qFatal("%s", error);
    sqlite3_close(h);
    TZLBArchive a;
    a.CreateArchive(file);
    QStringList files{dir.filePath(QStringLiteral("qx.db"))};
    if (!a.AddFiles(files)) qFatal("archive not written");
}
} // namespace

class TestServerSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void passwordOnlyOverAuthenticatedChannel_data();
    void passwordOnlyOverAuthenticatedChannel();
    void unreadableStringNeverShown_data();
    void unreadableStringNeverShown();
    void restoreRefusesWhatServerWouldChange_data();
    void restoreRefusesWhatServerWouldChange();
};

void TestServerSafety::passwordOnlyOverAuthenticatedChannel_data()
{
    QTest::addColumn<QString>("connection"); // %1 is the impostor's port
    QTest::addColumn<bool>("sent");
    QTest::newRow("host") << "host=127.0.0.1 port=%1 dbname=qx user=u" << false;
    QTest::newRow("hostaddr") << "hostaddr=127.0.0.1 port=%1 dbname=qx user=u" << false;
    QTest::newRow("address") << "postgresql://u@127.0.0.1:%1/qx" << false;
    // libpq takes a host that begins with a slash as a socket directory. This one does not exist,
    // so it moves on to the TCP address, where the password must be held back as well.
    QTest::newRow("a socket, then TCP") << "host=/nonexistent-qx,127.0.0.1 port=%1 dbname=qx user=u" << false;
    // The administrator's choice: on a network they trust, in clear.
    QTest::newRow("sslmode=disable") << "host=127.0.0.1 port=%1 dbname=qx user=u sslmode=disable" << true;
}

void TestServerSafety::passwordOnlyOverAuthenticatedChannel()
{
    QFETCH(QString, connection);
    QFETCH(bool, sent);
    Impostor impostor;
    QVERIFY(impostor.port() != 0);
    connection = connection.arg(impostor.port());
    const ToolRun r = checkWithPassword(connection);
    const QByteArray said = r.out + r.err;
    // Both outcomes end in 1, because the impostor rejects even the password it was sent. Only its
    // list of passwords tells the cases apart.
    QVERIFY2(r.code == 1, said.constData());
    QVERIFY2(!said.contains(Secret), said.constData());
    if (sent) {
        QCOMPARE(impostor.passwords, QByteArrayList{Secret});
        return;
    }
    QVERIFY2(impostor.passwords.isEmpty(), impostor.passwords.join(' ').constData());
    QVERIFY2(said.contains("an authenticated channel to the server"), said.constData());
}

void TestServerSafety::unreadableStringNeverShown_data()
{
    QTest::addColumn<QString>("connection");
    const QString secret = QString::fromLatin1(Secret);
    // %77 is an encoded w, so a search for the plain word password would miss this keyword. The
    // string is unreadable because the last parameter has no equals sign.
    QTest::newRow("encoded keyword, no separator")
        << "postgresql://u@127.0.0.1/qx?pass%77ord=" + secret + "&x";
    QTest::newRow("encoded keyword, bad escape")
        << "postgresql://u@127.0.0.1/qx?pass%77ord=" + secret + "%zz";
    QTest::newRow("encoded keyword in pairs") << "host=127.0.0.1 pass%77ord=" + secret;
    QTest::newRow("unterminated quote") << "host=127.0.0.1 dbname='" + secret;
    // libpq matches the scheme in lower case only, so this is read as keyword pairs and fails
    // there, password and all.
    QTest::newRow("address read as a name") << "POSTGRESQL://u:" + secret + "@127.0.0.1/qx";
    QTest::newRow("bad escape in the user part") << "postgresql://u:" + secret + "%zz@127.0.0.1/qx";
}

void TestServerSafety::unreadableStringNeverShown()
{
    QFETCH(QString, connection);
    const QString secret = QString::fromLatin1(Secret);
    // The same string goes through four ways out: the description, a reworded libpq failure, the
    // exception from connecting, and the output of qxadmin.
    const db::Location where = db::Location::onServer(connection);
    QCOMPARE(where.describe(), QStringLiteral("a connection string that cannot be read"));
    // libpq's own words quote where it stopped reading.
    const QString quoted =
        db::connectionFailure(QStringLiteral("invalid token: \"%1\"").arg(secret), connection);
    QVERIFY2(!quoted.contains(secret), qPrintable(quoted));
    try {
        db::openConnection(where, {});
        QFAIL("connected with a string that cannot be read");
    } catch (const std::exception &e) {
        const QString message = exceptionMessage(e);
        QVERIFY2(!message.contains(secret) &&
                     message.contains(QLatin1String("cannot read the connection string")),
                 qPrintable(message));
    }
    const ToolRun r =
        runTool("QXADMIN", {QStringLiteral("check"), QStringLiteral("--engine"), QStringLiteral("postgresql"),
                            QStringLiteral("--connection"), connection});
    const QByteArray said = r.out + r.err;
    QVERIFY2(r.code == 1 && said.contains("cannot be read"), said.constData());
    QVERIFY2(!said.contains(Secret), said.constData());
}

// A row fills either says, for a refusal, or query and stored, for a restore that goes through.
// The test branches on whether says is empty.
void TestServerSafety::restoreRefusesWhatServerWouldChange_data()
{
    QTest::addColumn<QString>("change");
    // What the refusal says; empty when the backup is restored.
    QTest::addColumn<QString>("says");
    // A value on the server after a restore, and what it must be.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("stored");
    const QString results = QStringLiteral("in the table results, the row whose id_result is 2, the column ");
    QTest::newRow("fraction in a whole number")
        << "UPDATE results SET id_student = 12.75 WHERE id_result = 2"
        << results + "id_student holds a number that is not a whole one" << QString() << QString();
    QTest::newRow("a day February lacks")
        << "UPDATE results SET date = '2023-02-29 10:00:00' WHERE id_result = 2"
        << results + "date holds no date and time" << QString() << QString();
    QTest::newRow("seconds' fraction")
        << "UPDATE results SET date = '2024-02-28 10:00:00.7' WHERE id_result = 2"
        << results + "date holds no date and time" << QString() << QString();
    // The text is five characters long with the NUL in the middle, which PostgreSQL cannot store
    // in a text.
    QTest::newRow("NUL in a text") << "UPDATE student SET NAME = 'Ab' || char(0) || 'cd'"
                                   << "in the table student, the row whose id_student is 1, the column name "
                                      "holds a NUL character in a text"
                                   << QString() << QString();
    // The precision repeats the character 41 times, one more than the column takes.
    QTest::newRow("text too long")
        << "UPDATE \"group\" SET NAME = printf('%.41c', 'x')"
        << "in the table group, the row whose id_group is 1, the column name holds a text longer than the 40"
        << QString() << QString();
    // The literal is beyond the range of a double, so SQLite stores minus infinity.
    QTest::newRow("infinite speed") << "UPDATE results SET cpm = -9e999 WHERE id_result = 2"
                                    << results + "cpm holds a number that is not finite" << QString()
                                    << QString();
    QTest::newRow("no key: the row's number")
        << "UPDATE statistics SET avg_time = 'fast'"
        << "in the table statistics, row 1, the column avg_time holds a text where a number belongs"
        << QString() << QString();
    // Unlike 12.75 above, 12.0 loses nothing as a whole number. The backup has no student 12, and
    // the row is restored all the same.
    QTest::newRow("whole number") << "UPDATE results SET id_student = 12.0 WHERE id_result = 2" << QString()
                                  << "SELECT id_student FROM results WHERE id_result = 2"
                                  << "12";
    // A date without a time is accepted and becomes midnight. The cast lets the server write the
    // text that is compared.
    QTest::newRow("ISO date") << "UPDATE results SET date = '2024-02-29' WHERE id_result = 2" << QString()
                              << "SELECT date::text FROM results WHERE id_result = 2"
                              << "2024-02-29 00:00:00";
}

void TestServerSafety::restoreRefusesWhatServerWouldChange()
{
    if (!testOnServer()) QSKIP("runs against the test server (QX_TEST_ENGINE=postgresql)");
    QFETCH(QString, change);
    QFETCH(QString, says);
    QFETCH(QString, query);
    QFETCH(QString, stored);
    TestEnvironment server;
    server.createDatabase();
    // This row marks the server's earlier content. It must still be there once after a refusal.
    QVERIFY(server.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Kept')")));
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("crafted.qxd"));
    writeBackup(file, change);
    QString error;
    try {
        restoreDatabase(file, db::Location::onServer(server.connection()), BackupProgress{});
    } catch (const std::exception &e) {
        error = exceptionMessage(e);
    }
    if (says.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(server.scalar(query).toString(), stored);
        return;
    }
    // The message must name the exact place and close by saying that nothing was changed; the
    // count after it checks that claim against the database.
    QVERIFY2(error.contains(says) && error.endsWith(db::notChanged()), qPrintable(error));
    QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM \"group\" WHERE NAME = 'Kept'")).toInt(), 1);
}

QTEST_MAIN(TestServerSafety)
#include "tst_serversafety.moc"
