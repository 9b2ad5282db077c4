/*
 * Draws the progress chart window: one student's speed and accuracy over time, or the students of
 * a group side by side. Every change of tab, source, period or subject ends in reload, which
 * clears both result records, reads the one for the current tab through DM and builds a new chart,
 * or shows a message when there is nothing to draw. Pages holds both outcomes, so one of them is
 * in sight at a time, and export and print are enabled only with a chart. Titles and file names
 * come from the records, so these must be filled before setChart or showEmpty runs.
 */
#include "views/ProgressChartForm.h"

#include "common/Exceptions.h"
#include "common/OutputFile.h"
#include "data/DataModule.h"
#include "platform/db/DisplayFormat.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/PrintDialog.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QImageWriter>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace {
// Turns null by itself when the window is destroyed, for example together with its owner, so
// ShowChart then builds a new one instead of using a dead pointer.
QPointer<ProgressChartForm> TheForm;

// Room above the highest value, so the top point is not on the frame.
double ceilingFor(double value)
{
    // The axis ends on a round number at least a tenth above the value. 180 gives 198, step 10, so
    // 200; 300 gives 330, step 50, so 350; 0 still gives an axis up to 10.
    const double top = std::max(10.0, value * 1.1);
    const double step = top > 200 ? 50 : top > 50 ? 10 : 5;
    return std::ceil(top / step) * step;
}

// The axis is made without a parent; the chart owns it once addAxis is called.
QValueAxis *valueAxis(const QString &title, double low, double high)
{
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(low, high);
    // Whole numbers: the same in every language.
    axis->setLabelFormat(QStringLiteral("%.0f"));
    // Six ticks make five equal parts: 0 to 200 is labelled 0, 40, 80, 120, 160, 200.
    axis->setTickCount(6);
    return axis;
}

// Takes the finished bytes in one piece. Opening, writing all of them and committing must each
// succeed, or EInOutError carries the file name and the reason to the caller.
void writeFile(const QString &fileName, const QByteArray &bytes)
{
    OutputFile file(fileName);
    if (!file.open() || file.write(bytes) != bytes.size() || !file.commit())
        throw EInOutError(ProgressChartForm::tr("Cannot write %1: %2").arg(fileName, file.errorString()));
}
} // namespace

ProgressChartForm::ProgressChartForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ProgressChartForm"));
    setWindowTitle(tr("Progress"));
    resize(820, 600);

    tbMode = new QTabBar(this);
    tbMode->setObjectName(QStringLiteral("tbMode"));
    tbMode->addTab(tr("&Student"));
    tbMode->addTab(tr("&Group"));
    tbMode->setDrawBase(false);
    cbSource = new QComboBox(this);
    cbSource->setObjectName(QStringLiteral("cbSource"));
    // The item data holds the enum value. Reading and choosing a source go by this data, not by
    // position, so the entries may be reordered.
    cbSource->addItem(tr("Results"), int(progress::Source::Results));
    cbSource->addItem(tr("Practice runs"), int(progress::Source::Practice));
    cbPeriod = new QComboBox(this);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    cbPeriod->addItem(tr("Last month"), int(progress::Period::LastMonth));
    cbPeriod->addItem(tr("This term"), int(progress::Period::Term));
    cbPeriod->addItem(tr("All"), int(progress::Period::All));
    // Unlike the lookups by data, this start value goes by position: index 2 is "All" and has to
    // follow if the entries move.
    cbPeriod->setCurrentIndex(2);
    btnExport = new QToolButton(this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setText(tr("&Export..."));
    btnExport->setToolTip(tr("Save the chart as a PNG or SVG picture or a PDF document"));
    btnExport->setIcon(QIcon::fromTheme(QStringLiteral("document-save-as")));
    btnExport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnPrint = new QToolButton(this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setText(tr("&Print..."));
    btnPrint->setIcon(QIcon::fromTheme(QStringLiteral("document-print")));
    btnPrint->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    auto *bar = new QHBoxLayout;
    bar->addWidget(tbMode);
    bar->addSpacing(12);
    auto *from = new QLabel(tr("&From:"), this);
    from->setBuddy(cbSource);
    bar->addWidget(from);
    bar->addWidget(cbSource);
    auto *period = new QLabel(tr("P&eriod:"), this);
    period->setBuddy(cbPeriod);
    bar->addWidget(period);
    bar->addWidget(cbPeriod);
    bar->addStretch(1);
    bar->addWidget(btnExport);
    bar->addWidget(btnPrint);
    btnClose = new QToolButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setText(tr("&Close"));
    btnClose->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(btnClose);
    connect(btnClose, &QToolButton::clicked, this, &QWidget::close);
    // A plain QWidget has no Escape handling of its own as a QDialog has, so both keys are bound
    // here.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    ChartView = new QChartView(this);
    ChartView->setObjectName(QStringLiteral("ChartView"));
    ChartView->setRenderHint(QPainter::Antialiasing);
    lbEmpty = new QLabel(this);
    lbEmpty->setObjectName(QStringLiteral("lbEmpty"));
    lbEmpty->setAlignment(Qt::AlignCenter);
    lbEmpty->setWordWrap(true);
    // Its messages carry names from the database.
    lbEmpty->setTextFormat(Qt::PlainText);
    lbEmpty->setMargin(24);
    QFont big = lbEmpty->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    lbEmpty->setFont(big);
    lbEmpty->setStyleSheet(QStringLiteral("color: palette(mid)"));
    // A class of thirty needs a row for every name: a tall chart scrolls rather than hiding names.
    saChart = new QScrollArea(this);
    saChart->setObjectName(QStringLiteral("saChart"));
    // The chart fills the visible area until its minimum height is larger; then the area scrolls.
    // showGroup raises that minimum and showStudent takes it back to 0.
    saChart->setWidgetResizable(true);
    saChart->setFrameShape(QFrame::NoFrame);
    saChart->setWidget(ChartView);
    Pages = new QStackedWidget(this);
    Pages->addWidget(saChart);
    Pages->addWidget(lbEmpty);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(Pages, 1);

    // Connected only after the tabs and boxes are filled: adding the first entry already emits a
    // change, and reload needs Pages and the labels to exist. A change that arrives here counts as
    // the user's choice, so chooseMode will not undo it.
    connect(tbMode, &QTabBar::currentChanged, this, [this] {
        m_groupChosenForMe = false;
        reload();
    });
    connect(cbSource, &QComboBox::currentIndexChanged, this, &ProgressChartForm::reload);
    connect(cbPeriod, &QComboBox::currentIndexChanged, this, &ProgressChartForm::reload);
    connect(btnExport, &QToolButton::clicked, this, &ProgressChartForm::btnExportClick);
    connect(btnPrint, &QToolButton::clicked, this, &ProgressChartForm::btnPrintClick);
    // F5 here reads again as well, as it does in the main window.
    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, this, &ProgressChartForm::reload);
    // A hidden window skips the reading. Nothing stale comes back, because ShowChart reloads
    // before it shows the window.
    connect(DM, &TDM::dataRefreshed, this, [this] {
        if (isVisible()) reload();
    });
    TheForm = this;
}

ProgressChartForm::~ProgressChartForm() = default;

// Null before the first opening and after the window is destroyed. A window that was closed but
// still exists is returned too, so a result does not mean it is visible.
ProgressChartForm *ProgressChartForm::instance()
{
    return TheForm.data();
}

ProgressChartForm *ProgressChartForm::ShowChart(const progress::Subject &subject, QWidget *owner,
                                                std::optional<progress::Source> source)
{
    // An existing window is used again, and the owner passed in then has no effect.
    ProgressChartForm *form = TheForm.data();
    if (!form) {
        form = new ProgressChartForm(owner);
        // Over the window it belongs to, not in a corner of the screen.
        if (owner) form->move(owner->geometry().center() - form->rect().center());
    }
    if (source) {
        // Without the blocker the change of source would start a reload for the old subject,
        // followed by the real one below.
        const QSignalBlocker block(form->cbSource);
        form->cbSource->setCurrentIndex(form->cbSource->findData(int(*source)));
    }
    form->m_subject = subject;
    // The tab has to be settled before reload, which decides by it what to read.
    form->chooseMode();
    form->reload();
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

// Both callers reload right afterwards, so the tab's signal is held back to avoid reading twice.
// From the Student tab, a subject with only a group switches to Group and sets the flag; the next
// subject with a student switches back. If the user clicked Group, the flag is false and the tab
// stays. A subject with both leaves the Student tab as it is.
void ProgressChartForm::chooseMode()
{
    // A group on its own (the list of groups) shows the group; the next student shows the student
    // again, unless the user chose the group.
    const QSignalBlocker block(tbMode);
    if (!m_subject.student && m_subject.group && mode() == Mode::Student) {
        setMode(Mode::Group);
        m_groupChosenForMe = true;
    } else if (m_subject.student && m_groupChosenForMe) {
        setMode(Mode::Student);
        m_groupChosenForMe = false;
    }
}

ProgressChartForm::Mode ProgressChartForm::mode() const
{
    // Any index other than 1, also -1 for no tab, counts as Student.
    return tbMode->currentIndex() == 1 ? Mode::Group : Mode::Student;
}

void ProgressChartForm::setMode(Mode mode)
{
    // Called without a signal blocker, a real change of tab runs the same handler as a click: it
    // reloads and counts as the user's choice. Setting the tab already shown does nothing.
    tbMode->setCurrentIndex(mode == Mode::Group ? 1 : 0);
}

void ProgressChartForm::Follow(const progress::Subject &subject)
{
    // An empty subject keeps the last chart in place instead of replacing it with a message.
    if (subject == m_subject || subject.empty()) return;
    m_subject = subject;
    chooseMode();
    reload();
}

bool ProgressChartForm::showsEmptyState() const
{
    return Pages->currentWidget() == lbEmpty;
}

QChart *ProgressChartForm::chart() const
{
    return ChartView->chart();
}

QString ProgressChartForm::periodText() const
{
    // Each text begins with a space, so it can follow runsText directly: "results" and " this
    // term" give "results this term". "All" gives an empty text, which showStudent also takes as
    // the sign that no longer period can be offered.
    switch (progress::Period(cbPeriod->currentData().toInt())) {
    case progress::Period::LastMonth:
        return tr(" in the last month");
    case progress::Period::Term:
        return tr(" this term");
    case progress::Period::All:
        return QString();
    }
    return QString();
}

QString ProgressChartForm::runsText(bool none) const
{
    // Other languages change the words after "no": "no results" has texts of its own.
    const bool results = progress::Source(cbSource->currentData().toInt()) == progress::Source::Results;
    // The second argument of tr is a context for translators: it makes a separate entry although
    // the English words are the same.
    if (none) return results ? tr("results", "has no") : tr("practice runs", "has no");
    return results ? tr("results") : tr("practice runs");
}

void ProgressChartForm::reload()
{
    // Both records are cleared, so the one for the other tab never keeps an earlier subject and a
    // message does not name the previous student in the window title.
    m_student = progress::StudentChart{};
    m_group = progress::GroupChart{};
    // A database that is busy or gone is said in the window; the lists go on.
    try {
        readAndShow();
    } catch (const std::exception &e) {
        // The error may come after a record was filled, for example while drawing. Clearing again
        // keeps the title at plain "Progress" and the getters empty.
        m_student = progress::StudentChart{};
        m_group = progress::GroupChart{};
        showEmpty(tr("The progress could not be read:\n\n%1").arg(exceptionMessage(e)));
    }
}

// Each path ends in exactly one of showEmpty, showStudent or showGroup. Errors are left to reload,
// which catches them.
void ProgressChartForm::readAndShow()
{
    const auto source = progress::Source(cbSource->currentData().toInt());
    const auto period = progress::Period(cbPeriod->currentData().toInt());
    if (mode() == Mode::Student) {
        if (!m_subject.student) {
            showEmpty(tr("Choose a student in a list to see their progress."));
            return;
        }
        m_student = DM->studentProgress(*m_subject.student, source, period);
        showStudent();
        return;
    }
    std::optional<qint64> group = m_subject.group;
    // On the Group tab a subject may carry only a student; the group is then looked up. No group
    // from the lookup is taken to mean that the student is gone.
    if (!group && m_subject.student) {
        group = DM->groupOfStudent(*m_subject.student);
        if (!group) {
            showEmpty(tr("This student is no longer in the database."));
            return;
        }
    }
    if (!group) {
        showEmpty(tr("Choose a group or a student in a list to see the group's progress."));
        return;
    }
    m_group = DM->groupProgress(*group, source, period);
    showGroup();
}

void ProgressChartForm::showEmpty(const QString &text)
{
    lbEmpty->setText(text);
    Pages->setCurrentWidget(lbEmpty);
    // The previous chart stays in ChartView behind the message, so these buttons would otherwise
    // save or print something that is not on the screen.
    btnExport->setEnabled(false);
    btnPrint->setEnabled(false);
    // A subject that exists but has no runs is still named in the title; one that was not found or
    // not read is not.
    const bool named = mode() == Mode::Student ? m_student.found : m_group.found;
    setWindowTitle(named ? tr("Progress - %1").arg(chartTitle()) : tr("Progress"));
}

void ProgressChartForm::setChart(QChart *chart)
{
    // On the first call this is the empty chart that QChartView creates for itself, so that one is
    // freed as well.
    QChart *old = ChartView->chart();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    ChartView->setChart(chart);
    // The view does not free a chart it no longer shows.
    if (old && old != chart) delete old;
    Pages->setCurrentWidget(saChart);
    btnExport->setEnabled(true);
    btnPrint->setEnabled(true);
    setWindowTitle(tr("Progress - %1").arg(chartTitle()));
}

QString ProgressChartForm::chartTitle() const
{
    // Reads the record of the current tab, giving "name (group)" for a student and the bare name
    // for a group. The text is plain; the chart titles pass it through richTextOf.
    return mode() == Mode::Student ? QStringLiteral("%1 (%2)").arg(db::isolated(m_student.name),
                                                                   db::isolated(m_student.groupName))
                                   : db::isolated(m_group.name);
}

void ProgressChartForm::showStudent()
{
    // The checks run from the general to the particular: student gone, no runs in the period, then
    // the chart. Past the second check there is at least one point, which first() and last() rely
    // on.
    const progress::StudentChart &s = m_student;
    if (!s.found) {
        showEmpty(tr("This student is no longer in the database."));
        return;
    }
    if (s.points.isEmpty()) {
        // With a limited period the advice is to choose a longer one; with "All" that would not
        // help, so it says how runs come to appear.
        const QString next =
            periodText().isEmpty()
                ? tr("They appear here once %1 has typed them on a workstation.").arg(db::isolated(s.name))
                : tr("Choose a longer period to see earlier ones.");
        showEmpty(
            tr("%1 has no %2%3 yet.\n\n%4").arg(db::isolated(s.name), runsText(true), periodText(), next));
        return;
    }
    // Takes back the height a large group may have left, or a single student's chart would scroll
    // for no reason.
    ChartView->setMinimumHeight(0);
    auto *chart = new QChart;
    // A chart reads its titles and names as rich text.
    chart->setTitle(
        db::richTextOf(tr("%1: speed and accuracy, %2%3").arg(chartTitle(), runsText(), periodText())));
    auto *cpm = new QLineSeries;
    cpm->setName(tr("characters per minute"));
    // Hundreds of practice runs: a line, their points would cover it.
    const bool points = s.points.size() <= 60;
    cpm->setPointsVisible(points);
    auto *average = new QLineSeries;
    average->setName(tr("average of the last %1").arg(progress::AverageWindow));
    auto *accuracy = new QLineSeries;
    accuracy->setName(tr("accuracy %"));
    accuracy->setPointsVisible(points);
    // Start values that any point can replace: the highest speed sets the left axis, the lowest
    // accuracy the bottom of the right one.
    double top = 0, lowAccuracy = 100;
    // cpmAverage is read with the index of points, so the two lists must be equally long. The x
    // values are milliseconds since the epoch, as QDateTimeAxis expects.
    for (qsizetype i = 0; i < s.points.size(); ++i) {
        const double x = double(s.points[i].when.toMSecsSinceEpoch());
        cpm->append(x, s.points[i].cpm);
        average->append(x, s.cpmAverage[i]);
        accuracy->append(x, s.points[i].accuracy);
        top = std::max(top, s.points[i].cpm);
        lowAccuracy = std::min(lowAccuracy, s.points[i].accuracy);
    }
    // The points must be in time order, since the first and the last set the range of the axis.
    QDateTime first = s.points.first().when, last = s.points.last().when;
    // One day or one run: a span to draw it in.
    if (first.secsTo(last) < 3600) {
        // Twelve hours are added on each side: a single run at 10:00 is drawn in the middle of a
        // span from 22:00 the day before to 22:00 that day.
        first = first.addSecs(-12 * 3600);
        last = last.addSecs(12 * 3600);
    }
    chart->addSeries(cpm);
    chart->addSeries(average);
    QLineSeries *group = nullptr;
    // A level line made of two points at the ends of the time range, so it has to come after the
    // widening above. It counts towards the top as well, or a group faster than the student would
    // run out of the chart.
    if (s.groupCpm) {
        group = new QLineSeries;
        group->setName(tr("group average"));
        group->append(double(first.toMSecsSinceEpoch()), *s.groupCpm);
        group->append(double(last.toMSecsSinceEpoch()), *s.groupCpm);
        top = std::max(top, *s.groupCpm);
        chart->addSeries(group);
    }
    chart->addSeries(accuracy);
    // Read back after addSeries, because the chart's theme gives the series its colour at that
    // moment; only the width is changed here.
    QPen pen = average->pen();
    pen.setWidthF(3);
    average->setPen(pen);
    if (group) {
        QPen dashed(QColor(0x55, 0x55, 0x55));
        dashed.setStyle(Qt::DashLine);
        dashed.setWidthF(1.5);
        group->setPen(dashed);
    }

    auto *time = new QDateTimeAxis;
    time->setFormat(QLocale().dateFormat(QLocale::ShortFormat));
    time->setRange(first, last);
    // One run gives 2 ticks, four give 4, thirty give 6; an axis needs at least two.
    time->setTickCount(std::clamp(int(s.points.size()), 2, 6));
    QValueAxis *speed = valueAxis(tr("characters per minute"), 0, ceilingFor(top));
    // Leaves at least 5 points below the lowest accuracy and rounds down to a ten: 93.4 gives
    // 88.4, so 80; 97 gives 90. A very low 3 would give -10 and is held at 0.
    const double accuracyFloor = std::max(0.0, std::floor((lowAccuracy - 5) / 10) * 10);
    QValueAxis *percent = valueAxis(tr("accuracy %"), accuracyFloor, 100);
    // An axis must belong to the chart before a series can be attached to it, as must the series
    // itself.
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(speed, Qt::AlignLeft);
    chart->addAxis(percent, Qt::AlignRight);
    for (QLineSeries *line : {cpm, average, group})
        if (line) {
            line->attachAxis(time);
            line->attachAxis(speed);
        }
    // Accuracy shares the time axis but has its own scale on the right; on the speed scale a
    // change of a few percent would hardly show.
    accuracy->attachAxis(time);
    accuracy->attachAxis(percent);
    setChart(chart);
}

void ProgressChartForm::showGroup()
{
    const progress::GroupChart &g = m_group;
    if (!g.found) {
        showEmpty(tr("This group is no longer in the database."));
        return;
    }
    if (g.students.isEmpty()) {
        showEmpty(tr("%1 has no students yet.").arg(db::isolated(g.name)));
        return;
    }
    // Students without any run would leave only empty rows, so a message takes the place of the
    // chart.
    if (g.withRuns() == 0) {
        showEmpty(tr("No one in %1 has %2%3 yet.").arg(db::isolated(g.name), runsText(true), periodText()));
        return;
    }
    auto *chart = new QChart;
    chart->setTitle(db::richTextOf(tr("%1: the students side by side, slowest first (%2%3)")
                                       .arg(chartTitle(), runsText(), periodText())));
    auto *latest = new QBarSet(tr("latest CPM"));
    auto *best = new QBarSet(tr("best CPM"));
    auto *accuracy = new QScatterSeries;
    accuracy->setName(tr("latest accuracy %"));
    accuracy->setMarkerSize(10);
    accuracy->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    accuracy->setColor(QColor(0xcc, 0x33, 0x33));
    accuracy->setBorderColor(QColor(0x88, 0x22, 0x22));
    // Horizontal bars keep the names readable; the first (slowest) student is drawn at the top.
    QStringList names;
    double top = 0, lowAccuracy = 100;
    const qsizetype n = g.students.size();
    // Category 0 lies at the bottom, so the list is walked from its end. With three students,
    // index 2 goes to row 0 and index 0 to row 2, at the top.
    for (qsizetype i = n - 1; i >= 0; --i) {
        const progress::StudentSummary &s = g.students[i];
        *latest << s.latestCpm;
        *best << s.bestCpm;
        // A student without runs keeps a row, marked "(none)", and has values in both bar sets.
        // Every set needs one value for each name, or the bars would slip to other students' rows.
        QString label = db::richTextOf(s.runs > 0 ? s.name : tr("%1 (none)").arg(s.name));
        // Categories are told apart by their text: a second student of the same name gets an
        // invisible difference, or the axis would draw both on one row.
        while (names.contains(label))
            label += QChar(0x200B);
        names << label;
        // No accuracy mark is drawn without a run, and such a student does not influence either
        // scale.
        if (s.runs == 0) continue;
        // The y value is the row of the same student's name: the category's position, counted from
        // the bottom.
        accuracy->append(s.latestAccuracy, double(n - 1 - i));
        top = std::max(top, s.bestCpm);
        lowAccuracy = std::min(lowAccuracy, s.latestAccuracy);
    }
    auto *bars = new QHorizontalBarSeries;
    bars->append(best);
    bars->append(latest);
    chart->addSeries(bars);
    chart->addSeries(accuracy);
    auto *students = new QBarCategoryAxis;
    students->append(names);
    students->setTruncateLabels(false);
    students->setGridLineVisible(false);
    // A name on every row: a class of thirty in a window of a usual size.
    if (n > 12) {
        // A font of 9 points becomes 7.2; one of 8 would become 6.4 and is held at 6.5.
        QFont small = students->labelsFont();
        small.setPointSizeF(std::max(6.5, small.pointSizeF() * 0.8));
        students->setLabelsFont(small);
    }
    // Measured after the font is settled, since the row height depends on it. Thirty students at a
    // font height of 14 need 30 * 20 + 200 = 800 pixels; in a lower window the area scrolls.
    ChartView->setMinimumHeight(int(n) * (QFontMetrics(students->labelsFont()).height() + 6) + 200);
    QValueAxis *speed = valueAxis(tr("characters per minute"), 0, ceilingFor(top));
    QValueAxis *percent =
        valueAxis(tr("accuracy %"), std::max(0.0, std::floor((lowAccuracy - 5) / 10) * 10), 100);
    chart->addAxis(students, Qt::AlignLeft);
    chart->addAxis(speed, Qt::AlignBottom);
    // Speed takes the bottom edge here, so accuracy gets the top one, each with its own scale
    // along the bars.
    chart->addAxis(percent, Qt::AlignTop);
    bars->attachAxis(students);
    bars->attachAxis(speed);
    accuracy->attachAxis(percent);
    accuracy->attachAxis(students);
    setChart(chart);
}

void ProgressChartForm::ExportChart(const QString &fileName)
{
    // The extension is compared in lower case, so "Chart.SVG" is an SVG too.
    const QString kind = QFileInfo(fileName).suffix().toLower();
    // The whole chart, including rows scrolled out of sight, because the scroll area stretches the
    // view to its full height.
    const QSize size = ChartView->size();
    // Everything is drawn into memory first, so an error while drawing is thrown before the target
    // file is opened.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (kind == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(), size));
        svg.setTitle(chartTitle());
        // Declared after the generator and so destroyed before it at the end of the block; the SVG
        // is complete by the time the buffer is read.
        QPainter p(&svg);
        ChartView->render(&p);
    } else if (kind == QLatin1String("pdf")) {
        QPdfWriter pdf(&buffer);
        pdf.setTitle(chartTitle());
        pdf.setPageOrientation(QPageLayout::Landscape);
        QPainter p(&pdf);
        // The empty source rectangle means the whole view. It is fitted to the page with its
        // proportions kept, so a tall group chart leaves space at the sides.
        ChartView->render(&p, QRectF(QPointF(), QSizeF(p.viewport().size())), QRect(), Qt::KeepAspectRatio);
    } else {
        // Drawn at twice the window's size, so it stays sharp in a document or on a projector.
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it needs a ground before anything is drawn on
        // it.
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&image);
            ChartView->render(&p, QRectF(image.rect()));
        }
        // Other picture formats work when Qt can write them; an unknown or missing extension gets
        // PNG data under the name as given.
        const QByteArray format = QImageWriter::supportedImageFormats().contains(kind.toLatin1())
                                      ? kind.toLatin1()
                                      : QByteArray("PNG");
        if (!image.save(&buffer, format.constData())) throw EInOutError(tr("Cannot draw the chart"));
    }
    buffer.close();
    writeFile(fileName, buffer.data());
}

// The page layout has to be set on the printer beforehand, as btnPrintClick does; here the view is
// only fitted to the page.
void ProgressChartForm::PrintChart(QPrinter &printer)
{
    QPainter p(&printer);
    ChartView->render(&p, QRectF(QPointF(), QSizeF(p.viewport().size())), QRect(), Qt::KeepAspectRatio);
}

void ProgressChartForm::btnExportClick()
{
    ui::FileRequest request;
    request.save = true;
    request.selectedFilter = tr("PNG Image (*.png)");
    request.filter =
        QStringList{request.selectedFilter, tr("SVG Drawing (*.svg)"), tr("PDF Document (*.pdf)")}.join(
            QLatin1String(";;"));
    request.defaultSuffix = QStringLiteral("png");
    // Characters that Windows does not allow in file names are taken out of the suggestion: a
    // group "7A/B" gives "7AB progress.png".
    request.fileName =
        tr("%1 progress.png").arg(chartTitle()).remove(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")));
    QString file = ui::fileDialog(request, this);
    if (file.isEmpty()) return;
    // ExportChart picks the format by the extension, so a bare name needs one: "chart" with the
    // SVG filter becomes "chart.svg", and without a suffix from the filter "chart.png".
    if (QFileInfo(file).suffix().isEmpty()) {
        const QString chosen = ui::filterSuffix(request.selectedFilter);
        file += QLatin1Char('.') + (chosen.isEmpty() ? request.defaultSuffix : chosen);
    }
    // ExportChart throws to its caller; an exception must not escape from a slot into Qt's event
    // loop, so it ends here as a message.
    try {
        ExportChart(file);
    } catch (const std::exception &e) {
        ui::messageBox(ui::MsgKind::Error, exceptionMessage(e), ui::mbOK);
    }
}

void ProgressChartForm::btnPrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    // Name and orientation are set before the dialog opens, so it starts from them; cancelling
    // prints nothing.
    printer.setDocName(chartTitle());
    printer.setPageOrientation(QPageLayout::Landscape);
    if (!ui::printDialog(printer, this)) return;
    PrintChart(printer);
}
