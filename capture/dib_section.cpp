/*
 * Holds one 24-bit picture in a byte buffer and offers two ways to it: arithmetic on the raw bytes
 * and drawing calls on a surface laid over them. create builds the layers in order, the buffer
 * bits_, the QImage image_ over it and surface_ on that image, and they are taken down in reverse.
 * The measuring, filling, resampling and saving methods walk the bytes, where row 0 is the bottom
 * line; the blits go through the surface. Emptiness shows in bits_ or surface_, not in the size,
 * which outlives the pixels.
 */
#include "capture/dib_section.h"

#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#include "core/text_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"

namespace {

namespace gdi = platform::gdi;

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Three bytes a pixel, rounded up to a multiple of 4: width 5 gives 15, plus 3 is 18, and clearing
// the two low bits leaves 16. The result is 64-bit so that create can compare an oversized picture
// with the 32-bit limit before anything wraps.
int64_t row_bytes(int64_t width) {
    return (width * 3 + 3) & ~int64_t{3};
}

// Rounds to the nearest whole number, halves to the even one.
double nearest(double v) {
    return std::nearbyint(v);
}

uint8_t apply_rop(uint32_t rop, uint8_t s, uint8_t d) {
    switch (rop) {
        case SRCPAINT:
            return s | d;
        case SRCAND:
            return s & d;
        case SRCINVERT:
            return s ^ d;
        case NOTSRCCOPY:
            return static_cast<uint8_t>(~s);
        case BLACKNESS:
            return 0;
        case WHITENESS:
            return 255;
        default:
            return s;
    }
}

// A blit with a raster operation; SRCCOPY goes straight to the surface's copy.
void rop_blit(gdi::Surface& dst, int x, int y, int w, int h, const gdi::Surface& src, int sx,
              int sy, uint32_t rop) {
    if (w <= 0 || h <= 0) return;
    if (rop == SRCCOPY) {
        gdi::BitBlt(dst, x, y, w, h, src, sx, sy);
        return;
    }
    // The result may depend on what the destination holds, so both pixels are read. A destination
    // pixel without a readable colour is skipped; a source pixel without one counts as black, so
    // NOTSRCCOPY turns it white.
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const gdi::Colour d = gdi::GetPixel(dst, x + col, y + row);
            if (d == gdi::CLR_INVALID) continue;
            gdi::Colour s = gdi::GetPixel(src, sx + col, sy + row);
            if (s == gdi::CLR_INVALID) s = 0;
            gdi::SetPixel(dst, x + col, y + row,
                          gdi::RGB(apply_rop(rop, gdi::red_of(s), gdi::red_of(d)),
                                   apply_rop(rop, gdi::green_of(s), gdi::green_of(d)),
                                   apply_rop(rop, gdi::blue_of(s), gdi::blue_of(d))));
        }
}

}  // namespace

// The two size members must be set before SizeImage is called, as it computes from them. Header
// bytes not written here stay 0, which includes the compression field; the positive height marks
// the rows as bottom-up.
void cDIBSection::fill_info(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    info_.fill(0);
    put_le32(&info_[0], 40);
    put_le32(&info_[4], static_cast<uint32_t>(width));
    put_le32(&info_[8], static_cast<uint32_t>(height));
    put_le16(&info_[12], 1);
    put_le16(&info_[14], 24);
    put_le32(&info_[20], static_cast<uint32_t>(SizeImage()));
}

int32_t cDIBSection::BytesPerScanLine() const {
    return static_cast<int32_t>(row_bytes(width_));
}

int32_t cDIBSection::SizeImage() const {
    return static_cast<int32_t>(row_bytes(width_) * int64_t{height_});
}

bool cDIBSection::Create(int32_t lWidth, int32_t lHeight) {
    return create(lWidth, lHeight, true);
}

bool cDIBSection::CreateDIB(const platform::gdi::Surface*, int32_t lWidth, int32_t lHeight,
                            const QImage*& hDib) {
    const bool made = Create(lWidth, lHeight);
    hDib = this->hDib();
    return made;
}

bool cDIBSection::create_for_overwrite(int32_t width, int32_t height) {
    return create(width, height, false);
}

// With clear false a reused buffer still holds the old pixels, while a new one is zeroed either
// way. On failure ClearUp empties the object, but width_, height_ and the header already show the
// requested size.
bool cDIBSection::create(int32_t width, int32_t height, bool clear) {
    const bool drawdib = drawdib_open_;
    const int32_t old_w = width_, old_h = height_;
    // The memory of the same size is kept for the new bitmap: re-creating a frame
    // picture for every decoded frame then costs no allocation.
    surface_.reset();
    drawdib_open_ = false;
    const int64_t size = row_bytes(width) * int64_t{height};
    fill_info(width, height);
    if (width <= 0 || height <= 0 || size > INT32_MAX) {
        ClearUp();
        return false;
    }
    // The test is on bytes, not on shape: 2 x 3 pixels take 3 rows of 8 bytes and 4 x 2 take 2
    // rows of 12, both 24, so the buffer is kept and just the QImage is made again.
    if (!bits_ || capacity_ != static_cast<size_t>(size)) {
        // The image goes before the memory it points into, and the old buffer is freed before the
        // new one is requested, so the two are not held at once.
        image_.reset();
        bits_.reset();
        capacity_ = 0;
        bits_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
        if (!bits_) {
            ClearUp();
            return false;
        }
        capacity_ = static_cast<size_t>(size);
    } else if (clear) {
        std::memset(bits_.get(), 0, capacity_);
    }
    if (!image_ || old_w != width || old_h != height)
        image_.emplace(bits_.get(), width, height, BytesPerScanLine(), QImage::Format_BGR888);
    surface_.emplace(&*image_, true);
    drawdib_open_ = drawdib;
    return true;
}

platform::gdi::Surface* cDIBSection::hDC() {
    if (!surface_) return nullptr;
    // The first test finds an image whose data is shared and would be copied on the next write,
    // the second one that has already moved to its own copy. emplace rebuilds the QImage in the
    // same storage, so the address given to surface_ stays good.
    if (!image_->isDetached() || image_->constBits() != bits_.get())
        image_.emplace(bits_.get(), width_, height_, BytesPerScanLine(), QImage::Format_BGR888);
    return &*surface_;
}

// Goes from the top layer down, since the surface uses the image and the image uses the buffer.
// SizeImage still answers with the old size afterwards.
void cDIBSection::ClearUp() {
    surface_.reset();
    image_.reset();
    bits_.reset();
    capacity_ = 0;
    drawdib_open_ = false;
}

// A null picture leaves the present bitmap untouched, whereas a failed Create empties it. The
// converted copy is declared ahead of the surface on it so that it outlives that surface.
void cDIBSection::CreateFromPicture(const QImage& picThis) {
    if (picThis.isNull() || !Create(picThis.width(), picThis.height())) return;
    QImage copy = picThis.convertToFormat(QImage::Format_RGB32);
    const gdi::Surface src(&copy);
    LoadPictureBlt(src, 0, 0, picThis.width(), picThis.height(), SRCCOPY);
}

// The channels are added, not averaged, so the result runs from 0 to 765 and a plain grey of 100
// gives 300. A 12 x 7 picture is sampled at columns 0, 5, 10 and rows 0, 5: six samples.
int16_t cDIBSection::Image_Brightness() const {
    if (!bits_ || height_ <= 0) return 0;
    int64_t sum = 0, n = 0;
    const int32_t stride = BytesPerScanLine();
    for (int32_t row = 0; row < height_; row += 5) {
        const uint8_t* p = bits_.get() + int64_t{row} * stride;
        for (int32_t x = 0; x < width_; x += 5, ++n) sum += p[3 * x] + p[3 * x + 1] + p[3 * x + 2];
    }
    return static_cast<int16_t>(nearest(static_cast<double>(sum) / static_cast<double>(n)));
}

// Needs a second pass, as the mean must be known first. With half the samples black and half
// white, the mean 382.5 rounds to 382, the distances are 382 and 383, and their mean gives 382
// again.
int16_t cDIBSection::Image_Contrast() const {
    if (!bits_ || height_ <= 0) return 0;
    const int16_t m = Image_Brightness();
    int64_t sum = 0, n = 0;
    const int32_t stride = BytesPerScanLine();
    for (int32_t row = 0; row < height_; row += 5) {
        const uint8_t* p = bits_.get() + int64_t{row} * stride;
        for (int32_t x = 0; x < width_; x += 5, ++n)
            sum += std::abs(m - (p[3 * x] + p[3 * x + 1] + p[3 * x + 2]));
    }
    return static_cast<int16_t>(nearest(static_cast<double>(sum) / static_cast<double>(n)));
}

// y counts down from the top while the memory starts at the bottom: in a picture 480 high, y 0 is
// read from row 479.
float cDIBSection::Pixel_Luminance(int32_t x, int32_t y) const {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = bits_.get() + int64_t{height_ - 1 - y} * BytesPerScanLine() + 3 * x;
    return 0.59f * p[1] + 0.30f * p[2] + 0.11f * p[0];
}

void cDIBSection::LoadPictureBlt(const gdi::Surface& src, int32_t lSrcLeft, int32_t lSrcTop,
                                 int32_t lSrcWidth, int32_t lSrcHeight, uint32_t eRop) {
    if (!surface_) return;
    rop_blit(*hDC(), 0, 0, lSrcWidth < 0 ? width_ : lSrcWidth,
             lSrcHeight < 0 ? height_ : lSrcHeight, src, lSrcLeft, lSrcTop, eRop);
}

bool cDIBSection::SavePicture(const std::string& sFileName) {
    std::FILE* f = std::fopen(sFileName.c_str(), "w+b");
    if (!f) {
        std::string text = std::strerror(errno);
        if (text.size() > 256) text.resize(256);
        throw platform::VbError(17, Program_File_Name() + ".cDIBSection", text);
    }
    uint8_t head[14] = {'B', 'M'};
    const int32_t size = bits_ ? SizeImage() : 0;
    // 58 is the 14-byte file header plus the 44 bytes of info_, so a 4 x 2 picture with 24 pixel
    // bytes makes a file of 82.
    put_le32(head + 2, static_cast<uint32_t>(size) + 58);
    put_le32(head + 10, 58);
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    ok = ok && std::fwrite(info_.data(), 1, info_.size(), f) == info_.size();
    // An empty bitmap has no pixels to write: the file would lie about its size.
    ok = ok && bits_ &&
         std::fwrite(bits_.get(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    // fclose stands first so that the file is closed even after a failed write; it also flushes,
    // so its own failure counts as a failed save.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void cDIBSection::DIB_DrawDib(platform::PictureBox& box) {
    if (!surface_) return;
    // Drawing opens the drawer as a side effect, so UseDrawDib answers true until it is closed by
    // hand, by ClearUp or by a create that fails.
    drawdib_open_ = true;
    gdi::BitBlt(box.hDC(), 0, 0, box.ScaleWidth(), box.ScaleHeight(), *surface_, 0, 0);
}

void cDIBSection::DIB_DrawDib2(platform::PictureBox& box, int16_t src_top, int16_t src_left,
                               int16_t src_width, int16_t src_height) {
    if (drawing_) return;
    drawing_ = true;
    if (surface_) {
        drawdib_open_ = true;
        gdi::StretchBlt(box.hDC(), 0, 0, box.ScaleWidth(), box.ScaleHeight(), *surface_, src_left,
                        src_top, src_width, src_height);
    }
    drawing_ = false;
}

void cDIBSection::DIB_PaintPicture(gdi::Surface& lHDC, int32_t lDestLeft, int32_t lDestTop,
                                   int32_t lDestWidth, int32_t lDestHeight, int32_t lSrcLeft,
                                   int32_t lSrcTop,
                                   uint32_t /*eRop: the stretching drawer copies*/) {
    try {
        if (!surface_) return;
        drawdib_open_ = true;
        gdi::StretchBlt(lHDC, lDestLeft, lDestTop, lDestWidth < 0 ? width_ : lDestWidth,
                        lDestHeight < 0 ? height_ : lDestHeight, *surface_, lSrcLeft, lSrcTop,
                        width_, height_);
    } catch (const std::exception&) {
        platform::dialogs::MsgBox("DIB_paintpicture error", platform::dialogs::vbOKOnly);
    }
}

void cDIBSection::PaintPicture(gdi::Surface& lHDC, int32_t lDestLeft, int32_t lDestTop,
                               int32_t lDestWidth, int32_t lDestHeight, int32_t lSrcLeft,
                               int32_t lSrcTop, uint32_t eRop) {
    if (!surface_) return;
    rop_blit(lHDC, lDestLeft, lDestTop, lDestWidth < 0 ? width_ : lDestWidth,
             lDestHeight < 0 ? height_ : lDestHeight, *surface_, lSrcLeft, lSrcTop, eRop);
}

void cDIBSection::StretchPicture(platform::PictureBox& box) {
    if (!surface_) return;
    gdi::StretchBlt(box.hDC(), 0, 0, box.ScaleWidth(), box.ScaleHeight(), *surface_, 0, 0, width_,
                    height_);
}

void cDIBSection::RandomiseBits(bool bGray) {
    if (!bits_) return;
    // Seeded with the second of the day, so calls within the same second on the same size and mode
    // repeat the same noise.
    std::mt19937 rng(static_cast<uint32_t>(platform::clock::local_ms_since_midnight() / 1000));
    std::uniform_real_distribution<float> r(0.0f, 1.0f);
    const int32_t stride = BytesPerScanLine();
    for (int32_t row = 0; row < height_; ++row) {
        uint8_t* p = bits_.get() + int64_t{row} * stride;
        for (int32_t x = 0; x < width_; ++x, p += 3) {
            if (bGray) {
                p[0] = p[1] = p[2] = static_cast<uint8_t>(nearest(r(rng) * 255.0));
            } else {
                p[0] = 0;
                p[1] = static_cast<uint8_t>(nearest(r(rng) * 255.0));
                p[2] = static_cast<uint8_t>(nearest(r(rng) * 255.0));
            }
        }
    }
}

void cDIBSection::Fill_with_RGB(int64_t Fill_color) {
    // Checked before the test for pixels, so a bad colour raises the error even on an empty
    // bitmap.
    if (Fill_color < 0 || Fill_color > 16777215)
        throw platform::VbError(6, Program_File_Name() + ".cDIBSection", "Overflow");
    if (!bits_) return;
    // Splits the number by place value: 66051 = 1 x 65536 + 2 x 256 + 3 gives blue 1, green 2, red
    // 3.
    const auto blue = static_cast<uint8_t>(Fill_color / 65536);
    const auto green = static_cast<uint8_t>((Fill_color % 65536) / 256);
    const auto red = static_cast<uint8_t>(Fill_color % 256);
    const int32_t stride = BytesPerScanLine();
    // One row is built, the others are copies of it; pad bytes are left alone.
    uint8_t* first = bits_.get();
    for (int32_t x = 0; x < width_; ++x) {
        first[3 * x] = blue;
        first[3 * x + 1] = green;
        first[3 * x + 2] = red;
    }
    for (int32_t row = 1; row < height_; ++row)
        std::memcpy(bits_.get() + int64_t{row} * stride, first, static_cast<size_t>(width_) * 3);
}

// An empty source yields a black picture of the new size, not nullptr. Just the pixels are carried
// over: the frame stamps and ID_string of the copy keep their defaults.
std::unique_ptr<cDIBSection> cDIBSection::Resample(int32_t lNewHeight, int32_t lNewWidth) const {
    auto out = std::make_unique<cDIBSection>();
    if (!out->Create(lNewWidth, lNewHeight)) return nullptr;
    if (!bits_) return out;
    // Equal sizes need their own path, because the steps below would not be 1: a width of 4 would
    // give 3 / 4 and shift the columns.
    if (lNewWidth == width_ && lNewHeight == height_) {
        std::memcpy(out->bits_.get(), bits_.get(), static_cast<size_t>(SizeImage()));
        return out;
    }
    if (width_ < 2 || height_ < 2)
        throw platform::VbError(9, Program_File_Name() + ".cDIBSection", "Subscript out of range");
    // Steps in source pixels per output pixel: from width 5 to 8 the step is 4 / 8 = 0.5, and
    // output column 7 lands at 3.5, halfway between columns 3 and 4.
    const float xs = static_cast<float>(width_ - 1) / static_cast<float>(lNewWidth);
    const float ys = static_cast<float>(height_ - 1) / static_cast<float>(lNewHeight);
    const int32_t src_stride = BytesPerScanLine(), dst_stride = out->BytesPerScanLine();
    // Both stages round, so the result may differ from one rounding at the end: left 0 and 1,
    // right 1 and 1, halfway both ways, give 0 and 1, then 0.5 becomes 0, where 0.75 would have
    // become 1.
    auto lerp = [](float f, float a, float b) {
        return static_cast<float>(nearest((1.0f - f) * a + f * b));
    };
    for (int32_t y = 0; y < lNewHeight; ++y) {
        const float py = static_cast<float>(y) * ys;
        // The limit keeps row iy + 1 inside the buffer even if float rounding pushes py up to the
        // last row. Both bitmaps run bottom-up, so y needs no flip.
        const int32_t iy = std::min(static_cast<int32_t>(std::floor(py)), height_ - 2);
        const float fy = py - static_cast<float>(iy);
        const uint8_t* r0 = bits_.get() + int64_t{iy} * src_stride;
        const uint8_t* r1 = r0 + src_stride;
        uint8_t* d = out->bits_.get() + int64_t{y} * dst_stride;
        for (int32_t x = 0; x < lNewWidth; ++x) {
            const float px = static_cast<float>(x) * xs;
            const int32_t ix = std::min(static_cast<int32_t>(std::floor(px)), width_ - 2);
            const float fx = px - static_cast<float>(ix);
            for (int c = 0; c < 3; ++c) {
                const int i0 = 3 * ix + c, i1 = 3 * (ix + 1) + c;
                const float left = lerp(fy, r0[i0], r1[i0]);
                const float right = lerp(fy, r0[i1], r1[i1]);
                d[3 * x + c] =
                    static_cast<uint8_t>(std::clamp(lerp(fx, left, right), 0.0f, 255.0f));
            }
        }
    }
    return out;
}
