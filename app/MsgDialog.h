#pragma once

#include <QDialog>
#include <QString>
#include <array>

class QPushButton;

// The program's own message dialog: built at run time from a text, a kind and a set of buttons,
// laid out from the average character size of the message font, returning the button's code.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Bit n of a button set selects button n.
enum TMsgDlgBtn {
    mbdYes = 0,
    mbdNo,
    mbdOK,
    mbdCancel,
    mbdAbort,
    mbdRetry,
    mbdIgnore,
    mbdAll,
    mbdNoToAll,
    mbdYesToAll,
    mbdHelp,
    ButtonCount
};
constexpr quint16 buttonBit(TMsgDlgBtn b)
{
    return quint16(1u << b);
}

// Result codes.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10
};

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget *parent = nullptr);
    int HelpContext = 0;
    QString HelpFile;
    QPushButton *defaultButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // Measured caption widths plus 8 pixels, per button, for the rest of the run; 0 until measured.
    static std::array<int, ButtonCount> ButtonWidths;

Q_SIGNALS:
    // The Help button asks for the form's help context; it does not close the dialog.
    void helpRequested(int context, const QString &file);

protected:
    void keyPressEvent(QKeyEvent *e) override;

public:
    // What the close box does: the dialog answers Cancel, whichever buttons there are.
    void reject() override { done(mrCancel); }
};

TMessageForm *CreateMsgForm(const QString &msg, TMsgDlgType kind, quint16 buttons);
int MsgDlgPos(const QString &msg, TMsgDlgType kind, quint16 buttons, int helpCtx, int x, int y,
              const QString &helpFile = QString());
int MsgDlg(const QString &msg, TMsgDlgType kind, quint16 buttons, int helpCtx);
