#pragma once
// The screen a window is on: its whole area and the part that windows may take (without
// the desktop's panels). Tests replace the source with a fake geometry.
#include <QRect>

class QWidget;

namespace platform {

struct ScreenArea {
    QRect geometry;   // the whole monitor, pixels
    QRect available;  // the part left to windows, pixels
};

// The screen that holds the widget's window (the primary screen when none does).
ScreenArea screen_area(const QWidget& widget);
// Installs a source (nullptr: the real screens).
void set_screen_area_source(ScreenArea (*source)(const QWidget&));

}  // namespace platform
