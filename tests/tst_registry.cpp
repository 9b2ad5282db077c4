/*
 * Checks how settings kept in text files are read and written through registry-like objects, and
 * which data directory follows from them. A test first puts values into the files of its own
 * environment, through helpers, QSettings or by hand, then asks UserReg or locateDataDirectory()
 * what they amount to. UserReg is shared by the tests and created and freed around each one. A key
 * is opened before its values are used, and closed before a test looks at the stored file. The
 * last test starts a data module on a directory that does not exist.
 */
#include "common/Exceptions.h"
#include "common/Paths.h"
#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "platform/lists/MessageBox.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QTest>

class TestRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before each test function and again before each data row, so no row
    // sees a key left open by the one before.
    void init() { createRegistryObjects(); }
    void cleanup() { freeRegistryObjects(); }

    void valueRules();
    void openKeyAccess();
    void handWrittenFile();
    void machineSettingsOfTheDesktop();
    void legacyFileRead();
    // Qt Test pairs a function with its rows by name: location_data() feeds location(), so the two
    // must be renamed together.
    void location_data();
    void location();
    void valueOfAnyType_data();
    void valueOfAnyType();
    void legacyListAsLocation();
    void missingDirectoryHalts();
};

void TestRegistry::valueRules()
{
    TestEnvironment env;
    env.setUser(QStringLiteral("Options"), QStringLiteral("A"), QStringLiteral("7"));
    env.setUser(QStringLiteral("Options"), QStringLiteral("B"), QStringLiteral("seven"));
    env.setUser(QStringLiteral("Options"), QStringLiteral("C"), QStringLiteral("0"));
    QVERIFY(UserReg->openKeyReadOnly(TPrgReg::ProductKey));
    QCOMPARE(UserReg->readInteger(QStringLiteral("Options"), QStringLiteral("A"), 1), 7);
    // "seven" is stored but is no number, so the caller's default of 1 comes back, as it would for
    // a missing value.
    QCOMPARE(UserReg->readInteger(QStringLiteral("Options"), QStringLiteral("B"), 1), 1);
    QCOMPARE(UserReg->readInteger(QStringLiteral("Options"), QStringLiteral("missing"), 3), 3);
    // Any number other than 0 counts as true here, 7 as well as 1. The defaults passed for A and C
    // are the opposite of the expected answers, so a default cannot pass for a stored value.
    QCOMPARE(UserReg->readBool(QStringLiteral("Options"), QStringLiteral("A"), false), true);
    QCOMPARE(UserReg->readBool(QStringLiteral("Options"), QStringLiteral("C"), true), false);
    QCOMPARE(UserReg->readBool(QStringLiteral("Options"), QStringLiteral("B"), true), true);
    QCOMPARE(UserReg->readString(QStringLiteral("Options"), QStringLiteral("missing"), QStringLiteral("d")),
             QStringLiteral("d"));
    // Opened read-only: writing fails.
    QVERIFY_THROWS_EXCEPTION(ERegistryException,
                             UserReg->writeBool(QStringLiteral("Options"), QStringLiteral("A"), true));
}

void TestRegistry::openKeyAccess()
{
    TestEnvironment env;
    env.setUser(QStringLiteral("Options"), QStringLiteral("ShowTipsOnStartup"), QStringLiteral("1"));
    // A read-only open of an existing key leaves read rights behind; OpenKeyAccess must restore them.
    QVERIFY(UserReg->openKeyReadOnly(TPrgReg::ProductKey));
    QCOMPARE(UserReg->access(), RegIniFile::KEY_READ);
    UserReg->closeKey();
    QVERIFY(UserReg->OpenKeyAccess(TPrgReg::ProductKey, true, RegIniFile::KEY_ALL_ACCESS));
    UserReg->writeBool(QStringLiteral("Options"), QStringLiteral("AutoRefresh"), true);
    UserReg->writeInteger(QStringLiteral("Options"), QStringLiteral("RefreshInterval"), 45);
    UserReg->closeKey();
    // A separate QSettings reads the file itself, so the check covers what reached the disk and
    // not what UserReg remembers. A bool is stored as "1" and an integer as its decimal digits.
    QSettings s(RegIniFile::fileFormat(), QSettings::UserScope, QStringLiteral("VornelSoft"),
                QStringLiteral("QX2"));
    QCOMPARE(s.value(QStringLiteral("Options/AutoRefresh")).toString(), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("Options/RefreshInterval")).toString(), QStringLiteral("45"));
    // A missing key is created when asked.
    env.clearRegistry();
    QVERIFY(UserReg->OpenKeyAccess(TPrgReg::ProductKey, true, RegIniFile::KEY_ALL_ACCESS));
    UserReg->writeBool(QStringLiteral("Options"), QStringLiteral("AutoRefresh"), false);
    UserReg->closeKey();
    // Without the create flag a missing key stays closed.
    TPrgReg machine(RegIniFile::Root::LocalMachine);
    // Full access is asked for, so the refusal comes from the create flag alone: nothing in this
    // test has given the machine any settings.
    QVERIFY(!machine.OpenKeyAccess(TPrgReg::ProductKey, false, RegIniFile::KEY_ALL_ACCESS));
}

void TestRegistry::handWrittenFile()
{
    // What an administrator types: backslashes, commas and any letter case, kept as they stand.
    TestEnvironment env;
    QDir().mkpath(env.root() + QStringLiteral("/machine/VornelSoft"));
    QFile f(env.root() + QStringLiteral("/machine/VornelSoft/QX2.conf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The text also has a comment line with an apostrophe, Windows line ends and spaces around one
    // equals sign. Lock=1 makes the machine's values count and DBLocal=0 turns to DBPath, so a
    // line misread among these three would change the directory found.
    f.write("; the classroom's shared folder\r\n[dboptions]\r\nlock=1\r\nDBLOCAL = 0\r\n"
            "DBPath=..\\shared\\data, room 2\r\n");
    f.close();
    // The expected path is worked out from the program's own directory: "..\shared\data, room 2"
    // seen from /opt/qx/ is /opt/shared/data, room 2, with the backslashes turned into slashes.
    QDir up(ProgramPath(QString()));
    up.cdUp();
    QCOMPARE(locateDataDirectory(), up.absolutePath() + QStringLiteral("/shared/data, room 2"));
}

void TestRegistry::machineSettingsOfTheDesktop()
{
    // XDG_CONFIG_DIRS names where a desktop keeps the machine's settings: its first folder holding
    // them wins; none holding them leaves the system's.
    TestEnvironment env;
    // The lambda returns a bool so that its callers can check it; QVERIFY ends in a bare return,
    // which does not compile in a function with a result. Each file gets a different DBPath, so
    // the directory found tells which file was read.
    auto write = [&](const QString &folder, const QByteArray &path) {
        QDir().mkpath(env.root() + folder + QStringLiteral("/VornelSoft"));
        QFile f(env.root() + folder + QStringLiteral("/VornelSoft/QX2.conf"));
        QX_VERIFY(f.open(QIODevice::WriteOnly));
        f.write("[DBOptions]\nLock=1\nDBLocal=0\nDBPath=" + path + "\n");
        return true;
    };
    QVERIFY(write(QStringLiteral("/machine"), "/srv/system"));
    QVERIFY(write(QStringLiteral("/second"), "/srv/second"));
    QVERIFY(write(QStringLiteral("/third"), "/srv/third"));
    // The folder "none" is never created, so the search has to pass over it; "third" also holds
    // settings but comes later, so it must lose to "second".
    const QString dirs = env.root() + QStringLiteral("/none:") + env.root() + QStringLiteral("/second:") +
                         env.root() + QStringLiteral("/third");
    qputenv("XDG_CONFIG_DIRS", dirs.toLocal8Bit());
    QCOMPARE(locateDataDirectory(), QStringLiteral("/srv/second"));
    qputenv("XDG_CONFIG_DIRS", (env.root() + QStringLiteral("/none")).toLocal8Bit());
    QCOMPARE(locateDataDirectory(), QStringLiteral("/srv/system"));
    // The variable belongs to the whole process, and the tests that follow would otherwise look
    // for the machine's settings in this test's folders.
    qunsetenv("XDG_CONFIG_DIRS");
}

void TestRegistry::legacyFileRead()
{
    // A file of the earlier ini format is read until the first write, which carries its values over.
    TestEnvironment env;
    {
        // QSettings writes its file at the latest when it is destroyed, so the inner block ends
        // before UserReg opens the key.
        QSettings old(RegIniFile::legacyFormat(), QSettings::UserScope, QStringLiteral("VornelSoft"),
                      QStringLiteral("QX2"));
        old.setValue(QStringLiteral("Options/AutoRefresh"), QStringLiteral("1"));
        old.setValue(QStringLiteral("DBOptions/DBPath"), QStringLiteral("..\\a, b"));
    }
    QVERIFY(UserReg->openKeyReadOnly(TPrgReg::ProductKey));
    QCOMPARE(UserReg->readString(QStringLiteral("DBOptions"), QStringLiteral("DBPath"), QString()),
             QStringLiteral("..\\a, b"));
    UserReg->closeKey();
    QVERIFY(UserReg->OpenKeyAccess(TPrgReg::ProductKey, true, RegIniFile::KEY_ALL_ACCESS));
    // Section and name are given in lower case on purpose. The value must join the existing
    // [Options] section instead of opening a second one, while the new name keeps the spelling
    // used here.
    UserReg->writeInteger(QStringLiteral("options"), QStringLiteral("refreshinterval"), 30);
    UserReg->closeKey();
    QFile f(env.root() + QStringLiteral("/user/VornelSoft/QX2.conf"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The whole file is compared: the old values are carried over, and the path stands with its
    // single backslash and its comma, neither escaped nor quoted.
    QCOMPARE(text, QStringLiteral(
                       "[DBOptions]\nDBPath=..\\a, b\n\n[Options]\nAutoRefresh=1\nrefreshinterval=30\n"));
}

// Each row: machine values, user values ("name=value" pairs), and the expected directory, in which
// {P} stands for the program's directory with its separator.
void TestRegistry::location_data()
{
    QTest::addColumn<QStringList>("machine");
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QString>("expected");
    // The built-in default keeps its ".\" and backslash as they are. A path that goes through
    // DBPath handling is resolved instead, which is why the row with DBLocal=0 and no DBPath
    // expects {P}data.
    const QString local = QStringLiteral("{P}.\\data");
    QTest::newRow("no keys") << QStringList() << QStringList() << local;
    QTest::newRow("machine key, no lock, no user key")
        << QStringList{"DBLocal=0", "DBPath=/elsewhere/db"} << QStringList() << local;
    QTest::newRow("machine lock applies machine values")
        << QStringList{"Lock=1", "DBLocal=0", "DBPath=/srv/qx/data"} << QStringList{"AllUsers=0", "DBLocal=1"}
        << QStringLiteral("/srv/qx/data");
    // Without a lock the user decides, and AllUsers=1 hands the choice back to the machine's
    // values, so the user's own DBPath is ignored.
    QTest::newRow("user AllUsers takes machine values")
        << QStringList{"DBLocal=0", "DBPath=/srv/qx/data"}
        << QStringList{"AllUsers=1", "DBLocal=0", "DBPath=/home/u/data"} << QStringLiteral("/srv/qx/data");
    // Lock=0 is there to make the machine's key exist. Without any machine key the user's values
    // would not be looked at, as the row "machine key absent" shows.
    QTest::newRow("user relative path resolved")
        << QStringList{"Lock=0"} << QStringList{"DBLocal=0", "DBPath=..\\shared\\data"}
        << QStringLiteral("{UP}shared/data");
    QTest::newRow("DBLocal 0 without DBPath is resolved")
        << QStringList{"Lock=0"} << QStringList{"DBLocal=0"} << QStringLiteral("{P}data");
    // Text that is no number leaves Lock at its default, which does not lock, so the user's path
    // wins over the machine's.
    QTest::newRow("Lock yes is not a number")
        << QStringList{"Lock=yes", "DBLocal=0", "DBPath=/srv/qx/data"}
        << QStringList{"DBLocal=0", "DBPath=/home/u/data"} << QStringLiteral("/home/u/data");
    QTest::newRow("machine key absent: machine defaults")
        << QStringList() << QStringList{"DBLocal=0", "DBPath=/home/u/data"} << local;
    QTest::newRow("user source with user key absent")
        << QStringList{"Lock=0", "DBLocal=0", "DBPath=/srv/qx/data"} << QStringList() << local;
}

void TestRegistry::location()
{
    QFETCH(QStringList, machine);
    QFETCH(QStringList, user);
    QFETCH(QString, expected);
    TestEnvironment env;
    // The name ends at the first equals sign and the rest is the value, even with more of them in
    // it. An empty list makes no call at all, so the key stays absent, which the rows about
    // missing keys need.
    for (const QString &kv : machine)
        env.setMachine(QStringLiteral("DBOptions"), kv.section(QLatin1Char('='), 0, 0),
                       kv.section(QLatin1Char('='), 1));
    for (const QString &kv : user)
        env.setUser(QStringLiteral("DBOptions"), kv.section(QLatin1Char('='), 0, 0),
                    kv.section(QLatin1Char('='), 1));
    const QString program = ProgramPath(QString());
    QDir up(program);
    up.cdUp();
    // The program's directory ends with a separator and absolutePath() does not, so one is added
    // here. For /opt/qx/ the mark {UP} becomes /opt/ and {P} becomes /opt/qx/.
    expected.replace(QLatin1String("{UP}"), up.absolutePath() + QLatin1Char('/'));
    expected.replace(QLatin1String("{P}"), program);
    QCOMPARE(locateDataDirectory(), expected);
}

// Values of an earlier ini file are read as their text, whatever type it gave them (the registry
// on Windows types its values too); a value with no text, or no number, gives the caller's default.
void TestRegistry::valueOfAnyType_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    // The list is joined with a comma and a space into "4, 5", which is no number, so
    // readInteger() gives the 7 that the test passes as its default.
    QTest::newRow("a list, as RefreshInterval=4,5 is read")
        << QVariant(QStringList{QStringLiteral("4"), QStringLiteral("5")}) << "4, 5" << 7;
    QTest::newRow("a number typed as a number") << QVariant::fromValue<qint16>(30) << "30" << 30;
    QTest::newRow("bytes") << QVariant(QByteArray("45")) << "45" << 45;
    QTest::newRow("a date") << QVariant(QDate(2026, 3, 7)) << "2026-03-07" << 7;
    QTest::newRow("a size, which has no text") << QVariant(QSize(1, 2)) << "default" << 7;
}

void TestRegistry::valueOfAnyType()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, text);
    QFETCH(int, number);
    TestEnvironment env;
    {
        QSettings old(RegIniFile::legacyFormat(), QSettings::UserScope, QStringLiteral("VornelSoft"),
                      QStringLiteral("QX2"));
        old.setValue(QStringLiteral("Options/RefreshInterval"), stored);
    }
    QVERIFY(UserReg->openKeyReadOnly(TPrgReg::ProductKey));
    const QString options = QStringLiteral("Options");
    QCOMPARE(UserReg->readString(options, QStringLiteral("RefreshInterval"), QStringLiteral("default")),
             text);
    QCOMPARE(UserReg->readInteger(options, QStringLiteral("RefreshInterval"), 7), number);
    UserReg->closeKey();
    // The first write carries the value over as the text it was read as.
    QVERIFY(UserReg->OpenKeyAccess(TPrgReg::ProductKey, true, RegIniFile::KEY_ALL_ACCESS));
    // Writing another value is enough to carry the old ones over. For the size, which has no text,
    // the default still comes back afterwards.
    UserReg->writeBool(options, QStringLiteral("AutoRefresh"), true);
    QCOMPARE(UserReg->readString(options, QStringLiteral("RefreshInterval"), QStringLiteral("default")),
             text);
}

void TestRegistry::legacyListAsLocation()
{
    // The machine's file of the earlier format, typed by hand: the commas make lists of its values.
    TestEnvironment env;
    // QSettings is asked only for the name of the machine's file, so the test need not know where
    // the earlier format keeps it.
    const QString file = QSettings(RegIniFile::legacyFormat(), QSettings::SystemScope,
                                   QStringLiteral("VornelSoft"), QStringLiteral("QX2"))
                             .fileName();
    writeFile(file, "[DBOptions]\nLock=1\nDBLocal=0\nDBPath=/srv/room 2,data\n");
    // The list's parts are joined again with a comma and a space, so "room 2,data" in the file
    // becomes "room 2, data" in the path.
    QCOMPARE(locateDataDirectory(), QStringLiteral("/srv/room 2, data"));
}

void TestRegistry::missingDirectoryHalts()
{
    TestEnvironment env;
    env.setMachine(QStringLiteral("DBOptions"), QStringLiteral("Lock"), QStringLiteral("1"));
    env.setMachine(QStringLiteral("DBOptions"), QStringLiteral("DBLocal"), QStringLiteral("1"));
    // The test needs this folder to be missing; localPath() turns the backslash form into one the
    // file system can look up.
    QVERIFY(!QDir(localPath(ProgramPath(QStringLiteral(".\\data")))).exists());
    MessageRecorder box(ui::mbOK);
    TDM dm;
    try {
        dm.DataModuleCreate();
        QFAIL("no halt");
    } catch (const EHalt &h) {
        QCOMPARE(h.exitCode(), 0);
    }
    // Just one message is expected, and it shows the directory in its unresolved form, with the
    // ".\" and the backslash.
    QCOMPARE(box.texts, QStringList{QStringLiteral("Nie można otworzyć bazy danych w katalogu %1.")
                                        .arg(ProgramPath(QStringLiteral(".\\data")))});
}

QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
