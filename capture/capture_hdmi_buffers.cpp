// The capture object's buffered path, taken when direct compression is off: frames
// stored into g_Frame_Collection linearly, then over a circle of MaxFrames frames.
#include <algorithm>

#include "capture/capture_hdmi.h"
#include "capture/capture_hdmi_internal.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/trace.h"
#include "platform/vb_error.h"

using kw::capture_hdmi::bool_text;

// Keeps captured frames in memory and hands back the address of one by its number. MaxFrames sets
// the limit and restarts the counters; Store_HDMI_Buffer then appends a frame per call until the
// limit, after which it overwrites from the first slot, unless post_linear keeps it appending.
// store_.position is the 1-based slot written last, and the lookup methods use it to turn a frame
// number into a slot. The frames sit in a global collection, so clearing it here affects every
// other user of it.
void cls_Capture_HDMI::MaxFrames(int32_t n) {
    Trace_String("*cls_Capture MaxFrames, index = " + std::to_string(index_) +
                 " ID_string = " + id_ + " Maxframes = " + std::to_string(n));
    try {
        // Widened before multiplying, so a large count cannot wrap in 32 bits and slip past the
        // limit test.
        const int64_t bytes = static_cast<int64_t>(n) * crop_.bytes + 1;
        // The owner holds one frame; a count from elsewhere must not ask for gigabytes.
        if (n < 0 || bytes > (int64_t{1} << 31))
            throw platform::VbError(6, "cls_Capture_HDMI", "Overflow");
        // Reached only by an accepted count; a refused one leaves the earlier limit, buffer and
        // counters as they were.
        store_.highest_object = 0;
        store_.linear.assign(static_cast<size_t>(bytes), 0);
        store_.max_frames = n;
        store_.buffer_filled = false;
        store_.position = 0;
    } catch (const platform::VbError& e) {
        QXZ_Error_Handler(e.description(), e.number(), 0, "maxframes of Class Module cls_Capture");
    }
}

void cls_Capture_HDMI::Post_linear(bool v) {
    Trace_String("Post_linear " + bool_text(v));
    store_.post_linear = v;
}

int32_t cls_Capture_HDMI::Buff_Num() const {
    return static_cast<int32_t>(g_Frame_Collection.size());
}

void cls_Capture_HDMI::Clear_Buffers() {
    store_.position = 0;
    Clear_HDMI_Buffer();
}

void cls_Capture_HDMI::Clear_HDMI_Buffer() {
    Trace_String("*Clear_Linear_Buffer");
    g_Frame_Collection.clear();
}

void cls_Capture_HDMI::Clear_Collections() {
    g_Frame_Collection.clear();
    store_.position = 0;
    store_.buffer_filled = false;
}

int32_t cls_Capture_HDMI::Effective_Video_Object(int32_t Wanted_Frame) const {
    if (Wanted_Frame > store_.max_frames) return Wanted_Frame;
    // Once the circle is full, the slot after position holds the oldest frame. With max_frames 100
    // and position 30, frame 1 is slot 31, frame 70 is slot 100, frame 71 wraps to slot 1 and
    // frame 100 is slot 30, the newest.
    const int32_t n = Wanted_Frame + store_.position;
    return n > store_.max_frames ? n - store_.max_frames : n;
}

uint8_t* cls_Capture_HDMI::HDMI_buff_addr(int32_t Wanted_Frame) {
    const int32_t n = Effective_Video_Object(Wanted_Frame);
    // Slots count from 1, the collection from 0; a slot with no frame yet gives null, which
    // callers must test.
    if (n < 1 || n > static_cast<int32_t>(g_Frame_Collection.size())) return nullptr;
    return g_Frame_Collection[static_cast<size_t>(n - 1)]->RGB_Buffer_Address();
}

void cls_Capture_HDMI::Copy_Into_Buffer(int32_t Buffnumber, const uint8_t* Sourceaddr) {
    if (store_.frame_array.empty())
        store_.frame_array.push_back(std::make_unique<CVideobuff_RGB>());
    if (Buffnumber < 0 || Buffnumber >= static_cast<int32_t>(store_.frame_array.size())) return;
    CVideobuff_RGB& slot = *store_.frame_array[static_cast<size_t>(Buffnumber)];
    // The slot sets the length, so Sourceaddr must point to at least that many bytes.
    slot.FillData_RGB(Sourceaddr, slot.RGB_Length());
}

void cls_Capture_HDMI::Store_HDMI_Buffer() {
    // This local copy keeps the flag readable even after the object itself is gone.
    const std::shared_ptr<bool> alive = alive_;
    Emergency_Stop();
    if (!*alive) return;  // released while the stop let events through
    if (frame_.counter == 0) {
        Trace_String("m_HDMI_events = 0");
        return;
    }
    ++store_.position;
    ++store_.highest_object;
    // What the frame holds: the turned crop, the JPEG, or the crop.
    const uint8_t* src = nullptr;
    int32_t len = 0;
    if (crop_.rotate) {
        fill_crop();
        src = crop_.rotated.DIBSectionBitsPtr();
        len = crop_.rotated.SizeImage();
    } else if (g_Store_Compressed != 0) {
        src = jpeg_.addr;
        len = jpeg_.addr ? std::clamp(jpeg_.last_size, 0, jpeg_.capacity) : 0;
    } else {
        // The bitmap may still be waiting to be filled, so this must come before its bits are
        // read.
        fill_crop();
        src = crop_.dib.DIBSectionBitsPtr();
        len = crop_.dib.SizeImage();
    }
    // Without a source an empty frame is still appended with its timestamp, keeping the collection
    // in step with the counters.
    if (!src) len = 0;
    if (store_.highest_object <= store_.max_frames || store_.post_linear) {
        auto frame = std::make_unique<CVideobuff_RGB>();
        frame->RGB_Length(len);
        frame->FillData_RGB(src, len);
        frame->PutTimestamp(frame_.tick, frame_.local, frame_.delta);
        g_Frame_Collection.push_back(std::move(frame));
        return;
    }
    // With max_frames 100, the 101st frame makes position 101, which returns to 1 and replaces the
    // oldest.
    if (store_.position > store_.max_frames) {
        store_.buffer_filled = true;
        store_.position = 1;
    }
    if (store_.position <= static_cast<int32_t>(g_Frame_Collection.size())) {
        fill_crop();
        CVideobuff_RGB& frame = *g_Frame_Collection[static_cast<size_t>(store_.position - 1)];
        frame.FillData_RGB(crop_.dib.DIBSectionBitsPtr(), crop_.dib.SizeImage());
        frame.PutTimestamp(frame_.tick, frame_.local, frame_.delta);
    }
    Trace_String("*Store_HDMI_Buffer end");
}
