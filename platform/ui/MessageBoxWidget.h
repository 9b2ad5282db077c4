#pragma once

#include "platform/lists/MessageBox.h"

namespace ui {

// Makes ui::messageBox show the window system's standard box; the console does it at start.
void installMessageBox();

} // namespace ui
