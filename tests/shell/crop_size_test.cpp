// Crop sizes as the operator types them: which ones the camera's picture can give, and
// how they lie in the camera's own orientation.
#include <gtest/gtest.h>

#include "shell/settings_window.h"

namespace {

// The sizes are compared only when ok is true, so the zeros in the refused rows are fillers.
struct CropCase {
    const char* text;
    bool ok;
    int capture_width, capture_height;  // in the camera's orientation
};

// The picture is 1920 by 1080, upright or turned. 600*1600 is too high upright, so it's turned and
// captured as 1600 by 600. 1081*1200 fails both ways: 1200 is over 1080 upright, and 1081 is over
// it turned.
TEST(CropSize, AcceptsOnlyCropsThatFitTheCameraPicture) {
    const CropCase cases[] = {
        {"440*1080", true, 440, 1080},
        {"1920*1080", true, 1920, 1080},
        {"600*1600", true, 1600, 600},
        {" 500 * 1200 ", true, 1200, 500},
        {"1080*1920", true, 1920, 1080},
        {"1921*1080", false, 0, 0},
        {"1081*1200", false, 0, 0},
        {"500*1921", false, 0, 0},
        {"500x1200", false, 0, 0},
        {"0*1080", false, 0, 0},
        {"-4*100", false, 0, 0},
        {"440*", false, 0, 0},
        {"", false, 0, 0},
        {"440.5*1080", false, 0, 0},
        {"99999999999*10", false, 0, 0},
    };
    for (const auto& c : cases) {
        kw::CropSize crop;
        // Fresh for each row, so a reason left by an earlier refusal can't satisfy the check
        // below.
        std::string why;
        EXPECT_EQ(kw::parse_crop(c.text, crop, why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(crop.capture_width(), c.capture_width) << c.text;
            EXPECT_EQ(crop.capture_height(), c.capture_height) << c.text;
        } else {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

TEST(CropSize, SavedSettingsText) {
    // The camera note follows the flag passed in, and each line ends in \r\n, the last one too.
    EXPECT_EQ(kw::saved_settings_text("600*1600", true, "Marathon"),
              "Cropping: 600*1600 (Needs rotated camera!)\r\nOperating mode = Marathon\r\n");
    EXPECT_EQ(kw::saved_settings_text("440*1080", false, "Sprint"),
              "Cropping: 440*1080\r\nOperating mode = Sprint\r\n");
}

}  // namespace
