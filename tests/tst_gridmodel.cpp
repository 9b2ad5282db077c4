/*
 * Checks how a grid model orders, groups, filters and sums records, using a small fixed list in
 * place of database rows. MemoryList fills a dataset from literal rows, and Grid stacks the
 * dataset, its item model and the grid model, so that a test changes only the top layer and reads
 * the result back as text. The test tables write groupings, sort orders and filters as short
 * strings, which keysOf and applyFilter turn into calls on the model. The last test drives the
 * filter drop-down with clicks and checks that its choice reaches the model through a signal the
 * test connects.
 */
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/grid/FilterPopup.h"
#include "platform/lists/GridModel.h"
#include "tests/TestSupport.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

using grid::GridModel;
using grid::SortKey;
using grid::Summary;

namespace {
// A list whose rows are given here rather than read: nothing connects to a database.
class MemoryList : public db::DataSet {
public:
    // Values are matched to fields by position, so each row must list its values in the order of
    // the fields. The rows come by value and are moved into the member, which leaves a caller's
    // constant such as Students untouched.
    MemoryList(db::Database *db, const QList<db::FieldDef> &fields, QList<QVariantList> rows)
        : db::DataSet(db), m_rows(std::move(rows))
    {
        for (const db::FieldDef &f : fields)
            addField(f);
        readOnly = true;
    }

protected:
    QString selectSql() const override { return {}; }
    // Builds a fresh store from m_rows on each call and leaves m_rows as it was, so a repeated
    // load gives the same records. The bookmark passes unchanged to applyRows, which takes the
    // store by move; the store must not be used after that.
    void load(std::optional<Bookmark> keep) override
    {
        db::RowStore store(readFields());
        for (const QVariantList &row : std::as_const(m_rows)) {
            const int r = store.appendRow();
            for (int c = 0; c < row.size(); ++c)
                store.setValue(r, c, row[c]);
        }
        applyRows(std::move(store), keep);
    }

private:
    QList<QVariantList> m_rows;
};

// Six students of two classes: a sex left empty by one and never given by another, a speed not
// measured yet.
const QList<QVariantList> Students{
    {QStringLiteral("Anna Nowak"), QStringLiteral("Klasa 1a"), QStringLiteral("F"), 120.5},
    {QStringLiteral("Jan Kowalski"), QStringLiteral("Klasa 1a"), QStringLiteral("M"), 80.0},
    {QStringLiteral("Zofia Wójcik"), QStringLiteral("Klasa 2b"), QStringLiteral("F"), QVariant()},
    {QStringLiteral("Piotr Zieliński"), QStringLiteral("Klasa 2b"), QStringLiteral(""), 150.0},
    {QStringLiteral("Ewa Lis"), QStringLiteral("Klasa 2b"), QVariant(), 95.5},
    {QStringLiteral("Łucja Żak"), QStringLiteral("Klasa 1a"), QStringLiteral("F"), 200.0},
};

// The list, its item model and the grid's model over them, as a view holds them.
struct Grid {
    // The order of these members matters: the list takes the address of the database and the
    // source that of the list. Destruction runs the other way round, so the model goes first,
    // while the source it reads still exists.
    db::Database database{nullptr, QStringLiteral("memory")};
    MemoryList list{
        &database,
        {{QStringLiteral("name"), db::FieldType::Text, 45, false, false, QStringLiteral("Name")},
         {QStringLiteral("group_name"), db::FieldType::Text, 45, false, false, QStringLiteral("Group")},
         {QStringLiteral("sex"), db::FieldType::Text, 1, false, false, QStringLiteral("Sex")},
         {QStringLiteral("cpm"), db::FieldType::Float, 0, false, false, QStringLiteral("CPM")}},
        Students};
    db::DataSetModel source{&list};
    GridModel model;

    Grid()
    {
        // The list is opened last, so the model has to pick up rows that arrive after its source
        // and columns were set.
        model.setSource(&source);
        model.setColumns({{.name = QStringLiteral("colName"), .fieldName = QStringLiteral("name")},
                          {.name = QStringLiteral("colGroup"), .fieldName = QStringLiteral("group_name")},
                          {.name = QStringLiteral("colSex"), .fieldName = QStringLiteral("sex")},
                          {.name = QStringLiteral("colCpm"), .fieldName = QStringLiteral("cpm")}});
        list.open();
    }
    // The name is decoded as Latin-1, which suits the plain ASCII field names used here.
    int column(const char *field) const { return model.columnOf(QString::fromLatin1(field)); }
    // The rows as a view shows them with every group open: a group by its label, a record by its
    // name, each indented by its level.
    QStringList shown(const QModelIndex &parent = {}, int depth = 0) const
    {
        QStringList out;
        // Two blanks a level: a record below a group and a sex is at depth 2 and gets four, as in
        // "    Anna Nowak".
        const QString indent(2 * depth, QLatin1Char(' '));
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex row = model.index(r, 0, parent);
            // A group's rows are read with the group's own index as parent, so the recursion ends
            // at the records. A record's text is taken from the name column under the same parent,
            // whatever column 0 shows.
            if (model.data(row, GridModel::IsGroupRole).toBool()) {
                out << indent + row.data().toString();
                out << shown(row, depth + 1);
            } else {
                out << indent + model.index(r, column("name"), parent).data().toString();
            }
        }
        return out;
    }
};

// Sort keys by field name, "-" before a name for descending order.
QList<SortKey> keysOf(const Grid &g, const QStringList &names)
{
    // "-cpm" becomes the column of cpm with false, "cpm" the same column with true: the second
    // value means ascending. Keys keep the order of the names, so the first name is the outermost
    // group.
    QList<SortKey> keys;
    for (const QString &n : names) {
        const bool descending = n.startsWith(QLatin1Char('-'));
        keys.append({g.column(qPrintable(descending ? n.mid(1) : n)), !descending});
    }
    return keys;
}

// A filter as "field=value|value"; no filter when empty.
void applyFilter(Grid &g, const QString &filter)
{
    // Returning here leaves the model without any filter entry, which differs from setting an
    // empty set of values.
    if (filter.isEmpty()) return;
    // "sex=F|M" gives the field sex and the set {F, M}. The values stay texts even for a number
    // field, as in "cpm=95.5|200".
    const QStringList values = filter.section(QLatin1Char('='), 1).split(QLatin1Char('|'));
    g.model.setFilter(g.column(qPrintable(filter.section(QLatin1Char('='), 0, 0))),
                      QSet<QString>(values.begin(), values.end()));
}
} // namespace

// Qt Test runs a slot once for each row its _data slot adds. Each run makes a new Grid, so no
// filter or sort order carries over to the next one.
class TestGridModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupedSortedAndFiltered_data();
    void groupedSortedAndFiltered();
    void footerSummaries_data();
    void footerSummaries();
    void blanksChosenInTheFilter_data();
    void blanksChosenInTheFilter();
};

void TestGridModel::groupedSortedAndFiltered_data()
{
    // QFETCH finds these columns by name, so a name here and the variable in the test must be
    // spelt alike and have the same type.
    QTest::addColumn<QStringList>("grouping");
    QTest::addColumn<QStringList>("sorting");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("as read") << QStringList{} << QStringList{} << QString()
                             << QStringList{"Anna Nowak",      "Jan Kowalski", "Zofia Wójcik",
                                            "Piotr Zieliński", "Ewa Lis",      "Łucja Żak"};
    // Łucja Żak belongs between Jan and Piotr. Plain code point order would put Ł after Z and list
    // her last.
    QTest::newRow("by name, letters in the language's order")
        << QStringList{} << QStringList{"name"} << QString()
        << QStringList{"Anna Nowak", "Ewa Lis",         "Jan Kowalski",
                       "Łucja Żak",  "Piotr Zieliński", "Zofia Wójcik"};
    // A speed that was not measured sorts below every number: Zofia Wójcik is last here and, in
    // the next row, first of her group.
    QTest::newRow("fastest first, not measured last")
        << QStringList{} << QStringList{"-cpm"} << QString()
        << QStringList{"Łucja Żak", "Piotr Zieliński", "Anna Nowak",
                       "Ewa Lis",   "Jan Kowalski",    "Zofia Wójcik"};
    QTest::newRow("by group, slowest first within it")
        << QStringList{"group_name"} << QStringList{"cpm"} << QString()
        << QStringList{"Group : Klasa 1a", "  Jan Kowalski", "  Anna Nowak", "  Łucja Żak",
                       "Group : Klasa 2b", "  Zofia Wójcik", "  Ewa Lis",    "  Piotr Zieliński"};
    QTest::newRow("groups in descending order")
        << QStringList{"-group_name"} << QStringList{"name"} << QString()
        << QStringList{"Group : Klasa 2b", "  Ewa Lis",    "  Piotr Zieliński", "  Zofia Wójcik",
                       "Group : Klasa 1a", "  Anna Nowak", "  Jan Kowalski",    "  Łucja Żak"};
    // The second field nests inside the first, and the sorting by name applies within the
    // innermost group. The filter keeps the expected list to one class.
    QTest::newRow("by group and sex")
        << QStringList{"group_name", "sex"} << QStringList{"name"} << QStringLiteral("group_name=Klasa 1a")
        << QStringList{"Group : Klasa 1a", "  Sex : F", "    Anna Nowak",
                       "    Łucja Żak",    "  Sex : M", "    Jan Kowalski"};
    QTest::newRow("one group by the filter")
        << QStringList{} << QStringList{"name"} << QStringLiteral("group_name=Klasa 2b")
        << QStringList{"Ewa Lis", "Piotr Zieliński", "Zofia Wójcik"};
    // Neither the empty sex nor the missing one passes, so only Zofia Wójcik is left of Klasa 2b.
    // Without a sort key, records keep the order they were read in.
    QTest::newRow("a text filter with two values")
        << QStringList{"group_name"} << QStringList{} << QStringLiteral("sex=F|M")
        << QStringList{"Group : Klasa 1a", "  Anna Nowak",     "  Jan Kowalski",
                       "  Łucja Żak",      "Group : Klasa 2b", "  Zofia Wójcik"};
    // The values are compared with the cell's text, so 200.0 is found as "200".
    QTest::newRow("a number filter by the text shown")
        << QStringList{} << QStringList{} << QStringLiteral("cpm=95.5|200")
        << QStringList{"Ewa Lis", "Łucja Żak"};
    // A group without records gets no row either, so the result is empty although a grouping is
    // set.
    QTest::newRow("a filter no row passes")
        << QStringList{"group_name"} << QStringList{} << QStringLiteral("name=Nobody") << QStringList{};
}

void TestGridModel::groupedSortedAndFiltered()
{
    QFETCH(QStringList, grouping);
    QFETCH(QStringList, sorting);
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    Grid g;
    g.model.setGrouping(keysOf(g, grouping));
    g.model.setSorting(keysOf(g, sorting));
    applyFilter(g, filter);
    QCOMPARE(g.shown(), rows);
    // Every record that passes the filter is there once, in the order shown.
    QStringList records;
    for (int rec : g.model.order())
        records << g.model.cellText(rec, g.column("name"));
    // Turns the expected rows into bare names: headings are recognised by " : " and dropped, then
    // the indent is trimmed. A student's name must therefore not contain " : ".
    QStringList named = rows;
    named.removeIf([](const QString &r) { return r.trimmed().contains(QLatin1String(" : ")); });
    for (QString &r : named)
        r = r.trimmed();
    QCOMPARE(records, named);
    // A group row says how many records it holds.
    if (!grouping.isEmpty() && g.model.rowCount() > 0) {
        // The first group is enough to check the wording. Three records under Klasa 1a read "3
        // records"; a single one has no plural s.
        const QModelIndex first = g.model.index(0, 0);
        const int under = int(g.model.recordsUnder(first).size());
        QCOMPARE(first.data(Qt::ToolTipRole).toString(),
                 under == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(under));
    }
}

void TestGridModel::footerSummaries_data()
{
    // Over all rows 120.5 + 80 + 0 + 150 + 95.5 + 200 = 646, and 646 / 6 gives 107.67. Klasa 1a
    // has 400.5 / 3 = 133.5. Klasa 2b has 245.5 / 3 = 81.83; leaving its missing speed out would
    // give 122.75.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("average");
    // An average counts a speed not measured as zero: the sum over every row passing the filter.
    QTest::newRow("every row") << QString() << "6"
                               << "107.67";
    QTest::newRow("one class") << QStringLiteral("group_name=Klasa 1a") << "3"
                               << "133.5";
    QTest::newRow("one not measured among them") << QStringLiteral("group_name=Klasa 2b") << "3"
                                                 << "81.83";
    // With no row the count is still a number, 0, but the average has nothing to divide by and
    // stays empty.
    QTest::newRow("no row") << QStringLiteral("name=Nobody") << "0"
                            << "";
}

void TestGridModel::footerSummaries()
{
    QFETCH(QString, filter);
    QFETCH(QString, count);
    QFETCH(QString, average);
    Grid g;
    // The summaries are set before the filter, so the figures have to be worked out again when it
    // changes.
    g.model.setSummary(g.column("name"), Summary::Count);
    g.model.setSummary(g.column("cpm"), Summary::Average);
    applyFilter(g, filter);
    QCOMPARE(g.model.summaryText(g.column("name")), count);
    QCOMPARE(g.model.summaryValue(g.column("name")), QVariant(count.toLongLong()));
    QCOMPARE(g.model.summaryText(g.column("cpm")), average);
    QCOMPARE(g.model.summaryPattern(g.column("cpm")), QStringLiteral("#.##"));
    // Grouping and sorting leave the figures as they are.
    g.model.setGrouping(keysOf(g, {QStringLiteral("sex")}));
    g.model.setSorting(keysOf(g, {QStringLiteral("-cpm")}));
    QCOMPARE(g.model.summaryText(g.column("name")), count);
    QCOMPARE(g.model.summaryText(g.column("cpm")), average);
    // No summary was set for this column, so its footer is empty even while the records are
    // grouped by it.
    QCOMPARE(g.model.summaryText(g.column("sex")), QString());
}

void TestGridModel::blanksChosenInTheFilter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("description");
    // Empty texts and texts never given are both blanks; so is a number never given.
    QTest::newRow("a text") << "sex" << QStringList{"(Blanks)", "F", "M"}
                            << QStringList{"Piotr Zieliński", "Ewa Lis"} << "Sex in ((Blanks))";
    // Numbers are listed by value: sorted as texts, 120.5 would come before 80.
    QTest::newRow("a number") << "cpm" << QStringList{"(Blanks)", "80", "95.5", "120.5", "150", "200"}
                              << QStringList{"Zofia Wójcik"} << "CPM in ((Blanks))";
}

void TestGridModel::blanksChosenInTheFilter()
{
    QFETCH(QString, field);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, chosen);
    QFETCH(QString, description);
    Grid g;
    const int column = g.column(qPrintable(field));
    // Declared after g and so destroyed before it: the drop-downs it owns go while the model they
    // point to still exists.
    QWidget window;
    window.show();
    // The column's drop-down as a user opens it: "(Blanks)" ticked alone, then OK.
    auto *popup = new grid::FilterPopup(&g.model, column, &window);
    // The drop-down only announces the choice; this connection is what makes OK change the model's
    // filter.
    connect(popup, &grid::FilterPopup::chosen, &g.model, &GridModel::setFilter);
    popup->popup(QRect(10, 10, 100, 20), 100);
    QListWidget *values = popup->values();
    QStringList shown;
    for (int i = 0; i < values->count(); ++i)
        shown << values->item(i)->text();
    // Comparing the whole list first also makes sure that item 0 exists before it is used below.
    QCOMPARE(shown, entries);
    QCOMPARE(values->item(0)->checkState(), Qt::Unchecked);
    values->item(0)->setCheckState(Qt::Checked);
    auto *ok = popup->findChild<QPushButton *>(QStringLiteral("FilterOk"));
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(g.shown(), chosen);
    QCOMPARE(g.model.filterDescription(), description);

    // Opened again, the drop-down shows the choice; Clear takes the filter away.
    popup = new grid::FilterPopup(&g.model, column, &window);
    connect(popup, &grid::FilterPopup::chosen, &g.model, &GridModel::setFilter);
    popup->popup(QRect(10, 10, 100, 20), 100);
    // This is a new drop-down with no memory of the first, so the tick can only come from the
    // filter the model holds.
    QCOMPARE(popup->values()->item(0)->checkState(), Qt::Checked);
    for (int i = 1; i < popup->values()->count(); ++i)
        QCOMPARE(popup->values()->item(i)->checkState(), Qt::Unchecked);
    auto *clear = popup->findChild<QPushButton *>(QStringLiteral("FilterClear"));
    QVERIFY(clear);
    QTest::mouseClick(clear, Qt::LeftButton);
    // Nothing is grouped, so shown() gives one line a record and its size can be compared with the
    // number of students.
    QCOMPARE(g.shown().size(), Students.size());
    QVERIFY(g.model.filters().isEmpty());
}

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included here,
// after the class.
QTEST_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
