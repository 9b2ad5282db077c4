/*
 * Follows class lists from their bytes to rows of the student table, and out again by undo,
 * comparing the database before and after. roster::Import decodes and splits the input,
 * roster::review judges each record against names already in the group, and DM->importStudents
 * stores the accepted rows in one transaction, which DM->undoImport can take back. Some tests call
 * these functions directly; others go through the main window, the import dialog or the QXADMIN
 * tool. DM and GroupsForm are globals, used only after startWith, startDataModule or
 * ConsoleFixture has run.
 */
#include "app/MainWindow.h"
#include "common/Codepage.h"
#include "data/DataModule.h"
#include "data/Roster.h"
#include "platform/db/Connection.h"
#include "platform/db/SchemaCheck.h"
#include "platform/db/SessionLock.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "tests/TestSupport.h"
#include "views/GroupsForm.h"
#include "views/ImportStudentsForm.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// The tests count on these numbers: group 1 is empty, group 2 has two students, group 3 has one,
// and the highest student key is 3. A COURSE of -1 is also what imported students get.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a'), (3, 'Klasa 2b');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, COURSE, SEX) VALUES
  (1, 2, 'Anna Nowak', 3, 'F'), (2, 2, 'Jan Kowalski', -1, 'M'), (3, 3, 'Zofia Wójcik', 0, 'F');
INSERT INTO config VALUES ('id_group', '2');
)";

// The students of a group as "name|sex|course", in key order.
QStringList students(TestEnvironment &env, int group)
{
    QStringList out;
    // scalar gives a single value, so the students are counted first and then fetched one at a
    // time by OFFSET. The ORDER BY keeps each offset on the same row from query to query. A NULL
    // in one of the joined columns would make the whole string NULL and show up as an empty entry.
    const int n =
        env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE ID_GROUP = %1").arg(group)).toInt();
    for (int i = 0; i < n; ++i)
        out << env.scalar(QStringLiteral("SELECT NAME || '|' || SEX || '|' || COURSE FROM student WHERE "
                                         "ID_GROUP = %1 ORDER BY ID_STUDENT LIMIT 1 OFFSET %2")
                              .arg(group)
                              .arg(i))
                   .toString();
    return out;
}

// Another program's own connection to the classroom's database.
std::unique_ptr<db::Connection> otherProgram(const TestEnvironment &env)
{
    // A connection of its own has its own transactions and locks, so what it holds stands in the
    // way of DM's connection as another program's would.
    return db::openConnection(testOnServer() ? db::Location{db::Engine::PostgreSQL, {}, env.connection()}
                                             : db::Location{db::Engine::SQLite, env.dataDir(), {}},
                              db::BusyRule{});
}

QString sexes(const QList<roster::Row> &rows)
{
    // Refused rows are left out, so the length of the result also tells how many students would be
    // added.
    QString s;
    for (const roster::Row &r : rows)
        if (r.added()) s += r.sex;
    return s;
}
} // namespace

// Each slot that needs a database builds its own, so the slots can run alone or in any order.
class TestImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classLists_data();
    void classLists();
    void sexValues();
    void oneTransaction();
    void undoImport();
    void othersWritingMeanwhile();
    void importFromTheConsole();
    void pasteAndChangeSettings();
    void adminTool();
    void readLimit_data();
    void readLimit();
};

void TestImport::classLists_data()
{
    // When error is not empty, the list has to be refused as a whole, and classLists returns
    // before it looks at the encoding, separator, header or rows; those columns then carry no
    // expectation.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("header");
    QTest::addColumn<QStringList>("added");   // name|sex
    QTest::addColumn<QStringList>("refused"); // line:status
    QTest::addColumn<QString>("error");

    const QString fortyFive(45, QLatin1Char('x'));
    // The three bytes of the mark must not stick to the first cell, or "Name" would not be known
    // as a header.
    QTest::newRow("UTF-8 with BOM, header")
        << QByteArray("\xEF\xBB\xBF"
                      "Name,Sex\nŁukasz Żak,M\nÓla Źdźbło,K\n")
        << "UTF-8"
        << "," << true << QStringList{"Łukasz Żak|M", "Óla Źdźbło|F"} << QStringList{} << "";
    QTest::newRow("Windows-1250 with Polish letters")
        << toWin1250(QStringLiteral("Zażółć Gęślą,ona\r\nJaźń Ćma,on\r\n")) << "Windows-1250"
        << "," << false << QStringList{"Zażółć Gęślą|F", "Jaźń Ćma|M"} << QStringList{} << "";
    // The text is 22 UTF-16 units, 11 a line, so 44 bytes; the count leaves out the literal's
    // terminating zero. The mark FF FE announces little-endian, which the u"" literal matches on a
    // little-endian machine.
    QTest::newRow("UTF-16 of a spreadsheet's Unicode text")
        << QByteArray("\xFF\xFE") +
               QByteArray(reinterpret_cast<const char *>(u"Ewa Żak\tF\r\nOla Lis\tK\r\n"), 2 * 22)
        << "UTF-16 LE"
        << "\t" << false << QStringList{"Ewa Żak|F", "Ola Lis|F"} << QStringList{} << "";
    // With the two parts of the name in separate columns, the first name is put in front, whatever
    // the order of the columns.
    QTest::newRow("semicolons, surname and first name columns")
        << QByteArray("Nazwisko;Imię;Płeć\nKowalski;Piotr;M\nNowak;Ewa;K\n") << "UTF-8"
        << ";" << true << QStringList{"Piotr Kowalski|M", "Ewa Nowak|F"} << QStringList{} << "";
    // The last line holds nothing but a separator. It counts as blank: neither added nor refused.
    QTest::newRow("tabs from a spreadsheet, no header, sex first")
        << QByteArray("K\tAda Lis\r\nM\tOlek Bąk\r\n\t\r\n") << "UTF-8"
        << "\t" << false << QStringList{"Ada Lis|F", "Olek Bąk|M"} << QStringList{} << "";
    // A line break inside quotes belongs to the cell and becomes a space in the name; a doubled
    // quote stands for one.
    QTest::newRow("quoted fields with separators, quotes and line breaks")
        << QByteArray("name,sex\n\"Lis, Ada\",F\n\"Olek\nBąk\",M\n\"Tom \"\"T\"\" Kot\",he\n") << "UTF-8"
        << "," << true << QStringList{"Lis, Ada|F", "Olek Bąk|M", "Tom \"T\" Kot|M"} << QStringList{} << "";
    // A name may have 45 characters. One more is refused, not cut, so that no shortened name is
    // stored.
    QTest::newRow("names of 45 and 46 characters")
        << (fortyFive + QStringLiteral(",M\n") + fortyFive + QStringLiteral("y,M\n")).toUtf8() << "UTF-8"
        << "," << false << QStringList{fortyFive + QStringLiteral("|M")} << QStringList{"2:TooLong"} << "";
    // An empty sex is taken as M, while a value that is not understood refuses the row. The word
    // "kot" shows that the whole value is compared: by its first letter alone it would pass for K.
    QTest::newRow("unknown sex values")
        << QByteArray("Ada Lis,F\nOlek Bąk,X\nEwa Kot,\nTom Kot,kot\n") << "UTF-8"
        << "," << false << QStringList{"Ada Lis|F", "Ewa Kot|M"} << QStringList{"2:BadSex", "4:BadSex"} << "";
    // Names are compared without regard to case or repeated spaces, so "jan  KOWALSKI" is the Jan
    // Kowalski of the group and the third line repeats the second.
    QTest::newRow("in the group already, and repeated")
        << QByteArray("jan  KOWALSKI,M\nEwa Kot,F\newa kot,F\n,F\n") << "UTF-8"
        << "," << false << QStringList{"Ewa Kot|F"} << QStringList{"1:InGroup", "3:Repeated", "4:NoName"}
        << "";
    QTest::newRow("carriage returns alone end lines")
        << QByteArray("Ada Lis,K\rOla Kot,F\r") << "UTF-8"
        << "," << false << QStringList{"Ada Lis|F", "Ola Kot|F"} << QStringList{} << "";
    // A quote opens a quoted cell only at the cell's start; further in it is a character like
    // others.
    QTest::newRow("a quote inside a name")
        << QByteArray("Anna O\"Neil;F\nJan Lis;M\n") << "UTF-8"
        << ";" << false << QStringList{"Anna O\"Neil|F", "Jan Lis|M"} << QStringList{} << "";
    // The header is looked for on the first line that is not blank, and a note in brackets after a
    // title does not hide the sex column.
    QTest::newRow("blank lines, then a header with notes")
        << QByteArray("\n\nNazwisko;Imię;Płeć (K/M)\nLis;Ada;K\n") << "UTF-8"
        << ";" << true << QStringList{"Ada Lis|F"} << QStringList{} << "";
    // The column of numbers is no part of the name, so the last line, which has a number and a
    // sex, still has no name. Its number is 4 because the header counts as a line.
    QTest::newRow("numbered list") << QByteArray(
                                          "Lp.;Imiona i nazwiska;Płeć\n1;Ada Lis;K\n2;Jan Bąk;M\n3;;M\n")
                                   << "UTF-8"
                                   << ";" << true << QStringList{"Ada Lis|F", "Jan Bąk|M"}
                                   << QStringList{"4:NoName"} << "";
    // Without a sex column the comma only parts the name, and the pieces are joined in the order
    // they have in the file.
    QTest::newRow("surname, first name a line")
        << QByteArray("Nowak, Anna\nLis, Jan\n") << "UTF-8"
        << "," << false << QStringList{"Nowak Anna|M", "Lis Jan|M"} << QStringList{} << "";
    // Where no separator is found the tab is reported, and the whole line is the name.
    QTest::newRow("one name a line") << QByteArray("Ada Lis\nOlek Bąk\n\n") << "UTF-8"
                                     << "\t" << false << QStringList{"Ada Lis|M", "Olek Bąk|M"}
                                     << QStringList{} << "";
    // Lines in another encoding than the rest are not read as letters they are not.
    QTest::newRow("UTF-8 with a Windows-1250 line")
        << QByteArray("Łukasz Żółć,M\n") + toWin1250(QStringLiteral("Zażółć Gęślą,K\n")) + "Ola Kot,K\n"
        << "UTF-8"
        << "," << false << QStringList{} << QStringList{}
        << "not in one encoding: line 2 cannot be read as UTF-8, the rest can.";
    // All lines that fail are listed, not just the first. The list is refused whole, although two
    // of its lines could be read.
    QTest::newRow("UTF-8 with invalid bytes")
        << QByteArray("Ada Lis,K\r\nOl\xFF Kot,K\r\nŁukasz Żółć,M\r\nEwa\x80,K\r\n") << "UTF-8"
        << "," << false << QStringList{} << QStringList{} << "lines 2, 4 cannot be read as UTF-8";
    QTest::newRow("Windows-1250 with a byte it has no letter for")
        << toWin1250(QStringLiteral("Zażółć Gęślą,K\n")) + "Ola\x81 Kot,K\n"
        << "Windows-1250"
        << "," << false << QStringList{} << QStringList{} << "line 2 cannot be read as Windows-1250";
    QTest::newRow("a control character in a name")
        << QByteArray("Ada\x1B[2JLis,K\nOla Kot,K\nJan\x7F Bąk,M\n") << "UTF-8"
        << "," << false << QStringList{"Ola Kot|F"} << QStringList{"1:Control", "3:Control"} << "";
    // An open quote costs only its own line. If the cell ran on to the end of the file, Jan Bąk
    // would vanish into it.
    QTest::newRow("a quote never closed")
        << QByteArray("Ada Lis,K\n\"Ola Kot,K\nJan Bąk,M\n") << "UTF-8"
        << "," << false << QStringList{"Ada Lis|F", "Jan Bąk|M"} << QStringList{"2:OpenQuote"} << "";
    // The quote opened on the first line meets its partner at the start of the second, where a
    // letter follows instead of a separator or line end. So the first line is refused and the
    // second is read afresh.
    QTest::newRow("a quote closed inside a cell")
        << QByteArray("\"Ada Lis,K\n\"Ola Kot\",K\nJan Bąk,M\n") << "UTF-8"
        << "," << false << QStringList{"Ola Kot|F", "Jan Bąk|M"} << QStringList{"1:OpenQuote"} << "";
    QTest::newRow("empty file") << QByteArray() << "UTF-8"
                                << "\t" << false << QStringList{} << QStringList{} << "empty";
    // Spaces and separators alone do not make a row, so this file is as empty as one without
    // bytes.
    QTest::newRow("only blank lines") << QByteArray("\r\n \r\n;;\r\n") << "UTF-8"
                                      << ";" << false << QStringList{} << QStringList{} << "empty";
    // The length of 20 is given because the zero bytes would otherwise end the string early. The
    // literal is split after \x7F because E is a hex digit and would join the escape.
    QByteArray binary("\x7F"
                      "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00>\x00",
                      20);
    binary += QByteArray(200, '\x01');
    QTest::newRow("binary file") << binary << "UTF-8"
                                 << "\t" << false << QStringList{} << QStringList{} << "not a text file";
}

// Takes one list all the way: it is read and reviewed against group 2, the refusals are compared,
// and then the rows are imported and the table is read back.
void TestImport::classLists()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(QString, separator);
    QFETCH(bool, header);
    QFETCH(QStringList, added);
    QFETCH(QStringList, refused);
    QFETCH(QString, error);

    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    const QStringList before = students(env, 2);

    const roster::Import list = roster::Import::fromBytes(bytes);
    // The expected error is only a part of the message, so the rest of the wording may change
    // without touching the table.
    QVERIFY2(error.isEmpty() ? list.error().isEmpty() : list.error().contains(error),
             qPrintable(list.error()));
    if (!error.isEmpty()) {
        QCOMPARE(students(env, 2), before);
        return;
    }
    QCOMPARE(roster::encodingName(list.encoding()), encoding);
    QCOMPARE(QString(list.separator()), separator);
    QCOMPARE(list.columns().header, header);
    const QList<roster::Row> rows =
        roster::review(list.records(), list.columns(), roster::groupNames(DM->dbMain, 2));
    QStringList gotRefused;
    // The names are picked by the numeric value of the status, so they must stand in the order of
    // roster::Status. A refused row whose status has no name here would index past the end.
    const QStringList statusNames{"Add",     "Empty",    "NoName",     "TooLong", "BadSex",
                                  "InGroup", "Repeated", "Unreadable", "Control", "OpenQuote"};
    for (const roster::Row &r : rows)
        if (r.refused()) gotRefused << QStringLiteral("%1:%2").arg(r.line).arg(statusNames[int(r.status)]);
    QCOMPARE(gotRefused, refused);

    // Read before the import, since the count is expected to grow by the number of added students.
    // The next check makes sure that the current record is group 2; otherwise the two counts would
    // belong to another group.
    const int groupsCount = DM->tbGroup.fieldValue(QStringLiteral("students_cnt")).toInt();
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")).toInt(), 2);
    DM->importStudents(2, rows);
    QStringList expected = before;
    // New students follow the old ones in the order of the list, because students() sorts by key
    // and later inserts get higher keys.
    for (const QString &a : added)
        expected << a + QStringLiteral("|-1");
    QCOMPARE(students(env, 2), expected);
    // The group's count follows at once, and the new students are in the editor's list.
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("students_cnt")).toInt(), groupsCount + added.size());
    QCOMPARE(DM->tbStudent.recordCount(), before.size() + added.size());
}

void TestImport::sexValues()
{
    // Case and surrounding spaces do not matter. English and Polish words are both known, so "on"
    // is the Polish he.
    const char *const male[] = {"M", "m", "Male", "MALE", "he", "On", "ON", "mężczyzna", "Chłopiec", " m "};
    const char *const female[] = {"F", "f", "K", "k", "female", "Female", "she", "ona", "ONA", "Kobieta"};
    // An empty text has no sex here; it is the review that turns an empty cell into M. The space
    // inside "o n" is kept, so it does not become "on".
    const char *const neither[] = {"", "x", "mf", "he/she", "0", "1", "kot", "o n"};
    // A value that is not recognised becomes '?', so the comparison fails and prints it, where
    // reading an empty optional would be undefined.
    for (const char *v : male)
        QCOMPARE(roster::parseSex(QString::fromUtf8(v)).value_or(QLatin1Char('?')), QLatin1Char('M'));
    for (const char *v : female)
        QCOMPARE(roster::parseSex(QString::fromUtf8(v)).value_or(QLatin1Char('?')), QLatin1Char('F'));
    for (const char *v : neither)
        QVERIFY2(!roster::parseSex(QString::fromUtf8(v)), v);
}

// Makes one insert of several fail and checks that the ones before it are taken back with it.
void TestImport::oneTransaction()
{
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom)));
    env.startDataModule();
    // The trigger stands in for a full disk; the console would refuse a database that has one.
    db::setSharedSchema(QString());
    // The third insert fails, as a full disk or a server's refusal would.
    if (testOnServer())
        QVERIFY(env.sql(QStringLiteral(
            "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.name = 'Boom' THEN "
            "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$; CREATE TRIGGER refuse BEFORE INSERT ON "
            "student FOR EACH ROW EXECUTE FUNCTION refuse()")));
    else
        QVERIFY(env.sql(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON student WHEN NEW.NAME = 'Boom' BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END")));
    const QStringList before = students(env, 2);
    // Two students come before Boom, so an import that was not in one transaction would leave them
    // behind. Ewa Bąk stands after it to show that the import does not go on past the failure.
    const roster::Import list = roster::Import::fromText(QStringLiteral("Ada Lis\nOla Kot\nBoom\nEwa Bąk\n"));
    const QList<roster::Row> rows = roster::review(list.records(), list.columns(), {});
    QCOMPARE(sexes(rows), QStringLiteral("MMMM"));
    // The test asks only that something derived from std::exception is thrown, as the refusal
    // comes from either of two engines.
    QVERIFY_THROWS_EXCEPTION(std::exception, DM->importStudents(2, rows));
    QCOMPARE(students(env, 2), before);
    QVERIFY(!DM->canUndoImport());
    // The database is usable afterwards: no transaction was left open.
    DM->importStudents(2, rows.mid(0, 2));
    QCOMPARE(students(env, 2).size(), before.size() + 2);
}

// Tries the undo in turn right after an import, after an edit, after a rename elsewhere and after
// a student has got results. It removes either all imported students or none.
void TestImport::undoImport()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    const QStringList before = students(env, 2);
    const roster::Import list = roster::Import::fromText(QStringLiteral("Ada Lis,F\nOla Kot,F\nTom Bąk,M\n"));
    const QList<roster::Row> rows = roster::review(list.records(), list.columns(), {});

    // Undone at once: exactly the imported students go, the others stay.
    DM->importStudents(2, rows);
    QVERIFY(DM->canUndoImport());
    DM->undoImport();
    QCOMPARE(students(env, 2), before);
    QVERIFY(!DM->canUndoImport());
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("students_cnt")).toInt(), before.size());

    // Another change in the console ends the chance.
    DM->importStudents(2, rows);
    DM->tbStudent.first();
    // Opening the record for editing is enough to end the chance; nothing has been posted yet. The
    // cancel below only closes the edit.
    DM->tbStudent.edit();
    QVERIFY(!DM->canUndoImport());
    DM->tbStudent.cancel();

    // A student of the import renamed meanwhile (by another console): nothing is removed.
    DM->importStudents(3, rows);
    QVERIFY(env.sql(
        QStringLiteral("UPDATE student SET NAME = 'Ola Kot-Lis' WHERE NAME = 'Ola Kot' AND ID_GROUP = 3")));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, DM->undoImport());
    // Zofia and the three imported students: one changed name keeps the other two in place as
    // well.
    QCOMPARE(students(env, 3).size(), 4);
    // Removes the refused import by hand. Keys above 3 are the imported ones, so Zofia stays and
    // the next import starts again from a group of one.
    QVERIFY(env.sql(QStringLiteral("DELETE FROM student WHERE ID_GROUP = 3 AND ID_STUDENT > 3")));

    // A student of the import who has logged in or has results: nothing is removed.
    const QList<roster::Added> added = DM->importStudents(3, rows);
    QCOMPARE(added.size(), 3);
    // Only the second of the three gets a result, so the undo has to look at each student before
    // it removes the first.
    QVERIFY(env.sql(
        QStringLiteral("INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES "
                       "(%1, 100, 95, 2, 60, '2026-12-01 10:00:00')")
            .arg(added[1].id)));
    // The exception is caught by hand because its message is checked too; the macro used above
    // looks only at the type.
    try {
        DM->undoImport();
        QFAIL("the undo went on");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("cannot be undone")), qPrintable(e.message()));
    }
    QCOMPARE(students(env, 3).size(), 4);
    // A refused undo is spent as well: it is not offered again.
    QVERIFY(!DM->canUndoImport());
}

void TestImport::othersWritingMeanwhile()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    const roster::Import list = roster::Import::fromText(QStringLiteral("Ada Lis,F\nOla Kot,F\n"));

    // Another console adds a name of the list after the preview: it is not stored twice.
    const QList<roster::Row> rows =
        roster::review(list.records(), list.columns(), roster::groupNames(DM->dbMain, 2));
    // Written with other case and a double space, so the import has to compare names by the rule
    // of the review and not letter for letter.
    QVERIFY(env.sql(
        QStringLiteral("INSERT INTO student (ID_GROUP, NAME, COURSE, SEX) VALUES (2, 'ada  LIS', -1, 'F')")));
    QStringList arrived;
    // One of the two is added. The other comes back in arrived, in the spelling of the list, while
    // the table keeps the spelling of the program that was first.
    QCOMPARE(DM->importStudents(2, rows, &arrived).size(), 1);
    QCOMPARE(arrived, QStringList{QStringLiteral("Ada Lis")});
    QCOMPARE(students(env, 2).mid(2),
             (QStringList{QStringLiteral("ada  LIS|F|-1"), QStringLiteral("Ola Kot|F|-1")}));

    // The group being removed by another program: the import waits for it and adds nobody, so no
    // student is left in a group that is gone.
    {
        // The deletion stays uncommitted while the import runs. Both are on this thread, so the
        // commit can come only after the import has stopped waiting and thrown.
        const std::unique_ptr<db::Connection> other = otherProgram(env);
        other->begin();
        other->exec(QStringLiteral("DELETE FROM \"group\" WHERE ID_GROUP = 3"), {});
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, DM->importStudents(3, rows));
        other->commit();
    }
    // This is Zofia, whose row the other program did not delete. A count of 3 would mean that the
    // two students of the list had gone in.
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE ID_GROUP = 3")).toInt(), 1);

    // A workstation that has taken a student's session but not yet written its rows: the undo
    // leaves every student of the import in place.
    const QList<roster::Added> added = DM->importStudents(1, rows);
    QCOMPARE(added.size(), 2);
    // The connection and the file live until the test returns, and so does the lock that one of
    // them takes, which therefore still stands during the undo.
    const std::unique_ptr<db::Connection> station = otherProgram(env);
    QFile lockFile(env.dataDir() + QLatin1Char('/') + QLatin1String(db::sessionlock::FileName));
    // A session is held in one of two ways. On the server it is an advisory lock on a pair of
    // numbers, the second being the student's key; with SQLite it is a lock on one byte of the
    // lock file, at the offset of that key.
    if (testOnServer()) {
        station->scalar(QStringLiteral("SELECT pg_advisory_lock(?, ?)"),
                        {db::sessionlock::ServerKey, added[1].id});
    } else {
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        struct flock byte = {};
        byte.l_type = F_WRLCK;
        byte.l_whence = SEEK_SET;
        byte.l_start = added[1].id;
        byte.l_len = 1;
        // A lock of this kind belongs to the open file and not to the process, so the undo meets
        // it although it runs in this same process; an ordinary record lock would not conflict
        // here. The call does not wait, and it requires l_pid to be 0, which the empty initialiser
        // gives.
        QCOMPARE(fcntl(lockFile.handle(), F_OFD_SETLK, &byte), 0);
    }
    try {
        DM->undoImport();
        QFAIL("the undo went on");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("Ola Kot has logged in")), qPrintable(e.message()));
    }
    QCOMPARE(students(env, 1).size(), 2);
}

// Runs the import as a user would, from the menu action through the dialog to the status bar, then
// undoes it, and last cancels a second one.
void TestImport::importFromTheConsole()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    MessageRecorder box(ui::mbOK);
    const QString file = c.env.root() + QStringLiteral("/klasa.csv");
    writeFile(file,
              toWin1250(QStringLiteral("Nazwisko;Imię;Płeć\r\nŻak;Łucja;K\r\nBąk;Olek;M\r\nKot;Tom;?\r\n")));
    // Answers requests to open a file with the list and requests to save with an empty name, in
    // place of the file dialog. The handler that was set before is put back at the end.
    ui::FileHandler previous =
        ui::setFileHandler([file](const ui::FileRequest &r) { return r.save ? QString() : file; });
    ui::Action *import = c.main->action(QStringLiteral("acImportStudents"));
    ui::Action *undo = c.main->action(QStringLiteral("acUndoImport"));
    QVERIFY(c.main->miStudents->actions().contains(import));
    // Brings the enabled states up to date before they are read; without it the checks would see
    // the state from before the last change.
    c.main->ActionList->updateActions();
    QVERIFY(!import->isEnabled()); // not in edit mode
    c.main->action(QStringLiteral("acStudentsEditMode"))->trigger();
    c.main->ActionList->updateActions();
    QVERIFY(import->isEnabled());
    QVERIFY(!undo->isEnabled());

    // A student being typed, its editor still open, when the command runs: saved first.
    GroupsForm->tvStudents->setFocus();
    c.main->action(QStringLiteral("acAddStudent"))->trigger();
    // The editor takes the focus while events are being handled, so the test waits for it instead
    // of reading the focus at once.
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor->isVisible());
    // No Enter follows, so the name is still only in the editor. It can appear in the table below,
    // ahead of the two imported names, only if the import saved it first.
    QTest::keyClicks(editor, QStringLiteral("Typed Before"));

    QString summary, encoding;
    int previewRows = 0;
    // trigger() does not return while the dialog is open. The second function works in the dialog
    // meanwhile, and copies its texts out because the form is not at hand once it has closed.
    QVERIFY(answerModal([&] { import->trigger(); },
                        [&](QWidget &w) {
                            auto *form = qobject_cast<ImportStudentsForm *>(&w);
                            QX_VERIFY(form);
                            QTest::mouseClick(form->btnFile, Qt::LeftButton);
                            encoding = form->cbEncoding->currentText();
                            previewRows = form->twPreview->rowCount();
                            summary = form->lbSummary->text();
                            QTest::mouseClick(form->btnImport, Qt::LeftButton);
                            return true;
                        }));
    QCOMPARE(encoding, QStringLiteral("Windows-1250 (found)"));
    QCOMPARE(previewRows, 3);
    QCOMPARE(summary, QStringLiteral("2 students will be added to Klasa 1a; 1 row refused."));
    QCOMPARE(students(c.env, 2), (QStringList{"Anna Nowak|F|3", "Jan Kowalski|M|-1", "Typed Before|M|-1",
                                              "Łucja Żak|F|-1", "Olek Bąk|M|-1"}));
    QCOMPARE(box.texts.size(), 1);
    QVERIFY2(box.texts[0].contains(QLatin1String("line 4: Tom Kot (unknown sex)")), qPrintable(box.texts[0]));
    QVERIFY(c.main->StatusBar1->currentMessage().startsWith(QLatin1String("2 students added to Klasa 1a")));
    // The two students of the classroom, the typed one and the two imported ones: the grid follows
    // without being reopened.
    QCOMPARE(GroupsForm->tvStudents->gridModel()->rowCount(), 5);

    // Undo Import from the menu takes the two away again, and is then spent.
    c.main->ActionList->updateActions();
    QVERIFY(undo->isEnabled());
    undo->trigger();
    // The typed student stays, though saved by the same command: the undo knows only the students
    // of the list.
    QCOMPARE(students(c.env, 2), (QStringList{"Anna Nowak|F|3", "Jan Kowalski|M|-1", "Typed Before|M|-1"}));
    QCOMPARE(GroupsForm->tvStudents->gridModel()->rowCount(), 3);
    c.main->ActionList->updateActions();
    QVERIFY(!undo->isEnabled());

    // Cancel adds nothing.
    QVERIFY(answerModal([&] { import->trigger(); },
                        [](QWidget &w) {
                            auto *form = qobject_cast<ImportStudentsForm *>(&w);
                            QX_VERIFY(form);
                            // The file is loaded before the dialog is left, so there were rows
                            // ready to import when it was rejected.
                            QTest::mouseClick(form->btnFile, Qt::LeftButton);
                            form->reject();
                            return true;
                        }));
    QCOMPARE(students(c.env, 2).size(), 3);
    ui::setFileHandler(previous);
}

// Works on the dialog itself, shown without waiting for it to close, and changes one setting at a
// time to see the preview follow.
void TestImport::pasteAndChangeSettings()
{
    ConsoleFixture c(QString::fromUtf8(Classroom));
    QApplication::clipboard()->setText(QStringLiteral("Ada Lis;K\nOla Kot;K\n"));
    ImportStudentsForm form(2, QStringLiteral("Klasa 1a"), c.main.get());
    form.show();
    QTest::mouseClick(form.btnPaste, Qt::LeftButton);
    QCOMPARE(form.lbSource->text(), QStringLiteral("the clipboard"));
    // Text from the clipboard is already decoded, so there is no encoding to choose.
    QVERIFY(!form.cbEncoding->isEnabled());
    QCOMPARE(form.cbSeparator->currentText(), QStringLiteral("Semicolon"));
    QCOMPARE(form.lbSummary->text(), QStringLiteral("2 students will be added to Klasa 1a."));
    // The first row taken for a header; then the sex column dropped: everyone a he.
    form.chHeader->setFocus();
    // The space bar ticks the box, which takes Ada's line out of the list and leaves one student.
    QTest::keyClick(form.chHeader, Qt::Key_Space);
    QCOMPARE(form.lbSummary->text(), QStringLiteral("1 student will be added to Klasa 1a."));
    form.cbSex->setFocus();
    // The first entry stands for no column at all and carries -1; without a sex column the
    // remaining student becomes M.
    QTest::keyClick(form.cbSex, Qt::Key_Home);
    QCOMPARE(form.cbSex->currentData().toInt(), -1);
    QCOMPARE(sexes(form.rows()), QStringLiteral("M"));
    // Another separator: one column, which holds the whole line.
    form.cbSeparator->setCurrentIndex(form.cbSeparator->findText(QStringLiteral("Comma")));
    QCOMPARE(form.rows().value(0).name, QStringLiteral("Ada Lis;K"));

    // A file whose encoding was guessed wrong is read again in the chosen one.
    const QString file = c.env.root() + QStringLiteral("/lista.txt");
    writeFile(file, toWin1250(QStringLiteral("Łucja Żak\n")));
    form.LoadFile(file);
    QCOMPARE(form.rows().value(0).name, QStringLiteral("Łucja Żak"));
    // Entries are found by the value they carry, not by their text, because the found encoding has
    // a note added to its name.
    form.cbEncoding->setCurrentIndex(form.cbEncoding->findData(int(roster::Encoding::Utf8)));
    QVERIFY(form.rows().value(0).name != QStringLiteral("Łucja Żak"));
    // Letters the chosen encoding cannot read are refused, not stored as marks.
    QCOMPARE(form.rows().value(0).status, roster::Status::Unreadable);
    // The only row is refused, so there is nothing to import.
    QVERIFY(!form.btnImport->isEnabled());
    form.cbEncoding->setCurrentIndex(form.cbEncoding->findData(int(roster::Encoding::Windows1250)));
    QCOMPARE(form.rows().value(0).name, QStringLiteral("Łucja Żak"));

    // A file of mixed encodings: refused with its lines until the user chooses one; then the rows the
    // choice cannot read are refused, a name garbled into a control character among them.
    writeFile(file, QByteArray("Łukasz Żółć;M\n") + toWin1250(QStringLiteral("Zażółć Gęślą;K\n")));
    form.LoadFile(file);
    QVERIFY2(form.lbSummary->text().contains(QLatin1String("line 2 cannot be read as UTF-8")),
             qPrintable(form.lbSummary->text()));
    QVERIFY(form.lbSummary->text().contains(QLatin1String("Choose the encoding")));
    // No entry is selected, so the user has to make a choice; the list stays out until then.
    QCOMPARE(form.cbEncoding->currentIndex(), -1);
    QVERIFY(form.cbEncoding->isEnabled());
    QVERIFY(!form.btnImport->isEnabled());
    form.cbEncoding->setFocus();
    QTest::keyClick(form.cbEncoding, Qt::Key_Home); // UTF-8, the first
    // With an encoding chosen by hand, the error for the whole list becomes an error for single
    // rows. One of the two can be read, which is enough to enable the import.
    QCOMPARE(form.rows().size(), 2);
    QCOMPARE(form.rows().value(0).name, QStringLiteral("Łukasz Żółć"));
    QCOMPARE(form.rows().value(1).status, roster::Status::Unreadable);
    QVERIFY(form.cbSex->isEnabled());
    QVERIFY(form.btnImport->isEnabled());
    form.cbEncoding->setCurrentIndex(form.cbEncoding->findData(int(roster::Encoding::Windows1250)));
    // In UTF-8 the letter Ł is the bytes C5 81. Windows-1250 reads C5 as Ĺ but has no letter for
    // 81, which comes out as a control character, so the row is refused for that.
    QCOMPARE(form.rows().value(0).status, roster::Status::Control);
    QCOMPARE(form.rows().value(1).name, QStringLiteral("Zażółć Gęślą"));

    // A file that is not there: said, and nothing can be imported.
    form.LoadFile(c.env.root() + QStringLiteral("/none.csv"));
    QVERIFY2(form.lbSummary->text().startsWith(QLatin1String("The file cannot be read:")),
             qPrintable(form.lbSummary->text()));
    // The button was left enabled by the file before, so a failed load must also drop the rows
    // that file had given.
    QVERIFY(!form.btnImport->isEnabled());

    // Not text: said, and nothing can be imported.
    writeFile(file, QByteArray("\x00\x01\x02\x03", 4));
    form.LoadFile(file);
    QVERIFY(form.lbSummary->text().contains(QLatin1String("not a text file")));
    QVERIFY(!form.btnImport->isEnabled());
    QCOMPARE(form.twPreview->rowCount(), 0);
}

// Runs the same imports through the command line tool, checking its exit code, its messages and
// the table. The runs share one database, so each expected list builds on what the runs before
// have added.
void TestImport::adminTool()
{
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom)));
    const QString file = env.root() + QStringLiteral("/lista.csv");
    writeFile(file, QByteArray("name;sex\nAda Lis;K\nAnna Nowak;F\nTom Kot;?\n"));
    const QStringList before = students(env, 2);
    ToolRun r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                                       QStringList{QStringLiteral("2"), file});
    // One refused row is enough to keep the good ones out as well, as long as --skip-bad is not
    // given.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("line 3: Anna Nowak: already in the group"), r.err.constData());
    QVERIFY2(r.err.contains("line 4: Tom Kot: unknown sex"), r.err.constData());
    QVERIFY2(r.err.contains("2 rows refused; nothing was added"), r.err.constData());
    QCOMPARE(students(env, 2), before);

    r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                               QStringList{QStringLiteral("2"), file, QStringLiteral("--skip-bad")});
    // With --skip-bad the refused rows are still counted in the output, but the tool adds the rest
    // and reports success.
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("1 student added to group 2 (Klasa 1a); 2 rows refused"), r.out.constData());
    QCOMPARE(students(env, 2), before + QStringList{"Ada Lis|F|-1"});

    // A first line taken for a header that is a student, and a separator not found.
    writeFile(file, QByteArray("Student Name;M\nAda Lis;K\n"));
    r = runTool("QXADMIN",
                QStringList{QStringLiteral("import")} + env.toolTarget() +
                    QStringList{QStringLiteral("3"), file, QStringLiteral("--header"), QStringLiteral("no")});
    // "Student Name" would pass for the title of a column; the option makes it a student.
    QCOMPARE(r.code, 0);
    QCOMPARE(students(env, 3), (QStringList{"Zofia Wójcik|F|0", "Student Name|M|-1", "Ada Lis|F|-1"}));
    writeFile(file, QByteArray("Ola Kot;K\n"));
    r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                               QStringList{QStringLiteral("3"), file, QStringLiteral("--separator=comma")});
    QCOMPARE(r.code, 0);
    // With the comma forced, the semicolon is part of the name, and without a sex column the
    // student becomes M.
    QCOMPARE(students(env, 3).last(), QStringLiteral("Ola Kot;K|M|-1"));

    // A wrong encoding forced: every row refused, nothing added.
    writeFile(file, toWin1250(QStringLiteral("Łucja Żak;K\n")));
    r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                               QStringList{QStringLiteral("3"), file, QStringLiteral("--encoding"),
                                           QStringLiteral("utf-8"), QStringLiteral("--skip-bad")});
    QVERIFY2(r.err.contains("letters the encoding cannot read"), r.err.constData());
    QCOMPARE(students(env, 3).last(), QStringLiteral("Ola Kot;K|M|-1"));

    // Wrong group, binary file: errors, nothing added.
    r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                               QStringList{QStringLiteral("99"), file});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("there is no group 99"));
    // A file far larger than a class list is not read.
    {
        // One byte above the limit, set by resizing without writing the content. The block closes
        // the file before the tool opens it.
        QFile big(file);
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(roster::MaxFileSize + 1));
    }
    r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                               QStringList{QStringLiteral("3"), file, QStringLiteral("--skip-bad")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("too large for a class list"), r.err.constData());
    writeFile(file, QByteArray("\x00\x01garbage", 9));
    r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                               QStringList{QStringLiteral("2"), file, QStringLiteral("--skip-bad")});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("not a text file"));
    // The one student more is Ada Lis, from the run with --skip-bad; the runs that failed since
    // then have added nobody to this group.
    QCOMPARE(students(env, 2).size(), before.size() + 1);

    // Lines in two encodings: refused with the line, nothing added; with --encoding, the line garbled
    // into a control character is refused, shown escaped as every refused name is.
    writeFile(file, QByteArray("Łukasz Żółć;M\n") + toWin1250(QStringLiteral("Zażółć Gęślą;K\n")) +
                        "Ada\x1B[2J\\Lis;K\n;\x1B[2J\n");
    const QStringList before3 = students(env, 3);
    r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                               QStringList{QStringLiteral("3"), file, QStringLiteral("--skip-bad")});
    QCOMPARE(r.code, 1);
    // The message also names the option that would settle the matter, and --skip-bad alone does
    // not: a mixed encoding concerns the whole list and not single rows.
    QVERIFY2(r.err.contains("line 2 cannot be read as UTF-8") && r.err.contains("--encoding"),
             r.err.constData());
    QCOMPARE(students(env, 3), before3);
    r = runTool("QXADMIN", QStringList{QStringLiteral("import")} + env.toolTarget() +
                               QStringList{QStringLiteral("3"), file, QStringLiteral("--encoding"),
                                           QStringLiteral("windows-1250"), QStringLiteral("--skip-bad")});
    QCOMPARE(r.code, 0);
    // Bytes C5 81 of the Ł are read as Ĺ, printed in UTF-8 as C4 B9, and a control character,
    // printed as the four characters \x81.
    QVERIFY2(r.err.contains("line 1: \xC4\xB9\\x81ukasz"), r.err.constData());
    // A backslash that is really in the name is doubled, so it cannot be mistaken for the start of
    // an escape.
    QVERIFY2(r.err.contains("line 3: Ada\\x1B[2J\\\\Lis: a control character in the name"),
             r.err.constData());
    QVERIFY2(r.err.contains("line 4: \\x1B[2J: no name"), r.err.constData());
    // No control character but the newline may reach the terminal. The cast is needed because char
    // may be signed, and the bytes of Polish letters would then be below 0x20.
    for (char c : r.err)
        QVERIFY2(static_cast<unsigned char>(c) >= 0x20 || c == '\n', r.err.constData());
    QCOMPARE(students(env, 3), before3 + QStringList{"Zażółć Gęślą|F|-1"});
}

void TestImport::readLimit_data()
{
    QTest::addColumn<QString>("file"); // {FIFO}: a pipe that a program writes to without end
    // The three sources give zero bytes, random bytes and proper list lines, yet the same message
    // is expected of all. So the size has to be judged before the content.
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("/dev/urandom") << "/dev/urandom";
    QTest::newRow("an endless pipe") << "{FIFO}";
}

void TestImport::readLimit()
{
    // Files that never end stop being read at the size a class list may have. The tool runs with
    // far more memory than that, but not unlimited, so that reading without end fails rather than
    // take the machine's memory.
    QFETCH(QString, file);
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom)));
    const QStringList before = students(env, 2);
    QProcess writer;
    if (file == QLatin1String("{FIFO}")) {
        file = env.root() + QStringLiteral("/list.fifo");
        // A pipe has no size to ask for beforehand, so the limit has to work on what is actually
        // read.
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        // exec puts yes in the place of the shell, so the QProcess holds the writer itself. The
        // file name arrives as $0 and is quoted, so spaces in the path do no harm. Opening the
        // pipe for writing waits until the tool opens it for reading.
        writer.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec yes 'Ada Lis,K' > \"$0\""), file});
        QVERIFY(writer.waitForStarted());
    }
    QProcess p;
    // Runs in the child between fork and exec, so the limit binds the tool and not the test. It is
    // 2 shifted by 30 bits, 2 GiB of address space; the cast matters, as the shift would overflow
    // an int. Only the soft limit is changed.
    p.setChildProcessModifier([] {
        rlimit r{};
        getrlimit(RLIMIT_AS, &r);
        r.rlim_cur = rlim_t(2) << 30;
        setrlimit(RLIMIT_AS, &r);
    });
    p.start(qEnvironmentVariable("QXADMIN"),
            QStringList{QStringLiteral("import")} + env.toolTarget() +
                QStringList{QStringLiteral("2"), file, QStringLiteral("--skip-bad")});
    // Waits five minutes at most, so a tool that never stops reading fails the test instead of
    // hanging it.
    QVERIFY(p.waitForFinished(300000));
    const QByteArray err = p.readAllStandardError();
    // The tool must end by itself with an error; being killed by a signal for want of memory would
    // not count as a refusal.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("too large for a class list"), err.constData());
    QCOMPARE(students(env, 2), before);
}

QTEST_MAIN(TestImport)
#include "tst_import.moc"
