// The capture object's members that the program keeps for later use: the hit state in
// the frame handler, choosing a source by number and the one-shot wait, the buffer's
// message and hand, the whole-frame pictures, the sample header, the copy of the linear
// buffer and the stored values.
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

#include "capture/capture_hdmi.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "platform/form.h"
#include "platform/gdi.h"
#include "platform/picture_box.h"
#include "platform/profile.h"
#include "platform/vb_error.h"
#include "tests/capture/video_test_sources.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"

using namespace platform::video;
namespace gdi = platform::gdi;
using kw::test::FakeDevices;
using kw::test::hd;

namespace {

constexpr gdi::Colour kRed = gdi::RGB(255, 0, 0), kBlue = gdi::RGB(0, 0, 255);

// A bottom-up BGR frame whose top half is red and bottom half blue.
std::vector<uint8_t> halves_frame(int w = 1920, int h = 1080) {
    std::vector<uint8_t> f(static_cast<size_t>(bgr_frame_size(w, h)));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f.data() + static_cast<size_t>(h - 1 - y) * bgr_stride(w);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = y < h / 2 ? 0 : 255;      // blue
            row[3 * x + 2] = y < h / 2 ? 255 : 0;  // red
        }
    }
    return f;
}

bool near(gdi::Colour a, gdi::Colour b, int tolerance = 8) {
    return std::abs(gdi::red_of(a) - gdi::red_of(b)) <= tolerance &&
           std::abs(gdi::green_of(a) - gdi::green_of(b)) <= tolerance &&
           std::abs(gdi::blue_of(a) - gdi::blue_of(b)) <= tolerance;
}

gdi::Colour dib_pixel(const cDIBSection& dib, int x, int y) {
    const uint8_t* p = dib.DIBSectionBitsPtr() +
                       static_cast<size_t>(dib.Height() - 1 - y) * dib.BytesPerScanLine() + 3 * x;
    return gdi::RGB(p[2], p[1], p[0]);
}

class CaptureStorage : public kw::test::Fixture {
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
        cap = std::make_unique<cls_Capture_HDMI>();
        cap->HDMIreceived = [this] { ++events; };
        cap->HitDetected = [this] { ++hits; };
    }
    void TearDown() override {
        cap.reset();
        Fixture::TearDown();
    }

    // The saved camera "Cam" (source 2) selected and running.
    void start() {
        platform::profile::write("capturesettings", "friendlyname", "Cam", g_Ini_file_path);
        platform::profile::write("capturesettings", "videoproperty", "0", g_Ini_file_path);
        ASSERT_TRUE(cap->Set_Source_from_Saved());
        cap->Capture_Run();
    }

    void deliver(const std::vector<uint8_t>& frame, int32_t tick, int32_t size = -1) {
        auto& state = *devs[1].state;
        ASSERT_TRUE(state.running) << "camera not running";
        Frame f;
        f.data = frame.data();
        f.size = size >= 0 ? size : static_cast<int32_t>(frame.size());
        f.width = 1920;
        f.height = 1080;
        f.capture_tick = tick;
        clock.set_tick(tick);
        state.sink(f);
    }

    static std::string report() {
        auto* f = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
        return f ? f->report_text() : "";
    }

    FakeDevices devs{{{"Other", {hd()}}, {"Cam", {hd()}}}};
    std::unique_ptr<cls_Capture_HDMI> cap;
    int events = 0, hits = 0, stops = 0;
};

}  // namespace

TEST_F(CaptureStorage, AHitEndsTheRunAfterItsPostHitFrames) {
    start();
    const std::vector<uint8_t> frame = halves_frame();
    cap->Post_hit_frames(2);
    deliver(frame, 10000);
    cap->Mark_Hit_Detected();
    deliver(frame, 10040);
    deliver(frame, 10080);
    EXPECT_EQ(events, 3);  // the post-hit frames go on as usual
    EXPECT_EQ(hits, 0);
    deliver(frame, 10120);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(events, 3);  // the frame past them is not announced
    EXPECT_FALSE(cap->Running());
    EXPECT_FALSE(devs[1].state->running);

    // A new run forgets the hit.
    cap->Capture_Run();
    for (int i = 0; i < 4; ++i) deliver(frame, 10200 + 40 * i);
    EXPECT_EQ(events, 7);
    EXPECT_EQ(hits, 1);
}

TEST_F(CaptureStorage, CaptureRunStartsStoringFromTheFirstPlaceAgain) {
    g_Direct_Compression = false;
    cap->set_HDMI_Crop(8, 4);
    cap->Do_CROP(true);
    cap->MaxFrames(1);
    start();
    const std::vector<uint8_t> frame = halves_frame();
    for (int i = 0; i < 2; ++i) {
        deliver(frame, 20000 + 40 * i);
        cap->Store_HDMI_Buffer();
        cap->Capture_Run();  // the store stopped the capture
    }
    // The second run began with the stored frames, their place and the wrap cleared.
    EXPECT_EQ(cap->num_Buffers_stored(), 0);
    EXPECT_FALSE(cap->Buffer_Filled());
    EXPECT_EQ(cap->Buff_Num(), 0);
    deliver(frame, 20200);
    cap->Store_HDMI_Buffer();
    EXPECT_EQ(cap->num_Buffers_stored(), 1);
    EXPECT_EQ(cap->Buff_Num(), 1);
}

// The linear buffer's length in DV frames passes 32 bits at 14913 frames.
TEST_F(CaptureStorage, VideoArrayLengthOfManyFramesIsNotWrapped) {
    cap->set_HDMI_Crop(8, 4);
    cap->Do_CROP(true);
    cap->MaxFrames(20000);
    ASSERT_EQ(cap->MaxFrames(), 20000);
    EXPECT_EQ(cap->Video_Array_Len(), int64_t{20000} * 144000);
}

TEST_F(CaptureStorage, SetVideoSourceOpensASourceByNumber) {
    cap->Preview_Factor(5);
    g_Frame_Collection.push_back(std::make_unique<CVideobuff_RGB>());
    EXPECT_TRUE(cap->Set_Video_Source(2, false));
    EXPECT_TRUE(cap->Found_source());
    EXPECT_EQ(cap->Source(), 2);
    EXPECT_EQ(cap->FriendlyName(), "Cam");
    EXPECT_EQ(cap->preview_step(), 2);  // 5 / 2 rounded to even
    EXPECT_EQ(cap->Buff_Num(), 0);
    EXPECT_EQ(cap->MaxFrames(), 0);

    struct Case {
        int16_t source;
        bool found;
        int stops;
    };
    // 0 also stops every capture; the first number past the sources finds nothing.
    const Case cases[] = {{0, false, 1}, {-3, false, 0}, {4, false, 0}, {3, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        stops = 0;
        EXPECT_EQ(cap->Set_Video_Source(c.source, false), c.found);
        EXPECT_EQ(stops, c.stops);
    }
    EXPECT_EQ(cap->FriendlyName(), "Simulated finish camera");
    EXPECT_EQ(cap->Set_Video_Source(1, true), true);
    EXPECT_EQ(cap->MaxFrames(), 250);

    // While running the source stays.
    cap->Capture_Run();
    EXPECT_FALSE(cap->Set_Video_Source(2, false));
    EXPECT_EQ(cap->FriendlyName(), "Other");
    cap->Stop_Capture();
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(CaptureStorage, SetVideoSourceErrorsGiveFalseAndOnlyTheDvErrorAMessage) {
    platform::video::set_device_provider([]() -> platform::video::SourceList {
        throw platform::VbError(static_cast<int32_t>(0x800705AAu), "CaptureComponent",
                                "Insufficient system resources");
    });
    dialogs.answer_msgbox();
    EXPECT_FALSE(cap->Set_Video_Source(7, false));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Source : 7 DV automation error"});

    // Any other error: false, quietly.
    cap->xDelete_ocapture();
    EXPECT_FALSE(cap->Set_Video_Source(1, false));
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(CaptureStorage, OneShotWaitsASecondForAFrame) {
    // A frame arrives while the shot waits: success, the camera stays on.
    const std::vector<uint8_t> frame = halves_frame();
    QTimer camera;
    camera.setInterval(0);
    QObject::connect(&camera, &QTimer::timeout, [&] {
        if (!devs[1].state->running) return;
        camera.stop();
        deliver(frame, clock.tick_ms());
    });
    camera.start();
    clock.set_tick(50000);
    EXPECT_TRUE(cap->DV_One_Shot(2));
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(cap->Running());
    EXPECT_LE(clock.tick_ms() - 50000, 1000);
    cap->Stop_Capture();

    // No frame: after a second the capture is stopped.
    clock.set_tick(60000);
    EXPECT_FALSE(cap->DV_One_Shot(2));
    EXPECT_GT(clock.tick_ms() - 60000, 1000);
    EXPECT_FALSE(cap->Running());
    EXPECT_FALSE(devs[1].state->running);

    // A source that is not there: no run, no wait and no message.
    clock.set_tick(70000);
    EXPECT_FALSE(cap->DV_One_Shot(9));
    EXPECT_EQ(clock.tick_ms(), 70000);
    EXPECT_FALSE(cap->Running());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(CaptureStorage, FillMessageAndRunningHandsDrawIntoTheBox) {
    platform::PictureBox box("Picture_preview");
    box.set_image_size(400, 300);
    box.BackColor(gdi::RGB(0, 0, 0));
    box.Cls();
    cap->Display_Fill_Mess(box);
    const gdi::Colour face = gdi::from_qcolor(QGuiApplication::palette().color(QPalette::Button));
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 0, 200), gdi::RGB(0, 0, 0));   // left of x = 1
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 300, 20), gdi::RGB(0, 0, 0));  // above a tenth
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 399, 299), face);              // to the corner
    int white = 0;
    for (int y = 30; y < 300; ++y)
        for (int x = 10; x < 400; ++x)
            if (gdi::GetPixel(box.hDC(), x, y) == gdi::RGB(255, 255, 255)) ++white;
    EXPECT_GT(white, 200) << "the text in white";
    EXPECT_EQ(box.hDC().text_colour, gdi::RGB(0, 0, 0));
    EXPECT_NE(box.hDC().font.face, "Times") << "the big font is let go";

    // The spare bitmap holds nothing, so painting it leaves the box as it is.
    const QImage before = box.image().copy();
    cap->Paintpicture_RGB_CDIB(box);
    EXPECT_EQ(box.image(), before);

    // The hand points at the storing place on the circle of MaxFrames, from the centre
    // (200, 150), over what the box shows: MaxFrames 0 points right.
    const gdi::Colour green = gdi::RGB(0, 255, 0);
    cap->Draw_Running_Arm(box, green);
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 380, 150), green);
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 399, 299), face);  // not cleared
    // Post_linear: the collection's count in red; 4 of 8 points down.
    cap->MaxFrames(8);
    cap->Post_linear(true);
    for (int i = 0; i < 4; ++i) g_Frame_Collection.push_back(std::make_unique<CVideobuff_RGB>());
    cap->Draw_Running_Arm(box, green);
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 200, 280), kRed);
}

TEST_F(CaptureStorage, WholeFrameIsDrawnOnlyDuringItsEvent) {
    platform::PictureBox box("Picture_whole");
    box.set_image_size(192, 200);
    const gdi::Colour back = box.BackColor();
    std::string drawn_error;
    cap->HDMIreceived = [&] {
        ++events;
        box.Cls();
        try {
            cap->Draw_RGB_Picture(box);
        } catch (const platform::VbError& e) {
            drawn_error = e.description();
        }
    };
    start();
    const std::vector<uint8_t> frame = halves_frame();
    deliver(frame, 30000);
    // As wide as the box and as high as the frame's shape: 192 x 108, upright.
    EXPECT_TRUE(near(gdi::GetPixel(box.hDC(), 96, 20), kRed));
    EXPECT_TRUE(near(gdi::GetPixel(box.hDC(), 96, 90), kBlue));
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 96, 150), back);

    // After the event the component's frame is gone: nothing is drawn.
    box.Cls();
    cap->Draw_RGB_Picture(box);
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 96, 20), back);

    // A frame shorter than its format is refused: reported as built, raised in a
    // development run.
    for (const auto mode : {kw::test::RunMode::as_built, kw::test::RunMode::development}) {
        SCOPED_TRACE(kw::test::run_mode_name(mode));
        kw::test::set_run_mode(mode);
        drawn_error.clear();
        deliver(frame, 30040, 1000);
        EXPECT_EQ(gdi::GetPixel(box.hDC(), 96, 20), back);
        if (mode == kw::test::RunMode::as_built)
            EXPECT_NE(report().find("Crop_RGB_picture of Class Module cls_Capture_HDMI"),
                      std::string::npos);
        else
            EXPECT_NE(drawn_error.find("smaller than its format"), std::string::npos);
        platform::unload_all();
    }
}

TEST_F(CaptureStorage, ResizedFrameIsTurnedIntoTheCropAndCompressed) {
    const std::vector<uint8_t> frame = halves_frame();
    cap->set_HDMI_Crop(594, 1056);
    ASSERT_TRUE(cap->Resize_RGB_Picture(frame.data(), static_cast<int32_t>(frame.size())));
    // Turned clockwise: the top (red) half stands on the right.
    const cDIBSection& crop = cap->crop_bitmap();
    EXPECT_TRUE(near(dib_pixel(crop, 500, 528), kRed));
    EXPECT_TRUE(near(dib_pixel(crop, 100, 528), kBlue));
    EXPECT_EQ(cap->Direct_Compressed_Num(), 1);
    EXPECT_GT(cap->Last_JPG_Compressed_Size(), 0);

    // A crop of another shape would be written past its end; a short frame read past
    // its end: both refused, reported, nothing compressed.
    struct Case {
        const char* name;
        int16_t w, h;
        int32_t size;
    };
    const Case cases[] = {{"crop 440 x 1080", 440, 1080, static_cast<int32_t>(frame.size())},
                          {"short frame", 594, 1056, static_cast<int32_t>(frame.size()) - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cap->set_HDMI_Crop(c.w, c.h);
        EXPECT_FALSE(cap->Resize_RGB_Picture(frame.data(), c.size));
        EXPECT_EQ(cap->Direct_Compressed_Num(), 0);
        EXPECT_NE(report().find("Resize_RGB_Picture of Class Module cls_Capture_HDMI"),
                  std::string::npos);
        platform::unload_all();
    }
    kw::test::set_run_mode(kw::test::RunMode::development);
    EXPECT_THROW(cap->Resize_RGB_Picture(nullptr, 0), platform::VbError);
}

TEST_F(CaptureStorage, SampleHeaderDocument) {
    EXPECT_EQ(cap->Sample_Header_XML(), "");
    cap->Create_HDMI_Sample_Header();
    EXPECT_EQ(cap->Sample_Header_XML(),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"
              "<!--XML string containing QX3 sample header-->"
              "<QX3_sample_header>\r\n<capture_data>\r\n<cmill>000000</cmill>\r\n"
              "<clocal>000000</clocal>\r\n</capture_data></QX3_sample_header>");
}

TEST_F(CaptureStorage, CircularBufferCopyAndTestFrames) {
    // Restoring before any copy changes nothing.
    cap->Oldest_video_object(4);
    cap->Restore_Circular_Buffer();
    EXPECT_EQ(cap->Oldest_video_object(), 4);

    // One DV frame's worth of linear buffer (400 x 120 x 3 = 144000 bytes).
    cap->set_HDMI_Crop(400, 120);
    cap->MaxFrames(1);
    auto* linear = const_cast<uint8_t*>(cap->Video_Array_Adress());
    linear[0] = 0xAB;
    linear[143999] = 0xCD;
    cap->Oldest_video_object(7);
    cap->Copy_Circular_Buffer();
    linear[0] = linear[143999] = 0;
    cap->Oldest_video_object(9);
    cap->Restore_Circular_Buffer();
    EXPECT_EQ(linear[0], 0xAB);
    EXPECT_EQ(linear[143999], 0xCD);
    EXPECT_EQ(cap->Oldest_video_object(), 7);

    // A crop smaller than a DV frame: only what the buffer holds is moved.
    cap->set_HDMI_Crop(8, 4);
    cap->MaxFrames(3);
    cap->Copy_Circular_Buffer();
    cap->Restore_Circular_Buffer();

    cap->Test_Add_buffers();
    EXPECT_EQ(cap->Buff_Num(), 100);
    EXPECT_EQ(g_Frame_Collection[99]->RGB_Length(), 0);
    cap->Create_DIB_Rotating_Buffer(3);
    EXPECT_EQ(cap->Newest_Rotating_DIB(), 0);
    EXPECT_EQ(cap->crop_bitmap().Width(), 8);
}

TEST_F(CaptureStorage, StoredValuesReadBack) {
    cap->Display_half(true);
    cap->rotated(true);
    cap->Hond_Position(12);
    cap->ASwing_position(-3);
    cap->my_Player(std::string("player"));
    EXPECT_TRUE(cap->Display_half());
    EXPECT_TRUE(cap->rotated());
    EXPECT_EQ(cap->Hond_Position(), 12);
    EXPECT_EQ(cap->ASwing_position(), -3);
    EXPECT_EQ(std::any_cast<std::string>(cap->my_Player()), "player");
    EXPECT_EQ(cap->Get_model_frame(), 0);
}
