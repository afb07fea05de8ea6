// The capture object's frame intake: each frame stamped and counted, cropped and
// compressed on the window thread or taken from the intake thread's queue, turned,
// and announced; the camera's loss after the frames it took.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "capture/capture_hdmi.h"
#include "capture/capture_hdmi_internal.h"
#include "capture/frame_intake.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"

namespace {

namespace dlg = platform::dialogs;
using kw::capture_hdmi::round_even;
using platform::clock::tick_diff;

constexpr const char* kCropPlace = "Crop_RGB_picture of Class Module cls_Capture_HDMI";

}  // namespace

void cls_Capture_HDMI::set_intake_thread(bool on) {
    if (on == (intake_ != nullptr)) return;
    if (!on) {
        if (component_) component_->run_on_thread(nullptr, nullptr);
        queue_.routed = false;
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
    intake_->set_crop(crop_.w, crop_.h, jpeg_.addr ? jpeg_.capacity : 0);
    intake_->set_quality(g_JPG_Quality == 0 ? 80 : g_JPG_Quality);
    intake_->set_threshold(jpeg_.threshold);
}

void cls_Capture_HDMI::attach_intake() {
    queue_.routed = false;
    if (intake_ && component_) {
        component_->run_on_thread(
            intake_->context(),
            [intake = intake_.get(), c = component_.get()](const platform::video::Frame& f) {
                // The component counted this frame's drops first.
                intake->take(f, c->lost_frames());
            });
        queue_.routed = true;
    }
}

void cls_Capture_HDMI::route_frames() {
    // The intake thread only compresses: without direct compression the frames go the
    // window thread's way, which keeps the crop itself.
    const bool want = intake_ && g_Direct_Compression;
    if (want == queue_.routed || !component_) return;
    if (want) {
        attach_intake();
    } else {
        component_->run_on_thread(nullptr, nullptr);
        queue_.routed = false;
    }
}

bool cls_Capture_HDMI::frames_queued() const {
    return intake_ && intake_->oldest() != nullptr;
}

void cls_Capture_HDMI::Announce_Frames_Until(int32_t tick) {
    if (!intake_ || !announcing_allowed()) return;
    if (run_.running && !run_.paused && queue_.routed && intake_->taken_in_run()) {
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
    queue_.draining = true;
    struct Drained {
        cls_Capture_HDMI* self;
        const std::shared_ptr<bool>& alive;
        ~Drained() {
            if (*alive) self->queue_.draining = false;
        }
    } drained{this, alive};
    int32_t at = 0;
    while (intake_ && intake_->oldest_tick(at) && (!until || tick_diff(at, *until) <= 0)) {
        announce_intake_frame();
        if (!*alive) return;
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
        frames = frame_.counter;
        at = arrived = frame_.tick;
        found = frame_.counter > 0;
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

void cls_Capture_HDMI::stamp_frame(int32_t capture_tick) {
    // The frame's own capture time (the driver's, on the program's tick). Its time of
    // day follows from a pair of tick and time of day read at most a second ago: reading
    // the wall clock costs an allocation, which the frame path must not make.
    const int32_t now_tick = platform::clock::tick_ms();
    const int32_t since_ref = tick_diff(now_tick, frame_.ref_tick);
    if (!frame_.ref_valid || since_ref < 0 || since_ref >= 1000) {
        frame_.ref_local = Get_Local_Mill_Time();
        frame_.ref_tick = now_tick;
        frame_.ref_valid = true;
    }
    frame_.tick = capture_tick;
    int64_t local =
        (static_cast<int64_t>(frame_.ref_local) + tick_diff(frame_.tick, frame_.ref_tick)) %
        86400000;
    if (local < 0) local += 86400000;
    frame_.local = static_cast<int32_t>(local);
    frame_.delta = tick_diff(frame_.tick, frame_.prev_tick);
    frame_.prev_tick = frame_.tick;

    ++frame_.counter;
    if (frame_.rate_from_next) {
        // The running rate counts the frames of this run from its first: a span over the
        // camera's stop would read a rate of one or two frames a second.
        frame_.rate_from_next = false;
        frame_.mark_prev = frame_.tick;
        frame_.fifty_counter = 0;
    } else if (++frame_.fifty_counter >= 50) {
        frame_.mark_latest = frame_.tick;
        // Without a previous mark (0) the distance counts forward from 0, also while the
        // tick reads negative: else the first measurement would never start the cycle.
        const int64_t d = frame_.mark_prev == 0
                              ? static_cast<int64_t>(static_cast<uint32_t>(frame_.mark_latest))
                              : tick_diff(frame_.mark_latest, frame_.mark_prev);
        if (d > 0) {
            frame_.running_rate = static_cast<float>(round_even(50000.0 / d));
            frame_.mark_prev = frame_.mark_latest;
            frame_.fifty_counter = 0;
        }
    }
    if (frame_.counter == 21) frame_.tick21 = frame_.tick;
    if (frame_.counter == 31) frame_.tick31 = frame_.tick;
    if (frame_.counter == 131) frame_.tick131 = frame_.tick;
    frame_.indicator += 1;
    if (frame_.indicator > 100) frame_.indicator = 1;
}

void cls_Capture_HDMI::OnRGBEvent(const platform::video::Frame& frame) {
    const std::shared_ptr<bool> alive = alive_;
    // After a hit the run takes its post-hit frames, then ends.
    if (run_.hit_detected && ++run_.post_hit_count > run_.post_hit_frames) {
        Stop_Capture();
        if (*alive && HitDetected) HitDetected();
        return;
    }
    run_.one_shot_wait = false;  // a frame came: a one-shot wait is over
    // The frame's pixels may be read (Draw_RGB_Picture) only until the event ends.
    struct LiveFrame {
        cls_Capture_HDMI* self;
        const std::shared_ptr<bool>& alive;
        ~LiveFrame() {
            if (*alive) self->frame_.live = false;
        }
    } live_frame{this, alive};
    frame_.live = true;
    frame_.addr = frame.data;
    frame_.size = frame.size;

    stamp_frame(frame.capture_tick);
    if (intake_) intake_->arrived_elsewhere(frame.capture_tick);

    try {
        // Read once at the first frame, and again when a new format changed the size:
        // a crop placed by the old size would not be centred.
        if (!source_.format_read ||
            (frame.width > 0 && (frame.width != source_.w || frame.height != source_.h)))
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

    if (crop_.on) {
        // A frame that comes as the device gave it is converted only inside the crop.
        const bool cropped =
            frame.pixels && !frame.data
                ? crop_frame(*frame.pixels, source_.w, source_.h, crop_.w, crop_.h)
                : Crop_RGB_picture(frame.data, frame.size, source_.w, source_.h, crop_.w, crop_.h);
        if (!cropped) return;
        if (!*alive) return;
        if (g_Capture_Rotated && !rotate_crop(alive)) return;
    }
    raise_frame_event();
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
        (result == kw::IntakeFrame::Result::ok && jpeg_.threshold > 0 && size > jpeg_.threshold);
    const bool fits = result == kw::IntakeFrame::Result::ok && !over && size > 0 &&
                      static_cast<size_t>(size) <= jpeg_.buffer.size();
    if (fits) std::memcpy(jpeg_.buffer.data(), f->jpeg.data(), static_cast<size_t>(size));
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
            self->queue_.own_lost = was_own;
            self->queue_.frame_lost = was_lost;
        }
    } announcing{this, alive, queue_.own_lost, queue_.frame_lost};
    queue_.own_lost = true;
    queue_.frame_lost = lost;
    if (run_.hit_detected && ++run_.post_hit_count > run_.post_hit_frames) {
        // Frames queued behind the stop of a hit are past its post-hit frames.
        if (!run_.running) return;
        Stop_Capture();
        if (*alive && HitDetected) HitDetected();
        return;
    }
    run_.one_shot_wait = false;
    // The frame itself stayed on the intake thread: only its JPEG is here.
    frame_.addr = nullptr;
    frame_.size = 0;
    stamp_frame(tick);
    try {
        if (!source_.format_read || (width > 0 && (width != source_.w || height != source_.h)))
            Get_VideoHeader();
    } catch (const platform::VbError& e) {
        frame_failed(e.description(), e.number());
        return;
    }
    crop_.planes_ready = false;
    crop_.frame_pixels = nullptr;
    crop_.bgr = nullptr;
    jpeg_.of_frame = false;
    crop_.fill = CropFill::filled;
    if (!crop_.on) {
        // Nothing to crop: the frame event as without intake.
    } else if (over) {
        ++jpeg_.over_size;
        return;
    } else if (!fits) {
        // A failed crop stops the camera, as on the window thread.
        if (error_number == 9) Emergency_Stop();
        if (*alive)
            frame_failed(error.empty() ? "The JPEG does not fit the crop's buffer" : error,
                         error_number ? error_number : 26001);
        return;
    } else {
        jpeg_.last_size = size;
        if (jpeg_.threshold <= 0) {
            jpeg_.largest = std::max(jpeg_.largest, size);
            jpeg_.smallest = std::min(jpeg_.smallest, size);
        } else {
            jpeg_.last_quality = static_cast<int16_t>(quality);
            jpeg_.reductions += reductions;
        }
        count_compressed(size);
        // The crop bitmap is filled on request, from the JPEG.
        crop_.fill = CropFill::from_jpeg;
        if (g_Capture_Rotated && !rotate_crop(alive)) return;
    }
    raise_frame_event();
}

bool cls_Capture_HDMI::rotate_crop(const std::shared_ptr<bool>& alive) {
    fill_crop();
    // The turn writes height x width pixels with the rotated bitmap's own row padding:
    // equal image sizes alone would let a bitmap of the old crop's shape through after
    // the crop changed with the rotate switch off.
    if (crop_.dib.Width() != crop_.rotated.Height() ||
        crop_.dib.Height() != crop_.rotated.Width() || !crop_.dib.DIBSectionBitsPtr() ||
        !crop_.rotated.DIBSectionBitsPtr()) {
        Emergency_Stop();
        if (*alive) dlg::MsgBox("OnRGBEvent Rotate90 size mismatch!");
        return false;
    }
    platform::graphics::Rotate90(crop_.dib.DIBSectionBitsPtr(), crop_.rotated.DIBSectionBitsPtr(),
                                 crop_.dib.Width(), crop_.dib.Height());
    return true;
}

void cls_Capture_HDMI::raise_frame_event() {
    if (run_.event_selector == 1 && HDMIreceived)
        HDMIreceived();
    else if (run_.event_selector == 2 && HDMIreceivedclean)
        HDMIreceivedclean();
}

void cls_Capture_HDMI::frame_failed(const std::string& description, int32_t number) {
    ++frame_.failed;
    // One report at a time: frames that fail while it is shown are only counted.
    if (frame_.reporting) return;
    frame_.reporting = true;
    const std::shared_ptr<bool> alive = alive_;
    QXZ_Error_Handler(description, number, 0, kCropPlace,
                      "frames not recorded: " + std::to_string(frame_.failed));
    if (*alive) frame_.reporting = false;
}

void cls_Capture_HDMI::on_source_lost(const std::string& reason) {
    // The frames taken before the end are announced before it.
    const std::shared_ptr<bool> still = alive_;
    while (intake_ && intake_->oldest()) {
        announce_intake_frame();
        if (!*still) return;
    }
    // The source has stopped and let the device go; what the frames left stays.
    run_.running = false;
    run_.paused = false;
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

void cls_Capture_HDMI::Draw_Running_Arm_2(platform::PictureBox& box,
                                          platform::gdi::Colour Arm_Color) {
    try {
        box.Cls();
        const int cx = box.ScaleWidth() / 2, cy = box.ScaleHeight() / 2;
        auto& dc = box.hDC();
        dc.pen.colour = Arm_Color;
        dc.pen.width = std::min(4, round_even(box.ScaleWidth() / 8.0));
        dc.pen.style = platform::gdi::PS_SOLID;
        const double angle = frame_.indicator / 100.0 * 2 * 3.14159 - 1.570795;
        platform::gdi::MoveTo(dc, static_cast<int>(cx + cx * std::cos(angle)),
                              static_cast<int>(cy + cy * std::sin(angle)));
        platform::gdi::LineTo(dc, cx, cy);
        box.Refresh();
    } catch (const std::exception& e) {
        QXZ_Error_Handler(e.what(), 5, 0, "Draw_running_arm_2 of CLS_CAPTURE");
    }
}
