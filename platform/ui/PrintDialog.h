#pragma once

#include <functional>

class QPrinter;
class QWidget;

// The print dialog, behind one seam so that tests can answer it.
namespace ui {

// Shows the dialog modally for the printer; true when the user chose to print.
bool printDialog(QPrinter &printer, QWidget *parent = nullptr);

using PrintHandler = std::function<bool(QPrinter &)>;
// Replaces the dialog; returns the handler it replaced. An empty handler restores the real dialog.
PrintHandler setPrintHandler(PrintHandler handler);

} // namespace ui
