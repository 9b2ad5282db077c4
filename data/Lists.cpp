/*
 * Describes how the console's lists look: columns, captions, widths, sorting, grouping and footer.
 * Each public function starts from one of two bases, editorList for the group editor or tabList
 * for the tabs, and adds what is particular to its own list. No data is read here; a column is
 * tied to its data by field name alone. Captions are translated during the call, so a definition
 * built earlier keeps the language of that moment.
 */
#include "data/Lists.h"

#include "data/Images.h"

#include <QCoreApplication>

namespace lists {

namespace {
// The captions keep the translation contexts of the forms that first showed them.
QString gridText(const char *text)
{
    // The text arrives in a variable, which Qt's extraction tool cannot read, so each caption
    // literal has to be marked with QT_TRANSLATE_NOOP where it is written. A caption without a
    // translation comes back as it is.
    return QCoreApplication::translate("TGridForm", text);
}

// One row of a tabList table. The narrowest width stands before the starting width here, the
// reverse of the order that addColumn takes.
struct Column {
    const char *field;
    const char *caption; // of the tabs' context; empty: the field's own label
    int minWidth;
    int width;
};

// One of the tabs' lists: the group-by box above it, its columns filling the view.
grid::ListDefinition tabList(const char *name, std::initializer_list<Column> columns)
{
    grid::ListDefinition list;
    list.name = QString::fromLatin1(name);
    // The two widths change places on the way: {"GROUP_NAME", ..., 60, 72} becomes a column 72
    // wide with a minimum of 60.
    for (const Column &c : columns)
        list.addColumn(QString::fromLatin1(c.field), gridText(c.caption), c.width, c.minWidth);
    list.view.groupByBox = true;
    list.view.columnAutoWidth = true;
    return list;
}

// One of the group editor's lists: a record indicator, its columns filling the view.
grid::ListDefinition editorList(const char *name)
{
    grid::ListDefinition list;
    list.name = QString::fromLatin1(name);
    list.view.indicator = true;
    list.view.columnAutoWidth = true;
    return list;
}

// A column that the user never edits, hidden or not.
grid::ColumnSpec &fixed(grid::ColumnSpec &c, bool visible = true)
{
    // Both flags are set on each call, so a column passed without the second argument is made
    // visible. The same reference is handed back, which lets groupStudents go on setting up the
    // course column.
    c.editable = false;
    c.visible = visible;
    return c;
}
} // namespace

grid::ListDefinition groups()
{
    grid::ListDefinition list = editorList("tvGroups");
    // The key column stays in the definition though hidden, so a view built from it still has the
    // row's id at hand.
    fixed(list.addColumn(QStringLiteral("ID_GROUP"), QString(), 40), false);
    // The third argument tells translators which "name" is meant. The students' list has the same
    // English word with another note, so a language may use a different word for each.
    list.addColumn(QStringLiteral("NAME"), QCoreApplication::translate("TGroupsForm", "name", "of a group"),
                   205, 200);
    fixed(
        list.addColumn(QStringLiteral("DATE"), QCoreApplication::translate("TGroupsForm", "date"), 133, 80));
    // Named in lower case, unlike the fields around it. It is fixed because it holds a count of
    // students, not something to type in.
    fixed(list.addColumn(QStringLiteral("students_cnt"),
                         QCoreApplication::translate("TGroupsForm", "number of students"), 141, 130));
    list.sorting = {{QStringLiteral("NAME"), true}};
    return list;
}

grid::ListDefinition groupStudents()
{
    grid::ListDefinition list = editorList("tvStudents");
    fixed(list.addColumn(QStringLiteral("ID_STUDENT"), QString(), 40), false);
    fixed(list.addColumn(QStringLiteral("ID_GROUP"), QString(), 40), false);
    list.addColumn(QStringLiteral("NAME"), QCoreApplication::translate("TGroupsForm", "name", "of a student"),
                   230, 180);
    // Set up completely before the next addColumn, so nothing depends on this reference staying
    // good while the list of columns grows.
    grid::ColumnSpec &sex =
        list.addColumn(QStringLiteral("SEX"), QCoreApplication::translate("TGroupsForm", "sex"), 79, 50);
    sex.imageCombo = true;
    // The stored values are M and F, and the user sees the translated "he" and "she". The -1
    // stands where students() gives a picture's index, so these items name no picture.
    sex.items = {{QStringLiteral("M"), -1, QCoreApplication::translate("TGroupsForm", "he")},
                 {QStringLiteral("F"), -1, QCoreApplication::translate("TGroupsForm", "she")}};
    grid::ColumnSpec &course = fixed(list.addColumn(
        QStringLiteral("COURSE"), QCoreApplication::translate("TGroupsForm", "course"), 204, 80));
    // Items are left out on purpose: whoever shows this list has to add them, or the column has no
    // captions to offer for its course values.
    course.imageCombo = true;
    fixed(list.addColumn(QStringLiteral("STATUS"), QCoreApplication::translate("TGroupsForm", "session"), 111,
                         80));
    list.sorting = {{QStringLiteral("SEX"), true}};
    return list;
}

// Widths are relative: the columns fill the view. The workstations' own columns are letters in
// every language.
grid::ListDefinition sessions()
{
    // QT_TRANSLATE_NOOP only marks a literal for extraction and leaves it in English; the
    // translation itself happens in tabList. Its context must stay "TGridForm", the one gridText
    // looks in, or the caption would be shown untranslated.
    grid::ListDefinition list =
        tabList("tvSessions", {{"GROUP_NAME", QT_TRANSLATE_NOOP("TGridForm", "group"), 60, 72},
                               {"STUDENT_NAME", QT_TRANSLATE_NOOP("TGridForm", "student"), 60, 73},
                               {"COMPUTER_NAME", QT_TRANSLATE_NOOP("TGridForm", "computer"), 60, 76},
                               {"USER_NAME", QT_TRANSLATE_NOOP("TGridForm", "user"), 60, 89},
                               {"CREATE_TIME", QT_TRANSLATE_NOOP("TGridForm", "time"), 40, 49},
                               {"INFO1", "A", 80, 141},
                               {"INFO2", "B", 80, 142},
                               {"INFO3", "C", 80, 138}});
    // Rows are sorted by the workstation's first column, shown as A, not by group or student.
    list.sorting = {{QStringLiteral("INFO1"), true}};
    return list;
}

grid::ListDefinition students()
{
    grid::ListDefinition list =
        tabList("tvAllStudents", {{"group_name", QT_TRANSLATE_NOOP("TGridForm", "group"), 100, 150},
                                  {"student_name", QT_TRANSLATE_NOOP("TGridForm", "student"), 100, 150},
                                  {"sex", QT_TRANSLATE_NOOP("TGridForm", "sex"), 50, 80}});
    // Looked up by field name after the list is built, so this text must stay equal to the "sex"
    // in the table above; renaming one means renaming both.
    grid::ColumnSpec *sex = list.column(QStringLiteral("sex"));
    sex->imageCombo = true;
    // The same stored values as in the group editor, here with pictures 60 and 61, the indexes
    // that loadMainImages fills. Changing an index in Images.h moves both together.
    sex->items = {{QStringLiteral("M"), ImageMale, gridText(QT_TRANSLATE_NOOP("TGridForm", "male"))},
                  {QStringLiteral("F"), ImageFemale, gridText(QT_TRANSLATE_NOOP("TGridForm", "female"))}};
    return list;
}

// "CPM" is the field's own label: the list gives that column no caption.
grid::ListDefinition results()
{
    grid::ListDefinition list =
        tabList("tvAllResults", {{"group_name", QT_TRANSLATE_NOOP("TGridForm", "group"), 80, 120},
                                 {"student_name", QT_TRANSLATE_NOOP("TGridForm", "student"), 80, 231},
                                 {"cpm", "", 40, 80},
                                 {"accuracy", QT_TRANSLATE_NOOP("TGridForm", "accuracy"), 40, 101},
                                 {"errors", QT_TRANSLATE_NOOP("TGridForm", "errors"), 40, 77},
                                 {"duration", QT_TRANSLATE_NOOP("TGridForm", "time"), 40, 108},
                                 {"date", QT_TRANSLATE_NOOP("TGridForm", "date"), 40, 184}});
    // Grouped by group alone, so the student count and the averages below can be read for a whole
    // class.
    list.grouping = {{QStringLiteral("group_name"), true}};
    list.summaries = {{QStringLiteral("student_name"), grid::Summary::Count}};
    // These four fields are numbers of a single run, for which an average makes sense;
    // student_name gets a count instead. A field named here must also be one of the columns above.
    for (const char *f : {"cpm", "accuracy", "errors", "duration"})
        list.summaries.append({QString::fromLatin1(f), grid::Summary::Average});
    list.view.footer = true;
    return list;
}

grid::ListDefinition history()
{
    grid::ListDefinition list =
        tabList("tvAllPractices", {{"group_name", QT_TRANSLATE_NOOP("TGridForm", "group"), 80, 100},
                                   {"student_name", QT_TRANSLATE_NOOP("TGridForm", "student"), 80, 120},
                                   {"date", QT_TRANSLATE_NOOP("TGridForm", "date"), 60, 95},
                                   {"cpm", "", 60, 60},
                                   {"count", QT_TRANSLATE_NOOP("TGridForm", "length"), 60, 70},
                                   {"accuracy", QT_TRANSLATE_NOOP("TGridForm", "accuracy"), 60, 87},
                                   {"parameters", QT_TRANSLATE_NOOP("TGridForm", "parameters"), 60, 96},
                                   {"duration", QT_TRANSLATE_NOOP("TGridForm", "time"), 40, 55},
                                   {"errors", QT_TRANSLATE_NOOP("TGridForm", "errors"), 50, 61},
                                   {"desc", QT_TRANSLATE_NOOP("TGridForm", "description"), 80, 226}});
    // Two levels, the group first and then the student. The order of the entries matters: swapped,
    // each student would become the outer level.
    list.grouping = {{QStringLiteral("group_name"), false}, {QStringLiteral("student_name"), true}};
    // Within a student the rows follow the parameters, which puts runs made with the same settings
    // next to each other rather than in order of date.
    list.sorting = {{QStringLiteral("parameters"), true}};
    return list;
}

} // namespace lists
