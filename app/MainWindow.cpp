/*
 * Builds the console's main window and carries out its commands. The constructor makes the
 * widgets, actions, menus and timer. FormCreate has to run after it, since it creates the two page
 * forms, fills in pictures and captions and shows the first tab. Commands are looked up by name in
 * one action list, and their update methods derive enabled and checked states from the tab, the
 * focus and the data module DM. Grid commands act on whatever page FCurrentPage points to, which
 * TabControlChange sets through ShowPage. Backup and restore stop the refresh timer before their
 * work, and applyRefreshTimer decides afterwards whether it runs again.
 */
#include "app/MainWindow.h"

#include "app/Application.h"
#include "app/MsgDialog.h"
#include "app/ProgressForm.h"
#include "archive/ZLBArchive.h"
#include "common/Exceptions.h"
#include "common/FileOps.h"
#include "common/OutputFile.h"
#include "common/Paths.h"
#include "data/DataModule.h"
#include "data/Images.h"
#include "data/Language.h"
#include "data/PrgReg.h"
#include "platform/export/ReportWriter.h"
#include "platform/grid/GridExport.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/PrintDialog.h"
#include "support/AboutForm.h"
#include "support/HelpWindow.h"
#include "support/OptionsForm.h"
#include "views/ClassroomForm.h"
#include "views/Clipboard.h"
#include "views/GridForm.h"
#include "views/GroupsForm.h"
#include "views/ImportStudentsForm.h"
#include "views/ProgressChartForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPrinter>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One row of the command table. The texts are untranslated keys marked for the translation tools,
// so the table can be constant data; SetEnglishCaptions passes them through tr() once the window
// is built.
struct ActionText {
    // Key for action(): it has to match the strings in the bindings, the menus and the tool bars
    // letter for letter, odd spellings such as acBeckup included.
    const char *name;
    const char *caption;
    // An empty hint means no tool tip: the text also becomes the "hint" property that eventFilter
    // tests.
    const char *hint;
    // An empty string gives no shortcut from this table; createActions sets those of acRefresh and
    // acHelpHelp separately.
    const char *shortcut;
    // Index into DM->ilMain, read by FormCreate when it sets the icons; -1 stands in the rows that
    // name no picture.
    int image;
};

// Captions, hints, shortcuts and pictures of every command. Each caption's letter after "&" is unique
// in its menu, in every language.
const ActionText Actions[] = {
    {"acExportToHTML", QT_TRANSLATE_NOOP("TfmMain", "&Export to HTML"), "", "", 44},
    {"acExportToXML", QT_TRANSLATE_NOOP("TfmMain", "Export do X&ML"), "", "", 45},
    {"acExportToExcel", QT_TRANSLATE_NOOP("TfmMain", "Export to Exce&l"), "", "", 46},
    {"acExportToText", QT_TRANSLATE_NOOP("TfmMain", "Export to &Text"), "", "", 47},
    {"acPrint", QT_TRANSLATE_NOOP("TfmMain", "&Print…"),
     QT_TRANSLATE_NOOP("TfmMain", "Print the list as a report"), "Ctrl+P", -1},
    {"acOptions", QT_TRANSLATE_NOOP("TfmMain", "&Options"), "", "", 51},
    {"acExit", QT_TRANSLATE_NOOP("TfmMain", "E&xit"), "", "", 52},
    {"acCopyAll", QT_TRANSLATE_NOOP("TfmMain", "Copy &All"), "", "Ctrl+D", -1},
    {"acCopySelected", QT_TRANSLATE_NOOP("TfmMain", "&Copy Selected"), "", "Ctrl+C", -1},
    {"acSelectAll", QT_TRANSLATE_NOOP("TfmMain", "&Select All"), "", "Ctrl+A", -1},
    {"acInvertSelection", QT_TRANSLATE_NOOP("TfmMain", "&Invert Selection"), "", "Ctrl+I", -1},
    {"acShowTabTop", QT_TRANSLATE_NOOP("TfmMain", "Tabs on &Top"), "", "", -1},
    {"acShowTabLeft", QT_TRANSLATE_NOOP("TfmMain", "Tabs on the Le&ft"), "", "", -1},
    {"acShowToolbar", QT_TRANSLATE_NOOP("TfmMain", "Tool&bar"), "", "", -1},
    {"acGrouping", QT_TRANSLATE_NOOP("TfmMain", "Show &Grouping"),
     QT_TRANSLATE_NOOP("TfmMain", "Show the panel allowing grouping by dragging and dropping"), "", 5},
    {"acIndicator", QT_TRANSLATE_NOOP("TfmMain", "Show &Status Bar"),
     QT_TRANSLATE_NOOP("TfmMain", "Show status of the record (selected, in edition, normal)"), "", 6},
    {"acHeader", QT_TRANSLATE_NOOP("TfmMain", "Show &Headers"),
     QT_TRANSLATE_NOOP("TfmMain", "Show the headers of columns"), "", 8},
    {"acSummaryFooter", QT_TRANSLATE_NOOP("TfmMain", "Show Su&mmary Bar"),
     QT_TRANSLATE_NOOP("TfmMain", "Show summary bar at the bottom of the table"), "", 7},
    {"acAutoWidth", QT_TRANSLATE_NOOP("TfmMain", "&Auto Width"),
     QT_TRANSLATE_NOOP("TfmMain", "Automatically adjust the width of columns to the width of the window"), "",
     19},
    {"acProgress", QT_TRANSLATE_NOOP("TfmMain", "&Progress"),
     QT_TRANSLATE_NOOP("TfmMain", "Charts of the progress of the student or group under the cursor"),
     "Ctrl+G", ImageProgress},
    {"acClassroom", QT_TRANSLATE_NOOP("TfmMain", "&Classroom"),
     QT_TRANSLATE_NOOP("TfmMain", "A live view of the students logged in at the workstations"), "Ctrl+L",
     ImageClassroom},
    {"acStudentsEditMode", QT_TRANSLATE_NOOP("TfmMain", "&Edit mode"),
     QT_TRANSLATE_NOOP(
         "TfmMain",
         "Turns the edit mode on and off allowing modifications of groups, students and thair data"),
     "", 57},
    {"acAddGroup", QT_TRANSLATE_NOOP("TfmMain", "&Add Group"),
     QT_TRANSLATE_NOOP("TfmMain", "Adding a new empty group to the list"), "", 55},
    {"acRemoveGroup", QT_TRANSLATE_NOOP("TfmMain", "&Remove Group"),
     QT_TRANSLATE_NOOP(
         "TfmMain", "Removing the group from the list and all the students in it together with their data"),
     "", 56},
    {"acAddStudent", QT_TRANSLATE_NOOP("TfmMain", "Add &Student"),
     QT_TRANSLATE_NOOP("TfmMain", "Adding a new student to the active group"), "", 53},
    {"acRemoveStudent", QT_TRANSLATE_NOOP("TfmMain", "Re&move Student"),
     QT_TRANSLATE_NOOP("TfmMain", "Removes the student from the group and all his data"), "", 54},
    {"acImportStudents", QT_TRANSLATE_NOOP("TfmMain", "&Import Students..."),
     QT_TRANSLATE_NOOP(
         "TfmMain",
         "Adding the students of a class list (a text or CSV file, or the clipboard) to the group"),
     "", ImageImport},
    {"acUndoImport", QT_TRANSLATE_NOOP("TfmMain", "Undo Im&port"),
     QT_TRANSLATE_NOOP("TfmMain", "Removing the students the last import added"), "", -1},
    {"acActiveGroup", QT_TRANSLATE_NOOP("TfmMain", "Set Active &Group"),
     QT_TRANSLATE_NOOP("TfmMain", "Setting the active group for logging the students to"), "", 58},
    {"acApply", QT_TRANSLATE_NOOP("TfmMain", "&Confirm"),
     QT_TRANSLATE_NOOP("TfmMain", "Confirm changes made in database"), "", 36},
    {"acRevert", QT_TRANSLATE_NOOP("TfmMain", "&Undo"),
     QT_TRANSLATE_NOOP("TfmMain", "Undo all changes made to database"), "", 38},
    {"acRefresh", QT_TRANSLATE_NOOP("TfmMain", "&Refresh"),
     QT_TRANSLATE_NOOP("TfmMain", "Refreshing all the data displayed"), "", 59},
    {"acAutoRefresh", QT_TRANSLATE_NOOP("TfmMain", "&Autorefresh"),
     QT_TRANSLATE_NOOP("TfmMain", "Automatic refreshing of information on all active sessions"), "", -1},
    {"acBeckup", QT_TRANSLATE_NOOP("TfmMain", "&Backup Copy"),
     QT_TRANSLATE_NOOP("TfmMain", "Creating backup copy of all the data"), "", -1},
    {"acRestore", QT_TRANSLATE_NOOP("TfmMain", "Re&covering Backup Copy"),
     QT_TRANSLATE_NOOP("TfmMain", "Recovering data from the previously created backup verion"), "", -1},
    {"acHelpHelp", QT_TRANSLATE_NOOP("TfmMain", "&Help Index"), "", "", 2},
    {"acHelpHomePage", QT_TRANSLATE_NOOP("TfmMain", "&Vornel Soft Home Page"),
     QT_TRANSLATE_NOOP("TfmMain", "Launch default browser and open Vornel Soft Home Page"), "", 0},
    {"acHelpAbout", QT_TRANSLATE_NOOP("TfmMain", "&About"), "", "", -1},
};

// The position in this array is the tab index that the rest of the code compares as a plain
// number: 0 groups, 1 sessions, 2 students, 3 results, 4 history. Changing the order means
// changing TabLevels and each of those comparisons too.
const char *const TabTexts[] = {
    QT_TRANSLATE_NOOP("TfmMain", "Edit Groups"), QT_TRANSLATE_NOOP("TfmMain", "Active Sessions"),
    QT_TRANSLATE_NOOP("TfmMain", "Students"), QT_TRANSLATE_NOOP("TfmMain", "Results"),
    QT_TRANSLATE_NOOP("TfmMain", "History")};
// Runs parallel to TabTexts and names the level of the shared grid to show for a tab, so index 3
// gives lvAllResults. Entry 0 is a filler, because tab 0 shows GroupsForm instead of the grid.
const char *const TabLevels[] = {"", "lvSessions", "lvAllStudents", "lvAllResults", "lvAllPractices"};

} // namespace

// The page forms do not exist yet when this runs, which is why code reachable before FormCreate
// tests GridForm and GroupsForm for null.
TfmMain::TfmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fmMain"));
    setGeometry(224, 176, 790, 494);
    ActionList = new ui::ActionList(this);
    // Has to come before createToolBars and createMenus, which fetch the actions by name and put
    // them in place.
    createActions();
    // The console's exports ask before a long report and show its pages with a Cancel button.
    grid::setExportProgress([](const QString &) { return grid::reportProgressWindow(); });

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ControlBar = new QWidget(central);
    ControlBar->setObjectName(QStringLiteral("ControlBar"));
    auto *bars = new QHBoxLayout(ControlBar);
    bars->setContentsMargins(4, 1, 4, 1);
    bars->setSpacing(6);
    // The tool bars are created as children of ControlBar, so that widget must exist first; the
    // loop below then places them in its layout.
    createToolBars();
    for (QToolBar *tb : {tbView, tbStudents, ToolBar1, tbExport})
        bars->addWidget(tb);
    bars->addStretch(1);
    TabControl = new ui::TabControl(central);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    for (const char *t : TabTexts)
        TabControl->tabBar()->addTab(tr(t));
    // Connected once the tabs are in, so that no signal raised while adding them reaches
    // TabControlChange before there are pages to show.
    connect(TabControl, &ui::TabControl::changed, this, &TfmMain::TabControlChange);
    layout->addWidget(ControlBar);
    layout->addWidget(TabControl, 1);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The order of the widths fixes the panel indexes: statusPanels[1], 100 pixels wide, is the
    // one acActiveGroupExecute writes the group name into.
    for (int w : {80, 100, 200, 80}) {
        auto *panel = new QLabel(StatusBar1);
        panel->setFixedWidth(w);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(panel);
        statusPanels.append(panel);
    }
    // A database that cannot be written is said once, for as long as it lasts.
    lblReadOnly = new QLabel(tr("The data is read-only: browse and export only"), StatusBar1);
    lblReadOnly->setObjectName(QStringLiteral("lblReadOnly"));
    lblReadOnly->setVisible(false);
    // A permanent widget is not covered by the temporary texts of showMessage, so the note stays
    // readable while other messages come and go.
    StatusBar1->addPermanentWidget(lblReadOnly);
    setStatusBar(StatusBar1);
    RefreshTimer = new QTimer(this);
    RefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
    // The timer is connected but not started here. LoadRefreshSettings gives it an interval, and
    // applyRefreshTimer decides whether it runs.
    connect(RefreshTimer, &QTimer::timeout, this, &TfmMain::RefreshTimerTimer);
    createMenus();
    // Narrower than its tool bars, the window would hide commands.
    setMinimumSize(ControlBar->sizeHint().width(), 320);
}

// A QWidget deletes its children when it is destroyed, so a page still inside the window is taken
// out first. A null page, or one that is not in this window, is left alone.
TfmMain::~TfmMain()
{
    // The page forms are docked here but not owned: they live until the program ends.
    for (QWidget *page : {static_cast<QWidget *>(GridForm), static_cast<QWidget *>(GroupsForm)})
        if (page && isAncestorOf(page)) page->setParent(nullptr);
}

// Works in passes: make an action for each row of the table, bind handlers by name, then set the
// handlers that need an argument or a different signature. A name used in a binding must have a
// row in Actions, because the result of action() is used without a check.
void TfmMain::createActions()
{
    for (const ActionText &t : Actions) {
        ui::Action *a = ActionList->add(QString::fromLatin1(t.name));
        a->imageIndex = t.image;
        if (*t.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(t.shortcut)));
    }
    // F5 refreshes and F1 opens the help, as in other desktop programs.
    action(QStringLiteral("acRefresh"))->setShortcut(QKeySequence(Qt::Key_F5));
    action(QStringLiteral("acHelpHelp"))->setShortcut(QKeySequence::HelpContents);
    using Handler = void (TfmMain::*)(ui::Action &);
    // One line of the binding table. A null execute is for commands whose handler is set by a
    // lambda further down; a null update leaves the command without a state check of its own.
    struct Binding {
        const char *name;
        Handler execute;
        Handler update;
        bool checkable;
    };
    // Commands with the same condition share an update: the exports and Print need a grid, the two
    // Add commands need edit mode, and Confirm and Undo need a row being edited.
    const Binding bindings[] = {
        {"acExit", &TfmMain::acExitExecute, nullptr, false},
        {"acSelectAll", &TfmMain::acSelectAllExecute, nullptr, false},
        {"acExportToHTML", nullptr, &TfmMain::acExportUpdate, false},
        {"acExportToXML", nullptr, &TfmMain::acExportUpdate, false},
        {"acExportToText", nullptr, &TfmMain::acExportUpdate, false},
        {"acExportToExcel", nullptr, &TfmMain::acExportUpdate, false},
        {"acPrint", &TfmMain::acPrintExecute, &TfmMain::acExportUpdate, false},
        {"acCopyAll", &TfmMain::acCopyAllExecute, nullptr, false},
        {"acCopySelected", &TfmMain::acCopySelectedExecute, nullptr, false},
        {"acInvertSelection", &TfmMain::acInvertSelectionExecute, nullptr, false},
        {"acShowTabTop", &TfmMain::acShowTabTopExecute, &TfmMain::acShowTabTopUpdate, true},
        {"acShowTabLeft", &TfmMain::acShowTabLeftExecute, &TfmMain::acShowTabLeftUpdate, true},
        {"acShowToolbar", &TfmMain::acShowToolbarExecute, &TfmMain::acShowToolbarUpdate, true},
        {"acGrouping", &TfmMain::acGroupingExecute, &TfmMain::acGroupingUpdate, true},
        {"acIndicator", &TfmMain::acIndicatorExecute, &TfmMain::acIndicatorUpdate, true},
        {"acHeader", &TfmMain::acHeaderExecute, &TfmMain::acHeaderUpdate, true},
        {"acSummaryFooter", &TfmMain::acSummaryFooterExecute, &TfmMain::acSummaryFooterUpdate, true},
        {"acAutoWidth", &TfmMain::acAutoWidthExecute, &TfmMain::acAutoWidthUpdate, true},
        {"acProgress", &TfmMain::acProgressExecute, &TfmMain::acProgressUpdate, false},
        {"acClassroom", &TfmMain::acClassroomExecute, nullptr, false},
        {"acStudentsEditMode", &TfmMain::acStudentsEditModeExecute, &TfmMain::acStudentsEditModeUpdate, true},
        {"acAddGroup", &TfmMain::acAddGroupExecute, &TfmMain::acAddGroupUpdate, false},
        {"acAddStudent", &TfmMain::acAddStudentExecute, &TfmMain::acAddGroupUpdate, false},
        {"acRemoveGroup", &TfmMain::acRemoveGroupExecute, &TfmMain::acRemoveGroupUpdate, false},
        {"acRemoveStudent", &TfmMain::acRemoveStudentExecute, &TfmMain::acRemoveStudentUpdate, false},
        {"acImportStudents", &TfmMain::acImportStudentsExecute, &TfmMain::acImportStudentsUpdate, false},
        {"acUndoImport", &TfmMain::acUndoImportExecute, &TfmMain::acUndoImportUpdate, false},
        {"acActiveGroup", nullptr, &TfmMain::acActiveGroupUpdate, false},
        {"acApply", &TfmMain::acApplyExecute, &TfmMain::acRevertUpdate, false},
        {"acRevert", &TfmMain::acRevertExecute, &TfmMain::acRevertUpdate, false},
        {"acRefresh", &TfmMain::acRefreshExecute, &TfmMain::acRefreshUpdate, false},
        {"acAutoRefresh", &TfmMain::acAutoRefreshExecute, &TfmMain::acAutoRefreshUpdate, true},
        {"acBeckup", &TfmMain::acBeckupExecute, nullptr, false},
        {"acRestore", &TfmMain::acRestoreExecute, &TfmMain::acRestoreUpdate, false},
        {"acOptions", &TfmMain::acOptionsExecute, nullptr, false},
        {"acHelpHelp", &TfmMain::acHelpHelpExecute, nullptr, false},
        {"acHelpHomePage", &TfmMain::acHelpHomePageExecute, nullptr, false},
        {"acHelpAbout", &TfmMain::acHelpAboutExecute, nullptr, false},
    };
    for (const Binding &b : bindings) {
        ui::Action *a = action(QString::fromLatin1(b.name));
        a->setCheckable(b.checkable);
        // The member pointer is copied into the lambda, since the bindings array is local and gone
        // by the time a command runs.
        if (b.execute) a->onExecute = [this, h = b.execute](ui::Action &x) { (this->*h)(x); };
        if (b.update) a->onUpdate = [this, h = b.update](ui::Action &x) { (this->*h)(x); };
    }
    // This method takes no argument because FormCreate calls it directly as well, so it is wrapped
    // here and does not fit the Handler type.
    action(QStringLiteral("acActiveGroup"))->onExecute = [this](ui::Action &) { acActiveGroupExecute(); };
    // The numbers are the 1-based positions in the kinds table of ExportCurrentGrid: 4 leads to
    // kinds[3], the xls entry. The two lists have to be changed together.
    const QList<QPair<const char *, int>> exports{
        {"acExportToHTML", 1}, {"acExportToXML", 2}, {"acExportToText", 3}, {"acExportToExcel", 4}};
    // The capture "kind = kind" makes a real copy, as a name from a structured binding cannot be
    // captured directly in C++17.
    for (const auto &[name, kind] : exports)
        action(QString::fromLatin1(name))->onExecute = [this, kind = kind](ui::Action &) {
            ExportCurrentGrid(kind);
        };

    // A tool button does not take the focus, so an open cell editor still holds what was typed:
    // every command first writes it into the row, except Undo, which drops it.
    ActionList->beforeExecute = [](ui::Action &a) {
        // Commands could run before FormCreate has made the page, and then there is no editor to
        // commit or discard.
        if (!GroupsForm) return;
        if (a.objectName() == QLatin1String("acRevert"))
            GroupsForm->DiscardEditors();
        else
            GroupsForm->CommitEditors();
    };

    // Commands whose work is not in this build yet stay visible but disabled.
    for (ui::Action *a : ActionList->actions())
        if (!a->onExecute) a->onUpdate = [](ui::Action &self) { self.setEnabled(false); };
}

// True when the focus is on w or on something inside it, so an open cell editor counts as its
// grid. A null w, or a window without a focused control, gives false.
bool TfmMain::focusIn(QWidget *w) const
{
    // The window's own focused control: another window being active changes nothing here.
    QWidget *f = focusWidget();
    return w && f && (f == w || w->isAncestorOf(f));
}

void TfmMain::acExitExecute(ui::Action &)
{
    // Goes through closeEvent, so typed rows are saved first and a row that cannot be saved keeps
    // the window open.
    close();
}

// Tests for a grid alone. The commands themselves test for a focused view as well, and return
// quietly when there is none.
void TfmMain::acExportUpdate(ui::Action &a)
{
    a.setEnabled(CurrentGrid() != nullptr);
}

// The kind sets just the preselected filter, the suffix and the proposed name. The writer is
// picked from the final file name, so another type chosen or typed in the dialog wins.
void TfmMain::ExportCurrentGrid(int kind)
{
    grid::Grid *g = CurrentGrid();
    if (!g || !g->focusedView()) return;
    struct Kind {
        const char *description;
        const char *extension;
    };
    static const Kind kinds[] = {
        {QT_TR_NOOP("HTML File (*.html)"), "html"},      {QT_TR_NOOP("XML File (*.xml)"), "xml"},
        {QT_TR_NOOP("Text File (*.txt)"), "txt"},        {QT_TR_NOOP("MS Excel File (*.xls)"), "xls"},
        {QT_TR_NOOP("Excel Workbook (*.xlsx)"), "xlsx"}, {QT_TR_NOOP("PDF Document (*.pdf)"), "pdf"}};
    // Also protects the two kind - 1 lookups below: 0 becomes 1. With 3, the dialog opens on the
    // text filter with the name default.txt. The limit is 4 although the table has six rows, as
    // the last two have no command and are reached through the dialog.
    kind = std::clamp(kind, 1, 4);
    // Beyond the four kinds of the commands, the dialog offers the newer workbook format and PDF.
    ui::FileRequest request;
    request.save = true;
    // Shared with the backup commands, which point it at the backup folder, so an export after one
    // of them starts there.
    request.directory = FSaveDialogDirectory;
    QStringList filters;
    for (const Kind &k : kinds)
        filters << tr(k.description);
    request.filter = filters.join(QStringLiteral(";;"));
    // Goes in as the preselected filter and is read again after the dialog, to find the suffix for
    // a name typed without one.
    request.selectedFilter = filters[kind - 1];
    request.defaultSuffix = QString::fromLatin1(kinds[kind - 1].extension);
    request.fileName = QStringLiteral("default.") + request.defaultSuffix;
    QString file = ui::fileDialog(request, this);
    if (file.isEmpty()) return;
    // As the dialog does, a name without an extension gets the one of the type chosen in it.
    if (QFileInfo(file).suffix().isEmpty()) {
        // Reached by a name like "marks" but not by "marks.final", whose suffix counts as "final".
        // With the text export chosen and no suffix to be had from the filter, "marks" becomes
        // "marks.txt".
        const QString chosen = ui::filterSuffix(request.selectedFilter);
        file += QLatin1Char('.') + (chosen.isEmpty() ? request.defaultSuffix : chosen);
    }
    // A failed export changes nothing else: the teacher is told why and goes on.
    try {
        const grid::ExportNotes notes = grid::exportToFile(
            grid::exportTable(*g->focusedView(), exportTitle(g)), *grid::writerForFile(file), file);
        // A split into sheets or a text cut short is said where the teacher looks next.
        const QString remarks =
            QStringList{grid::sheetsRemark(notes), grid::cutRemark(notes)}.join(QLatin1Char(' ')).trimmed();
        // With both remarks empty the join still leaves one blank, which trimmed() removes, so
        // this test then shows nothing.
        if (!remarks.isEmpty()) StatusBar1->showMessage(remarks, 30000);
    } catch (const EHalt &) {
        // A halt has to reach the application's handler, which ends the program. The clause stands
        // before the one for std::exception so that a halt is not shown as a failed export and
        // swallowed. The same pair of clauses is used for this reason further down.
        throw;
    } catch (const std::exception &e) {
        ui::messageBox(ui::MsgKind::Error, exceptionMessage(e), ui::mbOK);
    }
}

namespace {
// The exports' follower of a print. A print stopped is taken back from the printer where its system
// can; a PDF or CUPS printer keeps the pages painted so far.
class PrintProgress : public grid::ExportProgress {
public:
    // Takes over the follower but just borrows the printer, which has to outlive this object.
    PrintProgress(std::unique_ptr<grid::ExportProgress> follower, QPrinter &printer)
        : m_follower(std::move(follower)), m_printer(printer)
    {
    }
    // Without a follower nobody is asked and the answer is yes, however many pages there are.
    bool confirmPages(int pages) override { return !m_follower || m_follower->confirmPages(pages); }
    // Returning false tells the caller to stop painting. Without a follower a print cannot be
    // stopped from here.
    bool progress(int done, int total) override
    {
        if (!m_follower || m_follower->progress(done, total)) return true;
        // The job is aborted before false is returned, while it is still open for painting.
        m_printer.abort();
        return false;
    }

private:
    // May be null; both methods test it before use.
    std::unique_ptr<grid::ExportProgress> m_follower;
    // In acPrintExecute the printer is declared before the progress object and so destroyed after
    // it, which keeps this reference valid.
    QPrinter &m_printer;
};
} // namespace

// The table is gathered and the printer preset first, then the dialog is shown, then the target is
// checked, and the painting comes last. A cancelled dialog or a refused file ends the command
// before anything is painted.
void TfmMain::acPrintExecute(ui::Action &)
{
    grid::Grid *g = CurrentGrid();
    if (!g || !g->focusedView()) return;
    const grid::ExportTable table = grid::exportTable(*g->focusedView(), exportTitle(g));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(table.title);
    // Six columns still print upright, seven turn the page. It is set before the dialog, which
    // gets the same printer and so can start from this choice.
    printer.setPageOrientation(table.columns.size() > 6 ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (!ui::printDialog(printer, this)) return;
    // Printed into a file, the report follows the exports' rule: never a file of the data directory.
    const QString refusal =
        printer.outputFileName().isEmpty() ? QString() : outputRefusal(printer.outputFileName());
    // A real printer has no output file name, which leaves the refusal empty and lets the print go
    // on.
    if (!refusal.isEmpty()) {
        ui::messageBox(ui::MsgKind::Error, refusal, ui::mbOK);
        return;
    }
    // As a long PDF report: asked for when it has many pages, its pages shown with a Cancel button.
    PrintProgress progress(grid::exportProgress(printer.outputFileName()), printer);
    // The handlers below go from the particular to the general: a stopped print and a halt have to
    // be caught before std::exception, or both would end in an error box.
    try {
        grid::paintReport(table, printer, &progress);
    } catch (const grid::EExportStopped &) {
        // Nothing to say of a print the user did not want or stopped.
    } catch (const EHalt &) {
        throw;
    } catch (const std::exception &e) {
        ui::messageBox(ui::MsgKind::Error, exceptionMessage(e), ui::mbOK);
    }
}

// The groups tab holds two grids, which its caption could not tell apart, so these get titles of
// their own. Any other grid is named after the current tab.
QString TfmMain::exportTitle(grid::Grid *g) const
{
    if (GroupsForm && g == GroupsForm->GroupsGrid) return tr("Groups");
    if (GroupsForm && g == GroupsForm->StudentsGrid) return tr("Students");
    // The "&" that marks a keyboard letter must not appear in a printed title.
    return TabControl->tabBar()->tabText(TabControl->tabBar()->currentIndex()).remove(QLatin1Char('&'));
}

void TfmMain::acCopyAllExecute(ui::Action &)
{
    CopyRowsToClipboard(true);
}

void TfmMain::acCopySelectedExecute(ui::Action &)
{
    CopyRowsToClipboard(false);
}

// Serves both copy commands. When rowsForClipboard returns nothing, the clipboard keeps what it
// held.
void TfmMain::CopyRowsToClipboard(bool allRows)
{
    grid::GridView *v = CurrentView();
    if (!v) return;
    if (const std::optional<ClipboardRows> rows = rowsForClipboard(*v, allRows)) putOnClipboard(*rows);
}

void TfmMain::acSelectAllExecute(ui::Action &)
{
    if (grid::GridView *v = CurrentView()) v->selectAll();
}

// Flips the view's invertSelect option and hands the options back whole; no row is selected or
// deselected in this method itself.
void TfmMain::acInvertSelectionExecute(ui::Action &)
{
    grid::GridView *v = CurrentView();
    if (!v) return;
    grid::SelectionOptions o = v->optionsSelection();
    o.invertSelect = !o.invertSelect;
    v->setOptionsSelection(o);
}

// Top and Left exclude each other without an action group: both updates compare the one
// tabPosition, so setting either clears the mark of the other at the next update.
void TfmMain::acShowTabTopExecute(ui::Action &)
{
    TabControl->setTabPosition(ui::TabControl::Position::Top);
}

void TfmMain::acShowTabTopUpdate(ui::Action &a)
{
    a.setChecked(TabControl->tabPosition() == ui::TabControl::Position::Top);
}

void TfmMain::acShowTabLeftExecute(ui::Action &)
{
    TabControl->setTabPosition(ui::TabControl::Position::Left);
}

void TfmMain::acShowTabLeftUpdate(ui::Action &a)
{
    a.setChecked(TabControl->tabPosition() == ui::TabControl::Position::Left);
}

void TfmMain::acShowToolbarExecute(ui::Action &)
{
    ControlBar->setVisible(!ControlBar->isVisible());
}

void TfmMain::acShowToolbarUpdate(ui::Action &a)
{
    a.setChecked(ControlBar->isVisible());
}

// The new state is the opposite of what the view has now, not of the action's mark, because Qt
// already flips a checkable action before triggering it. With the footer shown, the mark is
// cleared and the option set to false. The member pointer lets one body serve the five view
// commands.
void TfmMain::toggleViewOption(ui::Action &a, bool grid::ViewOptions::*option)
{
    grid::GridView *v = CurrentView();
    if (!v) return;
    a.setChecked(!(v->optionsView().*option));
    // Works on a copy of all the view options and changes one, so the others go back as they were.
    grid::ViewOptions o = v->optionsView();
    o.*option = a.isChecked();
    v->setOptionsView(o);
}

// Reads the state from the current view, so the marks follow when another tab brings up a view
// with different options.
void TfmMain::showViewOption(ui::Action &a, bool grid::ViewOptions::*option)
{
    // Without a current view the mark keeps its last state.
    if (grid::GridView *v = CurrentView()) a.setChecked(v->optionsView().*option);
}

// The pairs from here to acAutoWidthUpdate differ just in the option they name. A new one needs
// such a pair, a row in Actions and a row in the bindings, plus a place in a menu or tool bar.
void TfmMain::acGroupingExecute(ui::Action &a)
{
    toggleViewOption(a, &grid::ViewOptions::groupByBox);
}

void TfmMain::acGroupingUpdate(ui::Action &a)
{
    showViewOption(a, &grid::ViewOptions::groupByBox);
}

void TfmMain::acIndicatorExecute(ui::Action &a)
{
    toggleViewOption(a, &grid::ViewOptions::indicator);
}

void TfmMain::acIndicatorUpdate(ui::Action &a)
{
    showViewOption(a, &grid::ViewOptions::indicator);
}

void TfmMain::acHeaderExecute(ui::Action &a)
{
    toggleViewOption(a, &grid::ViewOptions::header);
}

void TfmMain::acHeaderUpdate(ui::Action &a)
{
    showViewOption(a, &grid::ViewOptions::header);
}

void TfmMain::acSummaryFooterExecute(ui::Action &a)
{
    toggleViewOption(a, &grid::ViewOptions::footer);
}

void TfmMain::acSummaryFooterUpdate(ui::Action &a)
{
    showViewOption(a, &grid::ViewOptions::footer);
}

void TfmMain::acAutoWidthExecute(ui::Action &a)
{
    toggleViewOption(a, &grid::ViewOptions::columnAutoWidth);
}

void TfmMain::acAutoWidthUpdate(ui::Action &a)
{
    showViewOption(a, &grid::ViewOptions::columnAutoWidth);
}

// Tells whose progress the cursor stands on: a group, a student with the group, or a student alone
// on the list tabs. An empty result means there is nothing to chart, as on the sessions tab, and
// disables the command.
progress::Subject TfmMain::FocusedSubject() const
{
    progress::Subject subject;
    const int tab = TabControl->tabIndex();
    if (tab == 0 && GroupsForm) {
        const bool onStudent = focusIn(GroupsForm->StudentsGrid);
        // On the groups tab the focus decides between the two grids; with the focus in neither
        // there is no subject.
        if (!onStudent && !focusIn(GroupsForm->GroupsGrid)) return subject;
        // Closed (a restore running) or empty tables have no current row to read.
        if (!DM->tbGroup.active() || DM->tbGroup.recNo() < 0) return subject;
        // A row being added has no key yet: it has no progress.
        const QVariant group = DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP"));
        if (group.isNull()) return subject;
        subject.group = group.toLongLong();
        if (onStudent) {
            const bool current = DM->tbStudent.active() && DM->tbStudent.recNo() >= 0;
            const QVariant student =
                current ? DM->tbStudent.fieldValue(QStringLiteral("ID_STUDENT")) : QVariant();
            // Returns a fresh subject rather than the one already holding the group. With group 4
            // current and no student row, returning the old one would chart the whole group while
            // the cursor is in the students' grid.
            if (student.isNull()) return {};
            subject.student = student.toLongLong();
        }
    } else if (tab >= 2 && tab <= 4 && GridForm) {
        // The lists of students, results and history; a group row is no student.
        const grid::GridView *v = GridForm->CurrentView();
        // The group stays unset here, since these lists identify the student by the row alone.
        if (v && v->dataSet()) subject.student = TDM::studentOfRow(*v->dataSet(), v->focusedRecord());
    }
    return subject;
}

// Does more than enable the command: it also moves an open chart along. Going from student 5 to 6
// differs from m_followed and calls Follow once; the next update finds them equal and leaves the
// chart alone.
void TfmMain::acProgressUpdate(ui::Action &a)
{
    const progress::Subject subject = FocusedSubject();
    a.setEnabled(!subject.empty());
    // An open chart follows the cursor when it moves (this runs whenever the window has handled what
    // happened); a chart the classroom opened stays until then.
    if (ProgressChartForm *chart = ProgressChartForm::instance();
        chart && chart->isVisible() && subject != m_followed)
        chart->Follow(subject);
    // Stored after the comparison, and without an open chart too. Otherwise a chart opened later
    // from elsewhere would jump because of an old difference.
    m_followed = subject;
}

// Works out the subject afresh rather than using m_followed, since the focus may have moved after
// the last update.
void TfmMain::acProgressExecute(ui::Action &)
{
    const progress::Subject subject = FocusedSubject();
    if (subject.empty()) return;
    // Opened from the History, the chart shows practice runs; from the Results, results.
    const int tab = TabControl->tabIndex();
    // Stays empty when the command comes from the groups or students tab, so no source is asked
    // for.
    std::optional<progress::Source> source;
    if (tab == 3) source = progress::Source::Results;
    if (tab == 4) source = progress::Source::Practice;
    ProgressChartForm::ShowChart(subject, this, source);
}

void TfmMain::acClassroomExecute(ui::Action &)
{
    ClassroomForm *form = ClassroomForm::showClassroom(this);
    // If showClassroom hands back the same form on a later call, a plain connection would be added
    // again and showStudentInList would run several times for one click.
    connect(form, &ClassroomForm::showInList, this, &TfmMain::showStudentInList, Qt::UniqueConnection);
}

// Brings the student's row into view on the students tab. If the student is not found even after
// reading the list again, the tab is still shown and focused, with the cursor where it was.
void TfmMain::showStudentInList(qint64 idStudent)
{
    TabControl->setTabIndex(2);
    // Called directly so that the page and its level are in place before a row is focused, whether
    // or not setTabIndex has signalled. A second run does not dock the page again, as ShowPage
    // returns for the form already shown.
    TabControlChange();
    // Walks through the records and gives the index that focusRecord takes, or -1. It is run again
    // after a re-read because row numbers may have shifted.
    auto rowOf = [idStudent] {
        for (int r = 0; r < DM->qAllStudents.recordCount(); ++r)
            if (TDM::studentOfRow(DM->qAllStudents, r) == idStudent) return r;
        return -1;
    };
    int row = rowOf();
    // A student added since the list was read is there once it is read again.
    if (row < 0) {
        try {
            DM->ReopenQuery(DM->qAllStudents, true);
        } catch (const EHalt &) {
            throw;
        } catch (const std::exception &e) {
            ui::messageBox(ui::MsgKind::Error, exceptionMessage(e), ui::mbOK);
        }
        row = rowOf();
    }
    grid::GridView *view = GridForm->tvAllStudents;
    if (row >= 0) {
        view->focusRecord(row);
        // A filter that hides the student gives way.
        if (view->focusedRecord() != row) {
            view->clearFilter();
            view->focusRecord(row);
        }
    }
    view->tree()->setFocus();
    // The request comes from the classroom window, which would otherwise stay in front.
    raise();
    activateWindow();
}

// Switching off needs no condition, switching on needs both tables writable. ApplyEditMode runs in
// either case, so the grids match the flag.
void TfmMain::acStudentsEditModeExecute(ui::Action &)
{
    if (FEditMode)
        FEditMode = false;
    else if (!DM->tbGroup.readOnly && !DM->tbStudent.readOnly)
        FEditMode = true;
    ApplyEditMode();
}

void TfmMain::acStudentsEditModeUpdate(ui::Action &a)
{
    a.setEnabled(TabControl->tabIndex() == 0 && !DM->readOnly());
    a.setChecked(FEditMode);
}

// The base of the add, remove, import and undo-import updates, which call it first and then narrow
// the result.
void TfmMain::acAddGroupUpdate(ui::Action &a)
{
    ui::Action *editMode = action(QStringLiteral("acStudentsEditMode"));
    // Refreshes the edit mode command before asking it, so the answer fits the present tab and
    // does not depend on the order in which the updates run.
    editMode->runUpdate();
    a.setEnabled(FEditMode && editMode->isEnabled());
}

namespace {
// The row has to be appended before the editor opens, because the editor works on the focused row.
void appendAndEditName(grid::GridView *view)
{
    view->setFocus();
    view->appendRecord();
    view->editFocusedColumn(QStringLiteral("NAME"));
}

// A refused or declined deletion ends in the silent abort: nothing to say. A row the database
// would not delete is said, as the grid's own delete key does, and the window goes on.
void removeFocused(grid::GridView *view)
{
    try {
        view->deleteFocused();
    } catch (const EAbort &) {
    } catch (const EHalt &) {
        throw;
    } catch (const std::exception &e) {
        ui::messageBox(ui::MsgKind::Error, exceptionMessage(e), ui::mbOK);
    }
    // Runs after a declined or failed deletion as well; a halt skips it.
    view->tree()->viewport()->update();
}
} // namespace

void TfmMain::acAddGroupExecute(ui::Action &)
{
    appendAndEditName(GroupsForm->tvGroups);
}

void TfmMain::acAddStudentExecute(ui::Action &)
{
    appendAndEditName(GroupsForm->tvStudents);
}

void TfmMain::acRemoveGroupUpdate(ui::Action &a)
{
    // Must come first: it overwrites the enabled state, which the next line then narrows to the
    // groups' grid having the focus. With the focus among the students, the group cannot be
    // removed by mistake.
    acAddGroupUpdate(a);
    a.setEnabled(a.isEnabled() && GroupsForm && focusIn(GroupsForm->GroupsGrid));
}

void TfmMain::acRemoveGroupExecute(ui::Action &)
{
    removeFocused(GroupsForm->tvGroups);
}

void TfmMain::acRemoveStudentUpdate(ui::Action &a)
{
    // Same order as in acRemoveGroupUpdate, with the focus required in the students' grid.
    acAddGroupUpdate(a);
    a.setEnabled(a.isEnabled() && GroupsForm && focusIn(GroupsForm->StudentsGrid));
}

void TfmMain::acRemoveStudentExecute(ui::Action &)
{
    removeFocused(GroupsForm->tvStudents);
}

// On top of edit mode there has to be at least one group for the list to join.
void TfmMain::acImportStudentsUpdate(ui::Action &a)
{
    acAddGroupUpdate(a);
    a.setEnabled(a.isEnabled() && DM->tbGroup.recordCount() > 0);
}

void TfmMain::acImportStudentsExecute(ui::Action &)
{
    // A group or student still being typed is saved first: the list joins a saved group.
    DM->tbStudent.post();
    DM->tbGroup.post();
    const QVariant id = DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP"));
    // Without a saved current group there is no key to attach the imported students to.
    if (id.isNull()) return;
    const QString name = DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString();
    ImportStudentsForm form(id.toInt(), name, this);
    if (form.exec() != QDialog::Accepted) return;
    // The singular has a text of its own because, without a loaded translation, tr() just puts the
    // number in place of %n and would say "1 students".
    const QString done = form.addedCount() == 1
                             ? tr("1 student added to %1").arg(name)
                             : tr("%n students added to %1", nullptr, form.addedCount()).arg(name);
    StatusBar1->showMessage(tr("%1; Students > Undo Import removes them again").arg(done), 15000);
    const QString skipped = form.skippedReport();
    // Both texts go in through a single arg() call, so a "%2" inside a skipped row is not taken
    // for a placeholder.
    if (!skipped.isEmpty())
        ui::messageBox(ui::MsgKind::Information,
                       tr("%1. These rows were not added:\n\n%2").arg(done, skipped), ui::mbOK);
}

void TfmMain::acUndoImportUpdate(ui::Action &a)
{
    acAddGroupUpdate(a);
    a.setEnabled(a.isEnabled() && DM->canUndoImport());
}

// Only a database error is explained here; other exceptions go on to the application's handler.
void TfmMain::acUndoImportExecute(ui::Action &)
{
    try {
        DM->undoImport();
        StatusBar1->showMessage(tr("The import was undone"), 15000);
    } catch (const EDatabaseError &e) {
        ui::messageBox(ui::MsgKind::Warning,
                       tr("%1\n\nThe students stay; Undo Import is no longer available.").arg(e.message()),
                       ui::mbOK);
    }
}

// Needs the focus in the groups' grid and a writable database but no edit mode, so the active
// group can be changed while the lists are locked.
void TfmMain::acActiveGroupUpdate(ui::Action &a)
{
    a.setEnabled(TabControl->tabIndex() == 0 && GroupsForm && focusIn(GroupsForm->GroupsGrid) &&
                 !DM->readOnly());
}

// Shared by Confirm and Undo, which both need a row being edited in one of the two tables.
void TfmMain::acRevertUpdate(ui::Action &a)
{
    a.setEnabled(DM->tbStudent.isEditing() || DM->tbGroup.isEditing());
}

// The text of an open cell editor is already in the row, because beforeExecute has committed it.
// One table is saved per command, the student first; if the group is being edited too, it takes a
// second Confirm.
void TfmMain::acApplyExecute(ui::Action &)
{
    if (DM->tbStudent.isEditing())
        DM->tbStudent.post();
    else if (DM->tbGroup.isEditing())
        DM->tbGroup.post();
}

// For this command beforeExecute drops the editor's text instead of committing it, so cancel()
// does not have to undo a value written a moment before. Like Confirm, it handles one table at a
// time.
void TfmMain::acRevertExecute(ui::Action &)
{
    if (DM->tbStudent.isEditing())
        DM->tbStudent.cancel();
    else if (DM->tbGroup.isEditing())
        DM->tbGroup.cancel();
}

void TfmMain::acRefreshUpdate(ui::Action &a)
{
    a.setEnabled(!DM->tbStudent.isEditing());
}

void TfmMain::acRefreshExecute(ui::Action &)
{
    // A database that went away is said; the console stays.
    try {
        DM->SwitchDataSets(true);
    } catch (const EHalt &) {
        throw;
    } catch (const std::exception &e) {
        ui::messageBox(ui::MsgKind::Error,
                       tr("The data could not be read again.\n\n%1").arg(exceptionMessage(e)), ui::mbOK);
    }
}

// Success, cancel and failure each leave a message and then reach applyRefreshTimer at the end, so
// automatic refreshing resumes in all three cases.
void TfmMain::acBeckupExecute(ui::Action &)
{
    ui::FileRequest request;
    request.save = true;
    FSaveDialogDirectory = localPath(backupFolder());
    // Backups hold the whole class: a folder made for them is the teacher's alone.
    fileops::makePrivateFolder(FSaveDialogDirectory);
    request.directory = FSaveDialogDirectory;
    request.filter = QStringLiteral("*.qxd (*.qxd)");
    request.defaultSuffix = QStringLiteral("qxd");
    request.fileName = MakeBackupFileName();
    const QString file = ui::fileDialog(request, this);
    if (file.isEmpty()) return;
    // No timer may reconnect the database while the work runs on its own thread.
    RefreshTimer->stop();
    try {
        ProgressForm progress(action(QStringLiteral("acBeckup"))->text().remove(QLatin1Char('&')), this);
        // The lambda borrows the file name by reference and can be used just while run() lasts. A
        // cancel comes out of run() as EAbort and a failure as another exception, which the
        // handlers below tell apart.
        progress.run([&](const BackupProgress &p) { DM->BackupData(file, p); });
        QString text = tr("Backup written: %1").arg(QDir::toNativeSeparators(file));
        // Left by a run that was killed; named for the teacher or administrator, never removed here.
        const QStringList stale = TZLBArchive::StaleTempFiles(file);
        if (!stale.isEmpty())
            text += tr(" (old temporary files in that folder: %1)")
                        .arg(QDir::toNativeSeparators(stale.join(QLatin1String(", "))));
        StatusBar1->showMessage(text, 15000);
    } catch (const EAbort &) {
        StatusBar1->showMessage(tr("Backup cancelled; nothing was written"), 15000);
    } catch (const std::exception &e) {
        ui::messageBox(
            ui::MsgKind::Error,
            tr("The backup could not be written.\n\n%1\n\nNothing was changed.").arg(exceptionMessage(e)),
            ui::mbOK);
    }
    // Not a plain start(): automatic refreshing may be off, or its interval 0.
    applyRefreshTimer();
}

// The order matters: choose the file, confirm, stop the timer, close the database, restore, open
// it again. Up to the confirmation nothing has been touched, so leaving early needs no clean-up.
void TfmMain::acRestoreExecute(ui::Action &)
{
    ui::FileRequest request;
    FSaveDialogDirectory = localPath(backupFolder());
    request.directory = FSaveDialogDirectory;
    request.filter = QStringLiteral("*.qxd (*.qxd)");
    request.defaultSuffix = QStringLiteral("qxd");
    const QString file = ui::fileDialog(request, this);
    if (file.isEmpty()) return;
    if (MsgDlg(tr("Recovering data from the backup copy will cause all present data to bw lost. Do you want "
                  "to continue?"),
               mtConfirmation, buttonBit(mbdYes) | buttonBit(mbdNo), 0) != mrYes)
        return;
    // Stopped after the question, so that a declined restore leaves automatic refreshing as it
    // was.
    RefreshTimer->stop();
    // Closes the database before its contents are replaced. From here on the method must not leave
    // without trying to open it again, which is why the handlers below show a message and fall
    // through.
    DM->SwitchDatabase(false);
    try {
        ProgressForm progress(action(QStringLiteral("acRestore"))->text().remove(QLatin1Char('&')), this);
        progress.run([&](const BackupProgress &p) { DM->RestoreData(file, p); });
        // A server keeps no copy of the rows it had.
        const QString done =
            DM->dbMain.location().onServer()
                ? tr("Backup restored from %1 onto the server; its previous rows are not kept, so a backup "
                     "taken before is the way back")
                : tr("Backup restored from %1; the previous database is kept as qx.db.bak");
        StatusBar1->showMessage(done.arg(QDir::toNativeSeparators(file)), 15000);
    } catch (const EAbort &) {
        StatusBar1->showMessage(tr("Restore cancelled; nothing was changed"), 15000);
    } catch (const std::exception &e) {
        // The message says what state the database is in.
        ui::messageBox(ui::MsgKind::Error,
                       tr("The backup could not be restored.\n\n%1").arg(exceptionMessage(e)), ui::mbOK);
    }
    // A database that still cannot be opened is said; the console stays for another try, with no
    // timer that would reach for it meanwhile.
    try {
        // Runs after a success, a cancel and a failure alike, since the database was closed for
        // all of them.
        DM->SwitchDatabase(true);
    } catch (const EHalt &) {
        throw;
    } catch (const std::exception &e) {
        ui::messageBox(
            ui::MsgKind::Error,
            tr("The database cannot be opened.\n\n%1\n\nRestore a backup, or ask the administrator to "
               "check the data directory.")
                .arg(exceptionMessage(e)),
            ui::mbOK);
        // Leaves the timer stopped and skips the read-only note, as there is no open database to
        // describe.
        return;
    }
    // The reopened database may differ from the earlier one in whether it can be written.
    ShowDataState();
    applyRefreshTimer();
}

void TfmMain::acRestoreUpdate(ui::Action &a)
{
    a.setEnabled(!DM->readOnly());
}

void TfmMain::ShowDataState()
{
    lblReadOnly->setVisible(DM->readOnly());
}

// The one place that starts the timer, called after a change of the flag or interval and after a
// backup or restore. Starting a running timer makes its interval count from the beginning.
void TfmMain::applyRefreshTimer()
{
    // An interval of 0 never fires (a timer of 0 ms would fire all the time).
    if (FAutoRefresh && RefreshTimer->interval() > 0)
        RefreshTimer->start();
    else
        RefreshTimer->stop();
}

void TfmMain::LoadRefreshSettings()
{
    // UserReg is shared by several commands, so a key left open by other code is closed before
    // this one is opened.
    UserReg->closeKey();
    // These two defaults, off and 45 seconds, apply when the key cannot be opened; the same values
    // are given for a missing entry.
    bool on = false;
    int seconds = 45;
    if (UserReg->openKeyReadOnly(TPrgReg::ProductKey)) {
        on = UserReg->readBool(QStringLiteral("Options"), QStringLiteral("AutoRefresh"), false);
        seconds = UserReg->readInteger(QStringLiteral("Options"), QStringLiteral("RefreshInterval"), 45);
    }
    UserReg->closeKey();
    // Milliseconds must fit the timer; a negative interval never fires, like 0.
    seconds = std::clamp(seconds, 0, std::numeric_limits<int>::max() / 1000);
    // 45 seconds become 45000 ms. The largest number let through, 2147483, becomes 2147483000,
    // just below the int limit of 2147483647; -5 has become 0 and keeps the timer off.
    RefreshTimer->setInterval(seconds * 1000);
    // Set before applyRefreshTimer, which reads the flag.
    FAutoRefresh = on;
    applyRefreshTimer();
    action(QStringLiteral("acAutoRefresh"))->setChecked(on);
}

void TfmMain::acHelpHelpExecute(ui::Action &)
{
    HelpWindow::showHelp();
}

void TfmMain::acHelpHomePageExecute(ui::Action &)
{
    UserReg->closeKey();
    // Serves twice: as the address when the key cannot be opened, and as the default when the key
    // has no HomePage entry.
    QString address = QStringLiteral("https://www.vornelsoft.com/");
    if (UserReg->openKeyReadOnly(TPrgReg::ProductKey))
        address = UserReg->readString(QStringLiteral("Options"), QStringLiteral("HomePage"), address);
    UserReg->closeKey();
    // Without a browser nothing would happen: the teacher gets the address to type elsewhere.
    if (!QDesktopServices::openUrl(QUrl(address)))
        ui::messageBox(ui::MsgKind::Warning,
                       tr("No web browser could be opened. The home page is at:\n\n%1").arg(address),
                       ui::mbOK);
}

void TfmMain::acHelpAboutExecute(ui::Action &)
{
    // Belongs to no window, and frees itself when closed.
    (new TfrmAbout)->exec();
}

void TfmMain::acOptionsExecute(ui::Action &)
{
    // A new dialog each time, freed when it closes; only its result is looked at.
    auto *form = new TOptionsForm(this);
    // The refresh settings are read back from the registry, so new ones take effect without a
    // restart. A cancelled dialog leaves the timer alone.
    if (form->exec() == QDialog::Accepted) LoadRefreshSettings();
}

// The flag and the timer change before the registry is touched, so the switch works at once
// whatever becomes of the stored setting.
void TfmMain::acAutoRefreshExecute(ui::Action &)
{
    FAutoRefresh = !FAutoRefresh;
    applyRefreshTimer();
    UserReg->closeKey();
    // A key that cannot be written keeps the new state for this run only, without a word.
    try {
        if (UserReg->OpenKeyAccess(TPrgReg::ProductKey, true, RegIniFile::KEY_ALL_ACCESS))
            UserReg->writeBool(QStringLiteral("Options"), QStringLiteral("AutoRefresh"), FAutoRefresh);
    } catch (const ERegistryException &) {
    }
    UserReg->closeKey();
}

// Enabled on the sessions tab alone, the one tab on which RefreshTimerTimer does anything.
void TfmMain::acAutoRefreshUpdate(ui::Action &a)
{
    a.setChecked(FAutoRefresh);
    a.setEnabled(TabControl->tabIndex() == 1);
    // Replaces the caption from the Actions table at each update, so a new interval shows by
    // itself: 45000 ms reads as [45s].
    a.setText(tr("&Automatic data refreshing [%1s]").arg(RefreshTimer->interval() / 1000));
}

void TfmMain::acLanguageExecute(const QString &code)
{
    // The texts are set as the windows are made: the language changes with the next start.
    bool stored = false;
    // An exception leaves stored false, so it ends in the same message as a plain refusal.
    try {
        stored = storeInterfaceLanguage(code);
    } catch (const ERegistryException &) {
    }
    if (!stored) {
        // The click has already moved the mark to the chosen language, so it is put back to the
        // one really in force.
        for (QAction *a : miLanguage->actions())
            a->setChecked(a->data().toString() == interfaceLanguage());
        ui::messageBox(ui::MsgKind::Warning,
                       tr("The language could not be stored: the settings cannot be written."), ui::mbOK);
        return;
    }
    // Any code but "pl" gets the English text, so a further language needs a branch here as well
    // as an entry in createMenus.
    ui::messageBox(ui::MsgKind::Information,
                   code == QLatin1String("pl") ? tr("The console will be in Polish from its next start.")
                                               : tr("The console will be in English from its next start."),
                   ui::mbOK);
}

// On the other tabs the timer keeps ticking without effect, so coming back to the sessions needs
// no restart.
void TfmMain::RefreshTimerTimer()
{
    if (TabControl->tabIndex() == 1) DM->RefreshSessions();
}

// The menus hold the same action objects as the tool bars, so a state set once shows in both. The
// titles are left empty here and filled in by SetEnglishCaptions.
void TfmMain::createMenus()
{
    auto add = [this](QMenu *m, std::initializer_list<const char *> names) {
        for (const char *n : names) {
            // An empty name in a list stands for a separator.
            if (!*n) {
                m->addSeparator();
                continue;
            }
            m->addAction(action(QString::fromLatin1(n)));
        }
    };
    miFile = menuBar()->addMenu(QString());
    miFile->setObjectName(QStringLiteral("miFile"));
    add(miFile, {"acExportToHTML", "acExportToXML", "acExportToExcel", "acExportToText", "", "acPrint", "",
                 "acOptions", "", "acExit"});
    miEdit = menuBar()->addMenu(QString());
    miEdit->setObjectName(QStringLiteral("miEdit"));
    add(miEdit, {"acCopyAll", "acCopySelected", "acSelectAll", "acInvertSelection"});
    miView = menuBar()->addMenu(QString());
    miView->setObjectName(QStringLiteral("miView"));
    // The empty name at the end draws the line above the language submenu, which is added next.
    add(miView, {"acShowTabTop", "acShowTabLeft", "acShowToolbar", "acGrouping", "acIndicator", "acHeader",
                 "acSummaryFooter", "acAutoWidth", "", "acProgress", "acClassroom", ""});
    miLanguage = miView->addMenu(QString());
    miLanguage->setObjectName(QStringLiteral("miLanguage"));
    // An action group is exclusive by default, so choosing one language clears the mark of the
    // other.
    auto *languages = new QActionGroup(miLanguage);
    // Each language is named in itself, whatever language the console shows.
    const std::pair<const char *, const char *> names[] = {{"en", "&English"}, {"pl", "&Polski"}};
    const QString stored = interfaceLanguage();
    for (const auto &[code, name] : names) {
        QAction *a = miLanguage->addAction(QString::fromUtf8(name));
        a->setObjectName(QStringLiteral("acLanguage_") + QLatin1String(code));
        a->setCheckable(true);
        a->setData(QString::fromLatin1(code));
        a->setChecked(stored == QLatin1String(code));
        languages->addAction(a);
        // The pointer is copied into the lambda and refers to a string literal, so it stays valid
        // after the names array is gone.
        connect(a, &QAction::triggered, this,
                [this, code = code] { acLanguageExecute(QString::fromLatin1(code)); });
    }
    miStudents = menuBar()->addMenu(QString());
    miStudents->setObjectName(QStringLiteral("miStudents"));
    add(miStudents,
        {"acStudentsEditMode", "", "acAddGroup", "acRemoveGroup", "", "acAddStudent", "acRemoveStudent",
         "acImportStudents", "acUndoImport", "", "acActiveGroup", "", "acApply", "acRevert"});
    miDatabase = menuBar()->addMenu(QString());
    miDatabase->setObjectName(QStringLiteral("miDatabase"));
    add(miDatabase, {"acRefresh", "acAutoRefresh", "", "acBeckup", "acRestore"});
    miHelp = menuBar()->addMenu(QString());
    miHelp->setObjectName(QStringLiteral("miHelp"));
    add(miHelp, {"acHelpHelp", "acHelpHomePage", "acHelpAbout"});
    // F10 opens the first menu, as Alt alone marks it: the menus are reached without a mouse.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(miFile->menuAction()); });
}

// Needs ControlBar and the actions to exist already. The bars are only built here; the constructor
// puts them side by side.
void TfmMain::createToolBars()
{
    auto bar = [this](const char *name, int buttonWidth, std::initializer_list<const char *> names) {
        auto *tb = new QToolBar(QString::fromLatin1(name), ControlBar);
        tb->setObjectName(QString::fromLatin1(name));
        tb->setMovable(false);
        tb->setIconSize(QSize(16, 16));
        tb->setToolButtonStyle(Qt::ToolButtonIconOnly);
        for (const char *n : names) {
            tb->addAction(action(QString::fromLatin1(n)));
            // The button is made by addAction, so it can be asked for only after that call.
            QWidget *button = tb->widgetForAction(action(QString::fromLatin1(n)));
            // A size of its own rather than a style sheet, which would slow the start for every widget.
            button->setMinimumWidth(buttonWidth);
            // Lets eventFilter suppress the tool tip of a command without a hint.
            button->installEventFilter(this);
        }
        return tb;
    };
    tbView = bar("tbView", 23,
                 {"acGrouping", "acIndicator", "acHeader", "acSummaryFooter", "acAutoWidth", "acProgress",
                  "acClassroom"});
    tbStudents = bar("tbStudents", 26,
                     {"acStudentsEditMode", "acAddGroup", "acRemoveGroup", "acAddStudent", "acRemoveStudent",
                      "acActiveGroup", "acApply", "acRevert", "acRefresh"});
    ToolBar1 = bar("ToolBar1", 26, {"acExportToHTML", "acExportToXML", "acExportToText", "acExportToExcel"});
    tbExport = bar("tbExport", 26, {"acOptions"});
}

namespace {
// The style's own pictures where the desktop's icon theme has none: drawn by the widgets, so the
// console adds them, not the data module.
void fillFromStyle(ui::ImageList &images)
{
    // The numbers are the image indexes used in the Actions table. A new index there needs an
    // entry here too, or its button has no picture where the icon theme has none.
    const std::pair<int, QStyle::StandardPixmap> fallbacks[] = {
        {0, QStyle::SP_DirHomeIcon},
        {2, QStyle::SP_DialogHelpButton},
        {5, QStyle::SP_FileDialogListView},
        {6, QStyle::SP_ArrowRight},
        {7, QStyle::SP_ToolBarVerticalExtensionButton},
        {8, QStyle::SP_FileDialogDetailedView},
        {19, QStyle::SP_TitleBarMaxButton},
        {36, QStyle::SP_DialogApplyButton},
        {38, QStyle::SP_ArrowBack},
        {44, QStyle::SP_FileIcon},
        {45, QStyle::SP_FileIcon},
        {46, QStyle::SP_FileIcon},
        {47, QStyle::SP_FileIcon},
        {51, QStyle::SP_FileDialogInfoView},
        {52, QStyle::SP_DialogCloseButton},
        {53, QStyle::SP_FileDialogNewFolder},
        {54, QStyle::SP_TrashIcon},
        {55, QStyle::SP_FileDialogNewFolder},
        {56, QStyle::SP_TrashIcon},
        {57, QStyle::SP_FileDialogContentsView},
        {58, QStyle::SP_DialogYesButton},
        {59, QStyle::SP_BrowserReload},
        {62, QStyle::SP_DialogOpenButton},
        {63, QStyle::SP_FileDialogDetailedView},
        {64, QStyle::SP_ComputerIcon},
    };
    // Fills gaps only: a picture that is already there stays.
    for (const auto &[index, pixmap] : fallbacks)
        if (images.image(index).isNull()) images.setImage(index, QApplication::style()->standardIcon(pixmap));
}
} // namespace

// The second stage of the start, with the data module already in place. The pages are made first
// because the active group, the edit mode and the first tab all work on them; captions and command
// states come last, when everything they describe is set.
void TfmMain::FormCreate()
{
    fillFromStyle(DM->ilMain);
    // With no current page, the first ShowPage cannot mistake its form for the one already shown.
    FCurrentPage = nullptr;
    // Both pages are made without a parent; ShowPage docks each when its tab is first chosen.
    GridForm = new TGridForm;
    GroupsForm = new TGroupsForm;
    // A course archive that cannot be read is reported, and start-up goes on.
    try {
        GroupsForm->FormCreate();
    } catch (const EHalt &) {
        throw;
    } catch (const std::exception &e) {
        handleException(GroupsForm, e);
    }
    // A database refused at start is switched off: only a restore can bring one back.
    const bool refused = !DM->tbGroup.active();
    // Puts the current group's name into the status bar and the title. A closed table has no
    // current row to take it from, so this is skipped after a refusal.
    if (!refused) acActiveGroupExecute();
    ApplyEditMode();
    ShowDataState();
    if (refused)
        StatusBar1->showMessage(
            tr("The database was not opened: Database > Recovering Backup Copy brings a backup back"));
    TabControl->setTabIndex(0);
    // Tab 0 may be the current one already, in which case there may be no change signal to bring
    // up the first page.
    TabControlChange();
    LoadRefreshSettings();
    // A list still being read shows it on its tab; the rest of the window is there to use.
    const std::pair<db::Query *, int> lists[] = {{&DM->qAllResults, 3}, {&DM->qAllPractices, 4}};
    for (auto [query, tab] : lists) {
        auto show = [this, tab = tab](bool loading) {
            TabControl->tabBar()->setTabIcon(
                tab, loading ? QIcon::fromTheme(QStringLiteral("view-refresh"),
                                                style()->standardIcon(QStyle::SP_BrowserReload))
                             : QIcon());
            TabControl->tabBar()->setTabToolTip(tab, loading ? tr("Reading the list...") : QString());
        };
        // Passing the window as the context ends the connection when the window is destroyed, so
        // the lambda cannot run on a deleted object.
        connect(query, &db::Query::loadingChanged, this, show);
        // A list that cannot be read is said; the console and the other lists go on.
        connect(query, &db::Query::readFailed, this, [this, tab = tab](const QString &why) {
            const QString text =
                tr("The list on the tab %1 could not be read; it shows what it held before.\n\n%2")
                    .arg(TabControl->tabBar()->tabText(tab).remove(QLatin1Char('&')), why);
            // Cuts the text at the first line break: the status bar gets the opening sentence and
            // the box below the whole message with the reason.
            StatusBar1->showMessage(text.section(QLatin1Char('\n'), 0, 0), 15000);
            ui::messageBox(ui::MsgKind::Warning, text, ui::mbOK);
        });
        // Reading may have begun before the signal was connected, so the present state is shown
        // once by hand.
        show(query->loading());
    }
    // Comes after fillFromStyle, so that the icons taken here include the substitutes.
    for (ui::Action *a : ActionList->actions())
        a->setIcon(DM->ilMain.image(a->imageIndex));
    SetEnglishCaptions();
    // Sets the states before the user's first action; until now several commands have had no check
    // made.
    ActionList->updateActions();
}

// Despite the name, the texts go through tr() and come out in whatever language is loaded. The
// menus, tabs and actions must exist before this is called.
void TfmMain::SetEnglishCaptions()
{
    // The 5 is the length of TabTexts and has to grow with it.
    for (int i = 0; i < 5; ++i)
        TabControl->tabBar()->setTabText(i, tr(TabTexts[i]));
    miFile->setTitle(tr("&File"));
    miEdit->setTitle(tr("&Edit"));
    miView->setTitle(tr("&View"));
    miStudents->setTitle(tr("&Students"));
    miDatabase->setTitle(tr("&Database"));
    miHelp->setTitle(tr("&Help"));
    miLanguage->setTitle(tr("&Language"));
    for (const ActionText &t : Actions) {
        ui::Action *a = action(QString::fromLatin1(t.name));
        a->setText(tr(t.caption));
        const QString hint = *t.hint ? tr(t.hint) : QString();
        // Hints are tool tips only; in the status bar they would cover its panels.
        a->setProperty("hint", hint);
        // Without a tool tip of its own, an action gives its caption as one; eventFilter relies on
        // the empty "hint" property to recognise these.
        if (!hint.isEmpty()) a->setToolTip(hint);
    }
}

// Receives the events of the tool buttons. Returning true ends the tool tip event there; other
// events, and tips that have a hint, take the normal way.
bool TfmMain::eventFilter(QObject *watched, QEvent *e)
{
    // A button whose command has no hint shows no tip (Qt would show the caption).
    if (e->type() == QEvent::ToolTip)
        if (auto *b = qobject_cast<QToolButton *>(watched); b && b->defaultAction())
            if (b->defaultAction()->property("hint").toString().isEmpty()) return true;
    return QMainWindow::eventFilter(watched, e);
}

// Carries FEditMode over to both grids. The read-only flags are tested again here, so a table that
// cannot be written stays locked even with the flag on.
void TfmMain::ApplyEditMode()
{
    const bool on = FEditMode && !DM->tbGroup.readOnly && !DM->tbStudent.readOnly;
    for (grid::GridView *v : {GroupsForm->tvGroups, GroupsForm->tvStudents}) {
        grid::SelectionOptions sel = v->optionsSelection();
        // The two kinds of selection are opposites: editing works cell by cell, while outside edit
        // mode several rows can be selected, for instance to copy them.
        sel.cellSelect = on;
        sel.multiSelect = !on;
        v->setOptionsSelection(sel);
        v->setOptionsData(grid::DataOptions{on, on, on, on});
    }
    // Set directly so that the buttons change at once; the commands' own updates refine the state
    // later, for instance by focus.
    for (const char *name : {"acAddStudent", "acRemoveStudent", "acAddGroup", "acRemoveGroup"})
        action(QString::fromLatin1(name))->setEnabled(on);
}

// Makes the group under the cursor the active one. FormCreate also calls it at the start, so the
// status bar and the title have a name from the beginning.
void TfmMain::acActiveGroupExecute()
{
    // A group still being typed has no ID until it is saved.
    if (DM->tbGroup.isEditing()) DM->tbGroup.post();
    const int id = DM->tbGroup.fieldValue(QStringLiteral("ID_GROUP")).toInt();
    // A database that cannot be written keeps the active group it has.
    if (!DM->readOnly()) DM->setActiveGroup(id);
    const QString name = DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString();
    // The second of the panels that the constructor adds.
    statusPanels[1]->setText(name);
    setWindowTitle(QStringLiteral("Tastrel Pro Server - %1").arg(name));
}

void TfmMain::TabControlChange()
{
    // Done before the page changes, while the cell editor still belongs to the page being shown.
    if (GroupsForm) GroupsForm->CommitEditors();
    const int index = TabControl->tabIndex();
    if (index == 0) {
        ShowPage(GroupsForm);
    } else if (index >= 1 && index <= 4) {
        ShowPage(GridForm);
        // Tabs 1 to 4 share one form, so going from 2 to 4 leaves the page in place and just
        // switches the grid to lvAllPractices. An index outside 0 to 4 changes nothing.
        GridForm->cxGrid->setActiveLevel(QString::fromLatin1(TabLevels[index]));
    }
}

void TfmMain::closeEvent(QCloseEvent *e)
{
    // What was typed is saved before the window goes; a row that cannot be saved keeps it open.
    try {
        // Moves the text of an open cell into its row; the two posts then write the rows. In the
        // other order the last typed value would be missing from what is saved.
        if (GroupsForm) GroupsForm->CommitEditors();
        DM->tbStudent.post();
        DM->tbGroup.post();
    } catch (const std::exception &err) {
        ui::messageBox(ui::MsgKind::Error, exceptionMessage(err), ui::mbOK);
        // An ignored close event keeps the window open, so the user can correct the row or undo
        // it.
        e->ignore();
        return;
    }
    // The help window belongs to no window: left open, it would keep the program running.
    if (HelpWindow *help = HelpWindow::instance()) help->close();
    QMainWindow::closeEvent(e);
}

// FCurrentPage, set here, is what CurrentGrid and CurrentView go by, so a page shown by any other
// route would leave the commands working on the old one.
void TfmMain::ShowPage(QWidget *form)
{
    if (form == FCurrentPage) return;
    if (FCurrentPage) FCurrentPage->hide();
    FCurrentPage = form;
    TabControl->dock(form);
    form->show();
}

// Before the first page is shown the result is null, which disables the exports and Print. The
// null tests matter: without them a missing form and an empty FCurrentPage would compare equal,
// and the form would then be used.
grid::Grid *TfmMain::CurrentGrid() const
{
    if (GridForm && FCurrentPage == GridForm) return GridForm->cxGrid;
    if (GroupsForm && FCurrentPage == GroupsForm) return GroupsForm->CurrentGrid();
    return nullptr;
}

// Chooses the page just as CurrentGrid does; the two have to agree, or copying and exporting would
// work on different lists. Callers have to expect null.
grid::GridView *TfmMain::CurrentView() const
{
    if (GridForm && FCurrentPage == GridForm) return GridForm->CurrentView();
    if (GroupsForm && FCurrentPage == GroupsForm) return GroupsForm->CurrentView();
    return nullptr;
}
