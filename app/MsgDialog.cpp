/*
 * Builds and runs modal message dialogs sized from the font, the message and the buttons asked
 * for. MsgDlg passes to MsgDlgPos, which has CreateMsgForm build the form, then sets the help
 * fields and the position and runs it with exec. The buttons come as a bit mask, and bit b stands
 * for row b of the button table throughout. A clicked button closes the form with its row's
 * result, which exec returns, while Help only emits a signal and leaves the form open. Measured
 * button widths stay in a static array shared by all the forms.
 */
#include "app/MsgDialog.h"

#include "support/HelpWindow.h"

#include "app/MessageLabel.h"
#include "platform/lists/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <cmath>

namespace {
struct ButtonDef {
    // The button's name, and its caption in English.
    const char *name;
    // What the dialog returns when the button is clicked; the Help row's value is not used, since
    // that button gets a different handler.
    int result;
};
// The row order must follow the TMsgDlgBtn values, because a row index is both tested against the
// mask and compared with constants such as mbdHelp.
const ButtonDef Buttons[ButtonCount] = {
    {QT_TRANSLATE_NOOP("TMessageForm", "Yes"), mrYes},
    {QT_TRANSLATE_NOOP("TMessageForm", "No"), mrNo},
    {QT_TRANSLATE_NOOP("TMessageForm", "OK"), mrOk},
    {QT_TRANSLATE_NOOP("TMessageForm", "Cancel"), mrCancel},
    {QT_TRANSLATE_NOOP("TMessageForm", "Abort"), mrAbort},
    {QT_TRANSLATE_NOOP("TMessageForm", "Retry"), mrRetry},
    {QT_TRANSLATE_NOOP("TMessageForm", "Ignore"), mrIgnore},
    {QT_TRANSLATE_NOOP("TMessageForm", "All"), mrAll},
    {QT_TRANSLATE_NOOP("TMessageForm", "NoToAll"), mrNoToAll},
    {QT_TRANSLATE_NOOP("TMessageForm", "YesToAll"), mrYesToAll},
    {QT_TRANSLATE_NOOP("TMessageForm", "Help"), mrNone},
};

// Indexed by the dialog kind, so the order matters; mtCustom has no entry and must not be looked
// up here.
const char *const Captions[] = {
    QT_TRANSLATE_NOOP("TMessageForm", "Warning"), QT_TRANSLATE_NOOP("TMessageForm", "Error"),
    QT_TRANSLATE_NOOP("TMessageForm", "Information"), QT_TRANSLATE_NOOP("TMessageForm", "Confirm")};

int mulDiv(int a, int b, int c)
{
    return int(std::lround(double(a) * b / c));
}

QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

QIcon kindIcon(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case mtError:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
    case mtInformation:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case mtConfirmation:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    case mtCustom:
        break;
    }
    // A null icon tells CreateMsgForm to reserve no room for a picture.
    return {};
}
} // namespace

std::array<int, ButtonCount> TMessageForm::ButtonWidths{};

TMessageForm::TMessageForm(QWidget *parent) : QDialog(parent) {}

void TMessageForm::keyPressEvent(QKeyEvent *e)
{
    // Escape presses the cancel button; without one it does nothing.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // The click goes through the button's own handler, so Escape returns the same code as the
        // mouse would. The event is accepted even without a cancel button, which keeps QDialog
        // from rejecting the form on Escape.
        if (cancelButton) cancelButton->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Returns a form that is not yet shown and that the caller must delete; the icon, label and
// buttons are its children and go with it.
TMessageForm *CreateMsgForm(const QString &msg, TMsgDlgType kind, quint16 buttons)
{
    auto *form = new TMessageForm(QApplication::activeWindow());
    // The font has to be set before the metrics are taken, as every size below derives from them.
    form->setFont(QApplication::font("QMessageBox"));
    form->setLayoutDirection(QApplication::layoutDirection());
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    const QFontMetrics fm(form->font());

    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average letter width; horizontal sizes are in quarters of it and vertical ones in
    // eighths of the font height. With X = 7 and Y = 16, the margins are 14 and 16 and a button is
    // at least 88 by 28.
    const int X = fm.horizontalAdvance(letters) / 52;
    const int Y = fm.height();
    const int hMargin = mulDiv(8, X, 4), vMargin = mulDiv(8, Y, 8);
    const int hSpacing = mulDiv(10, X, 4), vSpacing = mulDiv(10, Y, 8);
    const int buttonSpacing = mulDiv(4, X, 4), buttonHeight = mulDiv(14, Y, 8);
    int buttonWidth = mulDiv(50, X, 4);
    int count = 0;
    for (int b = 0; b < ButtonCount; ++b) {
        if (!(buttons & (1u << b))) continue;
        ++count;
        // Zero means not measured yet. Once filled, a width is kept for later dialogs, even if the
        // font or the translation changes.
        int &w = TMessageForm::ButtonWidths[size_t(b)];
        if (w == 0) w = fm.horizontalAdvance(TMessageForm::tr(Buttons[b].name)) + 8;
        // All buttons share the width of the widest one.
        buttonWidth = std::max(buttonWidth, w);
    }

    // The text wraps at half the screen's width, and the huge height leaves its length unbounded.
    // The flags must match those the label draws with, or lines could break elsewhere than
    // measured.
    const QRect text = fm.boundingRect(QRect(0, 0, screenSize().width() / 2, 1 << 24),
                                       MessageLabel::TextFlags | Qt::AlignLeft | Qt::AlignTop, msg);
    const QIcon icon = kindIcon(kind);
    int blockWidth = text.width(), blockHeight = text.height();
    if (!icon.isNull()) {
        blockWidth += 32 + hSpacing;
        blockHeight = std::max(blockHeight, 32);
    }
    // Three buttons of 88 with gaps of 7 take 3 * 88 + 2 * 7 = 278; the test for zero avoids a
    // negative gap when there are no buttons.
    const int rowWidth = count ? count * buttonWidth + (count - 1) * buttonSpacing : 0;
    const int clientWidth = std::max(blockWidth, rowWidth) + 2 * hMargin;
    const int clientHeight = blockHeight + buttonHeight + vSpacing + 2 * vMargin;
    form->setFixedSize(clientWidth, clientHeight);
    const QSize screen = screenSize();
    form->move(screen.width() / 2 - clientWidth / 2, screen.height() / 2 - clientHeight / 2);
    form->setWindowTitle(kind == mtCustom ? ui::applicationTitle() : TMessageForm::tr(Captions[kind]));

    if (!icon.isNull()) {
        auto *image = new QLabel(form);
        image->setObjectName(QStringLiteral("Image"));
        image->setGeometry(hMargin, vMargin, 32, 32);
        image->setPixmap(icon.pixmap(32, 32));
    }
    auto *label = new MessageLabel(msg, form);
    label->setObjectName(QStringLiteral("Message"));
    label->setWordWrap(true);
    // The difference is the icon's width plus its spacing, or zero without an icon.
    int left = blockWidth - text.width() + hMargin;
    if (label->layoutDirection() == Qt::RightToLeft) left = clientWidth - left - text.width();
    label->setGeometry(left, vMargin, text.width(), text.height());

    auto has = [buttons](TMsgDlgBtn b) { return (buttons & buttonBit(b)) != 0; };
    // If none of the three is in the mask, no button matches mbdRetry in the loop and no default
    // is set. Yes with No gives Yes as default and No as cancel; OK alone serves as both.
    const int defaultBtn = has(mbdOK) ? mbdOK : has(mbdYes) ? mbdYes : mbdRetry;
    const int cancelBtn = has(mbdCancel) ? mbdCancel : has(mbdNo) ? mbdNo : mbdOK;
    int x = (clientWidth - rowWidth) / 2;
    const int top = blockHeight + vMargin + vSpacing;
    for (int b = 0; b < ButtonCount; ++b) {
        if (!(buttons & (1u << b))) continue;
        auto *button = new QPushButton(TMessageForm::tr(Buttons[b].name), form);
        button->setObjectName(QString::fromLatin1(Buttons[b].name));
        // Enter presses the button with the focus; the default button only while no other has it.
        button->setAutoDefault(true);
        if (b == defaultBtn) {
            button->setDefault(true);
            form->defaultButton = button;
        }
        if (b == cancelBtn) form->cancelButton = button;
        button->setGeometry(x, top, buttonWidth, buttonHeight);
        x += buttonWidth + buttonSpacing;
        if (b == mbdHelp) {
            // The help fields are read at the click, so they can be set after the form is built.
            QObject::connect(button, &QPushButton::clicked, form,
                             [form] { Q_EMIT form->helpRequested(form->HelpContext, form->HelpFile); });
        } else {
            const int code = Buttons[b].result;
            QObject::connect(button, &QPushButton::clicked, form, [form, code] { form->done(code); });
        }
    }
    // It opens with the focus on the default button, so Enter alone presses that one.
    if (form->defaultButton) form->defaultButton->setFocus();
    return form;
}

int MsgDlgPos(const QString &msg, TMsgDlgType kind, quint16 buttons, int helpCtx, int x, int y,
              const QString &helpFile)
{
    std::unique_ptr<TMessageForm> form(CreateMsgForm(msg, kind, buttons));
    form->HelpContext = helpCtx;
    form->HelpFile = helpFile;
    QObject::connect(form.get(), &TMessageForm::helpRequested, form.get(),
                     [f = form.get()](int context, const QString &) { HelpWindow::showHelp(context, f); });
    // A negative coordinate keeps the centred position on that axis, independently of the other.
    if (x >= 0) form->move(x, form->y());
    if (y >= 0) form->move(form->x(), y);
    return form->exec();
}

int MsgDlg(const QString &msg, TMsgDlgType kind, quint16 buttons, int helpCtx)
{
    return MsgDlgPos(msg, kind, buttons, helpCtx, -1, -1);
}
