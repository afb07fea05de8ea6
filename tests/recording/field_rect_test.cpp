// A rectangle of a shown field decoded on its own holds the pixels the field shows when
// it is decoded whole: columns at the picture's edges and on either side of an MCU
// edge, rows from the top, the middle and the bottom, both fields of each frame, and a
// recording turned on its side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "platform/gdi.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

// Colour gradients with noise on top: the chroma of 4:2:0 differs from pixel to pixel,
// so upsampling that saw a cut edge instead of the neighbouring MCU would show.
std::vector<uint8_t> noisy_jpeg(int32_t w, int32_t h, uint32_t seed) {
    cDIBSection dib;
    dib.Create(w, h);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = dib.DIBSectionBitsPtr() + static_cast<size_t>(y) * dib.BytesPerScanLine();
        for (int32_t x = 0; x < 3 * w; ++x) {
            seed = seed * 1103515245u + 12345u;
            p[x] = static_cast<uint8_t>(x * 5 + y * 3 + ((seed >> 24) & 63));
        }
    }
    std::vector<uint8_t> out(200000);
    const kw::JpegResult r =
        kw::shared_jpeg_codec().encode(dib, out.data(), static_cast<int32_t>(out.size()), 80);
    EXPECT_TRUE(r) << r.text;
    out.resize(static_cast<size_t>(r.size));
    return out;
}

// The pixel (x, y) from the top of a bottom-up picture.
std::vector<uint8_t> pixel(cDIBSection& pic, int x, int y) {
    const uint8_t* p = pic.DIBSectionBitsPtr() +
                       static_cast<size_t>(pic.Height() - 1 - y) * pic.BytesPerScanLine() + 3 * x;
    return {p[0], p[1], p[2]};
}

class FieldRect : public kw::test::Fixture {
  protected:
    std::string recording(bool rotated) {
        const std::string path = (temp_dir() / (rotated ? "turned.qx3" : "upright.qx3")).string();
        cls_VideoFile_handler f;
        kw::test::new_recording(f, path, kStoredW, kStoredH, rotated, true);
        f.Set_JPG_Maxsize(60000);
        std::vector<kw::test::CapturedFrame> frames(3);
        for (size_t i = 0; i < frames.size(); ++i) {
            frames[i].capture_mill = 40 * static_cast<int32_t>(i + 1);
            frames[i].counter = static_cast<int32_t>(i + 1);
            frames[i].jpeg = noisy_jpeg(kStoredW, kStoredH, static_cast<uint32_t>(i + 7));
        }
        kw::test::capture_segment(f, frames);
        return path;
    }
    // 72 is four and a half MCUs of 16, 52 three and a quarter; both keep the rows of the
    // picture and of its turned copy free of padding, which the turn needs.
    static constexpr int32_t kStoredW = 72, kStoredH = 52;
};

TEST_F(FieldRect, DecodedAloneItHoldsThePixelsOfTheWholeField) {
    for (const bool rotated : {false, true}) {
        const std::string path = recording(rotated);
        cls_VideoFile_handler alone, whole;
        ASSERT_TRUE(alone.Open_File(path));
        ASSERT_TRUE(whole.Open_File(path));
        const int sw = rotated ? kStoredH : kStoredW, sh = rotated ? kStoredW : kStoredH;
        auto surface = platform::gdi::Surface::memory(sw, sh);
        struct Span {
            int y, h;
        } spans[] = {{0, sh}, {5, 20}, {sh - 9, 9}};
        for (int32_t field = 1; field <= 6; ++field) {
            // The field as it is drawn: decoded whole, de-interlaced, turned.
            whole.Draw_RGB_Field(field, *surface);
            cDIBSection& shown = rotated ? whole.rotation_target() : whole.field_picture();
            ASSERT_EQ(shown.Width(), sw);
            for (const int col : {0, 1, 7, 8, 15, 16, 17, 31, 32, 47, 48, sw - 2, sw - 1})
                for (const Span& s : spans) {
                    kw::rec::FieldRectPixels got;
                    ASSERT_TRUE(alone.read_field_rect(field, {col - 1, s.y, 3, s.h}, got));
                    EXPECT_EQ(got.width, sw);
                    EXPECT_EQ(got.height, sh);
                    const int x0 = std::max(col - 1, 0), x1 = std::min(col + 2, sw);
                    ASSERT_EQ(got.rect.x, x0);
                    ASSERT_EQ(got.rect.w, x1 - x0);
                    ASSERT_EQ(got.rect.y, s.y);
                    ASSERT_EQ(got.rect.h, s.h);
                    int bad = 0;
                    for (int y = s.y; y < s.y + s.h && bad < 3; ++y)
                        for (int x = x0; x < x1 && bad < 3; ++x) {
                            const uint8_t* p = got.bgr.data() +
                                               static_cast<size_t>(y - s.y) * 3 * got.rect.w +
                                               3 * (x - x0);
                            if (std::vector<uint8_t>{p[0], p[1], p[2]} != pixel(shown, x, y)) {
                                ADD_FAILURE() << (rotated ? "turned" : "upright") << " field "
                                              << field << " pixel " << x << "," << y;
                                ++bad;
                            }
                        }
                }
        }
        // A sample already decoded whole is read from its frame picture.
        ASSERT_TRUE(alone.prepare_field(3));
        kw::rec::FieldRectPixels got;
        ASSERT_TRUE(alone.read_field_rect(4, {0, 0, sw, sh}, got));
        whole.Draw_RGB_Field(4, *surface);
        cDIBSection& shown = rotated ? whole.rotation_target() : whole.field_picture();
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                const uint8_t* p = got.bgr.data() + static_cast<size_t>(y) * 3 * sw + 3 * x;
                ASSERT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), pixel(shown, x, y))
                    << x << "," << y;
            }
    }
}

TEST_F(FieldRect, OutsideThePictureOrWithoutARecordingThereIsNothingToDecode) {
    cls_VideoFile_handler f;
    kw::rec::FieldRectPixels got;
    EXPECT_FALSE(f.read_field_rect(1, {0, 0, 3, 3}, got)) << "no recording open";
    ASSERT_TRUE(f.Open_File(recording(false)));
    ASSERT_TRUE(f.read_field_rect(1, {kStoredW, 0, 3, 10}, got));
    EXPECT_EQ(got.rect.w, 0) << "right of the picture";
    ASSERT_TRUE(f.read_field_rect(1, {-3, -5, 2, 4}, got));
    EXPECT_EQ(got.rect.w, 0) << "above and left of it";
    EXPECT_TRUE(got.bgr.empty());
}

}  // namespace
