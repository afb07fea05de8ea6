#include "race/layout.h"

#include <algorithm>
#include <cmath>

namespace kw::viewer {

namespace {
// Whole pixels, never more than the exact size (a hair of float error is not a pixel).
int whole(double v) {
    return std::max(1, static_cast<int>(std::floor(v + 1e-6)));
}
}  // namespace

LayoutPlan plan_layout(const LayoutInput& in) {
    LayoutPlan p;
    const double fw = std::max(1, in.frame_width);
    const double fh = std::max(1, in.frame_height);
    const double stretch = in.stretch > 0 ? in.stretch : 1.0;
    const int height_room = std::max(1, in.height_room);

    double scale = fh > height_room ? height_room / fh : 1.0;
    if (in.width_room > 0) {
        // The picture takes what the column and the margins leave of the window's width.
        const int picture_room = std::max(
            1, in.width_room - in.picture_left - kColumnGap - in.column_width - kRightMargin);
        if (fw * stretch * scale > picture_room) scale = picture_room / (fw * stretch);
    }
    p.scale = scale;
    p.picture_height = whole(fh * scale);
    p.picture_width = whole(fw * scale * stretch);
    p.column_left = in.picture_left + p.picture_width + kColumnGap;
    p.inner_width = p.column_left + in.column_width + kRightMargin;
    p.logo_left = p.column_left + in.logo_offset;
    p.logo_top = in.column_height + kLogoGap;
    int content = std::max(p.picture_height, in.column_height);
    if (in.logo_height > 0) content = std::max(content, p.logo_top + in.logo_height);
    p.inner_height = in.fit_height ? std::min(content, height_room) : height_room;
    return p;
}

int scale_percent(double scale) {
    return static_cast<int>(std::floor(scale * 100 + 1e-9));
}

}  // namespace kw::viewer
