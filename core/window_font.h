#pragma once
// Fonts of the windows, named as the windows were designed; faces the machine lacks
// become their metric-compatible stand-ins, so captions keep the widths they were laid
// out for.
#include <QFont>

class QPushButton;

namespace kw {

// "MS Sans Serif", "Microsoft Sans Serif" and "Arial" become Liberation Sans, "Times New
// Roman" Liberation Serif.
QFont window_font(const char* face, double points, bool bold);

// The windows' own font (MS Sans Serif 8, so Liberation Sans) as the application's font:
// controls without a font of their own keep the widths they were laid out for, whatever
// the desktop's font.
void use_window_fonts();

// Breaks a button's caption over two lines at the blank nearest its middle when it is
// wider than the button, as the windows' buttons wrapped their captions.
void wrap_caption(QPushButton* button);

}  // namespace kw
