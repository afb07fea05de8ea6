#pragma once
// The replay window's layout rules as plain arithmetic: the picture sized to the frame,
// the room the screen leaves and the horizontal stretch, the panel column beside it and
// the window around both. Pixels throughout.
namespace kw::viewer {

struct LayoutInput {
    int frame_width = 400;  // the shown frame (width and height swapped when rotated)
    int frame_height = 800;
    double stretch = 1;      // X_Stretch: 1, 1.5 or 2; 0 counts as 1
    int height_room = 0;     // the inner height the picture may take
    int width_room = 0;      // the inner width the window may take; 0: no limit
    bool fit_height = true;  // the window's inner height follows its contents (else it is
                             // height_room, as the judge sized it)
    int picture_left = 8;
    int column_width = 137;  // the panel column
    int column_height = 609;
    int logo_offset = 8;  // the logo box under the column: its left within the column
    int logo_height = 0;  // 0: no logo box shown
};

struct LayoutPlan {
    double scale = 1;  // Picture_Scale: picture height / frame height, 1 or less
    int picture_width = 0;
    int picture_height = 0;
    int column_left = 0;
    int logo_left = 0;
    int logo_top = 0;
    int inner_width = 0;
    int inner_height = 0;
};

// The gap between the picture and the column, and to the right of the column.
inline constexpr int kColumnGap = 10;
inline constexpr int kRightMargin = 20;
inline constexpr int kLogoGap = 5;

LayoutPlan plan_layout(const LayoutInput& in);

// The number printed on a scaled picture: the whole part of scale x 100.
int scale_percent(double scale);

}  // namespace kw::viewer
