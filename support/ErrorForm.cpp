#include "support/ErrorForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

std::function<void(TErrorForm &)> TErrorForm::modalSeam;

namespace {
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
    setWindowTitle(QStringLiteral("Internal Application Error"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(339, 282);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    MainTabs = new QTabWidget(this);
    MainTabs->setObjectName(QStringLiteral("MainTabs"));
    MainTabs->setGeometry(0, 0, 339, 282);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    MainTabs->addTab(TabSheet1, QStringLiteral("User"));
    MainTabs->addTab(TabSheet2, QStringLiteral("Error"));

    Label1 = label(TabSheet1, QStringLiteral("An Internal Application Error has occurred."), 8, 8);
    Label2 = label(TabSheet1,
                   QStringLiteral("In order to assist us in finding the cause of the error, please enter"), 8,
                   40, 304);
    Label2->setWordWrap(true);
    Label4 = label(TabSheet1, QStringLiteral("in the space below what you were doing at the time the error"),
                   8, 56);
    Label5 = label(TabSheet1, QStringLiteral("occurred."), 8, 72);
    UserMemo = new QPlainTextEdit(TabSheet1);
    UserMemo->setObjectName(QStringLiteral("UserMemo"));
    UserMemo->setGeometry(5, 108, 313, 93);
    BitBtn1 = new QPushButton(QStringLiteral("&OK"), TabSheet1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(232, 220, 89, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    ErrClassLabel = label(TabSheet2, QString(), 8, 16, 313);
    ErrClassLabel->setObjectName(QStringLiteral("ErrClassLabel"));
    Label3 = label(TabSheet2, QStringLiteral("Error Message:"), 8, 40);
    ErrMsgLabel = label(TabSheet2, QString(), 8, 64, 313, 177);
    ErrMsgLabel->setObjectName(QStringLiteral("ErrMsgLabel"));
    ErrMsgLabel->setWordWrap(true);
    ErrMsgLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ErrMsgLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ErrMsgLabel->setTextFormat(Qt::PlainText);
    ErrClassLabel->setTextFormat(Qt::PlainText);
    setTabOrder(UserMemo, BitBtn1);
}

void TErrorForm::FormShow()
{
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
        FormShow();
        modalSeam(*this);
        return;
    }
    exec();
}
