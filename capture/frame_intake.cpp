/*
 * Turns camera frames into JPEGs on an intake thread and hands them to the window thread through a
 * ring of slots. take() picks the slot after the queued ones under m_, crops and compresses
 * without the lock, then counts the slot in and rings an eventfd. The window thread's notifier
 * answers a ring with one ready_ call; oldest() lends the slot and release() frees it. Beside the
 * queue, a ring of arrivals and the newest stamps tell which frames had come by a given tick.
 */
#include "capture/frame_intake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include "capture/capture_hdmi.h"
#include "platform/clock.h"
#include "platform/thread_priority.h"
#include "platform/video_convert.h"

namespace kw {

// history_ is sized from slots_, so slots_ must stay declared before it. With 120 places it gets
// 120 / 2 * 30 + 1 = 1801 entries; the + 1 keeps the ring from being empty, which its modulo could
// not take.
FrameIntake::FrameIntake(int frames, std::function<void()> ready)
    : ready_(std::move(ready)),
      slots_(static_cast<size_t>(std::max(1, frames))),
      history_(slots_.size() / kQueueSeconds * kHistorySeconds + 1) {
    bell_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (bell_ < 0) throw std::system_error(errno, std::generic_category(), "frame intake: eventfd");
    bell_watch_ = new QSocketNotifier(bell_, QSocketNotifier::Read);
    QObject::connect(bell_watch_, &QSocketNotifier::activated, bell_watch_, [this] { rung(); });
    thread_.setObjectName("frame intake");
    context_ = new QObject;
    context_->moveToThread(&thread_);
    thread_.start(QThread::TimeCriticalPriority);
    // Qt's priority is a no-op under Linux's ordinary policy: a loaded machine would
    // starve this thread and the device overrun.
    QMetaObject::invokeMethod(
        context_, [] { platform::raise_this_thread("the frame intake"); }, Qt::QueuedConnection);
}

// The thread has to end first: after wait() nothing runs on it that could use the members. The
// notifier goes before the descriptor it watches is closed.
FrameIntake::~FrameIntake() {
    thread_.quit();
    thread_.wait();
    delete context_;  // its thread has ended
    delete bell_watch_;
    ::close(bell_);
}

void FrameIntake::ring() {
    const uint64_t one = 1;
    // The counter holds far more than the queue can: the write cannot be refused.
    while (::write(bell_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void FrameIntake::rung() {
    // One frame a turn (a semaphore counter gives one at a read): the loop's other work
    // comes between two frames of a backlog.
    uint64_t one = 0;
    if (::read(bell_, &one, sizeof one) != sizeof one) return;
    ready_();
}

void FrameIntake::set_crop(int32_t width, int32_t height, int32_t capacity) {
    const std::lock_guard<std::mutex> lock(m_);
    crop_ = {width, height, capacity};
}

bool FrameIntake::crop(const platform::video::Frame& frame, const Crop& c, IntakeFrame& out) {
    using platform::video::bgr_stride;
    planes_ready_ = false;
    source_ = nullptr;
    const int32_t w = frame.width, h = frame.height;
    // Halves round to even: a crop 640 wide in a frame 1921 wide gives 960.5 - 320 = 640.5, so x =
    // 640. A crop larger than the frame gives a negative x or y.
    const int32_t x = static_cast<int32_t>(std::nearbyint(w / 2.0 - c.width / 2.0));
    const int32_t y = static_cast<int32_t>(std::nearbyint(h / 2.0 - c.height / 2.0));
    const int32_t dst_stride = bgr_stride(c.width);
    const int64_t src_stride = bgr_stride(w);
    platform::video::FramePixels* pixels = frame.data ? nullptr : frame.pixels;
    if (w <= 0 || h <= 0 || (!pixels && (!frame.data || frame.size < src_stride * h))) {
        out.error = "Frame of " + std::to_string(frame.size) +
                    " bytes is smaller than its format " + std::to_string(w) + "*" +
                    std::to_string(h);
        out.error_number = 9;
        return false;
    }
    const bool inside = x >= 0 && y >= 0 && x + c.width <= w && y + c.height <= h;
    if (inside && pixels) {
        // YCbCr frames give the encoder their own planes.
        const int cw = (c.width + 1) / 2;
        // Full-size luma, then two chroma planes of half size, odd sizes rounded up: 641*481 needs
        // 308321 + 2 * 321 * 241 = 463043 bytes. encode() works out the same offsets again, so
        // both must change together.
        planes_.resize(static_cast<size_t>(c.width) * c.height +
                       2 * static_cast<size_t>(cw) * ((c.height + 1) / 2));
        uint8_t* planes[3] = {planes_.data(),
                              planes_.data() + static_cast<size_t>(c.width) * c.height, nullptr};
        planes[2] = planes[1] + static_cast<size_t>(cw) * ((c.height + 1) / 2);
        const int strides[3] = {c.width, cw, cw};
        planes_ready_ = pixels->rect_yuv420(x, y, c.width, c.height, planes, strides);
        if (planes_ready_) return true;
    }
    // Rows lie bottom-up, so the crop starts in memory with its bottom row: h 1081, y 300 and a
    // height of 480 start at row 301. source_ then points into the caller's frame, so encode() has
    // to run before take() returns.
    if (inside && !pixels) {
        // A BGR crop is encoded where it lies in the frame.
        source_ = frame.data + (h - y - c.height) * src_stride + static_cast<int64_t>(x) * 3;
        source_stride_ = src_stride;
        return true;
    }
    bgr_.resize(static_cast<size_t>(dst_stride) * c.height);
    if (!inside) std::memset(bgr_.data(), 0, bgr_.size());
    // The part both share: w 640 and a crop 800 wide give x = -80, so columns 0 to 639 are copied
    // and land from column 80 of the crop on.
    const int32_t x0 = std::max(0, x), x1 = std::min(w, x + c.width);
    const int32_t y0 = std::max(0, y), y1 = std::min(h, y + c.height);
    if (x0 < x1 && y0 < y1) {
        // Top-down row y0 of the frame lands on the crop's row (y0 - y), bottom-up.
        uint8_t* d = bgr_.data() + static_cast<int64_t>(c.height - 1 - (y0 - y)) * dst_stride +
                     static_cast<int64_t>(x0 - x) * 3;
        if (pixels) {
            if (!pixels->rect(x0, y0, x1 - x0, y1 - y0, d,
                              -static_cast<std::ptrdiff_t>(dst_stride))) {
                out.error = pixels->error();
                out.error_number = 9;
                return false;
            }
        } else {
            const size_t row = static_cast<size_t>(x1 - x0) * 3;
            for (int32_t sy = y0; sy < y1; ++sy)
                std::memcpy(
                    bgr_.data() + static_cast<int64_t>(c.height - 1 - (sy - y)) * dst_stride +
                        static_cast<int64_t>(x0 - x) * 3,
                    frame.data + (h - 1 - sy) * src_stride + static_cast<int64_t>(x0) * 3, row);
        }
    }
    source_ = bgr_.data();
    source_stride_ = dst_stride;
    return true;
}

// True with fits set gives size; true without fits means bounded mode and a JPEG too large for the
// buffer, with size untouched; false leaves the reason in out. crop() must have succeeded first,
// since planes_ready_ and source_ decide which input is read.
bool FrameIntake::encode(const Crop& c, int32_t quality, bool bounded, int32_t& size, bool& fits,
                         IntakeFrame& out) {
    JpegResult r;
    const auto room = static_cast<int32_t>(scratch_.size());
    if (planes_ready_) {
        const int cw = (c.width + 1) / 2;
        const uint8_t* planes[3] = {
            planes_.data(), planes_.data() + static_cast<size_t>(c.width) * c.height, nullptr};
        planes[2] = planes[1] + static_cast<size_t>(cw) * ((c.height + 1) / 2);
        const int strides[3] = {c.width, cw, cw};
        r = codec_.encode_yuv420(planes, strides, c.width, c.height, scratch_.data(), c.capacity,
                                 quality, room);
    } else {
        r = codec_.encode(source_, c.width, c.height, static_cast<int32_t>(source_stride_), true,
                          scratch_.data(), c.capacity, quality, room);
    }
    fits = static_cast<bool>(r);
    if (r) {
        size = r.size;
        return true;
    }
    // In bounded mode a JPEG that does not fit the buffer is one more over-size frame.
    if (bounded && r.code == kJpegBufferTooSmall) return true;
    out.error = "Failed to save to JPG " + std::to_string(r.code);
    if (!r.text.empty()) out.error += " (" + r.text + ")";
    out.error_number = 26001;
    return false;
}

void FrameIntake::take(const platform::video::Frame& frame, uint32_t camera_lost) {
    Crop c;
    size_t at = 0;
    uint32_t lost = 0;
    int32_t threshold = 0;
    {
        const std::lock_guard<std::mutex> lock(m_);
        arrived_in_run_ = true;
        arrived_tick_ = frame.capture_tick;
        note_arrival(frame.capture_tick, count_ < slots_.size());
        if (count_ == slots_.size()) {
            // The window thread has not taken the frames of the whole queue: this one is
            // lost, as a device loses the frames its queue no longer holds.
            ++refused_;
            // A refused frame still moves newest_tick_, or wait_past() would sit out its whole
            // time while the queue is full.
            newest_tick_ = frame.capture_tick;
            taken_in_run_ = true;
            taken_.notify_all();
            return;
        }
        c = crop_;
        // Read with the frame counted in flight: a threshold fixed meanwhile waits for it.
        threshold = threshold_;
        in_flight_ = 1;
        // release() raises head_ and lowers count_ by one, so this sum keeps naming the same slot
        // during compression. clear() sets both to 0 and would break that, hence its rule that no
        // frame be in flight.
        at = (head_ + count_) % slots_.size();
        lost = camera_lost + refused_;
    }
    // The slot past the queued ones is this thread's until it is counted in.
    IntakeFrame& out = slots_[at];
    out.result = IntakeFrame::Result::ok;
    out.capture_tick = frame.capture_tick;
    out.lost = lost;
    out.width = frame.width;
    out.height = frame.height;
    out.size = 0;
    out.reductions = 0;
    out.error.clear();
    out.error_number = 0;
    const auto worst = static_cast<size_t>(std::max(0, jpeg_worst_size(c.width, c.height)));
    if (scratch_.size() < worst) scratch_.resize(worst);
    int32_t q = quality_;
    out.quality = q;
    if (c.width <= 0 || c.height <= 0 || c.capacity <= 0) {
        out.result = IntakeFrame::Result::failed;
        out.error = "No JPEG buffer: the crop has not been set up";
        out.error_number = 26001;
    } else if (!crop(frame, c, out)) {
        out.result = IntakeFrame::Result::failed;
    } else {
        int32_t size = 0;
        bool fits = false;
        if (threshold <= 0) {
            if (!encode(c, q, false, size, fits, out)) out.result = IntakeFrame::Result::failed;
        } else {
            for (;;) {
                if (!encode(c, q, true, size, fits, out)) {
                    out.result = IntakeFrame::Result::failed;
                    break;
                }
                if (fits && size <= threshold) break;
                const int32_t lower = lower_quality(q);
                // Each turn must lower q strictly; once lower_quality() has nothing lower to
                // offer, the frame is over-size and the loop ends.
                if (lower >= q) {
                    out.result = IntakeFrame::Result::over_size;
                    break;
                }
                q = lower;
                ++out.reductions;
            }
        }
        // Failed and over-size frames keep size 0, while jpeg may hold bytes of a frame that used
        // the slot before: result and size have to be read first.
        if (out.result == IntakeFrame::Result::ok) {
            out.quality = q;
            out.size = size;
            out.jpeg.assign(scratch_.begin(), scratch_.begin() + size);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(m_);
        // Failed and over-size frames are counted in as well, so they too are announced, in order.
        // The ring comes after this, so that ready_ finds the frame in the queue.
        ++count_;
        in_flight_ = 0;
        newest_tick_ = frame.capture_tick;
        taken_in_run_ = true;
    }
    taken_.notify_all();
    ring();
}

IntakeFrame* FrameIntake::oldest() {
    const std::lock_guard<std::mutex> lock(m_);
    // The pointer stays good after the lock is dropped: slots_ is not resized, and take() writes
    // only to the slot past the queued ones.
    return count_ == 0 ? nullptr : &slots_[head_];
}

void FrameIntake::release() {
    const std::lock_guard<std::mutex> lock(m_);
    if (count_ == 0) return;
    head_ = (head_ + 1) % slots_.size();
    --count_;
}

// take() reads the threshold and sets in_flight_ under one lock, so a frame that starts after the
// wait sees the new threshold. threshold_of runs with m_ held and must not call a method that
// locks it. With no size known the threshold stays as it was.
int32_t FrameIntake::fix_threshold(int32_t largest_known,
                                   const std::function<int32_t(int32_t)>& threshold_of) {
    std::unique_lock<std::mutex> lock(m_);
    taken_.wait(lock, [&] { return in_flight_ == 0; });
    int32_t largest = largest_known;
    for (size_t k = 0; k < count_; ++k) {
        const IntakeFrame& f = slots_[(head_ + k) % slots_.size()];
        if (f.result == IntakeFrame::Result::ok) largest = std::max(largest, f.size);
    }
    if (largest > 0) threshold_ = threshold_of(largest);
    return largest;
}

bool FrameIntake::oldest_tick(int32_t& tick) {
    const std::lock_guard<std::mutex> lock(m_);
    if (count_ == 0) return false;
    tick = slots_[head_].capture_tick;
    return true;
}

bool FrameIntake::wait_past(int32_t tick, int ms) {
    std::unique_lock<std::mutex> lock(m_);
    // Unsigned subtraction survives the tick's wrap: from 2147483647 to -2147483648 the difference
    // is 1, so the later frame still counts as past.
    const auto past = [&] {
        return taken_in_run_ && static_cast<int32_t>(static_cast<uint32_t>(newest_tick_) -
                                                     static_cast<uint32_t>(tick)) > 0;
    };
    return taken_.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), past);
}

bool FrameIntake::newest_arrival(int32_t& tick, int32_t& pending) {
    const std::lock_guard<std::mutex> lock(m_);
    if (!arrived_in_run_) return false;
    tick = arrived_tick_;
    pending = static_cast<int32_t>(count_) + in_flight_;
    return true;
}

// The caller holds m_. A full ring overwrites its oldest entry and moves the head: 3 places with
// head 0 write at (0 + 3) % 3 = 0, and the head becomes 1.
void FrameIntake::note_arrival(int32_t tick, bool queued) {
    if (queued) ++queued_in_run_;
    const size_t at = (history_head_ + history_count_) % history_.size();
    history_[at] = {tick, platform::clock::tick_ms(), queued_in_run_};
    if (history_count_ < history_.size())
        ++history_count_;
    else
        history_head_ = (history_head_ + 1) % history_.size();
}

void FrameIntake::arrived_elsewhere(int32_t tick) {
    const std::lock_guard<std::mutex> lock(m_);
    note_arrival(tick, true);
}

bool FrameIntake::arrival_at(int32_t tick, int32_t& frame_tick, int32_t& arrived, int32_t& frames) {
    const std::lock_guard<std::mutex> lock(m_);
    frames = 0;
    // Newest first: a start is mostly a moment ago.
    for (size_t k = history_count_; k > 0; --k) {
        const Arrival& a = history_[(history_head_ + k - 1) % history_.size()];
        if (static_cast<int32_t>(static_cast<uint32_t>(a.tick) - static_cast<uint32_t>(tick)) <=
            0) {
            frame_tick = a.tick;
            arrived = a.arrived;
            frames = a.frames;
            return true;
        }
    }
    return false;
}

void FrameIntake::new_run() {
    const std::lock_guard<std::mutex> lock(m_);
    // Queued frames and refused_ stay. newest_tick_ and arrived_tick_ keep their old values, which
    // these two flags hide until a frame comes.
    taken_in_run_ = false;
    arrived_in_run_ = false;
    history_head_ = 0;
    history_count_ = 0;
    queued_in_run_ = 0;
}

bool FrameIntake::taken_in_run() {
    const std::lock_guard<std::mutex> lock(m_);
    return taken_in_run_;
}

void FrameIntake::clear() {
    const std::lock_guard<std::mutex> lock(m_);
    // Added to refused_, the forgotten frames show in the lost count of later ones. Rings already
    // sent are not taken back, so ready_ may still run and find oldest() giving nullptr.
    refused_ += static_cast<uint32_t>(count_);
    head_ = 0;
    count_ = 0;
}

}  // namespace kw
