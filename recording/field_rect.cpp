// A rectangle of a shown field decoded on its own (read_field_rect): only the MCUs of
// the rectangle's columns and of the frame rows its field rows come from are decoded;
// the entropy data of the others is stepped over, and rows below are never read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "capture/dib_section.h"
#include "core/globals.h"
#include "platform/jpeg_cut.h"
#include "platform/video_convert.h"
#include "recording/video_file_handler.h"

namespace kw::rec {

struct FieldRectCache {
    platform::video::MjpegRectDecoder decoder;
    platform::video::JpegCutter cutter;
    std::vector<uint8_t> jpeg, cut;
    // The frame rectangle last decoded: sample, columns [x, x + w), rows [y, y + h)
    // counted from the top, top-down rows of 3 * w bytes.
    int32_t sample = 0;
    PictureRect frame;
    std::vector<uint8_t> pixels;
};

}  // namespace kw::rec

namespace {

// The frame row (from the top) that row y of the field picture shows, as
// deinterlaceFrame2 builds it: field 1 keeps the odd rows (the top row takes row 1),
// field 2 the even ones; each kept row also fills the row below it.
int32_t frame_row(int32_t y, bool field_two, int32_t height) {
    if (field_two) return y - (y & 1);
    if (y == 0) return height > 1 ? 1 : 0;
    return y - ((y & 1) ? 0 : 1);
}

bool contains(const kw::rec::PictureRect& outer, const kw::rec::PictureRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

}  // namespace

bool cls_VideoFile_handler::read_field_rect(int32_t field, const kw::rec::PictureRect& want,
                                            kw::rec::FieldRectPixels& out) {
    // Only a QX3 recording open for reading has JPEG records to decode from.
    kw::rec::Qx3Reader* reader = qx3_if();
    if (!rec_.file.is_open() || !reader || reader->raw()) return false;
    kw::rec::Qx3Reader& r = *reader;
    pics_.make();
    const int32_t W = pics_.field->Width(), H = pics_.field->Height();
    if (W <= 0 || H <= 0) return false;
    const bool turned = r.rotated;
    if (turned && !holds_turned(*pics_.turn_target, *pics_.field)) return false;

    const int32_t frame = static_cast<int32_t>(std::floor(field / 2.0 + 0.5));
    Read_RGB_sample(frame, false);
    if (g_Sample_Read_Failed || r.damaged || r.held <= 0) return false;
    const int32_t n = r.held;
    const bool field_two = field % 2 == 0;

    // The rectangle within the shown picture, and the field rectangle it shows: a turned
    // picture's (X, Y) is the field's (Y, H - 1 - X).
    out.width = turned ? H : W;
    out.height = turned ? W : H;
    const int32_t x0 = std::max(want.x, 0), y0 = std::max(want.y, 0);
    const int32_t x1 = std::min<int64_t>(int64_t{want.x} + want.w, out.width);
    const int32_t y1 = std::min<int64_t>(int64_t{want.y} + want.h, out.height);
    if (x1 <= x0 || y1 <= y0) {
        out.rect = {};
        out.bgr.clear();
        return true;
    }
    out.rect = {x0, y0, x1 - x0, y1 - y0};
    const kw::rec::PictureRect in_field =
        turned ? kw::rec::PictureRect{y0, H - x1, y1 - y0, x1 - x0} : out.rect;
    // Frame rows of either field of those rows, so the frame's other field finds them too.
    const int32_t top = std::max(0, in_field.y - 1);
    const int32_t bottom =
        std::min(H - 1, std::max(in_field.y + in_field.h - 1, std::min(1, H - 1)));
    const kw::rec::PictureRect need{in_field.x, top, in_field.w, bottom - top + 1};

    if (!r.field_rect) r.field_rect = std::make_shared<kw::rec::FieldRectCache>();
    kw::rec::FieldRectCache& c = *r.field_rect;
    // Where the rows come from: the frame picture when this sample is decoded there,
    // else the rectangle decoded before for it, else a new decode.
    const uint8_t* base = nullptr;
    std::ptrdiff_t step = 0;  // from one frame row (from the top) to the next
    int32_t base_x = 0, base_y = 0;
    if (r.held_decoded && pics_.frame->Width() == W && pics_.frame->Height() == H &&
        r.frame_pixels == pics_.frame->DIBSectionBitsPtr()) {
        step = -static_cast<std::ptrdiff_t>(pics_.frame->BytesPerScanLine());
        base = pics_.frame->DIBSectionBitsPtr() + static_cast<size_t>(H - 1) * -step;
    } else {
        if (c.sample != n || !contains(c.frame, need)) {
            c.sample = 0;
            const int64_t at =
                RGB_video_adress(n) + static_cast<int64_t>(kw::qx3::kRecordDataOffset);
            c.jpeg.resize(static_cast<size_t>(r.sample.jpeg_size));
            rec_.file.seek(at);
            if (rec_.file.read(c.jpeg.data(), c.jpeg.size()) != c.jpeg.size()) return false;
            c.pixels.resize(static_cast<size_t>(need.w) * 3 * static_cast<size_t>(need.h));
            std::string error;
            // The MCUs around the rectangle on their own where the frame can be cut so,
            // else the frame itself, cropped.
            platform::video::JpegCutter::Placement place;
            const bool cut = c.cutter.cut(c.jpeg.data(), c.jpeg.size(), need.x, need.y, need.w,
                                          need.h, c.cut, place) &&
                             c.decoder.decode(c.cut.data(), c.cut.size(), place.width, place.height,
                                              need.x - place.x, need.y - place.y, need.w, need.h,
                                              c.pixels.data(), need.w * 3, error);
            if (!cut && !c.decoder.decode(c.jpeg.data(), c.jpeg.size(), W, H, need.x, need.y,
                                          need.w, need.h, c.pixels.data(), need.w * 3, error))
                return false;
            c.sample = n;
            c.frame = need;
        }
        base = c.pixels.data();
        step = c.frame.w * 3;
        base_x = c.frame.x;
        base_y = c.frame.y;
    }

    out.bgr.resize(static_cast<size_t>(out.rect.w) * 3 * static_cast<size_t>(out.rect.h));
    uint8_t* o = out.bgr.data();
    for (int32_t Y = y0; Y < y1; ++Y)
        for (int32_t X = x0; X < x1; ++X, o += 3) {
            const int32_t fx = turned ? Y : X, fy = turned ? H - 1 - X : Y;
            const int32_t row = frame_row(fy, field_two, H);
            std::memcpy(o, base + (row - base_y) * step + 3 * (fx - base_x), 3);
        }
    return true;
}
