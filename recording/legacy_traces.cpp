// Trace coordinates that legacy DV frames carry in their frame data, and the rewrite of
// a frame read from a QX1/QX2 recording.
#include <algorithm>
#include <cstring>

#include "core/time_utils.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

namespace dv = kw::dv;

constexpr int16_t kTraceMark = 87;

[[noreturn]] void bounds(const char* where) {
    throw platform::VbError(9, where, "Subscript out of range");
}

// Byte offset of x(field, channel) in the record; y lies 40 bytes further.
size_t coord_at(int field, int channel, const char* where) {
    // After 8 leading bytes the record holds x as 16-bit values, two per channel, one for each
    // field. Field 2 of channel 3 gives 8 + 8 + 2 = 18 for x, so its y is at 58. A field or
    // channel out of range raises error 9 before an offset is formed.
    if (field < 1 || field > 2 || channel < 1 || channel > dv::kTraceChannels) bounds(where);
    return 8 + 4 * static_cast<size_t>(channel - 1) + 2 * static_cast<size_t>(field - 1);
}

[[noreturn]] void no_whole_frame() {
    throw platform::VbError(5, "Update_Trace_Data", "No whole frame is held");
}

}  // namespace

void cls_VideoFile_handler::Get_Current_Trace_data(int32_t frame) {
    if (auto* f = dv_frames()) f->current_trace(frame);
}

// The field comes from pos_.field_to_show, which starts at 0; while it is neither 1 nor 2,
// coord_at raises error 9.
int16_t cls_VideoFile_handler::Trace_X(int16_t channel) const {
    return dv::get16(dv_or_none().trace.data() + coord_at(pos_.field_to_show, channel, "Trace_X"));
}

int16_t cls_VideoFile_handler::Trace_Y(int16_t channel) const {
    return dv::get16(dv_or_none().trace.data() + coord_at(pos_.field_to_show, channel, "Trace_Y") +
                     40);
}

void cls_VideoFile_handler::put_trace_record_into_frame() {
    auto* f = dv_frames();
    if (!f) no_whole_frame();
    // The record goes into the held frame first, because Rewrite_DV_frame takes no record and
    // sends back the frame itself.
    f->put_trace_into_frame();
    Rewrite_DV_frame();
}

void cls_VideoFile_handler::Update_Trace_Data(int16_t channel, int16_t x, int16_t y) {
    // Checked before anything changes.
    const size_t at = coord_at(pos_.field_to_show, channel, "Update_Trace_Data");
    auto* f = dv_frames();
    if (!f || !f->holds_whole_trace()) no_whole_frame();
    // The copy lets a failed rewrite put the record in memory back as it was before the error goes
    // on to the caller.
    const dv::TraceRecord before = f->trace;
    std::memset(f->trace.data(), 0, 4);
    std::memcpy(f->trace.data(), "QXTD", 4);
    dv::put16(f->trace.data() + 4, kTraceMark);
    dv::put16(f->trace.data() + at, x);
    dv::put16(f->trace.data() + at + 40, y);
    try {
        put_trace_record_into_frame();
    } catch (...) {
        f->trace = before;
        throw;
    }
}

void cls_VideoFile_handler::Clear_Trace_Data() {
    auto* f = dv_frames();
    if (!f) no_whole_frame();
    const dv::TraceRecord before = f->trace;
    // The first 8 bytes stay, where Update_Trace_Data puts the tag and mark; the coordinates of
    // both fields go to zero for every channel.
    std::fill(f->trace.begin() + 8, f->trace.end(), uint8_t{0});
    try {
        put_trace_record_into_frame();
    } catch (...) {
        f->trace = before;
        throw;
    }
}

void cls_VideoFile_handler::Clear_all_Traces() {
    for (int32_t n = 1; n <= rec_.timing.num_frames; ++n) {
        // Clear_Trace_Data works on the held frame, so each frame must be read first. The first
        // one that can't be read ends the run, with the earlier ones already rewritten.
        if (!Read_Frame(n, 1)) break;
        Clear_Trace_Data();
    }
}

void cls_VideoFile_handler::Read_Trace_Data() {
    if (auto* f = dv_frames()) f->read_trace();
}

void cls_VideoFile_handler::Read_Trace_Array() {
    auto* f = dv_frames();
    if (!rec_.file.is_open() || !f) return;
    // One zeroed entry for each frame, though at most 50 are read below: with 120 frames, entries
    // 0 to 49 are filled and 50 to 119 stay zero.
    f->trace_array.assign(static_cast<size_t>(std::max(rec_.timing.num_frames, 0)),
                          dv::TraceRecord{});
    // The first 50 frames, and never past the recording's own.
    const int32_t last = std::min(50, rec_.timing.num_frames);
    for (int32_t n = 1; n <= last; ++n) {
        if (!Read_Frame(n, 1)) break;
        f->read_trace();
        f->trace_array[static_cast<size_t>(n - 1)] = f->trace_read;
    }
}

void cls_VideoFile_handler::Trace_Array_Coords(int16_t channel, int32_t field, int16_t& x,
                                               int16_t& y) const {
    const int32_t frame = Frame_Of_Field(field);
    const size_t at = coord_at(Field_Parity(field), channel, "Trace_Array_Coords");
    const auto& array = dv_or_none().trace_array;
    // Frame 1 is entry 0. While the array is empty, every frame is out of range.
    if (frame < 1 || static_cast<size_t>(frame) > array.size()) bounds("Trace_Array_Coords");
    const auto& r = array[static_cast<size_t>(frame - 1)];
    x = dv::get16(r.data() + at);
    y = dv::get16(r.data() + at + 40);
}

void cls_VideoFile_handler::Clear_in_Store() {
    if (auto* f = dv_frames()) f->frame_in_store = 0;
    if (auto* a = std::get_if<kw::rec::AviFile>(&format_)) a->forget_frame();
    dv_.last_drawn_field = 0;
    Force_Reread_Frame();
}

void cls_VideoFile_handler::Rewrite_DV_frame() {
    if (is_avi()) {
        // An AVI name without an AviFile behind it writes nothing.
        if (auto* a = std::get_if<kw::rec::AviFile>(&format_)) a->rewrite_frame();
        return;
    }
    // Only a QX1/QX2 frame that was read whole goes back, over its own bytes.
    if (qx_is_open()) qx_if()->rewrite_frame();
}
