#include "views/GridForm.h"

#include "data/DataModule.h"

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
    cxGrid->addLevel(QStringLiteral("lvSessions"), tvSessions);
    cxGrid->addLevel(QStringLiteral("lvAllStudents"), tvAllStudents);
    cxGrid->addLevel(QStringLiteral("lvAllResults"), tvAllResults);
    cxGrid->addLevel(QStringLiteral("lvAllPractices"), tvAllPractices);
    FormCreate();
}

void TGridForm::FormCreate()
{
    struct Col {
        const char *field;
        const char *caption;
        int width;
    };
    auto columns = [](grid::GridView *v, std::initializer_list<Col> cols) {
        for (const Col &c : cols) v->addColumn(QString::fromLatin1(c.field), QString::fromLatin1(c.caption), c.width);
    };
    columns(tvSessions, {{"GROUP_NAME", "group", 72},
                         {"STUDENT_NAME", "student", 73},
                         {"COMPUTER_NAME", "computer", 76},
                         {"USER_NAME", "user", 89},
                         {"CREATE_TIME", "time", 49},
                         {"INFO1", "A", 141},
                         {"INFO2", "B", 142},
                         {"INFO3", "C", 138}});
    columns(tvAllStudents, {{"group_name", "group", 150}, {"student_name", "student", 150}, {"sex", "sex", 60}});
    // "CPM" is the field's own label: the view gives that column no caption.
    columns(tvAllResults, {{"group_name", "group", 120},
                           {"student_name", "student", 231},
                           {"cpm", "", 60},
                           {"accuracy", "accuracy", 101},
                           {"errors", "errors", 77},
                           {"duration", "time", 108},
                           {"date", "date", 184}});
    columns(tvAllPractices, {{"group_name", "group", 100},
                             {"student_name", "student", 120},
                             {"date", "date", 95},
                             {"cpm", "", 60},
                             {"count", "length", 70},
                             {"accuracy", "accuracy", 87},
                             {"parameters", "parameters", 96},
                             {"duration", "time", 55},
                             {"errors", "errors", 61},
                             {"desc", "description", 226}});
    tvSessions->setDataModel(&DM->dsSessions);
    tvAllStudents->setDataModel(&DM->dsAllStudents);
    tvAllResults->setDataModel(&DM->dsAllResults);
    tvAllPractices->setDataModel(&DM->dsAllPractices);
    for (grid::GridView *v : {tvSessions, tvAllStudents, tvAllResults, tvAllPractices}) {
        grid::ViewOptions o;
        o.groupByBox = true;
        o.columnAutoWidth = true;
        o.footer = v == tvAllResults;
        v->setOptionsView(o);
    }
}
