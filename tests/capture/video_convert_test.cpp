// Turning device frames (YUYV, MJPG, packed RGB) into bottom-up BGR.
#include "platform/video_convert.h"

#include "platform/video_simulated.h"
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

// The vectorised conversion against the plain one on every byte value: odd offsets and
// widths, spans shorter and longer than a vector step, padded rows; and the whole-frame
// conversion is the same rectangle turned bottom-up.
TEST_F(VideoConvert, VectorisedYuyvMatchesThePlainConversion) {
    const int w = 203, h = 7, stride = 2 * 204 + 8;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * h);
    uint32_t seed = 12345;
    for (uint8_t& b : src) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    const std::vector<std::array<int, 4>> rects = {{0, 0, 203, 7}, {1, 1, 202, 5}, {37, 2, 17, 3},
                                                   {2, 0, 64, 7},  {5, 3, 1, 1},   {202, 6, 1, 1}};
    for (const auto& [x, y, rw, rh] : rects) {
        const int ds = 3 * rw;
        std::vector<uint8_t> fast(static_cast<size_t>(ds) * rh), plain(fast.size());
        ASSERT_TRUE(
            yuyv_rect_to_bgr(src.data(), src.size(), w, h, stride, x, y, rw, rh, fast.data(), ds));
        ASSERT_TRUE(yuyv_rect_to_bgr_plain(src.data(), src.size(), w, h, stride, x, y, rw, rh,
                                           plain.data(), ds));
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_NEAR(fast[i], plain[i], 1) << "rect at " << x << "," << y << " byte " << i;
    }
    // Outside the picture, or past the end of the data: refused.
    std::vector<uint8_t> out(3 * 300 * 8);
    EXPECT_FALSE(
        yuyv_rect_to_bgr(src.data(), src.size(), w, h, stride, 200, 0, 4, 1, out.data(), 12));
    // The last row needs its 408 bytes, not the padding after them.
    const size_t needed = static_cast<size_t>(stride) * (h - 1) + 408;
    EXPECT_TRUE(yuyv_rect_to_bgr(src.data(), needed, w, h, stride, 0, 6, w, 1, out.data(), 0));
    EXPECT_FALSE(yuyv_rect_to_bgr(src.data(), needed - 1, w, h, stride, 0, 0, 1, 1, out.data(), 3));
    // Whole frame: bottom-up rows of the same pixels.
    const int bs = bgr_stride(w);
    std::vector<uint8_t> whole(static_cast<size_t>(bs) * h), top_down(whole.size());
    ASSERT_TRUE(yuyv_to_bgr(src.data(), src.size(), w, h, stride, whole.data(), bs));
    ASSERT_TRUE(yuyv_rect_to_bgr_plain(src.data(), src.size(), w, h, stride, 0, 0, w, h,
                                       top_down.data(), bs));
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < 3 * w; ++i)
            ASSERT_NEAR(whole[static_cast<size_t>(h - 1 - r) * bs + i],
                        top_down[static_cast<size_t>(r) * bs + i], 1)
                << r << "," << i;
}

// A frame encoded to YUYV by the simulated camera converts back to its own colours.
TEST_F(VideoConvert, BgrToYuyvAndBackKeepsFlatColours) {
    const int w = 4, h = 2, bs = bgr_stride(w);
    const std::vector<Bgr> colours = {{0, 0, 0}, {255, 255, 255}, {30, 200, 90}, {220, 40, 10}};
    std::vector<uint8_t> bgr(static_cast<size_t>(bs) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                bgr[static_cast<size_t>(y) * bs + 3 * x + c] =
                    static_cast<uint8_t>(colours[static_cast<size_t>(x / 2 + 2 * y)][c]);
    std::vector<uint8_t> yuyv(static_cast<size_t>(2 * w * h)), back(bgr.size());
    bgr_to_yuyv(bgr.data(), w, h, yuyv.data(), 0);
    ASSERT_TRUE(yuyv_to_bgr(yuyv.data(), yuyv.size(), w, h, 0, back.data(), bs));
    for (size_t i = 0; i < bgr.size(); ++i) EXPECT_NEAR(back[i], bgr[i], 2) << i;
}

// Only the rows and MCU columns of the rectangle are decoded; the result equals the same
// rectangle of a whole decode, also at odd offsets and at the picture's edges. A frame of
// another size, cut short in its header or of garbage fails; one whose data merely end
// early decodes, as a whole decode does.
TEST_F(VideoConvert, MjpgRectangleEqualsTheWholeDecode) {
    SimulatedCamera cam;
    const Format f{320, 240, 400000, FOURCC_MJPG};
    std::vector<uint8_t> jpg;
    cam.render_raw(f, 150, jpg);
    const int bs = bgr_stride(320);
    std::vector<uint8_t> whole(static_cast<size_t>(bs) * 240);
    MjpegDecoder dec;
    std::string error;
    ASSERT_TRUE(dec.decode(jpg.data(), jpg.size(), 320, 240, whole.data(), bs, error)) << error;
    MjpegRectDecoder rect;
    const std::vector<std::array<int, 4>> rects = {
        {0, 0, 320, 240}, {131, 57, 45, 101}, {1, 1, 17, 9}, {303, 231, 17, 9}, {0, 120, 7, 1}};
    for (const auto& [x, y, w, h] : rects) {
        std::vector<uint8_t> got(static_cast<size_t>(3 * w) * h);
        ASSERT_TRUE(
            rect.decode(jpg.data(), jpg.size(), 320, 240, x, y, w, h, got.data(), 3 * w, error))
            << error;
        int worst = 0;
        for (int r = 0; r < h; ++r)
            for (int i = 0; i < 3 * w; ++i)
                worst = std::max(
                    worst, std::abs(got[static_cast<size_t>(r) * 3 * w + i] -
                                    whole[static_cast<size_t>(239 - y - r) * bs + 3 * x + i]));
        EXPECT_LE(worst, 2) << "rect at " << x << "," << y;
    }
    std::vector<uint8_t> out(3 * 16 * 16, 0x55);
    EXPECT_FALSE(
        rect.decode(jpg.data(), jpg.size(), 640, 480, 0, 0, 16, 16, out.data(), 48, error));
    EXPECT_EQ(error, "MJPG frame is 320x240, expected 640x480");
    EXPECT_FALSE(rect.decode(jpg.data(), 100, 320, 240, 0, 0, 16, 16, out.data(), 48, error));
    std::vector<uint8_t> garbage(jpg.size(), 0x5A);
    EXPECT_FALSE(
        rect.decode(garbage.data(), garbage.size(), 320, 240, 0, 0, 16, 16, out.data(), 48, error));
    EXPECT_FALSE(rect.decode(jpg.data(), jpg.size(), 320, 240, 310, 0, 16, 16, out.data(), 48,
                             error));  // outside the picture
    // Still decodes after the failures, and a frame whose data end early is decoded.
    EXPECT_TRUE(
        rect.decode(jpg.data(), jpg.size() / 2, 320, 240, 100, 200, 16, 16, out.data(), 48, error))
        << error;
}

// The planes a JPEG encoder takes from a YUYV rectangle: full-range luma, and chroma the
// mean of each 2 x 2 block, also where an odd offset splits the YUYV pairs.
TEST_F(VideoConvert, YuyvRectangleAsJpegPlanes) {
    const int w = 64, h = 5, stride = 2 * w;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * h);
    uint32_t seed = 777;
    for (uint8_t& b : src) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(16 + (seed >> 16) % 225);
    }
    auto clamp = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    for (const auto& [x, y, rw, rh] : std::vector<std::array<int, 4>>{
             {0, 0, 64, 5}, {8, 1, 40, 4}, {7, 0, 41, 5}, {1, 2, 33, 3}}) {
        const int cw = (rw + 1) / 2, ch = (rh + 1) / 2;
        std::vector<uint8_t> yp(static_cast<size_t>(rw) * rh), cb(static_cast<size_t>(cw) * ch),
            cr(cb.size());
        uint8_t* const planes[3] = {yp.data(), cb.data(), cr.data()};
        const int strides[3] = {rw, cw, cw};
        ASSERT_TRUE(yuyv_rect_to_yuv420(src.data(), src.size(), w, h, stride, x, y, rw, rh, planes,
                                        strides));
        auto at = [&](int px, int py, int k) {  // k 0: Y, 1: U, 3: V of source pixel px, py
            const uint8_t* p = src.data() + static_cast<size_t>(py) * stride + 4 * (px / 2);
            return k == 0 ? p[(px & 1) * 2] : p[k];
        };
        for (int r = 0; r < rh; ++r)
            for (int i = 0; i < rw; ++i)
                ASSERT_NEAR(yp[static_cast<size_t>(r) * rw + i],
                            clamp((at(x + i, y + r, 0) - 16) * 255.0 / 219), 1)
                    << x << " luma " << i << "," << r;
        for (int r = 0; r < ch; ++r)
            for (int i = 0; i < cw; ++i)
                for (const int k : {1, 3}) {
                    double sum = 0;
                    int n = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            const int px = std::min(2 * i + dx, rw - 1),
                                      py = std::min(2 * r + dy, rh - 1);
                            sum += at(x + px, y + py, k), ++n;
                        }
                    const int want = clamp((sum / n - 128) * 255.0 / 224 + 128);
                    const uint8_t got = (k == 1 ? cb : cr)[static_cast<size_t>(r) * cw + i];
                    ASSERT_NEAR(got, want, 1) << x << " chroma " << k << " at " << i << "," << r;
                }
    }
}
