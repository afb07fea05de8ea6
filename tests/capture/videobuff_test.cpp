// Frames held in memory: the 44-byte sample head, the DV frame buffer, and the capture
// object's buffered path (linear, then the circle).
#include "capture/videobuff.h"

#include <cstring>

#include "capture/capture_hdmi.h"
#include "capture/diagnostics_windows.h"
#include "core/globals.h"
#include "platform/video.h"
#include "tests/support/fixture.h"

namespace {
using VideoBuff = kw::test::Fixture;
}

TEST_F(VideoBuff, SampleHeadLayoutByteForByte) {
    g_Store_Compressed = -1;
    CVideobuff_RGB f;
    f.RGB_Length(3);
    const uint8_t data[3] = {7, 8, 9};
    f.FillData_RGB(data, 3);
    f.PutTimestamp(0x01020304, 0x0A0B0C0D, -2);
    const uint8_t want[47] = {'R',  'G',  'B',  'S',  44, 0, 0xFF, 0xFF,  // tag, length, JPEG flag
                              4,    3,    2,    1,                        // capture tick
                              0xFE, 0xFF, 0xFF, 0xFF,                     // delta -2
                              0x0D, 0x0C, 0x0B, 0x0A,                     // local time
                              0,    0,    0,    0,    0,  0, 0,    0,    0,   0,   0, 0, 0, 0,
                              0,    0,    0,    0,    0,  0, 'R',  'G',  'B', 'E', 7, 8, 9};
    ASSERT_EQ(f.RGB_Sample_Len(), 47);
    EXPECT_EQ(0, std::memcmp(f.RGB_Sample_Address(), want, sizeof want));
    EXPECT_EQ(f.Capture_Mill(), 0x01020304);
    EXPECT_EQ(f.Capture_Local(), 0x0A0B0C0D);
    EXPECT_EQ(f.Capture_Delta(), -2);
    // Filled while frames are stored raw: flag 0; a source shorter than the data is
    // copied as far as it goes.
    g_Store_Compressed = 0;
    const uint8_t one = 5;
    f.FillData_RGB(&one, 1);
    EXPECT_EQ(f.RGB_Sample_Address()[6], 0);
    EXPECT_EQ(f.RGB_Buffer_Address()[0], 5);
    EXPECT_EQ(f.RGB_Buffer_Address()[1], 8);
}

TEST_F(VideoBuff, DvFrameIsValidOnlyWithItsHeaderByte) {
    CVideobuff b;
    EXPECT_FALSE(b.Buffer_valid());
    b.FillBuffer();
    EXPECT_FALSE(b.Buffer_valid());
    std::vector<uint8_t> frame(CVideobuff::kFrameBytes), back(CVideobuff::kFrameBytes);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    frame[0] = 31;
    b.FillData(frame.data());
    EXPECT_TRUE(b.Buffer_valid());
    b.GetData(back.data());
    EXPECT_EQ(back, frame);
}

TEST_F(VideoBuff, CountsOfThePerformanceWindowRoundHalvesToEven) {
    // Frames at T + 20, T + 60, T + 100 after a reset at T.
    const int32_t at[] = {20, 60, 100};
    const kw::FrameCounts want[] = {{1, 0, 1}, {2, 2, 0}, {3, 2, 1}};
    for (int i = 0; i < 3; ++i) {
        const kw::FrameCounts got = kw::frame_counts(i + 1, at[i], 40.0);
        EXPECT_EQ(got.received, want[i].received);
        EXPECT_EQ(got.calculated, want[i].calculated) << at[i];
        EXPECT_EQ(got.lost, want[i].lost);
    }
    // The camera's own period: 50 frames a second for a second lose none, nor do 30 of
    // a 29.97 camera; an unknown period counts as 40 ms.
    EXPECT_EQ(kw::frame_counts(50, 1000, 20.0).lost, 0);
    EXPECT_EQ(kw::frame_counts(30, 1001, 1001 / 30.0).lost, 0);
    EXPECT_EQ(kw::frame_counts(25, 1000, 0).lost, 0);
}

TEST_F(VideoBuff, CaptureObjectStoresLinearlyThenOnTheCircle) {
    cls_Capture_HDMI cap;
    cap.set_HDMI_Crop(8, 4);
    cap.MaxFrames(1);
    // No frame since the run began: nothing stored.
    cap.Store_HDMI_Buffer();
    EXPECT_EQ(cap.Buff_Num(), 0);
    platform::video::Frame f;
    std::vector<uint8_t> px(static_cast<size_t>(platform::video::bgr_frame_size(8, 4)), 1);
    f.data = px.data();
    f.size = static_cast<int32_t>(px.size());
    f.width = 8;
    f.height = 4;
    f.capture_tick = 1000;
    cap.OnRGBEvent(f);
    cap.Store_HDMI_Buffer();
    EXPECT_EQ(cap.Buff_Num(), 1);
    EXPECT_EQ(g_Frame_Collection[0]->Capture_Mill(), 1000);
    EXPECT_FALSE(cap.Buffer_Filled());
    f.capture_tick = 1040;
    cap.OnRGBEvent(f);
    cap.Store_HDMI_Buffer();
    EXPECT_EQ(cap.Buff_Num(), 1);  // the circle of one frame
    EXPECT_TRUE(cap.Buffer_Filled());
    EXPECT_EQ(cap.num_Buffers_stored(), 1);
    EXPECT_EQ(g_Frame_Collection[0]->Capture_Mill(), 1040);
    cap.Post_linear(true);
    cap.OnRGBEvent(f);
    cap.Store_HDMI_Buffer();
    EXPECT_EQ(cap.Buff_Num(), 2);

    cap.MaxFrames(10);
    for (int i = 0; i < 7; ++i) {
        cap.OnRGBEvent(f);
        cap.Store_HDMI_Buffer();
    }
    EXPECT_EQ(cap.num_Buffers_stored(), 7);
    EXPECT_EQ(cap.Effective_Video_Object(5), 2);
    EXPECT_EQ(cap.Effective_Video_Object(3), 10);
    EXPECT_EQ(cap.Effective_Video_Object(12), 12);
    cap.Calculate_field(3);
    EXPECT_EQ(cap.calculated_frame(), 2);
    cap.Calculate_field(2);
    EXPECT_EQ(cap.calculated_frame(), 1);
    EXPECT_EQ(cap.calculated_parity(), 2);
}

TEST_F(VideoBuff, StoredFrameHoldsTheCropTheTurnedCropOrTheJpeg) {
    // Whole camera frames of one colour, so every crop of them is known: the 8 x 2 crop
    // is 48 bytes (rows need no padding), the turned crop (2 x 8, rows padded to 8
    // bytes) 64; frames stored compressed hold the last JPEG, at its own length.
    const auto frame_of = [](uint8_t b, uint8_t g, uint8_t r) {
        std::vector<uint8_t> px(static_cast<size_t>(platform::video::bgr_frame_size(1920, 1080)));
        for (size_t i = 0; i + 2 < px.size(); i += 3) {
            px[i] = b;
            px[i + 1] = g;
            px[i + 2] = r;
        }
        return px;
    };
    const auto rows = [](int n, int width, int padding, std::initializer_list<uint8_t> bgr) {
        std::vector<uint8_t> v;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < width; ++x) v.insert(v.end(), bgr);
            v.insert(v.end(), static_cast<size_t>(padding), 0);
        }
        return v;
    };
    const std::vector<uint8_t> first = frame_of(1, 2, 3), second = frame_of(7, 8, 9);
    platform::video::set_device_provider([] { return platform::video::SourceList{}; });
    const auto bytes = [](const uint8_t* p, int32_t n) { return std::vector<uint8_t>(p, p + n); };
    enum Kind { raw, turned, jpeg };
    for (const Kind kind : {raw, turned, jpeg}) {
        SCOPED_TRACE(kind);
        g_Frame_Collection.clear();
        g_Direct_Compression = false;
        g_JPG_Quality = 80;
        g_Capture_Rotated = kind == turned;
        cls_Capture_HDMI cap;
        ASSERT_TRUE(cap.component()->SelectSource("video:1"));  // the simulated camera
        cap.Capture_Rotate_RGB(kind == turned);
        cap.Direct_Compress(kind == jpeg);
        // A JPEG needs more room than the 48 bytes of the small crop.
        cap.set_HDMI_Crop(kind == jpeg ? 64 : 8, kind == jpeg ? 16 : 2);
        cap.Do_CROP(true);
        cap.MaxFrames(1);
        platform::video::Frame f;
        f.data = first.data();
        f.size = static_cast<int32_t>(first.size());
        f.width = 1920;
        f.height = 1080;
        f.capture_tick = 5000;
        cap.OnRGBEvent(f);
        std::vector<uint8_t> jpeg_bytes;
        if (kind == jpeg) {
            // The owner's compression of the frame: the JPEG buffer and its size.
            g_Direct_Compression = true;
            ASSERT_TRUE(cap.Compress_RGB());
            g_Direct_Compression = false;
            ASSERT_GT(cap.Last_JPG_Compressed_Size(), 2);
            jpeg_bytes = bytes(cap.Last_JPG_addr(), cap.Last_JPG_Compressed_Size());
            ASSERT_EQ(jpeg_bytes[0], 0xFF);
            ASSERT_EQ(jpeg_bytes[1], 0xD8);
        }
        cap.Store_HDMI_Buffer();
        ASSERT_EQ(g_Frame_Collection.size(), 1u);
        const CVideobuff_RGB& stored = *g_Frame_Collection[0];
        std::vector<uint8_t> want;
        if (kind == raw) {
            want = rows(2, 8, 0, {1, 2, 3});
        } else if (kind == turned) {
            want = rows(8, 2, 2, {1, 2, 3});
        } else {
            want = jpeg_bytes;  // the last JPEG, as long as it is
        }
        EXPECT_EQ(bytes(stored.RGB_Buffer_Address(), stored.RGB_Length()), want);
        EXPECT_EQ(stored.RGB_Sample_Address()[6], kind == jpeg ? 0xFF : 0) << "JPEG flag";
        EXPECT_EQ(stored.Capture_Mill(), 5000);

        // The circle takes the next frame's crop, whatever the path stored before.
        f.data = second.data();
        f.capture_tick = 5040;
        cap.OnRGBEvent(f);
        cap.Store_HDMI_Buffer();
        ASSERT_EQ(g_Frame_Collection.size(), 1u);
        EXPECT_EQ(bytes(stored.RGB_Buffer_Address(), 48), rows(2, 8, 0, {7, 8, 9}));
        EXPECT_EQ(stored.Capture_Mill(), 5040);
    }
    platform::video::set_device_provider(nullptr);
}
