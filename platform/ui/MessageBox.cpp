/*
 * Puts a question to the user in a modal QMessageBox, unless a handler is set to answer it.
 * messageBox settles the caption, tries the handler, and then builds the box, turning button bits
 * into Qt's buttons and Qt's result back into one bit. The handler and title are function-local
 * statics, made on first use.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {

namespace {
MessageHandler &handler()
{
    static MessageHandler h;
    return h;
}
} // namespace

namespace {
QString &title()
{
    static QString t;
    return t;
}
} // namespace

QString applicationTitle()
{
    return title().isEmpty() ? QCoreApplication::applicationName() : title();
}

void setApplicationTitle(const QString &t)
{
    title() = t;
}

MessageHandler setMessageHandler(MessageHandler h)
{
    std::swap(handler(), h);
    return h;
}

int messageBox(MsgKind kind, const QString &text, int buttons, const QString &caption, QWidget *parent)
{
    const QString title = caption.isEmpty() ? applicationTitle() : caption;
    // Asked before any widget is made, so a handler's answer puts no box on the screen.
    if (handler()) return handler()(MessageRequest{kind, title, text, buttons});

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(title);
    // Messages carry names and texts from the database, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (kind) {
    case MsgKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    // The bits are tested one by one, so they combine: 0xC gives Yes and No.
    QMessageBox::StandardButtons std;
    if (buttons & mbOK) std |= QMessageBox::Ok;
    if (buttons & mbCancel) std |= QMessageBox::Cancel;
    if (buttons & mbYes) std |= QMessageBox::Yes;
    if (buttons & mbNo) std |= QMessageBox::No;
    box.setStandardButtons(std);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return mbOK;
    case QMessageBox::Yes:
        return mbYes;
    case QMessageBox::No:
        return mbNo;
    // Cancel lands here, as does any result other than Ok, Yes or No.
    default:
        return mbCancel;
    }
}

} // namespace ui
