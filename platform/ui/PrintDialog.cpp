/*
 * Lets an installed handler answer for the dialog, or else shows Qt's own, which puts the user's
 * choices into the caller's printer; a cancelled dialog returns false.
 */
#include "platform/ui/PrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>

namespace ui {

namespace {
PrintHandler &handler()
{
    static PrintHandler h;
    return h;
}
} // namespace

PrintHandler setPrintHandler(PrintHandler h)
{
    std::swap(handler(), h);
    return h;
}

bool printDialog(QPrinter &printer, QWidget *parent)
{
    if (handler()) return handler()(printer);
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace ui
