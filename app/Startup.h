#pragma once

class QxApplication;

// The program's start in its order: logger, registry objects, data module, main window, message loop.
int runProgram(QxApplication &app);
