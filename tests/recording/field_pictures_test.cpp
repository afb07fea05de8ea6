// The two fields of one frame as the replay window draws them: a frame whose odd and
// even rows differ shows its odd rows as field 1 and its even rows as field 2, each kept
// row doubled into the row below it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "platform/gdi.h"
#include "platform/picture_box.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"

namespace {

namespace gdi = platform::gdi;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kEven = 230;  // grey of rows 0, 2, 4 ... counted from the top
constexpr int kOdd = 20;    // grey of rows 1, 3, 5 ...

class FieldPictures : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Kelpwave_Mode = true;
        g_JPG_Quality = 100;
    }

    // A recording of one frame of interlaced stripes, written as the capture station does.
    std::string striped_recording() {
        const std::string p = (temp_dir() / "stripes.qx3").string();
        cDIBSection dib;
        dib.Create(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            const int grey = y % 2 == 0 ? kEven : kOdd;
            for (int x = 0; x < kWidth; ++x)
                gdi::SetPixel(*dib.hDC(), x, y, gdi::RGB(grey, grey, grey));
        }
        std::vector<uint8_t> jpeg(60000);
        auto size = static_cast<int32_t>(jpeg.size());
        EXPECT_TRUE(mIntelJPEGLibrary::Encode_DIB_To_JPG(dib, jpeg.data(), size, 100));

        cls_VideoFile_handler f;
        f.File_name(p);
        f.Create_File();
        f.Cropped_X(kWidth);
        f.Cropped_Y(kHeight);
        f.Create_QX3_header();
        f.Open_qx3_for_Append();
        f.Set_JPG_Maxsize(60000);
        for (int frame = 1; frame <= 2; ++frame)
            f.Append_Compressed_RGB_Frame(36000000 + 40 * frame, 1000 + 40 * frame, 40, 100, size,
                                          jpeg.data(), frame);
        f.JPG_Sizes(size, size);
        f.Close_File();
        return p;
    }
};

int grey_at(const gdi::Surface& dc, int x, int y) {
    return static_cast<int>(gdi::GetPixel(dc, x, y) & 0xFF);
}

TEST_F(FieldPictures, TheTwoFieldsOfAFrameShowItsOddAndItsEvenRows) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(striped_recording()));
    platform::PictureBox box("Picture_large");
    box.set_image_size(kWidth, kHeight);

    struct Case {
        int field;      // field number in the recording
        int displayed;  // field of its frame
        int kept_grey;  // the grey of the rows this field keeps
    } cases[] = {{1, 1, kOdd}, {2, 2, kEven}, {3, 1, kOdd}, {4, 2, kEven}};
    for (const Case& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.field));
        f.Draw_RGB_Field(c.field, box);
        ASSERT_FALSE(g_Sample_Read_Failed);
        EXPECT_EQ(f.QX3_Displayed_Field(), c.displayed);
        // Every row but the top one, which field 1 has no row above to fill from, shows
        // only the kept rows: no stripes are left.
        for (int y = 1; y < kHeight; ++y)
            for (const int x : {0, kWidth / 2, kWidth - 1})
                EXPECT_NEAR(grey_at(box.hDC(), x, y), c.kept_grey, 24) << "row " << y << " x " << x;
        // Each kept row is doubled into the row below it.
        const int first_kept = c.displayed == 1 ? 1 : 0;
        for (int y = first_kept; y + 1 < kHeight; y += 2)
            EXPECT_EQ(gdi::GetPixel(box.hDC(), 7, y + 1), gdi::GetPixel(box.hDC(), 7, y))
                << "row " << y;
    }
}

}  // namespace
