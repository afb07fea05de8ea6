// The capture object's centre crop: its offsets, clamping and turn, short or damaged frames,
// the crop of YUYV and Motion-JPEG frames, and the crop bitmap filled on request.
#include "tests/capture/capture_hdmi_fixture.h"

using namespace platform::video;
using kw::test::CaptureHdmi;
using kw::test::noise_frame;
using kw::test::pattern_frame;
using kw::test::source_of;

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

// The centre crop of a 1920x1080 BGR frame, cut by hand.
namespace {

void cut_crop(const std::vector<uint8_t>& frame, int w, int h, cDIBSection& dib) {
    ASSERT_TRUE(dib.Create(w, h));
    const int x = 960 - w / 2, y = 540 - h / 2;
    for (int r = 0; r < h; ++r)  // crop row r from the bottom is frame row 1079 - y - r
        std::memcpy(
            dib.DIBSectionBitsPtr() + static_cast<size_t>(h - 1 - r) * dib.BytesPerScanLine(),
            frame.data() + static_cast<size_t>(1079 - (y + r)) * bgr_stride(1920) + 3 * x,
            static_cast<size_t>(3 * w));
}

}  // namespace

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
