// The top delimiter set with F1 on a scaled live preview reaches the next recording, and
// a preview squeezed to no height never divides a click by a scale of zero.
#include <QTest>
#include <cmath>
#include <filesystem>

#include "core/globals.h"
#include "core/settings_file.h"
#include "race/overlay.h"
#include "platform/keys.h"
#include "platform/screens.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "station/live_preview.h"
#include "tests/station/station_fixture.h"

namespace fs = std::filesystem;

namespace {

// Both rectangles are the same fixed 1920 by 1000 area, so the preview's scale does not depend on
// the monitor of the machine running the tests. A crop 1200 high can fit in it at no more than
// 1000/1200, about 0.83.
platform::ScreenArea fake_screen(const QWidget&) {
    return {QRect(0, 0, 1920, 1000), QRect(0, 0, 1920, 1000)};
}

class TopDelimiter : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        set_up_station("");
        // A crop taller than the screen: the preview shows it scaled down.
        g_Capture_Crop_Width = g_Display_Crop_Width = 200;
        g_Capture_Crop_Height = g_Display_Crop_Height = 1200;
        g_Key_Colour = platform::gdi::RGB(128, 128, 128);
        platform::set_screen_area_source(fake_screen);
        // The crop size and the fake screen are already in place here, before the window and the
        // preview opened from it exist.
        kw::station::show_capture_window();
        w = kw::station::capture_window_if_loaded();
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override {
        // Key state and the screen source outlive a single test, so both are reset here to keep a
        // held F1 or the fake area from reaching the next one.
        platform::keys::clear();
        tear_down_station();
        platform::set_screen_area_source(nullptr);
        StationFixture::TearDown();
    }
    Frm_fullscreen& open_preview() {
        w->item_preview->trigger();
        auto* pv = static_cast<Frm_fullscreen*>(
            platform::forms::find(std::type_index(typeid(Frm_fullscreen))));
        EXPECT_NE(pv, nullptr);
        return *pv;
    }
    // Reads the delimiter back from the recording on disk instead of from the global, so it shows
    // what new_file really stored.
    int16_t recorded_top_delimiter(int i) {
        cls_VideoFile_handler f;
        f.File_name(path(i));
        EXPECT_TRUE(f.Open_RGB_File());
        f.Read_Top_Delimiter();
        const int16_t y = f.RGB_Topdelim_Y();
        f.Close_File();
        return y;
    }
};

TEST_F(TopDelimiter, F1OnAScaledPreviewStoresWholeFramePixelsThatNewFileTakes) {
    Frm_fullscreen& pv = open_preview();
    const float s = pv.scale();
    // At a scale of 1 preview pixels and frame pixels would be equal, and a missing conversion
    // would go unnoticed.
    ASSERT_LT(s, 1.0f);
    QTest::mouseClick(pv.Check_top_delim, Qt::LeftButton);
    // F1 stays down through both press and release, so the click counts as setting the delimiter
    // whichever event reads the key.
    platform::keys::set_down(platform::keys::VK_F1, true);
    QTest::mousePress(pv.Picture_preview, Qt::LeftButton, {}, QPoint(71, 301));
    QTest::mouseRelease(pv.Picture_preview, Qt::LeftButton, {}, QPoint(71, 301));
    platform::keys::set_down(platform::keys::VK_F1, false);
    // Dividing by the scale turns preview pixels into frame pixels. At a scale of 5/6, for
    // example, 71 gives 85.2 and is stored as 85, while 301 gives 361.2 and becomes 361.
    const int x = static_cast<int>(std::lround(71 / s)), y = static_cast<int>(std::lround(301 / s));
    ASSERT_NE(std::fmod(301 / s, 1.0f), 0.0f) << "the frame position has a fraction";
    EXPECT_EQ(Read_Ini_Value("settings", "topdelim", g_Ini_file_path),
              std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(g_Top_Delimiter_Y, y);
    new_file(0, "1");
    EXPECT_EQ(recorded_top_delimiter(0), y);
}

TEST_F(TopDelimiter, AFractionStoredBeforeIsTakenRounded) {
    // Written straight to the settings, bypassing the click. The fraction .6 tells rounding, which
    // gives 400, from truncation, which would give 399.
    Write_Ini_Value("settings", "topdelim", "60,399.6", g_Ini_file_path);
    new_file(0, "1");
    EXPECT_EQ(recorded_top_delimiter(0), 400);
}

TEST_F(TopDelimiter, APreviewWithNoHeightKeepsAUsableScale) {
    Frm_fullscreen& pv = open_preview();
    pv.resize(pv.width(), 0);
    EXPECT_GT(pv.scale(), 0.0f);
    QTest::mousePress(pv.Picture_preview, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(pv.Picture_preview, Qt::LeftButton, {}, QPoint(5, 5));
    // A click at 5 divided by the scale stays below the crop width of 200 only if the scale is
    // above 0.025, so a tiny positive scale would fail here too.
    EXPECT_LT(std::abs(g_Click_X), g_Display_Crop_Width);
}

}  // namespace
