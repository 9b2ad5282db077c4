#pragma once

#include "platform/lists/ImageList.h"

// Fills the shared image list: command pictures from the desktop's icon theme (the console puts the
// style's standard pictures where the theme has none) and the male and female pictures at 60 and 61.
// Without a GUI application, as in a tool without a display, the list stays empty.
void loadMainImages(ui::ImageList &images);

constexpr int ImageMale = 60;
constexpr int ImageFemale = 61;
// The class list import and the progress charts.
constexpr int ImageImport = 62;
constexpr int ImageProgress = 63;
// The classroom view: the workstations of the room.
constexpr int ImageClassroom = 64;
