#pragma once

#include <QDialog>
#include <QPointer>

class HelpBrowser;
class QFrame;
class QPushButton;

// The About box: the help file's About page shown in a panel. Frees itself, and the page with it,
// when it closes.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    QFrame *HelpPanel;
    QFrame *Bevel1;
    QPushButton *btnCancel;
    // The embedded page; none until it is opened, and none once the box closes.
    QPointer<HelpBrowser> FHelpWindow;

    static constexpr int AboutContext = 1005;

    void FormCreate();
    void OpenHTML();
    void HelpPanelResize();
    void btnCancelClick();

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
};
