/*
 * Supplies the on-screen box behind ui::messageBox. installMessageBox registers showBox, which
 * messageBox then calls when no handler is set, with the caption already settled. showBox builds a
 * modal box from the request and returns the button pressed as a MsgButton bit.
 */
#include "platform/ui/MessageBoxWidget.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {

namespace {
int showBox(const MessageRequest &request, QWidget *parent)
{
    // With no parent given, the active window owns the box and is blocked by it.
    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(request.caption);
    // Messages carry names and texts from the database, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    switch (request.kind) {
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
    QMessageBox::StandardButtons std;
    if (request.buttons & mbOK) std |= QMessageBox::Ok;
    if (request.buttons & mbCancel) std |= QMessageBox::Cancel;
    if (request.buttons & mbYes) std |= QMessageBox::Yes;
    if (request.buttons & mbNo) std |= QMessageBox::No;
    box.setStandardButtons(std);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return mbOK;
    case QMessageBox::Yes:
        return mbYes;
    case QMessageBox::No:
        return mbNo;
    default:
        return mbCancel;
    }
}
} // namespace

// Stores a function pointer and makes no widget; the QApplication must exist by the time a box is
// shown.
void installMessageBox()
{
    setMessageBoxShow(&showBox);
}

} // namespace ui
