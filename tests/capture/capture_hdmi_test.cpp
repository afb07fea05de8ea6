// The capture object: saved source and format, crop set-up, frame intake with its
// times, counters and rate measures, the centre crop, rotation, and the direct JPEG
// compression in its free and bounded modes.
#include "capture/capture_hdmi.h"

#include <turbojpeg.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "capture/frame_intake.h"
#include "capture/hdmi_support.h"
#include "capture/jpeg_codec.h"
#include "capture/videobuff.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/form.h"
#include "platform/graphics.h"
#include "platform/picture_box.h"
#include "platform/profile.h"
#include "platform/vb_error.h"
#include "shell/shutdown.h"
#include "tests/capture/video_test_sources.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"

using namespace platform::video;
using kw::test::FakeDevices;
using kw::test::hd;

namespace {

constexpr const char* kNotFound =
    "Could not find the saved Video source! Please re-select Video source!";

// A 1920x1080 frame whose pixel at column x, row y (from the top) holds blue = x & 255,
// green = x >> 8, red = y & 255.
std::vector<uint8_t> pattern_frame(int w = 1920, int h = 1080) {
    std::vector<uint8_t> f(static_cast<size_t>(bgr_frame_size(w, h)));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f.data() + static_cast<size_t>(h - 1 - y) * bgr_stride(w);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uint8_t>(x & 255);
            row[3 * x + 1] = static_cast<uint8_t>(x >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(y & 255);
        }
    }
    return f;
}

// The source column and row (y & 255) that the pattern gives for a pixel of a bitmap.
std::pair<int, int> source_of(const cDIBSection& dib, int x, int y) {
    const uint8_t* p = dib.DIBSectionBitsPtr() +
                       static_cast<size_t>(dib.Height() - 1 - y) * dib.BytesPerScanLine() + 3 * x;
    return {p[0] | (p[1] << 8), p[2]};
}

class CaptureHdmi : public kw::test::Fixture {
  protected:
    kw::test::FakeShell shell;
    void SetUp() override {
        Fixture::SetUp();
        g_Ini_file_path = (temp_dir() / "Kelpwave_HDMI.ini").string();
        g_Direct_Compression = true;
        g_JPG_Quality = 80;
        shell.on_stop_capture = [this] {
            ++stops;
            if (cap) cap->Stop_Capture();
        };
    }
    void TearDown() override {
        cap.reset();
        Fixture::TearDown();
    }

    void save_source(const std::string& name, const std::string& format) {
        platform::profile::write("capturesettings", "friendlyname", name, g_Ini_file_path);
        platform::profile::write("capturesettings", "videoproperty", format, g_Ini_file_path);
    }

    // A capture object on the saved camera 1, cropped and running, counting its events.
    void start(int16_t cw, int16_t ch, bool rotate = false) {
        save_source("Cam", "0");
        cap = std::make_unique<cls_Capture_HDMI>();
        cap->ID_string("obj_Capture_HDMI");
        cap->Capture_Rotate_RGB(rotate);
        cap->set_HDMI_Crop(cw, ch);
        cap->Do_CROP(true);
        ASSERT_TRUE(cap->Set_Source_from_Saved());
        cap->HDMIreceived = [this] {
            ++events;
            // The owner copies the JPEG inside the event: it must be whole there.
            if (g_Direct_Compression && cap->Last_JPG_Compressed_Size() > 0)
                last_jpeg.assign(cap->Last_JPG_addr(),
                                 cap->Last_JPG_addr() + cap->Last_JPG_Compressed_Size());
        };
        cap->Capture_Run();
        g_Capture_Running = true;
    }

    // Delivers one frame through the camera, as the component does.
    void deliver(const std::vector<uint8_t>& frame, int32_t tick, int32_t size = -1, int w = 1920,
                 int h = 1080) {
        auto& state = *devs[1].state;
        ASSERT_TRUE(state.running) << "camera not running";
        Frame f;
        f.data = frame.data();
        f.size = size >= 0 ? size : static_cast<int32_t>(frame.size());
        f.width = w;
        f.height = h;
        f.capture_tick = tick;
        clock.set_tick(tick);
        state.sink(f);
    }

    // A 50 f/s simulated camera in real time, cropped to 80 x 240 on the intake thread.
    void real_time_intake_camera() {
        platform::clock::set_source(nullptr);
        intake_camera(false);
    }

    // The simulated camera driven by hand, its frames taken on the intake thread
    // (simulate_frames_on_camera_thread), cropped to 80 x 240.
    void manual_intake_camera() { intake_camera(true); }

    void intake_camera(bool manual) {
        set_simulation_manual(manual);
        set_simulated_formats({{320, 240, 200000, FOURCC_SIM}});
        save_source(SimulatedCamera::kFriendlyName, "0");
        cap = std::make_unique<cls_Capture_HDMI>();
        cap->set_intake_thread(true);
        cap->set_HDMI_Crop(80, 240);
        cap->Do_CROP(true);
        ASSERT_TRUE(cap->Set_Source_from_Saved());
    }

    FakeDevices devs{
        {{"Other", {hd()}}, {"Cam", {hd(), hd(200000), {1280, 720, 400000, FOURCC_YUYV}}}}};
    std::unique_ptr<cls_Capture_HDMI> cap;
    int events = 0;
    int stops = 0;
    std::vector<uint8_t> last_jpeg;

    // The text of the error report window, "" when nothing was reported.
    static std::string report() {
        auto* f = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
        return f ? f->report_text() : "";
    }
};

}  // namespace

TEST_F(CaptureHdmi, SavedSourceIsFoundByNameAndItsFormatApplied) {
    save_source("Cam", "1");
    cls_Capture_HDMI c;
    EXPECT_TRUE(c.Set_Source_from_Saved());
    EXPECT_TRUE(c.SourcePropFound());
    EXPECT_EQ(c.Source(), 0) << "only choosing a source by number sets it";
    EXPECT_EQ(c.Current_FriendlyName(), "Cam");
    EXPECT_EQ(c.Current_PropertyString(), "1920*1080/50");
    EXPECT_EQ(c.FriendlyName(), "Cam");
    EXPECT_EQ(c.DevicePath(), "/dev/fake-Cam");
    EXPECT_TRUE(dialogs.messages().empty());

    // The simulated camera can be the saved source as well.
    save_source("Simulated finish camera", "2");
    EXPECT_TRUE(c.Set_Source_from_Saved());
    EXPECT_EQ(c.Current_PropertyString(), "1920*1080/59.9");
}

TEST_F(CaptureHdmi, SavedSourceMissingGivesTheMessage) {
    save_source("cam", "0");  // names compare with case
    cls_Capture_HDMI c;
    EXPECT_FALSE(c.Find_Friendly_Name());
    EXPECT_TRUE(dialogs.messages().empty());
    dialogs.answer_msgbox();
    EXPECT_FALSE(c.Set_Source_from_Saved());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kNotFound});
    EXPECT_FALSE(c.SourcePropFound());

    // Nothing saved at all: the default name matches nothing either.
    std::filesystem::remove(g_Ini_file_path);
    EXPECT_FALSE(c.Find_Friendly_Name());
    EXPECT_EQ(m_saved_Friendly_name, "noname");
    EXPECT_EQ(m_saved_Video_prop_num, "-1");
    // A saved name without its format: the component refuses the format as an error
    // for the caller to report, and nothing ends the program.
    platform::profile::write("capturesettings", "friendlyname", "Cam", g_Ini_file_path);
    EXPECT_TRUE(c.Find_Friendly_Name());
    EXPECT_THROW(c.Set_Source_from_Saved(), platform::VbError);
}

TEST_F(CaptureHdmi, ProcessAmtTable) {
    const std::vector<std::pair<int64_t, std::string>> table = {
        {400000, "1920*1080/25"}, {333667, "1920*1080/30"}, {166833, "1920*1080/59.9"},
        {200000, "1920*1080/50"}, {417083, "1920*1080/24"}, {1000000, "1920*1080/10"}};
    for (const auto& [duration, text] : table) {
        VideoInfoHeader v = video_info_header_of({1920, 1080, duration, FOURCC_YUYV});
        MediaType mt;
        mt.pbFormat = &v;
        EXPECT_EQ(Process_AMT(&mt), text) << duration;
    }
    MediaType no_format;
    EXPECT_EQ(Process_AMT(&no_format), "Corrupt data!");
    VideoInfoHeader zero = video_info_header_of({1920, 1080, 0, FOURCC_YUYV});
    MediaType mt;
    mt.pbFormat = &zero;
    EXPECT_EQ(Process_AMT(&mt), "");
    EXPECT_NE(report().find("Process_AMT of Module Module_HDMI_Support"), std::string::npos);
}

TEST_F(CaptureHdmi, CropSetUpMakesBitmapsAndBuffer) {
    cls_Capture_HDMI c;
    c.Capture_Rotate_RGB(true);
    c.Set_HDMI_resize(0.5f);
    c.set_HDMI_Crop(1600, 600);
    EXPECT_EQ(c.crop_bitmap().Width(), 1600);
    EXPECT_EQ(c.crop_bitmap().Height(), 600);
    EXPECT_EQ(c.rotated_bitmap().Width(), 600);
    EXPECT_EQ(c.rotated_bitmap().Height(), 1600);
    EXPECT_EQ(c.resized_bitmap().Width(), 800);
    EXPECT_EQ(c.rotated_resized_bitmap().Width(), 300);
    EXPECT_EQ(c.Video_Buff_len(), 2880000);
    EXPECT_EQ(c.jpeg_capacity(), 2880000);
    EXPECT_NE(c.Last_JPG_addr(), nullptr);
    EXPECT_EQ(c.Current_crop(), "600*1600");
    EXPECT_THROW(c.RGB_size(), platform::VbError);
    // After the set-up the compression starts over in free mode.
    EXPECT_EQ(c.Smallest_Compressed_Size(), 999999);
    EXPECT_EQ(c.Max_Seen_Compressed_Size(), 0);
    EXPECT_EQ(c.JPG_Compression_Threshold(), 0);
    c.Capture_Rotate_RGB(false);
    c.set_HDMI_Crop(100, 50);
    EXPECT_EQ(c.Current_crop(), "100*50");
    EXPECT_EQ(c.RGB_size(), 15000);
}

TEST_F(CaptureHdmi, CentreCropOffsets) {
    const std::vector<uint8_t> frame = pattern_frame();
    // Crop width, height -> the source column and row of the crop's top-left pixel.
    const struct {
        int16_t w, h;
        int x, y;
    } table[] = {
        {1600, 600, 160, 240}, {721, 600, 600, 240}, {723, 600, 598, 240}, {440, 1080, 740, 0}};
    for (const auto& t : table) {
        start(t.w, t.h);
        deliver(frame, 100000);
        const cDIBSection& crop = cap->crop_bitmap();
        EXPECT_EQ(source_of(crop, 0, 0), std::make_pair(t.x, t.y & 255)) << t.w << "x" << t.h;
        EXPECT_EQ(source_of(crop, t.w - 1, t.h - 1),
                  std::make_pair(t.x + t.w - 1, (t.y + t.h - 1) & 255))
            << t.w << "x" << t.h;
        EXPECT_EQ(cap->HDMI_Sample_Dimensions(), "1920*1080");
        cap.reset();
    }

    // A format of another size applied while running: the crop is centred in it.
    start(440, 600);
    deliver(frame, 100000);
    cap->component()->SetProperty("SetFormat", "2");
    deliver(pattern_frame(1280, 720), 100040, -1, 1280, 720);
    EXPECT_EQ(cap->HDMI_Sample_Dimensions(), "1280*720");
    EXPECT_EQ(source_of(cap->crop_bitmap(), 0, 0), std::make_pair(420, 60));
}

TEST_F(CaptureHdmi, FrameEventCarriesTimesAndAWholeJpeg) {
    clock.set_now({2026, 12, 14, 10, 0, 0, 0, 1});
    start(440, 1080);
    const int32_t local_at_start = 10 * 3600000;
    // The frame was taken 30 ms before it reached us: both of its times say so.
    clock.set_tick(200030);
    Frame f;
    std::vector<uint8_t> frame = pattern_frame();
    f.data = frame.data();
    f.size = static_cast<int32_t>(frame.size());
    f.capture_tick = 200000;
    devs[1].state->sink(f);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(cap->last_Capture_mill(), 200000);
    EXPECT_EQ(cap->last_Capture_local(), local_at_start - 30);
    EXPECT_EQ(cap->last_Capture_delta(), 0);  // first frame: the delta is the whole tick
    EXPECT_EQ(cap->HDMI_events(), 1);
    EXPECT_EQ(cap->Get_last_Buffsize(), static_cast<int32_t>(frame.size()));
    EXPECT_EQ(cap->Last_JPG_Compressed_Size(), static_cast<int32_t>(last_jpeg.size()));
    EXPECT_EQ(cap->Direct_Compressed_Num(), 1);

    // The JPEG copied inside the event is a whole picture of the crop.
    tjhandle d = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    ASSERT_EQ(tjDecompressHeader3(d, last_jpeg.data(), last_jpeg.size(), &w, &h, &sub, &cs), 0);
    tjDestroy(d);
    EXPECT_EQ(w, 440);
    EXPECT_EQ(h, 1080);

    clock.advance(40);
    f.capture_tick = 200040;
    devs[1].state->sink(f);
    EXPECT_EQ(cap->last_Capture_delta(), 40);
    EXPECT_EQ(cap->HDMI_events(), 2);
}

TEST_F(CaptureHdmi, RateMeasuresFromFrameTicks) {
    g_Direct_Compression = false;  // the measures need no pictures
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    // Tick of frame i (from 1) at 25 frames a second from 100000.
    auto tick25 = [](int i) { return 100000 + (i - 1) * 40; };
    EXPECT_EQ(cap->Format_fps(), 0.0f) << "no frame yet";
    for (int i = 1; i <= 131; ++i) {
        deliver(frame, tick25(i));
        if (i == 1) {
            EXPECT_EQ(cap->Format_fps(), 25.0f);
        }  // the format's rate from the first frame on
        if (i == 30) {
            EXPECT_EQ(cap->Measured_fps(), 0.0f);
        }  // before frame 131 of the first run
        if (i == 50) {
            EXPECT_EQ(cap->Running_Fps(), 0);
        }  // 50000 / (tick - 0)
        if (i == 99) {
            EXPECT_EQ(cap->Running_Fps(), 0);
        }
        if (i == 100) {
            EXPECT_EQ(cap->Running_Fps(), 25);
        }
    }
    EXPECT_EQ(cap->HDMI_10_mill(), 400);
    EXPECT_EQ(cap->Measured_fps(), 25.0f);
    EXPECT_EQ(events, 131);

    // A new run keeps the old ticks until it reaches those counts again; frames 31 to
    // 131 at 30 frames a second (3336 ms) measure 30.
    cap->Capture_Run();
    const int32_t base = 500000;
    for (int i = 1; i <= 131; ++i) {
        const int32_t t = i <= 31 ? base + (i - 1) * 33 : base + 30 * 33 + (i - 31) * 3336 / 100;
        deliver(frame, t);
        if (i == 25) {
            EXPECT_EQ(cap->HDMI_10_mill(), tick25(31) - (base + 20 * 33));
        }  // old 31, new 21
    }
    EXPECT_EQ(cap->Measured_fps(), 30.0f);
    EXPECT_EQ(cap->HDMI_10_mill(), 330);
}

// The camera stopped (the replay window, Stop Camera) or paused and run again: the running
// rate counts the new run's frames only, never a span over the stop.
TEST_F(CaptureHdmi, TheRunningRateAfterAStopOrAPauseCountsTheNewRunsFramesOnly) {
    g_Direct_Compression = false;
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    for (int i = 1; i <= 100; ++i) deliver(frame, 100000 + (i - 1) * 20);
    ASSERT_EQ(cap->Running_Fps(), 50);
    int32_t base = 100000;
    for (const bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "paused" : "stopped");
        if (pause) {
            cap->Pause_Capture();
            cap->UnPause_Capture();
        } else {
            cap->Stop_Capture();
            cap->Capture_Run();
        }
        base += 600000;  // ten minutes in the replay window
        for (int i = 1; i <= 120; ++i) {
            deliver(frame, base + (i - 1) * 20);
            ASSERT_EQ(cap->Running_Fps(), 50) << "frame " << i;
        }
    }
}

TEST_F(CaptureHdmi, RunningRateMeasuresWhileTheTickIsNegative) {
    // After about 24.8 days the 32-bit tick reads negative: the first measurement, from
    // no previous mark, must still start the 50-frame cycle.
    g_Direct_Compression = false;
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    for (int i = 1; i <= 100; ++i) deliver(frame, -2000000000 + (i - 1) * 40);
    EXPECT_EQ(cap->Running_Fps(), 25);
}

TEST_F(CaptureHdmi, CropSwitchOffRaisesTheEventWithoutCompressing) {
    start(440, 1080);
    cap->Do_CROP(false);
    deliver(pattern_frame(), 100000);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(cap->Direct_Compressed_Num(), 0);
}

TEST_F(CaptureHdmi, EventSelectorChoosesTheEvent) {
    start(440, 1080);
    int clean = 0;
    cap->HDMIreceivedclean = [&] { ++clean; };
    const std::vector<uint8_t> frame = pattern_frame();
    for (int16_t sel : {2, 3, 1}) {
        cap->Event_to_Send(sel);
        deliver(frame, 100000 + 40 * sel);
    }
    EXPECT_EQ(clean, 1);
    EXPECT_EQ(events, 1);
}

TEST_F(CaptureHdmi, RotationTurnsTheCropAndASizeMismatchStops) {
    g_Capture_Rotated = true;
    start(440, 1080, true);
    const std::vector<uint8_t> frame = pattern_frame();
    deliver(frame, 100000);
    EXPECT_EQ(events, 1);
    // The turn is the graphics routine's: the rotated bitmap holds exactly its output.
    cDIBSection expect;
    ASSERT_TRUE(expect.Create(1080, 440));
    platform::graphics::Rotate90(cap->crop_bitmap().DIBSectionBitsPtr(), expect.DIBSectionBitsPtr(),
                                 440, 1080);
    EXPECT_EQ(0, std::memcmp(expect.DIBSectionBitsPtr(), cap->rotated_bitmap().DIBSectionBitsPtr(),
                             static_cast<size_t>(expect.SizeImage())));
    cap.reset();

    // Turned frames without a rotated bitmap (the rotate switch was off at the crop
    // set-up): every frame stops with the message.
    events = 0;
    stops = 0;
    start(722, 600, false);
    dialogs.answer_msgbox();
    deliver(frame, 200000);
    EXPECT_EQ(events, 0);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back(), "OnRGBEvent Rotate90 size mismatch!");
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(g_Capture_Running);
    EXPECT_FALSE(cap->Running());
}

TEST_F(CaptureHdmi, RotatedBitmapOfTheWrongShapeIsNeverWrittenInto) {
    // 601 x 1000 turned makes a 1000 x 601 rotated bitmap; a later crop of 1000 x 601
    // with the rotate switch off leaves it so. Both have the same image size, but the
    // turn of the new crop needs 601 x 1000.
    g_Capture_Rotated = true;
    start(601, 1000, true);
    cap->Capture_Rotate_RGB(false);
    cap->set_HDMI_Crop(1000, 601);
    ASSERT_EQ(cap->crop_bitmap().SizeImage(), cap->rotated_bitmap().SizeImage());
    dialogs.answer_msgbox();
    deliver(pattern_frame(), 100000);
    EXPECT_EQ(events, 0);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back(), "OnRGBEvent Rotate90 size mismatch!");
    EXPECT_EQ(stops, 1);
    cap.reset();

    // Shapes whose rows are padded differently still turn when they match: 722 x 600.
    stops = 0;
    start(722, 600, true);
    deliver(pattern_frame(), 200000);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(source_of(cap->rotated_bitmap(), 599, 0), source_of(cap->crop_bitmap(), 0, 0));
}

TEST_F(CaptureHdmi, ShortFrameIsNotCroppedNorAnnounced) {
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    // A frame one row short of its format: reading the crop would pass its end.
    deliver(frame, 100000, static_cast<int32_t>(frame.size()) - 5760);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(cap->Failed_Frame_Num(), 1);
    EXPECT_EQ(cap->Direct_Compressed_Num(), 0);
    EXPECT_EQ(stops, 1);  // emergency stop, as after any failed crop
    EXPECT_NE(report().find("Crop_RGB_picture of Class Module cls_Capture_HDMI"),
              std::string::npos);
}

TEST_F(CaptureHdmi, CropLargerThanTheFrameIsClampedWithBlackBorders) {
    start(2000, 1200);
    std::vector<uint8_t> frame = pattern_frame();
    deliver(frame, 100000);
    EXPECT_EQ(events, 1);
    const cDIBSection& crop = cap->crop_bitmap();
    // Offsets -40, -60: the frame's corner lands at 40, 60 of the crop.
    EXPECT_EQ(source_of(crop, 41, 61), std::make_pair(1, 1));
    EXPECT_EQ(source_of(crop, 1959, 1139), std::make_pair(1919, 1079 & 255));
    // Black where the crop reaches past the frame.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{39, 601}, {1960, 601}, {500, 59}, {500, 1140}})
        EXPECT_EQ(source_of(crop, x, y), std::make_pair(0, 0)) << x << "," << y;
}

TEST_F(CaptureHdmi, FailedEncodeIsNotAnnounced) {
    // One pixel of noise at quality 100 makes a JPEG far larger than its 3-byte buffer.
    g_JPG_Quality = 100;
    start(1, 1);
    deliver(pattern_frame(), 100000);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(cap->Failed_Frame_Num(), 1);
    EXPECT_EQ(cap->Last_JPG_Compressed_Size(), 0);
    EXPECT_NE(report().find("26001, Failed to save to JPG"), std::string::npos);
    EXPECT_EQ(stops, 0);  // no crop failure: capture goes on
}

// A frame of noise around grey, amp the noise's spread (0 flat, 255 full).
static std::vector<uint8_t> noise_frame(int amp, uint32_t seed = 777) {
    std::vector<uint8_t> f(static_cast<size_t>(bgr_frame_size(1920, 1080)));
    for (auto& b : f) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(128 - amp / 2 + static_cast<int>((seed >> 24) * amp / 255));
    }
    return f;
}

TEST_F(CaptureHdmi, BoundedJpegLargerThanItsBufferIsLoweredNotAnnouncedStale) {
    // 22 x 22 at quality 100: a JPEG buffer of 1452 bytes. A free-mode frame just under
    // it fixes a threshold above the buffer; a noisy frame then does not fit the buffer
    // at the start quality and must be lowered like any frame over the threshold.
    g_JPG_Quality = 100;
    start(22, 22);
    const int32_t capacity = cap->jpeg_capacity();
    ASSERT_EQ(capacity, 1452);
    int amp = 0;
    for (; amp <= 255; ++amp) {
        deliver(noise_frame(amp), 100000 + amp * 40);
        const int32_t size = cap->Last_JPG_Compressed_Size();
        if (cap->Failed_Frame_Num() == 0 && size * 6 > capacity * 5 && size <= capacity) break;
    }
    ASSERT_LE(amp, 255) << "no frame just under the buffer";
    cap->Lock_Max_Direct_Compressed_size();
    ASSERT_GT(cap->JPG_Compression_Threshold(), capacity);

    events = 0;
    last_jpeg.clear();
    deliver(noise_frame(255, 4242), 200000);
    EXPECT_EQ(events, 1);
    EXPECT_LE(cap->Last_JPG_Compressed_Size(), capacity);
    EXPECT_LT(cap->Last_used_JPG_quality(), 100);
    EXPECT_GE(cap->Reduced_Quality_Num(), 1);
    EXPECT_EQ(cap->Failed_Frame_Num(), 0);
    // What the owner copied is this frame's picture, whole.
    cDIBSection got;
    ASSERT_LE(last_jpeg.size(), static_cast<size_t>(capacity));
    EXPECT_TRUE(mIntelJPEGLibrary::Decode_JPG_To_DIB(got, last_jpeg.data(),
                                                     static_cast<int32_t>(last_jpeg.size())));
    EXPECT_EQ(got.Width(), 22);
}

// A frame compressed freely before a heat's start fixes the threshold, and announced
// after it, fits the room the threshold gives the recording: the lock counts it.
TEST_F(CaptureHdmi, AFrameCompressedBeforeTheLockAndAnnouncedAfterItFitsTheThreshold) {
    ASSERT_NO_FATAL_FAILURE(manual_intake_camera());
    // Two frames at quality 10 are all the window thread has seen; the quality the second
    // one's event hands over (100) makes the third far larger.
    g_JPG_Quality = 10;
    std::vector<int32_t> sizes;
    cap->HDMIreceived = [&] {
        sizes.push_back(cap->Last_JPG_Compressed_Size());
        g_JPG_Quality = 100;
    };
    cap->Capture_Run();
    for (size_t k = 1; k <= 2; ++k) {
        ASSERT_EQ(simulate_frames_on_camera_thread(1), 1);
        ASSERT_TRUE(kw::test::pump_until([&] { return sizes.size() == k; }));
    }
    // Queued, not yet announced (the window thread turns no event meanwhile), when the
    // start locks the threshold.
    ASSERT_EQ(simulate_frames_on_camera_thread(1), 1);
    ASSERT_TRUE(cap->frames_queued());
    cap->Lock_Max_Direct_Compressed_size();
    ASSERT_TRUE(kw::test::pump_until([&] { return sizes.size() == 3; }));
    EXPECT_GT(sizes[2], 2 * sizes[1]) << "quality 100 against 10";
    EXPECT_LE(sizes[2], cap->JPG_Compression_Threshold());
    EXPECT_EQ(cap->Over_Size_Num(), 0);
}

TEST_F(CaptureHdmi, StartQualityZeroEncodesAt80) {
    g_JPG_Quality = 0;
    start(440, 1080);
    deliver(pattern_frame(), 100000);
    EXPECT_EQ(g_JPG_Quality, 80);
    EXPECT_EQ(events, 1);
}

TEST_F(CaptureHdmi, ThresholdIsLargestTimesOnePointTwo) {
    const std::vector<std::pair<int32_t, int32_t>> table = {
        {100000, 120000}, {3, 4}, {1, 1}, {0, 0}, {5, 6}};
    for (const auto& [largest, threshold] : table)
        EXPECT_EQ(kw::compression_threshold(largest), threshold) << largest;

    start(440, 1080);
    deliver(pattern_frame(), 100000);
    const int32_t largest = cap->Max_Seen_Compressed_Size();
    ASSERT_GT(largest, 0);
    EXPECT_EQ(cap->Max_Direct_Compressed_size(), largest);
    cap->Lock_Max_Direct_Compressed_size();
    EXPECT_EQ(cap->JPG_Compression_Threshold(), kw::compression_threshold(largest));
    // A frame that fits at the start quality: no reduction.
    deliver(pattern_frame(), 100040);
    EXPECT_EQ(cap->Reduced_Quality_Num(), 0);
    EXPECT_EQ(cap->Last_used_JPG_quality(), 80);
    EXPECT_EQ(cap->Max_Seen_Compressed_Size(), largest);  // bounded mode keeps it
}

// A heat started before the camera gave a frame is no fault: the camera runs on in free
// mode (nothing stopped, nothing shown) and a later start fixes the threshold.
TEST_F(CaptureHdmi, LockBeforeAnyFrameLeavesTheCameraRunningInFreeMode) {
    start(440, 1080);
    cap->Lock_Max_Direct_Compressed_size();  // a box would fail the test
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(cap->Running());
    EXPECT_EQ(cap->JPG_Compression_Threshold(), 0);
    deliver(pattern_frame(), 100000);
    ASSERT_GT(cap->Max_Seen_Compressed_Size(), 0);
    cap->Lock_Max_Direct_Compressed_size();
    EXPECT_EQ(cap->JPG_Compression_Threshold(),
              kw::compression_threshold(cap->Max_Seen_Compressed_Size()));
}

// The stop of a failed crop and of storing a frame lets
// events through for about a second: Exit may release the capture object there. What
// follows the stop leaves the released object alone and reports nothing.
TEST_F(CaptureHdmi, CaptureObjectReleasedDuringTheStopIsLeftAlone) {
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<uint8_t> frame = pattern_frame();
    const std::vector<Case> cases = {
        {"short frame", [&] { deliver(frame, 100000, static_cast<int32_t>(frame.size()) - 5760); }},
        {"store after a frame",
         [&] {
             deliver(frame, 100000);
             cap->Store_HDMI_Buffer();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start(440, 1080));
        const size_t stored = g_Frame_Collection.size();
        shell.on_stop_capture = [this] {
            if (cap) cap->Stop_Capture();
            // Exit's release, handled by the stop's pump.
            QMetaObject::invokeMethod(
                qApp, [this] { cap.reset(); }, Qt::QueuedConnection);
        };
        c.act();  // a box would fail the test
        EXPECT_EQ(cap, nullptr) << "the stop let no events through";
        EXPECT_EQ(report(), "");
        EXPECT_EQ(g_Frame_Collection.size(), stored);
        cap.reset();
        platform::unload_all();
    }
}

TEST_F(CaptureHdmi, BoundedQualitySequenceEndsAtItsFloor) {
    std::vector<int32_t> seq;
    for (int32_t q = 80;;) {
        const int32_t lower = kw::lower_quality(q);
        if (lower == q) break;
        seq.push_back(q = lower);
    }
    EXPECT_EQ(seq, (std::vector<int32_t>{64, 51, 41, 33, 26, 21, 17, 14, 11, 9, 7, 6, 5, 4, 3, 2}));

    // A flat frame fixes a small threshold; a noisy one cannot get under it at any
    // quality: the loop stops at the floor, counts the frame as over size and does not
    // announce it (the recording has no room for it).
    start(440, 1080);
    std::vector<uint8_t> flat(static_cast<size_t>(bgr_frame_size(1920, 1080)), 90);
    deliver(flat, 100000);
    cap->Lock_Max_Direct_Compressed_size();
    const int32_t flat_size = cap->Last_JPG_Compressed_Size();
    deliver(noise_frame(255, 12345), 100040);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(cap->Reduced_Quality_Num(), 16);
    EXPECT_EQ(cap->Over_Size_Num(), 1);
    EXPECT_EQ(cap->Failed_Frame_Num(), 0);
    EXPECT_EQ(cap->Last_JPG_Compressed_Size(), flat_size);  // the last announced frame's
    // The next frame that fits is announced as usual.
    deliver(flat, 100080);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(cap->Last_used_JPG_quality(), 80);
}

TEST_F(CaptureHdmi, RunControlAndRelease) {
    save_source("Cam", "0");
    auto& state = *devs[1].state;
    {
        cls_Capture_HDMI c;
        c.Stop_Capture();  // not running: the component is not asked
        c.Pause_Capture();
        EXPECT_FALSE(c.Paused());
        ASSERT_TRUE(c.Set_Source_from_Saved());
        c.Capture_Run();
        EXPECT_TRUE(c.Running());
        EXPECT_TRUE(state.running);
        c.Pause_Capture();
        EXPECT_TRUE(c.Paused());
        EXPECT_TRUE(c.Running());
        EXPECT_FALSE(state.running);
        c.UnPause_Capture();
        EXPECT_FALSE(c.Paused());
        EXPECT_TRUE(state.running);
        c.UnAdvise();
        c.Advise();
        c.Advise();  // one registration only: each frame reaches the object once
        c.set_HDMI_Crop(440, 1080);
        c.Do_CROP(true);
        int announced = 0;
        c.HDMIreceived = [&] { ++announced; };
        const int32_t before = c.HDMI_events();
        const std::vector<uint8_t> frame = pattern_frame();
        Frame f;
        f.data = frame.data();
        f.size = static_cast<int32_t>(frame.size());
        f.width = 1920;
        f.height = 1080;
        f.capture_tick = 100000;
        state.sink(f);
        EXPECT_EQ(c.HDMI_events(), before + 1);
        EXPECT_EQ(announced, 1);
    }
    EXPECT_FALSE(state.running);  // release stops the camera

    // Without a source the run reports the component's error and nothing crashes.
    cls_Capture_HDMI c;
    dialogs.answer_msgbox();
    c.Capture_Run();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].rfind("Capture_run error at 4 description = ", 0), 0u);
    c.xDelete_ocapture();
    EXPECT_EQ(c.FriendlyName(), "");
}

TEST_F(CaptureHdmi, SimulatedCameraFramesPassTheWholePath) {
    save_source("Simulated finish camera", "0");
    cls_Capture_HDMI c;
    c.set_HDMI_Crop(440, 1080);
    c.Do_CROP(true);
    ASSERT_TRUE(c.Set_Source_from_Saved());
    int n = 0;
    c.HDMIreceived = [&] { ++n; };
    c.Capture_Run();
    for (int i = 0; i < 3; ++i) {
        clock.advance(40);
        simulate_frames(1);
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(c.last_Capture_delta(), 40);
    EXPECT_EQ(c.Direct_Compressed_Num(), 3);
    EXPECT_GT(c.Last_JPG_Compressed_Size(), 1000);
    c.Stop_Capture();
    EXPECT_EQ(simulate_frames(1), 0);
}

TEST_F(CaptureHdmi, PreviewAndRunningArmDrawing) {
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    for (int i = 1; i <= 25; ++i) deliver(frame, 100000 + 40 * i);  // indicator at 25
    platform::PictureBox box("Picture_preview");
    box.set_image_size(110, 270);
    cap->Draw_Cropped_DIB(box);
    // The crop fills the box: its middle shows the frame's column 960, row 540.
    const platform::gdi::Colour mid = platform::gdi::GetPixel(box.hDC(), 55, 135);
    EXPECT_NEAR(platform::gdi::blue_of(mid) | (platform::gdi::green_of(mid) << 8), 960, 4);
    EXPECT_NEAR(platform::gdi::red_of(mid), 540 & 255, 4);

    // Position 25 points right: a red hand from the right edge to the centre.
    cap->Draw_Running_Arm_2(box, platform::gdi::RGB(255, 0, 0));
    EXPECT_EQ(platform::gdi::GetPixel(box.hDC(), 100, 135), platform::gdi::RGB(255, 0, 0));
    EXPECT_EQ(platform::gdi::GetPixel(box.hDC(), 10, 135), box.BackColor());  // cleared
    EXPECT_EQ(platform::gdi::GetPixel(box.hDC(), 55, 20), box.BackColor());
}

namespace {

// Largest difference of two bitmaps of the same shape, byte by byte.
int max_difference(const cDIBSection& a, const cDIBSection& b) {
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Height(), b.Height());
    if (a.SizeImage() != b.SizeImage()) return 256;
    int worst = 0;
    for (int32_t i = 0; i < a.SizeImage(); ++i)
        worst = std::max(worst, std::abs(a.DIBSectionBitsPtr()[i] - b.DIBSectionBitsPtr()[i]));
    return worst;
}

// A simulated race frame as a YUYV grabber or a Motion-JPEG webcam delivers it.
struct RawFrame {
    uint32_t layout;
    std::vector<uint8_t> bytes;
    std::unique_ptr<FramePixels> pixels;
    explicit RawFrame(uint32_t fourcc) : layout(fourcc) {
        SimulatedCamera cam;
        cam.render_raw({1920, 1080, 400000, fourcc}, 150, bytes);
        reset();
    }
    // Nothing converted yet, as a new frame.
    FramePixels& reset() {
        if (layout == FOURCC_YUYV) {
            auto p = std::make_unique<YuyvPixels>();
            p->set(bytes.data(), bytes.size(), 1920, 1080, 0);
            pixels = std::move(p);
        } else {
            auto p = std::make_unique<MjpegPixels>();
            p->set(bytes.data(), bytes.size(), 1920, 1080);
            pixels = std::move(p);
        }
        return *pixels;
    }
};

}  // namespace

// The crop of a YUYV or Motion-JPEG frame is converted alone; it must equal the crop of
// the same frame converted whole: at the centre with odd offsets (a chroma pair straddles
// each side), clamped at the frame's edges, and turned.
TEST_F(CaptureHdmi, CropOfYuyvAndMjpgFramesEqualsTheCropOfTheWholeFrame) {
    struct Case {
        const char* name;
        int16_t w, h;
        bool rotate;
    };
    const Case cases[] = {{"centre, odd offset 859", 202, 120, false},
                          {"clamped, offset -41", 2002, 600, false},
                          {"centre, turned", 202, 120, true}};
    for (const uint32_t layout : {FOURCC_YUYV, FOURCC_MJPG}) {
        RawFrame raw(layout);
        // The reference: the whole frame converted as before, then cropped.
        std::vector<uint8_t> whole(static_cast<size_t>(bgr_frame_size(1920, 1080)));
        const uint8_t* converted = raw.pixels->whole();
        ASSERT_NE(converted, nullptr) << raw.pixels->error();
        std::memcpy(whole.data(), converted, whole.size());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(layout == FOURCC_YUYV ? "YUYV " : "MJPG ") + c.name);
            g_Capture_Rotated = c.rotate;
            start(c.w, c.h, c.rotate);
            deliver(whole, 100000);
            ASSERT_EQ(events, 1);
            const std::vector<uint8_t> want_jpeg = last_jpeg;
            cDIBSection want_crop, want_turned;
            ASSERT_TRUE(want_crop.Create(c.w, c.h));
            std::memcpy(want_crop.DIBSectionBitsPtr(), cap->crop_bitmap().DIBSectionBitsPtr(),
                        static_cast<size_t>(want_crop.SizeImage()));
            if (c.rotate) {
                ASSERT_TRUE(want_turned.Create(c.h, c.w));
                std::memcpy(want_turned.DIBSectionBitsPtr(),
                            cap->rotated_bitmap().DIBSectionBitsPtr(),
                            static_cast<size_t>(want_turned.SizeImage()));
            }
            // The owner reads the crop inside the frame event, as the preview does.
            cDIBSection got_crop;
            ASSERT_TRUE(got_crop.Create(c.w, c.h));
            auto announce = cap->HDMIreceived;
            cap->HDMIreceived = [&] {
                announce();
                std::memcpy(got_crop.DIBSectionBitsPtr(), cap->crop_bitmap().DIBSectionBitsPtr(),
                            static_cast<size_t>(got_crop.SizeImage()));
            };
            Frame f;
            f.size = static_cast<int32_t>(whole.size());
            f.width = 1920;
            f.height = 1080;
            f.pixels = &raw.reset();
            f.capture_tick = 100040;
            clock.set_tick(100040);
            devs[1].state->sink(f);
            EXPECT_EQ(events, 2);
            EXPECT_EQ(cap->Failed_Frame_Num(), 0);
            EXPECT_LE(max_difference(got_crop, want_crop), 2);
            if (c.rotate) {
                EXPECT_LE(max_difference(cap->rotated_bitmap(), want_turned), 2);
            }
            // Only the crop was converted: nobody asked for the whole frame.
            EXPECT_EQ(cap->Get_last_Buffaddr(), nullptr);
            // The JPEG (from YUYV: encoded from the frame's own planes) shows the same
            // picture as the JPEG of the whole frame's crop.
            cDIBSection got_pic, want_pic;
            ASSERT_TRUE(kw::shared_jpeg_codec().decode(got_pic, last_jpeg.data(),
                                                       static_cast<int32_t>(last_jpeg.size())));
            ASSERT_TRUE(kw::shared_jpeg_codec().decode(want_pic, want_jpeg.data(),
                                                       static_cast<int32_t>(want_jpeg.size())));
            double sum = 0;
            for (int32_t i = 0; i < got_pic.SizeImage(); ++i)
                sum += std::abs(got_pic.DIBSectionBitsPtr()[i] - want_pic.DIBSectionBitsPtr()[i]);
            // The planes skip the BGR step that clips saturated colours: small
            // differences, no shift.
            EXPECT_LT(sum / got_pic.SizeImage(), 2.0);
            EXPECT_LE(max_difference(got_pic, want_pic), 24);
            cap.reset();
            events = 0;
        }
    }
    g_Capture_Rotated = false;
}

// A YUYV crop encoded from the frame's planes fills the bitmap only when asked: inside
// the frame event from the frame, after it from the kept planes. Either way it is this
// frame's picture (not the one before), in the same orientation and colours.
TEST_F(CaptureHdmi, CropBitmapAskedAfterAPlanesEncodedFrameShowsThatFrame) {
    // Colour blocks of 2 x 2 pixels, so the planes' 4:2:0 chroma loses nothing.
    auto yuyv_frame = [](int seed) {
        std::vector<uint8_t> bgr(static_cast<size_t>(bgr_frame_size(1920, 1080)));
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) {
                uint8_t* p = bgr.data() + static_cast<size_t>(1079 - y) * bgr_stride(1920) + 3 * x;
                const int bx = x / 2 + seed, by = y / 2;
                p[0] = static_cast<uint8_t>(40 + (bx * 7) % 170);
                p[1] = static_cast<uint8_t>(40 + (by * 5 + seed * 30) % 170);
                p[2] = static_cast<uint8_t>(40 + ((bx + by) * 3) % 170);
            }
        std::vector<uint8_t> yuyv(static_cast<size_t>(1920) * 2 * 1080);
        bgr_to_yuyv(bgr.data(), 1920, 1080, yuyv.data(), 0);
        return yuyv;
    };
    start(440, 1080);
    for (const int seed : {0, 50}) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t> yuyv = yuyv_frame(seed);
        YuyvPixels pixels, reference;
        pixels.set(yuyv.data(), yuyv.size(), 1920, 1080, 0);
        reference.set(yuyv.data(), yuyv.size(), 1920, 1080, 0);
        cDIBSection want;
        ASSERT_TRUE(want.Create(440, 1080));
        const auto stride = static_cast<std::ptrdiff_t>(want.BytesPerScanLine());
        ASSERT_TRUE(
            reference.rect(740, 0, 440, 1080, want.DIBSectionBitsPtr() + 1079 * stride, -stride));
        Frame f;
        f.size = static_cast<int32_t>(bgr_frame_size(1920, 1080));
        f.width = 1920;
        f.height = 1080;
        f.pixels = &pixels;
        f.capture_tick = 100000 + 40 * seed;
        clock.set_tick(f.capture_tick);
        devs[1].state->sink(f);
        ASSERT_EQ(cap->Failed_Frame_Num(), 0);
        // The frame has gone: its source buffer is free for the device again.
        std::vector<uint8_t> gone = yuyv;
        pixels.set(gone.data(), gone.size(), 1920, 1080, 0);
        std::fill(gone.begin(), gone.end(), 0);
        EXPECT_LE(max_difference(cap->crop_bitmap(), want), 3);
        // The preview drawn after the frame shows it as well.
        platform::PictureBox box("Picture_preview");
        box.set_image_size(440, 1080);
        cap->Draw_Cropped_DIB(box);
        const uint8_t* w = want.DIBSectionBitsPtr() + static_cast<size_t>(1079 - 500) * stride;
        const platform::gdi::Colour c = platform::gdi::GetPixel(box.hDC(), 101, 500);
        EXPECT_NEAR(platform::gdi::blue_of(c), w[3 * 101], 3);
        EXPECT_NEAR(platform::gdi::green_of(c), w[3 * 101 + 1], 3);
        EXPECT_NEAR(platform::gdi::red_of(c), w[3 * 101 + 2], 3);
    }
    EXPECT_EQ(events, 2);
}

// The centre crop of a 1920x1080 BGR frame, cut by hand.
void cut_crop(const std::vector<uint8_t>& frame, int w, int h, cDIBSection& dib) {
    ASSERT_TRUE(dib.Create(w, h));
    const int x = 960 - w / 2, y = 540 - h / 2;
    for (int r = 0; r < h; ++r)  // crop row r from the bottom is frame row 1079 - y - r
        std::memcpy(
            dib.DIBSectionBitsPtr() + static_cast<size_t>(h - 1 - r) * dib.BytesPerScanLine(),
            frame.data() + static_cast<size_t>(1079 - (y + r)) * bgr_stride(1920) + 3 * x,
            static_cast<size_t>(3 * w));
}

// With the crop on request a BGR frame's crop goes to the encoder where it lies in the
// frame: the JPEG is byte for byte the copied crop's. The bitmap read inside the event
// is the crop; read after it (the frame's buffer reused), the frame's JPEG decoded; a
// frame left without a JPEG of its own (over size) keeps its crop before it goes.
TEST_F(CaptureHdmi, CropOnRequestEncodesTheFrameInPlaceAndFillsTheBitmapWhenRead) {
    const std::vector<uint8_t> frame = pattern_frame();
    cDIBSection want, want_noise;
    cut_crop(frame, 440, 1080, want);
    start(440, 1080);
    deliver(frame, 100000);
    const std::vector<uint8_t> want_jpeg = last_jpeg;
    ASSERT_FALSE(want_jpeg.empty());
    EXPECT_EQ(max_difference(cap->crop_bitmap(), want), 0);
    cap.reset();

    start(440, 1080);
    cap->set_crop_on_request(true);
    cDIBSection inside;
    ASSERT_TRUE(inside.Create(440, 1080));
    bool read_inside = true;
    auto announce = cap->HDMIreceived;
    cap->HDMIreceived = [&] {
        announce();
        if (read_inside)
            std::memcpy(inside.DIBSectionBitsPtr(), cap->crop_bitmap().DIBSectionBitsPtr(),
                        static_cast<size_t>(inside.SizeImage()));
    };
    std::vector<uint8_t> live = frame;
    deliver(live, 100040);
    EXPECT_EQ(last_jpeg, want_jpeg);
    EXPECT_EQ(max_difference(inside, want), 0);

    read_inside = false;
    last_jpeg.clear();
    deliver(live, 100080);
    EXPECT_EQ(last_jpeg, want_jpeg);
    std::fill(live.begin(), live.end(), 0);
    cDIBSection decoded;
    ASSERT_TRUE(kw::shared_jpeg_codec().decode(decoded, want_jpeg.data(),
                                               static_cast<int32_t>(want_jpeg.size())));
    EXPECT_EQ(max_difference(cap->crop_bitmap(), decoded), 0);

    // A flat frame fixes a small threshold that a noisy one cannot get under.
    cap.reset();
    start(440, 1080);
    cap->set_crop_on_request(true);
    deliver(std::vector<uint8_t>(static_cast<size_t>(bgr_frame_size(1920, 1080)), 90), 100120);
    cap->Lock_Max_Direct_Compressed_size();
    std::vector<uint8_t> noise = noise_frame(255, 12345);
    cut_crop(noise, 440, 1080, want_noise);
    deliver(noise, 100160);
    ASSERT_EQ(cap->Over_Size_Num(), 1);
    std::fill(noise.begin(), noise.end(), 0);
    EXPECT_EQ(max_difference(cap->crop_bitmap(), want_noise), 0);
    EXPECT_EQ(cap->Failed_Frame_Num(), 0);
}

TEST_F(CaptureHdmi, ShortOrDamagedRawFrameIsAFailedCrop) {
    struct Case {
        const char* name;
        uint32_t layout;
        size_t keep;  // bytes of the frame delivered
    };
    const Case cases[] = {
        {"YUYV one row short", FOURCC_YUYV, 1920 * 2 * 1079},
        {"MJPG cut inside its header", FOURCC_MJPG, 100},
        {"MJPG of garbage", FOURCC_MJPG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawFrame raw(c.layout);
        if (c.keep == 0)
            std::fill(raw.bytes.begin(), raw.bytes.end(), 0x5A);
        else
            raw.bytes.resize(c.keep);
        start(440, 1080);
        Frame f;
        f.size = static_cast<int32_t>(bgr_frame_size(1920, 1080));
        f.width = 1920;
        f.height = 1080;
        f.pixels = &raw.reset();
        f.capture_tick = 100000;
        clock.set_tick(100000);
        stops = 0;
        devs[1].state->sink(f);
        EXPECT_EQ(events, 0);
        EXPECT_EQ(cap->Failed_Frame_Num(), 1);
        EXPECT_EQ(cap->Direct_Compressed_Num(), 0);
        EXPECT_EQ(stops, 1);
        EXPECT_NE(report().find("Crop_RGB_picture of Class Module cls_Capture_HDMI"),
                  std::string::npos);
        cap.reset();
        platform::unload_all();
    }
}

// The simulated camera's YUYV and Motion-JPEG formats run the real conversion and
// decode: the crop reaches the recording; the whole frame is made only while shown.
TEST_F(CaptureHdmi, SimulatedYuyvAndMjpgFormatsPassTheWholePath) {
    for (const char* format : {"3", "5"}) {
        SCOPED_TRACE(format);
        save_source("Simulated finish camera", format);
        cls_Capture_HDMI c;
        c.set_HDMI_Crop(440, 1080);
        c.Do_CROP(true);
        ASSERT_TRUE(c.Set_Source_from_Saved());
        int n = 0;
        const uint8_t* whole = nullptr;
        c.HDMIreceived = [&] {
            ++n;
            whole = c.Get_last_Buffaddr();
        };
        c.Capture_Run();
        clock.advance(40);
        simulate_frames(1);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(whole, nullptr);
        EXPECT_EQ(c.Failed_Frame_Num(), 0);
        EXPECT_GT(c.Last_JPG_Compressed_Size(), 1000);
        c.component()->show_whole_frames(true);
        clock.advance(40);
        simulate_frames(1);
        EXPECT_EQ(n, 2);
        EXPECT_NE(whole, nullptr);
        c.component()->show_whole_frames(false);
        clock.advance(40);
        simulate_frames(1);
        EXPECT_EQ(whole, nullptr);
        c.Stop_Capture();
    }
}

TEST(JpegCodecRoom, InPlaceEncodeMatchesTheCopiedOneAndKeepsTheCapacity) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(64, 48));
    uint8_t* bits = dib.DIBSectionBitsPtr();
    for (int32_t i = 0; i < dib.SizeImage(); ++i) bits[i] = static_cast<uint8_t>(i * 7 + i / 97);
    kw::JpegCodec codec;
    const int32_t worst = kw::jpeg_worst_size(64, 48);
    ASSERT_GT(worst, dib.SizeImage());

    std::vector<uint8_t> copied(static_cast<size_t>(dib.SizeImage()));
    const kw::JpegResult a =
        codec.encode(dib, copied.data(), static_cast<int32_t>(copied.size()), 90);
    ASSERT_TRUE(a) << a.text;
    std::vector<uint8_t> in_place(static_cast<size_t>(worst));
    const kw::JpegResult b =
        codec.encode(dib, in_place.data(), static_cast<int32_t>(copied.size()), 90, worst);
    ASSERT_TRUE(b) << b.text;
    ASSERT_EQ(a.size, b.size);
    EXPECT_TRUE(std::equal(copied.begin(), copied.begin() + a.size, in_place.begin()));

    // The room only spares the copy: a JPEG over the capacity is still refused.
    const kw::JpegResult c = codec.encode(dib, in_place.data(), a.size - 1, 90, worst);
    EXPECT_EQ(c.code, kw::kJpegBufferTooSmall);
    EXPECT_EQ(kw::jpeg_worst_size(0, 48), 0);
}

// Frames taken on the capture object's own thread while the window thread is held up
// (a judge's long operation) are queued compressed and announced afterwards, in order,
// on the window thread, with their own stamps; after the stop no frame event comes.
TEST_F(CaptureHdmi, TheIntakeThreadKeepsTheFramesOfAHeldUpWindowThread) {
    ASSERT_NO_FATAL_FAILURE(real_time_intake_camera());
    struct Seen {
        int32_t tick, counter;
        uint32_t lost;
        int width, height;
        bool window_thread;
    };
    std::vector<Seen> seen;
    int32_t hold_from = 0, hold_to = 0;
    cap->HDMIreceived = [&] {
        int w = 0, h = 0;
        kw::shared_jpeg_codec().read_header(cap->Last_JPG_addr(), cap->Last_JPG_Compressed_Size(),
                                            w, h);
        seen.push_back({cap->last_Capture_mill(), cap->HDMI_events(), cap->Lost_Frame_Num(), w, h,
                        QThread::currentThread() == QCoreApplication::instance()->thread()});
        if (seen.size() == 10) {
            hold_from = platform::clock::tick_ms();
            QThread::msleep(1000);  // fifty frames' time
            hold_to = platform::clock::tick_ms();
        }
    };
    cap->Capture_Run();
    QElapsedTimer t;
    t.start();
    while (seen.size() < 100 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    cap->Stop_Capture();
    const size_t announced = seen.size();
    t.restart();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(seen.size(), announced) << "a frame event after the stop";
    ASSERT_GE(announced, 100u);
    int during_hold = 0;
    for (size_t i = 0; i < announced; ++i) {
        const Seen& s = seen[i];
        EXPECT_TRUE(s.window_thread) << i;
        EXPECT_EQ(s.counter, static_cast<int32_t>(i + 1));
        EXPECT_EQ(s.width, 80) << i;
        EXPECT_EQ(s.height, 240) << i;
        if (i > 0) {
            // 20 ms apart, but for frames a starved machine made the camera drop.
            EXPECT_EQ(platform::clock::tick_diff(s.tick, seen[i - 1].tick),
                      20 * static_cast<int32_t>(1 + s.lost - seen[i - 1].lost))
                << i;
        }
        if (platform::clock::tick_diff(s.tick, hold_from) > 0 &&
            platform::clock::tick_diff(s.tick, hold_to) < 0)
            ++during_hold;
    }
    // The window thread's own intake would keep only the camera's queue of four.
    EXPECT_GE(during_hold, 40);

    // Switched off, the camera delivers on the window thread again.
    cap->set_intake_thread(false);
    seen.clear();
    cap->Capture_Run();
    t.restart();
    while (seen.size() < 5 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    cap->Stop_Capture();
    ASSERT_GE(seen.size(), 5u);
    EXPECT_TRUE(seen.back().window_thread);
    EXPECT_EQ(seen.back().width, 80);
}

// A camera lost while the window thread is held up: the frames it took before the end
// are announced first, then the loss, once.
TEST_F(CaptureHdmi, TheIntakeThreadAnnouncesTheFramesBeforeTheCameraIsLost) {
    ASSERT_NO_FATAL_FAILURE(real_time_intake_camera());
    struct Watcher : kw::CameraWatcher {
        std::vector<std::string>* log;
        void camera_lost(const std::string& m) override { log->push_back("lost " + m); }
    } watcher;
    std::vector<std::string> log;
    watcher.log = &log;
    cap->set_camera_watcher(&watcher);
    cap->HDMIreceived = [&] {
        log.push_back("frame");
        // Held up while the camera delivers its last frames and ends.
        if (log.size() == 1) QThread::msleep(400);
    };
    cap->Capture_Run();
    ASSERT_NE(running_simulated_camera(), nullptr);
    fail_simulated_cameras_after(10, "unplugged");
    QElapsedTimer t;
    t.start();
    while ((log.empty() || log.back().rfind("lost", 0) != 0) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.restart();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(),
              "lost Camera lost: " + std::string(SimulatedCamera::kFriendlyName) + ": unplugged");
    EXPECT_EQ(std::count(log.begin(), log.end(), "frame"), static_cast<long>(log.size() - 1));
    EXPECT_GE(log.size(), 11u) << "the frames before the end";
    EXPECT_EQ(cap->HDMI_events(), static_cast<int32_t>(log.size() - 1));
    cap->set_camera_watcher(nullptr);
}

// The heat start fixes the threshold while a frame may be half compressed in free mode:
// that frame is waited for and counted, so it is never queued over the threshold and lost
// as over-size at its announcement.
TEST_F(CaptureHdmi, AFrameCompressedWhileTheThresholdIsFixedFitsIt) {
    constexpr int32_t w = 1920, h = 1080;
    std::vector<uint8_t> pixels(static_cast<size_t>(bgr_stride(w)) * h);
    uint32_t seed = 12345;  // noise compresses badly, so each encode takes a while
    for (auto& p : pixels) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    Frame frame;
    frame.data = pixels.data();
    frame.size = static_cast<int32_t>(pixels.size());
    frame.width = w;
    frame.height = h;
    kw::FrameIntake intake(4, [] {});
    intake.set_crop(440, 1080, kw::jpeg_worst_size(440, 1080));
    intake.set_quality(80);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        intake.set_threshold(0);
        frame.capture_tick = 1000 + round * 40;
        std::thread camera([&] { intake.take(frame); });
        int32_t tick = 0, pending = 0;
        while (!(intake.newest_arrival(tick, pending) && tick == frame.capture_tick && pending > 0))
            std::this_thread::yield();
        // Known so far: a much smaller frame than the one coming.
        const int32_t largest = intake.fix_threshold(1000, kw::compression_threshold);
        camera.join();
        kw::IntakeFrame* f = intake.oldest();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->result, kw::IntakeFrame::Result::ok);
        EXPECT_LE(f->size, kw::compression_threshold(largest));
        intake.release();
    }
}

// Frames waiting in the intake's queue: each frame event shows the lost count as it stood
// for its own frame, and a stop announces every frame taken before it.
TEST_F(CaptureHdmi, TheIntakeQueueKeepsEveryFrameAtAStopAndEachFrameItsOwnLostCount) {
    ASSERT_NO_FATAL_FAILURE(manual_intake_camera());
    std::vector<uint32_t> lost;
    cap->HDMIreceived = [&] { lost.push_back(cap->Lost_Frame_Num()); };
    cap->Capture_Run();
    const int queue = kw::FrameIntake::kQueueSeconds * 60;
    // The window thread does not turn meanwhile: the full queue refuses the last five.
    ASSERT_EQ(simulate_frames_on_camera_thread(queue + 5), queue + 5);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(cap->Lost_Frame_Num(), 5u);
    ASSERT_TRUE(kw::test::pump_until([&] { return lost.size() == static_cast<size_t>(queue); }));
    EXPECT_EQ(std::count(lost.begin(), lost.end(), 0u), queue) << "taken before any was lost";

    // Three more, then a stop before the window thread's turn: none is forgotten.
    ASSERT_EQ(simulate_frames_on_camera_thread(3), 3);
    cap->Stop_Capture();
    ASSERT_EQ(lost.size(), static_cast<size_t>(queue + 3));
    EXPECT_EQ(lost.back(), 5u);
    EXPECT_EQ(cap->HDMI_events(), queue + 3);
    EXPECT_EQ(cap->Lost_Frame_Num(), 5u);
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.size(), static_cast<size_t>(queue + 3)) << "no frame event after the stop";
}

// The intake thread only compresses: without direct compression the crop stays the
// window thread's, uncompressed.
TEST_F(CaptureHdmi, WithoutDirectCompressionFramesGoTheWindowThreadsWay) {
    ASSERT_NO_FATAL_FAILURE(manual_intake_camera());
    int events = 0;
    cap->HDMIreceived = [&] { ++events; };
    g_Direct_Compression = false;
    cap->Capture_Run();
    ASSERT_EQ(simulate_frames_on_camera_thread(2), 2);
    ASSERT_TRUE(kw::test::pump_until([&] { return events == 2; }));
    EXPECT_EQ(cap->Direct_Compressed_Num(), 0);
    cap->Stop_Capture();
    g_Direct_Compression = true;
    cap->Capture_Run();
    ASSERT_EQ(simulate_frames_on_camera_thread(1), 1);
    ASSERT_TRUE(kw::test::pump_until([&] { return events == 3; }));
    EXPECT_EQ(cap->Direct_Compressed_Num(), 1);
}

// The stop clears the linear switch only: Post_linear is the owner's, which sets it at
// every start.
TEST_F(CaptureHdmi, StopKeepsPostLinearAndReleaseTheStoredFrames) {
    ASSERT_NO_FATAL_FAILURE(start(80, 240));
    cap->Post_linear(true);
    for (int k = 0; k < 3; ++k) g_Frame_Collection.push_back(std::make_unique<CVideobuff_RGB>());
    cap->Stop_Capture();
    EXPECT_TRUE(cap->Post_linear());
    cap->Ext_terminate();
    EXPECT_TRUE(g_Frame_Collection.empty());
}
