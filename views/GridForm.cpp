/*
 * Builds a grid with four levels and ties each level's view to a list definition and a data set of
 * DM. The constructor creates the views and then calls FormCreate itself, so DM must exist before
 * the form does.
 */
#include "views/GridForm.h"

#include "data/DataModule.h"
#include "data/Lists.h"
#include "platform/grid/ListView.h"

#include <QVBoxLayout>

TGridForm *GridForm = nullptr;

TGridForm::TGridForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GridForm"));
    cxGrid = new grid::Grid(QStringLiteral("cxGrid"), this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(cxGrid);

    tvSessions = new grid::GridView(QStringLiteral("tvSessions"));
    tvAllStudents = new grid::GridView(QStringLiteral("tvAllStudents"));
    tvAllResults = new grid::GridView(QStringLiteral("tvAllResults"));
    tvAllPractices = new grid::GridView(QStringLiteral("tvAllPractices"));
    // Each view joins the grid before FormCreate sets it up.
    cxGrid->addLevel(QStringLiteral("lvSessions"), tvSessions);
    cxGrid->addLevel(QStringLiteral("lvAllStudents"), tvAllStudents);
    cxGrid->addLevel(QStringLiteral("lvAllResults"), tvAllResults);
    cxGrid->addLevel(QStringLiteral("lvAllPractices"), tvAllPractices);
    FormCreate();
}

void TGridForm::FormCreate()
{
    // Keeps view, definition and data together in one row, so a further list needs its own view,
    // its level and one more entry here.
    struct Tab {
        grid::GridView *view;
        grid::ListDefinition list;
        db::DataSetModel *data;
    };
    const Tab tabs[] = {{tvSessions, lists::sessions(), &DM->dsSessions},
                        {tvAllStudents, lists::students(), &DM->dsAllStudents},
                        {tvAllResults, lists::results(), &DM->dsAllResults},
                        {tvAllPractices, lists::history(), &DM->dsAllPractices}};
    for (const Tab &t : tabs) {
        // The image list belongs to DM and is passed by address: it is shared by the four views.
        t.view->setImages(&DM->ilMain);
        grid::applyList(*t.view, t.list, t.data);
    }
}
