/*
 * Opens the options dialog from the main window and compares three things: what the controls show,
 * what the config table and the user's "Options" hold afterwards, and what the refresh timer does.
 * Each test builds its own ConsoleFixture, puts any starting values in place and then goes through
 * withOptions(), which also checks that the dialog is destroyed after its answer. Stored values
 * are read back once the dialog has closed. Access rules live in the database and refresh and hint
 * settings with the user, so an OK writes to two places, and a test covers a failure between them.
 */
#include "app/Application.h"
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/PrgReg.h"
#include "platform/db/SchemaCheck.h"
#include "support/ELogger.h"
#include "support/ErrorForm.h"
#include "support/OptionsForm.h"
#include "tests/Language.h"
#include "tests/TestSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {
// This order is shared by ruleBoxes(), the digits of shownRules(), the lists from storedRules()
// and the indexes used in the tests. It differs from the screen, where the site box is above the
// help box.
const char *const Rules[] = {"course_enabled",  "exercises_enabled", "games_enabled",
                             "results_enabled", "options_enabled",   "students_enabled",
                             "help_enabled",    "site_enabled",      "allow_edit"};

// The rules' boxes in the order of the stored names.
QList<QCheckBox *> ruleBoxes(TOptionsForm &f)
{
    // Must stay parallel to Rules, entry by entry; a swapped pair would compare one rule's box
    // with another's value.
    return {f.cbCourseEnabled, f.cbExerciseEnabled, f.cbGameEnabled, f.cbResultsEnabled, f.cbOptionsEnabled,
            f.cbUsersEnabled,  f.cbHelpEnabled,     f.cbSiteEnabled, f.cbAllowEdit};
}

// One digit for each rule: "011111111" means that only the course box is unchecked.
QString shownRules(TOptionsForm &f)
{
    QString s;
    for (QCheckBox *b : ruleBoxes(f))
        s += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// "name=value" for each rule the table holds, in the rules' order.
QStringList storedRules(TestEnvironment &env)
{
    QStringList out;
    // One query for each name keeps the result in the order of Rules, whatever order the rows were
    // inserted in. A rule without a row gives an invalid value and is left out, so an untouched
    // table yields an empty list.
    for (const char *r : Rules) {
        const QVariant v = env.scalar(QStringLiteral("SELECT value FROM config WHERE param = '%1'").arg(r));
        if (v.isValid()) out << QString::fromLatin1(r) + QLatin1Char('=') + v.toString();
    }
    return out;
}

// The user's stored options, "<none>" for a value that is not there.
QString userValue(const char *ident)
{
    // UserReg is shared with the program, so a key left open is closed first, and the one opened
    // here is closed before returning.
    UserReg->closeKey();
    QString v = QStringLiteral("<none>");
    if (UserReg->openKeyReadOnly(TPrgReg::ProductKey))
        v = UserReg->readString(QStringLiteral("Options"), QString::fromLatin1(ident), v);
    UserReg->closeKey();
    return v;
}

// Opens the dialog by the tool button (or the menu) and hands it to the test while it is shown.
// Returns whether it was shown, the test's checks in it held, and it is gone afterwards.
[[nodiscard]] bool withOptions(TfmMain &main, const std::function<bool(TOptionsForm &)> &act,
                               bool byMenu = false)
{
    // A QPointer turns null when its object is destroyed, which is how the check at the end can
    // tell that the dialog is gone.
    QPointer<TOptionsForm> seen;
    const bool answered = answerModal(
        [&] {
            // Searching the menus for the action, instead of triggering it directly, also proves
            // that the menu offers it. If it is not there, nothing opens.
            if (byMenu) {
                for (QAction *menu : main.menuBar()->actions())
                    for (QAction *a : menu->menu()->actions())
                        if (a == main.action(QStringLiteral("acOptions"))) a->trigger();
            } else {
                QTest::mouseClick(toolButton(main, "acOptions"), Qt::LeftButton);
            }
        },
        [&](QWidget &dialog) {
            seen = qobject_cast<TOptionsForm *>(&dialog);
            QX_VERIFY2(seen, "the dialog is not the options");
            QX_VERIFY(seen->isVisible());
            return act(*seen);
        });
    // Handles events still pending from the closing before the pointer is examined.
    QCoreApplication::processEvents();
    QX_VERIFY2(seen.isNull(), "the dialog outlived its answer");
    return answered;
}
} // namespace

class TestOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedRulesShownAndWritten_data();
    void storedRulesShownAndWritten();
    void layoutCaptionsAndTabOrder_data();
    void layoutCaptionsAndTabOrder();
    void keysPressOnlyTheFocusedButton();
    void okAppliesRefreshSettings();
    void failedWriteStillClosesWithOK();
};

// The rows describe how values are read and written. A missing rule counts as true, as do '1' and,
// for allow_edit, 'TRUE'; 'yes' and 'False' count as false. On OK the rules are written as true or
// false, but allow_edit as 1.
void TestOptions::storedRulesShownAndWritten_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("user"); // "ident=value" in the user's "Options"
    QTest::addColumn<QString>("close");    // ok, cancel, closebox
    QTest::addColumn<QString>("shown");    // the nine boxes, '1' checked
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("tips");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("userAfter"); // AutoRefresh, RefreshInterval, ShowTipsOnStartup

    const QStringList allTrue{"course_enabled=true",  "exercises_enabled=true", "games_enabled=true",
                              "results_enabled=true", "options_enabled=true",   "students_enabled=true",
                              "help_enabled=true",    "site_enabled=true",      "allow_edit=1"};
    // With no user values the interval is 45 and the hint box is unchecked. Once the user has some
    // value but none for the hints, as in the rows below, the box is checked.
    QTest::newRow("fresh table, no user key")
        << "" << QStringList{} << "ok"
        << "111111111" << 45 << false << allTrue << QStringList{"0", "45", "0"};
    QStringList capitals = allTrue;
    QTest::newRow("allow_edit in capitals")
        << "INSERT INTO config VALUES ('allow_edit', 'TRUE');" << QStringList{"AutoRefresh=1"} << "ok"
        << "111111111" << 45 << true << allTrue << QStringList{"1", "45", "1"};
    QStringList yes = allTrue;
    // Index 0 is course_enabled: 'yes' is shown unchecked, and OK then writes that state as false.
    yes[0] = "course_enabled=false";
    QTest::newRow("yes is not true") << "INSERT INTO config VALUES ('course_enabled', 'yes');"
                                     << QStringList{"RefreshInterval=30", "ShowTipsOnStartup=0"} << "ok"
                                     << "011111111" << 30 << false << yes << QStringList{"0", "30", "0"};
    // Shown as 011011111: course 'yes' gives 0, exercises has no row and gives 1, games '1' gives
    // 1, results 'False' gives 0, and the rest give 1.
    const QString mixed = "INSERT INTO config VALUES ('course_enabled', 'yes'), ('games_enabled', '1'), "
                          "('results_enabled', 'False'), ('allow_edit', 'TRUE');";
    // Just the four inserted rows with their spelling untouched, which shows that neither defaults
    // nor normal forms are written without an OK.
    const QStringList mixedStored{"course_enabled=yes", "games_enabled=1", "results_enabled=False",
                                  "allow_edit=TRUE"};
    // The stored 90 is shown as 60, the top of the range, yet stays 90 because Cancel writes
    // nothing.
    QTest::newRow("cancel stores nothing")
        << mixed << QStringList{"RefreshInterval=90"} << "cancel"
        << "011011111" << 60 << true << mixedStored << QStringList{"<none>", "90", "<none>"};
    QTest::newRow("close box stores nothing")
        << mixed << QStringList{"AutoRefresh=1"} << "closebox"
        << "011011111" << 45 << true << mixedStored << QStringList{"1", "<none>", "<none>"};
    // OK rewrites every rule in its own form, and an interval outside the range at its nearest end.
    QStringList rewritten = allTrue;
    // Indexes 0 and 3 are course and results, the two that were shown unchecked. Games goes from
    // '1' to true and allow_edit from 'TRUE' to 1.
    rewritten[0] = "course_enabled=false";
    rewritten[3] = "results_enabled=false";
    QTest::newRow("ok rewrites everything")
        << mixed << QStringList{"AutoRefresh=1", "RefreshInterval=90", "ShowTipsOnStartup=0"} << "ok"
        << "011011111" << 60 << false << rewritten << QStringList{"1", "60", "0"};
    // The stored 2 is raised to 5 when shown, and OK stores the 5. AutoRefresh was missing and is
    // written as 0.
    QTest::newRow("interval below the range")
        << "" << QStringList{"RefreshInterval=2"} << "ok"
        << "111111111" << 5 << true << allTrue << QStringList{"0", "5", "1"};
}

void TestOptions::storedRulesShownAndWritten()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, user);
    QFETCH(QString, close);
    QFETCH(QString, shown);
    QFETCH(int, interval);
    QFETCH(bool, tips);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, userAfter);
    ConsoleFixture c(setup);
    // The values are set after the fixture has built the main window, so the dialog must pick them
    // up later than that. Each entry is split at its first '=': "RefreshInterval=30" gives the
    // name and "30".
    for (const QString &kv : user)
        c.env.setUser(QStringLiteral("Options"), kv.section(QLatin1Char('='), 0, 0),
                      kv.section(QLatin1Char('='), 1));
    // Compared at the end for Cancel and the close box only, since OK may rightly start or stop
    // the timer.
    const bool timerWas = c.main->RefreshTimer->isActive();
    QVERIFY(withOptions(*c.main, [&](TOptionsForm &f) {
        QX_COMPARE(shownRules(f), shown);
        QX_COMPARE(f.spinRefreshInterval->value(), interval);
        QX_COMPARE(f.cbShowTipsOnStartup->isChecked(), tips);
        // The hint box is disabled but still takes part: its state is shown, and OK writes it
        // back.
        QX_VERIFY(!f.cbShowTipsOnStartup->isEnabled());
        if (close == QLatin1String("ok"))
            QTest::mouseClick(f.ButtonOK, Qt::LeftButton);
        else if (close == QLatin1String("cancel"))
            QTest::mouseClick(f.cxButton2, Qt::LeftButton);
        else
            f.close();
        return true;
    }));
    QCOMPARE(storedRules(c.env), stored);
    QCOMPARE(
        (QStringList{userValue("AutoRefresh"), userValue("RefreshInterval"), userValue("ShowTipsOnStartup")}),
        userAfter);
    if (close != QLatin1String("ok")) QCOMPARE(c.main->RefreshTimer->isActive(), timerWas);
}

void TestOptions::layoutCaptionsAndTabOrder_data()
{
    QTest::addColumn<bool>("polish");
    QTest::newRow("English") << false;
    QTest::newRow("Polish") << true;
}

void TestOptions::layoutCaptionsAndTabOrder()
{
    QFETCH(bool, polish);
    // Created before the fixture, so the main window and dialog are built in Polish, and destroyed
    // after it, as locals go in reverse order. For the English row it stays empty.
    std::unique_ptr<PolishInterface> language;
    if (polish) language = std::make_unique<PolishInterface>();
    ConsoleFixture c(QString{});
    // The final argument opens the dialog through the menu; the other tests use the tool button.
    QVERIFY(withOptions(
        *c.main,
        [&](TOptionsForm &f) {
            QX_COMPARE(f.windowTitle(), polish ? QStringLiteral("Opcje") : QStringLiteral("Options"));
            QX_COMPARE(f.size(), QSize(355, 442));
            // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
            QX_COMPARE(f.minimumSize(), f.maximumSize());
            // Over the middle of the main window.
            QX_VERIFY((f.frameGeometry().center() - c.main->frameGeometry().center()).manhattanLength() < 20);
            // One row for each control. Positions are relative to the control's parent, so {8, 16}
            // inside a group counts from the group's corner and not from the dialog's.
            struct Expected {
                QWidget *w;
                QRect geometry;
                const char *caption, *polish;
            };
            const Expected expected[] = {
                {f.GroupBox2,
                 {8, 8, 337, 73},
                 "Automatic Data Refreshing",
                 "Automatyczne odświeżanie danych"},
                {f.cbAutoRefresh,
                 {8, 16, 321, 21},
                 "Activate automatic refreshing",
                 "Włącz automatyczne odświeżanie"},
                {f.spinRefreshInterval, {32, 40, 57, 21}, "", ""},
                {f.Label1,
                 {99, 44, 230, 13},
                 "Refreshing interval in seconds",
                 "Odstęp odświeżania w sekundach"},
                {f.GroupBox1, {8, 88, 337, 257}, "Access Rules", "Zasady dostępu"},
                {f.Label2, {8, 16, 297, 13}, "Main Menu Active Options:", "Aktywne pozycje menu głównego:"},
                {f.cbCourseEnabled, {32, 32, 257, 21}, "Course", "Kurs"},
                {f.cbExerciseEnabled, {32, 56, 121, 21}, "Exercises", "Ćwiczenia"},
                {f.cbGameEnabled, {32, 80, 121, 21}, "Games", "Gry"},
                {f.cbResultsEnabled, {32, 104, 225, 21}, "Results", "Wyniki"},
                {f.cbOptionsEnabled, {32, 128, 233, 21}, "Options", "Opcje"},
                {f.cbUsersEnabled, {32, 152, 241, 21}, "Students", "Uczniowie"},
                {f.cbSiteEnabled, {32, 176, 265, 21}, "WWW", "WWW"},
                {f.cbHelpEnabled, {32, 200, 257, 21}, "Help", "Pomoc"},
                {f.cbAllowEdit,
                 {8, 224, 329, 21},
                 "Enable adding and removing students from a client computer",
                 "Zezwalaj na dodawanie i usuwanie uczniów na stanowiskach"},
                {f.GroupBox3, {8, 352, 337, 49}, "Other", "Inne"},
                {f.cbShowTipsOnStartup,
                 {8, 20, 321, 21},
                 "Show hint of the day on startup",
                 "Pokazuj poradę dnia przy uruchomieniu"},
                {f.ButtonOK, {176, 408, 75, 25}, "OK", "OK"},
                {f.cxButton2, {272, 408, 75, 25}, "Cancel", "Anuluj"},
            };
            for (const Expected &e : expected) {
                QX_COMPARE(e.w->geometry(), e.geometry);
                // Stays null for the spin box, which is none of the three types below; a null
                // QString equals the empty caption in its row.
                QString caption;
                if (auto *g = qobject_cast<QGroupBox *>(e.w)) caption = g->title();
                if (auto *b = qobject_cast<QAbstractButton *>(e.w)) caption = b->text();
                if (auto *l = qobject_cast<QLabel *>(e.w)) caption = l->text();
                // Decoded as UTF-8 because the Polish captions contain letters outside Latin-1.
                QX_COMPARE(caption, QString::fromUtf8(polish ? e.polish : e.caption));
                // Whole captions, whatever the system's font.
                if (qobject_cast<QCheckBox *>(e.w) || qobject_cast<QLabel *>(e.w))
                    QX_VERIFY2(e.w->sizeHint().width() <= e.geometry.width(), e.caption);
            }
            // These are the limits to which the stored values 2 and 90 are brought in the table
            // above.
            QX_COMPARE(f.spinRefreshInterval->minimum(), 5);
            QX_COMPARE(f.spinRefreshInterval->maximum(), 60);
            // Tab goes through the rules (client editing first), the refresh box (interval first),
            // the buttons; the hint box is disabled and so left out.
            const QList<QWidget *> order{
                f.cbAllowEdit,      f.cbCourseEnabled,     f.cbExerciseEnabled, f.cbGameEnabled,
                f.cbResultsEnabled, f.cbOptionsEnabled,    f.cbUsersEnabled,    f.cbSiteEnabled,
                f.cbHelpEnabled,    f.spinRefreshInterval, f.cbAutoRefresh,     f.ButtonOK,
                f.cxButton2};
            // The loop starts at 1 because the first control gets the focus directly; twelve Tabs
            // then visit the others, and one more must come back to the start.
            f.cbAllowEdit->setFocus();
            for (int i = 1; i < order.size(); ++i) {
                // The dialog is asked for its focus widget, not the application, so the walk does
                // not depend on the window being active.
                QTest::keyClick(f.focusWidget(), Qt::Key_Tab);
                QWidget *focus = f.focusWidget();
                // The spin box's own line edit holds the focus for it.
                if (focus && focus->parentWidget() == f.spinRefreshInterval) focus = f.spinRefreshInterval;
                QX_COMPARE(focus, order[i]);
            }
            QTest::keyClick(f.focusWidget(), Qt::Key_Tab);
            QX_COMPARE(f.focusWidget(), f.cbAllowEdit);
            // Only looked at: closed without an answer.
            f.done(QDialog::Rejected);
            return true;
        },
        true));
}

void TestOptions::keysPressOnlyTheFocusedButton()
{
    ConsoleFixture c(QString{});
    // Esc does nothing; Enter on a check box or in the interval does nothing; Enter on Cancel
    // closes without storing.
    QVERIFY(withOptions(*c.main, [&](TOptionsForm &f) {
        // In a QDialog Enter presses the default button from any field, so neither button may be
        // one if only the focused button is to react.
        QX_VERIFY(!f.ButtonOK->isDefault() && !f.cxButton2->isDefault());
        f.cbCourseEnabled->setFocus();
        // The box starts checked because the table is empty. Unchecking it leaves a real change
        // that Cancel has to drop.
        QTest::keyClick(f.cbCourseEnabled, Qt::Key_Space);
        QX_VERIFY(!f.cbCourseEnabled->isChecked());
        // Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad; both are tried.
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(f.cbCourseEnabled, Qt::Key(key));
            QX_VERIFY(f.isVisible());
        }
        f.spinRefreshInterval->setFocus();
        // The key goes to the inner line edit, which is where a user's typing in the spin box
        // arrives.
        QTest::keyClick(f.spinRefreshInterval->findChild<QLineEdit *>(), Qt::Key_Return);
        QX_VERIFY(f.isVisible());
        f.cxButton2->setFocus();
        QTest::keyClick(f.cxButton2, Qt::Key_Return);
        QX_VERIFY(!f.isVisible());
        return true;
    }));
    // Not even the defaults may be written; a single stored rule would fail this.
    QVERIFY(storedRules(c.env).isEmpty());
    // Enter on OK stores.
    QVERIFY(withOptions(*c.main, [&](TOptionsForm &f) {
        // Differs from the default of true, so the stored false can only come from this dialog.
        f.cbCourseEnabled->setChecked(false);
        f.ButtonOK->setFocus();
        // Sent with the keypad modifier, as Qt reports the real key.
        QTest::keyClick(f.ButtonOK, Qt::Key_Enter, Qt::KeypadModifier);
        return true;
    }));
    // value(0) gives an empty string for an empty list, so a missing write fails the comparison
    // instead of reading past the end.
    QCOMPARE(storedRules(c.env).value(0), QStringLiteral("course_enabled=false"));
}

void TestOptions::okAppliesRefreshSettings()
{
    ConsoleFixture c(QString{});
    // Starting from a stopped timer shows that it is the OK below that starts it.
    QVERIFY(!c.main->RefreshTimer->isActive());
    // A typed interval below the range is held to it when the focus leaves the box.
    QVERIFY(withOptions(*c.main, [&](TOptionsForm &f) {
        QTest::mouseClick(f.cbAutoRefresh, Qt::LeftButton);
        QLineEdit *edit = f.spinRefreshInterval->findChild<QLineEdit *>();
        f.spinRefreshInterval->setFocus();
        // Selecting the text first makes the typed digit replace the 45 instead of being added to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("3"));
        // The click moves the focus to OK, so the 3 must have become 5 before the values are
        // stored.
        QTest::mouseClick(f.ButtonOK, Qt::LeftButton);
        return true;
    }));
    QCOMPARE(userValue("RefreshInterval"), QStringLiteral("5"));
    QVERIFY(c.main->RefreshTimer->isActive());
    // The setting is in seconds and the timer in milliseconds: 5 becomes 5000, and 20 further down
    // becomes 20000.
    QCOMPARE(c.main->RefreshTimer->interval(), 5000);
    QVERIFY(c.main->action(QStringLiteral("acAutoRefresh"))->isChecked());
    // Typed within the range, and the timer follows.
    QVERIFY(withOptions(*c.main, [&](TOptionsForm &f) {
        // This second dialog must start from what the first one stored, not from the defaults.
        QX_COMPARE(f.spinRefreshInterval->value(), 5);
        QX_VERIFY(f.cbAutoRefresh->isChecked());
        QLineEdit *edit = f.spinRefreshInterval->findChild<QLineEdit *>();
        f.spinRefreshInterval->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("20"));
        QTest::mouseClick(f.ButtonOK, Qt::LeftButton);
        return true;
    }));
    // The timer is already running here, so this checks that a new interval reaches a live timer.
    QCOMPARE(c.main->RefreshTimer->interval(), 20000);
}

void TestOptions::failedWriteStillClosesWithOK()
{
    // The database refuses one rule: the ones before it stay stored, the rest and the user's values
    // are not written, the error is reported, and the dialog still ends with OK.
    ConsoleFixture c{QString()};
    // The trigger stands in for a failing disk; the console would refuse a database that has one.
    db::setSharedSchema(QString());
    // The same refusal in two dialects: PostgreSQL needs a function behind the trigger, while
    // SQLite raises the error inside it. Both react only to an insert of results_enabled, fourth
    // in Rules, so three rules are written before it.
    QVERIFY(c.env.sql(
        testOnServer()
            ? QStringLiteral("CREATE FUNCTION refuse_results() RETURNS trigger LANGUAGE plpgsql AS $$ "
                             "BEGIN IF NEW.param = 'results_enabled' THEN RAISE EXCEPTION "
                             "'results are locked'; END IF; RETURN NEW; END $$; "
                             "CREATE TRIGGER refuse_results BEFORE INSERT ON config FOR EACH ROW "
                             "EXECUTE FUNCTION refuse_results();")
            : QStringLiteral("CREATE TRIGGER refuse_results BEFORE INSERT ON config WHEN NEW.param = "
                             "'results_enabled' BEGIN SELECT RAISE(ABORT, 'results are locked'); END;")));
    AppLogger = new TfmELogger;
    QTemporaryDir logs;
    // The slash is added because path() returns the directory without one. The directory deletes
    // itself and its contents when logs goes out of scope.
    AppLogger->LogDir = logs.path() + QLatin1Char('/');
    AppLogger->LogFile = QStringLiteral("console.log");
    QString shown;
    // Gives the test access to the error form, so the message put before the user can be read and
    // compared later.
    TErrorForm::modalSeam = [&shown](TErrorForm &f) { shown = f.ErrMsgLabel->text(); };
    // Stored meanwhile by another hand: OK's re-read of the refresh settings picks it up.
    c.env.setUser(QStringLiteral("Options"), QStringLiteral("AutoRefresh"), QStringLiteral("1"));
    QVERIFY(!c.main->RefreshTimer->isActive());
    QVERIFY(withOptions(*c.main, [&](TOptionsForm &f) {
        // The box is unchecked while the stored value is 1, so the timer's state afterwards tells
        // which of the two was used.
        f.cbAutoRefresh->setChecked(false);
        QTest::mouseClick(f.ButtonOK, Qt::LeftButton);
        return true;
    }));
    // Looks for the text raised by the trigger: the database's own reason must reach the user.
    QVERIFY2(shown.contains(QStringLiteral("results are locked")), qPrintable(shown));
    QCOMPARE(storedRules(c.env),
             (QStringList{"course_enabled=true", "exercises_enabled=true", "games_enabled=true"}));
    QCOMPARE(userValue("RefreshInterval"), QStringLiteral("<none>"));
    // The unchecked box was never stored, so the timer runs on the AutoRefresh=1 that was read
    // back.
    QVERIFY(c.main->RefreshTimer->isActive());
    // The seam refers to the local variable shown, and AppLogger is global, so both are cleared
    // before the function ends and its locals disappear.
    TErrorForm::modalSeam = nullptr;
    delete AppLogger;
    AppLogger = nullptr;
}

// Written out instead of QTEST_MAIN because the tests run under QxApplication. The exit code is
// nonzero when a test has failed.
int main(int argc, char **argv)
{
    QxApplication app(argc, argv);
    TestOptions t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_options.moc"
