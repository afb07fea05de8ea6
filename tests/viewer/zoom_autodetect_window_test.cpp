// The zoom inset and automatic finish detection in the replay window, and the
// auto-detect window, driven through their menu items, buttons and the mouse.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "capture/dib_section.h"
#include "core/app_args.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/form.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/screens.h"
#include "race/lane_results.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"
#include "viewer/auto_detect_window.h"
#include "viewer/replay_window.h"
#include "viewer/zoom.h"

namespace {

namespace gdi = platform::gdi;
constexpr kw::settings::Key kTriggerLevels{"settings", "trigger_levels", "N/A"};
constexpr kw::settings::Key kTopDelim{"settings", "topdelim", "N/A"};

class ZoomAndDetect : public kw::test::ReplayFixture {
  protected:
    // A screen wide enough for the picture at its frame size beside the docked results.
    void SetUp() override {
        ReplayFixture::SetUp();
        platform::set_screen_area_source([](const QWidget&) {
            return platform::ScreenArea{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
        });
    }
    void TearDown() override {
        platform::set_screen_area_source(nullptr);
        ReplayFixture::TearDown();
    }
    Frm_vazad_2& replay() { return platform::form<Frm_vazad_2>(); }
    Frm_vazad_2& open_file() {
        Frm_vazad_2& w = replay();
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        EXPECT_TRUE(obj_QX3_Player->File_open());
        return w;
    }
    // Sets the recording's lanes (from 1) at (x, y[i]) locked, and its goal line.
    void set_lanes(const std::vector<int>& ys, int x, std::array<int16_t, 4> goal) {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Num_Lanes(static_cast<int16_t>(ys.size()));
        for (size_t i = 0; i < ys.size(); ++i)
            f.File_Lane_Pos(static_cast<int16_t>(i + 1), x, ys[i]);
        f.Set_Goal_Line(goal[0], goal[1], goal[2], goal[3]);
        f.Show_goalline(true);
        f.Lanes_locked(true);
        f.Close_File();
    }
    static uint32_t pixel(Frm_vazad_2& w, int x, int y) {
        return gdi::GetPixel(w.Picture_large->hDC(), x, y);
    }
    // Types a value into an up-down control as the user does.
    static void type_value(QSpinBox* spin, int value) {
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(value));
        QTest::keyClick(spin, Qt::Key_Enter);
    }
    static std::string text(const QLabel* l) { return l->text().toStdString(); }
};

// --- zoom ------------------------------------------------------------------------------

TEST_F(ZoomAndDetect, CtrlZWithoutARecordingChangesNothing) {
    Frm_vazad_2& w = replay();
    w.item_zoom->trigger();
    EXPECT_FALSE(w.item_zoom->isChecked());
    EXPECT_FALSE(kw::judging::Zoom_On());
}

TEST_F(ZoomAndDetect, TheInsetFollowsTheLeftButtonWithTheOverlayInRegister) {
    kw::test::RecordingSpec spec;
    spec.frames = 4;
    spec.width = 120;
    spec.height = 80;
    kw::test::make_recording(path(), spec);
    set_lanes({}, 0, {30, 1, 30, 79});  // goal line at column 30
    Frm_vazad_2& w = open_file();
    ASSERT_EQ(w.Picture_large->ScaleWidth(), 120);
    const uint32_t grey = pixel(w, 100, 70);
    const uint32_t yellow = gdi::RGB(255, 255, 16);
    // The goal line of the overlay lies over column 30 of the picture.
    ASSERT_EQ(gdi::red_of(pixel(w, 30, 40)), 255);

    // Switched on before any press: the inset's top left is the picture's origin.
    w.item_zoom->trigger();
    ASSERT_TRUE(kw::judging::Zoom_On());
    const kw::judging::ZoomState& z = kw::judging::zoom_state();
    EXPECT_EQ(z.rect_left, 0);
    EXPECT_EQ(z.rect_width, 60) << "half the picture";
    EXPECT_EQ(z.rect_height, 42) << "0.7 of its width";
    EXPECT_EQ(pixel(w, 0, 20), yellow) << "the inset's frame";
    EXPECT_EQ(pixel(w, 100, 70), grey) << "outside the inset the picture stays";

    // A press moves it; the goal line's column 30 is magnified twice from the press.
    QTest::mousePress(w.Picture_large, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(z.rect_left, 20);
    EXPECT_EQ(z.rect_top, 10);
    for (const int x : {20 + 2 * 10, 20 + 2 * 10 + 1})
        EXPECT_EQ(gdi::red_of(pixel(w, x, 30)), 255) << "goal line at inset column " << x;
    EXPECT_NE(gdi::red_of(pixel(w, 30, 30)), 255) << "the magnified picture covers it there";
    // Dragging with the left button held follows the pointer, with the magnifier over
    // the inset (the move starts inside the inset drawn at the press).
    QTest::mouseMove(w.Picture_large, QPoint(70, 40));
    EXPECT_EQ(z.rect_left, 70);
    EXPECT_EQ(z.rect_top, 40);
    EXPECT_EQ(pixel(w, 119, 40), yellow) << "clipped at the right edge, not moved";
    EXPECT_EQ(w.Picture_large->cursor().shape(), Qt::BitmapCursor);
    QTest::mouseRelease(w.Picture_large, Qt::LeftButton, Qt::NoModifier, QPoint(70, 40));
    EXPECT_EQ(g_Hit_Lane, -1);

    // Off: the field is shown again without the inset.
    w.item_zoom->trigger();
    EXPECT_FALSE(kw::judging::Zoom_On());
    EXPECT_EQ(pixel(w, 70, 50), grey);
    EXPECT_NE(w.Picture_large->cursor().shape(), Qt::BitmapCursor);
}

// With the zoom on, a refresh of the picture lays the field's own pixels under the zoom
// point over the stretched picture, one for one.
TEST_F(ZoomAndDetect, RefreshWithTheZoomOnCopiesTheFieldsOwnPixels) {
    kw::test::make_simulated_heat(path());
    Frm_vazad_2& w = open_file();
    w.Item_extension[2]->trigger();  // "1/2": the picture twice as wide as the field
    w.set_slider(40);
    w.Slider_play_Scroll();
    w.item_zoom->trigger();
    ASSERT_TRUE(kw::judging::Zoom_On());
    QTest::mousePress(w.Picture_large, Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
    QTest::mouseRelease(w.Picture_large, Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
    w.Refresh_picture();
    const float scale = w.Picture_Scale();
    ASSERT_GT(scale, 0.0f);
    const int width = static_cast<int>(std::lround(0.2 * w.Picture_large->ScaleWidth()));
    const int height = static_cast<int>(std::lround(1.5 * width));
    const gdi::Surface* field = obj_QX3_Player->DEint_HDC();
    ASSERT_NE(field, nullptr);
    const int sx = static_cast<int>(std::lround(100 / scale));
    const int sy = static_cast<int>(std::lround(200 / scale));
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixel(w, 100 + x, 200 + y) != gdi::GetPixel(*field, sx + x, sy + y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << width * height << " pixels";
}

TEST_F(ZoomAndDetect, InsetSizes) {
    EXPECT_EQ(kw::judging::inset_size(440, 1080, false).w, 220);
    EXPECT_EQ(kw::judging::inset_size(440, 1080, false).h, 154);
    EXPECT_EQ(kw::judging::inset_size(1920, 1080, true).w, 810);
    EXPECT_EQ(kw::judging::inset_size(1920, 1080, true).h, 540);
}

// --- detection over a recording of the simulated camera --------------------------------

class SimulatedRace : public ZoomAndDetect {
  protected:
    kw::test::SimulatedHeat heat;
    // Marker k (lane k + 1) at the lower edge of the simulated lane k's water.
    std::vector<int> marker_rows() const {
        std::vector<int> ys;
        const int y0 = heat.camera_height * 12 / 100;
        const int lh = (heat.camera_height - heat.camera_height * 2 / 100 - y0) / 8;
        for (int k = 0; k < 8; ++k) ys.push_back(y0 + (k + 1) * lh - 1);
        return ys;
    }
    Frm_vazad_2& open_race() {
        kw::settings::write(kTopDelim, "0," + std::to_string(heat.camera_height * 12 / 100));
        kw::test::make_simulated_heat(path(), heat);
        const auto col = static_cast<int16_t>(heat.finish_column());
        set_lanes(marker_rows(), 20, {col, 0, col, static_cast<int16_t>(heat.camera_height - 1)});
        return open_file();
    }
    Form_Auto_detect& detect_window(Frm_vazad_2& w) {
        w.item("item_auto_detect")->trigger();
        Form_Auto_detect& d = platform::form<Form_Auto_detect>();
        EXPECT_TRUE(d.Visible());
        return d;
    }
    void set_limits(Form_Auto_detect& d, int hue_min, int hue_max, int sat_min, int lum_min) {
        type_value(d.UpDown_hue_min, hue_min);
        type_value(d.UpDown_hue_max, hue_max);
        type_value(d.UpDown_Sat_min, sat_min);
        type_value(d.UpDown_lum_min, lum_min);
    }
};

TEST_F(SimulatedRace, DetectionAttachesEachLaneAtTheFieldItsBoatReachesTheLine) {
    Frm_vazad_2& w = open_race();
    Form_Auto_detect& d = detect_window(w);
    d.Check_set_times_auto->click();
    // A colour window a scan takes the boats of simulated lanes 1 to 6 in turn (the hue
    // minimum's up-down stops at 150, so the later windows take earlier boats again: their
    // lanes ask before they are overridden, answered Cancel). The water, the buoys and the
    // white line trigger none.
    struct Scan {
        int hue_min, hue_max, sat_min, lum_min;
        std::vector<int> lanes;  // simulated lanes found now
        int overrides;
    } scans[] = {{25, 70, 40, 50, {1, 5}, 0},
                 {100, 140, 40, 50, {2}, 0},
                 {150, 190, 40, 50, {6}, 0},
                 {150, 240, 40, 60, {3}, 1},
                 {150, 320, 40, 60, {4}, 2}};
    for (const Scan& s : scans) {
        set_limits(d, s.hue_min, s.hue_max, s.sat_min, s.lum_min);
        for (int i = 0; i < s.overrides; ++i) dialogs.answer_msgbox(platform::dialogs::vbCancel);
        d.Command_start_Auto->click();
        ASSERT_TRUE(kw::test::pump_until([&] { return !d.scan_job().running(); }, 60000));
        EXPECT_EQ(kw::judging::Auto_Field(), w.Slider_play->maximum()) << "ran to the end";
        for (const int lane : s.lanes) {
            const Lane_Result& r = g_Lane_Results[static_cast<size_t>(lane + 1)];
            const int expected = heat.crossing_field(lane);
            EXPECT_NEAR(r.goal_field, expected, 1) << "lane " << lane + 1;
            // The attached time is the heat time of that field (scene time, 20 ms a field).
            const int frame = static_cast<int>(heat.first_frame) + (r.goal_field - 1) / 2;
            EXPECT_EQ(r.time, frame * 40 + ((r.goal_field - 1) % 2) * 20) << "lane " << lane + 1;
        }
    }
    for (const int lane : {1, 8})
        EXPECT_EQ(g_Lane_Results[static_cast<size_t>(lane)].time, Result_None)
            << "the red and the white boat are in no window";
    // The counters show each band by its lane.
    EXPECT_EQ(text(d.Label_lane_nums[0]), "1");
    EXPECT_EQ(text(d.Label_lane_nums[7]), "8");
    EXPECT_EQ(text(d.Label_lane_nums[8]), "");
}

TEST_F(SimulatedRace, HaltOnHitStopsAtTheFirstHitAndContinueGoesOn) {
    Frm_vazad_2& w = open_race();
    Form_Auto_detect& d = detect_window(w);
    set_limits(d, 25, 70, 40, 50);  // orange (lane 5, 5.80 s... no: simulated lane 5 is
                                    // 7.36 s) and yellow (lane 1, 6.44 s)
    d.Check_halt_on_hit->click();
    d.Command_start_Auto->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !d.scan_job().running(); }, 60000));
    const int first = heat.crossing_field(1);
    EXPECT_NEAR(kw::judging::Auto_Field(), first, 1);
    EXPECT_EQ(w.Slider_play->value(), kw::judging::Auto_Field()) << "the hit field is shown";
    EXPECT_TRUE(kw::judging::auto_detector().bands()[1].Triggered);
    EXPECT_EQ(g_Lane_Results[2].time, Result_None) << "no times without \"Set times on auto hit\"";

    d.Command_Continue_Auto->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !d.scan_job().running(); }, 60000));
    EXPECT_NEAR(kw::judging::Auto_Field(), heat.crossing_field(5), 1);
    EXPECT_TRUE(kw::judging::auto_detector().bands()[5].Triggered);
    // A key pressed during the scan stops it after the field it shows.
    QTimer::singleShot(0, [&w] { QTest::keyPress(&w, Qt::Key_Shift); });
    d.Command_Continue_Auto->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !d.scan_job().running(); }, 60000));
    QTest::keyRelease(&w, Qt::Key_Shift);
    EXPECT_NEAR(kw::judging::Auto_Field(), heat.crossing_field(5) + 1, 1);
}

// A digit's release that fell while "Override existing result?" was open leaves no key
// "held": the scans run on.
TEST_F(SimulatedRace, AReleaseMissedDuringAMessageBoxStopsNoScan) {
    Frm_vazad_2& w = open_race();
    Form_Auto_detect& d = detect_window(w);
    d.Hide();
    w.Slider_play->setValue(5);
    QTest::keyClick(w.Slider_play, Qt::Key_1);  // lane 1 marked
    ASSERT_NE(g_Lane_Results[1].time, Result_None);
    dialogs.answer_msgbox(platform::dialogs::vbCancel);
    QTest::keyPress(w.Slider_play, Qt::Key_1);  // asks; its release goes to the box
    ASSERT_EQ(dialogs.messages().back(), "Override existing result?");
    d.Show();
    d.Command_start_Auto->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !d.scan_job().running(); }, 60000));
    EXPECT_EQ(kw::judging::Auto_Field(), w.Slider_play->maximum()) << "ran to the end";
    w.Slider_play->setValue(5);
    dialogs.answer_msgbox(platform::dialogs::vbCancel);
    QTest::keyPress(w.Slider_play, Qt::Key_1);
    d.Command_start_Auto->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !d.scan_job().running(); }, 60000));
    EXPECT_EQ(kw::judging::Auto_Field(), w.Slider_play->maximum());
    // Playback too plays to the end.
    w.Slider_play->setValue(5);
    dialogs.answer_msgbox(platform::dialogs::vbCancel);
    QTest::keyPress(w.Slider_play, Qt::Key_1);
    w.Cmd_play->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.playing(); }, 60000));
    EXPECT_EQ(w.Slider_play->value(), w.Slider_play->maximum());
}

TEST_F(SimulatedRace, TestAutoShowsTheCountersAndAttachesNothing) {
    Frm_vazad_2& w = open_race();
    Form_Auto_detect& d = detect_window(w);
    d.Check_set_times_auto->click();
    set_limits(d, 25, 70, 40, 50);
    w.Slider_play->setValue(heat.crossing_field(1) + 2);
    w.item("item_test_auto_lanes")->trigger();
    EXPECT_GE(std::stoi(text(d.Label_lane_trigger[1])), 3);
    EXPECT_EQ(text(d.Label_lane_trigger[0]), "0");
    EXPECT_EQ(g_Lane_Results[2].time, Result_None);
    EXPECT_FALSE(kw::judging::Auto_Test_Mode());
    // The window's own button is no test mode: it attaches the shown field's time.
    d.Command_test_auto->click();
    EXPECT_GE(std::stoi(text(d.Label_lane_trigger[1])), 3);
    EXPECT_EQ(g_Lane_Results[2].time, w.heat_time_mill());
    EXPECT_EQ(g_Lane_Results[2].goal_field, heat.crossing_field(1) + 2);

    // Goal-line sampling: the line's colours from the top delimiter to the last marker.
    d.Command_calculate->click();
    EXPECT_NE(text(d.Label_avg[2]), "-");
    EXPECT_LE(std::stoi(text(d.Label_min[0])), std::stoi(text(d.Label_max[0])));
}

// "Check all frames" tests every field as it is shown; "Test Auto for frame" tests it and
// attaches a hit with "Set times on auto hit"; "Setup_auto" makes a band per marker from
// the top delimiter down.
TEST_F(SimulatedRace, ShownFieldsAreTestedWhileTheirItemsAreOn) {
    Frm_vazad_2& w = open_race();
    Form_Auto_detect& d = detect_window(w);
    set_limits(d, 25, 70, 40, 50);
    const int hit = heat.crossing_field(1) + 2;
    d.Check_all->click();
    w.Slider_play->setValue(hit);
    const std::string counted = text(d.Label_lane_trigger[1]);
    EXPECT_GE(std::stoi(counted), 3);
    EXPECT_EQ(g_Lane_Results[2].time, Result_None) << "no times without \"Set times on auto hit\"";
    d.Check_all->click();
    w.Slider_play->setValue(1);
    EXPECT_EQ(text(d.Label_lane_trigger[1]), counted) << "off: the field is not tested";

    d.Check_set_times_auto->click();
    w.item_auto_for_frame->trigger();
    ASSERT_TRUE(w.item_auto_for_frame->isChecked());
    w.Slider_play->setValue(hit);
    EXPECT_EQ(g_Lane_Results[2].time, w.heat_time_mill());
    EXPECT_EQ(g_Lane_Results[2].goal_field, hit);
    w.item_auto_for_frame->trigger();

    g_Top_Delimiter_Y = 7;
    w.item("item_setup_auto")->trigger();
    const auto& bands = kw::judging::auto_detector().bands();
    ASSERT_EQ(bands.size(), g_Lanes.size());
    EXPECT_EQ(bands[0].Top_Y, 7);
    EXPECT_EQ(bands[0].Bottom_Y, g_Lanes[0].Y());
    EXPECT_EQ(bands[1].Top_Y, g_Lanes[0].Y());
    EXPECT_EQ(bands[1].lane, g_Lanes[1].Lane_number());
}

// "Calculate" samples the goal line from the top delimiter (10 when none is set) to the
// last marker; "Test_line" marks the line yellow every 10 pixels in the shown field.
TEST_F(ZoomAndDetect, CalculateFiguresAndTestLine) {
    kw::test::RecordingSpec spec;
    spec.frames = 2;
    spec.width = 120;
    spec.height = 80;
    kw::test::make_recording(path(), spec);  // frame 1 grey 0x101010
    set_lanes({30, 60}, 90, {20, 5, 20, 75});
    Frm_vazad_2& w = open_file();
    ASSERT_EQ(g_Top_Delimiter_Y, 0);
    w.item("item_auto_detect")->trigger();
    Form_Auto_detect& d = platform::form<Form_Auto_detect>();
    d.Command_calculate->click();
    EXPECT_EQ(g_Top_Delimiter_Y, 10) << "no top delimiter: from row 10";
    d.Test_pixel_for_Trigger(obj_QX3_Player->Get_Field_Pixel(20, 40), false);
    const std::string lum = std::to_string(d.luminance);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(text(d.Label_min[i]), "0") << i;
        EXPECT_EQ(text(d.Label_max[i]), "0") << i;
        EXPECT_EQ(text(d.Label_avg[i]), "0") << i;
    }
    EXPECT_EQ(text(d.Label_min[2]), lum);
    EXPECT_EQ(text(d.Label_max[2]), lum);
    EXPECT_EQ(text(d.Label_avg[2]), lum);

    w.item("item_Test_Line")->trigger();
    const QImage& p = w.Picture_large->image();
    int yellow = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) yellow += (p.pixel(x, y) & 0xFFFFFF) == 0xFFFF00;
    EXPECT_GE(yellow, 7) << "rows 1, 11, .. 61 of the 70-pixel line";
    w.Slider_play->setValue(2);
    w.Slider_play->setValue(1);
    yellow = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) yellow += (p.pixel(x, y) & 0xFFFFFF) == 0xFFFF00;
    EXPECT_EQ(yellow, 0) << "gone once the field is read again";
}

// --- the auto-detect window --------------------------------------------------------------

TEST_F(ZoomAndDetect, TriggerLevelsFromTheSettingsAreCheckedAndWrittenBackOnClose) {
    struct Case {
        const char* stored;
        std::array<const char*, 5> captions;  // hue min, hue max, sat min, lum min, lum max
        const char* written;
    } cases[] = {
        {"30,70,20,100,35", {"30", "70", "35", "20", "100"}, "30,70,20,100,35"},
        {"45,90", {"45", "90", "40", "50", "123"}, "45,90,50,123,40"},
        // A part that is not a number is left out: the test goes on with the others.
        {"30,abc,20,,35", {"30", "88", "35", "20", "123"}, "30,88,20,123,35"},
    };
    for (const Case& c : cases) {
        kw::settings::write(kTriggerLevels, c.stored);
        Form_Auto_detect& d = platform::form<Form_Auto_detect>();
        const QLabel* labels[5] = {d.Label_hue_min, d.Label_hue_max, d.Label_Sat_min,
                                   d.Label_lum_min, d.Label_lum_max};
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(text(labels[i]), c.captions[i]) << c.stored;
        EXPECT_FALSE(d.Test_pixel_for_Trigger(gdi::RGB(90, 90, 90), false));
        EXPECT_EQ(d.trigger_circle_colour(), gdi::RGB(0, 255, 0));
        EXPECT_EQ(d.UpDown_hue_min->value(), std::stoi(c.captions[0])) << "steps start there";
        d.close();
        EXPECT_FALSE(platform::forms::IsLoaded("Form_Auto_detect"));
        EXPECT_EQ(kw::settings::read(kTriggerLevels), c.written);
    }
}

TEST_F(ZoomAndDetect, ThePointerPixelIsShownOnTheWheel) {
    kw::test::RecordingSpec spec;
    spec.frames = 2;
    spec.width = 120;
    spec.height = 80;
    kw::test::make_recording(path(), spec);
    Frm_vazad_2& w = open_file();
    w.item("item_auto_detect")->trigger();
    Form_Auto_detect& d = platform::form<Form_Auto_detect>();
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 70), QPointF(100, 70), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.Picture_large, &move);
    EXPECT_EQ(text(d.Label_XY), "100,70");
    EXPECT_EQ(text(d.Label_hsl[1]), "S= 0") << "grey";
    // Saturation 0: the marker sits at the wheel's centre.
    const QPoint centre = d.Shape_color->geometry().center();
    EXPECT_NEAR(centre.x(), d.wheel_cx, 1);
    EXPECT_NEAR(centre.y(), d.wheel_cy, 1);
    // Testing yellow moves it out towards hue 55, right of the top.
    d.Test_pixel_for_Trigger(gdi::RGB(240, 220, 0), true);
    EXPECT_EQ(d.trigger_circle_colour(), gdi::RGB(255, 0, 0));
    EXPECT_GT(d.Shape_color->geometry().center().x(), d.wheel_cx + 50);
    EXPECT_LT(d.Shape_color->geometry().center().y(), d.wheel_cy);
    // Closing with the close box leaves the item checked; the next click unchecks it and
    // the window stays away.
    d.close();
    EXPECT_TRUE(w.item("item_auto_detect")->isChecked());
    w.item("item_auto_detect")->trigger();
    EXPECT_FALSE(platform::forms::IsLoaded("Form_Auto_detect"));
}

TEST_F(ZoomAndDetect, NoRowToSampleAndAHorizontalGoalLineDivideByNothing) {
    kw::test::RecordingSpec spec;
    spec.frames = 2;
    spec.width = 120;
    spec.height = 80;
    kw::test::make_recording(path(), spec);
    set_lanes({5}, 60, {10, 40, 110, 40});  // one marker above the top delimiter; flat line
    kw::settings::write(kTopDelim, "0,30");
    Frm_vazad_2& w = open_file();
    w.item("item_auto_detect")->trigger();
    Form_Auto_detect& d = platform::form<Form_Auto_detect>();
    d.Command_calculate->click();
    EXPECT_EQ(text(d.Label_avg[0]), "-");
    EXPECT_EQ(text(d.Label_min[2]), "-");
    d.Command_start_Auto->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !d.scan_job().running(); }, 60000));
    EXPECT_EQ(kw::judging::Auto_Field(), w.Slider_play->maximum());
    EXPECT_EQ(text(d.Label_lane_trigger[0]), "0");
    // Drawing the goal line's colours on a line of length 0 draws nothing.
    set_lanes({5}, 60, {10, 40, 10, 40});
    open_file();
    d.Check_draw_HSL->click();
    d.Command_calculate->click();
    EXPECT_EQ(text(d.Label_avg[1]), "-");
}

// "Draw HSL" draws, for each row of the goal line, its pixel's value as a line left of
// 120 pixels from the picture's right edge (cyan, or red when it triggers).
TEST_F(ZoomAndDetect, DrawHslMarksEachRowOfTheGoalLine) {
    kw::test::RecordingSpec spec;
    spec.frames = 2;
    spec.width = 440;
    spec.height = 200;
    kw::test::make_recording(path(), spec);  // grey 0x101010 and 0x202020: value 16 and 32
    set_lanes({195}, 10, {100, 20, 100, 150});
    Frm_vazad_2& w = open_file();
    ASSERT_EQ(w.Picture_large->ScaleWidth(), 440);
    w.item("item_auto_detect")->trigger();
    Form_Auto_detect& d = platform::form<Form_Auto_detect>();
    d.Check_draw_HSL->click();
    w.set_slider(1);
    w.Slider_play_Scroll();
    const auto marked = [&](int x, int y) {
        const uint32_t c = pixel(w, x, y);
        return c == gdi::RGB(0, 255, 255) || c == gdi::RGB(255, 0, 0);
    };
    int rows = 0;
    for (int y = 25; y <= 145; ++y) rows += marked(440 - 125, y);
    EXPECT_EQ(rows, 145 - 25 + 1) << "every row of the line";
    EXPECT_FALSE(marked(440 - 125, 180)) << "below the line";
    EXPECT_FALSE(marked(440 - 140, 80)) << "no longer than the value (16)";
}

}  // namespace
