/*
 * Checks a 24-bit bitmap class against its memory layout, from creation and filling to resampling,
 * painting and saving. Pixels are written one way, through the drawing surface, a helper or the
 * raw bytes, and read back another way, so that the ways must agree. The expected offsets rest on
 * rows lying bottom up, padded to four bytes, with each pixel stored as blue, green, red. Failure
 * takes two forms: a size that cannot be created gives false and an empty bitmap, while a bad
 * colour or an unwritable file raises a numbered VbError.
 */
#include <cstring>

#include "capture/dib_section.h"
#include "platform/gdi.h"
#include "platform/vb_error.h"
#include "tests/capture/pixels.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::Bgr;
using kw::test::bgr;
using kw::test::set_bgr;
namespace gdi = platform::gdi;

class DibTest : public kw::test::Fixture {};

TEST_F(DibTest, RowsArePaddedToFourBytes) {
    // A row takes three bytes a pixel, rounded up to a multiple of four: 601 * 3 = 1803 becomes
    // 1804, while 4 * 3 = 12 needs no padding.
    const struct { int width, row; } cases[] = {{1, 4}, {2, 8}, {4, 12}, {440, 1320}, {601, 1804}};
    for (const auto& c : cases) {
        cDIBSection dib;
        ASSERT_TRUE(dib.Create(c.width, 3));
        EXPECT_EQ(dib.BytesPerScanLine(), c.row) << c.width;
        EXPECT_EQ(dib.SizeImage(), c.row * 3) << c.width;
    }
}

TEST_F(DibTest, NewBitmapIsBlackAndSurfaceDrawsIntoItsMemoryBottomUp) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(3, 2));
    for (int i = 0; i < dib.SizeImage(); ++i) ASSERT_EQ(dib.DIBSectionBitsPtr()[i], 0);
    // Top-left pixel drawn through the surface lies in the last row of memory.
    gdi::SetPixel(*dib.hDC(), 0, 0, gdi::RGB(10, 20, 30));
    const uint8_t* last_row = dib.DIBSectionBitsPtr() + dib.BytesPerScanLine();
    EXPECT_EQ(last_row[0], 30);
    EXPECT_EQ(last_row[1], 20);
    EXPECT_EQ(last_row[2], 10);
    // The weights are 0.59 for green, 0.30 for red and 0.11 for blue: 11.8 + 3 + 3.3 = 18.1.
    EXPECT_FLOAT_EQ(dib.Pixel_Luminance(0, 0), 0.59f * 20 + 0.30f * 10 + 0.11f * 30);
    EXPECT_EQ(gdi::GetPixel(*dib.hDC(), 0, 0), gdi::RGB(10, 20, 30));

    // A copy of the image kept elsewhere does not take later drawing away from the bitmap.
    const QImage kept = dib.hDC()->image();
    // QImage shares its pixels until one side is written, when the writer normally moves to a copy
    // of its own. Here the surface has to go on drawing into the bitmap's memory, or last_row
    // would keep the old colour.
    gdi::SetPixel(*dib.hDC(), 0, 0, gdi::RGB(1, 2, 3));
    EXPECT_EQ(last_row[0], 3);
    EXPECT_FALSE(kept.isNull());
}

TEST_F(DibTest, CreateStartsBlackAgainAndKeepsTheDrawDibHandle) {
    cDIBSection dib;
    dib.UseDrawDib(true);
    ASSERT_TRUE(dib.Create(4, 4));
    dib.Fill_with_RGB(0xFFFFFF);
    ASSERT_TRUE(dib.Create(4, 4));
    EXPECT_EQ(bgr(dib, 3, 3), (Bgr{0, 0, 0}));
    EXPECT_TRUE(dib.UseDrawDib());
    dib.UseDrawDib(false);
    EXPECT_FALSE(dib.UseDrawDib());
}

TEST_F(DibTest, FailedCreateLeavesTheBitmapEmpty) {
    for (auto size : {std::pair{0, 5}, std::pair{5, -1}, std::pair{100000, 100000}}) {
        cDIBSection dib;
        // Starts from a working bitmap, so the failure is seen to drop the old memory and surface
        // too.
        ASSERT_TRUE(dib.Create(2, 2));
        EXPECT_FALSE(dib.Create(size.first, size.second));
        EXPECT_EQ(dib.DIBSectionBitsPtr(), nullptr);
        EXPECT_EQ(dib.hDC(), nullptr);
        // Nothing to work on: no crash.
        dib.Fill_with_RGB(255);
        EXPECT_EQ(dib.Image_Brightness(), 0);
    }
}

TEST_F(DibTest, SavesTheBmpLayoutWithPixelsAtOffset58) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(2, 2));
    set_bgr(dib, 0, 0, {0, 0, 255});
    set_bgr(dib, 1, 0, {0, 255, 0});
    set_bgr(dib, 0, 1, {255, 0, 0});
    set_bgr(dib, 1, 1, {255, 255, 255});
    const auto path = temp_dir() / "two.bmp";
    ASSERT_TRUE(dib.SavePicture(path.string()));
    EXPECT_EQ(kw::test::read_file(path), kw::test::read_file(data_file("dib_2x2.bmp")));
}

TEST_F(DibTest, SaveIntoMissingFolderRaises17WithTheSystemText) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(2, 2));
    try {
        dib.SavePicture((temp_dir() / "no such folder" / "x.bmp").string());
        FAIL() << "no error raised";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 17);
        EXPECT_EQ(e.source(), "capture_tests.cDIBSection") << "the program file's name";
        // The missing folder makes the open fail with ENOENT. Comparing with strerror instead of a
        // literal keeps the test free of the platform's wording.
        EXPECT_EQ(e.description(), std::strerror(ENOENT));
    }
}

TEST_F(DibTest, FillWritesBlueGreenRedAndLeavesPadBytes) {
    // The lowest byte of the colour is red and the third is blue, so 255 fills with red, and
    // 0x123456 gives blue 0x12, green 0x34, red 0x56.
    const struct {
        int64_t colour;
        Bgr bytes;
    } cases[] = {{255, {0, 0, 255}}, {16711680, {255, 0, 0}}, {0x123456, {0x12, 0x34, 0x56}}};
    for (const auto& c : cases) {
        cDIBSection dib;
        ASSERT_TRUE(dib.Create(3, 2));  // 9 bytes a row + 3 pad bytes
        std::memset(dib.DIBSectionBitsPtr(), 0xAA, static_cast<size_t>(dib.SizeImage()));
        dib.Fill_with_RGB(c.colour);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(bgr(dib, x, y), c.bytes) << c.colour;
        for (int row = 0; row < 2; ++row)
            for (int pad = 9; pad < 12; ++pad)
                EXPECT_EQ(dib.DIBSectionBitsPtr()[row * 12 + pad], 0xAA);
        EXPECT_EQ(dib.Image_Brightness(), c.bytes[0] + c.bytes[1] + c.bytes[2]);
        EXPECT_EQ(dib.Image_Contrast(), 0);
    }
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(1, 1));
    // These are the values just outside 0 to 16777215, the range of three colour bytes.
    for (int64_t bad : {int64_t{-1}, int64_t{16777216}}) {
        try {
            dib.Fill_with_RGB(bad);
            FAIL() << bad;
        } catch (const platform::VbError& e) {
            EXPECT_EQ(e.number(), 6);
        }
    }
}

TEST_F(DibTest, ResampleCopiesOrInterpolatesInMemoryOrder) {
    cDIBSection src;
    ASSERT_TRUE(src.Create(2, 2));
    set_bgr(src, 0, 1, {10, 20, 30});  // bottom-left: memory row 0, column 0
    set_bgr(src, 1, 1, {100, 110, 120});
    set_bgr(src, 0, 0, {200, 200, 200});

    auto same = src.Resample(2, 2);
    ASSERT_TRUE(same);
    EXPECT_EQ(0, std::memcmp(same->DIBSectionBitsPtr(), src.DIBSectionBitsPtr(), 16));

    auto one = src.Resample(1, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(bgr(*one, 0, 0), (Bgr{10, 20, 30}));

    // Three columns from two: px = 0, 1/3, 2/3 along the bottom row.
    auto wide = src.Resample(1, 3);
    ASSERT_TRUE(wide);
    EXPECT_EQ(bgr(*wide, 0, 0), (Bgr{10, 20, 30}));
    // Blue goes from 10 to 100 across the two source columns: 10 + 90 / 3 = 40 here, then 10 + 90
    // * 2 / 3 = 70 in the last column. The right-hand source colour itself is not reached.
    EXPECT_EQ(bgr(*wide, 1, 0), (Bgr{40, 50, 60}));
    EXPECT_EQ(bgr(*wide, 2, 0), (Bgr{70, 80, 90}));

    EXPECT_EQ(src.Resample(0, 3), nullptr);
    cDIBSection narrow;
    ASSERT_TRUE(narrow.Create(1, 4));
    EXPECT_THROW(narrow.Resample(2, 2), platform::VbError);
}

TEST_F(DibTest, PaintsUprightAtItsOwnSizeAndTakesPicturesUpright) {
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.setPixelColor(0, 0, Qt::red);
    cDIBSection dib;
    dib.CreateFromPicture(picture);
    ASSERT_EQ(dib.Width(), 3);
    EXPECT_EQ(bgr(dib, 0, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(bgr(dib, 0, 1), (Bgr{255, 0, 0}));

    auto target = gdi::Surface::memory(5, 5, gdi::RGB(0, 255, 0));
    // A width and height of -1 stand for the bitmap's own 3 by 2, painted over columns 1 to 3 and
    // rows 1 to 2; the pixels at (4, 1) and (1, 3) stay green.
    dib.DIB_PaintPicture(*target, 1, 1, -1, -1, 0, 0, SRCCOPY);
    EXPECT_EQ(gdi::GetPixel(*target, 1, 1), gdi::RGB(255, 0, 0));
    EXPECT_EQ(gdi::GetPixel(*target, 3, 2), gdi::RGB(0, 0, 255));
    EXPECT_EQ(gdi::GetPixel(*target, 4, 1), gdi::RGB(0, 255, 0));
    EXPECT_EQ(gdi::GetPixel(*target, 1, 3), gdi::RGB(0, 255, 0));

    // A raster operation combines with what is there.
    auto white = gdi::Surface::memory(3, 2, gdi::RGB(255, 255, 255));
    dib.PaintPicture(*white, 0, 0, -1, -1, 0, 0, SRCAND);
    EXPECT_EQ(gdi::GetPixel(*white, 0, 0), gdi::RGB(255, 0, 0));
}

TEST_F(DibTest, NoiseKeepsItsChannelRule) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(16, 16));
    dib.RandomiseBits(true);
    bool varied = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const Bgr p = bgr(dib, x, y);
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
            // Equal channels alone would also hold for a plain fill, so some pixel has to differ
            // from the first one.
            varied = varied || p != bgr(dib, 0, 0);
        }
    EXPECT_TRUE(varied);
    dib.RandomiseBits(false);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(bgr(dib, x, y)[0], 0);
}

}  // namespace

TEST_F(DibTest, CreateDibHandsOutTheSectionOrNoneWhenItFails) {
    cDIBSection dib;
    // A non-null value that is not a picture and must not be read; the call below has to replace
    // it.
    const QImage* section = reinterpret_cast<const QImage*>(&dib);
    EXPECT_EQ(dib.hDib(), nullptr);
    ASSERT_TRUE(dib.CreateDIB(nullptr, 3, 2, section));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section, dib.hDib());
    EXPECT_EQ(section->size(), QSize(3, 2));
    EXPECT_EQ(section->constBits(), dib.DIBSectionBitsPtr())
        << "the section is the bitmap's memory";
    EXPECT_FALSE(dib.CreateDIB(dib.hDC(), 0, 2, section));
    // The failure also clears the pointer left from the call before, which would otherwise name a
    // section the bitmap has given up.
    EXPECT_EQ(section, nullptr);
    EXPECT_EQ(dib.hDib(), nullptr);
}
