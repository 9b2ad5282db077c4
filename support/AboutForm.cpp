/*
 * Shows one page of the help in a fixed-size dialog. The constructor lays out the frame and
 * button, then FormCreate checks the help file and OpenHTML puts the page into the panel. The page
 * pointer is null until then and again after closing, so the code that sizes or frees the page
 * tests it first.
 */
#include "support/AboutForm.h"

#include "platform/lists/MessageBox.h"
#include "support/Help.h"
#include "support/HelpBrowser.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    // Qt deletes the dialog once it closes, so it must be created with new and not touched after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The same caption in every language.
    setWindowTitle(QStringLiteral("Porada Dnia"));
    setFixedSize(443, 333);
    HelpPanel = new QFrame(this);
    HelpPanel->setObjectName(QStringLiteral("HelpPanel"));
    HelpPanel->setGeometry(8, 8, 425, 281);
    HelpPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    HelpPanel->setLineWidth(1);
    // Routes the panel's resize events to eventFilter, which fits the page to the panel.
    HelpPanel->installEventFilter(this);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(0, 296, 441, 2);
    btnCancel = new QPushButton(QStringLiteral("OK"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(360, 304, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmAbout::btnCancelClick);
    FormCreate();
}

void TfrmAbout::FormCreate()
{
    followInterfaceLanguage();
    const QString file = HelpFileName();
    if (!QFileInfo::exists(file))
        ui::messageBox(ui::MsgKind::Error, tr("Help file not found\n") + file, ui::mbOK);
    OpenHTML();
}

void TfrmAbout::OpenHTML()
{
    QString error;
    if (!helpEngine(&error)) {
        ui::messageBox(ui::MsgKind::Error, tr("The help viewer failed and returned: ") + error, ui::mbOK);
        // Leaves FHelpWindow null: the dialog still opens, with an empty panel.
        return;
    }
    FHelpWindow = new HelpBrowser(HelpPanel);
    FHelpWindow->setObjectName(QStringLiteral("AboutPage"));
    FHelpWindow->setFrameStyle(QFrame::NoFrame);
    const QUrl page = helpPageForContext(AboutContext);
    if (page.isValid()) FHelpWindow->setSource(page);
    HelpPanelResize();
}

void TfrmAbout::HelpPanelResize()
{
    if (!FHelpWindow) return;
    // contentsRect leaves out the frame line, so a 425 by 281 panel with a line of 1 gives the
    // page 423 by 279.
    FHelpWindow->setGeometry(HelpPanel->contentsRect());
    FHelpWindow->show();
}

void TfrmAbout::btnCancelClick()
{
    close();
}

void TfrmAbout::closeEvent(QCloseEvent *e)
{
    // The QPointer turns null with the delete, so a later resize finds no page.
    if (FHelpWindow) delete FHelpWindow.data();
    QDialog::closeEvent(e);
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == HelpPanel && e->type() == QEvent::Resize) HelpPanelResize();
    // The resize is passed on, not consumed, so the panel still handles it itself.
    return QDialog::eventFilter(watched, e);
}
