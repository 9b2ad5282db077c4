/*
 * Drives the lists' form and its grids with real mouse, drag and help events and compares what the
 * user would then see: row texts, column widths, footer figures, menus and tips. Every test builds
 * its own Fixture, which creates and fills a database, starts the data module and shows the form,
 * in that order. Fixture::show then switches to a list and hands back its view, from which a test
 * reaches the tree, header, footer and model. The helpers ahead of the class turn one user gesture
 * or one look at the rows into one call. Expected values are worked out by hand from the small
 * classroom, so a change to its rows shifts the figures in several tests at once.
 */
#include "data/DataModule.h"
#include "platform/grid/Grid.h"
#include "tests/TestSupport.h"
#include "views/GridForm.h"

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <numeric>

namespace {
// The rows carry the edge cases the tests count on: a group without students, a student without
// results, a sex code that is neither F nor M, a speed of 0, a duration of 0 and a result at
// exactly midnight. The Polish letters are UTF-8 bytes, hence the QString::fromUtf8 wherever the
// text is used.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a'), (3, 'Klasa 2b');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 2, 'Anna Nowak', 'F'), (2, 2, 'Jan Kowalski', 'M'), (3, 3, 'Zofia Wójcik', 'F'), (4, 3, 'Piotr Zieliński', 'X');
INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES
  (1, 100, 90, 4, 120, '2026-10-01 09:15:00'), (1, 200, 96, 2, 0, '2026-10-02 00:00:00'),
  (2, 0, 80, 6, 100, '2026-10-03 11:00:00'), (3, 150, 95, 1, 60, '2026-10-04 12:00:00');
INSERT INTO practice (CPM, DATE, ID_GROUP, ID_STUDENT, PARAMETERS, COUNT, DURATION, ERRORS, ACCURACY, "DESC") VALUES
  (0, '2026-10-01 08:00:00', 2, 1, 'b', 200, 0, 4, 98, 'x'),
  (80, '2026-10-01 08:30:00', 2, 1, 'a', 150, 110, 9, 94, 'y'),
  (90, '2026-10-01 08:40:00', 3, 3, 'c', 150, 110, 9, 94, 'z');
)";

// The lists' form on a classroom; ends the test run when it cannot be set up, as nothing is left to
// test then.
struct Fixture {
    // Declared ahead of the form because members are destroyed in reverse order: the form and its
    // views go first, while the environment that started the data module still stands.
    TestEnvironment env;
    std::unique_ptr<TGridForm> form;
    // An empty text skips the filling and leaves the tables without rows, which is how
    // emptyDataSet gets its case.
    explicit Fixture(const QString &sql = QString::fromUtf8(Classroom))
    {
        env.createDatabase();
        if (!sql.isEmpty() && !env.sql(sql)) qFatal("cannot fill the test database");
        // The rows are in the database before the data module and the form start, so the lists
        // show them without a re-read. A test that adds rows later has to call
        // DM->SwitchDataSets(true) itself.
        env.startDataModule();
        form = std::make_unique<TGridForm>();
        form->resize(900, 500);
        form->show();
        // Later checks measure cells and send mouse events to positions taken from the layout, and
        // those positions mean something once the window is really on screen.
        if (!QTest::qWaitForWindowExposed(form.get())) qFatal("the lists' form was never shown");
    }
    // Makes the named list the active level and returns the view that is current afterwards. The
    // pointer stays in use after another list has been shown: stateSurvivesReread leaves its list,
    // comes back and goes on with the same view.
    grid::GridView *show(const char *level)
    {
        form->cxGrid->setActiveLevel(QString::fromLatin1(level));
        return form->CurrentView();
    }
};

// Reads the direct children of the parent in display order, without going deeper. With an empty
// parent on a grouped list, column 0 therefore gives the captions, such as "group : Klasa 1a", and
// on an ungrouped one the records' own texts. A value without text comes out as an empty string,
// so the list's length is still the number of rows.
QStringList rowTexts(grid::GridView *v, const QModelIndex &parent, int column)
{
    QStringList out;
    QAbstractItemModel *m = v->tree()->model();
    for (int r = 0; r < m->rowCount(parent); ++r)
        out << m->index(r, column, parent).data().toString();
    return out;
}

// The right border of a column's header section, where a drag resizes it.
QPoint borderOf(grid::GridView *v, int column)
{
    // Two pixels short of the section's end keeps the point inside this column yet within the
    // header's grip. A section starting at 100 and 80 wide gives x = 178.
    return QPoint(v->header()->sectionViewportPosition(column) + v->header()->sectionSize(column) - 2,
                  v->header()->height() / 2);
}

// Presses on the border, moves in four steps and releases; a negative distance narrows the column.
// For 60 the moves end at 15, 30, 45 and 60 pixels. The division truncates, but the last step
// comes to the exact distance, the same point where the button is released.
void dragBorder(grid::GridView *v, int column, int by)
{
    // A header view is a scroll area, so mouse events have to go to its viewport and not to the
    // header itself.
    QWidget *vp = v->header()->viewport();
    const QPoint from = borderOf(v, column);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(vp, from + QPoint(by * step / 4, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, from + QPoint(by, 0));
}

// Sends the help event straight to the widget, so there is no hovering and no delay to wait for.
// The result is empty when no tip is up afterwards, which is how a test shows that a place has
// none.
QString toolTipAt(QWidget *w, QPoint at)
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Drops a column or a grouping on the target as a drag would; false when it refuses either step.
[[nodiscard]] bool dropColumn(QWidget *target, const QString &payload, QPoint at)
{
    // The events merely point to this object, which is enough here: sendEvent returns after the
    // target has handled them, while the object is still on the stack.
    QMimeData mime;
    mime.setData(QString::fromLatin1(grid::ColumnMime), payload.toUtf8());
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    QX_VERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &drop);
    QX_VERIFY(drop.isAccepted());
    return true;
}
} // namespace

// QTest runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the table for the slot named like it, which then runs once per row.
class TestGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void viewsAsDesigned();
    void dragHeaderIntoGroupByBox();
    void sortByHeaderClicks();
    void sortKeys_data();
    void sortKeys();
    void sortKeysLargeList();
    void lettersSortByLanguage();
    void filterDropDown();
    void footerFollowsFilterAndCountsEmptyRows();
    void emptyDataSet();
    void zeroFormatsAndSexCodes();
    void stateSurvivesReread();
    void focusKeepsTheCursor();
    void selectionInDisplayOrder();
    void modelTesterUnderChanges();
    void autoWidthShares_data();
    void autoWidthShares();
    void userWidthsSurvive_data();
    void userWidthsSurvive();
    void fitToContents();
    void selectionSurvivesSort();
    void headerMenu();
    void movedColumnsAndIndicator();
    void tipsOnCutCellsAndFigures();
};

void TestGrid::viewsAsDesigned()
{
    Fixture f;
    grid::GridView *results = f.show("lvAllResults");
    QCOMPARE(results, f.form->tvAllResults);
    // Grouped by group, the group column hidden, groups closed, captions as given.
    QCOMPARE(rowTexts(results, {}, 0), (QStringList{"group : Klasa 1a", "group : Klasa 2b"}));
    QVERIFY(!results->tree()->isExpanded(results->tree()->model()->index(0, 0)));
    grid::GridModel *m = results->gridModel();
    QVERIFY(results->header()->isSectionHidden(m->columnOf("group_name")));
    QCOMPARE(m->headerData(m->columnOf("cpm"), Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("CPM"));
    QCOMPARE(m->headerData(m->columnOf("duration"), Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("time"));
    QVERIFY(results->footer()->isVisible());
    QVERIFY(!f.form->tvAllPractices->footer()->isVisibleTo(f.form.get()));

    // History: group descending, then student ascending, then parameters ascending inside.
    grid::GridView *history = f.show("lvAllPractices");
    QCOMPARE(rowTexts(history, {}, 0), (QStringList{"group : Klasa 2b", "group : Klasa 1a"}));
    // Groups run downwards here, so row 1 is "Klasa 1a". Both practices under it are Anna's, and
    // they were inserted as "b", then "a", so reading "a", "b" proves the third key.
    const QModelIndex g = history->tree()->model()->index(1, 0);
    const QModelIndex s = history->tree()->model()->index(0, 0, g);
    QCOMPARE(s.data().toString(), QStringLiteral("student : Anna Nowak"));
    QCOMPARE(rowTexts(history, s, history->gridModel()->columnOf("parameters")), (QStringList{"a", "b"}));
}

void TestGrid::dragHeaderIntoGroupByBox()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllStudents");
    grid::GridModel *m = v->gridModel();
    QVERIFY(v->groupByBox()->isVisible());
    QCOMPARE(m->rowCount(), 4);
    // Taken before any grouping, as the measure for the end of the test: hiding the column with
    // the pictures and showing it again must not leave the rows lower.
    const int rowHeight = v->tree()->visualRect(m->index(0, m->columnOf("sex"))).height();
    QVERIFY(rowHeight >= v->tree()->style()->pixelMetric(QStyle::PM_SmallIconSize) + 2);
    QVERIFY(dropColumn(v->groupByBox(), QStringLiteral("column:%1").arg(m->columnOf("group_name")),
                       QPoint(10, 10)));
    QCOMPARE(m->grouping().size(), 1);
    QVERIFY(v->header()->isSectionHidden(m->columnOf("group_name")));
    QCOMPARE(rowTexts(v, {}, 0), (QStringList{"group : Klasa 1a", "group : Klasa 2b"}));
    // A second level in front of the first, then reordered, then dragged out onto the header.
    QVERIFY(dropColumn(v->groupByBox(), QStringLiteral("column:%1").arg(m->columnOf("sex")), QPoint(1, 10)));
    QCOMPARE(m->grouping().first().column, m->columnOf("sex"));
    // Only a left click on a chip turns its order round.
    const QPoint chip = v->groupByBox()->chipRect(0).center();
    QTest::mouseClick(v->groupByBox(), Qt::RightButton, {}, chip);
    QVERIFY(m->grouping().first().ascending);
    QTest::mouseClick(v->groupByBox(), Qt::LeftButton, {}, chip);
    QVERIFY(!m->grouping().first().ascending);
    // A second left click brings the order back to ascending. Without it, the levels under "Klasa
    // 1a" would read male before female further down.
    QTest::mouseClick(v->groupByBox(), Qt::LeftButton, {}, chip);
    // Dropped near the right edge, level 0 goes behind the other one, so the group name leads
    // again.
    QVERIFY(dropColumn(v->groupByBox(), QStringLiteral("group:0"), QPoint(v->groupByBox()->width() - 5, 10)));
    QCOMPARE(m->grouping().first().column, m->columnOf("group_name"));
    QCOMPARE(m->grouping().last().column, m->columnOf("sex"));
    const QModelIndex first = v->tree()->model()->index(0, 0);
    v->tree()->expand(first);
    QCOMPARE(rowTexts(v, first, 0), (QStringList{"sex : female", "sex : male"}));
    // Level 1 goes before level 0 because the payload names a level by its number: with level 0
    // taken out first, the remaining one would have moved up to 0 and "group:1" would name
    // nothing.
    QVERIFY(dropColumn(v->header()->viewport(), QStringLiteral("group:1"), QPoint(10, 5)));
    QVERIFY(dropColumn(v->header()->viewport(), QStringLiteral("group:0"), QPoint(10, 5)));
    QVERIFY(m->grouping().isEmpty());
    // The rows keep their height, the pictures of the sex column whole.
    QCOMPARE(v->tree()->visualRect(m->index(0, m->columnOf("sex"))).height(), rowHeight);
    QVERIFY(!v->header()->isSectionHidden(m->columnOf("group_name")));
    QCOMPARE(m->rowCount(), 4);
}

void TestGrid::sortByHeaderClicks()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllStudents");
    grid::GridModel *m = v->gridModel();
    const int student = m->columnOf("student_name"), group = m->columnOf("group_name");
    // A click without a modifier makes the column the sole sort key, and one on a column already
    // sorted turns its order round. With Shift, the column is added behind the keys there are.
    auto click = [&](int column, Qt::KeyboardModifiers mods = {}) {
        const QRect r(v->header()->sectionViewportPosition(column), 0, v->header()->sectionSize(column),
                      v->header()->height());
        QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, mods, r.center() - QPoint(20, 0));
    };
    click(student);
    QCOMPARE(rowTexts(v, {}, student),
             (QStringList{"Anna Nowak", "Jan Kowalski", "Piotr Zieliński", "Zofia Wójcik"}));
    click(student);
    QCOMPARE(rowTexts(v, {}, student).first(), QStringLiteral("Zofia Wójcik"));
    click(group);
    click(student, Qt::ShiftModifier);
    QCOMPARE(m->sorting().size(), 2);
    QCOMPARE(rowTexts(v, {}, student),
             (QStringList{"Anna Nowak", "Jan Kowalski", "Piotr Zieliński", "Zofia Wójcik"}));
    // The group name was the first of two keys, ascending. A plain click turns it to descending
    // and drops the student key as well, so exactly one key is left.
    click(group);
    QCOMPARE(m->sorting(), (QList<grid::SortKey>{{group, false}}));
}

void TestGrid::sortKeys_data()
{
    // Accuracy identifies the row: 90 and 96 are Anna's, 80 Jan's, 95 Zofia's, and the empty one
    // belongs to Piotr, who has no result. Under "number", the speeds none, 0, 100, 150 and 200
    // thus read "", 80, 90, 95, 96, which also shows that an empty value comes before a real 0.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QList<bool>>("ascending");
    QTest::addColumn<QStringList>("accuracy");
    // Empty values first when ascending, last when descending; equal keys keep the records' order.
    QTest::newRow("number") << QStringList{"cpm"} << QList<bool>{true}
                            << QStringList{"", "80", "90", "95", "96"};
    QTest::newRow("number descending")
        << QStringList{"cpm"} << QList<bool>{false} << QStringList{"96", "95", "90", "80", ""};
    QTest::newRow("text, then date descending")
        << QStringList{"student_name", "date"} << QList<bool>{true, false}
        << QStringList{"96", "90", "80", "", "95"};
    QTest::newRow("text descending, then number")
        << QStringList{"student_name", "errors"} << QList<bool>{false, true}
        << QStringList{"95", "", "80", "96", "90"};
    QTest::newRow("two numbers") << QStringList{"errors", "accuracy"} << QList<bool>{false, false}
                                 << QStringList{"80", "90", "96", "95", ""};
}

void TestGrid::sortKeys()
{
    QFETCH(QStringList, fields);
    QFETCH(QList<bool>, ascending);
    QFETCH(QStringList, accuracy);
    Fixture f;
    grid::GridView *v = f.show("lvAllResults");
    // The list starts grouped, and its top rows would be captions. Ungrouped, the records stand at
    // the top level, where rowTexts reads them with an empty parent.
    v->ungroup(QStringLiteral("group_name"));
    // The first key replaces the sorting there is, and each later one is added behind it, as the
    // last argument turns true from the second key on.
    for (int i = 0; i < fields.size(); ++i)
        v->setSortOrder(fields[i], ascending[i], i > 0);
    QCOMPARE(rowTexts(v, {}, v->gridModel()->columnOf("accuracy")), accuracy);
}

void TestGrid::sortKeysLargeList()
{
    // Enough rows for the bucket sort of packed codes; dates spread over years, times to the second.
    QStringList rows;
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    // Multiplying by large primes and taking the remainder scatters the values without a random
    // generator, so each run gets the same rows. 7919 leaves 3 when divided by 4, so the students
    // take turns and get 1500 rows apiece. The factor for the dates makes products near 16 *
    // 10^12, hence the 64-bit counter; the remainders spread over a little more than six years.
    for (qint64 i = 1; i <= 6000; ++i)
        rows << QStringLiteral("(%1, %2, 80, %3, 60, '%4')")
                    .arg(1 + (i * 7919) % 4)
                    .arg((i * 104729) % 400)
                    .arg(i % 13)
                    .arg(start.addSecs((i * 2654435761LL) % 200000000)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    Fixture f(
        QString::fromUtf8(Classroom) +
        QStringLiteral("INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES ") +
        rows.join(QLatin1Char(',')) + QLatin1Char(';'));
    grid::GridView *v = f.show("lvAllResults");
    v->ungroup(QStringLiteral("group_name"));
    v->setSortOrder(QStringLiteral("student_name"), true);
    v->setSortOrder(QStringLiteral("date"), false, true);
    // Holds record numbers in display order. Comparing neighbours is enough to prove the whole
    // list sorted, and it reads the data set's own values, not the formatted texts.
    const std::vector<int> &order = v->gridModel()->order();
    // The four results of the classroom and the 6000 new ones. Piotr's empty row is gone, as he
    // has results here.
    QCOMPARE(order.size(), size_t(6004)); // and Piotr, now with results too
    db::DataSet &ds = DM->qAllResults;
    const int student = ds.fieldIndex(QStringLiteral("student_name")),
              date = ds.fieldIndex(QStringLiteral("date"));
    // A collator for the default locale judges the names on its own, apart from the sort codes
    // under test. Where two names compare equal, the second key must not rise from one row to the
    // next.
    QCollator coll;
    for (size_t i = 1; i < order.size(); ++i) {
        const int a = order[i - 1], b = order[i];
        const int byName = coll.compare(ds.value(a, student).toString(), ds.value(b, student).toString());
        QVERIFY2(byName <= 0, qPrintable(QString::number(i)));
        if (byName == 0 && !ds.value(b, date).isNull())
            QVERIFY2(ds.value(a, date).toDateTime() >= ds.value(b, date).toDateTime(),
                     qPrintable(QString::number(i)));
    }
}

void TestGrid::lettersSortByLanguage()
{
    // Even under the bare C locale, "Ł" sorts after "L" and "ż" as "z" (English order), not after
    // "Z" by code point; in Polish "ż" comes after "z".
    Fixture f(QStringLiteral(R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Klasa');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES
  (1, 1, 'Zofia', 'F'), (2, 1, 'Łukasz', 'M'), (3, 1, 'Marek', 'M'), (4, 1, 'Lena', 'F'), (5, 1, 'żaneta', 'F');
)"));
    grid::GridView *v = f.show("lvAllStudents");
    v->setSortOrder(QStringLiteral("student_name"), true);
    // Plain code points would give Lena, Marek, Zofia, Łukasz, żaneta, which matches none of the
    // expected texts. With "ż" taken as "z", żaneta precedes Zofia, because "a" comes before "o";
    // the second text is the Polish order.
    QCOMPARE(rowTexts(v, {}, v->gridModel()->columnOf("student_name")).join(QLatin1Char(' ')),
             inLocale("Lena Łukasz Marek żaneta Zofia", "Lena Łukasz Marek Zofia żaneta",
                      "Lena Łukasz Marek żaneta Zofia"));
}

void TestGrid::filterDropDown()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllStudents");
    grid::GridModel *m = v->gridModel();
    const int group = m->columnOf("group_name");
    QVERIFY(!v->filterBar()->isVisible());
    QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, {},
                      v->header()->filterButtonRect(group).center());
    auto *popup = v->filterPopup();
    QVERIFY(popup && popup->isVisible());
    auto *list = popup->findChild<QListWidget *>(QStringLiteral("FilterValues"));
    // Two values, though there are three groups: the teachers' group has no student, so no row of
    // this list carries its name.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), QStringLiteral("Klasa 2b"));
    // A click on the value's text ticks it, as one on its box does.
    const QRect item = list->visualItemRect(list->item(1));
    // Ten pixels from the right end of the item is well away from the check box.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(item.right() - 10, item.center().y()));
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QTest::mouseClick(popup->findChild<QPushButton *>(QStringLiteral("FilterOk")), Qt::LeftButton);
    // Ticking alone is not what is checked here: the filter is read after the OK button, when 2 of
    // the 4 students are left.
    QCOMPARE(m->rowCount(), 2);
    QVERIFY(m->filters().contains(group));
    QVERIFY(v->filterBar()->isVisible());
    QVERIFY(v->filterBar()->findChild<QLabel *>()->text().contains(QStringLiteral("'Klasa 2b'")));
    QTest::mouseClick(v->filterClearButton(), Qt::LeftButton);
    QCOMPARE(m->rowCount(), 4);
    QVERIFY(!v->filterBar()->isVisible());
}

void TestGrid::footerFollowsFilterAndCountsEmptyRows()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllResults");
    grid::GridModel *m = v->gridModel();
    // Five rows: four results and Piotr without any; his empty values count as zero.
    QCOMPARE(v->footer()->text(m->columnOf("student_name")), QStringLiteral("5"));
    // Left out of the average, Piotr's empty row would make it 450 / 4 = 112.5. Likewise accuracy
    // is 361 / 5 = 72.2, errors 13 / 5 = 2.6 and duration 280 / 5 = 56.
    QCOMPARE(v->footer()->text(m->columnOf("cpm")), QStringLiteral("90")); // (100+200+0+150)/5
    QCOMPARE(v->footer()->text(m->columnOf("accuracy")), inLocale("72.2", "72,2", "72.2"));
    QCOMPARE(v->footer()->text(m->columnOf("errors")), inLocale("2.6", "2,6", "2.6"));
    QCOMPARE(v->footer()->text(m->columnOf("duration")), QStringLiteral("56"));
    v->setFilterValues(QStringLiteral("student_name"), {QStringLiteral("Anna Nowak")});
    QCOMPARE(v->footer()->text(m->columnOf("student_name")), QStringLiteral("2"));
    // Anna's two results alone: (100 + 200) / 2.
    QCOMPARE(v->footer()->text(m->columnOf("cpm")), QStringLiteral("150"));
}

void TestGrid::emptyDataSet()
{
    Fixture f(QString{});
    grid::GridView *v = f.show("lvAllResults");
    QCOMPARE(v->gridModel()->rowCount(), 0);
    QCOMPARE(v->footer()->text(v->gridModel()->columnOf("student_name")), QStringLiteral("0"));
    // The average of no rows is shown as nothing, whereas their count is a plain 0.
    QCOMPARE(v->footer()->text(v->gridModel()->columnOf("cpm")), QString());
}

void TestGrid::zeroFormatsAndSexCodes()
{
    Fixture f;
    grid::GridView *results = f.show("lvAllResults");
    grid::GridModel *rm = results->gridModel();
    results->ungroup(QStringLiteral("group_name"));
    results->setSortOrder(QStringLiteral("date"), true);
    // Empty dates sort first: Piotr, who has no result, leads.
    QCOMPARE(rowTexts(results, {}, rm->columnOf("cpm")), (QStringList{"", "100", "200", "", "150"}));
    QCOMPARE(rowTexts(results, {}, rm->columnOf("duration")), (QStringList{"", "120", "", "100", "60"}));
    // Row 2 is the result at midnight. Its time of 00:00 is dropped and the date stands alone.
    QCOMPARE(rowTexts(results, {}, rm->columnOf("date")).at(2),
             QLocale::system().toString(QDate(2026, 10, 2), QLocale::ShortFormat));
    grid::GridView *history = f.show("lvAllPractices");
    history->ungroup(QStringLiteral("group_name"));
    history->ungroup(QStringLiteral("student_name"));
    // In the history a zero is written out as ".00". With both groupings gone, the rows still
    // follow the parameters a, b and c, which puts 80 first, then 0, then 90.
    QCOMPARE(rowTexts(history, {}, history->gridModel()->columnOf("cpm")).join(QLatin1Char(' ')),
             inLocale("80.00 .00 90.00", "80,00 ,00 90,00", "80.00 .00 90.00"));
    grid::GridView *students = f.show("lvAllStudents");
    grid::GridModel *sm = students->gridModel();
    const int sex = sm->columnOf("sex");
    // Piotr's code X has neither a word nor a picture, so both stay empty.
    QCOMPARE(rowTexts(students, {}, sex), (QStringList{"female", "male", "female", ""}));
    QVERIFY(sm->index(0, sex).data(Qt::DecorationRole).value<QIcon>().cacheKey() ==
            DM->ilMain.image(61).cacheKey());
    QVERIFY(sm->index(3, sex).data(Qt::DecorationRole).isNull());
}

void TestGrid::stateSurvivesReread()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllResults");
    QTreeView *t = v->tree();
    // Opens "Klasa 2b", the second group, and leaves the first one closed. The filter below moves
    // it up to row 0, where it can only still be open if the state belongs to the group and not to
    // the row number.
    t->expand(t->model()->index(1, 0));
    v->setSortOrder(QStringLiteral("cpm"), false);
    v->setFilterValues(QStringLiteral("student_name"),
                       {QStringLiteral("Zofia Wójcik"), QStringLiteral("Piotr Zieliński")});
    // Only "Klasa 2b" is left, still open.
    QCOMPARE(rowTexts(v, {}, 0), QStringList{"group : Klasa 2b"});
    QVERIFY(t->isExpanded(t->model()->index(0, 0)));
    // By speed, descending, Zofia's 150 comes before Piotr's empty value, so she is the first row
    // of the group.
    const QModelIndex zofia = t->model()->index(0, 1, t->model()->index(0, 0));
    t->setCurrentIndex(zofia);
    // Making a row current in the tree has moved the data set's cursor along with it.
    QCOMPARE(DM->qAllResults.fieldValue("student_name").toString(), QStringLiteral("Zofia Wójcik"));
    // A workstation writes Piotr's first result; the teacher refreshes and switches tabs.
    QVERIFY(f.env.sql(
        QStringLiteral("INSERT INTO results (id_student, cpm, date) VALUES (4, 50, '2026-11-01 10:00:00')")));
    DM->SwitchDataSets(true);
    f.show("lvAllStudents");
    f.show("lvAllResults");
    QVERIFY(t->isExpanded(t->model()->index(0, 0)));
    // Piotr's new result takes the place of his empty row, and sorting, filter and open group
    // still hold after the re-read.
    QCOMPARE(rowTexts(v, t->model()->index(0, 0), v->gridModel()->columnOf("cpm")),
             (QStringList{"150", "50"}));
    QCOMPARE(t->currentIndex().siblingAtColumn(v->gridModel()->columnOf("student_name")).data().toString(),
             QStringLiteral("Zofia Wójcik"));
    QCOMPARE(v->gridModel()->filters().size(), 1);
}

void TestGrid::focusKeepsTheCursor()
{
    // A list that shows no current row takes the data's cursor when the focus enters it, not its
    // first row.
    Fixture f;
    // A widget receives the keyboard focus in an active window; before that, setFocus would not
    // send the focus event this test is about.
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    grid::GridView *v = f.show("lvAllStudents");
    QTreeView *t = v->tree();
    db::DataSet *ds = v->dataSet();
    // The last record is chosen because it cannot be mistaken for the first row, which an item
    // view without a current index may pick on its own when the focus comes in.
    const int last = ds->recordCount() - 1;
    v->focusRecord(last);
    QCOMPARE(ds->recNo(), last);
    t->clearFocus();
    t->selectionModel()->clearCurrentIndex();
    t->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), t);
    QCOMPARE(ds->recNo(), last);
    QCOMPARE(v->focusedRecord(), last);
}

void TestGrid::selectionInDisplayOrder()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllStudents");
    v->setSortOrder(QStringLiteral("student_name"), false);
    QTreeView *t = v->tree();
    auto *sel = t->selectionModel();
    // Descending by name, the rows are Zofia, Piotr, Jan, Anna. Anna is selected first and Zofia
    // second, so getting Zofia first shows that the rows' order counts and not the order of
    // selecting.
    sel->select(t->model()->index(3, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(t->model()->index(0, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::vector<int> recs = v->selectedRecords();
    QCOMPARE(recs.size(), size_t(2));
    QCOMPARE(DM->qAllStudents.value(recs[0], 1).toString(), QStringLiteral("Zofia Wójcik"));
    QCOMPARE(DM->qAllStudents.value(recs[1], 1).toString(), QStringLiteral("Anna Nowak"));
    // A selected group row stands for every record under it.
    v->groupBy(QStringLiteral("group_name"), 0);
    // Row 1 is the caption of "Klasa 2b", with Zofia and Piotr under it.
    sel->select(t->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(v->selectedRecords().size(), size_t(2));
    v->selectAll();
    // Four records, not six entries: the two captions stand for their records and add nothing of
    // their own.
    QCOMPARE(v->selectedRecords().size(), size_t(4));
}

void TestGrid::modelTesterUnderChanges()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllPractices");
    // The tester follows the model's signals and checks its indexes, parents and counts after each
    // change, failing the running test by itself. Given the view as its parent, it is deleted with
    // it.
    new QAbstractItemModelTester(v->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, v);
    // With the branches open, the changes below also hit rows that the view has laid out. They mix
    // filter, grouping and a re-read on purpose, so that one is under way on top of the others.
    v->tree()->expandAll();
    v->setSortOrder(QStringLiteral("cpm"), true);
    v->setFilterValues(QStringLiteral("desc"), {QStringLiteral("x"), QStringLiteral("z")});
    v->ungroup(QStringLiteral("student_name"));
    v->groupBy(QStringLiteral("count"), 1);
    DM->SwitchDataSets(true);
    v->clearFilter();
    v->ungroup(QStringLiteral("group_name"));
    v->ungroup(QStringLiteral("count"));
    QCOMPARE(v->gridModel()->rowCount(), 3);
}

void TestGrid::autoWidthShares_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("minimumsFit");
    QTest::newRow("1280") << 1280 << true;
    QTest::newRow("790") << 790 << true;
    QTest::newRow("400") << 400 << false;
}

void TestGrid::autoWidthShares()
{
    QFETCH(int, width);
    QFETCH(bool, minimumsFit);
    Fixture f;
    f.form->resize(width, 500);
    grid::GridView *v = f.show("lvSessions");
    // Lets the pending resize and layout events run before any width is read.
    QTest::qWait(20);
    const QStringList fields{"GROUP_NAME",  "STUDENT_NAME", "COMPUTER_NAME", "USER_NAME",
                             "CREATE_TIME", "INFO1",        "INFO2",         "INFO3"};
    // Goes index by index with the fields above and the minimums below. The widths add up to 780
    // and the minimums to 520, so a window of 400 cannot hold even the minimums.
    const QList<int> design{72, 73, 76, 89, 49, 141, 142, 138};
    const QList<int> minimum{60, 60, 60, 60, 40, 80, 80, 80};
    const int room = v->tree()->viewport()->width();
    int total = 0;
    for (int i = 0; i < fields.size(); ++i) {
        const int w = v->columnWidth(v->gridModel()->columnOf(fields[i]));
        QVERIFY2(w >= minimum[i], qPrintable(fields[i]));
        // A column gets room * design / 780: in a room of 1248 pixels, a design width of 141
        // becomes 225.
        if (minimumsFit) // each its share of the design's 780 pixels, give or take rounding
            QVERIFY2(std::abs(w - room * design[i] / 780) <= 2,
                     qPrintable(QStringLiteral("%1: %2").arg(fields[i]).arg(w)));
        else
            QCOMPARE(w, minimum[i]);
        total += w;
    }
    if (minimumsFit) {
        // Single columns may be off by rounding, but the sum may not: a lost pixel would leave a
        // gap at the edge, and one too many would bring up the scroll bar.
        QCOMPARE(total, room);
        QCOMPARE(v->tree()->horizontalScrollBar()->maximum(), 0);
    } else {
        QVERIFY(v->tree()->horizontalScrollBar()->maximum() > 0);
    }
}

void TestGrid::userWidthsSurvive_data()
{
    QTest::addColumn<bool>("autoWidth");
    QTest::newRow("auto-width off") << false;
    QTest::newRow("auto-width on") << true;
}

void TestGrid::userWidthsSurvive()
{
    QFETCH(bool, autoWidth);
    Fixture f;
    grid::GridView *v = f.show("lvAllResults");
    grid::ViewOptions o = v->optionsView();
    o.columnAutoWidth = autoWidth;
    v->setOptionsView(o);
    QTest::qWait(20);
    grid::GridModel *m = v->gridModel();
    const int student = m->columnOf("student_name"), errors = m->columnOf("errors");
    const int before = v->columnWidth(student);
    dragBorder(v, student, 60);
    const int dragged = v->columnWidth(student);
    QVERIFY2(std::abs(dragged - (before + 60)) <= 2, qPrintable(QString::number(dragged)));
    // Leaves out column 0, where the group captions are read, and takes the rest in the model's
    // order, so moving or hiding columns does not shift the positions compared.
    auto widths = [&] {
        QList<int> out;
        for (int c = 1; c < m->columnCount(); ++c)
            out << v->columnWidth(c);
        return out;
    };
    // Taken after the drag, this is what each later step is held against, to the pixel.
    const QList<int> set = widths();
    if (autoWidth) // the others gave way: the columns still end at the view's edge
        QCOMPARE(std::accumulate(set.begin(), set.end(), 0), v->tree()->viewport()->width());
    // A sort by header click, a filter, a re-read, another tab and back, a grouping undone.
    QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, {},
                      QPoint(v->header()->sectionViewportPosition(errors) + 10, 5));
    QCOMPARE(m->sorting().size(), 1);
    QCOMPARE(widths(), set);
    v->setFilterValues(QStringLiteral("student_name"), {QStringLiteral("Anna Nowak")});
    QCOMPARE(widths(), set);
    v->clearFilter();
    DM->SwitchDataSets(true);
    QCOMPARE(widths(), set);
    f.show("lvAllPractices");
    f.show("lvAllResults");
    QTest::qWait(20);
    QCOMPARE(widths(), set);
    // Grouping takes the column out of the header and ungrouping brings it back. With auto-width
    // on, its room has to come back from the columns that shared it meanwhile.
    v->groupBy(QStringLiteral("errors"), 1);
    v->ungroup(QStringLiteral("errors"));
    QCOMPARE(widths(), set);
}

void TestGrid::fitToContents()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllStudents");
    grid::ViewOptions o = v->optionsView();
    // With auto-width on, the other columns would have a say in the width; off, the dragged column
    // can be judged alone.
    o.columnAutoWidth = false;
    v->setOptionsView(o);
    grid::GridModel *m = v->gridModel();
    const int student = m->columnOf("student_name");
    // The distance is the wanted width less the present one, so the column ends at about 40
    // pixels, too narrow for any of the names.
    dragBorder(v, student, 40 - v->columnWidth(student));
    QVERIFY(v->columnWidth(student) < 50);
    // A click on a border is not a click on the caption: nothing gets sorted.
    QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, {}, borderOf(v, student));
    QTest::mouseDClick(v->header()->viewport(), Qt::LeftButton, {}, borderOf(v, student));
    QVERIFY(m->sorting().isEmpty());
    const int longest = v->tree()->fontMetrics().horizontalAdvance(QStringLiteral("Piotr Zieliński"));
    QVERIFY2(v->columnWidth(student) > longest, qPrintable(QString::number(v->columnWidth(student))));
    // An upper limit as well, so that a column merely made very wide does not pass for one fitted
    // to its text.
    QVERIFY(v->columnWidth(student) < longest + 100);
}

void TestGrid::selectionSurvivesSort()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllStudents");
    QTreeView *t = v->tree();
    const int student = v->gridModel()->columnOf("student_name");
    auto rowRect = [&](int row) { return t->visualRect(t->model()->index(row, student)); };
    // Nothing is sorted yet, so the rows are in the records' order: Anna, Jan, Zofia, Piotr. Rows
    // 0 and 2 are the two chosen.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, rowRect(0).center());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier, rowRect(2).center());
    auto names = [&] {
        QStringList out;
        for (int rec : v->selectedRecords())
            out << DM->qAllStudents.value(rec, 1).toString();
        // The view returns the records in display order, which the sort turns round. Sorted names
        // compare which records are selected, whatever their order.
        out.sort();
        return out;
    };
    const QStringList chosen{"Anna Nowak", "Zofia Wójcik"};
    QCOMPARE(names(), chosen);
    QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, {},
                      QPoint(v->header()->sectionViewportPosition(student) + 10, 5));
    QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, {},
                      QPoint(v->header()->sectionViewportPosition(student) + 10, 5));
    QCOMPARE(rowTexts(v, {}, student).first(), QStringLiteral("Zofia Wójcik"));
    QCOMPARE(names(), chosen);
    // Both chosen students are female, so the filter hides just the two others, and bringing those
    // back must not select them.
    v->setFilterValues(QStringLiteral("sex"), {QStringLiteral("female")});
    v->clearFilter();
    QCOMPARE(names(), chosen);
}

void TestGrid::headerMenu()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllStudents");
    grid::GridModel *m = v->gridModel();
    const int student = m->columnOf("student_name"), sex = m->columnOf("sex");
    // The position is worked out at each opening, as hiding a column moves the ones after it.
    auto openMenu = [&](int column) -> QMenu * {
        const QPoint at(v->header()->sectionViewportPosition(column) + 10, 5);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, v->header()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(v->header()->viewport(), &e);
        return v->headerMenu();
    };
    // True means that an entry with this text was found. Triggering a disabled action does
    // nothing, so the checks after each call are what proves the effect.
    auto trigger = [](QMenu *menu, const QString &text) {
        for (QAction *a : menu->actions())
            if (a->text() == text) {
                a->trigger();
                return true;
            }
        return false;
    };
    QVERIFY(trigger(openMenu(student), QStringLiteral("Sort Descending")));
    QCOMPARE(m->sorting(), (QList<grid::SortKey>{{student, false}}));
    QCOMPARE(rowTexts(v, {}, student).first(), QStringLiteral("Zofia Wójcik"));
    QVERIFY(trigger(openMenu(student), QStringLiteral("Clear Sorting")));
    QVERIFY(m->sorting().isEmpty());
    // Hidden and shown again from the column list; the last column shown cannot go.
    QMenu *columns = openMenu(student)->findChild<QMenu *>(QStringLiteral("HeaderMenuColumns"));
    QVERIFY(trigger(columns, QStringLiteral("sex")));
    QVERIFY(v->header()->isSectionHidden(sex));
    QVERIFY(trigger(openMenu(student)->findChild<QMenu *>(QStringLiteral("HeaderMenuColumns")),
                    QStringLiteral("group")));
    // The menu is opened again after each change, and its column list is looked up afresh, so the
    // entries reflect the columns now shown.
    columns = openMenu(student)->findChild<QMenu *>(QStringLiteral("HeaderMenuColumns"));
    // With sex and group hidden, the student column is the last one shown, and its entry is the
    // one that is disabled.
    for (QAction *a : columns->actions())
        QCOMPARE(a->isEnabled(), a->text() != QStringLiteral("student"));
    QVERIFY(trigger(columns, QStringLiteral("sex")));
    QVERIFY(!v->header()->isSectionHidden(sex));
    QVERIFY(trigger(openMenu(sex), QStringLiteral("Group By This Column")));
    QCOMPARE(m->grouping(), (QList<grid::SortKey>{{sex, true}}));
    QVERIFY(v->header()->isSectionHidden(sex));
    // Piotr's code gives an empty value, which makes a group of its own and comes first.
    QCOMPARE(rowTexts(v, {}, 0), (QStringList{"sex : ", "sex : female", "sex : male"}));
    QCOMPARE(m->index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("2 records"));
    QCOMPARE(m->index(2, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("1 record"));
    // Paints the header once in its grouped state; the picture itself is not looked at.
    v->header()->viewport()->grab();
    if (v->headerMenu()) v->headerMenu()->close();
}

void TestGrid::movedColumnsAndIndicator()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllStudents");
    grid::ViewOptions o = v->optionsView();
    o.indicator = true;
    v->setOptionsView(o);
    grid::GridModel *m = v->gridModel();
    QHeaderView *h = v->header();
    const int group = m->columnOf("group_name"), sex = m->columnOf("sex");
    // The sex column dragged to the front: it goes after the indicator, which stays first.
    QWidget *vp = h->viewport();
    const QPoint from(h->sectionViewportPosition(sex) + 20, 5);
    // Two pixels inside the left edge of the first data column, so that the drop falls in front of
    // it.
    const QPoint to(h->sectionViewportPosition(group) + 2, 5);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(vp, from + (to - from) * step / 6);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    QCOMPARE(h->visualIndex(grid::GridModel::IndicatorColumn), 0);
    QCOMPARE(h->visualIndex(sex), 1);
    QCOMPARE(h->visualIndex(group), 2);
    QVERIFY(m->sorting().isEmpty()); // a drag is not a click
    // Asks in code for a place ahead of the indicator, which a drag could not be relied on to
    // reach. The indicator has to be first again at once.
    h->moveSection(h->visualIndex(group), 0);
    QCOMPARE(h->visualIndex(grid::GridModel::IndicatorColumn), 0);
    // The expand marks follow the first column shown.
    v->groupBy(QStringLiteral("sex"), 0);
    // Sex is hidden by the grouping, which leaves the group name as the first data column. The
    // tree would otherwise keep its marks in the column they were in.
    QCOMPARE(v->tree()->treePosition(), group);
}

void TestGrid::tipsOnCutCellsAndFigures()
{
    Fixture f;
    grid::GridView *v = f.show("lvAllResults");
    grid::GridModel *m = v->gridModel();
    QTreeView *t = v->tree();
    // Rows under a closed group have no rectangle, so the tip needs the group open.
    t->expand(m->index(0, 0));
    const int student = m->columnOf("student_name");
    const QModelIndex anna = m->index(0, student, m->index(0, 0));
    // The name fits its cell, so a tip would say nothing new and none is shown.
    QCOMPARE(toolTipAt(t->viewport(), t->visualRect(anna).center()), QString());
    grid::ViewOptions o = v->optionsView();
    o.columnAutoWidth = false;
    v->setOptionsView(o);
    dragBorder(v, student, 45 - v->columnWidth(student));
    // At 45 pixels the name is cut off, and the tip gives it in full. The cell's rectangle is read
    // again, as the drag has changed it.
    QCOMPARE(toolTipAt(t->viewport(), t->visualRect(anna).center()), QStringLiteral("Anna Nowak"));
    // The footer's figures say what they are.
    QCOMPARE(toolTipAt(v->footer(), v->footer()->cellRect(m->columnOf("cpm")).center()),
             QStringLiteral("CPM, average: 90"));
    QCOMPARE(toolTipAt(v->footer(), v->footer()->cellRect(student).center()),
             QStringLiteral("student, number of rows: 5"));
    // The filter drop-down is wide enough for its longest value.
    v->showFilterPopup(student);
    auto *list = v->filterPopup()->values();
    // Compares the viewport, the part left for the items, so the frame is not counted as room for
    // text.
    QVERIFY(list->viewport()->width() >
            list->fontMetrics().horizontalAdvance(QStringLiteral("Piotr Zieliński")));
    v->filterPopup()->close();
}

// Supplies main with an application object and runs the slots. The class with Q_OBJECT is declared
// in a source file, so the code moc generates for it is included below, after the class is
// complete.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
