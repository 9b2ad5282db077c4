/*
 * Runs the shared data module DM against a small classroom database and checks both what its data
 * sets show and what the database stores. A typical test builds a TestEnvironment, fills the
 * database with SQL, starts the module, then acts through DM or changes rows behind its back with
 * env.sql. SwitchDataSets(true) is the refresh that makes outside changes visible, and env.scalar
 * reads the stored value independently of the module's cursors. DM is a global pointer, so a test
 * must set up its environment before touching it. Some expectations depend on testOnServer(),
 * because the same tests can run on a database file or on a server.
 */
#include "common/Exceptions.h"
#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "platform/lists/MessageBox.h"
#include "tests/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <sqlite3.h>

namespace {
// Reads one field of every row by row number, without moving the cursor, so it can be used in the
// middle of a test about the current row. An empty data set gives an empty list, and a null value
// becomes an empty string.
QStringList column(db::DataSet &ds, const QString &field)
{
    QStringList out;
    // The name is resolved once before the loop and an unknown field throws, so a misspelt name
    // cannot pass as an empty column.
    const int f = ds.fieldIndexOrThrow(field);
    for (int r = 0; r < ds.recordCount(); ++r)
        out << ds.value(r, f).toString();
    return out;
}

// The rows are chosen for their gaps. Group 7 has no students, student 3 has no results, and
// student 99 has a result, a practice run and a session but no student row. Anna belongs to group
// 2 while her session was recorded for group 3. The config row makes group 2 the active one, so
// the module starts with its cursor there. Many expected counts below depend on these rows, so
// adding one here means checking them all.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME, DATE) VALUES (1, 'Nauczyciele', '01.09.2026'), (2, 'Klasa 1a', '01.09.2026'),
                                                 (3, 'Klasa 2b', '02.09.2026'), (7, 'Empty', '03.09.2026');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, COURSE, SEX) VALUES
  (1, 2, 'Anna Nowak', 1, 'F'), (2, 2, 'Jan Kowalski', 2, 'M'), (3, 3, 'Zofia Wójcik', -1, 'F');
INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES
  (2, 150.5, 97.25, 3, 120, '2026-10-01 09:15:00'), (2, 170, 98, 2, 130, '2026-10-02 10:00:00'),
  (99, 300, 99, 0, 60, '2026-10-03 11:00:00');
INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, PARAMETERS, COUNT, DURATION, ERRORS, ACCURACY, "DESC") VALUES
  (120, '2026-10-01 08:00:00', 2, 1, 'lesson=1', 200, 100, 4, 98, 'Home row'),
  (80, '2026-10-01 08:30:00', 2, 99, 'lesson=2', 150, 110, 9, 94, 'Gone');
INSERT INTO sessions (id_student, id_group, computer_name, user_name, create_time, info1, info2, info3) VALUES
  (1, 3, 'PC-01', 'anna', '2026-10-05 08:00:00', 'a', 'b', 'c'),
  (99, 2, 'PC-02', 'ghost', '2026-10-05 08:05:00', 'x', 'y', 'z');
INSERT INTO config (param, value) VALUES ('id_group', '2');
)";
} // namespace

// Qt Test calls the private slots in the order they are declared. Each test that needs the
// database builds its own environment, so none relies on rows left by an earlier one.
class TestDataModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listQueries();
    void modelsPassTheTester();
    void refreshKeepsCurrentRow();
    void refreshWaitsForStudentEdit();
    void studentsFollowGroupCursor();
    void refreshKeepsStudentRow();
    void pendingStudentPostedBeforeGroupMoves();
    void failedStudentPostKeepsGroup();
    void twoConsolesNeverOverwriteEachOther();
    void newStudentJoinsSavedGroupOnly();
    void removeGroupWithPendingStudentEdit();
    void backgroundListsArriveWhole();
    void backgroundRereadNotStartedTwice();
    void heldListsWaitForRelease();
    void backgroundReadInRanges();
    // A slot named like a test with _data added fills a table first, and Qt Test then runs the
    // test once for each row of it.
    void groupDate_data();
    void groupDate();
    void activeGroupAtStart_data();
    void activeGroupAtStart();
    void sharedOptions();
    void sharedOptionsOnClosedTable();
    void recordRules();
    void sexNormalisedAtEveryConnect();
    void switchDatabaseOffDisconnects();
    void textLimitsOnWrite();
    void failedStatementMessages_data();
    void failedStatementMessages();
};

// Covers the joins behind the read-only lists, above all what happens to rows whose student is
// missing: results drop them, practice runs and sessions keep them with an empty name.
void TestDataModule::listQueries()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    // Both sessions are held by workstations; the list shows no other.
    const HeldSessions held(env, {1, 99});
    // The sessions were taken over after the module had started, so the lists must be read again
    // before they are compared.
    DM->SwitchDataSets(true);

    // A student without results is listed once; a result of a missing student is not listed.
    QCOMPARE(DM->qAllResults.recordCount(), 4);
    QCOMPARE(column(DM->qAllResults, QStringLiteral("student_name")).count(QStringLiteral("Anna Nowak")), 1);
    // Anna's position is looked up rather than assumed, because the order of the results list is
    // not what is tested here. The four rows are Jan's two results and one row each for Anna and
    // Zofia.
    const int anna =
        int(column(DM->qAllResults, QStringLiteral("student_name")).indexOf(QStringLiteral("Anna Nowak")));
    QVERIFY(DM->qAllResults.value(anna, DM->qAllResults.fieldIndex(QStringLiteral("cpm"))).isNull());
    // 300 is the speed in the result of student 99, so its absence shows that this row was left
    // out.
    QVERIFY(!column(DM->qAllResults, QStringLiteral("cpm")).contains(QStringLiteral("300")));
    QCOMPARE(DM->qAllResults.field(QStringLiteral("cpm")).displayLabel, QStringLiteral("CPM"));

    // A practice run of a missing student has empty names.
    QCOMPARE(DM->qAllPractices.recordCount(), 2);
    const int gone = int(column(DM->qAllPractices, QStringLiteral("desc")).indexOf(QStringLiteral("Gone")));
    QVERIFY(
        DM->qAllPractices.value(gone, DM->qAllPractices.fieldIndex(QStringLiteral("student_name"))).isNull());
    QVERIFY(
        DM->qAllPractices.value(gone, DM->qAllPractices.fieldIndex(QStringLiteral("group_name"))).isNull());
    // The list has exactly two rows, so 1 - gone is the index of the other one: 0 when gone is 1,
    // and 1 when gone is 0.
    QCOMPARE(
        DM->qAllPractices.value(1 - gone, DM->qAllPractices.fieldIndex(QStringLiteral("date"))).toDateTime(),
        QDateTime(QDate(2026, 10, 1), QTime(8, 0)));

    // Sessions name the group they recorded, and a missing student's session stays with its own group.
    QCOMPARE(column(DM->qSessions, QStringLiteral("STUDENT_NAME")),
             (QStringList{QStringLiteral("Anna Nowak"), QString()}));
    // Anna is now in group 2 (Klasa 1a), but the expected name is that of group 3, which the
    // session row itself holds. The second row belongs to student 99 and still finds group 2.
    QCOMPARE(column(DM->qSessions, QStringLiteral("GROUP_NAME")),
             (QStringList{QStringLiteral("Klasa 2b"), QStringLiteral("Klasa 1a")}));

    QCOMPARE(
        column(DM->qAllStudents, QStringLiteral("group_name")),
        (QStringList{QStringLiteral("Klasa 1a"), QStringLiteral("Klasa 1a"), QStringLiteral("Klasa 2b")}));
}

// Lets Qt's model tester watch the signals of six models while rows are added, cancelled,
// refreshed and closed. A model that announces a change wrongly fails inside the tester, not at a
// comparison here.
void TestDataModule::modelsPassTheTester()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    // Each tester is a child of the model it watches, so it is deleted with that model and needs
    // no cleanup here.
    for (db::DataSetModel *m : {&DM->dsGroup, &DM->dsStudent, &DM->dsSessions, &DM->dsAllStudents,
                                &DM->dsAllResults, &DM->dsAllPractices})
        new QAbstractItemModelTester(m, QAbstractItemModelTester::FailureReportingMode::QtTest, m);
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3);
    DM->tbStudent.append();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("New"));
    DM->tbStudent.post();
    // A cancelled new row has to be announced as an insertion and then a removal, which is a
    // different path from the posted row above.
    DM->tbStudent.append();
    DM->tbStudent.cancel();
    DM->SwitchDataSets(true);
    // Closing and reopening takes the models through losing all their rows and getting them back
    // while the testers are still attached.
    DM->SwitchDatabase(false);
    DM->SwitchDatabase(true);
    QCOMPARE(DM->tbGroup.recNo(), 0); // a closed table keeps no cursor
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3);
    // The two rows are Zofia from the fixture and the posted 'New'. The cancelled row must not be
    // counted.
    QCOMPARE(DM->dsStudent.rowCount(), 2);
    QCOMPARE(DM->dsAllResults.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("CPM"));
}

// Separates keeping the row from keeping the row number: rows are deleted in front of the current
// one, then the current row itself is deleted.
void TestDataModule::refreshKeepsCurrentRow()
{
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom)));
    QVERIFY(env.sql(QStringLiteral(
        "INSERT INTO student (ID_STUDENT, ID_GROUP, NAME) VALUES (4, 3, 'Piotr'), (5, 3, 'Ewa')")));
    env.startDataModule();
    // The list query's row stays selected although rows before it changed.
    QVERIFY(DM->qAllStudents.locate(QStringLiteral("student_name"), QStringLiteral("Zofia Wójcik")));
    // Deleting Anna moves Zofia from row 2 to row 1. A cursor restored by number would land on the
    // student after her.
    QVERIFY(env.sql(QStringLiteral("DELETE FROM student WHERE ID_STUDENT = 1")));
    DM->SwitchDataSets(true);
    QCOMPARE(DM->qAllStudents.recordCount(), 4);
    QCOMPARE(DM->qAllStudents.fieldValue(QStringLiteral("student_name")).toString(),
             QStringLiteral("Zofia Wójcik"));
    QCOMPARE(DM->qAllStudents.recNo(), 1);
    // When the row is gone, the cursor is on the first row (not on the row number it had).
    QVERIFY(env.sql(QStringLiteral("DELETE FROM student WHERE ID_STUDENT = 3")));
    DM->RefreshSessions();
    DM->SwitchDataSets(true);
    QCOMPARE(DM->qAllStudents.recordCount(), 3);
    // Staying at row 1 would also be a valid position in a list of three, so only 0 proves that
    // the cursor went back to the start.
    QCOMPARE(DM->qAllStudents.recNo(), 0);
    QCOMPARE(DM->qAllStudents.fieldValue(QStringLiteral("student_name")).toString(),
             QStringLiteral("Jan Kowalski"));
    // The group table keeps its cursor by key.
    QVERIFY(DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3));
    QVERIFY(env.sql(QStringLiteral("DELETE FROM \"group\" WHERE ID_GROUP = 1")));
    DM->SwitchDataSets(true);
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Klasa 2b"));
    // With group 1 deleted, the groups left are 2, 3 and 7, so group 3 is now at row 1.
    QCOMPARE(DM->tbGroup.recNo(), 1);
}

// While a student is being edited, a refresh must not reread the tables, as that would throw away
// the typed text. The refresh is left out, and one asked for after the post brings in the outside
// rows.
void TestDataModule::refreshWaitsForStudentEdit()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 2);
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Typed"));
    // One new group and one new student are written outside the module, so the counts tell whether
    // a refresh really read: 4 and 3 before, 5 and 4 after.
    QVERIFY(env.sql(
        QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Later'); INSERT INTO student (ID_GROUP, "
                       "NAME) VALUES (3, 'X')")));
    // This call has to return without an error and without an effect, because the edit above is
    // still open.
    DM->SwitchDataSets(true);
    QCOMPARE(DM->tbGroup.recordCount(), 4);
    QCOMPARE(DM->qAllStudents.recordCount(), 3);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Edit);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Typed"));
    // Posting ends the edit, and from here on a refresh may read again.
    DM->tbStudent.post();
    DM->SwitchDataSets(true);
    QCOMPARE(DM->tbGroup.recordCount(), 5);
    QCOMPARE(DM->qAllStudents.recordCount(), 4);
    QCOMPARE(env.scalar(QStringLiteral("SELECT NAME FROM student WHERE ID_STUDENT = 1")).toString(),
             QStringLiteral("Typed"));
}

// The student table is the detail of the group table: moving the group cursor is enough to reload
// it, with no call on tbStudent. Group 7 covers a group with no students.
void TestDataModule::studentsFollowGroupCursor()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 2);
    QCOMPARE(column(DM->tbStudent, QStringLiteral("NAME")),
             (QStringList{QStringLiteral("Anna Nowak"), QStringLiteral("Jan Kowalski")}));
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3);
    QCOMPARE(column(DM->tbStudent, QStringLiteral("NAME")), QStringList{QStringLiteral("Zofia Wójcik")});
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 7);
    QCOMPARE(DM->tbStudent.recordCount(), 0);
}

// A refresh reloads the groups and with them the students, which could put the student cursor back
// on the first row. The position has to survive that, but not a real move to another group.
void TestDataModule::refreshKeepsStudentRow()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    // No group is selected first. The config row of the fixture has already put the cursor on
    // group 2, where Jan is the second student.
    QVERIFY(DM->tbStudent.locate(QStringLiteral("NAME"), QStringLiteral("Jan Kowalski")));
    QCOMPARE(DM->tbStudent.recNo(), 1);
    DM->SwitchDataSets(true);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Jan Kowalski"));
    // Moving to another group still starts its students at the first row.
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Zofia Wójcik"));
}

// Leaving a group saves the student being edited before the student table is reloaded for the new
// group. Otherwise the typed text would be lost or saved under the wrong group.
void TestDataModule::pendingStudentPostedBeforeGroupMoves()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 2);
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Anna Nowak-Typed"));
    // The post happens inside this call. Afterwards the table is in Browse state and shows group
    // 3, while the stored row of student 1 has the typed name.
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QCOMPARE(column(DM->tbStudent, QStringLiteral("NAME")), QStringList{QStringLiteral("Zofia Wójcik")});
    QCOMPARE(env.scalar(QStringLiteral("SELECT NAME FROM student WHERE ID_STUDENT = 1")).toString(),
             QStringLiteral("Anna Nowak-Typed"));
    // The same for a new student, and for moving by row number.
    DM->tbStudent.append();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Nowy"));
    // The new student was begun while group 3 was current, so 3 must be stored although the cursor
    // moves on to the first group.
    DM->tbGroup.first();
    QCOMPARE(env.scalar(QStringLiteral("SELECT ID_GROUP FROM student WHERE NAME = 'Nowy'")).toInt(), 3);
}

// When the pending student cannot be saved, the move to another group is given up as a whole: the
// error reaches the caller, the group cursor stays, and the edit with its text stays open.
void TestDataModule::failedStudentPostKeepsGroup()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 2);
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Typed"));
    // Deleting the row under the open edit leaves the post nothing to update, which makes it fail
    // on purpose.
    QVERIFY(env.sql(QStringLiteral("DELETE FROM student WHERE ID_STUDENT = 1")));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3));
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")).toInt(), 2);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Edit);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Typed"));
    // Undo lets the group move again.
    DM->tbStudent.cancel();
    // Nothing is pending after the cancel, so the same move that threw before now succeeds and
    // shows the single student of group 3.
    QVERIFY(DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 3));
    QCOMPARE(DM->tbStudent.recordCount(), 1);
}

// Two modules in one process stand for two consoles. A post or delete is refused when the stored
// row no longer matches what that console last read. The refusal also brings in the stored row, so
// a second attempt goes through.
void TestDataModule::twoConsolesNeverOverwriteEachOther()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    // A second console on the same classroom, with rows read before the first one changes them.
    TDM other;
    // The second module reads its rows here, before the first one changes anything. This makes its
    // copies out of date in the steps below, so the order matters.
    other.DataModuleCreate();
    const QString refused = QStringLiteral("Record has been changed or deleted by another user");
    const auto stored = [&](const QString &query) { return env.scalar(query).toString(); };
    // Turns the outcome of a post into text that can be compared: empty when it succeeded,
    // otherwise the message of the exception.
    const auto post = [](db::DataSet &ds) {
        try {
            ds.post();
        } catch (const EDatabaseError &e) {
            return exceptionMessage(e);
        }
        return QString();
    };
    for (TDM *dm : {DM, &other})
        dm->tbGroup.locate(QStringLiteral("ID_GROUP"), 2);

    // One console renames a student and changes her sex; the other, not refreshed, renames her too.
    DM->tbStudent.locate(QStringLiteral("ID_STUDENT"), 1);
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Anna first"));
    // The sex is changed as well, so that later steps can tell whether the second console's post
    // overwrites a field it never typed in.
    DM->tbStudent.setFieldValue(QStringLiteral("SEX"), QStringLiteral("M"));
    DM->tbStudent.post();
    other.tbStudent.locate(QStringLiteral("ID_STUDENT"), 1);
    other.tbStudent.edit();
    // This console still holds the old row with the old name and sex F, and its edit starts from
    // those values.
    other.tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Anna second"));
    QCOMPARE(post(other.tbStudent), refused);
    QCOMPARE(stored(QStringLiteral("SELECT NAME FROM student WHERE ID_STUDENT = 1")),
             QStringLiteral("Anna first"));
    // What was typed stays; what the other console changed is shown.
    QCOMPARE(other.tbStudent.state(), db::DataSet::State::Edit);
    QCOMPARE(other.tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Anna second"));
    QCOMPARE(other.tbStudent.fieldValue(QStringLiteral("SEX")).toString(), QStringLiteral("M"));
    // Posted again once seen, it keeps the other console's change of the field not typed in.
    QCOMPARE(post(other.tbStudent), QString());
    QCOMPARE(stored(QStringLiteral("SELECT NAME || ' ' || SEX FROM student WHERE ID_STUDENT = 1")),
             QStringLiteral("Anna second M"));
    // The first console's own rows are as old now: its next post is refused too, and a cancel shows
    // the stored row.
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("COURSE"), 5);
    QCOMPARE(post(DM->tbStudent), refused);
    DM->tbStudent.cancel();
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Anna second"));
    QCOMPARE(stored(QStringLiteral("SELECT COURSE FROM student WHERE ID_STUDENT = 1")), QStringLiteral("1"));

    // A group renamed by each in turn.
    DM->tbGroup.edit();
    DM->tbGroup.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Klasa 1a first"));
    DM->tbGroup.post();
    other.tbGroup.edit();
    other.tbGroup.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Klasa 1a second"));
    QCOMPARE(post(other.tbGroup), refused);
    QCOMPARE(stored(QStringLiteral("SELECT NAME FROM \"group\" WHERE ID_GROUP = 2")),
             QStringLiteral("Klasa 1a first"));
    other.tbGroup.cancel();

    // A student changed elsewhere is not deleted, nor is any of her data.
    MessageRecorder box(ui::mbYes);
    // Student 2 is used because he has two results, which show whether a refused deletion removed
    // any dependent rows.
    DM->tbStudent.locate(QStringLiteral("ID_STUDENT"), 2);
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Jan renamed"));
    DM->tbStudent.post();
    other.tbStudent.locate(QStringLiteral("ID_STUDENT"), 2);
    // The refusal has to come before anything is deleted. The counts below check that the student
    // and both his results are still there.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, other.tbStudent.deleteRecord());
    QCOMPARE(stored(QStringLiteral("SELECT NAME FROM student WHERE ID_STUDENT = 2")),
             QStringLiteral("Jan renamed"));
    QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM results WHERE id_student = 2")),
             QStringLiteral("2"));
    // The failed deletion has already loaded the stored row, and this is what allows the second
    // attempt to succeed without a refresh.
    QCOMPARE(other.tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Jan renamed"));
    // Seen now, it can go.
    other.tbStudent.deleteRecord();
    QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM student WHERE ID_STUDENT = 2")),
             QStringLiteral("0"));

    // A console's own changes never stand in its way: a new group edited twice without a refresh.
    other.tbGroup.append();
    other.tbGroup.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Klasa 4d"));
    other.tbGroup.post();
    // Each successful post must also update the module's own idea of the stored row. Without that,
    // the second rename would be compared with 'Klasa 4d' and refused as a foreign change.
    for (const QString &name : {QStringLiteral("Klasa 4e"), QStringLiteral("Klasa 4f")}) {
        other.tbGroup.edit();
        other.tbGroup.setFieldValue(QStringLiteral("NAME"), name);
        QCOMPARE(post(other.tbGroup), QString());
    }
    QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM \"group\" WHERE NAME = 'Klasa 4f'")),
             QStringLiteral("1"));
}

// A student needs the key of a stored group. Starting a student therefore posts a group that is
// still being typed, and with no groups at all the save fails both in the module and in the
// database.
void TestDataModule::newStudentJoinsSavedGroupOnly()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    // A student added to a group still being typed saves the group first.
    DM->tbGroup.append();
    DM->tbGroup.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Klasa 3c"));
    // This call posts the pending group as a side effect, so its key exists by the time the new
    // student's ID_GROUP is filled in.
    DM->tbStudent.append();
    QCOMPARE(DM->tbGroup.state(), db::DataSet::State::Browse);
    const int group = DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")).toInt();
    // The highest key in the fixture is 7, so a larger one shows that the database has given the
    // group a key of its own.
    QVERIFY(group > 7);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("ID_GROUP")).toInt(), group);
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Ola"));
    DM->tbStudent.post();
    QCOMPARE(env.scalar(QStringLiteral("SELECT ID_GROUP FROM student WHERE NAME = 'Ola'")).toInt(), group);
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("students_cnt")).toInt(), 1);
    // No group at all: the student cannot be saved, and the database refuses one as well.
    QVERIFY(env.sql(QStringLiteral("DELETE FROM student; DELETE FROM \"group\"")));
    DM->SwitchDataSets(true);
    DM->tbStudent.append();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Nobody's"));
    // Beginning a student without a group is allowed; it is the post that throws. The edit remains
    // open after that, so the test has to cancel it.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, DM->tbStudent.post());
    DM->tbStudent.cancel();
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM student")).toInt(), 0);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             DM->dbMain.exec(QStringLiteral("INSERT INTO student (NAME) VALUES ('x')")));
}

// Deletes a group while one of its students is being edited. The edit must neither block the
// deletion nor bring the student back afterwards.
void TestDataModule::removeGroupWithPendingStudentEdit()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    // The deletion may ask the user, so the recorder is in place beforehand with Yes as its
    // answer.
    MessageRecorder box(ui::mbYes);
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 2);
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Typed"));
    DM->tbGroup.deleteRecord();
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE ID_GROUP = 2")).toInt(), 0);
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM \"group\" WHERE ID_GROUP = 2")).toInt(), 0);
    QVERIFY(DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")).toInt() != 2);
    // Which group becomes current is left open. The test only requires that the students shown are
    // those of that group.
    const int shown = DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")).toInt();
    QCOMPARE(
        DM->tbStudent.recordCount(),
        env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE ID_GROUP = %1").arg(shown)).toInt());
    // A last refresh would show an error if the removed group or the ended edit had left something
    // behind.
    DM->SwitchDataSets(true);
}

// Follows background reading through a first load, a refresh and a close during the read. The
// visible rows are replaced in one step when the read is complete, never bit by bit.
void TestDataModule::backgroundListsArriveWhole()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom), true));
    // Open at once, empty until the rows are handed over whole; the small lists are there already.
    QVERIFY(DM->qAllPractices.active() && DM->qAllResults.active());
    QVERIFY(DM->loadingLists());
    QCOMPARE(DM->qAllPractices.recordCount(), 0);
    QCOMPARE(DM->qAllStudents.recordCount(), 3);
    // QTRY_VERIFY keeps the event loop running while it waits, and the rows can be handed over
    // only during that time. A plain QVERIFY here would fail.
    QTRY_VERIFY(!DM->loadingLists());
    QCOMPARE(DM->qAllPractices.recordCount(), 2);
    QCOMPARE(DM->qAllResults.recordCount(), 4);
    QCOMPARE(column(DM->qAllPractices, QStringLiteral("desc")), (QStringList{"Home row", "Gone"}));
    // A refresh keeps the old rows on screen and the current row across the re-read.
    QVERIFY(DM->qAllPractices.locate(QStringLiteral("desc"), QStringLiteral("Gone")));
    QVERIFY(env.sql(QStringLiteral("INSERT INTO practice (ID_STUDENT, \"DESC\") VALUES (1, 'New')")));
    DM->SwitchDataSets(true);
    // The third run is already stored, but the list still shows its two old rows because the event
    // loop has not run since the refresh.
    QCOMPARE(DM->qAllPractices.recordCount(), 2);
    QTRY_VERIFY(!DM->loadingLists());
    QCOMPARE(DM->qAllPractices.recordCount(), 3);
    QCOMPARE(DM->qAllPractices.fieldValue(QStringLiteral("desc")).toString(), QStringLiteral("Gone"));
    // Closed while reading: the late rows are dropped.
    DM->SwitchDataSets(true);
    DM->qAllPractices.close();
    // The loading state has to end even though the list was closed, or this wait would time out.
    QTRY_VERIFY(!DM->loadingLists());
    QVERIFY(!DM->qAllPractices.active());
}

// Refreshes asked for during a read are merged: there is one busy period to the outside, and the
// final rows include what was written after the first read had begun.
void TestDataModule::backgroundRereadNotStartedTwice()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom), true));
    QTRY_VERIFY(!DM->loadingLists());
    // Collects each change of the loading state in order, so a second start would show up as a
    // further true and false.
    QList<bool> changes;
    connect(&DM->qAllPractices, &db::Query::loadingChanged, this, [&changes](bool on) { changes << on; });
    DM->SwitchDataSets(true);
    QVERIFY(env.sql(QStringLiteral("INSERT INTO practice (ID_STUDENT, \"DESC\") VALUES (1, 'During')")));
    // Asked for twice while the first read is still under way. Ignoring these calls altogether
    // would be wrong too, as the row inserted above could then be missing.
    DM->SwitchDataSets(true);
    DM->SwitchDataSets(true);
    QTRY_VERIFY(!DM->loadingLists());
    // One busy spell, and the row written while the first read ran is there.
    QCOMPARE(changes, (QList<bool>{true, false}));
    QVERIFY(column(DM->qAllPractices, QStringLiteral("desc")).contains(QStringLiteral("During")));
}

// With the lists held, the module counts as loading but delivers no rows until the release.
void TestDataModule::heldListsWaitForRelease()
{
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom)));
    // The module is put together by hand here, because holding and background loading must both be
    // set before DataModuleCreate opens the lists.
    if (!UserReg) createRegistryObjects();
    DM = new TDM;
    DM->setBackgroundLoading(true);
    DM->holdLists(true);
    DM->DataModuleCreate();
    QVERIFY(DM->loadingLists());
    // Runs the event loop for a while, so that rows delivered in spite of the hold would have time
    // to arrive and fail the next check.
    QTest::qWait(50);
    QCOMPARE(DM->qAllPractices.recordCount(), 0);
    DM->holdLists(false);
    QTRY_VERIFY(!DM->loadingLists());
    QCOMPARE(DM->qAllPractices.recordCount(), 2);
}

// Compares a read split into ranges with the same list read in one go.
void TestDataModule::backgroundReadInRanges()
{
    // More rows than one range holds, with a gap across a range boundary: the same rows in the same
    // order as one statement reads them.
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom)));
    // The new runs follow the two of the fixture, so their keys go from 3 to 45002. Deleting 19990
    // to 20010 leaves a hole around 20000, the range size set below. The expression 1 + x % 3
    // yields only the students 1 to 3, who exist.
    QVERIFY(env.sql(QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 45000) "
        "INSERT INTO practice (ID_STUDENT, CPM, \"DESC\") SELECT 1 + x % 3, x, 'r' || x FROM c;"
        "DELETE FROM practice WHERE ID_PRACTICE BETWEEN 19990 AND 20010")));
    env.startDataModule();
    const QStringList expected = column(DM->qAllPractices, QStringLiteral("desc"));
    // BETWEEN includes both ends, so 20010 - 19990 + 1 = 21 rows are gone and 44981 remain.
    QCOMPARE(expected.size(), 45002 - 21);
    DM->setBackgroundLoading(true);
    // The size has to be set before the refresh, and 44981 rows do not fit into two ranges of
    // 20000.
    DM->qAllPractices.chunkRows = 20000;
    DM->SwitchDataSets(true);
    QTRY_VERIFY(!DM->loadingLists());
    QCOMPARE(column(DM->qAllPractices, QStringLiteral("desc")), expected);
    // Closed and opened again while a read runs: the reopened list still gets its rows.
    DM->SwitchDataSets(true);
    // The read started before the close belongs to a list that no longer exists. Dropping its rows
    // must not leave the reopened list empty.
    DM->qAllPractices.close();
    DM->qAllPractices.open();
    QTRY_VERIFY(!DM->loadingLists());
    QCOMPARE(DM->qAllPractices.recordCount(), expected.size());
}

// The locale's short date is used as long as it is not too long; the rows show that 10 characters
// still pass. Otherwise the text falls back to day, month and year with dots.
void TestDataModule::groupDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Polish") << "pl_PL" << QDate(2026, 12, 15) << "15.12.2026";
    // Tells the Polish format from the fallback, which would give 05.01.2027. For the 15th of
    // December both look the same.
    QTest::newRow("Polish, one-digit day") << "pl_PL" << QDate(2027, 1, 5) << "5.01.2027";
    QTest::newRow("English (US)") << "en_US" << QDate(2026, 12, 15) << "12/15/26";
    QTest::newRow("English (UK)") << "en_GB" << QDate(2027, 1, 5) << "05/01/2027";
    QTest::newRow("C locale, too long") << "C" << QDate(2026, 12, 15) << "15.12.2026";
    QTest::newRow("Hungarian, too long") << "hu_HU" << QDate(2027, 1, 5) << "05.01.2027";
}

void TestDataModule::groupDate()
{
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(groupDateText(date, QLocale(locale)), expected);
}

// The cursor starts on the stored group if it exists and on the first group otherwise.
void TestDataModule::activeGroupAtStart_data()
{
    QTest::addColumn<QString>("stored"); // empty: no row
    QTest::addColumn<int>("cursorGroup");
    QTest::newRow("stored group") << "3" << 3;
    QTest::newRow("no row") << "" << 1;
    QTest::newRow("missing group") << "99" << 1;
    QTest::newRow("not a number") << "abc" << 1;
}

// Checks two separate things: where the cursor lands, and whether a stored number is reported as
// the active group at all.
void TestDataModule::activeGroupAtStart()
{
    QFETCH(QString, stored);
    QFETCH(int, cursorGroup);
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom)));
    // The fixture stores group 2 as active, which would hide the case of a missing row and clash
    // with the value inserted below.
    QVERIFY(env.sql(QStringLiteral("DELETE FROM config")));
    if (!stored.isEmpty())
        QVERIFY(env.sql(QStringLiteral("INSERT INTO config VALUES ('id_group', '%1')").arg(stored)));
    env.startDataModule();
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")).toInt(), cursorGroup);
    // toInt() gives 0 for empty text and for 'abc', so no active group is expected there. For '99'
    // one is expected although no such group exists, and only the cursor falls back.
    QCOMPARE(DM->ActiveGroup().has_value(), stored.toInt() != 0);
}

// Option names are turned to lower case before they are looked up or written, while the comparison
// with the stored name is exact. A row stored in capitals is therefore never found.
void TestDataModule::sharedOptions()
{
    TestEnvironment env;
    env.createDatabase();
    // The two rows differ on purpose: GAMES_ENABLED has a capitalised name that must not match,
    // and allow_edit has a capitalised value that must still count as true.
    QVERIFY(env.sql(
        QStringLiteral("INSERT INTO config VALUES ('GAMES_ENABLED', 'false'), ('allow_edit', 'TRUE')")));
    env.startDataModule();
    TSharedOptions *o = DM->SharedOptions();

    QCOMPARE(o->ReadOption(QStringLiteral("course_enabled")), QStringLiteral("true"));
    QCOMPARE(o->ReadOption(QStringLiteral("games_enabled")),
             QStringLiteral("true")); // the capitalised row is not it
    // An unknown name without a row gives empty text, whereas course_enabled above has a built-in
    // default of true.
    QCOMPARE(o->ReadOption(QStringLiteral("unknown_key")), QString());
    QCOMPARE(TextToBool(o->ReadOption(QStringLiteral("Allow_Edit"))), true);

    o->WriteOption(QStringLiteral("Games_Enabled"), BoolToText(false));
    QCOMPARE(o->ReadOption(QStringLiteral("games_enabled")), QStringLiteral("false"));
    // The write added a row named games_enabled beside GAMES_ENABLED instead of changing that one,
    // which makes two.
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM config WHERE lower(param) = 'games_enabled'"))
                 .toInt(),
             2);
    o->WriteOption(QStringLiteral("site_enabled"), QStringLiteral("false"));
    o->WriteOption(QStringLiteral("site_enabled"), QStringLiteral("true"));
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM config WHERE param = 'site_enabled'")).toInt(),
             1);
    // Values written meanwhile by a workstation are seen at once.
    QVERIFY(env.sql(QStringLiteral("UPDATE config SET value = '1' WHERE param = 'site_enabled'")));
    QCOMPARE(o->ReadOption(QStringLiteral("site_enabled")), QStringLiteral("1"));
    // The number is stored without a check that such a group exists; this database was given none.
    DM->setActiveGroup(12);
    QCOMPARE(DM->ActiveGroup(), std::optional<int>(12));

    struct Case {
        const char *text;
        bool on;
    };
    // Only '1' and 'true' in any mix of capitals count as on. Other text, such as 'yes', counts as
    // off.
    for (const Case &c : {Case{"1", true}, Case{"true", true}, Case{"TRUE", true}, Case{"True", true},
                          Case{"yes", false}, Case{"0", false}, Case{"", false}, Case{"false", false}})
        QCOMPARE(TextToBool(QString::fromLatin1(c.text)), c.on);
}

// With the config table closed, reading is harmless and gives empty text, not even the default,
// while writing throws so that a lost setting is noticed.
void TestDataModule::sharedOptionsOnClosedTable()
{
    TestEnvironment env;
    env.createDatabase();
    env.startDataModule();
    DM->TbConfig.close();
    QCOMPARE(DM->SharedOptions()->ReadOption(QStringLiteral("course_enabled")), QString());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, DM->setActiveGroup(3));
    QVERIFY(!DM->ActiveGroup().has_value());
}

// Checks the values a new record starts with and the student count of the group, which follows a
// post without a refresh.
void TestDataModule::recordRules()
{
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 7);
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("students_cnt")).toInt(), 0);
    DM->tbStudent.append();
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("ID_GROUP")).toInt(), 7);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("COURSE")).toInt(), -1);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("SEX")).toString(), QStringLiteral("M"));
    QVERIFY(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString().isEmpty());
    // The name is still empty here, and the post has to accept that.
    DM->tbStudent.post();
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("students_cnt")).toInt(), 1);
    // Keys 1 to 3 are taken by the fixture, so a larger one must have been assigned during the
    // post.
    QVERIFY(DM->tbStudent.fieldValue(QStringLiteral("ID_STUDENT")).toInt() > 3);

    DM->tbGroup.append();
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("DATE")).toString(),
             groupDateText(QDate::currentDate(), QLocale::system()));
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("students_cnt")).toInt(), 0);
    DM->tbGroup.cancel();
}

// Stored sexes are corrected when the module connects: 'M' stays and both 'X' and 'f' become 'F'.
// A refresh on an open connection and switching off leave the rows alone.
void TestDataModule::sexNormalisedAtEveryConnect()
{
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QStringLiteral(
        "INSERT INTO \"group\" (NAME) VALUES ('A'); "
        "INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (1, 'a', 'X'), (1, 'b', 'M'), (1, 'c', 'f')")));
    env.startDataModule();
    // Joins the stored sexes of a, b and c in that order, so a single comparison covers all three.
    auto sexes = [&] {
        QString out;
        for (const char *name : {"a", "b", "c"})
            out +=
                env.scalar(
                       QStringLiteral("SELECT SEX FROM student WHERE NAME = '%1'").arg(QLatin1String(name)))
                    .toString();
        return out;
    };
    QCOMPARE(sexes(), QStringLiteral("FMF"));
    QVERIFY(env.sql(QStringLiteral("UPDATE student SET SEX = 'X' WHERE NAME = 'a'")));
    // This rereads the rows without connecting again, so the X written just before must still be
    // stored.
    DM->SwitchDataSets(true);
    QCOMPARE(env.scalar(QStringLiteral("SELECT SEX FROM student WHERE NAME = 'a'")).toString(),
             QStringLiteral("X"));
    // Switching off never writes or connects: a restore may be about to replace the database.
    DM->SwitchDatabase(false);
    QVERIFY(!DM->dbMain.connected());
    QCOMPARE(env.scalar(QStringLiteral("SELECT SEX FROM student WHERE NAME = 'a'")).toString(),
             QStringLiteral("X"));
    DM->SwitchDatabase(true);
    QCOMPARE(sexes(), QStringLiteral("FMF"));
    // The remaining steps lock and rename the database file, which is possible only when the
    // database is a file.
    if (testOnServer()) return;
    // Gone or held by a writer, the database can still be switched off.
    {
        sqlite3 *writer = nullptr;
        QCOMPARE(
            sqlite3_open(QFile::encodeName(env.dataDir() + QStringLiteral("/qx.db")).constData(), &writer),
            SQLITE_OK);
        // An exclusive transaction keeps other connections from using the file, so switching off
        // would fail or wait here if it tried to write.
        QCOMPARE(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        DM->SwitchDatabase(false);
        // Closing the connection rolls back its open transaction and frees the lock, which the
        // reconnect below needs.
        sqlite3_close(writer);
    }
    DM->SwitchDatabase(true);
    // With the file moved away while the module is connected, switching off has to manage without
    // finding it.
    QVERIFY(
        QFile::rename(env.dataDir() + QStringLiteral("/qx.db"), env.root() + QStringLiteral("/moved.db")));
    DM->SwitchDatabase(false);
    QVERIFY(!DM->dbMain.connected());
}

// Switching off closes the tables and lists together with the connection, and switching on looks
// up the location anew instead of reusing the last one.
void TestDataModule::switchDatabaseOffDisconnects()
{
    TestEnvironment env;
    env.createDatabase();
    env.startDataModule();
    QVERIFY(DM->dbMain.connected());
    DM->SwitchDatabase(false);
    QVERIFY(!DM->dbMain.connected());
    QVERIFY(!DM->tbGroup.active() && !DM->qAllPractices.active());
    // Every connection asks the registry for the directory again.
    TestEnvironment other;
    // Setting up a second environment changes the registered location, so the next connection must
    // lead here. The group 'Elsewhere' proves that the rows come from the new place too.
    other.createDatabase();
    QVERIFY(other.sql(QStringLiteral("INSERT INTO \"group\" (NAME) VALUES ('Elsewhere')")));
    DM->SwitchDatabase(true);
    if (testOnServer())
        QCOMPARE(DM->dbMain.location().connection, other.connection());
    else
        QCOMPARE(DM->dbMain.directory(), other.dataDir());
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Elsewhere"));
}

// Text that is too long is shortened on writing, while text that is no number is refused for a
// number field.
void TestDataModule::textLimitsOnWrite()
{
    TestEnvironment env;
    env.createDatabase();
    env.startDataModule();
    DM->tbGroup.append();
    DM->tbGroup.setFieldValue(QStringLiteral("NAME"), QString(60, QLatin1Char('x')));
    DM->tbGroup.post();
    // The 60 characters typed are stored as 40, without an error. The table holds just this one
    // group, so the query needs no condition.
    QCOMPARE(env.scalar(QStringLiteral("SELECT length(NAME) FROM \"group\"")).toInt(), 40);
    // The lambda is called on the spot and only serves to put both statements under the expected
    // exception. The failed assignment leaves the edit open, hence the cancel afterwards.
    QVERIFY_THROWS_EXCEPTION(EConvertError, [] {
        DM->tbGroup.edit();
        DM->tbGroup.setFieldValue(QStringLiteral("ID_GROUP"), QStringLiteral("abc"));
    }());
    DM->tbGroup.cancel();
}

// Each row gives a failing statement, how it is run, the start of the expected message, the
// engine's wording for a file and for a server, and a text that must not appear in the message.
void TestDataModule::failedStatementMessages_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("fileEngine");
    QTest::addColumn<QString>("serverEngine");
    QTest::addColumn<QString>("hidden");
    QTest::newRow("duplicate key")
        << "exec"
        << "INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES (?, ?, ?, ?)"
        << QVariantList{1, 2, QStringLiteral("Zuzanna Unikatowa"), QStringLiteral("F")}
        << "insert into student: "
        << "UNIQUE constraint failed"
        << "duplicate key value violates unique constraint"
        << "Zuzanna Unikatowa";
    // Student 1 is given the key of student 2, so the update hits an existing row.
    QTest::newRow("duplicate key on update")
        << "exec"
        << "UPDATE student SET NAME = ?, ID_STUDENT = ? WHERE ID_STUDENT = ?"
        << QVariantList{QStringLiteral("Ukryte Imię"), 2, 1} << "update of student: "
        << "UNIQUE constraint failed"
        << "duplicate key value violates unique constraint"
        << "Ukryte Imię";
    QTest::newRow("missing table") << "scalar"
                                   << "SELECT NAME FROM missing_table WHERE NAME = ?"
                                   << QVariantList{QStringLiteral("Tajna Wartość")}
                                   << "read of missing_table: "
                                   << "no such table: missing_table"
                                   << "relation \"missing_table\" does not exist"
                                   << "Tajna Wartość";
    // The subject has the table name in lower case although the statement quotes it with capitals.
    // The file engine's own words keep the capitals.
    QTest::newRow("missing table in a list")
        << "select"
        << "SELECT NAME FROM \"Missing_List\"" << QVariantList{} << "read of missing_list: "
        << "no such table: Missing_List"
        << "relation \"missing_list\" does not exist"
        << "SELECT NAME";
    QTest::newRow("missing table in a delete")
        << "exec"
        << "DELETE FROM missing_rows WHERE NAME = ?" << QVariantList{QStringLiteral("Ten Uczeń")}
        << "delete from missing_rows: "
        << "no such table: missing_rows"
        << "relation \"missing_rows\" does not exist"
        << "Ten Uczeń";
    // The statement itself runs without error here. Its only column is called 'other', so the
    // failure comes from looking for the requested field NAME, and both engines expect the same
    // text.
    QTest::newRow("column not in the result")
        << "select"
        << "SELECT NAME AS other FROM student WHERE ID_STUDENT = ?" << QVariantList{1} << "read of student: "
        << "field 'NAME' not found"
        << "field 'NAME' not found"
        << "other";
    // A restore's statement: two thousand rows in one, one comma missing near the end.
    QStringList groups(2000, QStringLiteral("(?, ?)"));
    // takeLast removes the final group and attaches it to the one before with a space. The list
    // then has 1999 entries, the last being '(?, ?) (?, ?)', and the join puts no comma between
    // those two.
    groups[1998] += QLatin1Char(' ') + groups.takeLast();
    QVariantList values;
    // Adds a key and a name for each of the 2000 rows, 4000 values in all. They still match the
    // number of placeholders, so the missing comma is the only mistake in the statement.
    for (int i = 0; i < 2000; ++i)
        values << 1000 + i << QStringLiteral("Grupa Tajna %1").arg(i);
    QTest::newRow("syntax error in a large insert")
        << "exec"
        << "INSERT INTO \"group\" (ID_GROUP, NAME) VALUES " + groups.join(QLatin1Char(',')) << values
        << "insert into group: "
        << "syntax error"
        << "syntax error"
        << "Grupa Tajna 1999";
}

// Runs one failing statement and checks the message for what it must say and for what it must keep
// to itself.
void TestDataModule::failedStatementMessages()
{
    QFETCH(QString, call);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QString, subject);
    QFETCH(QString, fileEngine);
    QFETCH(QString, serverEngine);
    QFETCH(QString, hidden);
    TestEnvironment env;
    QVERIFY(startWith(env, QString::fromUtf8(Classroom)));
    QString message;
    try {
        // The three calls are separate ways into the database, and errors from each must be worded
        // alike.
        if (call == QLatin1String("exec"))
            DM->dbMain.exec(sql, params);
        else if (call == QLatin1String("scalar"))
            DM->dbMain.scalar(sql, params);
        else
            DM->dbMain.select(sql, params, {db::FieldDef{QStringLiteral("NAME"), db::FieldType::Text}});
        // Reached only when nothing was thrown. It ends the test at once, so the checks below
        // never see an empty message.
        QFAIL("the statement did not fail");
    } catch (const EDatabaseError &e) {
        message = e.message();
    }
    // What was done and to which table, then the engine's own words; never the statement or a value.
    QVERIFY2(message.startsWith(subject), qPrintable(message));
    QVERIFY2(message.contains(testOnServer() ? serverEngine : fileEngine), qPrintable(message));
    QVERIFY2(!message.contains(hidden), qPrintable(message));
    // The comparison is case-sensitive, so the lower-case subject 'insert into group' is not
    // mistaken for the start of the statement. Both '?,' and '$1' are looked for because
    // placeholders can appear in either form.
    QVERIFY2(!message.contains(sql.left(20)) && !message.contains(QLatin1String("?,")) &&
                 !message.contains(QLatin1String("$1")),
             qPrintable(message));
    // The limit matters most for the insert of 2000 rows, whose text would make the message far
    // longer if it were quoted.
    QVERIFY2(message.size() < 300, qPrintable(message));
}

// The class is declared in a source file, so the code moc generates for its Q_OBJECT has to be
// included after it.
QTEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
