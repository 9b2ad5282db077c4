#pragma once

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
    QTimer *RefreshTimer;
    QMenu *miFile, *miEdit, *miView, *miStudents, *miDatabase, *miHelp;

    ui::Action *action(const QString &name) const { return ActionList->find(name); }
    QWidget *currentPage() const { return FCurrentPage; }

    void FormCreate();
    void TabControlChange();
    void ShowPage(QWidget *form);
    grid::Grid *CurrentGrid() const;
    grid::GridView *CurrentView() const;
    void SetEnglishCaptions();
    void acActiveGroupExecute();
    void ApplyEditMode();
    bool editMode() const { return FEditMode; }

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void createActions();
    void createMenus();
    void createToolBars();
    QWidget *FCurrentPage = nullptr;
    bool FEditMode = false;
};
