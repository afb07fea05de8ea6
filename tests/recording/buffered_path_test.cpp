// The buffered path: frames held in g_Frame_Collection compressed after capture, the
// record room chosen from trial compressions, the quality lowered until a JPEG fits.
#include <algorithm>
#include <random>

#include "capture/videobuff.h"
#include "core/globals.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

constexpr int kW = 64, kH = 48;
constexpr int32_t kImage = ((kW * 3 + 3) & ~3) * kH;

class BufferedPath : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        path = (temp_dir() / "buffered.qx3").string();
        kw::test::new_recording(f, path, kW, kH);
        f.File_name(path);
        f.Cropped_X(kW);
        f.Cropped_Y(kH);
        f.Initial_Quality(80);
    }
    // A held frame: smooth (compresses small) or noise (stays large at any quality), or
    // noise in its first noisy_rows rows only.
    void hold(bool noise, int32_t mill, int noisy_rows = kH) {
        auto frame = std::make_unique<CVideobuff_RGB>();
        frame->RGB_Length(kImage);
        std::mt19937 random(static_cast<uint32_t>(mill));
        const int32_t noisy = noisy_rows * (kImage / kH);
        for (int32_t i = 0; i < kImage; ++i)
            frame->Video_Adress()[i] =
                noise && i < noisy ? static_cast<uint8_t>(random()) : uint8_t(i / 97);
        frame->PutTimestamp(mill, 36000000 + mill, 40);
        g_Frame_Collection.push_back(std::move(frame));
    }
    cls_VideoFile_handler f;
    std::string path;
};

}  // namespace

// The room comes from the trial frames c - 1, c / 2 (halves to even) and 2 of c frames:
// the largest of their JPEGs plus 5000, to a multiple of 1000. Of six frames the trials
// are 5, 3 and 2; frame 3 is the largest of them, frame 1 (no trial) larger still.
TEST_F(BufferedPath, FramesAreCompressedIntoRecordsOfTheChosenRoom) {
    hold(true, 1000);
    hold(false, 1040);
    hold(true, 1080, kH / 2);
    hold(true, 1120, kH / 4);
    hold(true, 1160, kH / 8);
    hold(false, 1200);
    const auto jpeg = [&](int16_t n) {
        EXPECT_TRUE(f.Compress_Frame(n, 80));
        return f.last_jpeg_size();
    };
    const int32_t largest_trial = std::max({jpeg(5), jpeg(3), jpeg(2)});
    ASSERT_EQ(largest_trial, jpeg(3));
    ASSERT_NE(kw::qx3::rounded_compressed_size(jpeg(1)),
              kw::qx3::rounded_compressed_size(largest_trial))
        << "frame 1 must give another room, or the test shows nothing";
    ASSERT_NE(kw::qx3::rounded_compressed_size(jpeg(5)),
              kw::qx3::rounded_compressed_size(largest_trial));
    f.Calculate_Compressed_Size();
    const int32_t room = f.Rounded_Compressed_Size();
    EXPECT_EQ(room, kw::qx3::rounded_compressed_size(largest_trial));
    for (int16_t n = 1; n <= 4; ++n) EXPECT_TRUE(f.Append_RGB_Frame(n));
    f.Close_File();
    cls_VideoFile_handler r;
    r.File_name(path);
    r.Open_RGB_File();
    EXPECT_EQ(r.Num_Frames(), 4);
    EXPECT_EQ(f.measured_record_length(), room + 58);
}

// 0.85 no longer lowers quality 3: a frame that does not fit there is left out (and said
// once) instead of compressing for ever. Without a chosen room (0) none fits.
TEST_F(BufferedPath, AFrameTooLargeAtTheLowestQualityIsLeftOut) {
    hold(false, 1000);
    hold(false, 1040);
    ASSERT_EQ(f.Rounded_Compressed_Size(), 0);
    EXPECT_FALSE(f.Append_RGB_Frame(1));
    EXPECT_FALSE(f.Append_RGB_Frame(2));
    EXPECT_EQ(f.frames_refused(), 2);
    EXPECT_EQ(f.frames_appended(), 0);
    // Once the room is chosen the same frames fit.
    f.Calculate_Compressed_Size();
    EXPECT_TRUE(f.Append_RGB_Frame(1));
}

// The room is the largest trial JPEG plus 5000, made whole to a multiple of 1000.
TEST(BufferedPathRoom, LargestTrialJpegPlus5000ToAThousand) {
    const struct {
        int32_t largest, room;
    } cases[] = {{36000, 41000}, {36600, 42000}, {0, 5000}, {35499, 40000}, {35500, 41000}};
    for (const auto& c : cases)
        EXPECT_EQ(kw::qx3::rounded_compressed_size(c.largest), c.room) << c.largest;
}

// Calculate_Compressed_Size leaves the file open (its header write opens it at the
// block); the first frame must still go after the header, not over it.
TEST_F(BufferedPath, EveryFrameIsRecordedAfterTheHeaderWithItsOwnTimes) {
    for (int i = 0; i < 4; ++i) hold(false, 1000 + 40 * i);
    f.Calculate_Compressed_Size();
    const int32_t room = f.Rounded_Compressed_Size();
    for (int16_t n = 1; n <= 4; ++n) ASSERT_TRUE(f.Append_RGB_Frame(n));
    f.Close_File();
    EXPECT_EQ(kw::test::read_file(path).size(), 32016u + 4u * static_cast<size_t>(room + 58));
    cls_VideoFile_handler r;
    r.File_name(path);
    ASSERT_TRUE(r.Open_RGB_File());
    EXPECT_EQ(r.Num_Frames(), 4);
    for (int32_t n = 1; n <= 4; ++n) {
        r.Read_RGB_sample(n, true);
        EXPECT_FALSE(r.sample_damaged()) << n;
        EXPECT_EQ(r.QX3_Capture_mill(), 1000 + 40 * (n - 1)) << n;
    }
}

// The buffered append leaves the frame counter as the object's previous record had it,
// also across a new room.
TEST_F(BufferedPath, TheFrameCounterOfThePreviousRecordIsKept) {
    const std::string live = (temp_dir() / "live.qx3").string();
    cls_VideoFile_handler g;
    kw::test::new_recording(g, live, kW, kH);
    g.Set_JPG_Maxsize(1000);
    kw::test::capture_segment(g, kw::test::filler_frames({100, 100}, 40));
    // filler_frames numbers its frames from 1: the last record carried counter 2.
    g.File_name(path);
    g.Cropped_X(kW);
    g.Cropped_Y(kH);
    g.Initial_Quality(80);
    for (int i = 0; i < 2; ++i) hold(false, 1000 + 40 * i);
    g.Calculate_Compressed_Size();
    ASSERT_TRUE(g.Append_RGB_Frame(1));
    ASSERT_TRUE(g.Append_RGB_Frame(2));
    g.Close_File();
    const std::string bytes = kw::test::read_file(path);
    const int32_t s = g.Rounded_Compressed_Size() + 58;
    ASSERT_EQ(bytes.size(), 32016u + 2u * static_cast<size_t>(s));
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(
            kw::qx3::get_i32(reinterpret_cast<const uint8_t*>(bytes.data()) + 32016 + k * s + 36),
            2)
            << k;
}
