// The buffered path: frames held in g_Frame_Collection compressed after capture, the
// record room chosen from trial compressions, the quality lowered until a JPEG fits.
#include <random>

#include "capture/videobuff.h"
#include "core/globals.h"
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
    // A held frame: smooth (compresses small) or noise (stays large at any quality).
    void hold(bool noise, int32_t mill) {
        auto frame = std::make_unique<CVideobuff_RGB>();
        frame->RGB_Length(kImage);
        std::mt19937 random(static_cast<uint32_t>(mill));
        for (int32_t i = 0; i < kImage; ++i)
            frame->Video_Adress()[i] = noise ? static_cast<uint8_t>(random()) : uint8_t(i / 97);
        frame->PutTimestamp(mill, 36000000 + mill, 40);
        g_Frame_Collection.push_back(std::move(frame));
    }
    cls_VideoFile_handler f;
    std::string path;
};

}  // namespace

TEST_F(BufferedPath, FramesAreCompressedIntoRecordsOfTheChosenRoom) {
    for (int i = 0; i < 4; ++i) hold(false, 1000 + 40 * i);
    f.Calculate_Compressed_Size();
    const int32_t room = f.Rounded_Compressed_Size();
    // The largest trial JPEG plus 5000, to a multiple of 1000.
    EXPECT_EQ(room % 1000, 0);
    EXPECT_GE(room, 5000);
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
