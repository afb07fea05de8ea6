// Turning device frames (YUYV, MJPG, packed RGB) into bottom-up BGR.
#include "platform/video_convert.h"

#include "tests/support/fixture.h"

using namespace platform::video;

namespace {

class VideoConvert : public kw::test::Fixture {};

using Bgr = std::array<int, 3>;
Bgr at(const std::vector<uint8_t>& f, int stride, int h, int x, int y) {
    const uint8_t* p = f.data() + static_cast<size_t>(h - 1 - y) * stride + 3 * x;
    return {p[0], p[1], p[2]};
}

void expect_near(const Bgr& got, const Bgr& want, int tol, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " byte " << i;
}

}  // namespace

TEST_F(VideoConvert, YuyvFixtureGivesBottomUpBgr) {
    const std::string src = kw::test::read_file(data_file("yuyv_4x2.bin"));
    ASSERT_EQ(src.size(), 16u);
    const int stride = 12;
    std::vector<uint8_t> out(2 * stride, 0xAA);
    ASSERT_TRUE(yuyv_to_bgr(reinterpret_cast<const uint8_t*>(src.data()), src.size(), 4, 2, 0,
                            out.data(), stride));
    // Top row: black, white, red, red; bottom row: green, green, blue, blue.
    const std::vector<std::pair<std::array<int, 2>, Bgr>> want = {
        {{0, 0}, {0, 0, 0}},   {{1, 0}, {255, 255, 255}}, {{2, 0}, {0, 0, 255}},
        {{3, 0}, {0, 0, 255}}, {{0, 1}, {0, 255, 0}},     {{3, 1}, {255, 0, 0}}};
    for (const auto& [xy, bgr] : want)
        expect_near(at(out, stride, 2, xy[0], xy[1]), bgr, 2,
                    "pixel " + std::to_string(xy[0]) + "," + std::to_string(xy[1]));
    // The top row of the picture is the last row in memory.
    EXPECT_EQ(out[12 + 3], 255);
}

TEST_F(VideoConvert, ShortOrPaddedInputIsHandledWithoutReadingPastIt) {
    const std::string src = kw::test::read_file(data_file("yuyv_4x2.bin"));
    const auto* p = reinterpret_cast<const uint8_t*>(src.data());
    std::vector<uint8_t> out(24, 0xAA);
    EXPECT_FALSE(yuyv_to_bgr(p, 15, 4, 2, 0, out.data(), 12));
    EXPECT_EQ(out, std::vector<uint8_t>(24, 0xAA));  // nothing written
    // Rows of 8 bytes read with a stride of 10 need 18 bytes.
    EXPECT_FALSE(yuyv_to_bgr(p, 16, 4, 2, 10, out.data(), 12));
    std::vector<uint8_t> rgb = {1, 2, 3, 4,  5,  6,  9, 9,
                                7, 8, 9, 10, 11, 12, 9, 9};  // 2x2, stride 8
    std::vector<uint8_t> bgr(16, 0);
    ASSERT_TRUE(rgb24_to_bgr(rgb.data(), rgb.size(), 2, 2, 8, bgr.data(), 8));
    EXPECT_EQ(std::vector<uint8_t>(bgr.begin(), bgr.begin() + 6),
              (std::vector<uint8_t>{9, 8, 7, 12, 11, 10}));
    EXPECT_EQ(std::vector<uint8_t>(bgr.begin() + 8, bgr.begin() + 14),
              (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    ASSERT_TRUE(bgr24_to_bgr(rgb.data(), rgb.size(), 2, 2, 8, bgr.data(), 8));
    EXPECT_EQ(std::vector<uint8_t>(bgr.begin() + 8, bgr.begin() + 14),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(rgb24_to_bgr(rgb.data(), 13, 2, 2, 8, bgr.data(), 8));
}

TEST_F(VideoConvert, MjpgFramesWithAndWithoutHuffmanTables) {
    MjpegDecoder dec;
    const int stride = 48;
    for (const char* name : {"mjpg_16x16.jpg", "mjpg_16x16_nodht.jpg"}) {
        const std::string src = kw::test::read_file(data_file(name));
        std::vector<uint8_t> out(16 * stride, 0);
        std::string error;
        ASSERT_TRUE(dec.decode(reinterpret_cast<const uint8_t*>(src.data()), src.size(), 16, 16,
                               out.data(), stride, error))
            << name << ": " << error;
        expect_near(at(out, stride, 16, 2, 2), {0, 0, 255}, 12, std::string(name) + " red");
        expect_near(at(out, stride, 16, 13, 2), {0, 255, 0}, 12, std::string(name) + " green");
        expect_near(at(out, stride, 16, 2, 13), {255, 0, 0}, 12, std::string(name) + " blue");
        expect_near(at(out, stride, 16, 13, 13), {255, 255, 255}, 12, std::string(name) + " white");
    }
}

TEST_F(VideoConvert, MjpgOfTheWrongSizeOrGarbageIsRefused) {
    MjpegDecoder dec;
    const std::string src = kw::test::read_file(data_file("mjpg_16x16.jpg"));
    const auto* p = reinterpret_cast<const uint8_t*>(src.data());
    std::vector<uint8_t> out(8 * 24, 0x55);
    std::string error;
    // A frame larger than the buffer expects must not be decoded into it.
    EXPECT_FALSE(dec.decode(p, src.size(), 8, 8, out.data(), 24, error));
    EXPECT_EQ(error, "MJPG frame is 16x16, expected 8x8");
    EXPECT_EQ(out, std::vector<uint8_t>(8 * 24, 0x55));
    const std::string junk(200, '\x42');
    EXPECT_FALSE(dec.decode(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), 8, 8,
                            out.data(), 24, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(dec.decode(p, 0, 16, 16, out.data(), 24, error));
}
