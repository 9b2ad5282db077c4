#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>
#include <functional>
#include <memory>

class QProcess;
class QTimer;
class QWidget;

// QVERIFY, QVERIFY2, QCOMPARE and QFAIL for a helper that returns whether its checks held: the
// failure is reported where it happened and the helper returns false, so that the caller's
// QVERIFY(helper()) stops the test there.
#define QX_VERIFY(statement)                                                                                 \
    do {                                                                                                     \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__)) return false; \
    } while (false)
#define QX_VERIFY2(statement, description)                                                                   \
    do {                                                                                                     \
        if (statement) {                                                                                     \
            if (!QTest::qVerify(true, #statement, static_cast<const char *>(description), __FILE__,          \
                                __LINE__))                                                                   \
                return false;                                                                                \
        } else if (!QTest::qVerify(false, #statement, static_cast<const char *>(description), __FILE__,      \
                                   __LINE__)) {                                                              \
            return false;                                                                                    \
        }                                                                                                    \
    } while (false)
#define QX_COMPARE(actual, expected)                                                                         \
    do {                                                                                                     \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) return false;        \
    } while (false)
#define QX_FAIL(message)                                                                                     \
    do {                                                                                                     \
        QTest::qFail(static_cast<const char *>(message), __FILE__, __LINE__);                                \
        return false;                                                                                        \
    } while (false)

// Whether the tests run on a PostgreSQL server: QX_TEST_ENGINE is "postgresql", and QX_TEST_PG names
// the file that holds a superuser's connection string to the test server.
bool testOnServer();

// What a test expects in the locale it runs under, written out for each: the C locale, Polish
// (pl_PL) and American English (en_US).
QString inLocale(const QString &c, const QString &pl, const QString &us);

// A private registry (both scopes redirected into a temporary folder) and a data directory made
// from the shared schema, with the data module pointed at it. On the test server, the database is
// one of its own there, dropped at the end.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
    // Writes a value below the product key: machine scope or user scope.
    void setMachine(const QString &section, const QString &ident, const QString &value);
    void setUser(const QString &section, const QString &ident, const QString &value);
    void clearRegistry();
    // Points the user's location at dataDir() and creates the database there (on the server: a new
    // database, and the settings naming it). Without the schema, the database is left for a tool to
    // make: no file in the folder, no tables on the server.
    void createDatabase(bool withSchema = true);
    // The server database's connection string; empty on SQLite.
    QString connection() const { return m_connection; }
    // How the tools are told this database: the data directory, or the server's options.
    QStringList toolTarget() const;
    // Runs statements on the database through a connection of its own; false (and the test failed)
    // when they fail.
    [[nodiscard]] bool sql(const QString &statements);
    QVariant scalar(const QString &query);
    // Creates DM (and the registry objects) and runs its start-up; the large lists are read on
    // another thread when asked, as the program does.
    void startDataModule(bool backgroundLists = false);

private:
    QTemporaryDir m_dir;
    QString m_serverDb;
    QString m_connection;
};

// Points both registry scopes into a folder of their own and the machine-wide location at a data
// directory, as an administrator would.
void useDataDirectory(const QString &registryDir, const QString &dataDir);
// The same for a database on a server.
void useServerDatabase(const QString &registryDir, const QString &connection);
namespace db {
struct Location;
}
// The test server as its superuser, and one of its databases.
db::Location serverAdmin();
db::Location serverDatabase(const QString &name);

// A program run to its end.
struct ToolRun {
    int code;
    QByteArray out, err;
};
// Runs the program named by an environment variable (QXSTATION, QXARC, QXADMIN) with the arguments.
// With a file size limit, files it writes fail beyond that many bytes, as on a nearly full disk.
ToolRun runTool(const char *variable, const QStringList &args, qint64 fileSizeLimit = -1);

// A workstation that logs a student of the active group in (qxstation login) and holds the session
// until it is destroyed; ends the test run when the log-in fails.
struct WorkstationLogin {
    WorkstationLogin(const TestEnvironment &env, int student);
    ~WorkstationLogin();
    std::unique_ptr<QProcess> process;
};

// The first column of a statement's first row on a database file, read by the engine itself; -1
// when there is none.
qint64 fileNumber(const QString &file, const char *sql);

// The message of the program's own error that the call throws, or "<no error>".
QString errorOf(const std::function<void()> &call);
// A database made from the statements, with the data module started on it.
[[nodiscard]] bool startWith(TestEnvironment &env, const QString &setup, bool backgroundLists = false);

// Holds students' session locks as their workstations would, without writing a row: the sessions
// rows a test writes for them are then sessions a workstation holds. Ends the test run when one is
// held already.
class HeldSessions {
public:
    HeldSessions(const TestEnvironment &env, const QList<int> &students);

private:
    std::vector<std::shared_ptr<void>> m_held;
};

// A file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);
// Writes a file, with the folders above it; ends the test run when that fails.
void writeFile(const QString &path, const QByteArray &data);

// Runs open(), which shows a modal dialog, and answers the dialog once it is shown: answer may read
// it and type into it, then closes it, mostly by a button; it returns whether its checks held
// (QX_VERIFY). A dialog the answer left open is rejected, so that the test goes on to fail rather
// than wait for a user. True when a dialog was shown, the answer's checks held and it closed the
// dialog.
[[nodiscard]] bool answerModal(const std::function<void()> &open,
                               const std::function<bool(QWidget &dialog)> &answer);
// The same, answered by a click on its button of that object name (a message's "Yes", "OK", ...).
[[nodiscard]] bool answerModal(const std::function<void()> &open, const QString &button);
// Clicks a dialog's button of that object name, as a user does; false when it has none.
[[nodiscard]] bool clickButton(QWidget &dialog, const QString &button);

// Forty thousand practice runs of students 1 to 4: a list whose report has over a thousand pages.
extern const char FortyThousandRuns[];

// A user who stops a long job: presses Cancel in the first progress window that shows a value of
// AtValue or more, and keeps what the window then said.
class ProgressCanceller {
public:
    explicit ProgressCanceller(int atValue = 3);
    ~ProgressCanceller();
    void stop();

    int shownAt = 0;
    QString label;

private:
    std::unique_ptr<QTimer> m_timer;
};

// Answers every message box with a fixed button and keeps what it was asked.
struct MessageRecorder {
    explicit MessageRecorder(int answer);
    ~MessageRecorder();
    QStringList texts;
    int answer;
};

class TfmMain;
class QToolButton;

// The tool bar button of a command; none when no tool bar shows it.
QToolButton *toolButton(TfmMain &main, const char *action);

// A folder that nobody, root included, may change while this lives: a read-only bind mount of it
// onto itself. Only root can make one; ok() says whether it was made.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &dir);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    bool ok() const { return m_ok; }

private:
    QByteArray m_dir;
    bool m_ok = false;
};

// The console as a user sees it: a database from the given statements, the data module and the
// main window shown; the page forms go with it. Ends the test run when it cannot be set up, as
// nothing is left to test then.
struct ConsoleFixture {
    TestEnvironment env;
    std::unique_ptr<TfmMain> main;
    // BeforeStart runs once the database is made, before the data module connects.
    explicit ConsoleFixture(const QString &setup, const QString &scenarioFile = QString(),
                            bool backgroundLists = false,
                            const std::function<void(TestEnvironment &)> &beforeStart = {});
    ~ConsoleFixture();
    void pickTab(int index);
};
