/*
 * Sets up a scratch copy of the program's surroundings and plays the parts of its users. Settings
 * and, on SQLite, the data go into a temporary folder; on PostgreSQL a database is made for the
 * environment and dropped with it. The usual order is environment, database, test rows, data
 * module, because the settings that createDatabase writes tell the program where its data is.
 * Helpers then answer modal dialogs from a timer, record message boxes, run the command-line tools
 * or hold session locks. Checks return false to the caller, while set-up that cannot go on mostly
 * ends the run through qFatal.
 */
#include "tests/TestSupport.h"

#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/MessageBoxWidget.h"
#include "tests/Schema.h"
#include "views/GroupsForm.h"

#include "common/Exceptions.h"
#include "common/NumericLocale.h"
#include "platform/db/Connection.h"
#include "platform/db/Database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>

// The test programs' QApplication is made by QTest's main: the numeric locale is kept as the
// console's programs keep it, once Qt's start-up has set the user's.
Q_COREAPP_STARTUP_FUNCTION(keepNumericLocaleC)

QString inLocale(const QString &c, const QString &pl, const QString &us)
{
    // The language alone decides, so a country other than Poland or the United States changes
    // nothing. The C locale has no case of its own and takes the default, as would a German one.
    switch (QLocale().language()) {
    case QLocale::Polish:
        return pl;
    case QLocale::English:
        return us;
    default:
        return c;
    }
}

// Must exist before anything opens the settings: QSettings::setPath does not move QSettings
// objects that were made earlier.
TestEnvironment::TestEnvironment()
{
    TGroupsForm::ScenarioFile = QStringLiteral(QX_SCENARIO_ZLB);
    // The machine's settings come from the test's folder only.
    qunsetenv("XDG_CONFIG_DIRS");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path() + QStringLiteral("/user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       m_dir.path() + QStringLiteral("/machine"));
}

TestEnvironment::~TestEnvironment()
{
    // The data module goes before the registry objects, the reverse of the order in which
    // startDataModule makes them.
    delete DM;
    // startDataModule deletes whatever DM points to, so a stale pointer here would be freed twice
    // by the next environment.
    DM = nullptr;
    freeRegistryObjects();
    if (!m_serverDb.isEmpty()) {
        // An exception leaving a destructor would end the whole test program, so a failed drop is
        // only a warning. The drop goes through the administrator's connection because PostgreSQL
        // refuses to drop the database a session is connected to; FORCE ends sessions still open
        // on it.
        try {
            db::openConnection(serverAdmin(), {})
                ->execScript(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_serverDb));
        } catch (const std::exception &e) {
            qWarning("cannot drop the test database %s: %s", qPrintable(m_serverDb), e.what());
        }
    }
}

// Both registry scopes in a folder of their own, and the machine's database options, locked for
// every user, as an administrator would set them.
static void lockDatabaseOptions(const QString &registryDir, const QList<std::pair<QString, QString>> &values)
{
    // Given a TestEnvironment's root, these are the same two folders its constructor chose, so
    // values written with setMachine and setUser stay in force.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, registryDir + QStringLiteral("/user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       registryDir + QStringLiteral("/machine"));
    // The values reach the file at the latest when this object is destroyed at the end of the
    // function.
    QSettings s(RegIniFile::fileFormat(), QSettings::SystemScope, QStringLiteral("VornelSoft"),
                QStringLiteral("QX2"));
    s.setValue(QStringLiteral("DBOptions/Lock"), QStringLiteral("1"));
    for (const auto &[name, value] : values)
        s.setValue(QStringLiteral("DBOptions/") + name, value);
}

void useServerDatabase(const QString &registryDir, const QString &connection)
{
    lockDatabaseOptions(registryDir, {{QStringLiteral("Engine"), QStringLiteral("postgresql")},
                                      {QStringLiteral("Connection"), connection}});
}

void useDataDirectory(const QString &registryDir, const QString &dataDir)
{
    // The path is made absolute so that a program started in another working directory finds the
    // same folder.
    lockDatabaseOptions(registryDir, {{QStringLiteral("DBLocal"), QStringLiteral("0")},
                                      {QStringLiteral("DBPath"), QDir(dataDir).absolutePath()}});
}

ToolRun runTool(const char *variable, const QStringList &args, qint64 fileSizeLimit)
{
    QProcess p;
    // Zero is a real limit, under which no file can grow; only a negative value leaves the child
    // unlimited.
    if (fileSizeLimit >= 0)
        p.setChildProcessModifier([fileSizeLimit] {
            // Going over the limit raises SIGXFSZ, which kills by default. Ignored, a setting that
            // survives the exec, it lets the write fail with an error the tool can handle. All
            // this runs in the child, so the test program's own limit is untouched.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{};
            // The current limits are read first so that only the soft one changes and the hard one
            // is passed back as it was.
            getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = rlim_t(fileSizeLimit);
            setrlimit(RLIMIT_FSIZE, &r);
        });
    p.start(qEnvironmentVariable(variable), args);
    p.waitForFinished(300000);
    // A crashed tool has no meaningful exit code and is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

static void setValue(QSettings::Scope scope, const QString &section, const QString &ident,
                     const QString &value)
{
    QSettings s(RegIniFile::fileFormat(), scope, QStringLiteral("VornelSoft"), QStringLiteral("QX2"));
    s.setValue(section + QLatin1Char('/') + ident, value);
    s.sync();
}

void TestEnvironment::setMachine(const QString &section, const QString &ident, const QString &value)
{
    setValue(QSettings::SystemScope, section, ident, value);
}

void TestEnvironment::setUser(const QString &section, const QString &ident, const QString &value)
{
    setValue(QSettings::UserScope, section, ident, value);
}

void TestEnvironment::clearRegistry()
{
    // Only the files go; the redirection stays, so values written afterwards land in the same
    // folders. The data folder beside them is kept.
    QDir(m_dir.path() + QStringLiteral("/user")).removeRecursively();
    QDir(m_dir.path() + QStringLiteral("/machine")).removeRecursively();
}

bool testOnServer()
{
    return qEnvironmentVariable("QX_TEST_ENGINE") == QLatin1String("postgresql");
}

// Throws when the file cannot be opened. The text is trimmed because serverDatabase appends to it,
// and a line break at the file's end would otherwise land in the middle of the string.
db::Location serverAdmin()
{
    QFile f(qEnvironmentVariable("QX_TEST_PG"));
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("QX_TEST_PG does not name the test server's connection file"));
    db::Location where;
    where.engine = db::Engine::PostgreSQL;
    where.connection = QString::fromUtf8(f.readAll()).trimmed();
    return where;
}

db::Location serverDatabase(const QString &name)
{
    // Extends a string of key=value pairs: "host=h" becomes "host=h dbname=qxt_812_1". The file
    // must therefore use that form and not a URI.
    db::Location where = serverAdmin();
    where.connection += QStringLiteral(" dbname=") + name;
    return where;
}

void TestEnvironment::createDatabase(bool withSchema)
{
    if (!testOnServer()) {
        if (withSchema) createSharedDatabase(dataDir());
        useDataDirectory(root(), dataDir());
        return;
    }
    // The process number keeps test programs running side by side apart, and the counter separates
    // environments within one program: the second one made by process 812 is qxt_812_2.
    static int made = 0;
    // Set before the database is created; from here on the destructor tries to drop it, and IF
    // EXISTS covers a creation that failed. A non-empty name also sends sql and scalar to the
    // server.
    m_serverDb = QStringLiteral("qxt_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    db::openConnection(serverAdmin(), {})->execScript(QStringLiteral("CREATE DATABASE %1").arg(m_serverDb));
    const db::Location where = serverDatabase(m_serverDb);
    m_connection = where.connection;
    if (withSchema) db::openConnection(where, {})->execScript(serverSchemaSql());
    useServerDatabase(root(), m_connection);
}

QStringList TestEnvironment::toolTarget() const
{
    if (m_connection.isEmpty()) return {dataDir()};
    return {QStringLiteral("--engine"), QStringLiteral("postgresql"), QStringLiteral("--connection"),
            m_connection};
}

bool TestEnvironment::sql(const QString &statements)
{
    if (!m_serverDb.isEmpty()) {
        try {
            auto c = db::openConnection(serverDatabase(m_serverDb), {});
            // The script after this one moves four key sequences. With a highest key of 4 it sets
            // 5, and the false argument makes 5 itself the next key handed out; an empty table
            // starts at 1.
            c->execScript(statements);
            // Rows written with their keys leave the key generators behind; set them past the keys.
            c->execScript(QStringLiteral("SELECT setval(pg_get_serial_sequence('\"group\"', 'id_group'), "
                                         "coalesce(max(id_group), 0) + 1, "
                                         "false) FROM \"group\"; "
                                         "SELECT setval(pg_get_serial_sequence('student', 'id_student'), "
                                         "coalesce(max(id_student), 0) + 1, "
                                         "false) FROM student; "
                                         "SELECT setval(pg_get_serial_sequence('results', 'id_result'), "
                                         "coalesce(max(id_result), 0) + 1, "
                                         "false) FROM results; "
                                         "SELECT setval(pg_get_serial_sequence('practice', 'id_practice'), "
                                         "coalesce(max(id_practice), 0) "
                                         "+ 1, false) FROM practice"));
        } catch (const std::exception &e) {
            QX_FAIL(e.what());
        }
        return true;
    }
    sqlite3 *h = nullptr;
    QX_VERIFY(sqlite3_open(QFile::encodeName(dataDir() + QStringLiteral("/qx.db")).constData(), &h) ==
              SQLITE_OK);
    // Waits up to two seconds for a lock held by another connection, such as the data module's,
    // before the statements fail as busy.
    sqlite3_busy_timeout(h, 2000);
    char *err = nullptr;
    const int rc = sqlite3_exec(h, statements.toUtf8().constData(), nullptr, nullptr, &err);
    // Copied before sqlite3_free releases the text; err stays null when there was no error.
    const QString msg = QString::fromUtf8(err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
    // Checked only after the close, because the macro returns from the function and would leave
    // the connection open.
    QX_VERIFY2(rc == SQLITE_OK, qPrintable(msg));
    return true;
}

// Both engines give the value as text, so a test compares with the same string on either. NULL or
// no row gives an invalid QVariant; on SQLite so does a statement that cannot be prepared.
QVariant TestEnvironment::scalar(const QString &query)
{
    if (!m_serverDb.isEmpty()) {
        const QVariant v = db::openConnection(serverDatabase(m_serverDb), {})->scalar(query, {});
        return v.isNull() ? QVariant() : QVariant(v.toString());
    }
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(dataDir() + QStringLiteral("/qx.db")).constData(), &h);
    sqlite3_stmt *st = nullptr;
    QVariant out;
    if (sqlite3_prepare_v2(h, query.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    // Has to come before the close, which SQLite refuses while a statement is open. A null
    // statement is accepted.
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

void TestEnvironment::startDataModule(bool backgroundLists)
{
    if (!UserReg) createRegistryObjects();
    // A second call replaces the data module, which lets a test restart on the same database; the
    // registry objects are kept.
    delete DM;
    DM = new TDM;
    // Set before DataModuleCreate, the start-up that the choice is meant for.
    DM->setBackgroundLoading(backgroundLists);
    DM->DataModuleCreate();
}

// open() usually blocks in the dialog's own event loop, and the timer fires inside that loop to
// run the answer. The checks wait until open() has returned.
bool answerModal(const std::function<void()> &open, const std::function<bool(QWidget &)> &answer)
{
    bool shown = false, held = false, leftOpen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) return;
        // Stopped before the answer runs, since the answer may process events and a further tick
        // would answer the dialog a second time.
        poll.stop();
        shown = true;
        // The answer may close a dialog that frees itself, so it is looked at afterwards only
        // through a guarded pointer.
        QPointer<QWidget> dialog = w;
        held = answer(*w);
        if (!dialog || !dialog->isVisible()) return;
        leftOpen = true;
        if (auto *d = qobject_cast<QDialog *>(dialog.data()))
            d->reject();
        else
            dialog->close();
    });
    // Polled rather than posted once: a command may run events of its own before it shows the dialog.
    poll.start(10);
    open();
    poll.stop();
    QX_VERIFY2(shown, "no modal dialog was shown");
    // A failed answer has already reported its own check, so the one for a dialog left open is not
    // added to it.
    if (!held) return false;
    QX_VERIFY2(!leftOpen, "the dialog was still open after it was answered");
    return true;
}

bool answerModal(const std::function<void()> &open, const QString &button)
{
    return answerModal(open, [&](QWidget &dialog) { return clickButton(dialog, button); });
}

bool clickButton(QWidget &dialog, const QString &button)
{
    auto *b = dialog.findChild<QAbstractButton *>(button);
    QX_VERIFY2(b, qPrintable(QStringLiteral("%1 has no button %2").arg(dialog.objectName(), button)));
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// The handler keeps a pointer to this object, which must stay where it is until destroyed. The
// answer is read at each box, so a test may change it between two boxes.
MessageRecorder::MessageRecorder(int a) : answer(a)
{
    ui::setMessageHandler([this](const ui::MessageRequest &r) {
        texts << r.text;
        return answer;
    });
}

MessageRecorder::~MessageRecorder()
{
    // Clears the handler instead of restoring an earlier one, so recorders cannot be nested.
    ui::setMessageHandler({});
}

WorkstationLogin::WorkstationLogin(const TestEnvironment &env, int student) : process(new QProcess)
{
    // On the test server the workstation holds the server's session lock instead of the byte.
    process->start(qEnvironmentVariable("QXSTATION"), QStringList{QStringLiteral("login")} +
                                                          env.toolTarget() +
                                                          QStringList{QString::number(student)});
    // The constructor returns only once the tool has reported the log-in, so a test can rely on
    // the session at once.
    if (!process->waitForReadyRead(10000) || !process->readAllStandardOutput().startsWith("logged in"))
        qFatal("login failed");
}

WorkstationLogin::~WorkstationLogin()
{
    if (process->state() != QProcess::NotRunning) {
        // Killed outright, the workstation has no chance to log out or tidy up; the wait makes
        // sure the process has ended before the test goes on.
        process->kill();
        process->waitForFinished();
    }
}

namespace {
// The suites see the boxes a teacher would, wherever they come from.
const bool BoxInstalled = (ui::installMessageBox(), true);
} // namespace

// Only the program's Exception type is caught; any other exception passes on to the caller.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

bool startWith(TestEnvironment &env, const QString &setup, bool backgroundLists)
{
    // The rows are written before the data module starts, so its first reading already finds them.
    env.createDatabase();
    QX_VERIFY(env.sql(setup));
    env.startDataModule(backgroundLists);
    return true;
}

HeldSessions::HeldSessions(const TestEnvironment &env, const QList<int> &students)
{
    db::Database database(nullptr, QStringLiteral("held"));
    database.setLocation(testOnServer() ? db::Location::onServer(env.connection())
                                        : db::Location::inDirectory(env.dataDir()));
    for (int student : students) {
        // An empty result means that the lock is taken elsewhere. The locks gathered here are let
        // go with this object.
        m_held.push_back(database.holdSession(student));
        if (!m_held.back()) qFatal("the session of student %d is held already", student);
    }
}

qint64 fileNumber(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    // Opened read-only, a missing file is not created: preparing then fails and the result stays
    // -1. A stored -1 looks the same, and NULL reads as 0.
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *s = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    // For "a/b/c.txt" this makes a/b. Its result needs no check, as the open below fails when the
    // folder is missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

ReadOnlyFolder::ReadOnlyFolder(const QString &dir) : m_dir(QFile::encodeName(dir))
{
    // Linux ignores the read-only flag while making a bind mount, so two steps are needed: the
    // first makes the folder a mount of its own, the second turns just that mount read-only. If
    // the second fails, the first is undone.
    if (::mount(m_dir.constData(), m_dir.constData(), nullptr, MS_BIND, nullptr) != 0) return;
    m_ok = ::mount(nullptr, m_dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    if (!m_ok) ::umount2(m_dir.constData(), MNT_DETACH);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // Runs only when the constructor's mount stands, so no other mount on the folder is taken
    // away. Detaching works even while files in it are open.
    if (m_ok) ::umount2(m_dir.constData(), MNT_DETACH);
}

ProgressCanceller::ProgressCanceller(int atValue) : m_timer(std::make_unique<QTimer>())
{
    m_timer->setInterval(10);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this, atValue] {
        // A value other than zero doubles as the mark that a window has been cancelled.
        if (shownAt) return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<QProgressDialog *>(w);
            // With the default of 3, a window at 2 is passed over; if it shows 5 at the next tick,
            // it is cancelled and shownAt becomes 5.
            if (!window || !window->isVisible() || window->value() < atValue) continue;
            // Value and label are read before the click, because cancelling resets the dialog.
            shownAt = window->value();
            label = window->labelText();
            QTest::mouseClick(window->findChild<QPushButton *>(), Qt::LeftButton);
        }
    });
    m_timer->start();
}

// Defined here, where QTimer is a complete type; the header only declares it, and the unique_ptr
// cannot delete it there.
ProgressCanceller::~ProgressCanceller() = default;

void ProgressCanceller::stop()
{
    m_timer->stop();
}

// Each row follows from its number: row 5 belongs to student 2 (1 + 5 % 4), with cpm 105, lesson=5
// and 5 errors. All rows share one date, and "desc" is quoted because it is an SQL keyword.
const char FortyThousandRuns[] = R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
INSERT INTO practice (id_student, cpm, count, accuracy, parameters, duration, errors, "desc", date)
SELECT 1 + i % 4, 100 + i % 50, 1000, 90, 'lesson=' || (i % 10), 300, i % 7, 'Ćwiczenie', '2026-10-01 09:15:00'
FROM n;
)";
