#include "views/GridForm.h"

#include "data/DataModule.h"
#include "data/Images.h"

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
        int minWidth;
        int width;
    };
    auto columns = [](grid::GridView *v, std::initializer_list<Col> cols) {
        for (const Col &c : cols)
            v->addColumn(QString::fromLatin1(c.field), tr(c.caption), c.width, c.minWidth);
    };
    // Widths are relative: the columns fill the view.
    // The workstations' own columns are letters in every language.
    columns(tvSessions, {{"GROUP_NAME", QT_TR_NOOP("group"), 60, 72},
                         {"STUDENT_NAME", QT_TR_NOOP("student"), 60, 73},
                         {"COMPUTER_NAME", QT_TR_NOOP("computer"), 60, 76},
                         {"USER_NAME", QT_TR_NOOP("user"), 60, 89},
                         {"CREATE_TIME", QT_TR_NOOP("time"), 40, 49},
                         {"INFO1", "A", 80, 141},
                         {"INFO2", "B", 80, 142},
                         {"INFO3", "C", 80, 138}});
    columns(tvAllStudents, {{"group_name", QT_TR_NOOP("group"), 100, 150},
                            {"student_name", QT_TR_NOOP("student"), 100, 150},
                            {"sex", QT_TR_NOOP("sex"), 50, 80}});
    grid::ColumnSpec *sex = tvAllStudents->column(QStringLiteral("sex"));
    sex->imageCombo = true;
    sex->items = {{QStringLiteral("M"), ImageMale, tr("male")},
                  {QStringLiteral("F"), ImageFemale, tr("female")}};
    // "CPM" is the field's own label: the view gives that column no caption.
    columns(tvAllResults, {{"group_name", QT_TR_NOOP("group"), 80, 120},
                           {"student_name", QT_TR_NOOP("student"), 80, 231},
                           {"cpm", "", 40, 80},
                           {"accuracy", QT_TR_NOOP("accuracy"), 40, 101},
                           {"errors", QT_TR_NOOP("errors"), 40, 77},
                           {"duration", QT_TR_NOOP("time"), 40, 108},
                           {"date", QT_TR_NOOP("date"), 40, 184}});
    columns(tvAllPractices, {{"group_name", QT_TR_NOOP("group"), 80, 100},
                             {"student_name", QT_TR_NOOP("student"), 80, 120},
                             {"date", QT_TR_NOOP("date"), 60, 95},
                             {"cpm", "", 60, 60},
                             {"count", QT_TR_NOOP("length"), 60, 70},
                             {"accuracy", QT_TR_NOOP("accuracy"), 60, 87},
                             {"parameters", QT_TR_NOOP("parameters"), 60, 96},
                             {"duration", QT_TR_NOOP("time"), 40, 55},
                             {"errors", QT_TR_NOOP("errors"), 50, 61},
                             {"desc", QT_TR_NOOP("description"), 80, 226}});
    for (grid::GridView *v : {tvSessions, tvAllStudents, tvAllResults, tvAllPractices})
        v->setImages(&DM->ilMain);
    tvSessions->setDataModel(&DM->dsSessions);
    tvAllStudents->setDataModel(&DM->dsAllStudents);
    tvAllResults->setDataModel(&DM->dsAllResults);
    tvAllPractices->setDataModel(&DM->dsAllPractices);

    tvSessions->setSortOrder(QStringLiteral("INFO1"), true);
    tvAllResults->groupBy(QStringLiteral("group_name"), 0, true);
    tvAllResults->setSummary(QStringLiteral("student_name"), grid::Summary::Count);
    for (const char *f : {"cpm", "accuracy", "errors", "duration"})
        tvAllResults->setSummary(QString::fromLatin1(f), grid::Summary::Average);
    tvAllPractices->groupBy(QStringLiteral("group_name"), 0, false);
    tvAllPractices->groupBy(QStringLiteral("student_name"), 1, true);
    tvAllPractices->setSortOrder(QStringLiteral("parameters"), true);

    for (grid::GridView *v : {tvSessions, tvAllStudents, tvAllResults, tvAllPractices}) {
        grid::ViewOptions o;
        o.groupByBox = true;
        o.columnAutoWidth = true;
        o.footer = v == tvAllResults;
        v->setOptionsView(o);
        v->setOptionsSelection(grid::SelectionOptions{false, true, true});
        v->setOptionsData(grid::DataOptions{});
    }
}
