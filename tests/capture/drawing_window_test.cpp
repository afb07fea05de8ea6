/*
 * Checks drawing that needs real widgets: the picture taken of a whole form, and a bitmap painted
 * into picture boxes stretched, in part and unscaled. The colours are placed unevenly, with one
 * odd pixel at the top left, so that a flipped or mirrored result shows.
 */
#include <QCoreApplication>

#include "capture/dib_section.h"
#include "capture/drawing.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "tests/capture/pixels.h"
#include "tests/support/fixture.h"

namespace {

namespace gdi = platform::gdi;

class DrawingWindowTest : public kw::test::Fixture {};

TEST_F(DrawingWindowTest, FormImageHasTheOuterSizeAndTheWindowsPicture) {
    platform::Form form("Frm_capture_test");
    form.Show();
    // Sizes are in twips, 15 to a pixel: 6000 / 15 = 400, and 4000 / 15 = 266.7, which becomes
    // 267.
    form.Move(0, 0, 6000, 4000);  // outer size, the frame included
    QCoreApplication::processEvents();
    gdi::Clear(form.hDC(), gdi::RGB(255, 0, 0));
    const QImage image = Module_capture::Capture_Form_Image(form);
    EXPECT_EQ(image.width(), 400);
    EXPECT_EQ(image.height(), 267);
    EXPECT_EQ(image.pixelColor(200, 200), QColor(255, 0, 0));
}

TEST_F(DrawingWindowTest, BitmapPaintsIntoPictureBoxesUpright) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(4, 2));
    // Left half red, right half blue; the top-left pixel green.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            kw::test::set_bgr(dib, x, y,
                              x < 2 ? kw::test::Bgr{0, 0, 255} : kw::test::Bgr{255, 0, 0});
    kw::test::set_bgr(dib, 0, 0, {0, 255, 0});

    platform::PictureBox box("Picture_test");
    box.set_image_size(8, 4);
    dib.StretchPicture(box);
    EXPECT_EQ(box.image().pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(box.image().pixelColor(1, 3), QColor(255, 0, 0));
    EXPECT_EQ(box.image().pixelColor(7, 3), QColor(0, 0, 255));

    dib.DIB_DrawDib2(box, 0, 2, 2, 2);  // the right half over the whole box
    EXPECT_EQ(box.image().pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(box.image().pixelColor(7, 3), QColor(0, 0, 255));
    // The test never switched this on, so the drawing call did.
    EXPECT_TRUE(dib.UseDrawDib());

    // Wipes the stretched picture, so that a pixel outside the unscaled 4 by 2 area shows the
    // background colour again.
    box.Cls();
    dib.DIB_DrawDib(box);  // unscaled from the top-left corner
    EXPECT_EQ(box.image().pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(box.image().pixelColor(3, 1), QColor(0, 0, 255));
    EXPECT_EQ(box.image().pixelColor(5, 3), gdi::to_qcolor(box.BackColor()));
}

}  // namespace
