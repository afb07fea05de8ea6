#pragma once
// The in-memory picture: a 24-bit device-independent bitmap with a drawing surface of
// its own. Layout (the JPEG codec, the capture object and the recordings address the
// bytes directly): blue, green, red; rows bottom-up; each row padded to 4 bytes.
// The surface draws straight into the bitmap's memory (a QImage over it, no copy).
#include <QImage>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/gdi.h"

namespace platform {
class PictureBox;
}

// Raster operations of the blits.
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCPAINT = 0x00EE0086;
constexpr uint32_t SRCAND = 0x008800C6;
constexpr uint32_t SRCINVERT = 0x00660046;
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;

class cDIBSection {
  public:
    cDIBSection() = default;
    ~cDIBSection() { ClearUp(); }
    cDIBSection(const cDIBSection&) = delete;
    cDIBSection& operator=(const cDIBSection&) = delete;

    // Frame stamps: frame counter, local ms since midnight, PC millisecond tick.
    void Capture_events(int32_t v) { capture_events_ = v; }
    int32_t Capture_events() const { return capture_events_; }
    void Capture_Local(int32_t v) { capture_local_ = v; }
    int32_t Capture_Local() const { return capture_local_; }
    void Capture_Mill(int32_t v) { capture_mill_ = v; }
    int32_t Capture_Mill() const { return capture_mill_; }
    // The bitmap's role, set by its owner (for traces).
    void ID_string(const std::string& id) { id_ = id; }
    const std::string& ID_string() const { return id_; }

    // Whether the stretching drawer is open; True opens it, False closes it.
    bool UseDrawDib() const { return drawdib_open_; }
    void UseDrawDib(bool use) { drawdib_open_ = use; }

    // (Re)creates the bitmap, black. False (and the bitmap empty) when the size is not
    // positive, too large for 32-bit sizes, or the memory cannot be had.
    bool Create(int32_t lWidth, int32_t lHeight);
    // Create against a drawing surface: every surface here is compatible with the
    // bitmap, so lHDC is not consulted. hDib receives the new section (nullptr when none
    // was created).
    bool CreateDIB(const platform::gdi::Surface* lHDC, int32_t lWidth, int32_t lHeight,
                   const QImage*& hDib);
    // Creates the bitmap at the picture's size and copies the picture into it.
    void CreateFromPicture(const QImage& picThis);
    // Frees the pixels and the surface; the bitmap becomes empty (its size is kept).
    void ClearUp();

    int32_t BytesPerScanLine() const;
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t SizeImage() const;
    // The 40-byte information header with the zero colour entry behind it (44 bytes).
    const uint8_t* pBitmapInfo() const { return info_.data(); }
    const uint8_t* Addr_InfoHeader() const { return info_.data(); }
    int16_t BitCount() const { return 24; }
    int16_t ClrImportant() const { return 0; }
    int16_t ClrUsed() const { return 0; }
    int32_t Compression() const { return 0; }
    int16_t Planes() const { return 1; }
    int32_t SizeInfoHeader() const { return 40; }
    int32_t XPelsPerMeter() const { return 0; }
    int32_t YPelsPerMeter() const { return 0; }

    // Mean of blue + green + red over every fifth row and column (0 when empty).
    int16_t Image_Brightness() const;
    // Mean distance of those samples from their rounded mean.
    int16_t Image_Contrast() const;
    // 0.59 green + 0.30 red + 0.11 blue at column x, y rows below the top (0 outside).
    float Pixel_Luminance(int32_t x, int32_t y) const;

    // Copies a rectangle of src (negative width or height: this bitmap's) to 0, 0.
    void LoadPictureBlt(const platform::gdi::Surface& src, int32_t lSrcLeft = 0,
                        int32_t lSrcTop = 0, int32_t lSrcWidth = -1, int32_t lSrcHeight = -1,
                        uint32_t eRop = SRCCOPY);
    // Writes a BMP file (pixels at offset 58). Raises error 17 when the file cannot be
    // created; False when a write fails (the partial file stays).
    bool SavePicture(const std::string& sFileName);

    // Draws the part of the bitmap that fits the box, unscaled, at the box's top left.
    void DIB_DrawDib(platform::PictureBox& box);
    // Stretches the rectangle (top before left) over the whole box; a call made while
    // one is drawing returns at once.
    void DIB_DrawDib2(platform::PictureBox& box, int16_t src_top, int16_t src_left,
                      int16_t src_width, int16_t src_height);
    // Stretches the whole bitmap (from lSrcLeft, lSrcTop) into the rectangle of lHDC;
    // negative width or height: the bitmap's own. Errors show "DIB_paintpicture error".
    void DIB_PaintPicture(platform::gdi::Surface& lHDC, int32_t lDestLeft = 0, int32_t lDestTop = 0,
                          int32_t lDestWidth = -1, int32_t lDestHeight = -1, int32_t lSrcLeft = 0,
                          int32_t lSrcTop = 0, uint32_t eRop = SRCCOPY);
    // Copies the bitmap from lSrcLeft, lSrcTop unscaled into lHDC with the raster
    // operation; negative width or height: the bitmap's own.
    void PaintPicture(platform::gdi::Surface& lHDC, int32_t lDestLeft = 0, int32_t lDestTop = 0,
                      int32_t lDestWidth = -1, int32_t lDestHeight = -1, int32_t lSrcLeft = 0,
                      int32_t lSrcTop = 0, uint32_t eRop = SRCCOPY);
    // Stretches the whole bitmap over the whole box.
    void StretchPicture(platform::PictureBox& box);

    // The drawing surface (coordinates top-down), or nullptr while empty. A copy of its
    // QImage kept elsewhere (the clipboard, a pixmap) would make the next drawing detach
    // from the bitmap's memory; hDC() re-binds the image to the memory first. Valid,
    // like the pixel address, until the next Create or ClearUp.
    platform::gdi::Surface* hDC();
    const platform::gdi::Surface* hDC() const { return surface_ ? &*surface_ : nullptr; }
    // The section: the image over the bitmap's memory, or nullptr while empty.
    const QImage* hDib() const { return bits_ && image_ ? &*image_ : nullptr; }
    // First pixel byte (the bottom row), or nullptr while empty.
    uint8_t* DIBSectionBitsPtr() { return bits_.get(); }
    const uint8_t* DIBSectionBitsPtr() const { return bits_.get(); }

    // Noise: grey (one value in all three bytes) or green and red with blue 0.
    void RandomiseBits(bool bGray);
    // Every pixel gets the colour (red in the lowest byte); pad bytes stay. Values
    // outside 0..16777215 raise the overflow error (6).
    void Fill_with_RGB(int64_t Fill_color);
    // A bilinear resampled copy (height first), or nullptr when it cannot be created.
    // Resizing needs a source of at least 2 x 2 pixels, else error 9 is raised.
    std::unique_ptr<cDIBSection> Resample(int32_t lNewHeight, int32_t lNewWidth) const;

    // Creates without clearing when the memory can be reused: for a caller that
    // overwrites every pixel at once (the JPEG decoder).
    bool create_for_overwrite(int32_t width, int32_t height);

  private:
    bool create(int32_t width, int32_t height, bool clear);
    void fill_info(int32_t width, int32_t height);

    std::unique_ptr<uint8_t[]> bits_;
    size_t capacity_ = 0;  // bytes held by bits_, kept across a re-create of that size
    std::optional<QImage> image_;
    std::optional<platform::gdi::Surface> surface_;
    std::array<uint8_t, 44> info_{};
    int32_t width_ = 0, height_ = 0;
    bool drawdib_open_ = false;
    bool drawing_ = false;  // DIB_DrawDib2 in progress
    std::string id_;
    int32_t capture_events_ = 0, capture_local_ = 0, capture_mill_ = 0;
};

// Whether target can take pic turned by Rotate90: both have pixels and target is pic's
// shape with width and height exchanged. Image sizes are no test of that: each row is
// padded to 4 bytes, so a picture and its turn differ in size whenever a side x 3 is not
// a multiple of 4, and equal sizes would let a bitmap of another shape through.
inline bool holds_turned(const cDIBSection& target, const cDIBSection& pic) {
    return pic.DIBSectionBitsPtr() && target.DIBSectionBitsPtr() &&
           target.Width() == pic.Height() && target.Height() == pic.Width();
}
