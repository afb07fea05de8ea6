// The utilities that work on windows and picture boxes.
#include <algorithm>

#include "core/window_utils.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "platform/twips.h"
#include "tests/support/fixture.h"

namespace {

using WindowUtilsWindows = kw::test::Fixture;

struct FormA : platform::Form {
    FormA() : Form("Form_A") {}
};
struct FormB : platform::Form {
    FormB() : Form("Form_B") {}
};

// IsLoaded is asked for "form_a" although the form is named "Form_A", so the lookup has to ignore
// case. Both forms are brought up first, since otherwise the closing checks would hold for an
// empty list and show nothing.
TEST_F(WindowUtilsWindows, UnloadAllForms) {
    platform::form<FormA>();
    platform::form<FormB>();
    EXPECT_TRUE(IsLoaded("form_a"));
    Unload_All_Forms();
    EXPECT_FALSE(IsLoaded("Form_A"));
    EXPECT_TRUE(platform::forms::loaded().empty());
}

TEST_F(WindowUtilsWindows, PrintWrappedText) {
    platform::PictureBox box("Pict_folder");
    box.set_image_size(400, 60);
    EXPECT_EQ(Print_Wrapped_Text(box, "Local"), "Local\r\n");
    EXPECT_TRUE(box.hDC().font.bold);

    // A box only 60 wide forces breaks, and more than one newline means at least two printed
    // lines. Taking out every CR and LF must give back the path exactly, so wrapping may neither
    // drop nor add a character where it breaks.
    box.set_image_size(60, 200);
    const std::string printed = Print_Wrapped_Text(box, "/home/official/races/2026");
    EXPECT_GT(std::count(printed.begin(), printed.end(), '\n'), 1);
    std::string joined = printed;
    joined.erase(std::remove(joined.begin(), joined.end(), '\r'), joined.end());
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    EXPECT_EQ(joined, "/home/official/races/2026");
}

TEST_F(WindowUtilsWindows, WindowEdgesAndFlags) {
    auto& f = platform::form<FormA>();
    f.Move(1500, 3000, 6000, 4500);
    EXPECT_FLOAT_EQ(Get_Right_Edge(f), static_cast<float>(f.Left() + f.Width()));
    EXPECT_FLOAT_EQ(Get_Bottom_Edge(f), static_cast<float>(f.Top() + f.Height()));
    QWidget control(&f.client());
    // Each edge is position plus size, in the units given to place: 150 + 1500 = 1650 on the right
    // and 300 + 450 = 750 at the bottom.
    platform::place(&control, 150, 300, 1500, 450);
    EXPECT_FLOAT_EQ(Get_Right_Edge(control), 1650);
    EXPECT_FLOAT_EQ(Get_Bottom_Edge(control), 750);

    Set_Topmost(f);
    EXPECT_TRUE(f.TopMost());
    f.Show();
    Remove_Close_Menu(f);
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // The title bar can no longer close it.
    f.close();
    EXPECT_TRUE(IsLoaded("Form_A"));
    EXPECT_TRUE(f.isVisible());
}

}  // namespace
