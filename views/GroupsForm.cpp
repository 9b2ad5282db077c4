#include "views/GroupsForm.h"

#include "common/Paths.h"
#include "data/DataModule.h"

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
    Splitter1->addWidget(GroupsGrid);
    Splitter1->addWidget(StudentsGrid);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({200, 300});
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(Splitter1);

    tvGroups = new grid::GridView(QStringLiteral("tvGroups"));
    tvStudents = new grid::GridView(QStringLiteral("tvStudents"));
    GroupsGrid->addLevel(QStringLiteral("GroupsGridLevel1"), tvGroups);
    StudentsGrid->addLevel(QStringLiteral("cxGridLevel1"), tvStudents);

    // The form's design: Polish captions, until FormCreate sets the English ones.
    tvGroups->addColumn(QStringLiteral("ID_GROUP"), QString(), 40).visible = false;
    tvGroups->addColumn(QStringLiteral("NAME"), QStringLiteral("nazwa"), 205, 200);
    tvGroups->addColumn(QStringLiteral("DATE"), QStringLiteral("data"), 133, 80).editable = false;
    tvGroups->addColumn(QStringLiteral("students_cnt"), QStringLiteral("liczba studentów"), 141, 130)
        .editable = false;
    tvStudents->addColumn(QStringLiteral("ID_STUDENT"), QString(), 40).visible = false;
    tvStudents->addColumn(QStringLiteral("ID_GROUP"), QString(), 40).visible = false;
    tvStudents->addColumn(QStringLiteral("NAME"), QStringLiteral("imię"), 230, 180);
    grid::ColumnSpec &sex = tvStudents->addColumn(QStringLiteral("SEX"), QStringLiteral("płeć"), 79, 50);
    sex.imageCombo = true;
    sex.items = {{QStringLiteral("M"), -1, QStringLiteral("On")},
                 {QStringLiteral("F"), -1, QStringLiteral("Ona")}};
    grid::ColumnSpec &course =
        tvStudents->addColumn(QStringLiteral("COURSE"), QStringLiteral("kurs"), 204, 80);
    course.imageCombo = true;
    course.editable = false;
    tvStudents->addColumn(QStringLiteral("STATUS"), QStringLiteral("sesja"), 111, 80).editable = false;
    for (auto *c :
         {tvGroups->column(QStringLiteral("ID_GROUP")), tvStudents->column(QStringLiteral("ID_STUDENT")),
          tvStudents->column(QStringLiteral("ID_GROUP"))})
        c->editable = false;
    tvGroups->setDataModel(&DM->dsGroup);
    tvStudents->setDataModel(&DM->dsStudent);
    tvGroups->setSortOrder(QStringLiteral("NAME"), true);
    tvStudents->setSortOrder(QStringLiteral("SEX"), true);
    for (grid::GridView *v : {tvGroups, tvStudents}) {
        grid::ViewOptions o;
        o.indicator = true;
        o.columnAutoWidth = true;
        v->setOptionsView(o);
    }
}

TGroupsForm::~TGroupsForm()
{
    FormDestroy();
}

void TGroupsForm::FormCreate()
{
    m_scenarios.clear();
    LoadScenarioList(m_scenarios,
                     ScenarioFile.isEmpty() ? ProgramDataFile(QStringLiteral("scenario.zlb")) : ScenarioFile);
    grid::ColumnSpec *course = tvStudents->column(QStringLiteral("COURSE"));
    course->items.clear();
    for (int i = 0; i < m_scenarios.size(); ++i)
        course->items.append({i + 1, -1, m_scenarios[i].Title});
    course->items.append({-1, -1, tr("not selected")});
    applyCaptions();
}

void TGroupsForm::applyCaptions()
{
    tvGroups->column(QStringLiteral("NAME"))->caption = tr("name", "of a group");
    tvGroups->column(QStringLiteral("DATE"))->caption = tr("date");
    tvGroups->column(QStringLiteral("students_cnt"))->caption = tr("number of students");
    tvStudents->column(QStringLiteral("NAME"))->caption = tr("name", "of a student");
    tvStudents->column(QStringLiteral("SEX"))->caption = tr("sex");
    tvStudents->column(QStringLiteral("COURSE"))->caption = tr("course");
    tvStudents->column(QStringLiteral("STATUS"))->caption = tr("session");
    grid::ColumnSpec *sex = tvStudents->column(QStringLiteral("SEX"));
    sex->items[0].description = tr("he");
    sex->items[1].description = tr("she");
    for (grid::GridView *v : {tvGroups, tvStudents})
        v->refreshColumns();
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
