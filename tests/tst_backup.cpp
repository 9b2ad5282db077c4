/*
 * Runs the backup and restore of the database through library calls, the command line tools and
 * the console's menu, then judges them by the files they leave behind. A typical test makes a data
 * directory with demoData, notes its fingerprint or raw bytes, runs an operation that succeeds, is
 * refused, cancelled or killed, and compares the result with the noted state. A restore is
 * expected to move the replaced database to qx.db.bak, and a refused or cancelled one to change
 * nothing. The tests share one temporary directory and stay apart by using their own names in it.
 */
#include "app/MainWindow.h"
#include "app/MessageLabel.h"
#include "app/MsgDialog.h"
#include "app/ProgressForm.h"
#include "archive/ZLBArchive.h"
#include "archive/ZlibCodec.h"
#include "common/Paths.h"
#include "data/Backup.h"
#include "data/DataModule.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "tests/TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every row of every table, in a hash: two databases with the same rows have the same print.
QByteArray fingerprint(const QString &file)
{
    sqlite3 *db = nullptr;
    // Without the create flag a missing file is an error here, not a new empty database.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // A failed open usually still hands back a handle that has to be closed; closing a null
        // one does nothing.
        sqlite3_close(db);
        // This text can't equal a hex digest, so a file that does not open never matches one that
        // does.
        return "<cannot open>";
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QStringList tables;
    sqlite3_stmt *s = nullptr;
    // Sorting by name makes the hash independent of the order in which the tables were created.
    // Indexes and triggers stay out of it, so two files may differ in those and still match.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    for (const QString &t : std::as_const(tables)) {
        // The name goes in as well, so that an empty table still counts.
        hash.addData(t.toUtf8());
        // The quotes are needed because one table is called group, an SQL keyword. The fixed row
        // order makes equal contents give equal hashes.
        const QByteArray sql = "SELECT * FROM \"" + t.toUtf8() + "\" ORDER BY rowid";
        // A failed prepare sets s to null, so there is nothing to finalize before going on to the
        // next table.
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) continue;
        while (sqlite3_step(s) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // An SQL NULL comes back as a null pointer. It gets a text of its own, so that
                // NULL and an empty string hash differently.
                const char *v = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
                hash.addData(v ? QByteArray(v) : QByteArray("<null>"));
                // The separator keeps neighbouring values apart: ab and c give ab|c|, while a and
                // bc give a|bc|.
                hash.addData("|");
            }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return hash.result().toHex();
}

// A data directory with the demo classroom and as many practice runs.
QString demoData(const QString &dir, int practice)
{
    const ToolRun r = runTool("QXSTATION", {"init", dir, "--practice", QString::number(practice)});
    // qFatal ends the whole program. The QVERIFY macros return without a value, so they can't be
    // used in a function that returns a string.
    if (r.code != 0) qFatal("qxstation init: %s", r.err.constData());
    return dir + QStringLiteral("/qx.db");
}

// Files left in a folder besides the database, its set-aside copy and the session lock file.
QStringList leftovers(const QString &dir)
{
    // Hidden names and folders are listed too, so a dot file or a working directory left behind
    // fails the caller's check.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Removing a name that is absent does nothing, so callers learn nothing here about whether
    // qx.db.bak exists and have to check that themselves. A qx.db-journal is not taken out and
    // counts as a leftover.
    names.removeAll(QStringLiteral("qx.db"));
    names.removeAll(QStringLiteral("qx.db.bak"));
    names.removeAll(QStringLiteral("locks.lck"));
    return names;
}

// Every member inflates and matches its CRC.
bool verifies(const QString &archive)
{
    // An archive that can't be opened or has a bad member raises an Exception, which becomes
    // false, so that callers can put the result straight into QVERIFY.
    try {
        TZLBArchive a;
        a.OpenArchive(archive);
        for (int i = 0; i < a.FileCount(); ++i)
            a.VerifyFile(i);
        // An archive without members passes the loop above untouched; the count of exactly one
        // refuses it here.
        return a.FileCount() == 1 && a.fileInfo(0).fileName() == QLatin1String("qx.db");
    } catch (const Exception &) {
        return false;
    }
}

// Answers the confirmation that the command asks with Button, keeping its text.
[[nodiscard]] bool answerConfirmation(QAction *command, const QString &button, QString *text)
{
    // The first function brings up the dialog, the second is handed that dialog to answer it.
    return answerModal([command] { command->trigger(); },
                       [&](QWidget &dialog) {
                           auto *label = dialog.findChild<MessageLabel *>();
                           QX_VERIFY(label);
                           *text = label->text();
                           // The text is taken before this click, because the click may end the
                           // dialog and its label with it.
                           return clickButton(dialog, button);
                       });
}

// An archive of the given members, each a name and its bytes.
void archiveOf(const QString &file, const QList<QPair<QString, QByteArray>> &members)
{
    // The source files exist only until this function returns; by then their bytes have to be in
    // the archive.
    QTemporaryDir src;
    QStringList files;
    for (const auto &m : members) {
        writeFile(src.filePath(m.first), m.second);
        files << src.filePath(m.first);
    }
    TZLBArchive a;
    a.CreateArchive(file);
    // An empty list has to count as written too, since the empty archive case passes no members.
    if (!a.AddFiles(files)) qFatal("archive not written");
}
} // namespace

// Qt Test calls each private slot as a test, in the order declared here. A slot ending in _data
// fills the rows for the test of the same name, which then runs once for each row.
class TestBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void backupFileName();
    void backupWhileWorkstationsWrite();
    void backupAndRestoreRoundTrip();
    void damagedArchivesRefused_data();
    void damagedArchivesRefused();
    void fullDisk();
    void restoredDatabaseKeepsItsJournal();
    void cancelLeavesNothing();
    void killedAtRandomMoments();
    void cutOffWhileLaidIn_data();
    void cutOffWhileLaidIn();
    void openConnectionsReadTheRestoredSchema();
    void progressFormCancelsUntilReplacing();
    void commandsFromTheMenu();
    void unsoundTargetsAndSources();
    void restoreNeedsRoomFirst();
    void stoppedBySignal();

private:
    // Lives as long as the test object, so the files of earlier tests are still there when a later
    // one runs. A new test needs names that no other test uses.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestBackup::backupFileName()
{
    // Parts with one digit are padded: 7 March 2005, 14:05:09 becomes 2005_03_07_14_05_09. With a
    // fixed width, names sort in the order of their times.
    QCOMPARE(MakeBackupFileName(QDateTime(QDate(2005, 3, 7), QTime(14, 5, 9))),
             QStringLiteral("qx_2005_03_07_14_05_09.qxd"));
    // Midnight is written out as zeros, not dropped.
    QCOMPARE(MakeBackupFileName(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0))),
             QStringLiteral("qx_2026_12_15_00_00_00.qxd"));
}

// Starts a simulation that writes all the while, waits for its first new row, notes the highest
// ids, and only then takes the backup. Rows up to those ids were committed before the backup
// began, so they have to be in it; later ones may or may not be.
void TestBackup::backupWhileWorkstationsWrite()
{
    // Large enough that the snapshot takes several copy steps, between which the workstations write.
    const QString dir = path("live");
    const QString db = demoData(dir, 150000);
    // Twenty workstations need twenty students in the active group.
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &h);
    // The group id is read from config, so the new students land in whichever group is active.
    for (int i = 0; i < 20; ++i)
        sqlite3_exec(
            h,
            "INSERT INTO student (ID_GROUP, NAME) SELECT CAST(value AS INTEGER), 'Uczeń' FROM config "
            "WHERE param = 'id_group'",
            nullptr, nullptr, nullptr);
    sqlite3_close(h);
    QProcess sim;
    sim.start(qEnvironmentVariable("QXSTATION"),
              {"simulate", dir, "--workstations", "20", "--seconds", "6", "--rate", "4"});
    QVERIFY(sim.waitForStarted());
    // Rows committed before the backup begins must all be in it.
    QElapsedTimer clock;
    clock.start();
    const qint64 practiceBefore = fileNumber(db, "SELECT count(*) FROM practice");
    // Waits until the simulation has committed at least one run, for 60 seconds at most. The
    // QVERIFY2 below tells a real start from a timeout.
    while (fileNumber(db, "SELECT count(*) FROM practice") == practiceBefore && clock.elapsed() < 60000)
        QThread::msleep(50);
    // Has to be read before the backup starts. Taken afterwards, it could include rows that the
    // snapshot had no duty to hold.
    const qint64 lastPractice = fileNumber(db, "SELECT max(ID_PRACTICE) FROM practice");
    const qint64 lastResult = fileNumber(db, "SELECT max(id_result) FROM results");
    QVERIFY2(fileNumber(db, "SELECT count(*) FROM practice") > practiceBefore,
             "the workstations never wrote");
    const QString file = path("live.qxd");
    const SnapshotStats stats = backupDatabase(dir, file, {});
    // The counts from the live file further down are taken after the writers have ended, so they
    // no longer move.
    QVERIFY(sim.waitForFinished(120000));
    const QByteArray report = sim.readAllStandardOutput() + sim.readAllStandardError();
    QVERIFY2(sim.exitCode() == 0, report.constData());
    // The leading space matters: without it, a report of 10 records lost would match as well.
    QVERIFY2(report.contains(" 0 records lost"), report.constData());
    QVERIFY(stats.pages > 0);

    // The archive is checked twice, by the library in this process and by the separate tool.
    QVERIFY(verifies(file));
    QCOMPARE(runTool("QXARC", {"verify", file}).code, 0);
    const QString copy = path("live-check");
    QDir().mkpath(copy);
    // Restores into a folder that has no database yet, so the live one stays available for the
    // comparison.
    restoreDatabase(file, copy, {});
    const QString restored = copy + QStringLiteral("/qx.db");
    // checkDatabase returns a list of problems; an empty list means that it found none.
    QCOMPARE(checkDatabase(restored), QStringList());
    // The restore gives exactly the backup's rows.
    {
        // The block closes the file at its end, so that buffered bytes are on disk before
        // fingerprint opens it.
        QFile member(path("live-member.db"));
        QVERIFY(member.open(QIODevice::WriteOnly));
        TZLBArchive a;
        a.OpenArchive(file);
        a.ExtractFileToStream(&member, QStringLiteral("qx.db"));
    }
    // Compared with the archive's member and not with the live file, which went on changing after
    // the snapshot.
    QCOMPARE(fingerprint(restored), fingerprint(path("live-member.db")));
    // If the highest id noted was 150010, runs 1 to 150010 are counted on both sides and run
    // 150011 on neither. The temporary byte arrays live to the end of the full expression, so the
    // pointers stay valid during the calls.
    QCOMPARE(fileNumber(restored, QStringLiteral("SELECT count(*) FROM practice WHERE ID_PRACTICE <= %1")
                                      .arg(lastPractice)
                                      .toUtf8()
                                      .constData()),
             fileNumber(db, QStringLiteral("SELECT count(*) FROM practice WHERE ID_PRACTICE <= %1")
                                .arg(lastPractice)
                                .toUtf8()
                                .constData()));
    QCOMPARE(fileNumber(restored, QStringLiteral("SELECT count(*) FROM results WHERE id_result <= %1")
                                      .arg(lastResult)
                                      .toUtf8()
                                      .constData()),
             fileNumber(db, QStringLiteral("SELECT count(*) FROM results WHERE id_result <= %1")
                                .arg(lastResult)
                                .toUtf8()
                                .constData()));
    // The simulation and the backup have both ended, so no journal or working file may be left
    // beside the live database.
    QCOMPARE(leftovers(dir), QStringList());
}

// Follows three states of one database. Each restore has to bring back the first state and leave
// the state it replaced in the .bak file: first the second state, then the third.
void TestBackup::backupAndRestoreRoundTrip()
{
    const QString dir = path("trip");
    const QString db = demoData(dir, 3000);
    const QByteArray first = fingerprint(db);
    const QString file = path("trip.qxd");
    backupDatabase(dir, file, {});
    // A backup under an existing name replaces it whole.
    writeFile(path("trip2.qxd"), "an older file the user chose to overwrite");
    backupDatabase(dir, path("trip2.qxd"), {});
    QVERIFY(verifies(path("trip2.qxd")));

    runTool("QXSTATION", {"results", dir, "5"});
    const QByteArray second = fingerprint(db);
    // Makes sure that the tool changed something; otherwise the restore below would prove nothing.
    QVERIFY(second != first);
    restoreDatabase(file, dir, {});
    QCOMPARE(fingerprint(db), first);
    // The set-aside copy holds what was live just before the restore, not what the archive holds.
    QCOMPARE(fingerprint(db + ".bak"), second);
    // A second restore replaces the first one's set-aside copy.
    backupDatabase(dir, path("trip3.qxd"), {});
    runTool("QXSTATION", {"practice", dir, "6"});
    const QByteArray third = fingerprint(db);
    restoreDatabase(file, dir, {});
    QCOMPARE(fingerprint(db), first);
    QCOMPARE(fingerprint(db + ".bak"), third);
    QCOMPARE(checkDatabase(db), QStringList());
    QCOMPARE(leftovers(dir), QStringList());
    QCOMPARE(runTool("QXADMIN", {"check", dir}).code, 0);
    // Working files that a killed backup left over a day ago are named, never removed.
    const QString stale = path("ZLB~trip.qxd~0badf00d.tmp");
    writeFile(stale, "left by a killed backup");
    {
        QFile f(stale);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The time can be set only on an open file. Three days back is well beyond the one day
        // that the message speaks of.
        QVERIFY(
            f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
    }
    const ToolRun r = runTool("QXADMIN", {"backup", dir, path("trip4.qxd")});
    QCOMPARE(r.code, 0);
    QVERIFY2(
        r.out.contains(QByteArray(QByteArray("stale temporary file, over a day old: ") + stale.toUtf8())),
        r.out.constData());
    QVERIFY(QFileInfo::exists(stale));
    QFile::remove(stale);
}

// Each row names a way to spoil an archive and a part of the message that the refusal has to
// contain. The kind picks the branch in the test, where an unknown kind ends up as the empty
// archive.
void TestBackup::damagedArchivesRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated") << "truncated"
                               << "cannot be read as a backup";
    QTest::newRow("CRC error") << "crc"
                               << "its member qx.db fails the CRC check";
    QTest::newRow("not a database") << "text"
                                    << "is not sound";
    QTest::newRow("integrity check fails") << "corrupt"
                                           << "is not sound";
    QTest::newRow("tables missing") << "schema"
                                    << "the table results is missing";
    QTest::newRow("a trigger of its own") << "trigger"
                                          << "it has the trigger wipe, which the shared schema does not";
    QTest::newRow("old table files only") << "old"
                                          << "table files of an older version";
    QTest::newRow("empty archive") << "empty"
                                   << "holds no qx.db";
}

// Builds one unfit archive for each row and tries to restore it, first by a direct call and then
// with the tool. Both have to refuse it with the same reason and leave the live database byte for
// byte as it was.
void TestBackup::damagedArchivesRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // The row's name becomes the folder name, so that each row works on a fresh data directory.
    const QString dir = path(QStringLiteral("refuse/") + QTest::currentDataTag());
    const QString db = demoData(dir, 2000);
    const QByteArray before = readFile(db);
    const QString file = dir + QStringLiteral(".qxd");
    QByteArray good = readFile(db);
    if (kind == QLatin1String("truncated") || kind == QLatin1String("crc")) {
        backupDatabase(dir, file, {});
        QByteArray bytes = readFile(file);
        if (kind == QLatin1String("truncated")) {
            // Keeps the first half: of 1000 bytes, 0 to 499 remain, and the archive's last 36
            // bytes are gone.
            bytes.chop(bytes.size() / 2);
        } else {
            // An exclusive or with a value other than zero changes the byte whatever it was.
            bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x55);
            // The sum over everything but the last 36 bytes is computed anew and stored right
            // behind that part, lowest byte first. In a file of 1000 bytes it covers 0 to 963 and
            // goes into 964 to 967. That sum then agrees with the changed bytes, so the refusal
            // has to come from the member's own CRC, as the expected message says.
            const quint32 crc = zlibcodec::crc32(0, bytes.constData(), bytes.size() - 36);
            for (int i = 0; i < 4; ++i)
                bytes[bytes.size() - 36 + i] = char(crc >> (8 * i));
        }
        QFile::remove(file);
        writeFile(file, bytes);
    } else if (kind == QLatin1String("text")) {
        archiveOf(file, {{"qx.db", "this is not a database"}});
    } else if (kind == QLatin1String("corrupt")) {
        // Overwrites 9000 bytes from the middle on: in a file of 400000 bytes, 200000 to 208999.
        // The header at the start stays intact, so the file still looks like a database. It has to
        // be at least 18000 bytes long, or the loop would run past its end.
        for (qsizetype i = good.size() / 2; i < good.size() / 2 + 9000; ++i)
            good[i] = char(0x5a);
        archiveOf(file, {{"qx.db", good}});
    } else if (kind == QLatin1String("schema")) {
        const QString other = path(QStringLiteral("refuse/small.db"));
        sqlite3 *h = nullptr;
        sqlite3_open(QFile::encodeName(other).constData(), &h);
        // A sound database with a single table, so that the refusal comes from the comparison of
        // the schema and not from the integrity check.
        sqlite3_exec(h, "CREATE TABLE \"group\" (ID_GROUP INTEGER, NAME VARCHAR(40), DATE VARCHAR(10))",
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
        archiveOf(file, {{"qx.db", readFile(other)}});
    } else if (kind == QLatin1String("trigger")) {
        const QString other = path(QStringLiteral("refuse/trigger.db"));
        // The copy has the full schema and all rows, so the added trigger is its only difference
        // from the live database.
        QFile::copy(db, other);
        sqlite3 *h = nullptr;
        sqlite3_open(QFile::encodeName(other).constData(), &h);
        // After a restore, the first result saved would empty the student table, although the file
        // itself is sound.
        sqlite3_exec(h, "CREATE TRIGGER wipe AFTER INSERT ON results BEGIN DELETE FROM student; END", nullptr,
                     nullptr, nullptr);
        sqlite3_close(h);
        archiveOf(file, {{"qx.db", readFile(other)}});
    } else if (kind == QLatin1String("old")) {
        // Both members are readable, but neither is called qx.db; the message has to name the
        // older version, not just the absent member.
        archiveOf(file, {{"student.dat", "old"}, {"student.idx", "old"}});
    } else {
        archiveOf(file, {});
    }
    const QString error = errorOf([&] { restoreDatabase(file, dir, {}); });
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(readFile(db) == before);
    // Needs a check of its own, because leftovers passes over this name. A refused restore must
    // not get as far as setting the live file aside.
    QVERIFY(!QFileInfo::exists(db + ".bak"));
    QCOMPARE(leftovers(dir), QStringList());
    // The tool says the same and fails.
    const ToolRun r = runTool("QXADMIN", {"restore", file, dir, "--yes"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    QVERIFY(readFile(db) == before);
}

// Runs the tool under limits that make its writing fail partway. A failed backup may leave no file
// at its target, and a failed restore has to leave the live database unchanged.
void TestBackup::fullDisk()
{
    const QString dir = path("full");
    const QString db = demoData(dir, 20000);
    const QByteArray before = readFile(db);
    QDir().mkpath(path("full-out"));
    // The snapshot itself does not fit.
    ToolRun r = runTool("QXADMIN", {"backup", dir, path("full-out/b.qxd")}, 1000000);
    QCOMPARE(r.code, 1);
    // Either text will do: No space left on device is the system's message for ENOSPC, File too
    // large the one for EFBIG.
    QVERIFY2(r.err.contains("No space left on device") || r.err.contains("File too large"),
             r.err.constData());
    QCOMPARE(QDir(path("full-out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());

    // The restore cannot unpack or cannot write the database: it stays as it was.
    const QString file = path("full.qxd");
    QCOMPARE(runTool("QXADMIN", {"backup", dir, file}).code, 0);
    // Makes the live database differ from the backup, so that an untouched file can be told from a
    // restored one.
    runTool("QXSTATION", {"results", dir, "5"});
    const QByteArray changed = readFile(db);
    // The second limit leaves room for a file of the original database's size and 4096 bytes more,
    // so the failure can come at a later step than with the first.
    for (qint64 limit : {qint64(1000000), qint64(before.size() + 4096)}) {
        r = runTool("QXADMIN", {"restore", file, dir, "--yes"}, limit);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("File too large") || r.err.contains("No space left on device") ||
                     r.err.contains("disk"),
                 r.err.constData());
        QVERIFY(readFile(db) == changed);
        QCOMPARE(checkDatabase(db), QStringList());
        // A failed run may already have put a copy aside. Removing it lets the next limit start
        // from the same files.
        QFile::remove(db + ".bak");
        QCOMPARE(leftovers(dir), QStringList());
    }
}

void TestBackup::restoredDatabaseKeepsItsJournal()
{
    // A backup's copy in write-ahead mode would carry that mode into the live file; the data
    // directory may be a network share, so the live database keeps its rollback journal.
    const QString dir = path("wal");
    const QString db = demoData(dir, 1000);
    const QString other = path("wal-copy.db");
    QFile::copy(db, other);
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(other).constData(), &h);
    // The added group marks the data: finding it after the restore shows that the archive's rows
    // arrived, although its journal mode did not.
    sqlite3_exec(h, "PRAGMA journal_mode = WAL; INSERT INTO \"group\" (NAME) VALUES ('WAL')", nullptr,
                 nullptr, nullptr);
    // Closing the last connection writes the log back into the main file, so reading that one file
    // below gives the new group as well.
    sqlite3_close(h);
    archiveOf(path("wal.qxd"), {{"qx.db", readFile(other)}});
    restoreDatabase(path("wal.qxd"), dir, {});
    sqlite3_open(QFile::encodeName(db).constData(), &h);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(h, "PRAGMA journal_mode", -1, &s, nullptr);
    QCOMPARE(sqlite3_step(s), SQLITE_ROW);
    // The byte array takes a copy, since SQLite's text is gone once the statement is finalized.
    const QByteArray mode = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(h);
    // Delete is SQLite's name for the rollback journal that is removed at the end of each
    // transaction.
    QCOMPARE(mode, QByteArray("delete"));
    QCOMPARE(fileNumber(db, "SELECT count(*) FROM \"group\" WHERE NAME = 'WAL'"), 1);
}

// Cancels from inside the progress callback when a given stage is reported, so the stop falls in
// that stage without any timing. Two stages of a backup and two of a restore are tried; each has
// to end in EAbort with the earlier files as they were.
void TestBackup::cancelLeavesNothing()
{
    // Large enough that the copy takes several steps, so the cancel lands between them.
    const QString dir = path("cancel");
    const QString db = demoData(dir, 150000);
    const QByteArray before = readFile(db);
    QDir().mkpath(path("cancel-out"));
    for (const QString &stage : {QStringLiteral("Copying the database"), QStringLiteral("Compressing")}) {
        std::atomic<bool> cancel{false};
        BackupProgress p;
        p.cancel = &cancel;
        p.report = [&](const QString &s, int) {
            if (s == stage) cancel = true;
        };
        QVERIFY_THROWS_EXCEPTION(EAbort, backupDatabase(dir, path("cancel-out/c.qxd"), p));
        QCOMPARE(QDir(path("cancel-out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }
    backupDatabase(dir, path("cancel.qxd"), {});
    // Stands for the copy from an earlier restore. Its odd content shows whether a cancelled
    // restore replaced it.
    writeFile(db + ".bak", "the copy an earlier restore kept");
    std::atomic<bool> cancel{false};
    BackupProgress p;
    p.cancel = &cancel;
    for (const QString &stage :
         {QStringLiteral("Checking the database"), QStringLiteral("Setting the current database aside")}) {
        // Set anew in each round, because the function refers to the loop's stage variable, which
        // ends with the round.
        p.report = [&](const QString &s, int) {
            if (s == stage) cancel = true;
        };
        // The flag is still set from the round before; left so, it could stop the restore before
        // it reached the stage under test.
        cancel = false;
        QVERIFY_THROWS_EXCEPTION(EAbort, restoreDatabase(path("cancel.qxd"), dir, p));
        QCOMPARE(readFile(db + ".bak"), QByteArray("the copy an earlier restore kept"));
    }
    QVERIFY(readFile(db) == before);
    QFile::remove(db + ".bak");
    QCOMPARE(leftovers(dir), QStringList());
}

// Measures how long a backup and a restore take, then kills 20 of each after a random part of that
// time. After each kill the database has to be sound and hold either its old rows or, in a
// restore, all the new ones.
void TestBackup::killedAtRandomMoments()
{
    const QString dir = path("kill");
    const QString db = demoData(dir, 150000);
    const QByteArray original = fingerprint(db);
    const QString other = path("kill-other");
    // Has fewer practice runs, so its fingerprint differs and shows which of the two states a
    // killed restore left.
    demoData(other, 100000);
    const QString base = path("kill-base.qxd");
    backupDatabase(dir, base, {});
    const QString theirs = path("kill-theirs.qxd");
    backupDatabase(other, theirs, {});
    const QByteArray restored = fingerprint(other + QStringLiteral("/qx.db"));
    QDir().mkpath(path("kill-out"));
    const QString out = path("kill-out/k.qxd");

    // How long each operation takes here, so the kills land anywhere inside it.
    QElapsedTimer t;
    t.start();
    QCOMPARE(runTool("QXADMIN", {"backup", dir, out}).code, 0);
    const int backupMs = int(t.restart());
    QCOMPARE(runTool("QXADMIN", {"restore", theirs, dir, "--yes"}).code, 0);
    const int restoreMs = int(t.elapsed());
    // The timed restore put the other database in place; this brings back the rows that the rounds
    // compare with.
    restoreDatabase(base, dir, {});
    QCOMPARE(fingerprint(db), original);
    // An archive left from the timing would look like the work of the first killed run.
    QFile::remove(out);

    // The fixed seed gives the same series of random numbers in each run, though the delays still
    // depend on the measured times.
    QRandomGenerator rng(2026);
    for (int i = 0; i < 40; ++i) {
        const bool backingUp = i < 20;
        QProcess p;
        p.start(qEnvironmentVariable("QXADMIN"),
                backingUp ? QStringList{"backup", dir, out} : QStringList{"restore", theirs, dir, "--yes"});
        QVERIFY(p.waitForStarted());
        // bounded(n) gives 0 to n - 1, so with 800 ms measured the wait is 0 to 799 ms. The bound
        // is kept at 1 or more, since an empty range makes no sense.
        QThread::msleep(rng.bounded(std::max(backingUp ? backupMs : restoreMs, 1)));
        // On Unix this sends SIGKILL, which a process can't handle, so the tool gets no chance to
        // tidy up.
        p.kill();
        p.waitForFinished();
        QCOMPARE(checkDatabase(db), QStringList());
        const QByteArray now = fingerprint(db);
        // A mixture of both databases would match neither print and fail here.
        QVERIFY2(now == original || (!backingUp && now == restored),
                 qPrintable(QStringLiteral("run %1").arg(i)));
        if (backingUp) {
            QVERIFY(now == original);
            // The target may be absent or complete, but never half written.
            if (QFileInfo::exists(out)) QVERIFY2(verifies(out), qPrintable(QStringLiteral("run %1").arg(i)));
            QFile::remove(out);
        } else if (now == restored) {
            // This restore was finished before the kill. The old rows are put back, because the
            // next round expects to start from them.
            restoreDatabase(base, dir, {});
            QCOMPARE(fingerprint(db), original);
        }
        // A killed run may leave its working files, recognisable, and the engine its journal, which
        // the next writer rolls back or overwrites; nothing else is there.
        for (const QString &name : leftovers(dir) + leftovers(path("kill-out")))
            QVERIFY2(name.startsWith(QLatin1String("ZLB")) || name == QLatin1String("qx.db-journal"),
                     qPrintable(name));
        for (const QString &name : leftovers(dir))
            QDir(dir + QLatin1Char('/') + name).removeRecursively() ||
                QFile::remove(dir + QLatin1Char('/') + name);
        for (const QString &name : leftovers(path("kill-out")))
            QDir(path("kill-out/") + name).removeRecursively() || QFile::remove(path("kill-out/") + name);
    }
}

// Covers both directions: the live file has to shrink for the smaller backup and grow for the
// larger, and the journal has to undo either.
void TestBackup::cutOffWhileLaidIn_data()
{
    QTest::addColumn<int>("ownRuns");
    QTest::addColumn<int>("theirRuns");
    QTest::newRow("the backup is smaller") << 30000 << 5000;
    QTest::newRow("the backup is larger") << 5000 << 30000;
}

void TestBackup::cutOffWhileLaidIn()
{
    // The files as a power cut would leave them once the backup's pages are in the live file and
    // before the restore ends: the sqlite3 shell, another program, finds the old database there.
    // The restore, cancelled at that moment, gives the same.
    QFETCH(int, ownRuns);
    QFETCH(int, theirRuns);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // Fails instead of skipping, so a machine without the shell can't pass for one where the
    // rollback was tested.
    if (shell.isEmpty()) QFAIL("the sqlite3 shell is needed (package sqlite3)");
    // The count differs between the two rows, so their folders do too.
    const QString tag = QString::number(ownRuns);
    const QString dir = path("cut-" + tag), crash = path("cut-crash-" + tag);
    const QString db = demoData(dir, ownRuns);
    const QString theirs = demoData(path("cut-theirs-" + tag), theirRuns);
    const QString file = path("cut-" + tag + ".qxd");
    backupDatabase(path("cut-theirs-" + tag), file, {});
    const QByteArray before = readFile(db), original = fingerprint(db);
    // The live file reaches this size once the backup's pages are all in it.
    const qint64 theirSize = QFileInfo(theirs).size();
    QDir().mkpath(crash);

    std::atomic<bool> cancel{false};
    QByteArray laidIn;
    BackupProgress p;
    p.cancel = &cancel;
    p.report = [&](const QString &stage, int) {
        // Acts in one stage only, and only once: after the cancel, later reports of that stage do
        // nothing.
        if (stage != QLatin1String("Checking the database") || cancel) return;
        // Copied by another program: closing a file of the live database here would drop the
        // restore's lock on it. The header's change counter moves with the first block, the size
        // with the last.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            // The journal is taken along with the database, since it holds what is needed to undo
            // the new pages.
            QProcess::execute(QStringLiteral("cp"), {db, db + QStringLiteral("-journal"), crash});
            laidIn = readFile(crash + QStringLiteral("/qx.db"));
            // Bytes 24 to 27 of an SQLite file hold its change counter. Size and counter both have
            // to have moved, or the copy may show the file before or in the middle of the writing.
            if (laidIn.size() == theirSize && laidIn.mid(24, 4) != before.mid(24, 4)) break;
            QThread::msleep(5);
        }
        // Also reached when the 120 seconds run out; the size check after the restore then fails.
        cancel = true;
    };
    QVERIFY_THROWS_EXCEPTION(EAbort, restoreDatabase(file, dir, p));
    QCOMPARE(laidIn.size(), theirSize);
    // Without the journal in the copy, the shell would have nothing to roll back and the rest
    // would prove nothing.
    QVERIFY(QFileInfo::exists(crash + QStringLiteral("/qx.db-journal")));
    QVERIFY(readFile(db) == before);
    QCOMPARE(leftovers(dir), QStringList());
    QVERIFY(!QFileInfo::exists(db + QStringLiteral(".bak")));

    QProcess check;
    // On its first read the shell finds the journal, takes it for one of an interrupted write and
    // rolls the old pages back before it checks.
    check.start(shell, {crash + QStringLiteral("/qx.db"), QStringLiteral("PRAGMA integrity_check")});
    QVERIFY(check.waitForFinished(60000));
    QCOMPARE(check.readAllStandardOutput().trimmed(), QByteArray("ok"));
    // SQLite deletes the journal after a finished rollback, so its absence shows that the rollback
    // took place.
    QVERIFY(!QFileInfo::exists(crash + QStringLiteral("/qx.db-journal")));
    QVERIFY(readFile(crash + QStringLiteral("/qx.db")) == before);
    QCOMPARE(fingerprint(crash + QStringLiteral("/qx.db")), original);

    // Let through, the same restore puts the backup in place.
    restoreDatabase(file, dir, {});
    QCOMPARE(fingerprint(db), fingerprint(theirs));
    QCOMPARE(leftovers(dir), QStringList());
}

void TestBackup::openConnectionsReadTheRestoredSchema()
{
    // A program that keeps the database open, as a workstation does, plans its next statement on
    // the restored schema, even when both files have had as many schema changes and the old index's
    // pages now hold another table.
    const QString dir = path("schema-live"), other = path("schema-backup");
    const QString db = demoData(dir, 3000);
    const QString theirs = demoData(other, 3000);
    // Opens and closes its own connection for each call, so no handle is left open on either file.
    // The result code is returned, so that a failed setup shows.
    const auto exec = [](const QString &file, const char *sql) {
        sqlite3 *h = nullptr;
        sqlite3_open(QFile::encodeName(file).constData(), &h);
        const int rc = sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
        sqlite3_close(h);
        return rc;
    };
    // Two indexes made anew in another order in each file: both count the same schema changes, and
    // the live file's index of results begins where the backup keeps another index.
    QCOMPARE(exec(db, "DROP INDEX results_student; DROP INDEX lesson_student; "
                      "CREATE INDEX lesson_student ON lesson (id_student); "
                      "CREATE INDEX results_student ON results (id_student)"),
             SQLITE_OK);
    QCOMPARE(exec(theirs, "DROP INDEX lesson_student; DROP INDEX results_student; "
                          "CREATE INDEX results_student ON results (id_student); "
                          "CREATE INDEX lesson_student ON lesson (id_student)"),
             SQLITE_OK);
    const QString file = path("schema.qxd");
    backupDatabase(other, file, {});

    // Stays open across the restore. What this connection remembers of the old schema is what the
    // test is about.
    sqlite3 *open = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &open), SQLITE_OK);
    // Closes the connection even when a failed check leaves the test early.
    struct Close {
        sqlite3 *h;
        ~Close() { sqlite3_close(h); }
    } close{open};
    // Counts the results through one named index; INDEXED BY makes the statement fail where that
    // index can't be used, instead of reading the table. Returns -1 when preparing or stepping
    // fails, with the connection's message in error, which is read before the statement is
    // finalized.
    const auto byIndex = [&](QByteArray *error) {
        sqlite3_stmt *s = nullptr;
        qint64 n = -1;
        if (sqlite3_prepare_v2(
                open, "SELECT count(*) FROM results INDEXED BY results_student WHERE id_student >= 0", -1, &s,
                nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        *error = sqlite3_errmsg(open);
        sqlite3_finalize(s);
        return n;
    };
    QByteArray error;
    // This first query also makes the connection load the old schema. Without it, the schema would
    // be read only after the restore and could not be out of date.
    QCOMPARE(byIndex(&error), fileNumber(db, "SELECT count(*) FROM results"));

    restoreDatabase(file, dir, {});
    // A plan made on the remembered schema would start at the old index's page, which now belongs
    // to another index.
    QCOMPARE(byIndex(&error), fileNumber(theirs, "SELECT count(*) FROM results"));
    QVERIFY2(!error.contains("malformed"), error.constData());
    QCOMPARE(fingerprint(db), fingerprint(theirs));
}

void TestBackup::progressFormCancelsUntilReplacing()
{
    QWidget window;
    window.show();
    // Cancel stops the work while it can be stopped.
    {
        ProgressForm form(QStringLiteral("Backup Copy"), &window);
        // Fires in the event loop that runs while the form waits for the work, 50 ms after it is
        // set.
        QTimer::singleShot(50, [&] { QTest::mouseClick(form.findChild<QPushButton *>(), Qt::LeftButton); });
        QVERIFY_THROWS_EXCEPTION(EAbort, form.run([](const BackupProgress &p) {
            // Goes on for some 10 seconds if nobody cancels, reporting 0 to 99 percent. It would
            // then end without EAbort, and the check around it would fail.
            for (int i = 0; i < 1000; ++i) {
                p.report(QStringLiteral("Copying the database"), i / 10);
                if (p.cancel->load()) Abort();
                QThread::msleep(10);
            }
        }));
    }
    // Once the work replaces the database, there is no Cancel button to press.
    {
        ProgressForm form(QStringLiteral("Recovering Backup Copy"), &window);
        // Atomic, because they are written in the form's thread and read in the one that does the
        // work.
        std::atomic<bool> buttonGone{false}, stillShown{true};
        form.run([&](const BackupProgress &p) {
            // Set before the report, so that the form can know of it when the new stage arrives.
            p.replacing->store(true);
            p.report(QStringLiteral("Restoring the database"), 10);
            // Looks up to 500 times, 10 ms apart, and stops as soon as no button is visible.
            for (int i = 0; i < 500 && !buttonGone; ++i) {
                // Widgets may be touched only in their own thread, so the checks are sent there.
                // The blocking call waits for them, which keeps the loop's condition up to date;
                // it would hang if the work ran in the form's own thread.
                QMetaObject::invokeMethod(
                    &form,
                    [&] {
                        const QList<QPushButton *> buttons = form.findChildren<QPushButton *>();
                        // True for hidden buttons and also when there are none at all.
                        buttonGone = std::none_of(buttons.begin(), buttons.end(),
                                                  [](QPushButton *b) { return b->isVisible(); });
                        // Neither Escape nor the close button ends the window while the work runs.
                        QTest::keyClick(&form, Qt::Key_Escape);
                        form.close();
                        // Once false, it stays false, so a window that vanished for a moment is
                        // noticed too.
                        stillShown = stillShown && form.isVisible();
                    },
                    Qt::BlockingQueuedConnection);
                QThread::msleep(10);
            }
        });
        QVERIFY(buttonGone);
        QVERIFY(stillShown);
    }
}

// Drives both commands as a user would, with the file dialog replaced by a function and the
// confirmation answered by answerConfirmation. After each step it compares the database, the group
// list and the messages shown.
void TestBackup::commandsFromTheMenu()
{
    ConsoleFixture console(QStringLiteral("INSERT INTO \"group\" (ID_GROUP, NAME) VALUES (1, 'Klasa 1a');"));
    TfmMain &w = *console.main;
    const QString db = console.env.dataDir() + QStringLiteral("/qx.db");
    QAction *backup = w.action(QStringLiteral("acBeckup"));
    QAction *restore = w.action(QStringLiteral("acRestore"));
    QVERIFY(w.miDatabase->actions().contains(backup) && w.miDatabase->actions().contains(restore));
    // Counts how often the console's database is connected or disconnected; a command that was
    // cancelled or declined has to leave the count at zero.
    QSignalSpy switched(&DM->dbMain, &db::Database::connectedChanged);
    QList<ui::FileRequest> asked;
    QString answer;
    // Notes each request and returns whatever answer holds at that moment, so a step picks its
    // file by setting answer first. An empty answer stands for a cancelled dialog.
    ui::setFileHandler([&](const ui::FileRequest &r) {
        asked << r;
        return answer;
    });

    // Cancelling the dialog does nothing.
    answer.clear();
    backup->trigger();
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].save);
    QVERIFY(asked[0].fileName.startsWith(QLatin1String("qx_")) &&
            asked[0].fileName.endsWith(QLatin1String(".qxd")));
    QCOMPARE(asked[0].defaultSuffix, QStringLiteral("qxd"));
    // Both paths are brought to one form, so that a trailing or doubled slash makes no difference.
    QCOMPARE(QDir::cleanPath(asked[0].directory), QDir::cleanPath(localPath(backupFolder())));
    restore->trigger();
    QCOMPARE(asked.size(), 2);
    QVERIFY(!asked[1].save);
    QCOMPARE(switched.size(), 0);

    // A backup through the menu, and a change after it.
    answer = console.env.root() + QStringLiteral("/menu.qxd");
    backup->trigger();
    QVERIFY(verifies(answer));
    QVERIFY(w.StatusBar1->currentMessage().startsWith(QLatin1String("Backup written")));
    // Nothing was written since the backup, so this is also the print of what the archive holds.
    const QByteArray taken = fingerprint(db);
    QVERIFY(console.env.sql(QStringLiteral("INSERT INTO \"group\" (ID_GROUP, NAME) VALUES (2, 'Klasa 2b')")));
    // The group was added from outside the console's data sets; after this call tbGroup counts it
    // as well.
    DM->SwitchDataSets(true);
    QCOMPARE(DM->tbGroup.recordCount(), 2);

    // Declining the confirmation changes nothing and does not switch the database off.
    QString asked1;
    switched.clear();
    QVERIFY(answerConfirmation(restore, QStringLiteral("No"), &asked1));
    // Compared letter for letter, so a change to the wording in the dialog has to be made here
    // too.
    QCOMPARE(asked1,
             QStringLiteral("Recovering data from the backup copy will cause all present data to bw lost. Do "
                            "you want to continue?"));
    QCOMPARE(switched.size(), 0);
    QCOMPARE(DM->tbGroup.recordCount(), 2);

    // Yes restores it, and the lists show what the backup holds.
    QString asked2;
    QVERIFY(answerConfirmation(restore, QStringLiteral("Yes"), &asked2));
    QCOMPARE(fingerprint(db), taken);
    // The group added after the backup is gone again, from the list as well as from the file.
    QCOMPARE(DM->tbGroup.recordCount(), 1);
    QVERIFY(w.StatusBar1->currentMessage().startsWith(QLatin1String("Backup restored")));

    // A file that is no backup: the teacher is told, and nothing changed.
    writeFile(console.env.root() + QStringLiteral("/junk.qxd"), "junk");
    answer = console.env.root() + QStringLiteral("/junk.qxd");
    // Stays in place to the end of the test, so the later steps clear its texts before they count.
    MessageRecorder messages(ui::mbOK);
    QVERIFY(answerConfirmation(restore, QStringLiteral("Yes"), &asked2));
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.texts[0].contains(QLatin1String("The database was not changed")),
             qPrintable(messages.texts[0]));
    QCOMPARE(fingerprint(db), taken);
    QCOMPARE(DM->tbGroup.recordCount(), 1);

    // The live database as the backup's target: refused, and it stays whole.
    messages.texts.clear();
    answer = db;
    backup->trigger();
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.texts[0].contains(QLatin1String("data directory")), qPrintable(messages.texts[0]));
    QCOMPARE(fingerprint(db), taken);

    // The database moved away, then damaged, while the console runs: a restore still brings it back,
    // and the console goes on with the restored lists.
    answer = console.env.root() + QStringLiteral("/menu.qxd");
    // The damaged round starts from the database that the missing round restored.
    for (const char *harm : {"missing", "damaged"}) {
        if (QByteArray(harm) == "missing") {
            QVERIFY(QFile::rename(db, console.env.root() + QStringLiteral("/away.db")));
        } else {
            QFile f(db);
            // Opened for reading and writing, the file is not cut short: only its first 100 bytes
            // change, and the rest stays.
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(100, 'x'));
        }
        messages.texts.clear();
        QVERIFY(answerConfirmation(restore, QStringLiteral("Yes"), &asked2));
        QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(QLatin1Char('\n'))));
        QCOMPARE(fingerprint(db), taken);
        QVERIFY(DM->dbMain.connected());
        QCOMPARE(DM->tbGroup.recordCount(), 1);
    }
    // The damaged file was kept as it was.
    QVERIFY(readFile(db + QStringLiteral(".bak")).startsWith(QByteArray(100, 'x')));
    // The function refers to local variables of this test, so it is taken out before they end.
    ui::setFileHandler({});
}

// Goes through unfit targets, unfit sources and live files in a bad state, nearly all by way of
// the tool. The steps build on each other: from the damaged header on, each restore finds the
// database as the step before left it.
void TestBackup::unsoundTargetsAndSources()
{
    const QString dir = path("unsound");
    const QString db = demoData(dir, 2000);
    const QByteArray before = readFile(db);
    const QString good = path("unsound.qxd");
    QCOMPARE(runTool("QXADMIN", {"backup", dir, good}).code, 0);
    const QByteArray taken = fingerprint(db);

    // The live database, a link to it, or any file of its folder is never a backup's target.
    QVERIFY(QFile::link(db, path("unsound-link.qxd")));
    for (const QString &target : QStringList{db, path("unsound-link.qxd"), dir + QStringLiteral("/b.qxd")}) {
        const ToolRun r = runTool("QXADMIN", {"backup", dir, target});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("data directory"), r.err.constData());
    }
    QCOMPARE(readFile(db), before);
    QCOMPARE(leftovers(dir), QStringList());

    // A FIFO as the archive to read is refused at once, never waited on.
    const QString fifo = path("unsound.fifo");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. A tool that
    // simply opened it would hang.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QList<QPair<const char *, QStringList>> readers = {
        {"QXADMIN", {"restore", fifo, dir, "--yes"}}, {"QXARC", {"list", fifo}}, {"QXARC", {"verify", fifo}}};
    for (const auto &[tool, args] : readers) {
        const ToolRun r = runTool(tool, args);
        QVERIFY2(r.code != 0 && r.err.contains("not a regular file"), r.err.constData());
    }
    QCOMPARE(readFile(db), before);

    // A backup of an empty or unreadable database is refused; nothing is written.
    const QString bad = path("unsound-bad");
    QDir().mkpath(bad);
    // Both contents are needed: SQLite takes an empty file for a valid database without tables,
    // while the other text is no database at all.
    for (const QByteArray &content : {QByteArray(), QByteArray("not a database at all")}) {
        writeFile(bad + QStringLiteral("/qx.db"), content);
        const ToolRun r = runTool("QXADMIN", {"backup", bad, path("unsound-bad.qxd")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("no backup was written"), r.err.constData());
        QVERIFY(!QFileInfo::exists(path("unsound-bad.qxd")));
    }

    // A live file whose header is damaged is what a restore is for: it is kept byte for byte and
    // the backup takes its place; so does a missing one, a journal left beside it going aside.
    QByteArray damaged = before;
    // Replaces just the 16 bytes of the text that marks an SQLite file, so the length and the
    // remaining bytes stay the same.
    damaged.replace(0, 16, "damaged header!!");
    writeFile(db, damaged);
    const QFile::Permissions shared =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup;
    QVERIFY(QFile::setPermissions(db, shared));
    ToolRun r = runTool("QXADMIN", {"restore", good, dir, "--yes"});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(readFile(db + QStringLiteral(".bak")), damaged);
    // The workstations' rights on the file stay.
    QCOMPARE(QFileInfo(db).permissions() & (shared | QFile::ReadOther | QFile::WriteOther), shared);
    QCOMPARE(checkDatabase(db), QStringList());
    const QByteArray restored = fingerprint(db);
    QCOMPARE(restored, taken);
    // Beside no database, a journal belongs to none: set aside where no database would take it.
    QVERIFY(QFile::remove(db));
    writeFile(db + QStringLiteral("-journal"), "a journal of another file");
    r = runTool("QXADMIN", {"restore", good, dir, "--yes"});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(fingerprint(db), restored);
    // Left under this name, SQLite would take it for the journal of the newly restored database.
    QVERIFY(!QFileInfo::exists(db + QStringLiteral("-journal")));
    QCOMPARE(readFile(db + QStringLiteral("-journal.bak")), QByteArray("a journal of another file"));
    // A restore over a sound database keeps a fresh copy, and no old journal beside it.
    r = runTool("QXADMIN", {"restore", good, dir, "--yes"});
    QVERIFY2(r.code == 0, r.err.constData());
    // SQLite looks for a journal under the database's name with -journal added, so a file of this
    // name would be taken as belonging to the kept copy.
    QVERIFY(!QFileInfo::exists(db + QStringLiteral(".bak-journal")));
    QCOMPARE(fingerprint(db + QStringLiteral(".bak")), restored);

    // Another archiver's backup, the database stored under a folder: its name decides.
    const QString withPath = path("unsound-paths");
    QDir().mkpath(withPath + QStringLiteral("/kopia"));
    QVERIFY(QFile::copy(db, withPath + QStringLiteral("/kopia/qx.db")));
    r = runTool("QXARC",
                {"create", path("unsound-paths.qxd"), withPath + QStringLiteral("/kopia"), "--save-paths"});
    QVERIFY2(r.code == 0, r.err.constData());
    {
        TZLBArchive a;
        a.OpenArchive(path("unsound-paths.qxd"));
        QCOMPARE(a.FileCount(), 1);
        // Makes sure that the member really carries a folder; otherwise the restore below would
        // test nothing new.
        QVERIFY(!a.fileInfo(0).filePath().isEmpty());
    }
    // Changes the live rows, so that the restore has something to bring back.
    runTool("QXSTATION", {"results", dir, "5"});
    r = runTool("QXADMIN", {"restore", path("unsound-paths.qxd"), dir, "--yes"});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(fingerprint(db), restored);
}

void TestBackup::restoreNeedsRoomFirst()
{
    // A small file system of its own: only root may make one here.
    if (geteuid() != 0) QSKIP("needs root to mount a small file system");
    const QString mount = path("small");
    QDir().mkpath(mount);
    const QString db = demoData(path("small-src"), 20000);
    const qint64 size = QFileInfo(db).size();
    QCOMPARE(runTool("QXADMIN", {"backup", path("small-src"), path("small.qxd")}).code, 0);
    // Room for the database and its kept copy, not for the journal too; the backup is unpacked
    // elsewhere.
    const QByteArray options = "size=" + QByteArray::number(size * 2 + size / 2);
    // With a database of 4 MB this makes 10 MB: the live file and its kept copy take 8, and the 2
    // left over are too few for a journal of the whole file.
    QCOMPARE(::mount("none", QFile::encodeName(mount).constData(), "tmpfs", 0, options.constData()), 0);
    // Takes the file system away even when a check fails early. The detaching form works while
    // files there are still open, and the temporary directory can then be removed.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mount)};
    const QString dir = mount + QStringLiteral("/data");
    QDir().mkpath(dir);
    QVERIFY(QFile::copy(db, dir + QStringLiteral("/qx.db")));
    const QByteArray before = readFile(dir + QStringLiteral("/qx.db"));
    const ToolRun r = runTool("QXADMIN", {"restore", path("small.qxd"), dir, "--yes"});
    QCOMPARE(r.code, 1);
    // The refusal has to name the lack of space and also say that nothing was changed.
    QVERIFY2(r.err.contains("not enough free space") && r.err.contains("The database was not changed"),
             r.err.constData());
    QCOMPARE(readFile(dir + QStringLiteral("/qx.db")), before);
    QCOMPARE(leftovers(dir), QStringList());
}

void TestBackup::stoppedBySignal()
{
    // Whenever the signal lands, the tool ends, and leaves the old state or the finished one.
    const QString dir = path("signal");
    const QString db = demoData(dir, 150000);
    QDir().mkpath(path("signal-out"));
    const QString backup = path("signal.qxd");
    QCOMPARE(runTool("QXADMIN", {"backup", dir, backup}).code, 0);
    const QByteArray print = fingerprint(db);
    // The output is the file that a finished run leaves. It is empty for the restore, which writes
    // into the data directory instead.
    struct Case {
        QStringList args;
        QString output;
    };
    const Case cases[] = {
        {{"export", dir, "history", path("signal-out/history.xlsx")}, path("signal-out/history.xlsx")},
        {{"backup", dir, path("signal-out/b.qxd")}, path("signal-out/b.qxd")},
        {{"restore", backup, dir, "--yes"}, QString()},
    };
    for (const Case &c : cases) {
        for (int signal : {SIGTERM, SIGINT}) {
            QProcess p;
            p.start(qEnvironmentVariable("QXADMIN"), c.args);
            QVERIFY(p.waitForStarted());
            // A fast run may be over before the signal comes, so the checks below accept both a
            // stopped and a finished tool.
            QThread::msleep(300);
            ::kill(pid_t(p.processId()), signal);
            QVERIFY2(p.waitForFinished(120000), qPrintable(c.args.join(QLatin1Char(' '))));
            const QByteArray err = p.readAllStandardError();
            // An exit code other than zero has to come from the signal and not from some other
            // failure, hence the text.
            if (p.exitCode() != 0) {
                QVERIFY2(err.contains("stopped"), err.constData());
                if (!c.output.isEmpty()) QVERIFY(!QFileInfo::exists(c.output));
            }
            // A finished run leaves exactly its output in the folder; a stopped one leaves
            // nothing, hidden files included.
            QCOMPARE(
                QDir(path("signal-out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                c.output.isEmpty() || p.exitCode() != 0 ? QStringList()
                                                        : QStringList{QFileInfo(c.output).fileName()});
            if (!c.output.isEmpty()) QFile::remove(c.output);
            // Holds for the restore in either case, because the archive was made from these same
            // rows.
            QCOMPARE(fingerprint(db), print);
            // A finished restore leaves this copy, which leftovers would pass over; without it,
            // each round starts alike.
            QFile::remove(db + QStringLiteral(".bak"));
            QCOMPARE(leftovers(dir), QStringList());
        }
    }

    // A FIFO whose reader never reads: the tool waits on it, and one signal still stops it.
    const QString fifo = path("signal.fifo");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Non-blocking, so that opening the read end does not wait for a writer. With a reader there,
    // the tool's own open for writing can go through.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QProcess p;
    p.start(qEnvironmentVariable("QXADMIN"), {"export", dir, "history", fifo});
    // Once the first bytes are there, the tool is writing, its handlers in place.
    pollfd ready{reader, POLLIN, 0};
    // Returns 1 as soon as bytes can be read, and 0 after 120 seconds without any.
    QVERIFY(::poll(&ready, 1, 120000) == 1);
    ::kill(pid_t(p.processId()), SIGTERM);
    // Nobody empties the pipe, so once it is full the tool's next write blocks. The signal has to
    // get it out of that wait.
    const bool ended = p.waitForFinished(60000);
    ::close(reader);
    // Checked only after the read end is closed, so a failure leaves no descriptor open.
    QVERIFY(ended);
    // The tool has to end by its own exit with code 1; death by the signal itself would be
    // reported as a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardError().contains("stopped"));
}

// Creates the application object that the widgets need before any test runs. The .moc file is
// included below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
