/*
 * Shows two grids in a splitter and prepares their columns in two stages. The constructor applies
 * the list definitions with built-in captions and ties the views to DM's data sets; FormCreate,
 * called separately, loads the course archive, fills the course column and replaces the captions.
 * The remaining methods find the grid with the focus or end an open editor in both views. DM must
 * exist before the constructor runs, and ScenarioFile must be set before FormCreate to have an
 * effect.
 */
#include "views/GroupsForm.h"

#include "common/Paths.h"
#include "data/DataModule.h"
#include "data/Lists.h"
#include "platform/grid/ListView.h"

#include <QApplication>
#include <QSplitter>
#include <QVBoxLayout>

TGroupsForm *GroupsForm = nullptr;
QString TGroupsForm::ScenarioFile;

TGroupsForm::TGroupsForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupsForm"));
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    GroupsGrid = new grid::Grid(QStringLiteral("GroupsGrid"));
    StudentsGrid = new grid::Grid(QStringLiteral("StudentsGrid"));
    // The grids were made without a parent; the splitter takes ownership of them here.
    Splitter1->addWidget(GroupsGrid);
    Splitter1->addWidget(StudentsGrid);
    // The lower grid, index 1, takes the height gained when the window grows.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({200, 300});
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(Splitter1);

    tvGroups = new grid::GridView(QStringLiteral("tvGroups"));
    tvStudents = new grid::GridView(QStringLiteral("tvStudents"));
    GroupsGrid->addLevel(QStringLiteral("GroupsGridLevel1"), tvGroups);
    StudentsGrid->addLevel(QStringLiteral("cxGridLevel1"), tvStudents);

    // The form's design: Polish captions, until FormCreate sets those of the user's language.
    grid::ListDefinition groups = lists::groups(), students = lists::groupStudents();
    const struct {
        grid::ListDefinition *list;
        const char *field;
        const char *caption;
    } design[] = {{&groups, "NAME", "nazwa"},
                  {&groups, "DATE", "data"},
                  {&groups, "students_cnt", "liczba studentów"},
                  {&students, "NAME", "imię"},
                  {&students, "SEX", "płeć"},
                  {&students, "COURSE", "kurs"},
                  {&students, "STATUS", "sesja"}};
    // The column pointer is used unchecked, so each field named in the table must exist in its
    // list definition.
    for (const auto &d : design)
        d.list->column(QString::fromLatin1(d.field))->caption = QString::fromUtf8(d.caption);
    grid::ColumnSpec *sex = students.column(QStringLiteral("SEX"));
    // Items are addressed by position: the list definition must hold at least two for SEX, in this
    // order.
    sex->items[0].description = QStringLiteral("On");
    sex->items[1].description = QStringLiteral("Ona");
    // Applied last, so the view is set up from definitions that already carry the captions and
    // items above.
    grid::applyList(*tvGroups, groups, &DM->dsGroup);
    grid::applyList(*tvStudents, students, &DM->dsStudent);
}

TGroupsForm::~TGroupsForm()
{
    FormDestroy();
}

void TGroupsForm::FormCreate()
{
    m_scenarios.clear();
    // An exception here leaves before the course items and captions are touched, but the previous
    // scenarios are already dropped.
    LoadScenarioList(m_scenarios,
                     ScenarioFile.isEmpty() ? ProgramDataFile(QStringLiteral("scenario.zlb")) : ScenarioFile);
    grid::ColumnSpec *course = tvStudents->column(QStringLiteral("COURSE"));
    course->items.clear();
    // A course is stored as its place in the archive counted from 1: the third scenario gets the
    // value 3. The value -1 stands for no course, so the order of m_scenarios must match the
    // stored numbers.
    for (int i = 0; i < m_scenarios.size(); ++i)
        course->items.append({i + 1, -1, m_scenarios[i].Title});
    course->items.append({-1, -1, tr("not selected")});
    applyCaptions();
}

void TGroupsForm::applyCaptions()
{
    const std::pair<grid::GridView *, grid::ListDefinition> views[] = {{tvGroups, lists::groups()},
                                                                       {tvStudents, lists::groupStudents()}};
    for (const auto &[view, list] : views) {
        for (const grid::ColumnSpec &c : list.columns) {
            // Changes the live column in place; fields and data binding stay as the constructor
            // set them.
            grid::ColumnSpec *shown = view->column(c.fieldName);
            shown->caption = c.caption;
            // The courses' items are the course file's.
            if (!c.items.isEmpty()) shown->items = c.items;
        }
        // The columns were changed directly, so the view is told once after the whole list.
        view->refreshColumns();
    }
}

void TGroupsForm::FormDestroy()
{
    m_scenarios.clear();
}

static bool holdsFocus(QWidget *grid)
{
    // The focused control of the grid's own window, whichever window is active.
    QWidget *f = grid->window()->focusWidget();
    return f && (f == grid || grid->isAncestorOf(f));
}

grid::Grid *TGroupsForm::CurrentGrid() const
{
    if (holdsFocus(GroupsGrid)) return GroupsGrid;
    if (holdsFocus(StudentsGrid)) return StudentsGrid;
    return nullptr;
}

grid::GridView *TGroupsForm::CurrentView() const
{
    // Null when the focus is outside both grids; callers must expect that.
    grid::Grid *g = CurrentGrid();
    return g ? g->focusedView() : nullptr;
}

void TGroupsForm::CommitEditors()
{
    for (grid::GridView *v : {tvGroups, tvStudents})
        v->commitEditor();
}

void TGroupsForm::DiscardEditors()
{
    for (grid::GridView *v : {tvGroups, tvStudents})
        v->discardEditor();
}
