/*
 * Edits two sets of settings in one fixed-size dialog: access rules in the shared options of DM,
 * and personal refresh and hint settings in UserReg. The constructor places the widgets and then
 * calls FormCreate, which loads the values, sets the captions and shrinks those that do not fit.
 * Nothing is stored until ButtonOKClick writes both sets; cancelling just closes. The check boxes
 * are matched to the MenuRules names by position, in two separate arrays that must keep the same
 * order.
 */
#include "support/OptionsForm.h"

#include "data/DataModule.h"
#include "data/PrgReg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {
const QString Options = QStringLiteral("Options");

// The eight menu rules in the order they are read and written.
const char *const MenuRules[] = {"course_enabled",  "exercises_enabled", "games_enabled", "results_enabled",
                                 "options_enabled", "students_enabled",  "help_enabled",  "site_enabled"};

QCheckBox *checkBox(QWidget *parent, const char *name, int x, int y, int w)
{
    auto *b = new QCheckBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, 21);
    return b;
}

QGroupBox *groupBox(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *g = new QGroupBox(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, h);
    return g;
}

QLabel *label(QWidget *parent, const char *name, int x, int y, int w)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, 13);
    return l;
}

// The boxes are laid out for a small dialog font: a caption wider than its box gets a smaller font
// rather than losing its end.
void fitCaption(QWidget *w)
{
    // Steps down by half a point until the caption fits or the size reaches 6: at 6.5 one more
    // step gives 6 and the loop ends, even if the text is still too wide. A font sized in pixels
    // reports -1 here and is left alone.
    QFont f = w->font();
    while (w->sizeHint().width() > w->width() && f.pointSizeF() > 6) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        w->setFont(f);
    }
}

QPushButton *button(QWidget *parent, const char *name, int x)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 408, 75, 25);
    // Neither button answers Enter unless it has the focus.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}
} // namespace

TOptionsForm::TOptionsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OptionsForm"));
    // The dialog deletes itself once it closes, so it has to be created with new, and a caller
    // must not use the pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(355, 442);

    GroupBox2 = groupBox(this, "GroupBox2", 8, 8, 337, 73);
    cbAutoRefresh = checkBox(GroupBox2, "cbAutoRefresh", 8, 16, 321);
    spinRefreshInterval = new QSpinBox(GroupBox2);
    spinRefreshInterval->setObjectName(QStringLiteral("spinRefreshInterval"));
    spinRefreshInterval->setGeometry(32, 40, 57, 21);
    spinRefreshInterval->setRange(5, 60);
    spinRefreshInterval->setValue(45);
    // A typed number outside the range becomes its nearest end rather than the previous value.
    spinRefreshInterval->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    Label1 = label(GroupBox2, "Label1", 99, 44, 230);

    GroupBox1 = groupBox(this, "GroupBox1", 8, 88, 337, 257);
    Label2 = label(GroupBox1, "Label2", 8, 16, 297);
    cbCourseEnabled = checkBox(GroupBox1, "cbCourseEnabled", 32, 32, 257);
    cbExerciseEnabled = checkBox(GroupBox1, "cbExerciseEnabled", 32, 56, 121);
    cbGameEnabled = checkBox(GroupBox1, "cbGameEnabled", 32, 80, 121);
    cbResultsEnabled = checkBox(GroupBox1, "cbResultsEnabled", 32, 104, 225);
    cbOptionsEnabled = checkBox(GroupBox1, "cbOptionsEnabled", 32, 128, 233);
    cbUsersEnabled = checkBox(GroupBox1, "cbUsersEnabled", 32, 152, 241);
    cbSiteEnabled = checkBox(GroupBox1, "cbSiteEnabled", 32, 176, 265);
    cbHelpEnabled = checkBox(GroupBox1, "cbHelpEnabled", 32, 200, 257);
    cbAllowEdit = checkBox(GroupBox1, "cbAllowEdit", 8, 224, 329);

    GroupBox3 = groupBox(this, "GroupBox3", 8, 352, 337, 49);
    cbShowTipsOnStartup = checkBox(GroupBox3, "cbShowTipsOnStartup", 8, 20, 321);

    ButtonOK = button(this, "ButtonOK", 176);
    cxButton2 = button(this, "cxButton2", 272);
    connect(ButtonOK, &QPushButton::clicked, this, &TOptionsForm::ButtonOKClick);
    connect(cxButton2, &QPushButton::clicked, this, &TOptionsForm::cxButton2Click);

    // The tab order differs from the layout, so it is chained pair by pair; with 14 widgets the
    // loop ends at the 13th pair, cxButton2 to cbShowTipsOnStartup.
    QWidget *order[] = {cbAllowEdit,      cbCourseEnabled,     cbExerciseEnabled, cbGameEnabled,
                        cbResultsEnabled, cbOptionsEnabled,    cbUsersEnabled,    cbSiteEnabled,
                        cbHelpEnabled,    spinRefreshInterval, cbAutoRefresh,     ButtonOK,
                        cxButton2,        cbShowTipsOnStartup};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // Has to come last, as FormCreate fills the widgets created above.
    FormCreate();
}

// DM and UserReg are used without a null check, so both must exist before the dialog is built.
void TOptionsForm::FormCreate()
{
    // Index i here stands for the same rule as MenuRules[i]: help comes before site, although the
    // dialog shows them the other way round. A new rule needs an entry at the same place in that
    // list, here and in ButtonOKClick.
    QCheckBox *menu[] = {cbCourseEnabled,  cbExerciseEnabled, cbGameEnabled, cbResultsEnabled,
                         cbOptionsEnabled, cbUsersEnabled,    cbHelpEnabled, cbSiteEnabled};
    const TSharedOptions *shared = DM->SharedOptions();
    for (size_t i = 0; i < std::size(MenuRules); ++i)
        menu[i]->setChecked(TextToBool(shared->ReadOption(QString::fromLatin1(MenuRules[i]))));
    cbAllowEdit->setChecked(TextToBool(shared->ReadOption(QStringLiteral("allow_edit"))));
    // The workstations' rules live in the database: shown, but not changed, when it is read-only.
    GroupBox1->setEnabled(!DM->readOnly());

    // UserReg is shared, so a key left open elsewhere is closed first. If the product key cannot
    // be opened, the interval keeps the 45 set in the constructor.
    UserReg->closeKey();
    if (UserReg->openKeyReadOnly(TPrgReg::ProductKey)) {
        cbAutoRefresh->setChecked(UserReg->readBool(Options, QStringLiteral("AutoRefresh"), false));
        // A stored interval outside the range shows at its nearest end; it is stored so only on OK.
        spinRefreshInterval->setValue(UserReg->readInteger(Options, QStringLiteral("RefreshInterval"), 45));
        cbShowTipsOnStartup->setChecked(
            UserReg->readBool(Options, QStringLiteral("ShowTipsOnStartup"), true));
    }
    UserReg->closeKey();

    setWindowTitle(tr("Options"));
    GroupBox2->setTitle(tr("Automatic Data Refreshing"));
    cbAutoRefresh->setText(tr("Activate automatic refreshing"));
    Label1->setText(tr("Refreshing interval in seconds"));
    GroupBox1->setTitle(tr("Access Rules"));
    Label2->setText(tr("Main Menu Active Options:"));
    cbCourseEnabled->setText(tr("Course"));
    cbExerciseEnabled->setText(tr("Exercises"));
    cbGameEnabled->setText(tr("Games"));
    cbResultsEnabled->setText(tr("Results"));
    cbOptionsEnabled->setText(tr("Options"));
    cbUsersEnabled->setText(tr("Students"));
    cbSiteEnabled->setText(tr("WWW"));
    cbHelpEnabled->setText(tr("Help"));
    cbAllowEdit->setText(tr("Enable adding and removing students from a client computer"));
    GroupBox3->setTitle(tr("Other"));
    cbShowTipsOnStartup->setText(tr("Show hint of the day on startup"));
    ButtonOK->setText(tr("OK"));
    cxButton2->setText(tr("Cancel"));
    // The user cannot change this box, yet OK still writes its state back.
    cbShowTipsOnStartup->setEnabled(false);
    for (QWidget *w : findChildren<QWidget *>())
        if (qobject_cast<QCheckBox *>(w) || qobject_cast<QLabel *>(w)) fitCaption(w);
}

void TOptionsForm::ButtonOKClick()
{
    // The dialog closes with OK even when a write fails: that error goes on to the error handling.
    struct CloseWithOK {
        // Declared first, so its destructor runs last: after the final closeKey on the normal
        // path, and during unwinding when a write throws.
        QDialog *dialog;
        ~CloseWithOK() { dialog->done(QDialog::Accepted); }
    } close{this};
    setResult(QDialog::Accepted);
    // Commits text still being edited, so that value() below sees it: a typed 3 counts as 5.
    spinRefreshInterval->interpretText();
    const QCheckBox *menu[] = {cbCourseEnabled,  cbExerciseEnabled, cbGameEnabled, cbResultsEnabled,
                               cbOptionsEnabled, cbUsersEnabled,    cbHelpEnabled, cbSiteEnabled};
    const TSharedOptions *shared = DM->SharedOptions();
    // Read-only mode skips just the shared rules; the personal settings below are still stored.
    if (!DM->readOnly()) {
        for (size_t i = 0; i < std::size(MenuRules); ++i)
            shared->WriteOption(QString::fromLatin1(MenuRules[i]), BoolToText(menu[i]->isChecked()));
        // Stored as the digit 1 or 0, while the menu rules take their text from BoolToText;
        // loading reads both with TextToBool.
        shared->WriteOption(QStringLiteral("allow_edit"),
                            cbAllowEdit->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    UserReg->closeKey();
    if (UserReg->OpenKeyAccess(TPrgReg::ProductKey, true, RegIniFile::KEY_ALL_ACCESS)) {
        UserReg->writeBool(Options, QStringLiteral("AutoRefresh"), cbAutoRefresh->isChecked());
        UserReg->writeInteger(Options, QStringLiteral("RefreshInterval"), spinRefreshInterval->value());
        UserReg->writeBool(Options, QStringLiteral("ShowTipsOnStartup"), cbShowTipsOnStartup->isChecked());
    }
    UserReg->closeKey();
}

void TOptionsForm::cxButton2Click()
{
    done(QDialog::Rejected);
}

// Replaces QDialog's own handling of Escape and Enter. Escape is swallowed instead of rejecting
// the dialog, and Enter does nothing unless a push button has the focus, so pressing it in the
// interval field does not close the dialog.
void TOptionsForm::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        e->accept();
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // Enter on the number pad carries KeypadModifier, which is masked out so that it counts as
        // plain Enter; Shift or Ctrl with Enter clicks nothing.
        if (auto *b = qobject_cast<QPushButton *>(focusWidget());
            b && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            b->click();
        e->accept();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}
