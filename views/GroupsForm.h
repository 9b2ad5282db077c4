#pragma once

#include "platform/grid/Grid.h"

#include <QWidget>

class QSplitter;

// Groups above, the students of the group under the cursor below.
class TGroupsForm : public QWidget {
    Q_OBJECT
public:
    explicit TGroupsForm(QWidget *parent = nullptr);

    grid::Grid *GroupsGrid;
    grid::GridView *tvGroups;
    QSplitter *Splitter1;
    grid::Grid *StudentsGrid;
    grid::GridView *tvStudents;

    void FormCreate();
    // The editor grid that holds the input focus, or none.
    grid::Grid *CurrentGrid() const;
    grid::GridView *CurrentView() const;
};

extern TGroupsForm *GroupsForm;
