#include "capture/capture_hdmi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "capture/diagnostics_windows.h"
#include "capture/frame_intake.h"
#include "capture/hdmi_support.h"
#include "capture/jpeg_codec.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/graphics.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "platform/video_convert.h"

namespace kw {

int32_t compression_threshold(int32_t largest) {
    return static_cast<int32_t>(std::nearbyint(largest * 1.2));
}

int32_t lower_quality(int32_t q) {
    const auto lower = static_cast<int32_t>(std::nearbyint(q * 0.8));
    return lower < cls_Capture_HDMI::kQualityFloor ? q : lower;
}

}  // namespace kw

namespace {

namespace dlg = platform::dialogs;
using platform::clock::tick_diff;

constexpr const char* kCropPlace = "Crop_RGB_picture of Class Module cls_Capture_HDMI";
int32_t g_capture_counter = 0;  // objects released, traced at each release

// Whole number nearest to v, halves to the even one.
int32_t round_even(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

std::string bool_text(bool v) {
    return v ? "True" : "False";
}

}  // namespace

cls_Capture_HDMI::cls_Capture_HDMI() {
    Trace_String("*Cls_Capture_HDMI Initialize ");
    component_ = std::make_unique<platform::video::CaptureComponent>();
    cookie_ = component_->AdviseSink(this);
}

cls_Capture_HDMI::~cls_Capture_HDMI() {
    *alive_ = false;
    try {
        release();
    } catch (...) {
        // Nothing may escape a destructor; the component goes with the object anyway.
    }
}

platform::video::CaptureComponent& cls_Capture_HDMI::comp() {
    if (!component_)
        throw platform::VbError(91, "cls_Capture_HDMI",
                                "Object variable or With block variable not set");
    return *component_;
}

void cls_Capture_HDMI::release() {
    Trace_String("*cls_Capture_HDMI Class_Terminate begin, index = " + std::to_string(index_) +
                 " ID_string = " + id_);
    Stop_Capture();
    // The stored frames go with the object that stored them.
    Clear_Collections();
    Trace_String("*cls_Capture,oCapture Unadvise");
    if (cookie_ != 0 && component_) component_->UnadviseSink(cookie_);
    cookie_ = 0;
    component_.reset();
    --g_capture_counter;
    Trace_String("*cls_Capture_HDMI Class_Terminate End Cls_Capture_Counter = " +
                 std::to_string(g_capture_counter));
}

// ---------------------------------------------------------------- source and format

bool cls_Capture_HDMI::scan_saved(bool trace) {
    m_saved_Friendly_name = kw::settings::read(kw::settings::friendlyname_capture);
    m_saved_Video_prop_num = kw::settings::read(kw::settings::videoproperty);
    if (trace)
        Trace_String("*Set_Source_from_Saved: m_saved_Friendly_name = " + m_saved_Friendly_name +
                     "m_saved_Video_prop_num= " + m_saved_Video_prop_num);
    auto& c = comp();
    for (int n = 1; n <= 10; ++n) {
        if (!c.SelectSource("video:" + std::to_string(n))) return false;  // no gaps
        const std::string name = c.GetProperty("sourceFriendlyName");
        if (name != m_saved_Friendly_name) continue;
        g_Current_FriendlyName = name;
        if (!trace) return true;
        c.SetProperty("SetFormat", m_saved_Video_prop_num);
        g_Current_PropertyString = Process_AMT(&c.GetCurrentMediaType());
        Trace_String("*Sourcenum = " + std::to_string(n) +
                     " Property = " + g_Current_PropertyString);
        return true;
    }
    return false;
}

bool cls_Capture_HDMI::Set_Source_from_Saved() {
    Trace_String("*Set_Source_from_Saved, begin");
    const bool found = scan_saved(true);
    Trace_String("*Found_Friendly = " + bool_text(found));
    source_prop_found_ = found;
    if (!found)
        dlg::MsgBox("Could not find the saved Video source! Please re-select Video source!");
    return found;
}

bool cls_Capture_HDMI::Find_Friendly_Name() {
    return scan_saved(false);
}

void cls_Capture_HDMI::set_HDMI_Crop(int16_t cr_X, int16_t cr_Y) {
    Trace_String("*HDMI_Crop X,Y = " + std::to_string(cr_X) + "," + std::to_string(cr_Y));
    crop_w_ = cr_X;
    crop_h_ = cr_Y;
    crop_fill_ = CropFill::filled;
    frame_pixels_ = nullptr;
    crop_dib_.ID_string("crop");
    crop_dib_.Create(crop_w_, crop_h_);
    if (rotate_) {
        rotated_dib_.ID_string("rotated");
        rotated_dib_.Create(crop_h_, crop_w_);
    }
    const int32_t rw = round_even(resize_factor_ * crop_w_);
    const int32_t rh = round_even(resize_factor_ * crop_h_);
    if (resize_factor_ != 0 && resized_dib_.Create(rw, rh)) {
        rotated_resized_dib_.Create(rh, rw);
    } else {
        resized_dib_.ClearUp();
        rotated_resized_dib_.ClearUp();
    }
    crop_w16_ = cr_X;
    crop_h16_ = cr_Y;
    const int64_t bytes = static_cast<int64_t>(crop_w_) * crop_h_ * 3;
    crop_bytes_ = bytes > 0 ? static_cast<int32_t>(bytes) : 0;
    // Room for the library's worst case lets each frame be encoded in place, without a
    // copy; the JPEG still counts against the crop's size.
    jpeg_.assign(crop_bytes_ > 0 ? static_cast<size_t>(
                                       std::max(crop_bytes_, kw::jpeg_worst_size(crop_w_, crop_h_)))
                                 : 0,
                 0);
    planes_.assign(crop_bytes_ > 0
                       ? static_cast<size_t>(crop_w_) * crop_h_ +
                             2 * static_cast<size_t>((crop_w_ + 1) / 2) * ((crop_h_ + 1) / 2)
                       : 0,
                   0);
    Reset_Compression_Counters();
    jpeg_addr_ = jpeg_.empty() ? nullptr : jpeg_.data();
    jpeg_capacity_ = crop_bytes_;
    sync_intake();
}

// ---------------------------------------------------------------- run control

void cls_Capture_HDMI::Capture_Run() {
    int16_t line = 1;
    try {
        Trace_String("Capture_run begin Post-hit_frames = " + std::to_string(post_hit_frames_) +
                     "Max_frames = " + std::to_string(max_frames_));
        line = 3;
        // Frames of the last run still queued are that run's: announced before the
        // counters start again.
        if (frames_queued()) {
            if (announcing_allowed())
                Announce_Queued_Frames();
            else if (intake_)
                intake_->clear();
        }
        hit_detected_ = false;
        post_hit_count_ = 0;
        indicator_ = 0;
        frame_counter_ = 0;
        failed_frames_ = 0;
        over_size_ = 0;
        camera_lost_.clear();
        Clear_Collections();
        if (intake_) intake_->new_run();
        highest_object_ = 0;
        // A run after a measured one measures from its own first frame.
        rate_from_next_ = mark_prev_ != 0;
        line = 4;
        running_ = true;
        Advise();
        sync_intake();
        route_frames();
        comp().StartCapture();
        last_error_ = comp().GetLastError();
        Trace_String("*Capture_Run end ");
    } catch (const platform::VbError& e) {
        dlg::MsgBox("Capture_run error at " + std::to_string(line) +
                    " description = " + e.description());
    } catch (const std::exception& e) {
        dlg::MsgBox("Capture_run error at " + std::to_string(line) + " description = " + e.what());
    }
}

void cls_Capture_HDMI::Stop_Capture() {
    if (running_) {
        Trace_String(" *cls_capture Stop, object =  " + std::to_string(index_) +
                     " source = " + std::to_string(source_num_));
        comp().StopCapture();
        running_ = false;
        linear_switch_ = false;
        // Every frame taken before the stop is announced (the camera takes no more now).
        Announce_Queued_Frames();
    } else {
        Trace_String(" *cls_capture m_is_Running = False  ID = " + id_);
    }
}

void cls_Capture_HDMI::Pause_Capture() {
    Trace_String("*Pause_Capture, index = " + std::to_string(index_));
    if (!running_) return;
    comp().StopCapture();
    paused_ = true;
    Announce_Queued_Frames();
}

void cls_Capture_HDMI::UnPause_Capture() {
    if (!paused_) return;
    rate_from_next_ = mark_prev_ != 0;
    comp().StartCapture();
    paused_ = false;
}

void cls_Capture_HDMI::Capture_resume() {
    Capture_Run();
    paused_ = false;
}

void cls_Capture_HDMI::Advise() {
    if (cookie_ != 0) return;
    cookie_ = comp().AdviseSink(this);
    last_error_ = comp().GetLastError();
}

void cls_Capture_HDMI::UnAdvise() {
    Trace_String("*cls_Capture UnAdvise begin, index = " + std::to_string(index_) +
                 " ID_string = " + id_);
    if (cookie_ == 0) return;
    Trace_String("*cls_Capture_HDMI UnAdvise");
    comp().UnadviseSink(cookie_);
    cookie_ = 0;
}

void cls_Capture_HDMI::Ext_terminate() {
    release();
}

void cls_Capture_HDMI::Reset_Vidcap() {
    component_.reset();
    component_ = std::make_unique<platform::video::CaptureComponent>();
    attach_intake();
}

void cls_Capture_HDMI::attach_intake() {
    intake_routed_ = false;
    if (intake_ && component_) {
        component_->run_on_thread(
            intake_->context(),
            [intake = intake_.get(), c = component_.get()](const platform::video::Frame& f) {
                // The component counted this frame's drops first.
                intake->take(f, c->lost_frames());
            });
        intake_routed_ = true;
    }
}

void cls_Capture_HDMI::route_frames() {
    // The intake thread only compresses: without direct compression the frames go the
    // window thread's way, which keeps the crop itself.
    const bool want = intake_ && g_Direct_Compression;
    if (want == intake_routed_ || !component_) return;
    if (want) {
        attach_intake();
    } else {
        component_->run_on_thread(nullptr, nullptr);
        intake_routed_ = false;
    }
}

bool cls_Capture_HDMI::frame_at(int32_t tick, int32_t& frame_mill, int32_t& frames) const {
    frame_mill = 0;
    int32_t at = 0, arrived = 0;
    bool found = false;
    if (intake_) {
        found = intake_->arrival_at(tick, at, arrived, frames);
    } else {
        // The window thread takes the frames itself: the newest it has taken.
        frames = frame_counter_;
        at = arrived = frame_tick_;
        found = frame_counter_ > 0;
    }
    if (!found) return false;
    // Delivering: that frame came no more than two frame periods before the moment.
    const float fps = Format_fps();
    const double period = fps > 0 ? 1000.0 / fps : 40.0;
    const int32_t age = tick_diff(tick, arrived);
    if (std::abs(static_cast<double>(age)) > 2 * period) return false;
    frame_mill = at;
    return true;
}

bool cls_Capture_HDMI::frames_queued() const {
    return intake_ && intake_->oldest() != nullptr;
}

void cls_Capture_HDMI::Announce_Frames_Until(int32_t tick) {
    if (!intake_ || !announcing_allowed()) return;
    if (running_ && !paused_ && intake_routed_ && intake_->taken_in_run()) {
        // A frame stamped before the moment may still be on its way from the camera (or
        // in the encoder): it is waited for, at most a few frame periods.
        const float fps = Format_fps();
        const int period = fps > 0 ? static_cast<int>(std::ceil(1000.0f / fps)) : 40;
        intake_->wait_past(tick, std::clamp(3 * period, 20, 200));
    }
    announce_queued(tick);
}

void cls_Capture_HDMI::Announce_Queued_Frames() {
    if (!intake_ || !announcing_allowed()) return;
    announce_queued(std::nullopt);
}

void cls_Capture_HDMI::announce_queued(std::optional<int32_t> until) {
    const std::shared_ptr<bool> alive = alive_;
    draining_ = true;
    struct Drained {
        cls_Capture_HDMI* self;
        const std::shared_ptr<bool>& alive;
        ~Drained() {
            if (*alive) self->draining_ = false;
        }
    } drained{this, alive};
    int32_t at = 0;
    while (intake_ && intake_->oldest_tick(at) && (!until || tick_diff(at, *until) <= 0)) {
        announce_intake_frame();
        if (!*alive) return;
    }
}

void cls_Capture_HDMI::set_intake_thread(bool on) {
    if (on == (intake_ != nullptr)) return;
    if (!on) {
        if (component_) component_->run_on_thread(nullptr, nullptr);
        intake_routed_ = false;
        intake_.reset();
        return;
    }
    // Two seconds of the fastest camera offered.
    intake_ = std::make_unique<kw::FrameIntake>(kw::FrameIntake::kQueueSeconds * 60,
                                                [this, alive = alive_] {
                                                    if (*alive) announce_intake_frame();
                                                });
    sync_intake();
    attach_intake();
}

void cls_Capture_HDMI::sync_intake() {
    if (!intake_) return;
    intake_->set_crop(crop_w_, crop_h_, jpeg_addr_ ? jpeg_capacity_ : 0);
    intake_->set_quality(g_JPG_Quality == 0 ? 80 : g_JPG_Quality);
    intake_->set_threshold(threshold_);
}

void cls_Capture_HDMI::xDelete_ocapture() {
    component_.reset();
}

void cls_Capture_HDMI::MaxFrames(int32_t n) {
    Trace_String("*cls_Capture MaxFrames, index = " + std::to_string(index_) +
                 " ID_string = " + id_ + " Maxframes = " + std::to_string(n));
    try {
        const int64_t bytes = static_cast<int64_t>(n) * crop_bytes_ + 1;
        // The owner holds one frame; a count from elsewhere must not ask for gigabytes.
        if (n < 0 || bytes > (int64_t{1} << 31))
            throw platform::VbError(6, "cls_Capture_HDMI", "Overflow");
        highest_object_ = 0;
        linear_.assign(static_cast<size_t>(bytes), 0);
        max_frames_ = n;
        buffer_filled_ = false;
        position_ = 0;
    } catch (const platform::VbError& e) {
        QXZ_Error_Handler(e.description(), e.number(), 0, "maxframes of Class Module cls_Capture");
    }
}

void cls_Capture_HDMI::Post_linear(bool v) {
    Trace_String("Post_linear " + bool_text(v));
    post_linear_ = v;
}

int32_t cls_Capture_HDMI::Buff_Num() const {
    return static_cast<int32_t>(g_Frame_Collection.size());
}

void cls_Capture_HDMI::Clear_Buffers() {
    position_ = 0;
    Clear_HDMI_Buffer();
}

void cls_Capture_HDMI::Clear_HDMI_Buffer() {
    Trace_String("*Clear_Linear_Buffer");
    g_Frame_Collection.clear();
}

void cls_Capture_HDMI::Clear_Collections() {
    g_Frame_Collection.clear();
    position_ = 0;
    buffer_filled_ = false;
}

int32_t cls_Capture_HDMI::Effective_Video_Object(int32_t Wanted_Frame) const {
    if (Wanted_Frame > max_frames_) return Wanted_Frame;
    const int32_t n = Wanted_Frame + position_;
    return n > max_frames_ ? n - max_frames_ : n;
}

uint8_t* cls_Capture_HDMI::HDMI_buff_addr(int32_t Wanted_Frame) {
    const int32_t n = Effective_Video_Object(Wanted_Frame);
    if (n < 1 || n > static_cast<int32_t>(g_Frame_Collection.size())) return nullptr;
    return g_Frame_Collection[static_cast<size_t>(n - 1)]->RGB_Buffer_Address();
}

void cls_Capture_HDMI::Copy_Into_Buffer(int32_t Buffnumber, const uint8_t* Sourceaddr) {
    if (frame_array_.empty()) frame_array_.push_back(std::make_unique<CVideobuff_RGB>());
    if (Buffnumber < 0 || Buffnumber >= static_cast<int32_t>(frame_array_.size())) return;
    CVideobuff_RGB& slot = *frame_array_[static_cast<size_t>(Buffnumber)];
    slot.FillData_RGB(Sourceaddr, slot.RGB_Length());
}

void cls_Capture_HDMI::Store_HDMI_Buffer() {
    const std::shared_ptr<bool> alive = alive_;
    Emergency_Stop();
    if (!*alive) return;  // released while the stop let events through
    if (frame_counter_ == 0) {
        Trace_String("m_HDMI_events = 0");
        return;
    }
    ++position_;
    ++highest_object_;
    // What the frame holds: the turned crop, the JPEG, or the crop.
    const uint8_t* src = nullptr;
    int32_t len = 0;
    if (rotate_) {
        fill_crop();
        src = rotated_dib_.DIBSectionBitsPtr();
        len = rotated_dib_.SizeImage();
    } else if (g_Store_Compressed != 0) {
        src = jpeg_addr_;
        len = jpeg_addr_ ? std::clamp(last_size_, 0, jpeg_capacity_) : 0;
    } else {
        fill_crop();
        src = crop_dib_.DIBSectionBitsPtr();
        len = crop_dib_.SizeImage();
    }
    if (!src) len = 0;
    if (highest_object_ <= max_frames_ || post_linear_) {
        auto frame = std::make_unique<CVideobuff_RGB>();
        frame->RGB_Length(len);
        frame->FillData_RGB(src, len);
        frame->PutTimestamp(frame_tick_, frame_local_, frame_delta_);
        g_Frame_Collection.push_back(std::move(frame));
        return;
    }
    if (position_ > max_frames_) {
        buffer_filled_ = true;
        position_ = 1;
    }
    if (position_ <= static_cast<int32_t>(g_Frame_Collection.size())) {
        fill_crop();
        CVideobuff_RGB& frame = *g_Frame_Collection[static_cast<size_t>(position_ - 1)];
        frame.FillData_RGB(crop_dib_.DIBSectionBitsPtr(), crop_dib_.SizeImage());
        frame.PutTimestamp(frame_tick_, frame_local_, frame_delta_);
    }
    Trace_String("*Store_HDMI_Buffer end");
}

void cls_Capture_HDMI::Calculate_field(int32_t in_field) {
    calc_frame_ = round_even((in_field + 0.5) / 2);
    calc_parity_ = (in_field % 2 != 0) ? 1 : 2;
}

void cls_Capture_HDMI::Set_Display_Rect(int16_t bottom, int16_t left, int16_t right, int16_t top) {
    rect_bottom_ = bottom;
    rect_left_ = left;
    rect_right_ = right;
    rect_top_ = top;
}

void cls_Capture_HDMI::Heat_Start_Milltime(int32_t hs_time) {
    if (id_ == "Goal") Clear_Buffers();
    heat_start_ = hs_time;
}

void cls_Capture_HDMI::Ping() {
    Trace_String("*Ping-ed, m_index = " + std::to_string(index_) + "m_ID_string = " + id_);
}

// ---------------------------------------------------------------- read-only values

std::string cls_Capture_HDMI::Current_FriendlyName() const {
    return g_Current_FriendlyName;
}
std::string cls_Capture_HDMI::Current_PropertyString() const {
    return g_Current_PropertyString;
}

std::string cls_Capture_HDMI::Current_crop() const {
    return rotate_ ? std::to_string(crop_h_) + "*" + std::to_string(crop_w_)
                   : std::to_string(crop_w_) + "*" + std::to_string(crop_h_);
}

std::string cls_Capture_HDMI::FriendlyName() {
    try {
        return comp().GetProperty("sourceFriendlyName");
    } catch (...) {
        return "";
    }
}

std::string cls_Capture_HDMI::Description() {
    try {
        return comp().GetProperty("sourceDescription");
    } catch (...) {
        return "";
    }
}

std::string cls_Capture_HDMI::DevicePath() {
    try {
        return comp().GetProperty("sourceDevicePath");
    } catch (...) {
        return "";
    }
}

int16_t cls_Capture_HDMI::RGB_size() const {
    if (crop_bytes_ > 32767) throw platform::VbError(6, "cls_Capture_HDMI", "Overflow");
    return static_cast<int16_t>(crop_bytes_);
}

int32_t cls_Capture_HDMI::last_Capture_delta() const {
    return (frame_delta_ < 0 || frame_delta_ > 10000) ? 0 : frame_delta_;
}

int16_t cls_Capture_HDMI::Running_Fps() const {
    return static_cast<int16_t>(std::clamp(round_even(running_rate_), -32768, 32767));
}

float cls_Capture_HDMI::Measured_fps() const {
    if (tick131_ == 0) return 0;
    const int32_t span = tick_diff(tick131_, tick31_);
    if (span == 0) {
        QXZ_Error_Handler("Division by zero", 11, 0,
                          "Measured_fps of Class Module cls_Capture_HDMI");
        return 0;
    }
    return static_cast<float>(round_even(100.0 / (span / 1000.0)));
}

float cls_Capture_HDMI::Format_fps() const {
    const int64_t period = source_format_.AvgTimePerFrame;
    return format_read_ && period > 0 ? static_cast<float>(1e7 / static_cast<double>(period)) : 0;
}

int32_t cls_Capture_HDMI::HDMI_10_mill() const {
    return tick_diff(tick31_, tick21_);
}

std::string cls_Capture_HDMI::HDMI_Sample_Dimensions() const {
    return std::to_string(src_w_) + "*" + std::to_string(src_h_);
}

uint32_t cls_Capture_HDMI::Lost_Frame_Num() const {
    if (own_lost_) return frame_lost_;
    return (component_ ? component_->lost_frames() : 0) + (intake_ ? intake_->refused() : 0);
}

// ---------------------------------------------------------------- frame intake

void cls_Capture_HDMI::Get_VideoHeader() {
    source_format_ = comp().GetVideoInfoHeader();
    src_w_ = source_format_.bmiHeader.biWidth;
    src_h_ = source_format_.bmiHeader.biHeight;
    src_pixels_ = src_w_ * src_h_;
    format_read_ = true;
}

void cls_Capture_HDMI::frame_failed(const std::string& description, int32_t number) {
    ++failed_frames_;
    // One report at a time: frames that fail while it is shown are only counted.
    if (reporting_) return;
    reporting_ = true;
    const std::shared_ptr<bool> alive = alive_;
    QXZ_Error_Handler(description, number, 0, kCropPlace,
                      "frames not recorded: " + std::to_string(failed_frames_));
    if (*alive) reporting_ = false;
}

void cls_Capture_HDMI::stamp_frame(int32_t capture_tick) {
    // The frame's own capture time (the driver's, on the program's tick). Its time of
    // day follows from a pair of tick and time of day read at most a second ago: reading
    // the wall clock costs an allocation, which the frame path must not make.
    const int32_t now_tick = platform::clock::tick_ms();
    const int32_t since_ref = tick_diff(now_tick, ref_tick_);
    if (!ref_valid_ || since_ref < 0 || since_ref >= 1000) {
        ref_local_ = Get_Local_Mill_Time();
        ref_tick_ = now_tick;
        ref_valid_ = true;
    }
    frame_tick_ = capture_tick;
    int64_t local =
        (static_cast<int64_t>(ref_local_) + tick_diff(frame_tick_, ref_tick_)) % 86400000;
    if (local < 0) local += 86400000;
    frame_local_ = static_cast<int32_t>(local);
    frame_delta_ = tick_diff(frame_tick_, prev_tick_);
    prev_tick_ = frame_tick_;

    ++frame_counter_;
    if (rate_from_next_) {
        // The running rate counts the frames of this run from its first: a span over the
        // camera's stop would read a rate of one or two frames a second.
        rate_from_next_ = false;
        mark_prev_ = frame_tick_;
        fifty_counter_ = 0;
    } else if (++fifty_counter_ >= 50) {
        mark_latest_ = frame_tick_;
        // Without a previous mark (0) the distance counts forward from 0, also while the
        // tick reads negative: else the first measurement would never start the cycle.
        const int64_t d = mark_prev_ == 0
                              ? static_cast<int64_t>(static_cast<uint32_t>(mark_latest_))
                              : tick_diff(mark_latest_, mark_prev_);
        if (d > 0) {
            running_rate_ = static_cast<float>(round_even(50000.0 / d));
            mark_prev_ = mark_latest_;
            fifty_counter_ = 0;
        }
    }
    if (frame_counter_ == 21) tick21_ = frame_tick_;
    if (frame_counter_ == 31) tick31_ = frame_tick_;
    if (frame_counter_ == 131) tick131_ = frame_tick_;
    indicator_ += 1;
    if (indicator_ > 100) indicator_ = 1;
}

void cls_Capture_HDMI::OnRGBEvent(const platform::video::Frame& frame) {
    const std::shared_ptr<bool> alive = alive_;
    // After a hit the run takes its post-hit frames, then ends.
    if (hit_detected_ && ++post_hit_count_ > post_hit_frames_) {
        Stop_Capture();
        if (*alive && HitDetected) HitDetected();
        return;
    }
    one_shot_wait_ = false;  // a frame came: a one-shot wait is over
    // The frame's pixels may be read (Draw_RGB_Picture) only until the event ends.
    struct LiveFrame {
        cls_Capture_HDMI* self;
        const std::shared_ptr<bool>& alive;
        ~LiveFrame() {
            if (*alive) self->frame_live_ = false;
        }
    } live_frame{this, alive};
    frame_live_ = true;
    frame_addr_ = frame.data;
    frame_size_ = frame.size;

    stamp_frame(frame.capture_tick);
    if (intake_) intake_->arrived_elsewhere(frame.capture_tick);

    try {
        // Read once at the first frame, and again when a new format changed the size:
        // a crop placed by the old size would not be centred.
        if (!format_read_ || (frame.width > 0 && (frame.width != src_w_ || frame.height != src_h_)))
            Get_VideoHeader();
    } catch (const platform::VbError& e) {
        frame_failed(e.description(), e.number());
        return;
    }

    // Whatever way this frame leaves, its pixels are not to be read afterwards.
    struct FrameEnd {
        cls_Capture_HDMI* self;
        const std::shared_ptr<bool>& alive;
        ~FrameEnd() {
            if (*alive) self->end_frame();
        }
    } frame_end{this, alive};

    if (do_crop_) {
        // A frame that comes as the device gave it is converted only inside the crop.
        const bool cropped =
            frame.pixels && !frame.data
                ? crop_frame(*frame.pixels, src_w_, src_h_, crop_w_, crop_h_)
                : Crop_RGB_picture(frame.data, frame.size, src_w_, src_h_, crop_w_, crop_h_);
        if (!cropped) return;
        if (!*alive) return;
        if (g_Capture_Rotated && !rotate_crop(alive)) return;
    }
    raise_frame_event();
}

bool cls_Capture_HDMI::rotate_crop(const std::shared_ptr<bool>& alive) {
    fill_crop();
    // The turn writes height x width pixels with the rotated bitmap's own row padding:
    // equal image sizes alone would let a bitmap of the old crop's shape through after
    // the crop changed with the rotate switch off.
    if (crop_dib_.Width() != rotated_dib_.Height() || crop_dib_.Height() != rotated_dib_.Width() ||
        !crop_dib_.DIBSectionBitsPtr() || !rotated_dib_.DIBSectionBitsPtr()) {
        Emergency_Stop();
        if (*alive) dlg::MsgBox("OnRGBEvent Rotate90 size mismatch!");
        return false;
    }
    platform::graphics::Rotate90(crop_dib_.DIBSectionBitsPtr(), rotated_dib_.DIBSectionBitsPtr(),
                                 crop_dib_.Width(), crop_dib_.Height());
    return true;
}

void cls_Capture_HDMI::raise_frame_event() {
    if (event_selector_ == 1 && HDMIreceived)
        HDMIreceived();
    else if (event_selector_ == 2 && HDMIreceivedclean)
        HDMIreceivedclean();
}

void cls_Capture_HDMI::announce_intake_frame() {
    kw::IntakeFrame* f = intake_ ? intake_->oldest() : nullptr;
    if (!f) return;
    // Taken out of the queue first: the frame event may stop or release this object.
    const kw::IntakeFrame::Result result = f->result;
    const int32_t tick = f->capture_tick, width = f->width, height = f->height;
    const int32_t size = f->size, quality = f->quality, reductions = f->reductions;
    const std::string error = result == kw::IntakeFrame::Result::failed ? f->error : "";
    const int32_t error_number = f->error_number;
    const uint32_t lost = f->lost;
    // A frame compressed freely before the threshold was fixed and announced after it:
    // the recording's room is the threshold, so one over it is an over-size frame.
    const bool over =
        result == kw::IntakeFrame::Result::over_size ||
        (result == kw::IntakeFrame::Result::ok && threshold_ > 0 && size > threshold_);
    const bool fits = result == kw::IntakeFrame::Result::ok && !over && size > 0 &&
                      static_cast<size_t>(size) <= jpeg_.size();
    if (fits) std::memcpy(jpeg_.data(), f->jpeg.data(), static_cast<size_t>(size));
    intake_->release();
    sync_intake();

    const std::shared_ptr<bool> alive = alive_;
    // The counters this frame's event shows are its own, whatever came in meanwhile.
    struct Announcing {
        cls_Capture_HDMI* self;
        const std::shared_ptr<bool>& alive;
        bool was_own;
        uint32_t was_lost;
        ~Announcing() {
            if (!*alive) return;
            self->own_lost_ = was_own;
            self->frame_lost_ = was_lost;
        }
    } announcing{this, alive, own_lost_, frame_lost_};
    own_lost_ = true;
    frame_lost_ = lost;
    if (hit_detected_ && ++post_hit_count_ > post_hit_frames_) {
        // Frames queued behind the stop of a hit are past its post-hit frames.
        if (!running_) return;
        Stop_Capture();
        if (*alive && HitDetected) HitDetected();
        return;
    }
    one_shot_wait_ = false;
    // The frame itself stayed on the intake thread: only its JPEG is here.
    frame_addr_ = nullptr;
    frame_size_ = 0;
    stamp_frame(tick);
    try {
        if (!format_read_ || (width > 0 && (width != src_w_ || height != src_h_)))
            Get_VideoHeader();
    } catch (const platform::VbError& e) {
        frame_failed(e.description(), e.number());
        return;
    }
    planes_ready_ = false;
    frame_pixels_ = nullptr;
    bgr_crop_ = nullptr;
    jpeg_of_frame_ = false;
    crop_fill_ = CropFill::filled;
    if (!do_crop_) {
        // Nothing to crop: the frame event as without intake.
    } else if (over) {
        ++over_size_;
        return;
    } else if (!fits) {
        // A failed crop stops the camera, as on the window thread.
        if (error_number == 9) Emergency_Stop();
        if (*alive)
            frame_failed(error.empty() ? "The JPEG does not fit the crop's buffer" : error,
                         error_number ? error_number : 26001);
        return;
    } else {
        last_size_ = size;
        if (threshold_ <= 0) {
            largest_ = std::max(largest_, size);
            smallest_ = std::min(smallest_, size);
        } else {
            last_quality_ = static_cast<int16_t>(quality);
            reductions_ += reductions;
        }
        count_compressed(size);
        // The crop bitmap is filled on request, from the JPEG.
        crop_fill_ = CropFill::from_jpeg;
        if (g_Capture_Rotated && !rotate_crop(alive)) return;
    }
    raise_frame_event();
}

void cls_Capture_HDMI::on_source_lost(const std::string& reason) {
    // The frames taken before the end are announced before it.
    const std::shared_ptr<bool> still = alive_;
    while (intake_ && intake_->oldest()) {
        announce_intake_frame();
        if (!*still) return;
    }
    // The source has stopped and let the device go; what the frames left stays.
    running_ = false;
    paused_ = false;
    last_error_ = reason;
    std::string name = FriendlyName();
    if (name.empty()) name = g_Current_FriendlyName;
    camera_lost_ = "Camera lost: " + name + ": " + reason;
    const std::string message = camera_lost_;  // the watcher may release this object
    Trace_String(message);
    // A log that cannot be written (a development run raises) must not keep the
    // watcher from hearing of it.
    std::exception_ptr log_failure;
    try {
        Write_Eventlog(message);
    } catch (...) {
        log_failure = std::current_exception();
    }
    if (watcher_) watcher_->camera_lost(message);
    if (log_failure) std::rethrow_exception(log_failure);
}

bool cls_Capture_HDMI::Crop_RGB_picture(const uint8_t* frame, int32_t buffsize, int32_t src_width,
                                        int32_t src_height, int32_t crop_X, int32_t crop_Y) {
    return crop(nullptr, frame, buffsize, src_width, src_height, crop_X, crop_Y);
}

bool cls_Capture_HDMI::crop_frame(platform::video::FramePixels& pixels, int32_t src_width,
                                  int32_t src_height, int32_t crop_X, int32_t crop_Y) {
    return crop(&pixels, nullptr, 0, src_width, src_height, crop_X, crop_Y);
}

bool cls_Capture_HDMI::crop(platform::video::FramePixels* pixels, const uint8_t* frame,
                            int32_t buffsize, int32_t src_width, int32_t src_height, int32_t crop_X,
                            int32_t crop_Y) {
    // The stop of a failed crop lets events through: this object may be released there.
    const std::shared_ptr<bool> alive = alive_;
    planes_ready_ = false;
    crop_fill_ = CropFill::filled;
    frame_pixels_ = nullptr;
    bgr_crop_ = nullptr;
    jpeg_of_frame_ = false;
    const int32_t x = round_even(src_width / 2.0 - crop_X / 2.0);
    const int32_t y = round_even(src_height / 2.0 - crop_Y / 2.0);
    if (crop_dib_.Width() != crop_X || !crop_dib_.DIBSectionBitsPtr())
        crop_dib_.Create(crop_X, crop_Y);

    uint8_t* dst = crop_dib_.DIBSectionBitsPtr();
    const int64_t src_stride = platform::video::bgr_stride(src_width);
    // The pixels check their own size while they convert.
    const bool frame_ok = src_width > 0 && src_height > 0 &&
                          (pixels || (frame && buffsize >= 0 &&
                                      static_cast<int64_t>(buffsize) >= src_stride * src_height));
    if (!dst || !frame_ok || crop_dib_.Height() != crop_Y) {
        // The crop would read outside the frame (or has nowhere to go): stop, as after
        // any failed crop, and record nothing for this frame.
        Emergency_Stop();
        if (!*alive) return false;
        frame_failed(!dst ? "The crop bitmap could not be created"
                          : "Frame of " + std::to_string(buffsize) +
                                " bytes is smaller than its format " + std::to_string(src_width) +
                                "*" + std::to_string(src_height),
                     9);
        return false;
    }

    // Copy the part of the crop rectangle that lies inside the frame; a crop larger than
    // the frame keeps black borders.
    const int32_t dst_stride = crop_dib_.BytesPerScanLine();
    const int32_t x0 = std::max(0, x), x1 = std::min(src_width, x + crop_X);
    const int32_t y0 = std::max(0, y), y1 = std::min(src_height, y + crop_Y);
    if (x0 != x || y0 != y || x1 != x + crop_X || y1 != y + crop_Y)
        std::memset(dst, 0, static_cast<size_t>(crop_dib_.SizeImage()));
    if (pixels && x0 < x1 && y0 < y1) {
        // A crop wholly inside a YCbCr frame is encoded from its own planes; the bitmap
        // is filled only when something asks for it.
        if (g_Direct_Compression && x0 == x && y0 == y && x1 == x + crop_X && y1 == y + crop_Y &&
            crop_X == crop_w_ && crop_Y == crop_h_ && !planes_.empty()) {
            uint8_t* planes[3];
            int strides[3];
            plane_pointers(planes, strides);
            planes_ready_ = pixels->rect_yuv420(x, y, crop_X, crop_Y, planes, strides);
        }
        if (planes_ready_) {
            crop_fill_ = CropFill::from_frame;
            frame_pixels_ = pixels;
            fill_x_ = x;
            fill_y_ = y;
        } else {
            // Top-down row y0 of the frame lands on the crop's row (y0 - y), bottom-up.
            uint8_t* d = dst + static_cast<int64_t>(crop_Y - 1 - (y0 - y)) * dst_stride +
                         static_cast<int64_t>(x0 - x) * 3;
            if (!pixels->rect(x0, y0, x1 - x0, y1 - y0, d,
                              -static_cast<std::ptrdiff_t>(dst_stride))) {
                // The stop may release the source and its pixels with it.
                const std::string why = pixels->error();
                Emergency_Stop();
                if (!*alive) return false;
                frame_failed(why, 9);
                return false;
            }
        }
    } else if (crop_on_request_ && g_Direct_Compression && x0 == x && y0 == y && x1 == x + crop_X &&
               y1 == y + crop_Y && crop_X == crop_w_ && crop_Y == crop_h_) {
        // The encoder reads the crop where it lies in the frame; the bitmap is filled
        // only when something asks for it.
        bgr_crop_ = frame + (src_height - y - crop_Y) * src_stride + static_cast<int64_t>(x) * 3;
        bgr_stride_ = src_stride;
        crop_fill_ = CropFill::from_bgr;
    } else if (x0 < x1) {
        const size_t row = static_cast<size_t>(x1 - x0) * 3;
        for (int32_t sy = y0; sy < y1; ++sy) {
            // Top-down row sy of the frame and of the crop, both stored bottom-up.
            const uint8_t* s =
                frame + (src_height - 1 - sy) * src_stride + static_cast<int64_t>(x0) * 3;
            uint8_t* d = dst + static_cast<int64_t>(crop_Y - 1 - (sy - y)) * dst_stride +
                         static_cast<int64_t>(x0 - x) * 3;
            std::memcpy(d, s, row);
        }
    }
    const bool compressed = Compress_RGB();
    planes_ready_ = false;
    return compressed;
}

void cls_Capture_HDMI::plane_pointers(uint8_t* planes[3], int strides[3]) {
    const int cw = (crop_w_ + 1) / 2;
    planes[0] = planes_.data();
    planes[1] = planes[0] + static_cast<size_t>(crop_w_) * crop_h_;
    planes[2] = planes[1] + static_cast<size_t>(cw) * ((crop_h_ + 1) / 2);
    strides[0] = crop_w_;
    strides[1] = strides[2] = cw;
}

void cls_Capture_HDMI::fill_crop() {
    if (crop_fill_ == CropFill::filled) return;
    uint8_t* dst = crop_dib_.DIBSectionBitsPtr();
    const auto stride = static_cast<std::ptrdiff_t>(crop_dib_.BytesPerScanLine());
    if (crop_fill_ == CropFill::from_bgr) {
        const size_t row = static_cast<size_t>(crop_w_) * 3;
        for (int32_t r = 0; r < crop_h_; ++r)
            std::memcpy(dst + r * stride, bgr_crop_ + r * bgr_stride_, row);
        crop_fill_ = CropFill::filled;
        return;
    }
    if (crop_fill_ == CropFill::from_jpeg) {
        // The frame is gone; what was recorded of it is the JPEG. The decode writes the
        // bitmap at its own size, which is the crop's.
        crop_fill_ = CropFill::filled;
        if (!kw::shared_jpeg_codec().decode(crop_dib_, jpeg_.data(), last_size_))
            std::memset(dst, 0, static_cast<size_t>(crop_dib_.SizeImage()));
        return;
    }
    uint8_t* bottom_row = dst + (crop_h_ - 1) * stride;
    // The same conversion as a crop filled at once; the planes, which already read the
    // same rectangle, if the frame should refuse it now.
    if (crop_fill_ == CropFill::from_planes || !frame_pixels_ ||
        !frame_pixels_->rect(fill_x_, fill_y_, crop_w_, crop_h_, bottom_row, -stride)) {
        uint8_t* planes[3];
        int strides[3];
        plane_pointers(planes, strides);
        platform::video::yuv420_to_bgr(planes, strides, crop_w_, crop_h_, bottom_row, -stride);
    }
    crop_fill_ = CropFill::filled;
}

void cls_Capture_HDMI::end_frame() {
    frame_pixels_ = nullptr;
    if (crop_fill_ == CropFill::from_frame) crop_fill_ = CropFill::from_planes;
    if (crop_fill_ == CropFill::from_bgr) {
        // Without a JPEG of its own (the encode failed or stayed over size) the crop is
        // kept now, while the frame is still there.
        if (jpeg_of_frame_)
            crop_fill_ = CropFill::from_jpeg;
        else
            fill_crop();
    }
    bgr_crop_ = nullptr;
}

void cls_Capture_HDMI::Draw_Cropped_DIB(platform::PictureBox& box) {
    if (!g_Capture_Rotated) fill_crop();
    cDIBSection& dib = g_Capture_Rotated ? rotated_dib_ : crop_dib_;
    dib.DIB_DrawDib2(box, 0, 0, static_cast<int16_t>(dib.Width()),
                     static_cast<int16_t>(dib.Height()));
}

void cls_Capture_HDMI::Draw_Running_Arm_2(platform::PictureBox& box,
                                          platform::gdi::Colour Arm_Color) {
    try {
        box.Cls();
        const int cx = box.ScaleWidth() / 2, cy = box.ScaleHeight() / 2;
        auto& dc = box.hDC();
        dc.pen.colour = Arm_Color;
        dc.pen.width = std::min(4, round_even(box.ScaleWidth() / 8.0));
        dc.pen.style = platform::gdi::PS_SOLID;
        const double angle = indicator_ / 100.0 * 2 * 3.14159 - 1.570795;
        platform::gdi::MoveTo(dc, static_cast<int>(cx + cx * std::cos(angle)),
                              static_cast<int>(cy + cy * std::sin(angle)));
        platform::gdi::LineTo(dc, cx, cy);
        box.Refresh();
    } catch (const std::exception& e) {
        QXZ_Error_Handler(e.what(), 5, 0, "Draw_running_arm_2 of CLS_CAPTURE");
    }
}

// ---------------------------------------------------------------- direct compression

void cls_Capture_HDMI::JPG_start_quality(int16_t JPGQ) {
    g_JPG_Quality = JPGQ;
}

void cls_Capture_HDMI::Direct_Compress(bool dcomp) {
    g_Store_Compressed = dcomp ? -1 : 0;
}

void cls_Capture_HDMI::Reset_Compression_Counters() {
    jpeg_addr_ = nullptr;
    jpeg_capacity_ = 0;
    compressed_num_ = 0;
    reductions_ = 0;
    largest_ = 0;
    smallest_ = 999999;
    threshold_ = 0;
    size_sum_ = 0;
    sync_intake();
}

bool cls_Capture_HDMI::encode(int32_t quality, int32_t& size, bool bounded, bool& fits) {
    kw::JpegResult r;
    const auto room = static_cast<int32_t>(jpeg_.size());
    if (planes_ready_) {
        uint8_t* planes[3];
        int strides[3];
        plane_pointers(planes, strides);
        r = kw::shared_jpeg_codec().encode_yuv420(planes, strides, crop_w_, crop_h_, jpeg_.data(),
                                                  jpeg_capacity_, quality, room);
    } else if (crop_fill_ == CropFill::from_bgr) {
        r = kw::shared_jpeg_codec().encode(bgr_crop_, crop_w_, crop_h_,
                                           static_cast<int32_t>(bgr_stride_), true, jpeg_.data(),
                                           jpeg_capacity_, quality, room);
    } else {
        r = kw::shared_jpeg_codec().encode(crop_dib_, jpeg_.data(), jpeg_capacity_, quality, room);
    }
    fits = static_cast<bool>(r);
    if (r) {
        size = r.size;
        return true;
    }
    // In bounded mode a JPEG that does not fit the buffer is one more over-size frame:
    // the buffer still holds the previous frame's JPEG, so it must never be announced.
    if (bounded && r.code == kw::kJpegBufferTooSmall) return true;
    std::string text = "Failed to save to JPG " + std::to_string(r.code);
    if (!r.text.empty()) text += " (" + r.text + ")";
    frame_failed(text, 26001);
    return false;
}

bool cls_Capture_HDMI::Compress_RGB() {
    if (!g_Direct_Compression) return true;
    int32_t q = g_JPG_Quality;
    if (q == 0) {
        g_JPG_Quality = 80;
        q = 80;
    }
    if (!jpeg_addr_ || jpeg_capacity_ <= 0) {
        frame_failed("No JPEG buffer: the crop has not been set up", 26001);
        return false;
    }
    int32_t size = 0;
    bool fits = false;
    if (threshold_ <= 0) {
        if (!encode(q, size, false, fits)) return false;
        last_size_ = size;
        largest_ = std::max(largest_, size);
        smallest_ = std::min(smallest_, size);
    } else {
        for (;;) {
            if (!encode(q, size, true, fits)) return false;
            if (fits && size <= threshold_) break;
            const int32_t lower = kw::lower_quality(q);
            if (lower >= q) {
                // Over size even at the lowest quality: counted, never announced (the
                // recording has no room for it, and the buffer may hold an old JPEG).
                ++over_size_;
                return false;
            }
            q = lower;
            ++reductions_;
        }
        last_size_ = size;
        last_quality_ = static_cast<int16_t>(q);
    }
    count_compressed(size);
    return true;
}

void cls_Capture_HDMI::count_compressed(int32_t size) {
    size_sum_ += static_cast<float>(size);
    ++compressed_num_;
    jpeg_of_frame_ = true;

    // A debug window not made yet is not shown; looking it up by type allocates nothing.
    auto* debug = static_cast<Form_Kelpwave_HDMI_debug*>(
        platform::forms::find(std::type_index(typeid(Form_Kelpwave_HDMI_debug))));
    if (debug && debug->Visible()) {
        const int32_t span = tick_diff(platform::clock::tick_ms(), tick21_);
        // Before the 21st frame, or in its very millisecond, there is no rate yet.
        const int32_t fps =
            tick21_ != 0 && span > 0 ? round_even((compressed_num_ - 21) * 1000.0 / span) : 0;
        debug->Show_values(largest_, smallest_, round_even(size_sum_ / compressed_num_),
                           compressed_num_, fps);
    }
}

void cls_Capture_HDMI::Lock_Max_Direct_Compressed_size() {
    // The frames compressed freely and still waiting, and the one being compressed, are
    // seen with the threshold fixed at once: none of them is queued over it afterwards.
    if (intake_) largest_ = intake_->fix_threshold(largest_, kw::compression_threshold);
    if (largest_ == 0) {
        // A heat started before the camera gave a frame (none chosen yet, still starting,
        // a marathon's New file): no fault. The camera runs on in free mode, the heat's
        // recording takes its room from the crop, and the next start fixes the threshold.
        Write_Eventlog(
            "Heat start before any camera frame: the JPG size threshold is fixed "
            "at a later start");
        return;
    }
    threshold_ = kw::compression_threshold(largest_);
    sync_intake();
    Write_Trace({"**Lock_Max_Direct_Compressed_size, threshold =  " + std::to_string(threshold_)});
}
