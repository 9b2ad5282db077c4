/*
 * Builds the two-page error dialog, one page for the user's notes and one for the error's details.
 * A caller fills the labels, calls showModal, and reads UserMemo afterwards, while the form still
 * exists. FormShow runs on each showing and clears the memo but leaves the labels alone, which is
 * why they can be filled beforehand.
 */
#include "support/ErrorForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

// Static, so one seam serves every form; while it is empty, showModal runs the real dialog.
std::function<void(TErrorForm &)> TErrorForm::modalSeam;

namespace {
// Places a label at a fixed spot. A width or height of zero or less is left unfixed, and without a
// width the label shrinks to its text, as Label3 does; ErrMsgLabel is held to 313 by 177.
QLabel *label(QWidget *parent, const QString &text, int x, int y, int w = -1, int h = -1)
{
    auto *l = new QLabel(text, parent);
    l->move(x, y);
    if (w > 0) l->setFixedWidth(w);
    if (h > 0) l->setFixedHeight(h);
    if (w <= 0) l->adjustSize();
    return l;
}
} // namespace

TErrorForm::TErrorForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ErrorForm"));
    setWindowTitle(tr("Internal Application Error"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    MainTabs = new QTabWidget(this);
    MainTabs->setObjectName(QStringLiteral("MainTabs"));
    // Created without a parent, as addTab hands the page over to the tab widget.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    MainTabs->addTab(TabSheet1, tr("User"));
    MainTabs->addTab(TabSheet2, tr("Error"));

    // One paragraph in a layout: it wraps, and moves the memo down, in whatever font it is shown.
    Label1 = new QLabel(tr("An Internal Application Error has occurred."), TabSheet1);
    Label1->setWordWrap(true);
    Label2 =
        new QLabel(tr("In order to assist us in finding the cause of the error, please enter in the space "
                      "below what you were doing at the time the error occurred."),
                   TabSheet1);
    Label2->setWordWrap(true);
    UserMemo = new QPlainTextEdit(TabSheet1);
    UserMemo->setObjectName(QStringLiteral("UserMemo"));
    UserMemo->setFixedHeight(93);
    BitBtn1 = new QPushButton(tr("&OK"), TabSheet1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setMinimumSize(89, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    auto *user = new QVBoxLayout(TabSheet1);
    user->setContentsMargins(8, 8, 8, 8);
    user->addWidget(Label1);
    user->addSpacing(16);
    user->addWidget(Label2);
    user->addSpacing(12);
    user->addWidget(UserMemo);
    // The stretch takes up spare height, which keeps the button row at the bottom of the page.
    user->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    user->addLayout(buttons);

    ErrClassLabel = label(TabSheet2, QString(), 8, 16, 313);
    ErrClassLabel->setObjectName(QStringLiteral("ErrClassLabel"));
    Label3 = label(TabSheet2, tr("Error Message:"), 8, 40);
    ErrMsgLabel = label(TabSheet2, QString(), 8, 64, 313, 177);
    ErrMsgLabel->setObjectName(QStringLiteral("ErrMsgLabel"));
    ErrMsgLabel->setWordWrap(true);
    ErrMsgLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select the message with the mouse and copy it.
    ErrMsgLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Error text may contain markup characters; as plain text, "<b>" appears as typed instead of
    // being read as formatting.
    ErrMsgLabel->setTextFormat(Qt::PlainText);
    ErrClassLabel->setTextFormat(Qt::PlainText);
    setTabOrder(UserMemo, BitBtn1);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(MainTabs);
    // The designed size, taller when the text needs it.
    constexpr int width = 339;
    // The layout gives the height the wrapped text needs at this width: a need of 250 still yields
    // 282, while 310 yields 310. It is worked out after all widgets are in place, since later
    // additions would not be counted.
    setFixedSize(width, std::max(282, form->totalHeightForWidth(width)));
}

void TErrorForm::FormShow()
{
    // The dialog opens on the error page, so the user has to switch tabs to reach the memo.
    MainTabs->setCurrentWidget(TabSheet2);
    UserMemo->clear();
}

void TErrorForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TErrorForm::showModal()
{
    if (modalSeam) {
        // The seam never shows the form, so no show event arrives and FormShow is called by hand.
        // It comes before the seam, or it would wipe the notes the seam types in.
        FormShow();
        modalSeam(*this);
        return;
    }
    exec();
}
