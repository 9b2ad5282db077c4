#pragma once

#include "data/Progress.h"

#include <QWidget>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;

// The progress of the student under the cursor (speed and accuracy over time) or of the students of
// a group side by side. One window, not modal; it follows the lists' cursor while it is open.
class ProgressChartForm : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Student, Group };

    explicit ProgressChartForm(QWidget *parent = nullptr);
    ~ProgressChartForm() override;

    // The window if it has been opened.
    static ProgressChartForm *instance();
    // Opens the window (once, owned by the given window) on the subject and brings it up; with a
    // source, on that one.
    static ProgressChartForm *ShowChart(const progress::Subject &subject, QWidget *owner,
                                        std::optional<progress::Source> source = std::nullopt);

    QTabBar *tbMode;
    QComboBox *cbSource;
    QComboBox *cbPeriod;
    QToolButton *btnExport;
    QToolButton *btnPrint;
    QToolButton *btnClose;
    QStackedWidget *Pages;
    QScrollArea *saChart;
    QChartView *ChartView;
    QLabel *lbEmpty;

    Mode mode() const;
    void setMode(Mode mode);
    const progress::Subject &subject() const { return m_subject; }
    // Shows another subject; the same one is not read again. A subject without a student shows
    // the group.
    void Follow(const progress::Subject &subject);
    // Reads the data again and draws the chart.
    void reload();
    bool showsEmptyState() const;
    QChart *chart() const;
    const progress::StudentChart &studentChart() const { return m_student; }
    const progress::GroupChart &groupChart() const { return m_group; }

    // Writes the chart as a picture: .png, .svg or .pdf by the name's extension.
    void ExportChart(const QString &fileName);
    void PrintChart(QPrinter &printer);
    void btnExportClick();
    void btnPrintClick();

private:
    void readAndShow();
    void chooseMode();
    void showStudent();
    void showGroup();
    void showEmpty(const QString &text);
    void setChart(QChart *chart);
    QString periodText() const;
    // What the chart shows, results or practice runs; none: the words after "has no".
    QString runsText(bool none = false) const;
    QString chartTitle() const;

    progress::Subject m_subject;
    progress::StudentChart m_student;
    progress::GroupChart m_group;
    // The group tab was taken because the cursor was on a group, not by the user.
    bool m_groupChosenForMe = false;
};
