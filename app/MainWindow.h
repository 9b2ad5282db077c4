#pragma once

#include "data/Progress.h"
#include "platform/grid/Grid.h"
#include "platform/ui/ActionList.h"
#include "platform/ui/TabControl.h"

#include <QMainWindow>

class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;

// The console's one window: menus, tool bars, the five tabs with their page forms, the status bar.
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget *parent = nullptr);
    ~TfmMain() override;

    ui::ActionList *ActionList;
    QWidget *ControlBar;
    QToolBar *tbView;
    QToolBar *tbStudents;
    QToolBar *ToolBar1;
    QToolBar *tbExport;
    ui::TabControl *TabControl;
    QStatusBar *StatusBar1;
    QList<QLabel *> statusPanels;
    QLabel *lblReadOnly = nullptr;
    QTimer *RefreshTimer;
    QMenu *miFile, *miEdit, *miView, *miStudents, *miDatabase, *miHelp;
    QMenu *miLanguage; // in View: the language of the next start

    ui::Action *action(const QString &name) const { return ActionList->find(name); }
    QWidget *currentPage() const { return FCurrentPage; }

    void FormCreate();
    void TabControlChange();
    void ShowPage(QWidget *form);
    grid::Grid *CurrentGrid() const;
    grid::GridView *CurrentView() const;
    // The texts of the tabs, menus and commands: English, or their translation when one is installed.
    void SetEnglishCaptions();
    void ApplyEditMode();
    bool editMode() const { return FEditMode; }
    // Whether automatic refresh is on; the timer runs only while it is and the interval is not 0.
    bool autoRefresh() const { return FAutoRefresh; }

    // Refresh settings and the timer.
    void LoadRefreshSettings();
    void acOptionsExecute(ui::Action &);
    void acHelpHelpExecute(ui::Action &);
    void acHelpHomePageExecute(ui::Action &);
    void acHelpAboutExecute(ui::Action &);
    void RefreshTimerTimer();
    // Stores the interface's language for the next start, and says so.
    void acLanguageExecute(const QString &code);

    // Command handlers.
    void acExitExecute(ui::Action &);
    void acSelectAllExecute(ui::Action &);
    void acCopyAllExecute(ui::Action &);
    void acCopySelectedExecute(ui::Action &);
    // Asks for a file and exports the current grid's view to it: 1 HTML, 2 XML, 3 text, 4 Excel.
    // The extension of the name the user confirms decides the format (.xlsx a workbook, .pdf a report, too).
    void ExportCurrentGrid(int kind);
    void acExportUpdate(ui::Action &a);
    // Prints the current grid's view as a report, through the print dialog.
    void acPrintExecute(ui::Action &);
    QString exportTitle(grid::Grid *g) const;
    // Copies the current view's rows, all or the selected ones, to the clipboard.
    void CopyRowsToClipboard(bool allRows);
    void acInvertSelectionExecute(ui::Action &);
    void acShowTabTopExecute(ui::Action &);
    void acShowTabTopUpdate(ui::Action &a);
    void acShowTabLeftExecute(ui::Action &);
    void acShowTabLeftUpdate(ui::Action &a);
    void acShowToolbarExecute(ui::Action &);
    void acShowToolbarUpdate(ui::Action &a);
    void acGroupingExecute(ui::Action &a);
    void acGroupingUpdate(ui::Action &a);
    void acIndicatorExecute(ui::Action &a);
    void acIndicatorUpdate(ui::Action &a);
    void acHeaderExecute(ui::Action &a);
    void acHeaderUpdate(ui::Action &a);
    void acSummaryFooterExecute(ui::Action &a);
    void acSummaryFooterUpdate(ui::Action &a);
    void acAutoWidthExecute(ui::Action &a);
    void acAutoWidthUpdate(ui::Action &a);
    // The student (and group) of the focused row in the lists of students, results and history or
    // in the group editor; nothing elsewhere.
    progress::Subject FocusedSubject() const;
    void acProgressUpdate(ui::Action &a);
    void acProgressExecute(ui::Action &);
    void acClassroomExecute(ui::Action &);
    // The Students tab with the student's row current, this window in front.
    void showStudentInList(qint64 idStudent);
    void acStudentsEditModeExecute(ui::Action &);
    void acStudentsEditModeUpdate(ui::Action &a);
    void acAddGroupUpdate(ui::Action &a);
    void acAddGroupExecute(ui::Action &);
    void acAddStudentExecute(ui::Action &);
    void acRemoveGroupUpdate(ui::Action &a);
    void acRemoveGroupExecute(ui::Action &);
    void acRemoveStudentUpdate(ui::Action &a);
    void acRemoveStudentExecute(ui::Action &);
    void acImportStudentsUpdate(ui::Action &a);
    void acImportStudentsExecute(ui::Action &);
    void acUndoImportUpdate(ui::Action &a);
    void acUndoImportExecute(ui::Action &);
    void acActiveGroupUpdate(ui::Action &a);
    void acActiveGroupExecute();
    void acRevertUpdate(ui::Action &a);
    void acApplyExecute(ui::Action &);
    void acRevertExecute(ui::Action &);
    void acRefreshUpdate(ui::Action &a);
    void acRefreshExecute(ui::Action &);
    void acAutoRefreshExecute(ui::Action &);
    void acAutoRefreshUpdate(ui::Action &a);
    void acBeckupExecute(ui::Action &);
    void acRestoreExecute(ui::Action &);
    void acRestoreUpdate(ui::Action &a);
    // The status bar says when the database cannot be written.
    void ShowDataState();

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void createActions();
    void createMenus();
    void createToolBars();
    bool focusIn(QWidget *w) const;
    void applyRefreshTimer();
    // A view option of the current view: flipped by the command, shown by its check mark.
    void toggleViewOption(ui::Action &a, bool grid::ViewOptions::*option);
    void showViewOption(ui::Action &a, bool grid::ViewOptions::*option);

    QWidget *FCurrentPage = nullptr;
    // The save dialog's starting folder, as the backup command last set it.
    QString FSaveDialogDirectory;
    bool FEditMode = false;
    bool FAutoRefresh = false;
    // What the chart followed last.
    progress::Subject m_followed;
};
