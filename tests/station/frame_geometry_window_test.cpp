// The replay window shows and maps a recording at the recording's own frame size, whatever
// path opened it and whatever window ran since: the picture's scale, an exported frame,
// a lane marker hit and the zoom inset's centre, for each open path and each window that
// sets the settings' crop (the display crop the live preview shows).
#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/app_args.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/picture_box.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "race/lane_setup.h"
#include "recording/video_file_handler.h"
#include "shell/settings_window.h"
#include "shell/start_window.h"
#include "shell/wiring.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "viewer/diagnostics_windows.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"
#include "viewer/zoom.h"

namespace fs = std::filesystem;
namespace video = platform::video;
namespace gdi = platform::gdi;

namespace {

// The settings' crop (a preset) and the camera that holds it; the crop chosen later.
constexpr int kCropW = 440, kCropH = 1080;
constexpr int kOtherCropIndex = 0;  // "332*756"
// The recording made by hand: far from both crops in size and shape.
constexpr int kRecW = 160, kRecH = 360;

enum class Path { CommandLine, OpenDialog, OpenLast, FinishCtrl };
enum class Since { Nothing, SettingsLoaded, CropChanged, CaptureWindow };

struct Case {
    Path path;
    Since since;
};

std::string name_of(const Case& c) {
    const char* p[] = {"CommandLineIntroGo", "CtrlO", "CtrlL", "FinishCtrl"};
    const char* s[] = {"Nothing", "SettingsLoaded", "CropChanged", "CaptureWindowBefore"};
    return std::string(p[static_cast<int>(c.path)]) + "_" + s[static_cast<int>(c.since)];
}

// A JPEG whose red grows with x and green with y, so that a point mapped elsewhere shows
// another colour.
std::vector<uint8_t> gradient_jpeg() {
    cDIBSection pic;
    pic.Create(kRecW, kRecH);
    for (int32_t row = 0; row < kRecH; ++row) {
        const int32_t y = kRecH - 1 - row;  // rows are stored bottom-up
        uint8_t* p = pic.DIBSectionBitsPtr() + static_cast<size_t>(row) * pic.BytesPerScanLine();
        for (int32_t x = 0; x < kRecW; ++x) {
            p[3 * x] = 128;
            p[3 * x + 1] = static_cast<uint8_t>(255 * y / (kRecH - 1));
            p[3 * x + 2] = static_cast<uint8_t>(255 * x / (kRecW - 1));
        }
    }
    std::vector<uint8_t> out(static_cast<size_t>(kRecW) * kRecH * 3 + 4096);
    const kw::JpegResult r =
        kw::shared_jpeg_codec().encode(pic, out.data(), static_cast<int32_t>(out.size()), 95);
    EXPECT_TRUE(r) << r.text;
    out.resize(static_cast<size_t>(r.size));
    return out;
}

// Six gradient frames 40 ms apart, two lane markers at known frame pixels.
constexpr int kMarkerX = 120, kMarkerY = 300;
void write_gradient_recording(const std::string& path) {
    cls_VideoFile_handler f;
    kw::test::new_recording(f, path, kRecW, kRecH, false, true);
    f.Set_JPG_Maxsize(100000);
    std::vector<kw::test::CapturedFrame> frames;
    for (int i = 0; i < 6; ++i) {
        kw::test::CapturedFrame c;
        c.capture_local = 36000000 + 40 * i;
        c.capture_mill = 5000 + 40 * i;
        c.jpeg = gradient_jpeg();
        c.counter = i + 1;
        frames.push_back(std::move(c));
    }
    kw::test::capture_segment(f, frames);
    cls_VideoFile_handler h;
    h.File_name(path);
    ASSERT_TRUE(h.Open_RGB_File());
    h.Num_Lanes(2);
    h.File_Lane_Pos(1, kMarkerX, kMarkerY);
    h.File_Lane_Pos(2, 40, 40);
    h.Lanes_locked(false);
    h.Close_File();
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    return std::abs(gdi::red_of(a) - gdi::red_of(b)) <= tolerance &&
           std::abs(gdi::green_of(a) - gdi::green_of(b)) <= tolerance &&
           std::abs(gdi::blue_of(a) - gdi::blue_of(b)) <= tolerance;
}

class FrameGeometry : public kw::test::Fixture, public ::testing::WithParamInterface<Case> {
  protected:
    const video::Format kFormat{960, 1080, 200000, video::FOURCC_SIM};

    void SetUp() override {
        Fixture::SetUp();
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        g_Ini_file_path = g_Data_Folder + "/Kelpwave_HDMI.ini";
        folder = temp_dir() / "capture";
        fs::create_directories(folder);
        kw::test::write_file(
            g_Ini_file_path,
            "[Dedoz]\r\nLanes= 300 900 100 200\r\nLane_num=2\r\nsave_folder1=" + folder.string() +
                "\r\n[capturesettings]\r\nfriendlyname=Simulated finish "
                "camera\r\nvideoproperty=0\r\n[settings]\r\ncropsizeindex=2\r\n");
        // The start-up has run as far as its settings, the simulated camera the source.
        g_Init_Done = true;
        g_Program_Version = "1.0.0";
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Event_Name = "Race";
        g_Kelpwave_Mode = true;
        g_Direct_Compression = true;
        g_JPG_Quality = 90;
        m_saved_Friendly_name = video::SimulatedCamera::kFriendlyName;
        m_saved_Video_prop_num = "0";
        recording = (temp_dir() / "heat.qx3").string();
        write_gradient_recording(recording);
        video::set_device_provider([] { return video::SourceList{}; });
        video::set_simulated_formats({kFormat});
        video::set_simulation_manual(true);
        kw::app_args() = {};
        if (GetParam().path == Path::CommandLine) kw::app_args().recording_path = recording;
        kw::wire_program();
        platform::form<Form_Kelpwave_settings>().Load_Kelpwave_Settings();
    }
    void TearDown() override {
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
        kw::release_instance_lock();
        kw::unwire_program();
        kw::app_args() = {};
        video::set_simulation_manual(false);
        video::set_simulated_formats({});
        video::set_device_provider(nullptr);
        platform::keys::clear();
        Fixture::TearDown();
    }
    void frames(int n) {
        for (int k = 0; k < n; ++k) {
            clock.advance(20);
            video::simulate_frames(1);
        }
    }
    Frm_vazad_2& replay() { return platform::form<Frm_vazad_2>(); }

    // "Video Capture" from the replay window (its recording closed), the live preview
    // running a moment, then back with "View recording".
    void run_capture_window() {
        replay().Show();
        replay().item_video_capture->trigger();
        Form_capture_multi_file* cw = kw::station::capture_window_if_loaded();
        ASSERT_NE(cw, nullptr);
        ASSERT_TRUE(cw->isVisible());
        frames(5);
        cw->item_view_recording->trigger();
        ASSERT_TRUE(replay().isVisible());
    }

    // A heat captured at the settings' crop, finished with Ctrl held: the replay window
    // opens it.
    std::string finish_with_ctrl() {
        replay().Show();
        replay().item_video_capture->trigger();
        Form_capture_multi_file* cw = kw::station::capture_window_if_loaded();
        EXPECT_NE(cw, nullptr);
        if (!cw) return "";
        frames(5);
        QTest::keyClicks(cw->panel[0].Text_Heat_ID, "1");
        QTest::mouseClick(cw->panel[0].Command_newFile, Qt::LeftButton);
        const std::string path = cw->file_name_text(0);
        frames(2);
        QTest::mouseClick(cw->panel[0].Command_start, Qt::LeftButton);
        QTest::mousePress(cw->Command_Capture, Qt::LeftButton);
        frames(8);
        QTest::mouseRelease(cw->Command_Capture, Qt::LeftButton);
        QTest::keyPress(cw, Qt::Key_Control);
        QTest::mouseClick(cw->panel[0].Command_Finish, Qt::LeftButton, Qt::ControlModifier);
        QTest::keyRelease(cw, Qt::Key_Control);
        QApplication::processEvents();
        // The camera runs on for the next heat, and an export waits for it to stop.
        cw->item_stop_camera->trigger();
        return path;
    }

    fs::path folder;
    std::string recording;
};

TEST_P(FrameGeometry, TheShownRecordingKeepsItsOwnGeometry) {
    const Case c = GetParam();
    if (c.since == Since::CaptureWindow) run_capture_window();

    // Open.
    std::string opened = recording;
    switch (c.path) {
        case Path::CommandLine: {
            // The start-up loads the replay window, which opens the command line's
            // recording; the start window's intro then shows the saved settings; Go!.
            ASSERT_EQ(replay().current_file(), recording);
            auto& start = platform::form<Form_HDMI_marathon_Startup>();
            start.Show();
            ASSERT_TRUE(kw::test::pump_until([&] {
                return start.shown_picture() >= 1 && start.Frame_save_params->isVisible();
            }));
            start.Command_Go->click();
            break;
        }
        case Path::OpenDialog:
            replay().Show();
            dialogs.answer_open_file(recording);
            replay().item_open->trigger();
            break;
        case Path::OpenLast:
            replay().Show();
            g_Last_Captured_File = recording;
            replay().item_open_last->trigger();
            break;
        case Path::FinishCtrl:
            opened = finish_with_ctrl();
            break;
    }
    Frm_vazad_2& w = replay();
    ASSERT_TRUE(w.isVisible());
    ASSERT_EQ(w.current_file(), opened);
    const int rec_w = c.path == Path::FinishCtrl ? kCropW : kRecW;
    const int rec_h = c.path == Path::FinishCtrl ? kCropH : kRecH;

    // A window since that sets the settings' crop.
    auto& settings = platform::form<Form_Kelpwave_settings>();
    if (c.since == Since::SettingsLoaded) {
        settings.Show();
        settings.item_load_settings->trigger();
        settings.Command_settings_Close->click();
    } else if (c.since == Since::CropChanged) {
        settings.Show();
        settings.Option_crop[kOtherCropIndex]->click();
        settings.Command_settings_Close->click();
    }
    // The judge drags the window's edge: the picture is laid out again.
    w.Show();
    w.resize(w.width(), w.height() - 30);
    QApplication::processEvents();

    // The scale: the picture shows the recording's shape, and its scale is picture size
    // over the recording's size.
    platform::PictureBox& pic = *w.Picture_large;
    const double s = static_cast<double>(pic.ScaleHeight()) / rec_h;
    EXPECT_NEAR(pic.ScaleWidth(), rec_w * s, 2.0) << "the recording's shape";
    EXPECT_NEAR(w.Picture_Scale(), std::min(1.0, s), 0.01);
    EXPECT_EQ(w.Lbl_Frame_size->text().toStdString(),
              std::to_string(rec_w) + "*" + std::to_string(rec_h));

    // An exported frame is the recording's own size.
    w.Slider_play->setValue(2);
    w.Slider_play_Scroll();
    QAction* export_item = w.item("item_export_form");
    export_item->trigger();
    Frm_export& e = platform::form<Frm_export>();
    QTest::mouseClick(e.Lbl_inpoint, Qt::LeftButton);
    QTest::mouseClick(e.Lbl_outpoint, Qt::LeftButton);
    QTest::mouseClick(e.Cmd_export, Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !e.exporting(); }));
    std::vector<fs::path> jpegs;
    for (const auto& entry : fs::directory_iterator(kw::viewer::export_folder()))
        jpegs.push_back(entry.path());
    ASSERT_EQ(jpegs.size(), 1u);
    {
        const std::string bytes = kw::test::read_file(jpegs.front());
        cDIBSection dib;
        ASSERT_TRUE(mIntelJPEGLibrary::Decode_JPG_To_DIB(
            dib, reinterpret_cast<const uint8_t*>(bytes.data()),
            static_cast<int32_t>(bytes.size())));
        EXPECT_EQ(dib.Width(), rec_w);
        EXPECT_EQ(dib.Height(), rec_h);
    }
    export_item->trigger();

    // A press on a lane marker's pixel takes hold of that marker.
    // The marker farthest from the frame's origin, so that a point mapped at another
    // scale misses it.
    const Cls_lane* far = nullptr;
    for (const Cls_lane& lane : g_Lanes)
        if (lane.X() < rec_w && lane.Y() < rec_h &&
            (!far || lane.X() + lane.Y() > far->X() + far->Y()))
            far = &lane;
    ASSERT_NE(far, nullptr);
    ASSERT_GT(far->X() + far->Y(), 100);
    const Cls_lane& marker = *far;
    const QPoint at(static_cast<int>(std::lround(marker.X() * s)),
                    static_cast<int>(std::lround(marker.Y() * s)));
    if (obj_QX3_Player->Lanes_locked()) {
        // A captured heat's markers are locked: the right button opens that lane's menu.
        QTest::mousePress(&pic, Qt::RightButton, Qt::NoModifier, at);
        EXPECT_EQ(kw::judging::popup_lane(), marker.Lane_number())
            << "marker at " << marker.X() << "," << marker.Y() << " pressed at " << at.x() << ","
            << at.y();
        QTest::mouseRelease(&pic, Qt::RightButton, Qt::NoModifier, at);
        w.menu_Result->hide();
    } else {
        QTest::mousePress(&pic, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(g_Dragged_Lane, marker.Lane_number())
            << "marker at " << marker.X() << "," << marker.Y() << " pressed at " << at.x() << ","
            << at.y();
        QTest::mouseRelease(&pic, Qt::LeftButton, Qt::NoModifier, at);
    }

    // The zoom inset drawn at a press shows the frame from the pressed point: its centre
    // is the frame point a quarter of the inset's width right and half its height down.
    if (w.Chk_Show_Goalline->isChecked()) QTest::mouseClick(w.Chk_Show_Goalline, Qt::LeftButton);
    if (w.Chk_Show_lanemarks->isChecked()) QTest::mouseClick(w.Chk_Show_lanemarks, Qt::LeftButton);
    w.item_zoom->trigger();
    ASSERT_TRUE(w.item_zoom->isChecked());
    const int fx = rec_w / 4, fy = rec_h / 4;
    const QPoint press(static_cast<int>(std::lround(fx * s)),
                       static_cast<int>(std::lround(fy * s)));
    QTest::mouseClick(&pic, Qt::LeftButton, Qt::NoModifier, press);
    const kw::judging::InsetSize inset =
        kw::judging::inset_size(pic.ScaleWidth(), pic.ScaleHeight(), false);
    const uint32_t shown =
        gdi::GetPixel(pic.hDC(), press.x() + inset.w / 2, press.y() + inset.h / 2);
    const uint32_t expected = obj_QX3_Player->Get_Field_Pixel(fx + inset.w / 4, fy + inset.h / 2);
    EXPECT_TRUE(near(shown, expected, 24))
        << std::hex << "inset centre " << shown << ", frame point " << expected;
    w.item_zoom->trigger();
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Path p : {Path::CommandLine, Path::OpenDialog, Path::OpenLast, Path::FinishCtrl})
        for (const Since s :
             {Since::Nothing, Since::SettingsLoaded, Since::CropChanged, Since::CaptureWindow}) {
            // The command line opens before any window ran; Finish runs the capture
            // window itself.
            if (s == Since::CaptureWindow && (p == Path::CommandLine || p == Path::FinishCtrl))
                continue;
            all.push_back({p, s});
        }
    return all;
}

INSTANTIATE_TEST_SUITE_P(OpenPathsAndWindows, FrameGeometry, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return name_of(info.param);
                         });

}  // namespace
