#include "views/GroupsForm.h"

#include "data/DataModule.h"

#include <QApplication>
#include <QItemSelectionModel>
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
    tvGroups->addColumn(QStringLiteral("NAME"), QStringLiteral("name"), 205);
    tvGroups->addColumn(QStringLiteral("DATE"), QStringLiteral("date"), 133);
    tvGroups->addColumn(QStringLiteral("students_cnt"), QStringLiteral("number of students"), 141);
    tvStudents->addColumn(QStringLiteral("NAME"), QStringLiteral("name"), 230);
    tvStudents->addColumn(QStringLiteral("SEX"), QStringLiteral("sex"), 79);
    tvStudents->addColumn(QStringLiteral("COURSE"), QStringLiteral("course"), 204);
    tvStudents->addColumn(QStringLiteral("STATUS"), QStringLiteral("session"), 111);
    tvGroups->setDataModel(&DM->dsGroup);
    tvStudents->setDataModel(&DM->dsStudent);
    for (grid::GridView *v : {tvGroups, tvStudents}) {
        grid::ViewOptions o;
        o.indicator = true;
        o.columnAutoWidth = true;
        v->setOptionsView(o);
        followCursor(v);
    }
}

void TGroupsForm::followCursor(grid::GridView *view)
{
    // The view's current row and the data set's cursor move together.
    auto *model = qobject_cast<db::DataSetModel *>(view->dataModel());
    if (!model) return;
    db::DataSet *ds = model->dataSet();
    auto sync = [view, ds] {
        const int row = ds->recNo();
        const QModelIndex cur = view->currentIndex();
        if (row >= 0 && (!cur.isValid() || cur.row() != row))
            view->selectionModel()->setCurrentIndex(view->model()->index(row, std::max(0, cur.column())),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    connect(ds, &db::DataSet::currentChanged, view, sync);
    connect(ds, &db::DataSet::dataReset, view, sync);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
            [ds](const QModelIndex &cur) {
                if (cur.isValid() && ds->active() && cur.row() != ds->recNo()) ds->setRecNo(cur.row());
            });
    sync();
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
