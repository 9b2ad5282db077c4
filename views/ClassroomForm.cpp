/*
 * Shows the students at workstations as a grid of tiles under a summary bar and keeps it up to
 * date. reload starts a reading in m_reader, whose finished signal leads to readingFinished; that
 * fills the tiles and the summary and then starts the single-shot timer for the next reload. The
 * refresh button, F5, a new idle limit, a show event and a database switched on again enter at
 * reload too, and a request the reader refuses is kept in m_again. Hiding the window or switching
 * the database off stops the timer. There is one shared window, found through TheForm.
 */
#include "views/ClassroomForm.h"

#include "common/Exceptions.h"
#include "data/DataModule.h"
#include "data/Images.h"
#include "data/PrgReg.h"
#include "platform/db/DisplayFormat.h"
#include "views/ClassroomModel.h"
#include "views/ProgressChartForm.h"
#include "views/SeatDelegate.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Becomes null by itself when the form is destroyed, for instance with its owner, so showClassroom
// then builds a new one. Closing only hides the form, and it is used again.
QPointer<ClassroomForm> TheForm;

const QString Options = QStringLiteral("Options");
const QString IntervalKey = QStringLiteral("ClassroomRefreshInterval");
const QString IdleKey = QStringLiteral("ClassroomIdleMinutes");
constexpr int DefaultInterval = 5, MostInterval = 60;
constexpr int DefaultIdle = 5, MostIdle = 120;
// Between two tiles.
constexpr int Gap = 6;
constexpr int ClassSize = 30;

// Falls back to def when the key cannot be opened, and brings a stored number into 1..most: with
// most 60, a stored 0 gives 1 and 500 gives 60. UserReg is shared, so its key is closed before and
// after.
int storedSetting(const QString &key, int def, int most)
{
    UserReg->closeKey();
    int value = def;
    if (UserReg->openKeyReadOnly(TPrgReg::ProductKey)) value = UserReg->readInteger(Options, key, def);
    UserReg->closeKey();
    return std::clamp(value, 1, most);
}

QSpinBox *spinBox(QWidget *parent, const char *name, int most, int value, const QString &suffix)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(1, most);
    box->setValue(value);
    box->setSuffix(suffix);
    // An entry left outside the range becomes the nearest bound instead of going back to the
    // previous value.
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

// The order of the steps counts: the menu and the connections need the list from makeSeats, and
// fitTheScreen measures the finished layout.
ClassroomForm::ClassroomForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ClassroomForm"));
    setWindowTitle(tr("Classroom"));
    setWindowIcon(DM->ilMain.image(ImageClassroom));
    QHBoxLayout *bar = makeToolBar();
    QFrame *summaryBar = makeSummaryBar();
    makeSeats();
    auto *layout = new QVBoxLayout(this);
    // roomFor takes layout items 0 and 1 to be the tool bar and the summary bar; whoever adds a
    // row above the tiles must change it as well.
    layout->addLayout(bar);
    layout->addWidget(summaryBar);
    layout->addWidget(Pages, 1);
    makeSeatMenu();
    connectCommands();
    // It goes when its owner does, not when that is only minimized.
    if (parent) parent->installEventFilter(this);
    // Fills the three labels before the first reading has come back.
    showSummary();
    fitTheScreen(parent);
    TheForm = this;
}

// Refresh, the two settings and the state of the reading.
QHBoxLayout *ClassroomForm::makeToolBar()
{
    btnRefresh = new QToolButton(this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setText(tr("&Refresh"));
    btnRefresh->setToolTip(tr("Read the classroom again now (F5)"));
    btnRefresh->setIcon(DM->ilMain.image(59));
    btnRefresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    spinInterval = spinBox(this, "spinInterval", MostInterval, refreshInterval(), tr(" s"));
    spinIdle = spinBox(this, "spinIdle", MostIdle, idleMinutes(), tr(" min"));
    spinIdle->setToolTip(tr("A student without a practice run for this long is marked idle"));
    lbState = new QLabel(this);
    lbState->setObjectName(QStringLiteral("lbState"));
    // The label can show the text of a database error; as plain text, a "<" in it appears as it is
    // and is not taken for markup.
    lbState->setTextFormat(Qt::PlainText);

    auto *bar = new QHBoxLayout;
    bar->addWidget(btnRefresh);
    bar->addSpacing(12);
    auto *every = new QLabel(tr("Refresh &every"), this);
    // The buddy makes the label's underlined letter move the focus to the spin box.
    every->setBuddy(spinInterval);
    bar->addWidget(every);
    bar->addWidget(spinInterval);
    bar->addSpacing(12);
    auto *idleAfter = new QLabel(tr("&Idle after"), this);
    idleAfter->setBuddy(spinIdle);
    bar->addWidget(idleAfter);
    bar->addWidget(spinIdle);
    bar->addStretch(1);
    bar->addWidget(lbState);

    return bar;
}

// The class at a glance.
QFrame *ClassroomForm::makeSummaryBar()
{
    auto *summaryBar = new QFrame(this);
    summaryBar->setObjectName(QStringLiteral("SummaryBar"));
    summaryBar->setFrameShape(QFrame::StyledPanel);
    lbLoggedIn = new QLabel(summaryBar);
    lbLoggedIn->setObjectName(QStringLiteral("lbLoggedIn"));
    lbAverage = new QLabel(summaryBar);
    lbAverage->setObjectName(QStringLiteral("lbAverage"));
    lbIdle = new QLabel(summaryBar);
    lbIdle->setObjectName(QStringLiteral("lbIdle"));
    // Leaves a rim around the text when showSummary colours the background.
    lbIdle->setMargin(2);
    QFont strong = lbLoggedIn->font();
    strong.setBold(true);
    for (QLabel *l : {lbLoggedIn, lbAverage, lbIdle}) {
        l->setFont(strong);
        l->setTextFormat(Qt::PlainText);
    }
    auto *sums = new QHBoxLayout(summaryBar);
    sums->setContentsMargins(8, 4, 8, 4);
    sums->addWidget(lbLoggedIn);
    sums->addWidget(separator(summaryBar));
    sums->addWidget(lbAverage);
    sums->addWidget(separator(summaryBar));
    sums->addWidget(lbIdle);
    sums->addStretch(1);

    return summaryBar;
}

// A tile for every student at a workstation, or a word while there is none.
void ClassroomForm::makeSeats()
{
    model = new ClassroomModel(this);
    lvSeats = new QListView(this);
    lvSeats->setObjectName(QStringLiteral("lvSeats"));
    lvSeats->setViewMode(QListView::IconMode);
    lvSeats->setMovement(QListView::Static);
    // The tiles are laid out again when the window changes size; otherwise the number of columns
    // would stay as it was.
    lvSeats->setResizeMode(QListView::Adjust);
    lvSeats->setFlow(QListView::LeftToRight);
    lvSeats->setWrapping(true);
    // Lets the view work from one item's size instead of asking for each, which holds only while
    // the delegate gives all tiles the same size.
    lvSeats->setUniformItemSizes(true);
    lvSeats->setDragEnabled(false);
    lvSeats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSeats->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSeats->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lvSeats->setContextMenuPolicy(Qt::CustomContextMenu);
    lvSeats->setItemDelegate(new SeatDelegate(lvSeats));
    // The cell follows the list's font, and roomFor reads it back from here to size the window.
    lvSeats->setGridSize(SeatDelegate::tileSize(lvSeats->font()) + QSize(Gap, Gap));
    lvSeats->setModel(model);
    // Enter and the menu keys on a tile are handled in eventFilter.
    lvSeats->installEventFilter(this);
    lbEmpty = new QLabel(tr("Reading the classroom..."), this);
    lbEmpty->setObjectName(QStringLiteral("lbEmpty"));
    lbEmpty->setAlignment(Qt::AlignCenter);
    lbEmpty->setWordWrap(true);
    Pages = new QStackedWidget(this);
    Pages->addWidget(lvSeats);
    Pages->addWidget(lbEmpty);
    // The word is shown until a reading has brought students; readingFinished chooses the page
    // from then on.
    Pages->setCurrentWidget(lbEmpty);
}

void ClassroomForm::makeSeatMenu()
{
    pmSeat = new QMenu(this);
    pmSeat->setObjectName(QStringLiteral("pmSeat"));
    acProgress = pmSeat->addAction(DM->ilMain.image(ImageProgress), tr("&Progress"));
    acProgress->setObjectName(QStringLiteral("acProgress"));
    // Said in the menu; Enter on a tile does it.
    acProgress->setShortcut(QKeySequence(Qt::Key_Return));
    // In this context the shortcut answers only with the focus on a widget that has the action.
    // Only the menu has it, so Enter in the list is left to eventFilter.
    acProgress->setShortcutContext(Qt::WidgetShortcut);
    acShowInList = pmSeat->addAction(tr("Show in the &Students List"));
    acShowInList->setObjectName(QStringLiteral("acShowInList"));
    connect(acProgress, &QAction::triggered, this, &ClassroomForm::showProgress);
    connect(acShowInList, &QAction::triggered, this, &ClassroomForm::showSeatInList);
    connect(lvSeats, &QListView::customContextMenuRequested, this, &ClassroomForm::showSeatMenu);
    connect(lvSeats, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        // showProgress works on the current tile, so the one clicked must be made current first.
        lvSeats->setCurrentIndex(index);
        showProgress();
    });
}

void ClassroomForm::connectCommands()
{
    m_reader = new classroom::Reader(this);
    connect(m_reader, &classroom::Reader::finished, this, &ClassroomForm::readingFinished);
    m_timer = new QTimer(this);
    // Single-shot, so that no reading falls due while another is running; readingFinished starts
    // it again.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ClassroomForm::reload);
    connect(btnRefresh, &QToolButton::clicked, this, &ClassroomForm::reload);
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
            &ClassroomForm::reload);
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    // The spin boxes got their stored values before this connection was made, so opening the
    // window does not write the settings back.
    connect(spinInterval, &QSpinBox::valueChanged, this, [this] {
        storeSettings();
        // A waiting timer starts over with the new interval: going from 60 s to 5 s, the next
        // reading comes 5 s after the change. If a reading is under way, readingFinished picks up
        // the new value itself.
        if (m_timer->isActive()) m_timer->start(spinInterval->value() * 1000);
    });
    // The marks follow a new limit at once.
    connect(spinIdle, &QSpinBox::valueChanged, this, [this] {
        storeSettings();
        reload();
    });
    connect(DM, &TDM::databaseSwitched, this, &ClassroomForm::databaseSwitched);
}

// Room for a class of thirty, in as many columns as the screen takes, up to six.
void ClassroomForm::fitTheScreen(QWidget *parent)
{
    const QRect screen = (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    int columns = 6;
    // Stops at one column even if that is too wide; the resize below then limits the window to the
    // screen.
    while (columns > 1 && roomFor(columns, 1).width() > screen.width())
        --columns;
    // The rows are rounded up: thirty tiles in 6 columns take 35 / 6 = 5 rows, in 4 columns 33 / 4
    // = 8.
    const QSize room = roomFor(columns, (ClassSize + columns - 1) / columns);
    // Less a title bar, which the screen's geometry does not count.
    resize(std::min(room.width(), screen.width()), std::min(room.height(), screen.height() - 40));
}

ClassroomForm::~ClassroomForm() = default;

ClassroomForm *ClassroomForm::instance()
{
    return TheForm.data();
}

// A form that already exists is brought to the front where it stands; owner counts only when a new
// one is built.
ClassroomForm *ClassroomForm::showClassroom(QWidget *owner)
{
    ClassroomForm *form = TheForm.data();
    if (!form) {
        form = new ClassroomForm(owner);
        // Over the window it belongs to, on its screen.
        if (owner) {
            const QRect screen = owner->screen()->availableGeometry();
            QRect r = form->frameGeometry();
            r.moveCenter(owner->geometry().center());
            // For a window larger than the screen the upper bound would fall below the lower one,
            // which std::clamp does not allow. std::max makes them equal, and the window starts at
            // the screen's left or top edge.
            form->move(
                std::clamp(r.left(), screen.left(), std::max(screen.left(), screen.right() - r.width())),
                std::clamp(r.top(), screen.top(), std::max(screen.top(), screen.bottom() - r.height())));
        }
    }
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

// The window size that shows this many tiles without scrolling. It needs the layout and the list's
// grid size to be set already.
QSize ClassroomForm::roomFor(int columns, int rows) const
{
    const QSize cell = lvSeats->gridSize();
    const int frame = 2 * lvSeats->frameWidth() + Gap;
    const QMargins m = contentsMargins() + layout()->contentsMargins();
    // Two spacings, because the layout has three items: bars of 30 and 26 with a spacing of 6 take
    // 30 + 26 + 12 = 68.
    const int above = layout()->itemAt(0)->sizeHint().height() + layout()->itemAt(1)->sizeHint().height() +
                      2 * layout()->spacing();
    return {columns * cell.width() + frame + m.left() + m.right(),
            rows * cell.height() + frame + above + m.top() + m.bottom()};
}

int ClassroomForm::refreshInterval()
{
    return storedSetting(IntervalKey, DefaultInterval, MostInterval);
}

int ClassroomForm::idleMinutes()
{
    return storedSetting(IdleKey, DefaultIdle, MostIdle);
}

// Writes both values whichever of the two was changed.
void ClassroomForm::storeSettings()
{
    UserReg->closeKey();
    // A key that cannot be written keeps the values for this window only, without a word.
    try {
        if (UserReg->OpenKeyAccess(TPrgReg::ProductKey, true, RegIniFile::KEY_ALL_ACCESS)) {
            UserReg->writeInteger(Options, IntervalKey, spinInterval->value());
            UserReg->writeInteger(Options, IdleKey, spinIdle->value());
        }
    } catch (const ERegistryException &) {
    }
    UserReg->closeKey();
}

// False also when DM is null, so reload tests DM separately.
bool ClassroomForm::paused() const
{
    return DM && !DM->databaseOn();
}

void ClassroomForm::reload()
{
    // Nothing reaches for a database that a restore may be replacing, nor reads for a hidden window.
    if (!DM || paused() || !isVisible()) return;
    // A reading asked for by hand replaces the one the timer was waiting for; readingFinished
    // begins a new wait.
    m_timer->stop();
    // Refused requests merge into one: pressing F5 three times during a reading leads to a single
    // further reading.
    if (!m_reader->start(DM->dbMain.location(), DM->dbMain.busyRule(), spinIdle->value())) m_again = true;
}

void ClassroomForm::readingFinished(const classroom::Reading &reading)
{
    // To the second, without the long format's time zone.
    const QLocale locale;
    const QString at = locale.toString(
        reading.at.time(), locale.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed());
    if (!reading.error.isEmpty()) {
        // The tiles stay as last read; the next reading may well work.
        lbState->setText(tr("Not read at %1: %2").arg(at, reading.error.section(QLatin1Char('\n'), 0, 0)));
        lbState->setToolTip(db::richTextOf(reading.error));
    } else {
        model->setSeats(reading.seats, reading.at);
        m_summary = reading.summary;
        showSummary();
        lbEmpty->setText(tr("Nobody is logged in at a workstation."));
        // The cast gives both branches one type, since a label and a list view have no common
        // pointer type of their own.
        Pages->setCurrentWidget(reading.seats.isEmpty() ? static_cast<QWidget *>(lbEmpty) : lvSeats);
        // A tile is always current, so the keys have somewhere to start.
        if (!lvSeats->currentIndex().isValid() && model->rowCount() > 0)
            lvSeats->setCurrentIndex(model->index(0));
        // The duration is mentioned only from one second up: 2340 ms is shown as 2.3 s.
        lbState->setText(reading.elapsedMs >= 1000
                             ? tr("Updated at %1 (the reading took %2 s)")
                                   .arg(at, locale.toString(reading.elapsedMs / 1000.0, 'f', 1))
                             : tr("Updated at %1").arg(at));
        lbState->setToolTip(QString());
    }
    if (m_again) {
        // Cleared before reload, which may set it again. This comes after a failed reading as
        // well, so a kept request is not lost with it.
        m_again = false;
        reload();
        return;
    }
    // The next reading counts from the end of this one: a slow database is never read twice at once.
    if (isVisible() && !paused()) m_timer->start(spinInterval->value() * 1000);
}

// Switching on while the window is hidden reads nothing; the next show event does it. Switching
// off leaves the last tiles in place.
void ClassroomForm::databaseSwitched(bool on)
{
    if (on) {
        reload();
        return;
    }
    m_timer->stop();
    // Otherwise a request from before the switch could cause one more reading afterwards.
    m_again = false;
    m_reader->release();
    lbState->setText(tr("Paused while the database is switched off"));
    lbState->setToolTip(QString());
}

void ClassroomForm::showSummary()
{
    const QLocale locale;
    lbLoggedIn->setText(tr("%1 logged in").arg(m_summary.loggedIn));
    // An empty average means there are no runs to speak of. The accuracy can be missing on its own
    // and is then shown as a dash.
    if (m_summary.averageCpm) {
        const QString cpm = locale.toString(qRound(*m_summary.averageCpm));
        const QString accuracy = m_summary.averageAccuracy
                                     ? locale.toString(*m_summary.averageAccuracy, 'f', 1)
                                     : QStringLiteral("–");
        lbAverage->setText(
            m_summary.runs == 1
                ? tr("Today's runs: %1 CPM, %2% accuracy on average (1 run)").arg(cpm, accuracy)
                : tr("Today's runs: %1 CPM, %2% accuracy on average (%n runs)", nullptr, m_summary.runs)
                      .arg(cpm, accuracy));
    } else {
        lbAverage->setText(tr("Today's runs: none yet"));
    }
    lbIdle->setText(tr("%1 idle").arg(m_summary.idle));
    // Idle students stand out here as their tiles do.
    lbIdle->setAutoFillBackground(m_summary.idle > 0);
    // Starts from the form's own palette each time, so the idle colours vanish when the count
    // returns to 0. Black text goes with the idle colour because a dark theme's text may be light.
    QPalette pal = palette();
    if (m_summary.idle > 0) {
        pal.setColor(QPalette::Window, SeatDelegate::idleColor());
        pal.setColor(QPalette::WindowText, Qt::black);
    }
    lbIdle->setPalette(pal);
}

std::optional<qint64> ClassroomForm::currentStudent() const
{
    const QModelIndex i = lvSeats->currentIndex();
    if (!i.isValid()) return std::nullopt;
    return model->seat(i.row()).idStudent;
}

// A student without a tile leaves the current one as it is.
void ClassroomForm::setCurrentStudent(qint64 idStudent)
{
    const int row = model->rowOfStudent(idStudent);
    if (row >= 0) lvSeats->setCurrentIndex(model->index(row));
}

void ClassroomForm::showProgress()
{
    const QModelIndex i = lvSeats->currentIndex();
    if (!i.isValid()) return;
    const classroom::Seat &s = model->seat(i.row());
    // The chart belongs to the main window, as when it opens from a list; the tiles are practice runs.
    ProgressChartForm::ShowChart(progress::Subject{s.idStudent, s.idGroup},
                                 parentWidget() ? parentWidget() : this, progress::Source::Practice);
}

// Only the id is sent out; finding the student in the list is up to whoever is connected to the
// signal.
void ClassroomForm::showSeatInList()
{
    if (const std::optional<qint64> id = currentStudent()) Q_EMIT showInList(*id);
}

void ClassroomForm::showSeatMenu(const QPoint &pos)
{
    // A click beside the tiles keeps the current one, and the menu then acts on that. With no
    // current tile there is no menu.
    if (const QModelIndex at = lvSeats->indexAt(pos); at.isValid()) lvSeats->setCurrentIndex(at);
    if (!lvSeats->currentIndex().isValid()) return;
    pmSeat->popup(lvSeats->viewport()->mapToGlobal(pos));
}

void ClassroomForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Qt has already marked the window visible when this event arrives, so the test in reload lets
    // the reading through.
    reload();
}

void ClassroomForm::hideEvent(QHideEvent *e)
{
    // A reading under way is not stopped. If the window was closed meanwhile, readingFinished
    // still fills the tiles but starts no timer.
    m_timer->stop();
    QWidget::hideEvent(e);
}

bool ClassroomForm::eventFilter(QObject *watched, QEvent *e)
{
    // A spontaneous hide comes from the window system, as when the owner is minimized, and is let
    // pass. The event still goes on to the owner.
    if (watched == parentWidget() && e->type() == QEvent::Hide && !e->spontaneous()) close();
    if (watched == lvSeats && e->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            showProgress();
            // Consumed, so the list does not act on Enter as well.
            return true;
        }
        // The menu of the current tile, beside it, from the keyboard.
        if (key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            // The centre is in viewport coordinates, as showSeatMenu expects, and lies on the
            // current tile, so that tile stays current.
            if (lvSeats->currentIndex().isValid())
                showSeatMenu(lvSeats->visualRect(lvSeats->currentIndex()).center());
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}
