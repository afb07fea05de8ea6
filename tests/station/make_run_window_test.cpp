// What the program does from its start window with the simulated camera chosen: "Go!",
// "Video Capture", a new file, Start, capture on and off over a whole race, Finish with
// Ctrl held, and the recording opened in the replay window. Each boat of the simulated
// race must show on the finish line at its known crossing time, within one field, in
// the heat time the recording and the replay window give it.
#include <turbojpeg.h>

#include <QTest>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "shell/settings_window.h"
#include "shell/start_window.h"
#include "shell/wiring.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace video = platform::video;

namespace {

constexpr int kW = 320, kH = 240, kCropW = 80, kCropH = 240;

// The camera's pixel format: BGR as drawn, YUYV (the crop encoded from its planes) and
// Motion-JPEG (the crop decoded alone), each at 50 frames a second.
class MakeRun : public kw::test::Fixture, public ::testing::WithParamInterface<uint32_t> {
  protected:
    const video::Format kFormat{kW, kH, 200000, GetParam()};

    void SetUp() override {
        Fixture::SetUp();
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        g_Ini_file_path = g_Data_Folder + "/Kelpwave_HDMI.ini";
        folder = temp_dir() / "capture";
        fs::create_directories(folder);
        kw::test::write_file(g_Ini_file_path,
                             "[Dedoz]\r\nsave_folder1=" + folder.string() +
                                 "\r\n[capturesettings]\r\nfriendlyname=Simulated finish "
                                 "camera\r\nvideoproperty=0\r\n[settings]\r\ncropsizeindex=7\r\n"
                                 "customcrop=80*240\r\n");
        // The start-up has run with the simulated camera saved as the source and a custom
        // crop of the frame's middle columns chosen, whose settings it has loaded.
        g_Init_Done = true;
        g_Program_Version = "1.0.0";
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Event_Name = "Race";
        g_Kelpwave_Mode = true;
        g_Direct_Compression = true;
        g_JPG_Quality = 90;
        m_saved_Friendly_name = video::SimulatedCamera::kFriendlyName;
        m_saved_Video_prop_num = "0";
        video::set_device_provider([] { return video::SourceList{}; });
        video::set_simulated_formats({kFormat});
        video::set_simulation_manual(true);
        kw::wire_program();
        platform::form<Form_Kelpwave_settings>().Load_Kelpwave_Settings();
    }
    void TearDown() override {
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
        kw::release_instance_lock();
        kw::unwire_program();
        video::set_simulation_manual(false);
        video::set_simulated_formats({});
        video::set_device_provider(nullptr);
        platform::keys::clear();
        Fixture::TearDown();
    }
    void frames(int n) {
        for (int k = 0; k < n; ++k) {
            clock.advance(20);
            delivered += video::simulate_frames(1);
        }
    }
    fs::path folder;
    int64_t delivered = 0;  // the camera's frames, numbered from 0 since it started
};

bool near_colour(uint32_t pixel, const uint8_t bgr[3]) {
    const int r = static_cast<int>(pixel & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
              b = static_cast<int>((pixel >> 16) & 0xFF);
    return std::abs(b - bgr[0]) < 40 && std::abs(g - bgr[1]) < 40 && std::abs(r - bgr[2]) < 40;
}

struct Boat {
    uint8_t colour[3];
    int y = 0;             // middle row of its hull, from the top
    int32_t expected = 0;  // heat time (ms) at which its bow reaches the finish line
    int found = -1;        // first record or field with the bow on the line
    int32_t time = 0;      // its heat time
};

// Looks for each boat on the finish line of one picture shown at heat time t: pixel(x, y)
// of the columns x and x + 1 on its row. A boat is not looked for well before its
// crossing: the boat of the race before may be there.
template <typename Pixel>
void look(std::vector<Boat>& boats, int number, int32_t t, int x, Pixel pixel) {
    for (Boat& b : boats)
        if (b.found < 0 && t >= b.expected - 200 && near_colour(pixel(x, b.y), b.colour) &&
            near_colour(pixel(x + 1, b.y), b.colour)) {
            b.found = number;
            b.time = t;
        }
}

void expect_on_time(const std::vector<Boat>& boats, const char* where) {
    for (size_t lane = 0; lane < boats.size(); ++lane) {
        const Boat& b = boats[lane];
        EXPECT_GT(b.found, 0) << where << ": lane " << lane << " never reached the finish line";
        // Within one field (20 ms) of the crossing.
        if (b.found > 0) {
            EXPECT_NEAR(b.time, b.expected, 20) << where << ": lane " << lane << " at " << b.found;
        }
    }
}

TEST_P(MakeRun, EachBoatIsOnTheFinishLineAtItsCrossingTimeInTheRecording) {
    auto& start = platform::form<Form_HDMI_marathon_Startup>();
    start.Show();
    start.Command_Go->click();
    auto& replay = platform::form<Frm_vazad_2>();
    ASSERT_TRUE(replay.isVisible());
    replay.item("item_video_capture")->trigger();
    Form_capture_multi_file* w = kw::station::capture_window_if_loaded();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    ASSERT_FALSE(replay.isVisible());
    ASSERT_NE(w->obj_Capture_HDMI(), nullptr);
    ASSERT_TRUE(w->obj_Capture_HDMI()->Running());
    ASSERT_EQ(g_Capture_Crop_Width, kCropW);
    ASSERT_EQ(g_Capture_Crop_Height, kCropH);
    ASSERT_EQ(w->obj_Capture_HDMI()->RGB_width(), kCropW);
    ASSERT_EQ(w->obj_Capture_HDMI()->RGB_height(), kCropH);

    // The camera has run a few seconds, long enough to measure its rate, before the heat.
    frames(150);
    QTest::keyClicks(w->panel[0].Text_Heat_ID, "1");
    QTest::mouseClick(w->panel[0].Command_newFile, Qt::LeftButton);
    const std::string path = w->file_name_text(0);
    ASSERT_TRUE(fs::exists(path)) << path;
    ASSERT_TRUE(w->file_initiated(0));
    frames(5);
    QTest::mouseClick(w->panel[0].Command_start, Qt::LeftButton);
    ASSERT_GT(w->start_pc_mill(0), 0);
    // The heat starts at the tick of the last frame delivered.
    const double start_scene = video::SimulatedCamera::frame_time(kFormat, delivered - 1);
    QTest::mousePress(w->Command_Capture, Qt::LeftButton);
    ASSERT_TRUE(w->capturing());
    // One whole race and a little more.
    const int race_frames = static_cast<int>(video::SimulatedCamera::cycle_seconds() * 50) + 25;
    frames(race_frames);
    QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
    ASSERT_FALSE(w->capturing());
    EXPECT_TRUE(dialogs.messages().empty());

    // Finish with Ctrl held opens the recording in the replay window.
    QTest::keyPress(w, Qt::Key_Control);
    QTest::mouseClick(w->panel[0].Command_Finish, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyRelease(w, Qt::Key_Control);
    ASSERT_TRUE(replay.isVisible());
    ASSERT_EQ(replay.current_file(), path);
    ASSERT_NE(obj_QX3_Player, nullptr);
    ASSERT_EQ(obj_QX3_Player->Num_Frames(), race_frames);
    // 50 whole frames a second: each frame is one field.
    EXPECT_FALSE(obj_QX3_Player->RGB_interlaced());
    ASSERT_EQ(obj_QX3_Player->Num_fields(), race_frames);

    std::vector<Boat> boats(video::SimulatedCamera::kLanes);
    const double cycle_ms = video::SimulatedCamera::cycle_seconds() * 1000.0;
    for (int lane = 0; lane < video::SimulatedCamera::kLanes; ++lane) {
        Boat& b = boats[static_cast<size_t>(lane)];
        video::SimulatedCamera::boat_colour(lane, b.colour);
        int top = 0, bottom = 0;
        video::SimulatedCamera::boat_rows(lane, kH, top, bottom);
        b.y = (top + bottom) / 2;
        double expected = (video::SimulatedCamera::crossing_time(lane) - start_scene) * 1000.0;
        while (expected < 0) expected += cycle_ms;
        while (expected >= cycle_ms) expected -= cycle_ms;
        b.expected = std::lround(expected);
    }
    // The finish line is the frame's centre column, the crop's centre column, painted white
    // there and on the column after it. The boats are looked for just before the paint,
    // which the white boat would not stand out from: on the two columns that share their
    // colour in the JPEG, both covered by the bow at its crossing.
    const int finish_x = kCropW / 2 - 2;

    // The records as written: each JPEG decoded top-down; its heat time is its capture
    // tick less the heat's start.
    {
        std::vector<Boat> in_records = boats;
        const std::string bytes = kw::test::read_file(path);
        int32_t heat_start = 0;
        {
            cls_VideoFile_handler f;
            f.File_name(path);
            ASSERT_TRUE(f.Open_RGB_File());
            heat_start = f.Start_PC_Mill_time(1);
            f.Close_File();
        }
        tjhandle tj = tjInitDecompress();
        std::vector<uint8_t> pic(static_cast<size_t>(kCropW) * kCropH * 3);
        size_t at = 32016;
        int record = 0;
        while (at + 58 <= bytes.size()) {
            int32_t tick, size, room;
            std::memcpy(&tick, bytes.data() + at + 8, 4);
            std::memcpy(&size, bytes.data() + at + 32, 4);
            std::memcpy(&room, bytes.data() + at + 46, 4);
            ASSERT_GT(room, 0);
            ++record;
            const auto* jpeg = reinterpret_cast<const unsigned char*>(bytes.data() + at + 54);
            int jw = 0, jh = 0, sub = 0, space = 0;
            ASSERT_EQ(tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(size), &jw, &jh,
                                          &sub, &space),
                      0);
            ASSERT_EQ(jw, kCropW);
            ASSERT_EQ(jh, kCropH);
            ASSERT_EQ(tjDecompress2(tj, jpeg, static_cast<unsigned long>(size), pic.data(), kCropW,
                                    kCropW * 3, kCropH, TJPF_BGR, 0),
                      0);
            look(in_records, record, tick - heat_start, finish_x, [&](int x, int y) {
                const uint8_t* px = pic.data() + (static_cast<size_t>(y) * kCropW + x) * 3;
                return static_cast<uint32_t>(px[2] | (px[1] << 8) | (px[0] << 16));
            });
            at += 58 + static_cast<size_t>(room);
        }
        tjDestroy(tj);
        EXPECT_EQ(record, race_frames);
        expect_on_time(in_records, "records");
    }

    // The replay window: each field shown with the slider, its picture and the heat time
    // the window gives it.
    {
        std::vector<Boat> in_fields = boats;
        // Every frame shows as two fields, also in a recording of whole frames.
        ASSERT_EQ(replay.Slider_play->maximum(), 2 * race_frames);
        for (int field = 1; field <= 2 * race_frames; ++field) {
            replay.Slider_play->setValue(field);  // as the slider's mouse or keys do
            ASSERT_EQ(obj_QX3_Player->QX3_Displayed_Frame(), (field + 1) / 2);
            look(in_fields, field, replay.heat_time_mill(), finish_x,
                 [&](int x, int y) { return obj_QX3_Player->Get_Field_Pixel(x, y); });
        }
        expect_on_time(in_fields, "replay");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MakeRun,
                         ::testing::Values(video::FOURCC_SIM, video::FOURCC_YUYV,
                                           video::FOURCC_MJPG),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param == video::FOURCC_SIM    ? std::string("bgr")
                                    : info.param == video::FOURCC_YUYV ? std::string("yuyv")
                                                                       : std::string("mjpg");
                         });

}  // namespace
