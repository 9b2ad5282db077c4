#include "platform/grid/GridExport.h"

#include "common/Exceptions.h"
#include "platform/export/ReportWriter.h"
#include "platform/grid/GridView.h"
#include "platform/lists/MessageBox.h"
#include "platform/lists/ModelExport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressDialog>

namespace grid {

ExportTable exportTable(const GridView &view, const QString &title)
{
    // The shown columns in the header's order, as wide as on the screen.
    std::vector<int> columns, widths;
    for (int v = 0; v < view.header()->count(); ++v) {
        const int c = view.header()->logicalIndex(v);
        if (c == GridModel::IndicatorColumn || view.header()->isSectionHidden(c)) continue;
        columns.push_back(c);
        widths.push_back(view.columnWidth(c));
    }
    return exportTable(*view.gridModel(), columns, widths, view.optionsView().footer, title);
}

namespace {
// Modal, so that nothing changes the list while the report reads it, yet answering: the window's
// value is set at every page, which lets the events run once it is shown.
class ReportProgressWindow : public ExportProgress {
public:
    bool confirmPages(int pages) override
    {
        if (pages <= QuietReportPages) return true;
        m_long = true;
        return ui::messageBox(
                   ui::MsgKind::Confirmation,
                   QCoreApplication::translate("grid", "The report has %L1 pages. Write it anyway?")
                       .arg(pages),
                   ui::mbYes | ui::mbNo) == ui::mbYes;
    }
    bool progress(int done, int total) override
    {
        if (!m_window) {
            m_window = std::make_unique<QProgressDialog>(QApplication::activeWindow());
            m_window->setWindowTitle(ui::applicationTitle());
            m_window->setWindowModality(Qt::ApplicationModal);
            m_window->setAutoReset(false);
            m_window->setRange(0, total);
            // A report the user agreed to wait for shows its pages at once; a shorter one only
            // once it looks long.
            if (m_long) m_window->setMinimumDuration(0);
        }
        m_window->setLabelText(
            QCoreApplication::translate("grid", "Writing the report: page %L1 of %L2").arg(done).arg(total));
        m_window->setValue(done);
        return !m_window->wasCanceled();
    }

private:
    bool m_long = false;
    std::unique_ptr<QProgressDialog> m_window;
};
} // namespace

std::unique_ptr<ExportProgress> reportProgressWindow()
{
    return std::make_unique<ReportProgressWindow>();
}

} // namespace grid
