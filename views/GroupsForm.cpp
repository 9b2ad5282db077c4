#include "views/GroupsForm.h"

#include "data/DataModule.h"

#include <QApplication>
#include <QSplitter>
#include <QVBoxLayout>

TGroupsForm *GroupsForm = nullptr;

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
    FormCreate();
}

void TGroupsForm::FormCreate()
{
    tvGroups->addColumn(QStringLiteral("NAME"), QStringLiteral("name"), 205, 200);
    tvGroups->addColumn(QStringLiteral("DATE"), QStringLiteral("date"), 133, 80).editable = false;
    tvGroups->addColumn(QStringLiteral("students_cnt"), QStringLiteral("number of students"), 141, 130).editable = false;
    tvStudents->addColumn(QStringLiteral("NAME"), QStringLiteral("name"), 230, 180);
    tvStudents->addColumn(QStringLiteral("SEX"), QStringLiteral("sex"), 79, 50);
    tvStudents->addColumn(QStringLiteral("COURSE"), QStringLiteral("course"), 204, 80).editable = false;
    tvStudents->addColumn(QStringLiteral("STATUS"), QStringLiteral("session"), 111, 80).editable = false;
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

static bool holdsFocus(QWidget *grid)
{
    QWidget *f = QApplication::focusWidget();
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
