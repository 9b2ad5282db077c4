/*
 * Drives the console's main window with clicks and keys and checks what the group and student
 * lists, the datasets behind them and the database hold afterwards. The first tests build small
 * course archives and check how titles and notes are read and shown as captions. The others start
 * a Console over the same few groups and students and follow a change from the cell editor to the
 * dataset's row and on to the stored record. Cells can be edited only in edit mode, which a test
 * switches on first. Editors open and commit from the event loop, hence the waits between steps.
 */
#include "app/MainWindow.h"
#include "archive/ZLBArchive.h"
#include "common/Codepage.h"
#include "data/DataModule.h"
#include "platform/lists/MessageBox.h"
#include "support/ELogger.h"
#include "support/ErrorForm.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"
#include "views/ScenarioList.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace {
// An archive of course files, each given as name and single-byte text.
QString makeArchive(const QString &dir, const QList<QPair<QString, QByteArray>> &members)
{
    // AddFiles takes paths, so the members are first written to a src folder beside the archive.
    // They are added in the order given, which need not be the order of their names.
    QDir().mkpath(dir + QStringLiteral("/src"));
    QStringList files;
    for (const auto &m : members) {
        // The file is closed, and so flushed, when f goes out of scope at the end of each round,
        // before AddFiles reads it.
        QFile f(dir + QStringLiteral("/src/") + m.first);
        f.open(QIODevice::WriteOnly);
        f.write(m.second);
        files << f.fileName();
    }
    const QString arc = dir + QStringLiteral("/scenario.zlb");
    QFile::remove(arc);
    TZLBArchive a;
    a.CreateArchive(arc);
    a.AddFiles(files);
    return arc;
}

// The configured group is 2, so the tests start in Klasa 1a with Anna Nowak and Jan Kowalski.
// Their courses cover both cases: 3 is the third course of the list and -1 reads "not selected".
// "group" is quoted because it is an SQL keyword.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a'), (3, 'Klasa 2b');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, COURSE, SEX) VALUES
  (1, 2, 'Anna Nowak', 3, 'F'), (2, 2, 'Jan Kowalski', -1, 'M'), (3, 3, 'Zofia Wójcik', 0, 'F'), (4, 3, 'Piotr Zieliński', 9, 'M');
INSERT INTO config VALUES ('id_group', '2');
)";

// The script is decoded as UTF-8 for the Polish letters in the names. A test passes the path of an
// archive when it needs courses of its own.
struct Console : ConsoleFixture {
    explicit Console(const QString &scenario = QString())
        : ConsoleFixture(QString::fromUtf8(Classroom), scenario)
    {
    }
};

// Reads the top-level rows in the order shown, so the result reflects the sorting. In a grouped
// list these would be the group rows, not the records.
QStringList column(grid::GridView *v, const QString &field)
{
    QStringList out;
    const int c = v->gridModel()->columnOf(field);
    for (int r = 0; r < v->gridModel()->rowCount(); ++r)
        out << v->gridModel()->index(r, c).data().toString();
    return out;
}
// Clicks a command's tool button as a user does: the button takes no focus, so an open cell editor
// is still open when the command runs.
[[nodiscard]] bool clickTool(TfmMain &main, const char *action)
{
    // Brings the enabled states up to date first; the check below would otherwise judge the button
    // by an earlier state.
    main.ActionList->updateActions();
    QToolButton *button = toolButton(main, action);
    QX_VERIFY2(button && button->isEnabled(), action);
    QTest::mouseClick(button, Qt::LeftButton);
    // Delivers the events the command has posted, so that the caller can look at the result
    // straight away.
    QCoreApplication::processEvents();
    return true;
}

// Records the regions of a widget that were painted.
struct PaintSpy : QObject {
    // Adds up from the moment the spy is installed, in the coordinates of the watched widget. For
    // a viewport these are the coordinates visualRect uses, so cells can be compared directly.
    QRegion painted;
    explicit PaintSpy(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The event is only noted: returning false lets it go on, and the widget still paints
        // itself.
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

// Types into the cell editor that holds the focus, leaving it open.
[[nodiscard]] bool typeIntoEditor(const QString &text)
{
    // An editor opened by a key or a command may get the focus only from the event loop. The cast
    // gives null for any other widget, so a missing editor fails here and not in the middle of the
    // typing.
    QTest::qWait(20);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QX_VERIFY(editor && editor->isVisible());
    QTest::keyClicks(editor, text);
    return true;
}
} // namespace

// The archive tests use folders of their own below m_dir, which lives as long as this object and
// is deleted with it. Each test of the lists creates its own Console and ends it on return.
class TestGroupsForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scenarioList_data();
    void scenarioList();
    void oversizedCourseListedByName();
    void coursesByTitleInSortedOrder();
    void emptyArchiveGivesNotSelectedOnly();
    void missingArchiveIsReportedAndKeepsPolishCaptions();
    void studentsFollowGroupCursorAndFocus();
    void editAndBrowseModes();
    void calculatedColumnsWorkedOutOncePerRead();
    void recordKeysInEditMode();
    void postedRowTakesItsPlace();
    void indicatorFollowsArrowKeys();
    void addAndRemoveCommands();
    void toolButtonsKeepTypedText_data();
    void toolButtonsKeepTypedText();
    void newGroupThenStudentByToolButtons();
    void undoDropsTypedText();
    void renameByAnotherConsoleKeepsTypedText();
    void closingSavesTypedText();
    void failedStudentPostKeepsGroupRow();
    void removeGroupShowsWhoStays_data();
    void removeGroupShowsWhoStays();

private:
    QTemporaryDir m_dir;
};

void TestGroupsForm::scenarioList_data()
{
    // Where a row expects course.txt as the title, no usable title line was found and the listing
    // falls back to the member's name. A missing note has no such substitute and stays empty.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("note");
    QTest::newRow("plain") << QByteArray("#TITLE=Kurs\r\n#NOTE=Uwaga\r\ntext") << "Kurs"
                           << "Uwaga";
    QTest::newRow("lower-case key") << QByteArray("#title=Lower\n") << "Lower"
                                    << "";
    // The = must follow the key directly, so the first line does not count as a title. The lone
    // carriage return ends it, which lets the second line be found.
    QTest::newRow("blank before =") << QByteArray("#TITLE =Not this\r#TITLE=Later line") << "Later line"
                                    << "";
    // Only the first = separates key and value; later ones belong to the title.
    QTest::newRow("= inside the value") << QByteArray("#TITLE=a=b=c") << "a=b=c"
                                        << "";
    QTest::newRow("empty value") << QByteArray("#TITLE=\n#NOTE=n") << "course.txt"
                                 << "n";
    // The first line with a title wins, and later ones do not replace it.
    QTest::newRow("two title lines") << QByteArray("#TITLE=First\n#TITLE=Second") << "First"
                                     << "";
    QTest::newRow("no title") << QByteArray("lesson text only") << "course.txt"
                              << "";
    // The length is given because the text would otherwise be cut at the embedded NUL. The 22
    // bytes are 7 of the note line, the NUL, 13 of the title line and the literal's own
    // terminator.
    QTest::newRow("NUL ends the text") << QByteArray("#NOTE=x\0#TITLE=hidden", 22) << "course.txt"
                                       << "x";
    QTest::newRow("Windows-1250 text")
        << toWin1250(QStringLiteral("#TITLE=Zażółć gęślą jaźń")) << "Zażółć gęślą jaźń"
        << "";
}

void TestGroupsForm::scenarioList()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, title);
    QFETCH(QString, note);
    // The row's tag names the folder, so each tag must be usable as a folder name and differ from
    // the others.
    const QString arc =
        makeArchive(m_dir.filePath(QTest::currentDataTag()), {{QStringLiteral("course.txt"), text}});
    ScenarioList list;
    LoadScenarioList(list, arc);
    // A mismatch ends the test here, so list[0] is read only when there is an entry.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].FileName, QStringLiteral("course.txt"));
    QCOMPARE(list[0].Title, title);
    QCOMPARE(list[0].Note, note);
}

void TestGroupsForm::oversizedCourseListedByName()
{
    // A course file is text of a few hundred KB; one beyond 4 MiB is not read into memory.
    const QByteArray text = "#TITLE=Read\n";
    // The title line has 12 bytes, so fits.txt comes to 12 + (MaxScenarioSize - 12), exactly the
    // limit, and large.txt to one byte more. The limit itself still counts as readable.
    const QString arc =
        makeArchive(m_dir.filePath("oversized"),
                    {{"fits.txt", text + QByteArray(MaxScenarioSize - text.size(), ' ')},
                     {"large.txt", text + QByteArray(MaxScenarioSize - text.size() + 1, ' ')}});
    ScenarioList list;
    LoadScenarioList(list, arc);
    // The course that is too large is not dropped: it keeps its place in the list, with its file
    // name as title.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].Title, QStringLiteral("Read"));
    QCOMPARE(list[1].Title, QStringLiteral("large.txt"));
}

void TestGroupsForm::coursesByTitleInSortedOrder()
{
    // Stored b, A, c, d, e, f: listed A, b, c, d, e, f; equal titles both kept; an unreadable member keeps
    // its name. Course 3's title is its own among its neighbours, so a position off by one shows.
    const QString arc =
        makeArchive(m_dir.filePath("sorted"), {{"b.txt", "#TITLE=Second"},
                                               {"A.txt", "#TITLE=First"},
                                               {"c.txt", "#TITLE=Same"},
                                               {"d.txt", "#TITLE=Fourth"},
                                               {"e.txt", QByteArray(5000, 'e') + "#TITLE=Broken"},
                                               {"f.txt", "#TITLE=Same"}});
    QFile f(arc);
    QVERIFY(f.open(QIODevice::ReadWrite));
    TZLBArchive probe;
    probe.OpenArchive(arc);
    // Index 4, counted from 0, is e.txt, and dataOffset says where its data begins in the archive
    // file. The probe is closed again before the file is rewritten.
    const TZLBFileInfo broken = probe.fileInfo(4);
    probe.CloseArchive();
    // Damage e.txt's data: the archive's checksum no longer matches, so rebuild it around the damage.
    QByteArray bytes = f.readAll();
    // Overwrites ten bytes of the member's data, numbers 2 to 11, and leaves the first two as they
    // are.
    for (int i = 2; i < 12; ++i)
        bytes[broken.dataOffset + i] = char(0xff);
    // The trailer is the last 36 bytes. It is decoded before it is cut off, because the checksum
    // covers what stands in front of it and is then written back into the same trailer.
    TZLBTrailer t = TZLBTrailer::decode(bytes.constData() + bytes.size() - 36);
    bytes.chop(36);
    quint32 crc = 0;
    {
        TZLBArchive dummy;
        // The buffer reads the array in place, so the block ends its life before the trailer is
        // appended to that array.
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        crc = TZLBArchive::CalcCRC(&b, 0);
    }
    t.crc = crc;
    bytes += t.encode();
    // Reading left the position at the end of the old content. Without the seek the write would
    // start there and leave a gap at the front. Closing flushes the bytes before the list is
    // loaded.
    f.resize(0);
    f.seek(0);
    f.write(bytes);
    f.close();

    ScenarioList list;
    LoadScenarioList(list, arc);
    QStringList titles;
    for (const TScenarioItem &i : list)
        titles << i.Title;
    // The order is that of the file names, not of the titles: "Same" from c.txt stands before
    // "Fourth" from d.txt, and the other "Same" comes last.
    QCOMPARE(titles, (QStringList{"First", "Second", "Same", "Fourth", "e.txt", "Same"}));

    Console c(arc);
    // Jan Kowalski has course -1 and Anna Nowak course 3, which is list[2], "Same". A shift by one
    // would show "Second" or "Fourth".
    QCOMPARE(column(GroupsForm->tvStudents, QStringLiteral("COURSE")), (QStringList{"not selected", "Same"}));
    QCOMPARE(list.size(), GroupsForm->scenarios().size());
}

void TestGroupsForm::emptyArchiveGivesNotSelectedOnly()
{
    const QString arc = makeArchive(m_dir.filePath("empty"), {});
    Console c(arc);
    // The one item is the choice "not selected". Anna Nowak's course 3 matches no item, so her
    // cell is blank and does not show the bare number.
    QCOMPARE(GroupsForm->tvStudents->column(QStringLiteral("COURSE"))->items.size(), 1);
    QCOMPARE(column(GroupsForm->tvStudents, QStringLiteral("COURSE")), (QStringList{"not selected", ""}));
}

void TestGroupsForm::missingArchiveIsReportedAndKeepsPolishCaptions()
{
    // The logger is a global and has to be in place before the console starts, since the error
    // arises while it starts.
    AppLogger = new TfmELogger;
    AppLogger->LogDir = m_dir.path() + QLatin1Char('/');
    AppLogger->LogFile = QStringLiteral("console.log");
    QString shown;
    // Stands in for the modal dialog, which would wait for a click, and keeps its message. The
    // function refers to the local variable shown, so it is taken out again at the end of the
    // test.
    TErrorForm::modalSeam = [&shown](TErrorForm &f) { shown = f.ErrMsgLabel->text(); };
    {
        // The folder "nothing" is never created, so the archive cannot be found. The block ends
        // the console before the log file is checked and the logger deleted.
        Console c(m_dir.filePath("nothing/scenario.zlb"));
        QCOMPARE(shown, QStringLiteral("Archive file not found"));
        grid::GridModel *g = GroupsForm->tvGroups->gridModel();
        QCOMPARE(g->headerData(g->columnOf("NAME"), Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("nazwa"));
        QCOMPARE(g->headerData(g->columnOf("students_cnt"), Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("liczba studentów"));
        grid::GridModel *s = GroupsForm->tvStudents->gridModel();
        QCOMPARE(s->headerData(s->columnOf("STATUS"), Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("sesja"));
        // With the shipped courses the same two students read "he" and "she".
        QCOMPARE(column(GroupsForm->tvStudents, QStringLiteral("SEX")), (QStringList{"On", "Ona"}));
        // Without a course list even -1 has no caption. With an empty archive it still reads "not
        // selected".
        QCOMPARE(column(GroupsForm->tvStudents, QStringLiteral("COURSE")), (QStringList{"", ""}));
    }
    QVERIFY(QFile::exists(m_dir.filePath("console.log")));
    delete AppLogger;
    TErrorForm::modalSeam = nullptr;
}

void TestGroupsForm::studentsFollowGroupCursorAndFocus()
{
    Console c;
    grid::GridView *groups = GroupsForm->tvGroups, *students = GroupsForm->tvStudents;
    // The shipped courses, in order of their file names; the list is sorted on the shown sex.
    QCOMPARE(column(students, QStringLiteral("COURSE")),
             (QStringList{"not selected", "Polskie znaki diakrytyczne"}));
    QCOMPARE(column(students, QStringLiteral("SEX")), (QStringList{"he", "she"}));
    // The groups are sorted by name, which puts Klasa 2b in row 1, after Klasa 1a.
    const QModelIndex klasa2b = groups->gridModel()->index(1, groups->gridModel()->columnOf("NAME"));
    QCOMPARE(klasa2b.data().toString(), QStringLiteral("Klasa 2b"));
    // The click goes to the viewport, as visualRect is in its coordinates and it is the widget
    // that receives the mouse events of the cells.
    QTest::mouseClick(groups->tree()->viewport(), Qt::LeftButton, {},
                      groups->tree()->visualRect(klasa2b).center());
    QCOMPARE(column(students, QStringLiteral("NAME")), (QStringList{"Piotr Zieliński", "Zofia Wójcik"}));
    QCOMPARE(c.main->CurrentGrid(), GroupsForm->GroupsGrid);
    QCOMPARE(c.main->CurrentView(), groups);
    students->setFocus();
    QCOMPARE(c.main->CurrentView(), students);
    // The tab bar belongs to neither list, so while it has the focus there is no current grid or
    // view and both calls give null.
    c.main->TabControl->tabBar()->setFocus();
    QCOMPARE(c.main->CurrentGrid(), nullptr);
    QCOMPARE(c.main->CurrentView(), nullptr);
}

void TestGroupsForm::editAndBrowseModes()
{
    Console c;
    grid::GridView *students = GroupsForm->tvStudents;
    QTreeView *t = students->tree();
    ui::Action *editMode = c.main->action(QStringLiteral("acStudentsEditMode"));
    QVERIFY(!c.main->editMode());
    // Browse mode: whole rows, several at once, nothing editable.
    t->selectAll();
    // Two is the number of students in Klasa 1a, so selecting all takes every row.
    QCOMPARE(students->selectedRecords().size(), size_t(2));
    QVERIFY(!(students->gridModel()->flags(
                  students->gridModel()->index(0, students->gridModel()->columnOf("NAME"))) &
              Qt::ItemIsEditable));
    editMode->trigger();
    QVERIFY(c.main->editMode());
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectItems);
    t->selectAll();
    // In this mode selecting all must not mark several cells; having none selected is accepted
    // too.
    QVERIFY(t->selectionModel()->selectedIndexes().size() <= 1);
    grid::GridModel *m = students->gridModel();
    QVERIFY(m->flags(m->index(0, m->columnOf("NAME"))) & Qt::ItemIsEditable);
    QVERIFY(m->flags(m->index(0, m->columnOf("SEX"))) & Qt::ItemIsEditable);
    QVERIFY(!(m->flags(m->index(0, m->columnOf("COURSE"))) & Qt::ItemIsEditable));
    QVERIFY(!(m->flags(m->index(0, m->columnOf("STATUS"))) & Qt::ItemIsEditable));
    // The name editor keeps to the column's 45 characters.
    const QModelIndex name = m->index(0, m->columnOf("NAME"));
    // edit() creates the editor before it returns, so it can be looked up without a wait.
    t->setCurrentIndex(name);
    t->edit(name);
    auto *editor = t->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->maxLength(), 45);
    // The same action switches the mode on and off, so a further trigger brings back browse mode
    // with its selection of several rows.
    editMode->trigger();
    QVERIFY(!c.main->editMode());
    t->selectAll();
    QCOMPARE(students->selectedRecords().size(), size_t(2));
    // Away from tab 0 the mode stays, but its commands are disabled.
    editMode->trigger();
    // The enabled states are worked out by updateActions, so it has to run after the change of tab
    // and before they are checked.
    c.main->TabControl->tabBar()->setCurrentIndex(2);
    c.main->ActionList->updateActions();
    QVERIFY(!editMode->isEnabled());
    QVERIFY(!c.main->action(QStringLiteral("acAddGroup"))->isEnabled());
    QVERIFY(c.main->editMode());
}

void TestGroupsForm::calculatedColumnsWorkedOutOncePerRead()
{
    Console c;
    grid::GridView *groups = GroupsForm->tvGroups;
    grid::GridView *students = GroupsForm->tvStudents;
    int studentCalcs = 0, groupCalcs = 0;
    // Wraps a handler so that its calls are counted. The handler is copied into the wrapper, which
    // is why the result can be assigned back to the same dataset. The counter is held by reference
    // and must exist for as long as the handler is called.
    auto counted = [](std::function<void(db::CalcContext &)> inner, int &count) {
        return [inner, &count](db::CalcContext &ctx) {
            ++count;
            inner(ctx);
        };
    };
    DM->tbStudent.onCalcFields = counted(DM->tbStudent.onCalcFields, studentCalcs);
    DM->tbGroup.onCalcFields = counted(DM->tbGroup.onCalcFields, groupCalcs);
    DM->tbGroup.refresh();
    // grab() paints the list into an image at once, so any calculation that painting asks for has
    // happened before the counters are read.
    students->grab();
    groups->grab();
    // Without this check the comparisons below would also pass if the wrapped handlers were never
    // called.
    QVERIFY(studentCalcs > 0 && groupCalcs > 0);
    // Painting, sorting by a calculated column and moving the cursor work nothing out again.
    const int s0 = studentCalcs, g0 = groupCalcs;
    for (int i = 0; i < 3; ++i) {
        students->grab();
        groups->grab();
    }
    // Sorting by these columns needs the calculated value of every row, which must come from what
    // the read has already worked out.
    students->setSortOrder(QStringLiteral("STATUS"), false);
    groups->setSortOrder(QStringLiteral("students_cnt"), true);
    students->grab();
    groups->grab();
    QCOMPARE(studentCalcs, s0);
    QCOMPARE(groupCalcs, g0);
    // A new student changes the group's count at once, without a re-read.
    DM->tbGroup.locate(QStringLiteral("ID_GROUP"), 2);
    // The row is looked up by record number because the groups have just been sorted by another
    // column.
    const int row = groups->gridModel()->indexOfRecord(DM->tbGroup.recNo()).row();
    const QModelIndex count = groups->gridModel()->index(row, groups->gridModel()->columnOf("students_cnt"));
    QCOMPARE(count.data().toString(), QStringLiteral("2"));
    // No group is given for the new student. It goes to the group under the cursor, whose count
    // rises from 2 to 3.
    DM->tbStudent.append();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Ewa Lis"));
    DM->tbStudent.post();
    QCOMPARE(count.data().toString(), QStringLiteral("3"));
    // Deleting a student asks first; the recorder answers Yes, so no dialog holds up the test.
    MessageRecorder box(ui::mbYes);
    DM->tbStudent.deleteRecord();
    QCOMPARE(groups->gridModel()->index(row, count.column()).data().toString(), QStringLiteral("2"));
    // The next read works them out again.
    const int s1 = studentCalcs;
    DM->tbStudent.refresh();
    students->grab();
    QVERIFY(studentCalcs > s1);
}

void TestGroupsForm::recordKeysInEditMode()
{
    Console c;
    // Keeps the text of each question as well as answering it, so the test can tell below that
    // there was only one.
    MessageRecorder box(ui::mbYes);
    grid::GridView *students = GroupsForm->tvStudents;
    grid::GridTree *t = students->tree();
    grid::GridModel *m = students->gridModel();
    const int name = m->columnOf("NAME");
    t->setFocus();
    t->setCurrentIndex(m->index(0, name));
    // In browse mode the record keys do nothing.
    QTest::keyClick(t, Qt::Key_Insert);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    t->setFocus();
    // Insert adds a row; Escape drops it again.
    QTest::keyClick(t, Qt::Key_Insert);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Insert);
    QCOMPARE(m->rowCount(), 3);
    // The current row of the list and the cursor of the dataset must stand on the same record.
    QCOMPARE(m->recordOf(t->currentIndex()), DM->tbStudent.recNo());
    QTest::keyClick(t, Qt::Key_Escape);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QCOMPARE(m->rowCount(), 2);
    // Down on the last row appends one row, and only one; F2 edits, Enter writes the row.
    t->setCurrentIndex(m->index(1, name));
    // Pressed twice on purpose: the first press appends row 2, and the second finds an empty new
    // row at the end and must not add another.
    QTest::keyClick(t, Qt::Key_Down);
    QTest::keyClick(t, Qt::Key_Down);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Insert);
    QCOMPARE(m->rowCount(), 3);
    QCOMPARE(t->currentIndex().row(), 2);
    QCOMPARE(t->currentIndex().column(), name);
    QTest::keyClick(t, Qt::Key_F2);
    QVERIFY(typeIntoEditor(QStringLiteral("Ewa Lis")));
    // The key is sent to the editor that has the focus, not to the tree. The row is written from
    // the event loop, hence the comparison that keeps trying.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QCoreApplication::processEvents(); // the written row takes its place before the next key
    // The group was not typed anywhere; 2 shows that it was filled in from the current group.
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT ID_GROUP FROM student WHERE NAME = 'Ewa Lis'")).toInt(), 2);
    // Escape closes the editor first, then gives up the change of the row.
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Ewa Lis"));
    QTest::keyClick(t, Qt::Key_F2);
    QVERIFY(typeIntoEditor(QStringLiteral(" Nowak")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // A closed editor may be deleted only later by the event loop, so one that is merely hidden
    // counts as closed.
    QVERIFY(!t->findChild<QLineEdit *>() || !t->findChild<QLineEdit *>()->isVisible());
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Edit);
    QTest::keyClick(t, Qt::Key_Escape);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Ewa Lis"));
    // Ctrl+Delete removes the focused student through the data module's question, also from an
    // open editor, where it would otherwise delete a word.
    QTest::keyClick(t, Qt::Key_Delete);
    // Delete without Ctrl leaves the row alone.
    QCOMPARE(m->rowCount(), 3);
    QTest::keyClick(t, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // At position 0 there is a word to the right, so the editor's own Ctrl+Delete would have
    // something to delete if it got the key.
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(box.texts.size(), 1);
    QVERIFY(box.texts.first().contains(QStringLiteral("Ewa Lis")));
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE NAME = 'Ewa Lis'")).toInt(), 0);
    // Down from an editor on the last row keeps what was typed and adds a row below.
    QCoreApplication::processEvents();
    t->setCurrentIndex(m->index(m->rowCount() - 1, name));
    // The record number is taken before Down moves the current index to the new row; the text of
    // the row above is checked by it afterwards.
    const int last = m->recordOf(t->currentIndex());
    QTest::keyClick(t, Qt::Key_F2);
    QVERIFY(typeIntoEditor(QStringLiteral(" Kowalska")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Insert);
    QCOMPARE(m->rowCount(), 3);
    QVERIFY(DM->tbStudent.value(last, DM->tbStudent.fieldIndex(QStringLiteral("NAME")))
                .toString()
                .endsWith(QStringLiteral(" Kowalska")));
    // Only the new row is dropped, which brings the list back from three rows to two.
    QTest::keyClick(t, Qt::Key_Escape);
    QCOMPARE(m->rowCount(), 2);
}

void TestGroupsForm::postedRowTakesItsPlace()
{
    Console c;
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    grid::GridView *groups = GroupsForm->tvGroups;
    grid::GridTree *t = groups->tree();
    grid::GridModel *m = groups->gridModel();
    const int name = m->columnOf("NAME");
    QCOMPARE(column(groups, QStringLiteral("NAME")), (QStringList{"Klasa 1a", "Klasa 2b", "Nauczyciele"}));
    t->setFocus();
    t->setCurrentIndex(m->index(0, name));
    QTest::keyClick(t, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // Selecting everything makes the typing replace the name. "Zeta" sorts after "Nauczyciele", so
    // the row must move from first place to last.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Zeta"));
    // While it is typed the row stays; written, it moves, and the cursor with it.
    QCOMPARE(column(groups, QStringLiteral("NAME")).first(), QStringLiteral("Klasa 1a"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(column(groups, QStringLiteral("NAME")), (QStringList{"Klasa 2b", "Nauczyciele", "Zeta"}));
    // The cursor may be in another column after the move, so the name is read from the same row.
    // List and dataset must both have followed the record.
    QCOMPARE(t->currentIndex().siblingAtColumn(name).data().toString(), QStringLiteral("Zeta"));
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Zeta"));
}

void TestGroupsForm::indicatorFollowsArrowKeys()
{
    Console c;
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    grid::GridView *students = GroupsForm->tvStudents;
    grid::GridTree *t = students->tree();
    grid::GridModel *m = students->gridModel();
    t->setFocus();
    t->setCurrentIndex(m->index(0, m->columnOf("NAME")));
    // Lets the painting left over from the setup finish, so that the spy records only what the key
    // causes.
    QTest::qWait(20);
    PaintSpy spy(t->viewport());
    QTest::keyClick(t, Qt::Key_Down);
    QCOMPARE(DM->tbStudent.recNo(), m->recordOf(m->index(1, 0)));
    QTest::qWait(20);
    // Both indicator cells are painted again: the mark leaves the old row for the new one.
    for (int row : {0, 1}) {
        // The centre of the cell is tested, which a repaint of a neighbouring cell alone would not
        // cover.
        const QRect cell = t->visualRect(m->index(row, grid::GridModel::IndicatorColumn));
        QVERIFY2(spy.painted.contains(cell.center()), qPrintable(QString::number(row)));
    }
}

void TestGroupsForm::addAndRemoveCommands()
{
    Console c;
    MessageRecorder box(ui::mbYes);
    c.main->action(QStringLiteral("acStudentsEditMode"))->trigger();
    // The focus decides which commands are available: with the students' list focused a student
    // can be added or removed, but the group cannot be removed.
    GroupsForm->tvStudents->setFocus();
    c.main->ActionList->updateActions();
    QVERIFY(c.main->action(QStringLiteral("acAddStudent"))->isEnabled());
    QVERIFY(c.main->action(QStringLiteral("acRemoveStudent"))->isEnabled());
    QVERIFY(!c.main->action(QStringLiteral("acRemoveGroup"))->isEnabled());
    c.main->action(QStringLiteral("acAddStudent"))->trigger();
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Insert);
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("ID_GROUP")).toInt(), 2);
    // The command opens an editor in the new row by itself, once the event loop has run.
    QTest::qWait(20);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor && editor->isVisible());
    QTest::keyClicks(editor, QStringLiteral("Nowy Uczen"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(20); // the editor commits from the event loop
    // Triggering a disabled action does nothing, so the state of acApply is brought up to date
    // before it is used.
    c.main->ActionList->updateActions();
    c.main->action(QStringLiteral("acApply"))->trigger();
    // The two columns are joined: "-1M" is COURSE -1 followed by SEX M, the values a new student
    // gets when only the name is typed.
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT COURSE || SEX FROM student WHERE NAME = 'Nowy Uczen'"))
                 .toString(),
             QStringLiteral("-1M"));
    // Remove the focused student through the data module's rules.
    grid::GridModel *gm = GroupsForm->tvStudents->gridModel();
    const QModelIndex first = gm->index(0, gm->columnOf("NAME"));
    GroupsForm->tvStudents->tree()->setCurrentIndex(first);
    // The name is copied now because the row behind the index is gone after the removal.
    const QString removed = first.data().toString();
    QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), removed);
    c.main->action(QStringLiteral("acRemoveStudent"))->trigger();
    QCOMPARE(
        c.env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE NAME = '%1'").arg(removed)).toInt(),
        0);
    QVERIFY(
        box.texts.last().startsWith(QStringLiteral("Are you sure you want to remove student ") + removed));
}

void TestGroupsForm::toolButtonsKeepTypedText_data()
{
    QTest::addColumn<QString>("add");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("check");
    // Each query counts the rows that hold the typed name in the right place, so the expected
    // result is 1.
    const QString group = QStringLiteral("SELECT count(*) FROM \"group\" WHERE NAME = 'Typed'");
    const QString student =
        QStringLiteral("SELECT count(*) FROM student WHERE NAME = 'Typed' AND ID_GROUP = 2");
    QTest::newRow("group, Confirm") << "acAddGroup"
                                    << "acApply" << group;
    QTest::newRow("student, Confirm") << "acAddStudent"
                                      << "acApply" << student;
    // The config table holds the id as text, so it is cast before it is compared with ID_GROUP.
    QTest::newRow("group, Set Active Group")
        << "acAddGroup"
        << "acActiveGroup"
        << QStringLiteral("SELECT count(*) FROM config JOIN \"group\" ON CAST(value AS INTEGER) = ID_GROUP "
                          "WHERE param = 'id_group' "
                          "AND NAME = 'Typed'");
    // Refresh brings no query, as the expected path through the test ends before one would run.
    QTest::newRow("student, Refresh") << "acAddStudent"
                                      << "acRefresh" << QString();
}

void TestGroupsForm::toolButtonsKeepTypedText()
{
    QFETCH(QString, add);
    QFETCH(QString, command);
    QFETCH(QString, check);
    Console c;
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    QVERIFY(clickTool(*c.main, qPrintable(add)));
    QVERIFY(typeIntoEditor(QStringLiteral("Typed")));
    c.main->ActionList->updateActions();
    // A disabled command is accepted for Refresh alone; for the others the comparison below fails
    // the test.
    if (!c.main->action(command)->isEnabled()) {
        // Refresh waits while a student is typed; the name is in the row all the same.
        QCOMPARE(command, QStringLiteral("acRefresh"));
        QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Insert);
        c.main->TabControl->tabBar()->setCurrentIndex(2); // a tab change closes the editor too
        QCOMPARE(DM->tbStudent.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Typed"));
        return;
    }
    QVERIFY(clickTool(*c.main, qPrintable(command)));
    QCOMPARE(c.env.scalar(check).toInt(), 1);
    // The active group is also named in the window title, which must show the name just typed.
    if (command == QLatin1String("acActiveGroup"))
        QCOMPARE(c.main->windowTitle(), QStringLiteral("Tastrel Pro Server - Typed"));
}

void TestGroupsForm::newGroupThenStudentByToolButtons()
{
    Console c;
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    QVERIFY(clickTool(*c.main, "acAddGroup"));
    QVERIFY(typeIntoEditor(QStringLiteral("Klasa 3c")));
    // The editor of the group is still open at this point. The group has to be written before the
    // student is added, because the student needs its ID_GROUP.
    QVERIFY(clickTool(*c.main, "acAddStudent"));
    QVERIFY(typeIntoEditor(QStringLiteral("Ola")));
    QVERIFY(clickTool(*c.main, "acApply"));
    c.main->ActionList->updateActions();
    // The first Apply may have written everything and be disabled now. The second click is for a
    // row that is still waiting.
    if (c.main->action(QStringLiteral("acApply"))->isEnabled()) QVERIFY(clickTool(*c.main, "acApply"));
    QCOMPARE(c.env
                 .scalar(QStringLiteral("SELECT \"group\".NAME FROM student JOIN \"group\" USING (ID_GROUP) "
                                        "WHERE student.NAME = 'Ola'"))
                 .toString(),
             QStringLiteral("Klasa 3c"));
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE ID_GROUP IS NULL")).toInt(), 0);
    // The new group is the current one, so its list holds this student and none of the others.
    QCOMPARE(column(GroupsForm->tvStudents, QStringLiteral("NAME")), QStringList{QStringLiteral("Ola")});
}

void TestGroupsForm::undoDropsTypedText()
{
    Console c;
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    QTreeView *t = GroupsForm->tvStudents->tree();
    grid::GridModel *m = GroupsForm->tvStudents->gridModel();
    t->setFocus();
    const QModelIndex name = m->index(0, m->columnOf("NAME"));
    const QString before = name.data().toString();
    t->setCurrentIndex(name);
    QTest::keyClick(t, Qt::Key_F2);
    QVERIFY(typeIntoEditor(QStringLiteral(" changed")));
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Edit);
    QVERIFY(clickTool(*c.main, "acRevert"));
    // Nothing typed comes back when the focus moves on.
    GroupsForm->tvGroups->tree()->setFocus();
    // An editor that was still open would hand over its text on losing the focus. The wait gives
    // that a chance to happen before the checks.
    QTest::qWait(20);
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QCOMPARE(m->index(0, m->columnOf("NAME")).data().toString(), before);
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE NAME LIKE '%changed'")).toInt(),
             0);
}

void TestGroupsForm::renameByAnotherConsoleKeepsTypedText()
{
    Console c;
    MessageRecorder box(ui::mbOK);
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    QTreeView *t = GroupsForm->tvStudents->tree();
    grid::GridModel *m = GroupsForm->tvStudents->gridModel();
    const QModelIndex name = m->index(0, m->columnOf("NAME"));
    const int id = m->index(0, m->columnOf("ID_STUDENT")).data().toInt();
    // Another console renames the same student after this one read the list.
    TDM other;
    // A second data module with datasets of its own plays the other console. It finds the same
    // group and student and writes the row while the first module still holds the name it read
    // earlier.
    other.DataModuleCreate();
    other.tbGroup.locate(QStringLiteral("ID_GROUP"), DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")));
    other.tbStudent.locate(QStringLiteral("ID_STUDENT"), id);
    other.tbStudent.edit();
    other.tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Renamed elsewhere"));
    other.tbStudent.post();
    // Asks the database itself, so the answer does not depend on the rows that either module
    // holds.
    const QString storedName = QStringLiteral("SELECT NAME FROM student WHERE ID_STUDENT = %1").arg(id);

    t->setFocus();
    t->setCurrentIndex(name);
    QTest::keyClick(t, Qt::Key_F2);
    QVERIFY(typeIntoEditor(QStringLiteral("Jan Typed")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(box.texts,
                 QStringList{QStringLiteral("Record has been changed or deleted by another user")});
    // The write was refused because the stored row was no longer the one that had been read, so
    // the other console's name is still there.
    QCOMPARE(c.env.scalar(storedName).toString(), QStringLiteral("Renamed elsewhere"));
    // What was typed is still there to keep or give up.
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Edit);
    QCOMPARE(m->index(0, m->columnOf("NAME")).data().toString(), QStringLiteral("Jan Typed"));
    // Kept with Apply, knowing of the other change now.
    QVERIFY(clickTool(*c.main, "acApply"));
    // The second attempt is written without another message, which the count of 1 below confirms.
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Browse);
    QCOMPARE(c.env.scalar(storedName).toString(), QStringLiteral("Jan Typed"));
    QCOMPARE(box.texts.size(), 1);
}

void TestGroupsForm::closingSavesTypedText()
{
    Console c;
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    QVERIFY(clickTool(*c.main, "acAddStudent"));
    QVERIFY(typeIntoEditor(QStringLiteral("Ostatni")));
    // Neither Return nor Apply was pressed: closing the window has to take the text from the
    // editor and write the row by itself. close() returns false if the window refuses.
    QVERIFY(c.main->close());
    QCOMPARE(
        c.env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE NAME = 'Ostatni' AND ID_GROUP = 2"))
            .toInt(),
        1);
}

void TestGroupsForm::failedStudentPostKeepsGroupRow()
{
    Console c;
    MessageRecorder box(ui::mbOK);
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    // The change is made through the dataset, with no cell editor open. The stored rows are then
    // deleted underneath it, so the update no longer finds its record.
    DM->tbStudent.edit();
    DM->tbStudent.setFieldValue(QStringLiteral("NAME"), QStringLiteral("Typed"));
    QVERIFY(c.env.sql(QStringLiteral("DELETE FROM student WHERE ID_GROUP = 2")));
    // A click on another group: the pending student cannot be written, so the group stays.
    QTreeView *groups = GroupsForm->tvGroups->tree();
    grid::GridModel *gm = GroupsForm->tvGroups->gridModel();
    // Stays -1 when no row has the name, which the check after the loop catches before the index
    // is used.
    int other = -1;
    for (int r = 0; r < gm->rowCount(); ++r)
        if (gm->index(r, gm->columnOf("NAME")).data().toString() == QLatin1String("Klasa 2b")) other = r;
    QVERIFY(other >= 0);
    // The rectangle serves both clicks, as the order of the groups does not change between them.
    const QRect cell = groups->visualRect(gm->index(other, gm->columnOf("NAME")));
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::qWait(20);
    QCOMPARE(box.texts, QStringList{QStringLiteral("Record has been changed or deleted by another user")});
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Klasa 1a"));
    // The tree's own current row must be back on the old group too, not just the cursor of the
    // dataset.
    QCOMPARE(gm->index(groups->currentIndex().row(), gm->columnOf("NAME")).data().toString(),
             QStringLiteral("Klasa 1a"));
    QCOMPARE(DM->tbStudent.state(), db::DataSet::State::Edit);
    // Undo, and the group can be left.
    QVERIFY(clickTool(*c.main, "acRevert"));
    // The same click now succeeds, since no pending student has to be written first.
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Klasa 2b"));
}

void TestGroupsForm::removeGroupShowsWhoStays_data()
{
    QTest::addColumn<int>("login");        // a student kept by a workstation's session, or 0
    QTest::addColumn<QString>("refusing"); // a table whose rows the database refuses to delete
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QStringList>("said");
    // Student 2 is Jan Kowalski: he is logged in and stays, while Anna Nowak is removed.
    QTest::newRow("logged in, tool button")
        << 2 << ""
        << "tool" << QStringList{"Jan Kowalski"}
        << QStringList{"Group Klasa 1a was not removed: 1 of its students stayed.",
                       "Logged in at a workstation, so kept: Jan Kowalski.",
                       "Its other students were removed with their data."};
    QTest::newRow("logged in, Ctrl+Del") << 2 << ""
                                         << "keys" << QStringList{"Jan Kowalski"}
                                         << QStringList{"Logged in at a workstation, so kept: Jan Kowalski."};
    // The rule refuses student 1, Anna Nowak, so here it is Jan Kowalski who is removed.
    QTest::newRow("a student refused, menu")
        << 0 << "student"
        << "menu" << QStringList{"Anna Nowak"}
        << QStringList{"Anna Nowak could not be removed: ", "kept by a rule",
                       "Its other students were removed with their data."};
    // Every student went before the group's own row was refused.
    QTest::newRow("the group refused, tool button")
        << 0 << "group"
        << "tool" << QStringList{} << QStringList{"kept by a rule"};
}

void TestGroupsForm::removeGroupShowsWhoStays()
{
    QFETCH(int, login);
    QFETCH(QString, refusing);
    QFETCH(QString, how);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, said);
    Console c;
    // A trigger makes the database refuse the deletion. The server needs a PL/pgSQL function that
    // raises an exception, the other database a trigger body with RAISE(ABORT). Both use the text
    // 'kept by a rule', which the message to the user must contain.
    if (refusing == QLatin1String("student"))
        QVERIFY(c.env.sql(
            testOnServer()
                ? QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                 "RAISE EXCEPTION 'kept by a rule'; END $$; CREATE TRIGGER refuse BEFORE "
                                 "DELETE ON student FOR EACH ROW WHEN (old.id_student = 1) EXECUTE "
                                 "FUNCTION refuse();")
                : QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON student WHEN old.id_student = 1 "
                                 "BEGIN SELECT RAISE(ABORT, 'kept by a rule'); END;")));
    // This trigger has no condition, so it refuses the deletion of any group. The students are not
    // covered by it.
    if (refusing == QLatin1String("group"))
        QVERIFY(c.env.sql(
            testOnServer()
                ? QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                 "RAISE EXCEPTION 'kept by a rule'; END $$; CREATE TRIGGER refuse BEFORE "
                                 "DELETE ON \"group\" FOR EACH ROW EXECUTE FUNCTION refuse();")
                : QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON \"group\" "
                                 "BEGIN SELECT RAISE(ABORT, 'kept by a rule'); END;")));
    // Holds the session open until the test ends and is null when login is 0, which is no
    // student's id. Being declared after c, it ends before the environment it was made from.
    std::unique_ptr<WorkstationLogin> station;
    if (login) station = std::make_unique<WorkstationLogin>(c.env, login);
    MessageRecorder box(ui::mbYes);
    QVERIFY(clickTool(*c.main, "acStudentsEditMode"));
    // The teacher clicks the group's date (not editable) and removes it.
    QTreeView *groups = GroupsForm->tvGroups->tree();
    // The row number is kept, since a group that was not removed must still be found in the same
    // place.
    const int row =
        int(column(GroupsForm->tvGroups, QStringLiteral("NAME")).indexOf(QStringLiteral("Klasa 1a")));
    QVERIFY(row >= 0);
    // A click on the date opens no editor, so the keys sent below go to the list itself.
    const int date = GroupsForm->tvGroups->gridModel()->columnOf(QStringLiteral("DATE"));
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {},
                      groups->visualRect(groups->model()->index(row, date)).center());
    QCOMPARE(column(GroupsForm->tvStudents, QStringLiteral("NAME")).size(), 2);
    if (how == QLatin1String("tool")) {
        QVERIFY(clickTool(*c.main, "acRemoveGroup"));
    } else if (how == QLatin1String("menu")) {
        // The menu is not opened: it is enough that it contains the action, which is then
        // triggered directly. Its state has to be current for that to have an effect.
        c.main->ActionList->updateActions();
        QVERIFY(c.main->miStudents->actions().contains(c.main->action(QStringLiteral("acRemoveGroup"))));
        c.main->action(QStringLiteral("acRemoveGroup"))->trigger();
    } else {
        QTest::keyClick(groups, Qt::Key_Delete, Qt::ControlModifier);
    }
    // At least two messages are needed, because the first must be the question and the last the
    // outcome.
    QVERIFY(box.texts.size() >= 2);
    QVERIFY(box.texts.first().startsWith(QStringLiteral("Are you sure you want to remove group Klasa 1a")));
    // The parts are searched for one by one, so the text between them is left open. On failure the
    // whole message is printed.
    for (const QString &part : std::as_const(said))
        QVERIFY2(box.texts.last().contains(part), qPrintable(box.texts.last()));
    // Both lists show what is left: the group, its students and their count.
    QCOMPARE(column(GroupsForm->tvGroups, QStringLiteral("NAME")).value(row), QStringLiteral("Klasa 1a"));
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Klasa 1a"));
    QCOMPARE(column(GroupsForm->tvStudents, QStringLiteral("NAME")), remaining);
    // The count shown for the group must have followed the removal, down to 0 when every student
    // went and only the group's row was refused.
    QCOMPARE(column(GroupsForm->tvGroups, QStringLiteral("students_cnt")).value(row),
             QString::number(remaining.size()));
    // Compares the stored rows as well, since lists that were merely out of date could agree with
    // each other.
    QCOMPARE(c.env.scalar(QStringLiteral("SELECT count(*) FROM student WHERE ID_GROUP = 2")).toInt(),
             int(remaining.size()));
}

QTEST_MAIN(TestGroupsForm)
#include "tst_groupsform.moc"
