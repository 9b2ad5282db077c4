#pragma once

#include "platform/grid/Grid.h"
#include "views/ScenarioList.h"

#include <QWidget>

class QSplitter;

// Groups above, the students of the group under the cursor below.
class TGroupsForm : public QWidget {
    Q_OBJECT
public:
    explicit TGroupsForm(QWidget *parent = nullptr);
    ~TGroupsForm() override;

    grid::Grid *GroupsGrid;
    grid::GridView *tvGroups;
    QSplitter *Splitter1;
    grid::Grid *StudentsGrid;
    grid::GridView *tvStudents;
    grid::ColumnSpec *tvGroupsNAME() const { return tvGroups->column(QStringLiteral("NAME")); }
    grid::ColumnSpec *tvStudentsNAME() const { return tvStudents->column(QStringLiteral("NAME")); }

    // Fills the course list from the course archive and sets the English texts; the archive's
    // error leaves the design-time texts in place and passes to the caller.
    void FormCreate();
    void FormDestroy();
    // The English texts of both lists; FormCreate ends with it.
    void applyCaptions();
    // The editor grid that holds the input focus, or none.
    grid::Grid *CurrentGrid() const;
    grid::GridView *CurrentView() const;
    // Ends the open in-place editor of either view: its text kept in the row, or dropped.
    void CommitEditors();
    void DiscardEditors();
    const ScenarioList &scenarios() const { return m_scenarios; }

    // Where the course archive lies; beside the program (or in its installed data folder) unless
    // set otherwise.
    static QString ScenarioFile;

private:
    ScenarioList m_scenarios;
};

extern TGroupsForm *GroupsForm;
