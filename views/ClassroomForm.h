#pragma once

#include "data/Classroom.h"

#include <QWidget>
#include <optional>

class ClassroomModel;
class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class QListView;
class QMenu;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;

// The classroom as it is now: a tile for every student logged in at a workstation, by computer,
// with the latest practice run and today's runs, read again every few seconds on a connection of
// its own; a bar above sums the class up. One window, not modal, closing with its owner.
class ClassroomForm : public QWidget {
    Q_OBJECT
public:
    explicit ClassroomForm(QWidget *parent = nullptr);
    ~ClassroomForm() override;

    // The window if it has been opened.
    static ClassroomForm *instance();
    // Opens the window (once, owned by the given window) and brings it up.
    static ClassroomForm *showClassroom(QWidget *owner);

    QToolButton *btnRefresh;
    QSpinBox *spinInterval;
    QSpinBox *spinIdle;
    QLabel *lbState;
    QLabel *lbLoggedIn;
    QLabel *lbAverage;
    QLabel *lbIdle;
    QStackedWidget *Pages;
    QListView *lvSeats;
    QLabel *lbEmpty;
    QMenu *pmSeat;
    QAction *acProgress;
    QAction *acShowInList;
    ClassroomModel *model;

    // Reads the classroom now; while a read runs, another follows it.
    void reload();
    // Waiting while the database is switched off (a restore).
    bool paused() const;
    const classroom::Summary &summary() const { return m_summary; }
    std::optional<qint64> currentStudent() const;
    void setCurrentStudent(qint64 idStudent);
    // The progress chart of the student of the current tile.
    void showProgress();
    // Asks for the student of the current tile in the main window's list of students.
    void showSeatInList();
    void showSeatMenu(const QPoint &pos);

    // The user's settings, in the Options section: seconds between readings, minutes without a run
    // that make a student idle.
    static int refreshInterval();
    static int idleMinutes();

Q_SIGNALS:
    void showInList(qint64 idStudent);

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QHBoxLayout *makeToolBar();
    QFrame *makeSummaryBar();
    void makeSeats();
    void makeSeatMenu();
    void connectCommands();
    void fitTheScreen(QWidget *parent);
    void readingFinished(const classroom::Reading &reading);
    void databaseSwitched(bool on);
    void showSummary();
    void storeSettings();
    QSize roomFor(int columns, int rows) const;

    classroom::Reader *m_reader;
    QTimer *m_timer;
    classroom::Summary m_summary;
    bool m_again = false;
};
