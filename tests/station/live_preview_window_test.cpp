// The live preview opened from the capture window as the operator opens it, the lane
// markers and the goal line dragged with the mouse, the set-up saved into the settings
// file and carried into the next recording.
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/globals.h"
#include "core/settings_file.h"
#include "core/window_place.h"
#include "platform/keys.h"
#include "platform/screens.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "station/live_preview.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;
namespace video = platform::video;
namespace dlg = platform::dialogs;

namespace {

platform::ScreenArea fake_screen(const QWidget&) {
    return {QRect(0, 0, 1920, 1000), QRect(0, 0, 1920, 1000)};
}

// Markers i = 0..15 at (20, 12 + 14 i); six lanes; goal line (80,10)-(80,230).
std::string stored_lanes() {
    std::string s;
    for (int i = 0; i < 16; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%04d", 20, 12 + 14 * i);
        s += buf;
    }
    return s;
}

class LivePreview : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Ini_file_path = (xdg_data_home() / "Kelpwave" / "Kelpwave_HDMI.ini").string();
        folder = temp_dir() / "capture";
        fs::create_directories(folder);
        kw::test::write_file(g_Ini_file_path,
                             "[Dedoz]\r\nsave_folder1=" + folder.string() +
                                 "\r\nLanes=" + stored_lanes() +
                                 "\r\nLane_num=6\r\nGoalline_spri=080,010,080,230\r\n"
                                 "[capturesettings]\r\nfriendlyname=Simulated finish "
                                 "camera\r\nvideoproperty=0\r\n");
        g_Init_Done = true;
        g_Event_Name = "Cup";
        g_Kelpwave_Mode = true;
        g_Direct_Compression = true;
        g_Capture_Crop_Width = g_Display_Crop_Width = 160;
        g_Capture_Crop_Height = g_Display_Crop_Height = 240;
        g_JPG_Quality = 80;
        g_Key_Colour = platform::gdi::RGB(128, 128, 128);
        platform::set_screen_area_source(fake_screen);
        video::set_device_provider([] { return video::SourceList{}; });
        video::set_simulated_formats({{320, 240, 200000, video::FOURCC_SIM}});
        video::set_simulation_manual(true);
        w = &platform::form<Form_capture_multi_file>();
        kw::test::activate(*w);
    }
    void TearDown() override {
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
        video::set_simulation_manual(false);
        video::set_simulated_formats({});
        video::set_device_provider(nullptr);
        platform::set_screen_area_source(nullptr);
        platform::keys::set_down(platform::keys::VK_F1, false);
        Fixture::TearDown();
    }
    QAction* item(const char* name) { return w->findChild<QAction*>(name); }
    Frm_fullscreen& open_preview() {
        item("item_preview")->trigger();
        auto* pv = static_cast<Frm_fullscreen*>(
            platform::forms::find(std::type_index(typeid(Frm_fullscreen))));
        EXPECT_NE(pv, nullptr);
        EXPECT_TRUE(pv->Visible());
        EXPECT_EQ(g_Run_Mode, 1);
        return *pv;
    }
    bool preview_loaded() {
        return platform::forms::find(std::type_index(typeid(Frm_fullscreen))) != nullptr;
    }
    // A left-button drag on the picture, in the picture's own pixels.
    void drag(Frm_fullscreen& pv, QPoint from, std::vector<QPoint> through) {
        QTest::mousePress(pv.Picture_preview, Qt::LeftButton, {}, from);
        for (QPoint p : through) QTest::mouseMove(pv.Picture_preview, p);
        QTest::mouseRelease(pv.Picture_preview, Qt::LeftButton, {}, through.back());
    }
    std::string ini(const char* section, const char* key) {
        return Read_Ini_Value(section, key, g_Ini_file_path, "<none>");
    }
    // Frame position of the marker at collection position i (from 1).
    QPoint marker(int i) {
        const Cls_lane& l = g_Lanes.at(static_cast<size_t>(i - 1));
        return {l.X(), l.Y()};
    }
    void new_file(int i, const char* heat_id) {
        clock.advance(2500);
        w->panel[static_cast<size_t>(i)].Text_Heat_ID->setText(heat_id);
        QTest::mouseClick(w->panel[static_cast<size_t>(i)].Command_newFile, Qt::LeftButton);
    }

    fs::path folder;
    Form_capture_multi_file* w = nullptr;
};

TEST_F(LivePreview, DraggedMarkerAndGoalEndAreSavedAndCarriedIntoTheNextRecording) {
    Frm_fullscreen& pv = open_preview();
    ASSERT_FLOAT_EQ(pv.scale(), 1.0f);
    EXPECT_EQ(pv.Picture_preview->ScaleWidth(), 160);
    EXPECT_EQ(pv.Picture_preview->ScaleHeight(), 240);
    EXPECT_EQ(pv.Caption(), "Kelpwave Sprint mode Live Preview 160*240");
    EXPECT_EQ(g_Lane_Count, 6);
    ASSERT_EQ(marker(3), QPoint(20, 40));

    drag(pv, QPoint(22, 41), {QPoint(40, 50), QPoint(52, 61)});
    EXPECT_EQ(marker(3), QPoint(50, 60));
    // The first end's box reaches 12 pixels past the end point.
    drag(pv, QPoint(90, 20), {QPoint(108, 28)});
    EXPECT_EQ(g_Goalline_X1, 98);
    EXPECT_EQ(g_Goalline_Y1, 18);
    EXPECT_TRUE(pv.lanes_moved());

    QTest::mouseClick(pv.Cmd_save_options, Qt::LeftButton);
    EXPECT_FALSE(pv.lanes_moved());
    const std::string lanes = ini("Dedoz", "Lanes");
    ASSERT_EQ(lanes.size(), 128u) << "all sixteen markers";
    EXPECT_EQ(lanes.substr(16, 8), "00500060");
    EXPECT_EQ(ini("Dedoz", "Goalline_spri"), "098,018,080,230");
    EXPECT_EQ(ini("Dedoz", "ShowLanes"), "True");

    new_file(0, "7");
    EXPECT_FALSE(pv.Visible()) << "New file hides the preview";
    EXPECT_FALSE(item("item_preview")->isChecked());
    cls_VideoFile_handler f;
    f.File_name(w->file_name_text(0));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Lane_count(), 6);
    EXPECT_EQ(f.LaneX(3), 50);
    EXPECT_EQ(f.LaneY(3), 60);
    int16_t x1, y1, x2, y2;
    f.Get_Goalline(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({98, 18, 80, 230}));
    f.Close_File();
}

// The replay window's "Show lane markers" and "Show goalline" unticked (as its boxes leave
// the shown flags) change nothing in the live preview: it draws and drags the markers and
// the goal line by its own boxes.
TEST_F(LivePreview, ThePreviewDrawsAndDragsByItsOwnBoxesWhateverTheReplayWindowShows) {
    g_Show_Lanes = false;
    g_Show_Goalline = false;
    Frm_fullscreen& pv = open_preview();
    ASSERT_TRUE(pv.Chk_Show_lanemarks->isChecked());
    const QImage with_lanes = pv.Picture_preview->image().copy();
    pv.Chk_Show_lanemarks->click();
    ASSERT_FALSE(pv.Chk_Show_lanemarks->isChecked());
    EXPECT_NE(pv.Picture_preview->image(), with_lanes) << "no lane markers were drawn";
    pv.Chk_Show_lanemarks->click();
    ASSERT_EQ(marker(3), QPoint(20, 40));
    drag(pv, QPoint(22, 41), {QPoint(40, 50), QPoint(52, 61)});
    EXPECT_EQ(marker(3), QPoint(50, 60)) << "the marker drag was refused";
}

// A resize of the window (the window manager's, the official's) draws the markers and the
// goal line at the new scale at once, the camera stopped: drawing the overlay again then
// changes nothing.
TEST_F(LivePreview, AResizeDrawsTheOverlayAtTheNewScale) {
    Frm_fullscreen& pv = open_preview();
    ASSERT_FLOAT_EQ(pv.scale(), 1.0f);
    pv.resize(pv.width(), 120);  // the menu bar hidden: all of it the client area
    ASSERT_FLOAT_EQ(pv.scale(), 0.5f);
    ASSERT_EQ(pv.Picture_preview->image().size(), QSize(80, 120));
    const QImage shown = pv.Picture_preview->image().copy();
    pv.Preview_Graphics();
    const QImage& redrawn = pv.Picture_preview->image();
    int stale = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) stale += redrawn.pixel(x, y) != shown.pixel(x, y);
    EXPECT_EQ(stale, 0) << "pixels the overlay at the new scale lacked";
}

TEST_F(LivePreview, DragStopsOneStepBeforeTheFrameEdgeAndGoesOnFromWhereItBegan) {
    Frm_fullscreen& pv = open_preview();
    QTest::mousePress(pv.Picture_preview, Qt::LeftButton, {}, QPoint(20, 40));
    QTest::mouseMove(pv.Picture_preview, QPoint(5, 40));
    EXPECT_EQ(marker(3), QPoint(5, 40));
    QTest::mouseMove(pv.Picture_preview, QPoint(0, 40));
    EXPECT_EQ(marker(3), QPoint(5, 40)) << "x = 0 is outside the frame";
    QTest::mouseMove(pv.Picture_preview, QPoint(30, 45));
    EXPECT_EQ(marker(3), QPoint(30, 45));
    QTest::mouseRelease(pv.Picture_preview, Qt::LeftButton, {}, QPoint(30, 45));
    EXPECT_EQ(g_Dragged_Lane, -1);
}

// A change made before the window lost the focus is still asked about when it closes.
TEST_F(LivePreview, MovedSetUpIsAskedAboutAfterTheWindowWasActivatedAgain) {
    Frm_fullscreen& pv = open_preview();
    drag(pv, QPoint(20, 40), {QPoint(60, 70)});
    ASSERT_TRUE(pv.lanes_moved());
    kw::test::activate(*w);
    kw::test::activate(pv);
    EXPECT_TRUE(pv.lanes_moved());

    const std::string before = ini("Dedoz", "Lanes");
    dialogs.answer_msgbox(dlg::vbCancel);
    QTest::mouseClick(pv.Command_close, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages(),
              std::vector<std::string>({"Lanes or goal line has been moved. Save your changes?"}));
    EXPECT_EQ(dialogs.shown()[0].title, "Kelpwave Settings");
    EXPECT_EQ(ini("Dedoz", "Lanes"), before) << "Cancel saves nothing";
    EXPECT_FALSE(preview_loaded()) << "the window closes all the same";
    EXPECT_EQ(g_Run_Mode, 0);
    EXPECT_FALSE(item("item_preview")->isChecked());
    EXPECT_EQ(marker(3), QPoint(60, 70)) << "the moved marker stays in use";
}

TEST_F(LivePreview, ClosingByFullPreviewSavesOnOkAndKeepsTheRunMode) {
    Frm_fullscreen& pv = open_preview();
    drag(pv, QPoint(20, 40), {QPoint(60, 70)});
    dialogs.answer_msgbox(dlg::vbOK);
    pv.item_full_preview->trigger();
    EXPECT_FALSE(preview_loaded());
    EXPECT_EQ(g_Run_Mode, 1);
    EXPECT_EQ(ini("Dedoz", "Lanes").substr(16, 8), "00600070");
    EXPECT_FALSE(item("item_preview")->isChecked());
}

// A tall crop is shown scaled: mouse positions and the goal line's reset are in frame
// pixels, not in the picture's own.
TEST_F(LivePreview, ScaledPreviewWorksInFramePixels) {
    g_Display_Crop_Width = 200;
    g_Display_Crop_Height = 1200;
    Frm_fullscreen& pv = open_preview();
    const float s = pv.scale();
    ASSERT_LT(s, 1.0f);
    EXPECT_EQ(pv.Picture_preview->ScaleHeight(), static_cast<int>(std::lround(1200 * s)));
    EXPECT_NE(pv.Caption().find(" , displayed as: "), std::string::npos) << pv.Caption();

    const QPoint at(static_cast<int>(std::lround(20 * s)), static_cast<int>(std::lround(40 * s)));
    drag(pv, at, {at + QPoint(30, 30)});
    EXPECT_NEAR(marker(3).x(), 20 + 30 / s, 1.0);
    EXPECT_NEAR(marker(3).y(), 40 + 30 / s, 1.0);

    dialogs.answer_msgbox(dlg::vbOK);
    pv.item_reset_goal_line->trigger();
    ASSERT_EQ(dialogs.messages(),
              std::vector<std::string>({"This will reset Goal line position, are you sure?"}));
    EXPECT_EQ(dialogs.shown()[0].style, dlg::vbOKCancel | dlg::vbDefaultButton2);
    EXPECT_NEAR(g_Goalline_X1, 100, 1);
    EXPECT_EQ(g_Goalline_X2, g_Goalline_X1);
    EXPECT_NEAR(g_Goalline_Y1, 120, 1);
    EXPECT_NEAR(g_Goalline_Y2, 1080, 1);
}

// A crop taller than the screen fills the screen's height, even where the shared
// height was measured by a window with a taller menu bar.
TEST_F(LivePreview, ATallCropFillsTheScreensHeight) {
    g_Display_Crop_Width = 200;
    g_Display_Crop_Height = 1200;
    g_Max_Picture_Height = 900;
    Frm_fullscreen& pv = open_preview();
    EXPECT_EQ(kw::outer_rect(pv).bottom(), 999);
    EXPECT_LT(pv.scale(), 1.0f);
}

TEST_F(LivePreview, LaneCountAndFirstLaneAreStoredAndRenumberTheMarkers) {
    Frm_fullscreen& pv = open_preview();
    EXPECT_EQ(pv.UpDown_Lanes->value(), 6);
    QStyleOptionSpinBox opt;
    opt.initFrom(pv.UpDown_Lanes);
    opt.subControls = QStyle::SC_SpinBoxUp;
    const QRect up = pv.UpDown_Lanes->style()->subControlRect(
        QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, pv.UpDown_Lanes);
    QTest::mouseClick(pv.UpDown_Lanes, Qt::LeftButton, {}, up.center());
    EXPECT_EQ(g_Lane_Count, 7);
    EXPECT_EQ(pv.Lbl_num_lanes->text(), "7");
    EXPECT_EQ(ini("Dedoz", "Lane_num"), "7");

    EXPECT_EQ(g_Lanes[0].Lane_number(), 1) << "lanes from 1 by default";
    QTest::mouseClick(pv.Option_first_lane[0], Qt::LeftButton);
    EXPECT_EQ(ini("Dedoz", "Lane_Zero"), "True");
    EXPECT_EQ(g_Lanes[0].Lane_number(), 0);
    EXPECT_EQ(g_Lanes[15].Lane_number(), 15);

    new_file(1, "8");
    cls_VideoFile_handler f;
    f.File_name(w->file_name_text(1));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Lane_count(), 7);
    EXPECT_EQ(f.Start_lane(), 0);
    f.Close_File();
}

// A count typed into the box applies when the box is left or Enter is pressed, as the
// arrows' does; one outside 2 to 15 is refused with a message and the box shows the
// stored count again. The arrows stop at the limits.
TEST_F(LivePreview, ALaneCountTypedAppliesWithinTheLimitsAndIsRefusedOutside) {
    Frm_fullscreen& pv = open_preview();
    kw::test::activate(pv);
    const std::string refusal = "The number of lanes must be from 2 to 15!";
    struct Case {
        const char* typed;
        Qt::Key leave;
        int stored;
        bool refused;
    } cases[] = {
        {"9", Qt::Key_Tab, 9, false},      {"20", Qt::Key_Return, 9, true},
        {"1", Qt::Key_Tab, 9, true},       {"16", Qt::Key_Tab, 9, true},
        {"0", Qt::Key_Return, 9, true},    {"-3", Qt::Key_Tab, 9, true},
        {"15", Qt::Key_Return, 15, false}, {"2", Qt::Key_Tab, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.clear();
        if (c.refused) dialogs.answer_msgbox();
        pv.UpDown_Lanes->setFocus();
        ASSERT_TRUE(pv.UpDown_Lanes->hasFocus());
        pv.UpDown_Lanes->selectAll();
        QTest::keyClicks(pv.UpDown_Lanes, c.typed);
        QTest::keyClick(pv.UpDown_Lanes, c.leave);
        EXPECT_EQ(g_Lane_Count, c.stored);
        EXPECT_EQ(ini("Dedoz", "Lane_num"), std::to_string(c.stored));
        EXPECT_EQ(pv.UpDown_Lanes->text(), QString::number(c.stored));
        EXPECT_EQ(pv.Lbl_num_lanes->text(), QString::number(c.stored));
        EXPECT_EQ(dialogs.messages(),
                  c.refused ? std::vector<std::string>{refusal} : std::vector<std::string>{});
    }

    dialogs.clear();
    QStyleOptionSpinBox opt;
    opt.initFrom(pv.UpDown_Lanes);
    for (const auto& [at, arrow] :
         {std::pair{2, QStyle::SC_SpinBoxDown}, std::pair{15, QStyle::SC_SpinBoxUp}}) {
        SCOPED_TRACE(at);
        pv.UpDown_Lanes->setValue(at);
        pv.UpDown_Lanes_MouseUp();
        opt.subControls = arrow;
        const QRect r = pv.UpDown_Lanes->style()->subControlRect(QStyle::CC_SpinBox, &opt, arrow,
                                                                 pv.UpDown_Lanes);
        QTest::mouseClick(pv.UpDown_Lanes, Qt::LeftButton, {}, r.center());
        EXPECT_EQ(g_Lane_Count, at);
        EXPECT_EQ(pv.Lbl_num_lanes->text(), QString::number(at));
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

// A first run in a frame narrower than the built-in goal line (100,100)-(505,100): the
// line lies down the middle of the picture, both ends can be dragged, and New file puts
// the same line into the recording.
TEST_F(LivePreview, AFirstRunsGoalLineLiesInsideTheFrameAndBothEndsMove) {
    Delete_Ini_Key("Dedoz", "Goalline_spri", g_Ini_file_path);
    Frm_fullscreen& pv = open_preview();
    EXPECT_EQ(std::vector<int>({g_Goalline_X1, g_Goalline_Y1, g_Goalline_X2, g_Goalline_Y2}),
              std::vector<int>({80, 24, 80, 216}));
    drag(pv, QPoint(82, 218), {QPoint(92, 208)});
    EXPECT_EQ(std::vector<int>({g_Goalline_X2, g_Goalline_Y2}), std::vector<int>({90, 206}));
    drag(pv, QPoint(81, 25), {QPoint(71, 35)});
    EXPECT_EQ(std::vector<int>({g_Goalline_X1, g_Goalline_Y1}), std::vector<int>({70, 34}));
    dialogs.answer_msgbox(dlg::vbCancel);  // not saved
    QTest::mouseClick(pv.Command_close, Qt::LeftButton);
    ASSERT_FALSE(preview_loaded());

    new_file(0, "1");
    cls_VideoFile_handler f;
    f.File_name(w->file_name_text(0));
    ASSERT_TRUE(f.Open_RGB_File());
    int16_t x1, y1, x2, y2;
    f.Get_Goalline(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({80, 24, 80, 216}));
    f.Close_File();
}

TEST_F(LivePreview, StoredLaneCountOutsideTheControlsRangeBecomesTwo) {
    for (const char* stored : {"1", "16"}) {
        Write_Ini_Value("Dedoz", "Lane_num", stored, g_Ini_file_path);
        Frm_fullscreen& pv = open_preview();
        EXPECT_EQ(g_Lane_Count, 2) << stored;
        EXPECT_EQ(ini("Dedoz", "Lane_num"), "2") << stored;
        QTest::mouseClick(pv.Command_close, Qt::LeftButton);
        ASSERT_FALSE(preview_loaded());
    }
}

TEST_F(LivePreview, F1PressWithTopDelimiterCheckedStoresTheFramePosition) {
    Frm_fullscreen& pv = open_preview();
    platform::keys::set_down(platform::keys::VK_F1, true);
    QTest::mousePress(pv.Picture_preview, Qt::LeftButton, {}, QPoint(70, 33));
    QTest::mouseRelease(pv.Picture_preview, Qt::LeftButton, {}, QPoint(70, 33));
    EXPECT_EQ(ini("settings", "topdelim"), "<none>") << "unchecked: an ordinary press";
    QTest::mouseClick(pv.Check_top_delim, Qt::LeftButton);
    ASSERT_TRUE(pv.Check_top_delim->isChecked());
    QTest::mousePress(pv.Picture_preview, Qt::LeftButton, {}, QPoint(70, 33));
    QTest::mouseRelease(pv.Picture_preview, Qt::LeftButton, {}, QPoint(70, 33));
    EXPECT_EQ(ini("settings", "topdelim"), "70,33");
    EXPECT_EQ(g_Top_Delimiter_Y, 33);
    EXPECT_FALSE(pv.lanes_moved());
}

TEST_F(LivePreview, GoalEndBoxReachesSixBeforeAndTwelveAfterTheEndPoint) {
    g_Goalline_X1 = 100, g_Goalline_Y1 = 100, g_Goalline_X2 = 100, g_Goalline_Y2 = 300;
    struct Case {
        float x, y;
        int16_t box;
    } cases[] = {{111.9f, 100, 1}, {112, 100, 0}, {94, 100, 0}, {94.1f, 94.1f, 1},
                 {100, 311.9f, 2}, {100, 312, 0}, {50, 50, 0}};
    for (const Case& c : cases) {
        kw::station::Check_Within_Selection_Boxes(c.x, c.y);
        EXPECT_EQ(g_Hit_Box, c.box) << c.x << "," << c.y;
    }
}

TEST_F(LivePreview, EverySecondFrameIsPaintedWithTheOverlay) {
    Frm_fullscreen& pv = open_preview();
    QImage& img = pv.Picture_preview->image();
    img.fill(Qt::black);
    // The goal line runs down column 80 from row 10 to 230.
    const auto goal_pixel = [&] {
        for (int x = 78; x <= 82; ++x)
            if (QColor(img.pixel(x, 120)) == QColor(255, 255, 255)) return QColor(255, 255, 255);
        return QColor(img.pixel(80, 120));
    };
    clock.advance(20);
    video::simulate_frames(1);
    EXPECT_EQ(goal_pixel(), QColor(Qt::black)) << "the first frame is not painted";
    clock.advance(20);
    video::simulate_frames(1);
    EXPECT_EQ(goal_pixel(), QColor(255, 255, 255));
    EXPECT_NE(QColor(img.pixel(140, 5)), QColor(Qt::black)) << "the frame itself";
}

// A backlog of frames (the window thread held up on a loaded machine) with the preview
// shown: a frame's event paints and pumps, which lets the next frame's event in; that one
// paints without pumping, so the backlog is not handled one event inside the other
// (the sanitizer build ran out of stack so).
TEST_F(LivePreview, ABacklogOfFramesIsNotHandledOneEventInsideTheOther) {
    open_preview();
    cls_Capture_HDMI& cam = *w->obj_Capture_HDMI();
    const std::function<void()> frame_event = cam.HDMIreceived;
    int depth = 0, deepest = 0;
    cam.HDMIreceived = [&] {
        deepest = std::max(deepest, ++depth);
        frame_event();
        --depth;
    };
    ASSERT_EQ(video::simulate_frames_on_camera_thread(30), 30);
    ASSERT_TRUE(kw::test::pump_until([&] { return !cam.frames_queued(); }));
    cam.HDMIreceived = frame_event;
    EXPECT_LE(deepest, 2);
}

}  // namespace
