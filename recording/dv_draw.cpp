// Drawing DV frames and fields of the older recordings: whole frames with rotation,
// mirroring and overlay blends, a stream's de-interlaced field, a field by line doubling.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app_args.h"
#include "core/error_trap.h"
#include "core/trace.h"
#include "platform/graphics.h"
#include "platform/vb_error.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"

namespace {

namespace dv = kw::dv;
namespace gdi = platform::gdi;
namespace graphics = platform::graphics;

// Creates the picture on first use and remakes it only when its size or pixel memory does not fit.
// A fitting picture keeps its pixels, which the cached fields and the running overlay blend depend
// on.
void ensure(std::unique_ptr<cDIBSection>& pic, const char* id, int32_t w, int32_t h) {
    if (!pic) {
        pic = std::make_unique<cDIBSection>();
        pic->ID_string(id);
    }
    if (pic->Width() != w || pic->Height() != h || !pic->DIBSectionBitsPtr()) pic->Create(w, h);
}

void stretch_over(cDIBSection& pic, kw::PictureView box) {
    if (!pic.hDC()) return;
    pic.UseDrawDib(true);
    gdi::StretchBlt(box.hDC(), 0, 0, box.ScaleWidth(), box.ScaleHeight(), *pic.hDC(), 0, 0,
                    static_cast<int16_t>(pic.Width()), static_cast<int16_t>(pic.Height()));
}

// Copies from into to at to's size (stretched when the sizes differ).
void stretch_into(const cDIBSection& from, cDIBSection& to) {
    if (!from.hDC() || !to.hDC()) return;
    // Equal sizes are copied byte for byte, which avoids the stretch; otherwise GDI scales the
    // whole source over the whole target.
    if (from.Width() == to.Width() && from.Height() == to.Height()) {
        std::memcpy(to.DIBSectionBitsPtr(), from.DIBSectionBitsPtr(),
                    static_cast<size_t>(to.SizeImage()));
        return;
    }
    gdi::StretchBlt(*to.hDC(), 0, 0, to.Width(), to.Height(), *from.hDC(), 0, 0, from.Width(),
                    from.Height());
}

// Field number to frame: (field + 0.5) / 2, halves to even.
int32_t frame_of_field(int32_t field) {
    // Fields 2n - 1 and 2n both belong to frame n: field 5 gives 2.75 and field 6 gives 3.25, and
    // both round to 3. The fraction is .25 or .75 for every whole field number, so a tie does not
    // occur.
    return static_cast<int32_t>(std::nearbyint((static_cast<double>(field) + 0.5) / 2.0));
}

}  // namespace

// The counter counts attempts, failed ones included. On success out may have been remade at the
// frame's own size; on failure it is blackened, so callers can go on to draw it without looking at
// the result.
bool cls_VideoFile_handler::decode_dv(const uint8_t* frame, size_t size, cDIBSection& out) {
    ++dv_.decodes;
    if (dv_.decoder.decode(frame, size, out)) return true;
    // An undecodable frame shows black, never the frame before it.
    if (out.DIBSectionBitsPtr()) out.Fill_with_RGB(0);
    return false;
}

void cls_VideoFile_handler::make_overlay_pictures(int32_t width, int32_t height) {
    // Made once, at the size asked for (the frame size unless given); they keep it.
    if (dv_.ol_source && dv_.ol_target && dv_.ol_first) return;
    const int32_t w = width > 0 ? width : 720;
    // A height that is not given comes from the recording, and from 576 if that has none: a call
    // without arguments on a 480-line recording makes 720 x 480 pictures.
    const int32_t h = height > 0 ? height : rec_.timing.height > 0 ? rec_.timing.height : 576;
    ensure(dv_.ol_source, "obj_DIB_OL_source", w, h);
    ensure(dv_.ol_target, "obj_DIB_OL_target", w, h);
    ensure(dv_.ol_first, "obj_DIB_OL_first_frame", w, h);
}

const cDIBSection* cls_VideoFile_handler::DV_field_picture(int16_t stream) const {
    // Streams count from 1 and the array from 0. Null also comes back for a valid stream whose
    // field has not been drawn yet.
    if (stream < 1 || stream > dv::kDrawStreams) return nullptr;
    return dv_.field_pic[static_cast<size_t>(stream - 1)].get();
}

void cls_VideoFile_handler::Force_Reread_Frame() {
    // Stored frames count from 1, so 0 matches none of them and the next Draw_field_3() that gets
    // as far as the comparison decodes again.
    dv_.decoded_frame.fill(0);
}

// Maps the field to its frame, reads that frame, decodes it once per stream and separates the
// wanted field into the stream's own picture, which is then drawn upright or rotated. Since fields
// 5 and 6 share frame 3, stepping from one to the other costs no second decode.
void cls_VideoFile_handler::Draw_field_3(int32_t field, kw::PictureView box, bool, int16_t stream,
                                         bool rotate) {
    kw::trapped("Draw_field_3 of Class Module cls_AVI_handler", [&] {
        if (!rec_.file.is_open()) return;
        if (stream < 1 || stream > dv::kDrawStreams)
            throw platform::VbError(9, "Draw_field_3", "Subscript out of range");
        pos_.displayed_field = field;
        if (field <= 0) return;
        const auto idx = static_cast<size_t>(stream - 1);
        auto& field_pic = dv_.field_pic[idx];
        auto& decode_pic = dv_.decode_pic[idx];
        // The same field of the same stream is redrawn from its picture without touching the file.
        // Rotation is left out because field_pic holds the upright picture.
        if (field == dv_.last_drawn_field && stream == dv_.last_drawn_stream && !rotate &&
            field_pic) {
            stretch_over(*field_pic, box);
            box.Refresh();
            return;
        }
        pos_.eff_frameno = frame_of_field(field);
        pos_.field_to_show = (field % 2 != 0) ? 1 : 2;
        if (!Read_Frame(pos_.eff_frameno, stream)) return;
        const int32_t h = rec_.timing.ntsc ? 480 : 576;
        ensure(decode_pic, "obj_DIB_decode", 720, h);
        ensure(field_pic, "obj_DIB_field", 720, h);
        // Compares with the frame now in store, so Read_Frame() must have come first. The number
        // is kept per stream, because two streams have different pictures under one frame number.
        if (dv_.decoded_frame[idx] != Frame_in_store()) {
            size_t n = 0;
            const uint8_t* p = stream_frame(stream, n);
            dv::Check_DV_Header(p, n);
            decode_dv(p, n, *decode_pic);
            // A frame of the other system decodes at its own size.
            if (decode_pic->Height() != h) decode_pic->Create(720, h);
            dv_.decoded_frame[idx] = Frame_in_store();
        }
        // The field number is exchanged for the call: field_to_show 1 passes 2, and 2 passes 1.
        // Store_OL_Source() makes the same exchange, so the two must change together.
        graphics::deinterlaceFrame2(decode_pic->DIBSectionBitsPtr(), field_pic->DIBSectionBitsPtr(),
                                    720, h, pos_.field_to_show == 1 ? 2 : 1);
        if (rotate) {
            ensure(dv_.rotate_dst, "obj_DIB_Rotate_Target", h, 720);
            graphics::Rotate90(field_pic->DIBSectionBitsPtr(), dv_.rotate_dst->DIBSectionBitsPtr(),
                               720, h);
            int dest_w = box.ScaleWidth();
            const bool halves = Streams() == 2 && !single_stream_;
            // Two streams shown together each get half of the box. A box 721 wide gives 360.5,
            // rounded to the even 360, and stream 2 starts at x = 360.
            if (halves) dest_w = static_cast<int>(std::nearbyint(dest_w / 2.0));
            const int x = (halves && stream == 2) ? dest_w : 0;
            gdi::StretchBlt(box.hDC(), x, 0, dest_w, box.ScaleHeight(), *dv_.rotate_dst->hDC(), 0,
                            0, dv_.rotate_dst->Width(), dv_.rotate_dst->Height());
        } else {
            stretch_over(*field_pic, box);
        }
        box.Refresh();
        // Time runs from the trimmed start, where 0 stands for no trimming and counts as field 1.
        // With a start of 101, field 151 lies 50 field periods in. The subtraction is done in 64
        // bits so that it cannot overflow.
        const int32_t s = rec_.timing.trimmed_start ? rec_.timing.trimmed_start : 1;
        pos_.effective_time = static_cast<float>(static_cast<int64_t>(pos_.displayed_field) - s) *
                              static_cast<float>(rec_.timing.field_period);
        // Recorded only once the field has been drawn, so a failed read does not make the next
        // call take the shortcut above.
        dv_.last_drawn_field = field;
        dv_.last_drawn_stream = stream;
    });
}

// The first case that applies wins: preloaded bitmaps, rotation, mirroring, plain drawing, and
// last the overlay blends. Rotated and mirrored frames are thus never blended. Apart from the
// bitmaps, each case works on the frame Read_Frame() has just put in store.
void cls_VideoFile_handler::Draw_Frame(int32_t frame, kw::PictureView box, bool mirror,
                                       int16_t stream, gdi::Surface* dc, bool rotate) {
    kw::trapped("Draw_frame of Class Module cls_AVI_handler", [&] {
        Trace_String("*Draw_frame1, Frameno = " + std::to_string(frame));
        if (dv_.bitmaps_loaded) {
            if (frame < 1 || static_cast<size_t>(frame) > dv_.bitmaps.size())
                throw platform::VbError(9, "Draw_Frame", "Subscript out of range");
            // Preloaded pictures are indexed by frame - 1 and need no open file. They are copied
            // unscaled, to the box if there is one and otherwise to dc.
            const cDIBSection& pic = *dv_.bitmaps[static_cast<size_t>(frame - 1)];
            gdi::Surface* to = box ? &box.hDC() : dc;
            if (to && pic.hDC())
                gdi::BitBlt(*to, 0, 0, pic.Width(), pic.Height(), *pic.hDC(), 0, 0);
            box.Refresh();
            return;
        }
        if (!rec_.file.is_open()) return;
        // The overlay pictures take the size they are shown at.
        if (box)
            make_overlay_pictures(box.ScaleWidth(), box.ScaleHeight());
        else if (dc)
            make_overlay_pictures(dc->width(), dc->height());
        else
            make_overlay_pictures();
        if (frame == 0) frame = 1;
        pos_.displayed_frame = frame;
        if (!Read_Frame(frame, stream)) return;
        const int32_t h = rec_.timing.ntsc ? 480 : 576;
        size_t n = 0;
        const uint8_t* p = stream_frame(stream, n);
        auto paint = [&](cDIBSection& pic) {
            if (box) {
                stretch_over(pic, box);
                box.Refresh();
            } else if (dc && pic.hDC()) {
                gdi::StretchBlt(*dc, 0, 0, dc->width(), dc->height(), *pic.hDC(), 0, 0, pic.Width(),
                                pic.Height());
            }
        };
        // Decodes the frame into pic at pic's own size.
        auto decode_into = [&](cDIBSection& pic) {
            // Decoding goes through frame_pic because decode_dv() may remake its target at the
            // frame's own size. Decoding straight into an overlay picture would lose the box size
            // it was made with, and the blends need equal sizes.
            ensure(dv_.frame_pic, "obj_DIB_frame", 720, h);
            decode_dv(p, n, *dv_.frame_pic);
            stretch_into(*dv_.frame_pic, pic);
        };
        const float effective =
            static_cast<float>(Frame_in_store() - 1) * static_cast<float>(rec_.timing.frame_period);
        if (rotate) {
            ensure(dv_.rotate_src, "obj_DIB_Rotate_source", 720, h);
            decode_dv(p, n, *dv_.rotate_src);
            // Width and height change places: a 720 x 576 source needs a 576 x 720 target. The
            // size is taken from rotate_src after decoding, since that may differ from what was
            // asked for.
            ensure(dv_.rotate_dst, "obj_DIB_Rotate_Target", dv_.rotate_src->Height(),
                   dv_.rotate_src->Width());
            graphics::Rotate90(dv_.rotate_src->DIBSectionBitsPtr(),
                               dv_.rotate_dst->DIBSectionBitsPtr(), dv_.rotate_src->Width(),
                               dv_.rotate_src->Height());
            paint(*dv_.rotate_dst);
            return;
        }
        cDIBSection& target = *dv_.ol_target;
        if (pos_.flip != 0 || mirror) {
            // The flip works in place on the overlay target, so a mirrored draw replaces whatever
            // blend had built up there.
            decode_into(target);
            graphics::FlipImageRGB24(target.DIBSectionBitsPtr(), target.Width(), target.Height());
            paint(target);
            pos_.effective_time = effective;
            return;
        }
        // A negative mode draws nothing, though the frame has been read and displayed_frame
        // already names it.
        if (overlay_.mode < 0) return;
        if (overlay_.mode == 0) {
            ensure(dv_.frame_pic, "obj_DIB_frame", 720, h);
            decode_dv(p, n, *dv_.frame_pic);
            // Here a given dc goes before the box and receives the frame unscaled; paint() does
            // the reverse, preferring the box and stretching to fit.
            if (dc && dv_.frame_pic->hDC())
                gdi::BitBlt(*dc, 0, 0, dv_.frame_pic->Width(), dv_.frame_pic->Height(),
                            *dv_.frame_pic->hDC(), 0, 0);
            else
                paint(*dv_.frame_pic);
            pos_.effective_time = effective;
            return;
        }
        // Frame 1 restarts a blend: the target becomes that frame alone and the background is
        // taken anew. Later frames are blended into what the target already holds, so the result
        // depends on the frames drawn before.
        if (Frame_in_store() == 1) {
            decode_into(target);
            // The first frame is the still background of the blends.
            Read_ff();
        } else {
            cDIBSection& source = *dv_.ol_source;
            decode_into(source);
            // The blend calls get one width and height for all pictures, so they run only when the
            // image sizes agree. Otherwise the target is painted as it stands, as it is for a mode
            // with no branch here, such as 1.
            if (source.SizeImage() == target.SizeImage() &&
                dv_.ol_first->SizeImage() == target.SizeImage()) {
                const int32_t w = target.Width(), th = target.Height();
                if (overlay_.mode == 2)
                    graphics::LBlend(source.DIBSectionBitsPtr(), target.DIBSectionBitsPtr(), w, th,
                                     1);
                else if (overlay_.mode == 3)
                    graphics::LBlend(source.DIBSectionBitsPtr(), target.DIBSectionBitsPtr(), w, th,
                                     2);
                else if (overlay_.mode == 4)
                    graphics::ABlend(source.DIBSectionBitsPtr(), target.DIBSectionBitsPtr(),
                                     dv_.ol_first->DIBSectionBitsPtr(), w, th,
                                     overlay_.blend_factor);
            }
        }
        paint(target);
        pos_.effective_time = effective;
    });
}

void cls_VideoFile_handler::Clear_Bitmaps() {
    dv_.bitmaps.clear();
    dv_.bitmaps_loaded = false;
}

void cls_VideoFile_handler::Read_In_Bitmaps() {
    // The flag has to be down before the loop and may rise only after it: with bitmaps_loaded set,
    // Draw_Frame() would copy from the list being filled instead of decoding.
    Clear_Bitmaps();
    const int32_t frames = Num_Frames();
    for (int32_t n = 1; n <= frames; ++n) {
        auto pic = std::make_unique<cDIBSection>();
        pic->Create(Width(), Height());
        if (pic->hDC()) Draw_Frame(n, nullptr, false, 1, pic->hDC(), false);
        // A picture without a device context is stored too, so that frame n stays at index n - 1.
        dv_.bitmaps.push_back(std::move(pic));
    }
    dv_.bitmaps_loaded = true;
}

// Shows one field at full height by writing each of its rows twice. Unlike Draw_field_3() it
// decodes on every new field, and it keeps its result in line_field for a repeated call.
void cls_VideoFile_handler::Draw_Field(int32_t field, kw::PictureView box, bool reversed,
                                       int16_t stream) {
    try {
        if (field <= 0 || !rec_.file.is_open()) return;
        // The same field again shows the same picture: stretched over the box as drawn.
        if (field == dv_.last_drawn_field && stream == dv_.last_drawn_stream && dv_.line_field) {
            stretch_over(*dv_.line_field, box);
            box.Refresh();
            return;
        }
        pos_.eff_frameno = frame_of_field(field);
        int show = (field % 2 != 0) ? 1 : 2;
        pos_.field_to_show = show;
        if (!Read_Frame(pos_.eff_frameno, stream)) return;
        const int32_t h = rec_.timing.ntsc ? 480 : 576;
        ensure(dv_.frame_pic, "obj_DIB_frame", 720, h);
        size_t n = dv_or_none().frame_valid;
        const uint8_t* p = dv_or_none().frame.data();
        // For AVI the bytes are those of the chunk just read, not the DV store, so address and
        // length are both replaced.
        if (avi_if()) p = stream_frame(1, n);
        decode_dv(p, n, *dv_.frame_pic);
        // Only the rows copied change; field_to_show keeps the value that follows from the field
        // number.
        if (reversed) show = show == 1 ? 2 : 1;
        cDIBSection& src = *dv_.frame_pic;
        ensure(dv_.line_field, "obj_DIB_line_field", src.Width(), src.Height());
        const int32_t fh = src.Height();
        const auto stride = static_cast<size_t>(graphics::row_bytes(src.Width()));
        const uint8_t* from = src.DIBSectionBitsPtr();
        uint8_t* to = dv_.line_field->DIBSectionBitsPtr();
        // Rows counted from the top; the bitmaps keep them bottom-up.
        auto row = [&](uint8_t* base, int32_t i) {
            return base + static_cast<size_t>(fh - 1 - i) * stride;
        };
        // With show at 1, row 1 fills rows 1 and 2, row 3 fills 3 and 4, and so on. In a 576-row
        // picture the last source row is 575, which has no row below it; the test on i + 1 keeps
        // the second copy inside the bitmap.
        for (int32_t i = show; i < fh; i += 2) {
            std::memcpy(row(to, i), row(const_cast<uint8_t*>(from), i), stride);
            if (i + 1 < fh) std::memcpy(row(to, i + 1), row(const_cast<uint8_t*>(from), i), stride);
        }
        stretch_over(*dv_.line_field, box);
        box.Refresh();
        dv_.last_drawn_field = field;
        dv_.last_drawn_stream = stream;
    } catch (...) {
        // Drawing by line doubling keeps quiet about its failures.
    }
}

// Reads no frame. Rotated and DV fields come from pictures that Draw_field_3() left behind, the
// upright one being stream 1's; without such a picture only the refresh happens. Other recordings
// decode the stored frame again.
void cls_VideoFile_handler::Refresh_field(kw::PictureView box, bool rotate) {
    if (rotate) {
        if (dv_.rotate_dst) stretch_over(*dv_.rotate_dst, box);
    } else if (is_DV()) {
        if (dv_.field_pic[0]) stretch_over(*dv_.field_pic[0], box);
    } else {
        Blit_Frame(box.hDC(), box.ScaleWidth(), box.ScaleHeight());
    }
    box.Refresh();
}

// Draws the frame already in store, stretched to the given size, without reading from the file.
// With nothing in store the surface is left as it was.
void cls_VideoFile_handler::Blit_Frame(gdi::Surface& dc, int32_t width, int32_t height) {
    if (Frame_in_store() == 0) return;
    size_t n = 0;
    const uint8_t* p = stream_frame(current_stream(), n);
    ensure(dv_.frame_pic, "obj_DIB_frame", 720, rec_.timing.ntsc ? 480 : 576);
    decode_dv(p, n, *dv_.frame_pic);
    if (!dv_.frame_pic->hDC()) return;
    gdi::StretchBlt(dc, 0, 0, width, height, *dv_.frame_pic->hDC(), 0, 0, dv_.frame_pic->Width(),
                    dv_.frame_pic->Height());
}

void cls_VideoFile_handler::Refresh_frame(int16_t, kw::PictureView box) {
    kw::trapped("Refresh_frame of Class Module cls_AVI_handler", [&] {
        if (overlay_.mode > 0) {
            // A blend is built up over several frames and cannot be redone from the one in store,
            // so the finished target is shown again.
            if (dv_.ol_target) stretch_over(*dv_.ol_target, box);
        } else if (Frame_in_store() > 0) {
            size_t n = 0;
            const uint8_t* p = stream_frame(current_stream(), n);
            ensure(dv_.frame_pic, "obj_DIB_frame", 720, rec_.timing.ntsc ? 480 : 576);
            // The fault flag is raised only in a development run, and a later good decode here
            // does not lower it.
            if (!decode_dv(p, n, *dv_.frame_pic) && kw::app_args().development_run)
                dv::g_DV_Header_Fault = true;
            stretch_over(*dv_.frame_pic, box);
        }
        box.Refresh();
    });
}

// Pan values are source pixels at 1:1: a pan of 100, 50 puts that frame pixel in the box's top
// left corner.
void cls_VideoFile_handler::Draw_Panned_frame(int32_t frame, kw::PictureView box, int16_t pan_x,
                                              int16_t pan_y) {
    if (!Read_Frame(frame, 1)) return;
    size_t n = 0;
    const uint8_t* p = stream_frame(1, n);
    ensure(dv_.frame_pic, "obj_DIB_frame", 720, rec_.timing.ntsc ? 480 : 576);
    decode_dv(p, n, *dv_.frame_pic);
    if (!dv_.frame_pic->hDC()) return;
    // Unscaled: the part of the frame under the box, from the pan point.
    gdi::BitBlt(box.hDC(), 0, 0, box.ScaleWidth(), box.ScaleHeight(), *dv_.frame_pic->hDC(), pan_x,
                pan_y);
    box.Refresh();
}

// Puts frame 1 of stream 1 in store and overwrites frame_pic. Draw_Frame() calls it only for frame
// 1, after its own picture has been copied to the target; a caller working on another frame has to
// read that one again.
void cls_VideoFile_handler::Read_ff() {
    if (!dv_.ol_first || !dv_.ol_first->hDC()) return;
    if (!Read_Frame(1, 1)) return;
    size_t n = 0;
    const uint8_t* p = stream_frame(1, n);
    ensure(dv_.frame_pic, "obj_DIB_frame", 720, rec_.timing.ntsc ? 480 : 576);
    decode_dv(p, n, *dv_.frame_pic);
    stretch_into(*dv_.frame_pic, *dv_.ol_first);
}

void cls_VideoFile_handler::Store_OL_Source() {
    if (!dv_.ol_source || !dv_.ol_target || !dv_.ol_first) {
        Trace_String("Store_OL_source create DIB:s");
        make_overlay_pictures();
    }
    // Every recording drawn here is DV: the first frame is stream 1's shown field.
    const auto& decoded = dv_.decode_pic[0];
    if (!decoded || !decoded->DIBSectionBitsPtr()) return;
    Trace_String("Store_OL_source deinterlaceFrame2");
    // The background takes the decoded size, which may differ from that of the other overlay
    // pictures; the blends compare sizes for this reason.
    dv_.ol_first->Create(decoded->Width(), decoded->Height());
    graphics::deinterlaceFrame2(decoded->DIBSectionBitsPtr(), dv_.ol_first->DIBSectionBitsPtr(),
                                decoded->Width(), decoded->Height(),
                                pos_.field_to_show == 1 ? 2 : 1);
}

// Decodes straight into the chosen picture, which may therefore change from its shown size to the
// frame's own. The names must match exactly; any other text only reads the frame.
void cls_VideoFile_handler::Store_frame(int32_t frame, const std::string& which) {
    make_overlay_pictures();
    if (!rec_.file.is_open()) return;
    if (frame == 0) frame = 1;
    if (!Read_Frame(frame, 1)) return;
    size_t n = 0;
    const uint8_t* p = stream_frame(1, n);
    if (which == "source")
        decode_dv(p, n, *dv_.ol_source);
    else if (which == "target")
        decode_dv(p, n, *dv_.ol_target);
}

void cls_VideoFile_handler::Restore_target(int32_t frame) {
    make_overlay_pictures();
    if (!Read_Frame(frame, 1)) return;
    size_t n = 0;
    const uint8_t* p = stream_frame(1, n);
    decode_dv(p, n, *dv_.ol_target);
}

void cls_VideoFile_handler::Reset_Overlay(kw::PictureView box) {
    if (overlay_.mode == 0 || Frame_in_store() == 0) return;
    make_overlay_pictures();
    size_t n = 0;
    const uint8_t* p = stream_frame(current_stream(), n);
    ensure(dv_.frame_pic, "obj_DIB_frame", 720, rec_.timing.ntsc ? 480 : 576);
    decode_dv(p, n, *dv_.frame_pic);
    // Mode 4 blends against the first-frame picture, so the stored frame becomes the new
    // background and the target keeps its blend. The other modes start over from a target holding
    // just this frame.
    stretch_into(*dv_.frame_pic, overlay_.mode == 4 ? *dv_.ol_first : *dv_.ol_target);
    stretch_over(*dv_.ol_target, box);
    box.Refresh();
}

void cls_VideoFile_handler::Fill_PBox(kw::PictureView box) {
    gdi::FillRect(box.hDC(), 0, 0, box.ScaleWidth(), box.ScaleHeight(), gdi::RGB(0, 0, 0));
    box.Refresh();
}

// Blends the current field picture into the overlay target, with the first frame as background.
// For DV that picture is used as it stands; for other formats the stored frame is first drawn into
// it at the recording's size.
void cls_VideoFile_handler::A_Blend(kw::PictureView box) {
    kw::trapped("A_Blend of Class Module cls_AVI_handler", [&] {
        pics_.make();
        make_overlay_pictures();
        cDIBSection& shown = field_picture();
        if (!is_DV() && rec_.timing.width > 0 && rec_.timing.height > 0) {
            shown.Create(rec_.timing.width, rec_.timing.height);
            if (shown.hDC()) Blit_Frame(*shown.hDC(), shown.Width(), shown.Height());
        }
        cDIBSection& target = *dv_.ol_target;
        const cDIBSection& first = *dv_.ol_first;
        const cDIBSection& source = *dv_.ol_source;
        // The blend reads and writes every picture at the overlay source's size: pictures
        // of another size are not blended, never read past.
        const int64_t image = source.SizeImage();
        // The byte count alone does not settle the shape: 720 x 576 and 576 x 720 at 24 bits both
        // take 1,244,160 bytes. The width test tells such a turned picture apart.
        if (image > 0 && shown.SizeImage() == image && target.SizeImage() == image &&
            first.SizeImage() == image && shown.Width() == source.Width())
            graphics::ABlend(shown.DIBSectionBitsPtr(), target.DIBSectionBitsPtr(),
                             first.DIBSectionBitsPtr(), source.Width(), source.Height(),
                             overlay_.blend_factor);
        // The target is shown even when no blend took place. Without a box only the target is
        // updated, ready for a later draw.
        if (box) {
            stretch_over(target, box);
            box.Refresh();
        }
    });
}
