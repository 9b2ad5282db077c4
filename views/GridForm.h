#pragma once

#include "platform/grid/Grid.h"

#include <QWidget>

// The four read-only lists of the shared database, one grid level per tab.
class TGridForm : public QWidget {
    Q_OBJECT
public:
    explicit TGridForm(QWidget *parent = nullptr);

    grid::Grid *cxGrid;
    grid::GridView *tvSessions;
    grid::GridView *tvAllStudents;
    grid::GridView *tvAllResults;
    grid::GridView *tvAllPractices;

    void FormCreate();
    grid::GridView *CurrentView() const { return cxGrid->focusedView(); }
};

extern TGridForm *GridForm;
