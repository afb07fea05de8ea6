#include "platform/graphics.h"

#include <cstring>
#include <string>
#include <vector>

#include "capture/dib_section.h"
#include "tests/capture/pixels.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::Bgr;
using kw::test::bgr;
using kw::test::set_bgr;
namespace gfx = platform::graphics;

// Every pixel different: blue = x, green = y, red = 100.
void numbered(cDIBSection& dib, int w, int h) {
    ASSERT_TRUE(dib.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            set_bgr(dib, x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 100});
}

TEST(Graphics, Rotate90TurnsClockwiseAndFourTurnsGiveTheOriginal) {
    cDIBSection a, b;
    numbered(a, 5, 3);  // both shapes have padded rows
    ASSERT_TRUE(b.Create(3, 5));
    gfx::Rotate90(a.DIBSectionBitsPtr(), b.DIBSectionBitsPtr(), 5, 3);
    // The top row of the source becomes the right-hand column.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(bgr(b, 2, x), (Bgr{static_cast<uint8_t>(x), 0, 100}));
    EXPECT_EQ(bgr(b, 0, 0), (Bgr{0, 2, 100}));  // bottom-left came to the top-left
    EXPECT_EQ(bgr(b, 0, 4), (Bgr{4, 2, 100}));

    cDIBSection c, d;
    ASSERT_TRUE(c.Create(5, 3));
    ASSERT_TRUE(d.Create(3, 5));
    int32_t zero = 0;
    gfx::Rotate90(b.DIBSectionBitsPtr(), c.DIBSectionBitsPtr(), 3, 5, &zero);
    gfx::Rotate90(c.DIBSectionBitsPtr(), d.DIBSectionBitsPtr(), 5, 3);
    gfx::Rotate90(d.DIBSectionBitsPtr(), c.DIBSectionBitsPtr(), 3, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(bgr(c, x, y), bgr(a, x, y)) << x << "," << y;
}

TEST(Graphics, Rotate90MatchesThePixelRuleForAnyShapeAndLeavesPaddingAlone) {
    // Buffers of exactly the image sizes (a write past them shows under the sanitizer);
    // odd, non-square, padded and block-edge sizes, down to one pixel; the turn works in
    // tiles of 8 x 8 within bands of 64 rows, so sizes on, before and past those edges.
    const std::pair<int, int> sizes[] = {
        {1, 1},   {1, 7},    {7, 1},      {1, 37},     {37, 1},     {2, 3},
        {5, 3},   {3, 5},    {8, 8},      {8, 9},      {9, 8},      {7, 16},
        {16, 7},  {15, 17},  {64, 64},    {63, 65},    {65, 129},   {9, 258},
        {258, 9}, {17, 513}, {440, 1080}, {601, 1000}, {1000, 601}, {722, 600}};
    // Each kind of tile the processor has (AVX-512, AVX2), and pixel by pixel.
    for (const int level : {2, 1, 0})
        for (const auto& [w, h] : sizes) {
            const int previous = gfx::limit_rotate_tiles(level);
            const int64_t ss = gfx::row_bytes(w), ds = gfx::row_bytes(h);
            std::vector<uint8_t> src(static_cast<size_t>(ss * h)),
                dst(static_cast<size_t>(ds * w), 0xAB);
            uint32_t seed = static_cast<uint32_t>(w * 7919 + h);
            for (auto& b : src)
                b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
            gfx::Rotate90(src.data(), dst.data(), w, h);
            gfx::limit_rotate_tiles(previous);
            int bad = 0;
            for (int r = 0; r < h && bad < 3; ++r)
                for (int x = 0; x < w && bad < 3; ++x)
                    if (std::memcmp(&dst[static_cast<size_t>((w - 1 - x) * ds + 3 * r)],
                                    &src[static_cast<size_t>(r * ss + 3 * x)], 3) != 0) {
                        ADD_FAILURE()
                            << w << "x" << h << " level " << level << " pixel " << x << "," << r;
                        ++bad;
                    }
            for (int y = 0; y < w; ++y)
                for (int64_t p = 3 * int64_t{h}; p < ds; ++p)
                    EXPECT_EQ(dst[static_cast<size_t>(y * ds + p)], 0xAB)
                        << w << "x" << h << " pad";
        }
}

TEST(Graphics, DeinterlaceDoublesTheLinesOfTheChosenField) {
    // Rows from the top carry their number in blue. Each kept row also fills the row
    // below it; with field 1 the top row takes row 1.
    const struct {
        int selector, height;
        std::string rows;
    } cases[] = {{2, 4, "1113"}, {1, 4, "0022"}, {2, 5, "11133"}, {1, 5, "00224"}};
    for (const auto& c : cases) {
        cDIBSection src, dst;
        numbered(src, 2, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 2; ++x) set_bgr(src, x, y, {static_cast<uint8_t>(y), 0, 0});
        ASSERT_TRUE(dst.Create(2, c.height));
        gfx::deinterlaceFrame2(src.DIBSectionBitsPtr(), dst.DIBSectionBitsPtr(), 2, c.height,
                               c.selector);
        gfx::deinterlaceFrame2(src.DIBSectionBitsPtr(), src.DIBSectionBitsPtr(), 2, c.height,
                               c.selector);
        std::string got, in_place;
        for (int y = 0; y < c.height; ++y) {
            got += static_cast<char>('0' + bgr(dst, 1, y)[0]);
            in_place += static_cast<char>('0' + bgr(src, 1, y)[0]);
        }
        EXPECT_EQ(got, c.rows) << c.selector << " " << c.height;
        EXPECT_EQ(in_place, c.rows);
    }
}

TEST(Graphics, BlendsAndMirror) {
    cDIBSection src, target, first;
    for (auto* d : {&src, &target, &first}) ASSERT_TRUE(d->Create(3, 1));
    set_bgr(src, 0, 0, {200, 10, 50});
    set_bgr(src, 1, 0, {20, 20, 20});
    set_bgr(src, 2, 0, {90, 90, 90});
    set_bgr(target, 0, 0, {100, 100, 100});
    set_bgr(target, 1, 0, {100, 100, 100});
    set_bgr(target, 2, 0, {100, 100, 100});
    set_bgr(first, 0, 0, {200, 10, 50});  // unchanged background: target keeps its pixel
    set_bgr(first, 1, 0, {20, 20, 31});   // moved by 11 > 10: target takes src
    set_bgr(first, 2, 0, {80, 90, 90});   // moved by 10, not more: kept

    cDIBSection lighter, darker;
    for (auto* d : {&lighter, &darker}) {
        ASSERT_TRUE(d->Create(3, 1));
        std::memcpy(d->DIBSectionBitsPtr(), target.DIBSectionBitsPtr(), 12);
    }
    gfx::LBlend(src.DIBSectionBitsPtr(), lighter.DIBSectionBitsPtr(), 3, 1, 1);
    gfx::LBlend(src.DIBSectionBitsPtr(), darker.DIBSectionBitsPtr(), 3, 1, 2);
    EXPECT_EQ(bgr(lighter, 0, 0), (Bgr{200, 100, 100}));
    EXPECT_EQ(bgr(darker, 0, 0), (Bgr{100, 10, 50}));

    gfx::ABlend(src.DIBSectionBitsPtr(), target.DIBSectionBitsPtr(), first.DIBSectionBitsPtr(), 3,
                1, 10);
    EXPECT_EQ(bgr(target, 0, 0), (Bgr{100, 100, 100}));
    EXPECT_EQ(bgr(target, 1, 0), (Bgr{20, 20, 20}));
    EXPECT_EQ(bgr(target, 2, 0), (Bgr{100, 100, 100}));

    gfx::FlipImageRGB24(src.DIBSectionBitsPtr(), 3, 1);
    EXPECT_EQ(bgr(src, 0, 0), (Bgr{90, 90, 90}));
    EXPECT_EQ(bgr(src, 1, 0), (Bgr{20, 20, 20}));
    EXPECT_EQ(bgr(src, 2, 0), (Bgr{200, 10, 50}));
}

TEST(Graphics, VersionTextAndCycleCounter) {
    const std::string version(gfx::BlendVersion(), 64);
    EXPECT_EQ(version.find('\0'), std::string::npos);
    EXPECT_EQ(version.rfind("Kelpwave graphics", 0), 0u);
    const int64_t a = gfx::GetCycleCount();
    EXPECT_GT(gfx::GetCycleCount(), a);
}

}  // namespace
