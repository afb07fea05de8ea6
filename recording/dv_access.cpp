// The recording file object's members over raw DV and SDV recordings and the DV frames
// they share with QX1/QX2: forwards to the open format's object.
#include <algorithm>
#include <cmath>

#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"

// Picks the frame store that DV recordings and open QX1/QX2 recordings have in common. Other
// formats give null, so a caller that writes must test the result; one that only reads can go
// through dv_or_none().
const kw::rec::DvFrames* cls_VideoFile_handler::dv_frames() const {
    if (const auto* d = dv_if()) return &d->frames();
    if (qx_is_open()) return &qx_if()->frames();
    return nullptr;
}

kw::rec::DvFrames* cls_VideoFile_handler::dv_frames() {
    if (auto* d = dv_if()) return &d->frames();
    if (qx_is_open()) return &qx_if()->frames();
    return nullptr;
}

// Lets the getters below read fields without a null test: when no DV frames exist they see one
// constant, default-built store. It is shared by every handler object and must stay unmodified, so
// code that changes frames uses dv_frames() instead.
const kw::rec::DvFrames& cls_VideoFile_handler::dv_or_none() const {
    static const kw::rec::DvFrames none;
    const auto* f = dv_frames();
    return f ? *f : none;
}

// Reuses the DvFile already held, so what an earlier call stored in it stays; only when another
// alternative is held does emplace replace it. The refusal comes first so that a different format
// is turned away before its object could be destroyed.
kw::rec::DvFile& cls_VideoFile_handler::dv_file() {
    refuse_other_format(FormatKind::Dv, "DV");
    if (!dv_if()) format_.emplace<kw::rec::DvFile>(rec_);
    return std::get<kw::rec::DvFile>(format_);
}

void cls_VideoFile_handler::find_DV_offset(const std::string& file_name) {
    dv_file().find_DV_offset(file_name);
}

bool cls_VideoFile_handler::open_raw_dv() {
    // emplace destroys whatever format object was held, even an earlier DvFile, so pointers from
    // dv_if() or Frame_address() taken before this call must not be used after it.
    format_.emplace<kw::rec::DvFile>(rec_).open_raw();
    return true;
}

bool cls_VideoFile_handler::open_sdv() {
    format_.emplace<kw::rec::DvFile>(rec_).open_sdv();
    return true;
}

bool cls_VideoFile_handler::Read_Frame(int32_t frame, int16_t stream) {
    if (is_avi()) {
        kw::rec::AviFile* a = std::get_if<kw::rec::AviFile>(&format_);
        // The reader answers with the number of the frame it read, counted from 1; 0 means nothing
        // was read, and the position fields then keep their old values.
        const int32_t n = a ? a->read_frame(frame) : 0;
        if (n == 0) return false;
        // The test prevents a division by zero. Halves round to even: frame 1 of 200 is 0.5 and
        // gives 0, frame 3 is 1.5 and gives 2.
        if (rec_.timing.num_frames > 0)
            pos_.percentage =
                static_cast<int32_t>(std::nearbyint(n * 100.0 / rec_.timing.num_frames));
        // Frame 1 starts at time zero, hence n - 1: frame 26 at a period of 0.04 gives 1.0.
        pos_.player_time = static_cast<float>(n - 1) * static_cast<float>(rec_.timing.frame_period);
        Get_Current_Trace_data(n);
        return true;
    }
    if (!rec_.file.is_open() || rec_.timing.num_frames <= 0) return false;
    if (qx_is_open()) {
        auto* q = qx_if();
        if (!q->read_frame(frame, stream)) return false;
        pos_.rounded_frame_time = kw::grid_time(q->frames().capture_mill());
        return true;
    }
    if (auto* d = dv_if()) return d->read_frame(frame, stream);
    return false;
}

const uint8_t* cls_VideoFile_handler::stream_frame(int16_t stream, size_t& bytes) const {
    // An AVI file has one video stream: its frame is the chunk just read.
    if (const auto* a = avi_if()) {
        // The length is forced to 0 when there is no chunk, so a null address never comes with a
        // stale size.
        bytes = a->frame_address() ? a->frame_bytes() : 0;
        return a->frame_address();
    }
    if (const auto* d = dv_if()) return d->stream_frame(stream, bytes);
    if (const auto* q = qx_if()) return q->stream_frame(stream, bytes);
    const auto& f = dv_or_none();
    return f.stream_frame(stream, false, bytes);
}

const uint8_t* cls_VideoFile_handler::Frame_address() const {
    // An AVI frame is the data of the chunk read.
    if (is_avi() && avi_if() && avi_if()->frame_address()) return avi_if()->frame_address();
    const auto* f = dv_frames();
    if (!f) return nullptr;
    // A stored frame takes precedence; without one the raw bytes serve, and null is returned when
    // those are empty too. Frame_bytes() must make the same choices in the same order, or its
    // length would belong to another buffer.
    if (f->frame_in_store > 0) return f->frame.data();
    return f->raw.empty() ? nullptr : f->raw.data();
}

size_t cls_VideoFile_handler::Frame_bytes() const {
    if (is_avi() && avi_if() && avi_if()->frame_address()) return avi_if()->frame_bytes();
    const auto* f = dv_frames();
    if (!f) return 0;
    // The stored frame's length is frame_valid, not the size of its buffer, which need not be the
    // same.
    return f->frame_in_store > 0 ? f->frame_valid : f->raw.size();
}

bool cls_VideoFile_handler::Has_DV_Header() const {
    return Multi_Stream() || (is_avi() && avi_state().zkhd_pos > 0);
}

const std::vector<uint8_t>& cls_VideoFile_handler::SDV_header_record() const {
    static const std::vector<uint8_t> none;
    return dv_if() ? dv_if()->sdv_header() : none;
}

void cls_VideoFile_handler::Rewrite_DV_header() {
    if (auto* d = dv_if()) {
        d->Rewrite_DV_header();
        return;
    }
    platform::dialogs::MsgBox("Error rewrite DV header" + std::string("Bad file name or number") +
                              " 52");
}

void cls_VideoFile_handler::Selection_Start(int16_t v) {
    if (auto* d = dv_if()) d->Selection_Start(v);
}

void cls_VideoFile_handler::Selection_End(int16_t v) {
    if (auto* d = dv_if()) d->Selection_End(v);
}

void cls_VideoFile_handler::Do_Read_DV_extra_data() {
    // Raw DV frames carry no extra data record.
    if (!Multi_Stream()) return;
    if (auto* f = dv_frames()) f->read_extra_data();
}

void cls_VideoFile_handler::Rewrite_DV_Extra_data() {
    auto* f = dv_frames();
    // Unlike Do_Read_DV_extra_data(), which returns quietly, a rewrite without a multi-stream
    // recording raises error 5 before anything is written.
    if (!Multi_Stream() || !f)
        throw platform::VbError(5, "Rewrite_DV_Extra_data", "No extra data record was read");
    f->rewrite_extra_data(rec_);
}

std::string cls_VideoFile_handler::Read_Comment() const {
    return dv_or_none().comment();
}

void cls_VideoFile_handler::Write_comment(const std::string& text) {
    auto* f = dv_frames();
    if (!Multi_Stream() || !f)
        throw platform::VbError(5, "Rewrite_DV_Extra_data", "No extra data record was read");
    f->write_comment(rec_, text);
}

// Chosen by the recording's suffix, compared in lower case, not by the format object held. Any
// other suffix gives 0, which therefore does not prove a timestamp of zero.
int32_t cls_VideoFile_handler::Timestamp_long() const {
    const std::string s = rec_.suffix;
    if (s == "qx1" || s == "qx2") return dv_or_none().timestamp();
    if (s == "qx3") return qx3_or_none().sample.capture_mill;
    return 0;
}

std::string cls_VideoFile_handler::Timestamp_string() const {
    return "\r\nDV frame timestamp = " + std::to_string(dv_or_none().timestamp());
}

bool cls_VideoFile_handler::Linear_buffer() const {
    return dv_or_none().linear_buffer();
}

// Leaves its result in DV_Timecode_module, where the string and time getters pick it up. Those
// take no frame, so they describe the last header parsed by any handler; parse again after reading
// another frame.
void cls_VideoFile_handler::Parse_DV_header() {
    DV_Timecode_module::DV_Header_Parse(Frame_address(), Frame_bytes());
}

std::string cls_VideoFile_handler::Timecode_string() {
    namespace m = DV_Timecode_module;
    Parse_DV_header();
    return "\r\nRec. date " + m::DV_Rec_Date_string() + "\r\nTimecode: " + m::DV_Timecode_string() +
           "\r\nShutterspeed " + m::DV_Shutter_string() + "\r\n" + m::DV_WB_string() +
           "\r\nIris = " + m::DV_Iris_string() + "\r\nAE mode = " + m::DV_AE_Mode_string() +
           "\r\nAGC = " + m::DV_AGC_string() + "\r\nFocal length = " + m::DV_Focal_Length_string() +
           "\r\nZoom = " + m::DV_Zoom_string();
}

// Does no parsing of its own: Parse_DV_header() must have run on the wanted frame first. The same
// holds for DV_data_minutes().
int16_t cls_VideoFile_handler::DV_data_hours() {
    return DV_Timecode_module::DV_Rec_Hours();
}

int16_t cls_VideoFile_handler::DV_data_minutes() {
    return DV_Timecode_module::DV_Rec_Minutes();
}

bool cls_VideoFile_handler::Wide_Screen() {
    if (!is_DV()) return false;
    // With nothing in store, frame 1 of stream 1 is fetched to have a header to look at. This
    // query can therefore change the frame in store.
    if (Frame_in_store() == 0) Read_Frame(1, 1);
    Parse_DV_header();
    return DV_Timecode_module::DV_Wide_Screen();
}

int32_t cls_VideoFile_handler::Frame_Size() const {
    return avi_if() ? avi_state().frame_length : dv_or_none().frame_size;
}

int32_t cls_VideoFile_handler::Frame_in_store() const {
    return avi_if() ? avi_if()->frame_in_store() : dv_or_none().frame_in_store;
}

const uint8_t* cls_VideoFile_handler::Extra_Data_Addr() const {
    const auto& frame = dv_or_none().frame;
    return frame.empty() ? nullptr : frame.data();
}

const std::array<uint8_t, kw::dv::kExtraCopySize>& cls_VideoFile_handler::Extra_data() const {
    return dv_or_none().extra;
}

// Null for raw DV as well as for every other format, so a non-null result also tells that the
// recording is SDV.
const kw::rec::DvFile* cls_VideoFile_handler::sdv_if() const {
    return dv_if() && dv_if()->is_sdv() ? dv_if() : nullptr;
}
