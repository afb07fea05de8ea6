#pragma once
// Window coordinates in twips, as the windows were laid out: 15 twips a pixel.
#include <cmath>

class QWidget;

namespace platform {

constexpr int kTwipsPerPixel = 15;

inline int twips_to_px(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
inline int px_to_twips(int px) { return px * kTwipsPerPixel; }

// Places a control at left, top with width and height, all in twips.
void place(QWidget* widget, int left, int top, int width, int height);

}  // namespace platform
