#pragma once

#include "platform/grid/FilterPopup.h"
#include "platform/grid/GridFooter.h"
#include "platform/grid/GridHeader.h"
#include "platform/grid/GridTree.h"
#include "platform/grid/GroupByBox.h"
#include "platform/lists/GridModel.h"
#include "platform/lists/GridOptions.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLabel;

class QPushButton;

namespace grid {

// One data-aware table view: columns bound by field name, sorting, grouping, filtering, a summary
// footer, selection and in-place editing; its state survives tab changes and re-reads of the data.
// Its parts (header, group-by box, rows, footer, filter drop-down) read the model and ask the view
// for changes by signals.
class GridView : public QWidget {
    Q_OBJECT
public:
    explicit GridView(const QString &name, QWidget *parent = nullptr);

    ColumnSpec &addColumn(const QString &fieldName, const QString &caption, int width, int minWidth = 20);
    ColumnSpec *column(const QString &fieldName);
    void setSummary(const QString &fieldName, Summary kind);
    // Shows what was changed in the column specs (captions, items).
    void refreshColumns();
    void setImages(const ui::ImageList *images) { m_model->setImages(images); }
    void setDataModel(db::DataSetModel *model);
    db::DataSetModel *dataModel() const { return m_model->source(); }
    db::DataSet *dataSet() const { return m_model->dataSet(); }
    GridModel *gridModel() const { return m_model; }
    GridTree *tree() const { return m_tree; }
    GridHeader *header() const { return m_header; }
    GroupByBox *groupByBox() const { return m_groupBox; }
    GridFooter *footer() const { return m_footer; }
    QWidget *filterBar() const { return m_filterBar; }
    QPushButton *filterClearButton() const { return m_filterClear; }

    const ViewOptions &optionsView() const { return m_view; }
    void setOptionsView(const ViewOptions &o);
    const SelectionOptions &optionsSelection() const { return m_selection; }
    void setOptionsSelection(const SelectionOptions &o);
    const DataOptions &optionsData() const { return m_data; }
    void setOptionsData(const DataOptions &o);

    // Sorting and grouping by field name.
    void setSortOrder(const QString &fieldName, bool ascending, bool add = false);
    void clearSorting();
    void groupBy(const QString &fieldName, int level, bool ascending = true);
    void ungroup(const QString &fieldName);
    // Sorting and grouping by model column, as the header and the group-by box ask for them.
    void toggleSort(int column, bool add);
    void sortColumn(int column, std::optional<bool> ascending);
    void groupByColumn(int column, int level);
    void ungroupLevel(int level);
    void moveGroupLevel(int from, int to);
    void toggleGroupOrder(int level);
    void setFilterValues(const QString &fieldName, const QStringList &allowed);
    void clearFilter();
    // Opens the header's filter drop-down for a column (as the header button does).
    void showFilterPopup(int column);
    FilterPopup *filterPopup() const { return m_popup; }

    // Columns: shown or hidden by the user, fitted to their contents, and their widths now.
    void setColumnHidden(int column, bool hidden);
    bool isColumnShown(int column) const;
    void fitColumn(int column);
    int columnWidth(int column) const;
    // The header's context menu for a column (as a right click on the header opens it).
    QMenu *showHeaderMenu(int column, const QPoint &globalPos);
    QMenu *headerMenu() const { return m_headerMenu; }

    // The focused record, or -1.
    int focusedRecord() const;
    void focusRecord(int record);
    // The rows the view lists (group rows, and the rows of open groups), in display order.
    std::vector<QModelIndex> listedRows() const;
    bool isRowSelected(const QModelIndex &row) const;
    // A row's display texts in the columns shown, in the header's order; a group row's label goes
    // in its first cell.
    QStringList rowTexts(const QModelIndex &row) const;
    // Selected records in display order; a selected group row stands for every record under it.
    std::vector<int> selectedRecords() const;
    void selectAll();
    // The data controller: append a record, delete the focused record or every record of a group.
    void appendRecord();
    void deleteFocused();
    void editFocusedColumn(const QString &fieldName);
    void commitEditor() { m_tree->commitEditor(); }
    void discardEditor() { m_tree->discardEditor(); }

Q_SIGNALS:
    void layoutChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void saveState(bool renumbering = false);
    void restoreState();
    void applyColumnLayout();
    void layoutColumns();
    int indentOf(int column) const;
    int roomForColumns() const;
    void columnResized(int column, int newSize);
    void applySelectionMode();
    void updateFilterBar();
    void updateTreePosition();
    void syncCursor();
    void restoreSelection();
    std::vector<int> shownColumns() const; // data columns shown, in the header's order
    int editColumn() const;                // the column the cursor takes to a new row
    // Runs a record command of the keyboard; what the data module refuses is shown, not thrown.
    void runRecordCommand(const std::function<void()> &command);

    QString m_name;
    GridModel *m_model;
    GridTree *m_tree;
    GridHeader *m_header;
    GroupByBox *m_groupBox;
    GridFooter *m_footer;
    QWidget *m_filterBar;
    QLabel *m_filterLabel;
    QPushButton *m_filterClear;
    QPointer<FilterPopup> m_popup;
    QPointer<QMenu> m_headerMenu;
    ViewOptions m_view;
    SelectionOptions m_selection;
    DataOptions m_data;
    // Per model column: the width given by the design or the user; with auto-width a share.
    std::vector<int> m_widths;
    QSet<int> m_hidden; // columns the user hid
    bool m_layingOut = false;
    QList<QStringList> m_expanded;
    // Kept across a rebuild: the selected rows (by record, or by bookmark across a re-read, or all
    // of them), and across a re-read the scroll position.
    std::vector<int> m_selectedRecords;
    std::vector<db::DataSet::Bookmark> m_selected;
    bool m_allSelected = false;
    QPoint m_scroll{-1, -1};
    bool m_syncing = false;
};

} // namespace grid
