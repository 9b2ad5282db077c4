/*
 * Builds message forms with CreateMsgForm, or runs them through MsgDlg and MsgDlgPos, and checks
 * button order, sizes, captions, keys and results. Tests that only look at layout own the form and
 * never show it. Tests that need an answer go through answerMessage(), which takes one function
 * that opens the dialog and another that acts on it while it is up; the result is compared once
 * the call has returned. Metrics recomputes the expected distances from the font, so layout checks
 * hold no font-dependent pixel counts. ButtonWidths and the application title are shared by the
 * whole run, so a test that changes them can affect later ones.
 */
#include "app/MsgDialog.h"
#include "platform/lists/MessageBox.h"
#include "tests/Language.h"
#include "tests/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

namespace {
// Answers the message that open() shows.
[[nodiscard]] bool answerMessage(const std::function<void()> &open,
                                 const std::function<bool(TMessageForm &)> &answer)
{
    // The lambda returns bool, so it uses the QX_ checks: QVERIFY leaves with a bare return on
    // failure and would not compile here.
    return answerModal(open, [&](QWidget &dialog) {
        auto *form = qobject_cast<TMessageForm *>(&dialog);
        QX_VERIFY2(form, "the dialog is no message");
        return answer(*form);
    });
}

// Names the buttons from left to right. findChildren() follows the object tree, not the screen,
// hence the sort by x; y is ignored, so this expects a single row. Object names are used because
// they stay the same in every language, unlike captions.
QStringList buttonNames(TMessageForm &f)
{
    QList<QPushButton *> buttons = f.findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    QStringList names;
    for (QPushButton *b : buttons)
        names << b->objectName();
    return names;
}

// Converts dialog units to pixels. A horizontal unit is a quarter of the average letter width X, a
// vertical one an eighth of the font height Y. With X = 7 and Y = 16 the margins are 14 and 16
// pixels and the spacings 18 and 20.
struct Metrics {
    int X, Y;
    Metrics()
    {
        // The font is looked up by class name because message boxes may have a different one from
        // other widgets. The application object must exist by now.
        const QFontMetrics fm(QApplication::font("QMessageBox"));
        // The average over 52 letters is cut to a whole pixel: a total width of 370 gives 7.
        X = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
        Y = fm.height();
    }
    // Rounds to the nearest integer, halves away from zero: mulDiv(10, 7, 4) is 17.5 and gives 18,
    // where plain integer division would give 17. Layout checks compare exactly, so one pixel
    // matters.
    static int mulDiv(int a, int b, int c) { return int(std::lround(double(a) * b / c)); }
    int hMargin() const { return mulDiv(8, X, 4); }
    int vMargin() const { return mulDiv(8, Y, 8); }
    int hSpacing() const { return mulDiv(10, X, 4); }
    int vSpacing() const { return mulDiv(10, Y, 8); }
};
} // namespace

// QtTest runs the private slots in the order declared here. It calls a slot ending in _data first,
// to fill the table for the slot of the same name, so both names must change together.
class TestMsgDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buttons_data();
    void buttons();
    void results_data();
    void results();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void helpDoesNotClose();
    void longMessageWraps();
    void oneLineWithIcon();
    void tabsAreExpanded();
    void customKind();
    void position();
    void inPolish();
};

// The rows fix the order of preference for the two special buttons. The default is OK if present,
// then Yes, then Retry; the cancel button is Cancel, then No. An empty name means that the form
// has no such button.
void TestMsgDialog::buttons_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("cancelName");
    QTest::newRow("Yes only") << int(buttonBit(mbdYes)) << QStringList{"Yes"} << "Yes"
                              << "";
    QTest::newRow("OK, Cancel") << int(buttonBit(mbdCancel) | buttonBit(mbdOK)) << QStringList{"OK", "Cancel"}
                                << "OK"
                                << "Cancel";
    QTest::newRow("Yes, No") << int(buttonBit(mbdNo) | buttonBit(mbdYes)) << QStringList{"Yes", "No"} << "Yes"
                             << "No";
    QTest::newRow("Abort, Retry, Ignore")
        << int(buttonBit(mbdAbort) | buttonBit(mbdRetry) | buttonBit(mbdIgnore))
        << QStringList{"Abort", "Retry", "Ignore"} << "Retry"
        << "";
    // 0x7ff sets the lowest eleven bits, one for each name in the list. Yes and No are present
    // too, so this row shows that OK and Cancel win over them.
    QTest::newRow("all eleven") << 0x7ff
                                << QStringList{"Yes",    "No",  "OK",      "Cancel",   "Abort", "Retry",
                                               "Ignore", "All", "NoToAll", "YesToAll", "Help"}
                                << "OK"
                                << "Cancel";
}

void TestMsgDialog::buttons()
{
    QFETCH(int, buttons);
    QFETCH(QStringList, order);
    QFETCH(QString, defaultName);
    QFETCH(QString, cancelName);
    // The caller owns the form, and the unique_ptr deletes it even when a check returns early. The
    // form is not shown, so its layout must be complete when CreateMsgForm returns.
    std::unique_ptr<TMessageForm> f(CreateMsgForm(QStringLiteral("Text"), mtConfirmation, quint16(buttons)));
    QCOMPARE(buttonNames(*f), order);
    // In the English run the captions equal the object names, even NoToAll without spaces.
    // inPolish() covers the case where the two differ.
    for (QPushButton *b : f->findChildren<QPushButton *>())
        QCOMPARE(b->text(), b->objectName());
    // A null button becomes an empty string, so rows without a default or cancel button need no
    // separate branch.
    QCOMPARE(f->defaultButton ? f->defaultButton->objectName() : QString(), defaultName);
    QCOMPARE(f->cancelButton ? f->cancelButton->objectName() : QString(), cancelName);
    // Every button is as wide as the widest caption, and at least 50 dialog units.
    const Metrics m;
    const QList<QPushButton *> all = f->findChildren<QPushButton *>();
    for (QPushButton *b : all) {
        // Comparing each button with the first is enough to prove that all widths are equal.
        QCOMPARE(b->width(), all.first()->width());
        // With X = 7, 50 units are 87.5 and round to 88 pixels. The next check asks for the
        // caption's own width plus 8 pixels, and whichever is larger governs.
        QVERIFY(b->width() >= Metrics::mulDiv(50, m.X, 4));
        QVERIFY(b->width() >= QFontMetrics(f->font()).horizontalAdvance(b->text()) + 8);
        QCOMPARE(b->height(), Metrics::mulDiv(14, m.Y, 8));
    }
}

// Results are written as plain numbers, not as mr constants, so a change in the value handed to
// callers shows up here. Closing the window gives 2 even without a cancel button, while Escape in
// the same dialog gives no answer.
void TestMsgDialog::results_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    const int yes = buttonBit(mbdYes), yesNo = yes | buttonBit(mbdNo);
    const int okCancel = buttonBit(mbdOK) | buttonBit(mbdCancel);
    QTest::newRow("click Yes") << yes << "click Yes" << 6;
    QTest::newRow("close box, Yes only") << yes << "close" << 2;
    // The 6 comes from the click on Yes that follows in results(), after Escape has left the
    // dialog open.
    QTest::newRow("Escape, Yes only, then Yes") << yes << "Escape" << 6;
    QTest::newRow("Escape, Yes and No") << yesNo << "Escape" << 7;
    QTest::newRow("Enter, Yes and No") << yesNo << "Enter" << 6;
    QTest::newRow("Escape, OK and Cancel") << okCancel << "Escape" << 2;
    QTest::newRow("click OK") << okCancel << "click OK" << 1;
    QTest::newRow("click Retry") << int(buttonBit(mbdRetry)) << "click Retry" << 4;
    QTest::newRow("click YesToAll") << int(buttonBit(mbdYesToAll)) << "click YesToAll" << 10;
}

void TestMsgDialog::results()
{
    QFETCH(int, buttons);
    QFETCH(QString, action);
    QFETCH(int, result);
    // No row expects -1, so a call that never delivers an answer cannot pass by accident.
    int answered = -1;
    QVERIFY(answerMessage(
        [&] { answered = MsgDlg(QStringLiteral("Go on?"), mtConfirmation, quint16(buttons), 0); },
        [&](TMessageForm &f) {
            // The prefix "click " is six characters long, so "click YesToAll" leaves the object
            // name YesToAll.
            if (action.startsWith(QLatin1String("click "))) return clickButton(f, action.mid(6));
            if (action == QLatin1String("close")) {
                f.close();
            } else if (action == QLatin1String("Enter")) {
                // The key goes to the form itself, not to a focused button, so this covers the
                // form's own key handling. enterPressesTheFocusedButton() covers the path through
                // the focus.
                QTest::keyClick(&f, Qt::Key_Return);
            } else {
                QTest::keyClick(&f, Qt::Key_Escape);
                // Without a cancel button Escape does nothing; the dialog is still open.
                if (!f.cancelButton) {
                    QX_VERIFY2(f.isVisible(), "Escape closed the dialog");
                    return clickButton(f, QStringLiteral("Yes"));
                }
            }
            return true;
        }));
    QCOMPARE(answered, result);
}

// The focus starts on the default button. With two buttons, Tab and Shift+Tab both reach the other
// one, and two Tabs come back round. With all eleven it goes from OK over Cancel to Abort.
void TestMsgDialog::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("result");
    const int yesNo = buttonBit(mbdYes) | buttonBit(mbdNo);
    const int okCancel = buttonBit(mbdOK) | buttonBit(mbdCancel);
    QTest::newRow("Yes, No: Enter") << yesNo << QStringList{} << "Yes" << int(mrYes);
    QTest::newRow("Yes, No: Tab, Enter") << yesNo << QStringList{"Tab"} << "No" << int(mrNo);
    QTest::newRow("Yes, No: Shift+Tab, Enter") << yesNo << QStringList{"Backtab"} << "No" << int(mrNo);
    QTest::newRow("Yes, No: Tab, Tab, Enter") << yesNo << QStringList{"Tab", "Tab"} << "Yes" << int(mrYes);
    QTest::newRow("OK, Cancel: Tab, Enter") << okCancel << QStringList{"Tab"} << "Cancel" << int(mrCancel);
    QTest::newRow("all eleven: Enter") << 0x7ff << QStringList{} << "OK" << int(mrOk);
    QTest::newRow("all eleven: Tab, Tab, Enter")
        << 0x7ff << QStringList{"Tab", "Tab"} << "Abort" << int(mrAbort);
}

void TestMsgDialog::enterPressesTheFocusedButton()
{
    // Keys as a user presses them, each to the control that has the focus.
    QFETCH(int, buttons);
    QFETCH(QStringList, keys);
    QFETCH(QString, focused);
    QFETCH(int, result);
    // Filled while the dialog is up and compared after it has gone, because the focus and the
    // default mark can only be read before Enter closes it.
    QString hasFocus, marked;
    int answered = -1;
    QVERIFY(answerMessage(
        [&] { answered = MsgDlg(QStringLiteral("Restore?"), mtConfirmation, quint16(buttons), 0); },
        [&](TMessageForm &f) {
            // Until the window is active QApplication::focusWidget() can be null, and the key
            // clicks below would have no target.
            QX_VERIFY2(QTest::qWaitForWindowActive(&f), "the dialog never became active");
            // The focus widget is asked for again on each round, since the key before has moved
            // it.
            for (const QString &key : std::as_const(keys))
                QTest::keyClick(QApplication::focusWidget(),
                                key == QLatin1String("Tab") ? Qt::Key_Tab : Qt::Key_Backtab);
            // Names of default buttons are appended in the loop below, so two marked buttons would
            // give a text such as "YesNo" and fail the comparison with the single expected name.
            hasFocus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            // The button Enter will press is the one drawn as the default, and the only one.
            for (QPushButton *b : f.findChildren<QPushButton *>())
                if (b->isDefault()) marked += b->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            return true;
        }));
    QCOMPARE(answered, result);
    QCOMPARE(hasFocus, focused);
    QCOMPARE(marked, focused);
}

void TestMsgDialog::helpDoesNotClose()
{
    int asked = -1, answered = -1;
    QVERIFY(answerMessage(
        [&] {
            // The last argument, 1005, is the help context that must come back through
            // helpRequested.
            answered =
                MsgDlg(QStringLiteral("Text"), mtInformation, buttonBit(mbdOK) | buttonBit(mbdHelp), 1005);
        },
        [&](TMessageForm &f) {
            // The form exists only while MsgDlg runs, so the signal is connected here, before Help
            // is clicked.
            QObject::connect(&f, &TMessageForm::helpRequested,
                             [&asked](int context, const QString &) { asked = context; });
            QX_VERIFY(clickButton(f, QStringLiteral("Help")));
            QX_VERIFY2(f.isVisible(), "Help closed the dialog");
            // Help leaves the dialog running, so OK has to end it; its result 1 also shows that
            // the Help click left no answer behind.
            return clickButton(f, QStringLiteral("OK"));
        }));
    QCOMPARE(answered, 1);
    QCOMPARE(asked, 1005);
}

void TestMsgDialog::longMessageWraps()
{
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    // 400 times five characters make a text of 2000, meant to be far too wide for one line of half
    // the screen.
    const QString words = QStringLiteral("word ").repeated(400);
    std::unique_ptr<TMessageForm> f(CreateMsgForm(words, mtWarning, buttonBit(mbdOK)));
    auto *label = f->findChild<QLabel *>(QStringLiteral("Message"));
    QVERIFY(label->wordWrap());
    QVERIFY(label->width() <= half);
    QVERIFY(label->height() >= 4 * QFontMetrics(f->font()).height());
    const Metrics m;
    // The text may take up to half the screen; the icon's 32 pixels, the gap and both side margins
    // come on top. With X = 7 that is 32 + 18 + 28 = 78 pixels more.
    QVERIFY(f->width() <= half + 32 + m.hSpacing() + 2 * m.hMargin());
    QCOMPARE(f->windowTitle(), QStringLiteral("Warning"));
}

// Checks exact positions for a text lower than the icon. With X = 7 and Y = 16 the icon is at (14,
// 16), the text at x = 64, the button at y = 68, and the form is 112 pixels high with a button of
// 28.
void TestMsgDialog::oneLineWithIcon()
{
    std::unique_ptr<TMessageForm> f(CreateMsgForm(QStringLiteral("Short."), mtError, buttonBit(mbdOK)));
    const Metrics m;
    auto *image = f->findChild<QLabel *>(QStringLiteral("Image"));
    QVERIFY(image);
    QCOMPARE(image->geometry(), QRect(m.hMargin(), m.vMargin(), 32, 32));
    auto *label = f->findChild<QLabel *>(QStringLiteral("Message"));
    QCOMPARE(label->x(), 32 + m.hSpacing() + m.hMargin());
    QCOMPARE(label->y(), m.vMargin());
    // The text block is the icon's 32 pixels high: the buttons sit below the icon.
    QPushButton *ok = f->findChild<QPushButton *>(QStringLiteral("OK"));
    QCOMPARE(ok->y(), 32 + m.vMargin() + m.vSpacing());
    QCOMPARE(f->height(), 32 + ok->height() + m.vSpacing() + 2 * m.vMargin());
    // Both sides use integer division, so an odd remainder puts the spare pixel on the right.
    QCOMPARE(ok->x(), (f->width() - ok->width()) / 2);
    QCOMPARE(f->windowTitle(), QStringLiteral("Error"));
}

void TestMsgDialog::tabsAreExpanded()
{
    std::unique_ptr<TMessageForm> f(CreateMsgForm(QStringLiteral("a\tb"), mtInformation, buttonBit(mbdOK)));
    auto *label = f->findChild<QLabel *>(QStringLiteral("Message"));
    const QFontMetrics fm(f->font());
    // The label must be wider than "a b" plus one more space, so a tab drawn as one or two spaces
    // fails. The measured width is printed on failure.
    QVERIFY2(label->width() >
                 fm.horizontalAdvance(QStringLiteral("a b")) + fm.horizontalAdvance(QLatin1Char(' ')),
             qPrintable(QString::number(label->width())));
}

void TestMsgDialog::customKind()
{
    // The title is global and stays set after this test. A custom message has no caption of its
    // own and shows this one.
    ui::setApplicationTitle(QStringLiteral("Tastrel Pro Server"));
    std::unique_ptr<TMessageForm> f(CreateMsgForm(QStringLiteral("Text"), mtCustom, buttonBit(mbdOK)));
    QVERIFY(!f->findChild<QLabel *>(QStringLiteral("Image")));
    QCOMPARE(f->windowTitle(), QStringLiteral("Tastrel Pro Server"));
    const Metrics m;
    // Without an icon the text starts right at the margin, with no 32 pixels and no gap before it.
    QCOMPARE(f->findChild<QLabel *>(QStringLiteral("Message"))->x(), m.hMargin());
    // Indexed by the numeric value of TMsgDlgType, so the order of the enumerators 0 to 3 matters
    // here.
    const char *const captions[] = {"Warning", "Error", "Information", "Confirm"};
    for (int kind = 0; kind < 4; ++kind) {
        std::unique_ptr<TMessageForm> k(
            CreateMsgForm(QStringLiteral("Text"), TMsgDlgType(kind), buttonBit(mbdOK)));
        QCOMPARE(k->windowTitle(), QString::fromLatin1(captions[kind]));
        QVERIFY(k->findChild<QLabel *>(QStringLiteral("Image")));
    }
}

void TestMsgDialog::position()
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QPoint shown;
    int width = 0;
    int answered = -1;
    // The -1 for x asks for the middle of the screen, while 100 is taken as y as it stands.
    QVERIFY(answerMessage(
        [&] { answered = MsgDlgPos(QStringLiteral("Text"), mtCustom, buttonBit(mbdOK), 0, -1, 100); },
        [&](TMessageForm &f) {
            // Position and width are read before done(1) ends the dialog; that call sets the
            // result without any button.
            shown = f.pos();
            width = f.width();
            f.done(1);
            return true;
        }));
    QCOMPARE(answered, 1);
    QCOMPARE(shown.y(), 100);
    // Each half is cut separately: 1920 and 301 give 960 - 150 = 810, while halving the difference
    // would give 809.
    QCOMPARE(shown.x(), screen.width() / 2 - width / 2);
}

void TestMsgDialog::inPolish()
{
    // Captions are measured once per run, in the language of the run.
    struct FreshWidths {
        // The cached widths belong to the other language's captions, so they are cleared before
        // the first Polish form. The destructor clears them again, also after a failed check, and
        // since fresh is declared before polish it runs after polish has been destroyed.
        FreshWidths() { TMessageForm::ButtonWidths = {}; }
        ~FreshWidths() { TMessageForm::ButtonWidths = {}; }
    } fresh;
    PolishInterface polish;
    const char *const captions[] = {"Ostrzeżenie", "Błąd", "Informacja", "Potwierdzenie"};
    for (int kind = 0; kind < 4; ++kind) {
        std::unique_ptr<TMessageForm> k(
            CreateMsgForm(QStringLiteral("Tekst"), TMsgDlgType(kind), buttonBit(mbdOK)));
        // The captions hold letters outside Latin-1, so they are decoded as UTF-8, unlike those in
        // customKind().
        QCOMPARE(k->windowTitle(), QString::fromUtf8(captions[kind]));
    }
    // The buttons keep their names; their captions are Polish, and every one fits its button.
    std::unique_ptr<TMessageForm> f(CreateMsgForm(QStringLiteral("Tekst"), mtConfirmation, 0x7ff));
    QCOMPARE(buttonNames(*f), (QStringList{"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All",
                                           "NoToAll", "YesToAll", "Help"}));
    QList<QPushButton *> buttons = f->findChildren<QPushButton *>();
    // Sorted by x so that the texts line up with the expected list, whose order is the one on
    // screen.
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    QStringList texts;
    for (QPushButton *b : buttons) {
        texts << b->text();
        QVERIFY(b->width() >= QFontMetrics(f->font()).horizontalAdvance(b->text()) + 8);
    }
    QCOMPARE(texts, (QStringList{"Tak", "Nie", "OK", "Anuluj", "Przerwij", "Ponów", "Ignoruj", "Wszystkie",
                                 "Nie dla wszystkich", "Tak dla wszystkich", "Pomoc"}));
    // Esc still answers with the cancel button, Anuluj.
    int answered = -1;
    QVERIFY(answerMessage(
        [&] {
            answered =
                MsgDlg(QStringLiteral("Tekst"), mtConfirmation, buttonBit(mbdOK) | buttonBit(mbdCancel), 0);
        },
        [](TMessageForm &form) {
            QTest::keyClick(&form, Qt::Key_Escape);
            return true;
        }));
    QCOMPARE(answered, int(mrCancel));
}

// Supplies main() with a QApplication. The moc file is included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestMsgDialog)
#include "tst_msgdialog.moc"
