#pragma once

#include <QString>
#include <functional>

class QWidget;

// The standard message box, behind one seam so that tests can answer it. Code without a display
// calls it too: until a program installs a box (ui::installMessageBox, with the widgets), the text
// goes to the standard error and the answer is the cautious one.
namespace ui {

enum class MsgKind { Information, Confirmation, Warning, Error };
enum MsgButton { mbOK = 0x1, mbCancel = 0x2, mbYes = 0x4, mbNo = 0x8 };

struct MessageRequest {
    MsgKind kind;
    QString caption;
    QString text;
    int buttons;
};

// Shows the box modally and returns the button pressed (one of MsgButton).
int messageBox(MsgKind kind, const QString &text, int buttons, const QString &caption = QString(),
               QWidget *parent = nullptr);

// The program's title, shown where a window has no caption of its own. Kept apart from Qt's
// application display name, which the window system would append to every window title.
QString applicationTitle();
void setApplicationTitle(const QString &title);

using MessageHandler = std::function<int(const MessageRequest &)>;
// Replaces the box; returns the handler it replaced. An empty handler restores the real box.
MessageHandler setMessageHandler(MessageHandler handler);

// The real box, shown when no handler replaces it.
using MessageBoxShow = int (*)(const MessageRequest &, QWidget *parent);
void setMessageBoxShow(MessageBoxShow show);

} // namespace ui
