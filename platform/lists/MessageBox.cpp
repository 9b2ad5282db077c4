/*
 * Sends a message to the first of three places that is there: the replacement handler, the
 * installed box, or the standard error. messageBox settles the caption first, so whichever answers
 * gets a finished request. The handler, box and title are function-local statics, made on first
 * use.
 */
#include "platform/lists/MessageBox.h"

#include <QCoreApplication>
#include <cstdio>

namespace ui {

namespace {
MessageHandler &handler()
{
    static MessageHandler h;
    return h;
}

MessageBoxShow &shown()
{
    static MessageBoxShow s = nullptr;
    return s;
}

QString &title()
{
    static QString t;
    return t;
}

// No one to ask: the text for whoever reads the standard error, and no step taken on a guess.
int toStandardError(const MessageRequest &r)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(r.caption), qUtf8Printable(r.text));
    // Cancel is tested before No: 0xE (Yes, No, Cancel) gives mbCancel, 0xC (Yes, No) gives mbNo.
    if (r.buttons & mbCancel) return mbCancel;
    if (r.buttons & mbNo) return mbNo;
    return mbOK;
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
    // The swap leaves the previous handler in h.
    std::swap(handler(), h);
    return h;
}

void setMessageBoxShow(MessageBoxShow show)
{
    shown() = show;
}

int messageBox(MsgKind kind, const QString &text, int buttons, const QString &caption, QWidget *parent)
{
    const MessageRequest request{kind, caption.isEmpty() ? applicationTitle() : caption, text, buttons};
    if (handler()) return handler()(request);
    return shown() ? shown()(request, parent) : toStandardError(request);
}

} // namespace ui
