/*
 * Draws a repeatable boat race and plays it as a camera would, from a timer in real time or one
 * frame at a time when driven by hand. start() picks the format and resets the counters;
 * on_timer() or deliver_next() chooses a frame number, and deliver() renders it, encodes it for
 * YUYV and Motion-JPEG, and hands it to the sink. Running cameras stand in one global list that
 * the free functions walk. The sink may stop, restart or release the camera, so on_timer() looks
 * at a shared alive flag after each delivery before it touches a member.
 */
#include "platform/video_simulated.h"

#include <turbojpeg.h>

#include <QThread>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/handoff.h"

namespace platform::video {

namespace {

std::vector<Format> g_formats;  // empty: the standard three
std::atomic<bool> g_manual = false;
std::atomic<int64_t> g_queued = 0;  // 0: queued_frames of the format
std::vector<SimulatedCamera*> g_running;

std::vector<Format> standard_formats() {
    return {
        {1920, 1080, 400000, FOURCC_SIM},  {1920, 1080, 200000, FOURCC_SIM},
        {1920, 1080, 166833, FOURCC_SIM},  // 59.94 frames a second
        {1920, 1080, 400000, FOURCC_YUYV}, {1920, 1080, 200000, FOURCC_YUYV},
        {1920, 1080, 400000, FOURCC_MJPG}, {1920, 1080, 200000, FOURCC_MJPG},
    };
}

// Race plan: bow on the finish line at these seconds of the cycle, lane 0 on top.
constexpr double kCrossing[SimulatedCamera::kLanes] = {6.00, 6.44, 5.80, 6.96,
                                                       6.20, 7.36, 5.64, 6.60};
// Blue, green, red order: lane 0's {0, 0, 230} is a red boat.
constexpr uint8_t kBoatBgr[SimulatedCamera::kLanes][3] = {
    {0, 0, 230},    {0, 220, 240}, {40, 180, 40}, {200, 60, 20},
    {200, 40, 200}, {0, 140, 255}, {220, 220, 0}, {245, 245, 245}};

// Top and height of the lanes' water in a picture `height` high.
void lane_band(int height, int& y0, int& lane_h) {
    // At 1080 rows the water starts at row 129 and ends before 1059, so a lane is 930 / 8 = 116
    // rows high. The minimum of 1 keeps draw_background() from dividing by zero in a tiny picture.
    y0 = height * 12 / 100;
    const int y1 = height - height * 2 / 100;
    lane_h = std::max(1, (y1 - y0) / SimulatedCamera::kLanes);
}

// x is not checked: callers clip it to 0 .. width - 1 first.
void put(uint8_t* row, int x, const uint8_t bgr[3]) {
    std::memcpy(row + 3 * x, bgr, 3);
}

}  // namespace

SimulatedCamera::SimulatedCamera() : formats_(g_formats.empty() ? standard_formats() : g_formats) {
    // Single shot, because on_timer() works out each wait afresh from the schedule; a repeating
    // timer would add up its rounding errors.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { on_timer(); });
}

// The flag is cleared first for an on_timer() that may still be on the stack: it holds its own
// share of the flag and can read it after this object is gone. stop() then takes the camera off
// the global list, so no dangling pointer stays there.
SimulatedCamera::~SimulatedCamera() {
    *alive_ = false;
    stop();
    if (compressor_) tjDestroy(static_cast<tjhandle>(compressor_));
}

double SimulatedCamera::crossing_time(int lane) {
    return kCrossing[lane];
}

void SimulatedCamera::boat_colour(int lane, uint8_t bgr[3]) {
    std::memcpy(bgr, kBoatBgr[lane], 3);
}

double SimulatedCamera::bow_x(int lane, double t, int width) {
    // The speed scales with the width, so the race looks the same at any size. At 1920 wide, lane
    // 0 one second after its crossing has its bow at 960 + 500 = column 1460.
    const double speed = 500.0 * width / 1920.0;  // pixels a second
    return width / 2 + speed * (t - kCrossing[lane]);
}

void SimulatedCamera::boat_rows(int lane, int height, int& top, int& bottom) {
    int y0 = 0, lh = 0;
    lane_band(height, y0, lh);
    // The hull fills the middle of its lane, from 30 to 70 percent of the height. Lane 0 at 1080
    // rows covers rows 163 to 209.
    top = y0 + lane * lh + lh * 3 / 10;
    bottom = y0 + lane * lh + lh * 7 / 10;  // excluded
}

double SimulatedCamera::frame_time(const Format& f, int64_t n) {
    // In whole 100-ns units, so that a frame and its repeat a cycle later are equal.
    const auto cycle = static_cast<int64_t>(cycle_seconds() * 1e7);
    // At 400000 units a frame the cycle holds 300 frames, so frame 301 gives 0.04 s, the same as
    // frame 1.
    return static_cast<double>((n * f.avg_time_per_frame) % cycle) / 1e7;
}

void SimulatedCamera::draw_background(const Format& f) {
    const int w = f.width, h = f.height, stride = bgr_stride(w);
    background_.assign(static_cast<size_t>(stride) * h, 0);
    int y0 = 0, lh = 0;
    lane_band(h, y0, lh);
    const int bank = h * 8 / 100;
    const int line_w = std::max(2, h / 270);
    for (int y = 0; y < h; ++y) {
        // y counts from the top while the buffer is stored bottom-up, hence row h - 1 - y.
        uint8_t* row = background_.data() + static_cast<size_t>(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            uint8_t c[3];
            if (y < bank) {
                c[0] = 235, c[1] = 215, c[2] = 190;  // sky
            } else if (y < y0) {
                c[0] = 50, c[1] = 120, c[2] = 60;  // far bank
            } else {
                // Water with a fixed ripple pattern.
                const uint32_t cell = static_cast<uint32_t>(x / 8) * 73856093u ^
                                      static_cast<uint32_t>(y / 4) * 19349663u;
                // The cell's hash gives a v of -12 to 12, which keeps the three channels well
                // inside a byte (98 to 122 for blue). It depends on the position alone, so the
                // water is the same at each redraw.
                const int v = static_cast<int>((cell >> 7) % 25) - 12;
                c[0] = static_cast<uint8_t>(110 + v), c[1] = static_cast<uint8_t>(80 + v);
                c[2] = static_cast<uint8_t>(35 + v / 2);
                const int in_lane = (y - y0) % lh;
                // Index kLanes is allowed too: it is the line that closes the last lane, starting
                // at row 129 + 8 * 116 = 1057 in a picture 1080 high.
                if (in_lane < line_w && (y - y0) / lh <= kLanes) {
                    // Buoy line: red and yellow buoys.
                    if ((x / 40) % 2 == 0)
                        c[0] = 0, c[1] = 40, c[2] = 220;
                    else
                        c[0] = 0, c[1] = 210, c[2] = 240;
                }
            }
            put(row, x, c);
        }
        // The finish line across the water.
        if (y >= y0) {
            const uint8_t white[3] = {250, 250, 250};
            put(row, w / 2, white);
            if (w / 2 + 1 < w) put(row, w / 2 + 1, white);
        }
    }
    // The size is recorded for render() and start(), which redraw only when it differs.
    bg_w_ = w;
    bg_h_ = h;
}

// Copying the background over the whole of dst wipes the boats of the frame before, so dst needs
// no clearing but must hold bgr_stride(width) * height bytes.
void SimulatedCamera::render(const Format& f, int64_t n, uint8_t* dst) {
    if (bg_w_ != f.width || bg_h_ != f.height) draw_background(f);
    const int w = f.width, h = f.height, stride = bgr_stride(w);
    std::memcpy(dst, background_.data(), background_.size());
    const double t = frame_time(f, n);
    const double length = 360.0 * w / 1920.0;
    for (int lane = 0; lane < kLanes; ++lane) {
        const double bow = bow_x(lane, t, w);
        // Rounding both ends up covers just the columns x with bow - length <= x < bow. At 1920
        // wide and t = 6.00 lane 0 covers 600 to 959, touching the finish line at 960 without
        // hiding it.
        const int x0 = std::max(0, static_cast<int>(std::ceil(bow - length)));
        const int x1 = std::min(w, static_cast<int>(std::ceil(bow)));
        // Here the boat is wholly left or right of the picture.
        if (x0 >= x1) continue;
        int top = 0, bottom = 0;
        boat_rows(lane, h, top, bottom);
        // A paddler: a dark block in the middle of the hull.
        const int p0 = static_cast<int>(std::ceil(bow - length * 0.55));
        const int p1 = static_cast<int>(std::ceil(bow - length * 0.45));
        for (int y = top; y < bottom; ++y) {
            uint8_t* row = dst + static_cast<size_t>(h - 1 - y) * stride;
            for (int x = x0; x < x1; ++x) put(row, x, kBoatBgr[lane]);
            const uint8_t dark[3] = {30, 30, 30};
            for (int x = std::max(x0, p0); x < std::min(x1, p1); ++x) put(row, x, dark);
        }
    }
}

void SimulatedCamera::render_raw(const Format& f, int64_t n, std::vector<uint8_t>& out) {
    const size_t bgr_size = static_cast<size_t>(bgr_frame_size(f.width, f.height));
    // f need not be the format being streamed, so the scratch frame follows the size asked for.
    if (frame_.size() != bgr_size) frame_.assign(bgr_size, 0);
    render(f, n, frame_.data());
    if (f.pixel_format == FOURCC_YUYV) {
        // Two pixels share four bytes, and an odd width is rounded up to a full pair: 1920 pixels
        // take 3840 bytes a row.
        out.resize(static_cast<size_t>((f.width + 1) / 2) * 4 * f.height);
        bgr_to_yuyv(frame_.data(), f.width, f.height, out.data(), 0);
    } else if (f.pixel_format == FOURCC_MJPG) {
        if (!compressor_) compressor_ = tjInitCompress();
        // TJFLAG_NOREALLOC forbids the library to enlarge the buffer, so it must have the
        // worst-case size before the call. Afterwards out is cut down to the bytes really written.
        const unsigned long worst = tjBufSize(f.width, f.height, TJSAMP_422);
        if (out.size() < worst) out.resize(worst);
        unsigned char* dst = out.data();
        unsigned long size = worst;
        if (!compressor_ || tjCompress2(static_cast<tjhandle>(compressor_), frame_.data(), f.width,
                                        bgr_stride(f.width), f.height, TJPF_BGR, &dst, &size,
                                        TJSAMP_422, 90, TJFLAG_NOREALLOC | TJFLAG_BOTTOMUP) != 0)
            size = 0;  // delivered as an empty, undecodable frame
        out.resize(size);
    } else {
        out.assign(frame_.begin(), frame_.end());
    }
}

bool SimulatedCamera::start(int index, Sink sink, std::string& error) {
    // Checked before stop(), so a wrong index leaves a running stream as it was.
    if (index < 0 || index >= static_cast<int>(formats_.size())) {
        error = "Format " + std::to_string(index) + " does not exist";
        return false;
    }
    stop();
    current_ = formats_[static_cast<size_t>(index)];
    frame_.assign(static_cast<size_t>(bgr_frame_size(current_.width, current_.height)), 0);
    if (bg_w_ != current_.width || bg_h_ != current_.height) draw_background(current_);
    sink_ = std::move(sink);
    running_ = true;
    next_ = 0;
    dropped_ = 0;
    g_running.push_back(this);
    if (!g_manual) {
        // The schedule's origin and its tick read as one moment: a thread held between
        // the two reads would stamp every frame later than it is handed over.
        int32_t before = 0;
        // Equal ticks on both sides mean that elapsed_ began within that millisecond. If 100 tries
        // fail, the earlier reading still counts, so the origin is not later than the start of
        // elapsed_.
        for (int tries = 0; tries < 100; ++tries) {
            before = platform::clock::tick_ms();
            elapsed_.start();
            start_tick_ = platform::clock::tick_ms();
            if (start_tick_ == before) break;
        }
        start_tick_ = before;
        // A zero wait fires from the event loop, so the sink is not called from inside start().
        timer_.start(0);
    }
    return true;
}

void SimulatedCamera::stop() {
    timer_.stop();
    running_ = false;
    g_running.erase(std::remove(g_running.begin(), g_running.end(), this), g_running.end());
}

void SimulatedCamera::deliver(int64_t n, uint32_t lost) {
    Frame f;
    f.width = current_.width;
    f.height = current_.height;
    f.size = static_cast<int32_t>(bgr_frame_size(f.width, f.height));
    if (current_.pixel_format == FOURCC_YUYV) {
        render_raw(current_, n, raw_);
        yuyv_pixels_.set(raw_.data(), raw_.size(), f.width, f.height, 0);
        f.pixels = &yuyv_pixels_;
    } else if (current_.pixel_format == FOURCC_MJPG) {
        render_raw(current_, n, raw_);
        mjpeg_pixels_.set(raw_.data(), raw_.size(), f.width, f.height);
        f.pixels = &mjpeg_pixels_;
    } else {
        render(current_, n, frame_.data());
        bgr_pixels_.set(frame_.data(), frame_.size(), f.width, f.height);
        // The frame points into frame_, which the next delivery overwrites; a sink that needs the
        // pixels later has to copy them.
        f.data = frame_.data();
        f.pixels = &bgr_pixels_;
    }
    // Stream time keeps growing and does not wrap with the race: frame 350 at 25 a second is 14.0
    // s here but 2.0 s in frame_time().
    f.sample_time = static_cast<double>(n) * static_cast<double>(current_.avg_time_per_frame) / 1e7;
    f.capture_tick = g_manual ? platform::clock::tick_ms() : frame_tick(n);
    f.lost_before = lost;
    // Set before the sink runs, since a sink that restarts the camera resets next_ to 0 and that
    // must stand.
    next_ = n + 1;
    sink_(f);
    std::function<void()> after;
    {
        const std::lock_guard<std::mutex> lock(after_m_);
        // The hook is taken out under the lock and run after it is released, so it runs once and
        // may itself call after_frame(). The comparison is >= because the awaited frame may have
        // been lost.
        if (after_ && n >= after_n_) after = std::exchange(after_, nullptr);
    }
    if (after) after();
}

int32_t SimulatedCamera::frame_tick(int64_t n) const {
    // Rounds to the nearest millisecond: frame 1 at 166833 units is 17 ms after the origin. The
    // sum below is unsigned so that it wraps as the tick does, where a signed one could overflow.
    const int64_t ms = (n * current_.avg_time_per_frame + 5000) / 10000;
    return static_cast<int32_t>(static_cast<uint32_t>(start_tick_) + static_cast<uint32_t>(ms));
}

void SimulatedCamera::fail_after(int64_t frames, std::string reason) {
    fail_in_ = std::max<int64_t>(0, frames);
    fail_reason_ = std::move(reason);
}

// Asked once before a frame: with fail_in_ at 2 two calls count down and let their frames pass,
// and the third ends the stream. Setting -1 first makes it happen once.
bool SimulatedCamera::failing_now() {
    if (fail_in_ < 0) return false;
    if (fail_in_ > 0) {
        --fail_in_;
        return false;
    }
    fail_in_ = -1;
    // Moved to a local so that the text outlives this object if the owner releases it.
    const std::string reason = std::move(fail_reason_);
    stop();
    tell_ended(reason);  // last: the owner may release this camera
    return true;
}

bool SimulatedCamera::deliver_next() {
    if (!running_ || failing_now()) return false;
    deliver(next_, 0);
    return true;
}

bool SimulatedCamera::deliver_next_on_own_thread() {
    QThread* const there = timer_.thread();
    // On the camera's own thread the frame is delivered directly; waiting there for a posted call
    // would block the thread that has to run it.
    if (there == QThread::currentThread()) return deliver_next();
    std::mutex m;
    std::condition_variable cv;
    bool done = false, delivered = false;
    platform::post_call(&timer_, [&] {
        const bool d = deliver_next();
        // The lock is held until after the notify, so the waiter cannot return and destroy m and
        // cv, which live on its stack, while they are in use.
        const std::lock_guard<std::mutex> lock(m);
        delivered = d;
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
    return delivered;
}

void SimulatedCamera::on_timer() {
    if (!running_) return;
    const int64_t frame_ns = current_.avg_time_per_frame * 100;
    const std::shared_ptr<bool> alive = alive_;
    // As a device's queue of buffers: a reader that was held up gets the frames it
    // missed in order, up to the queue's depth, as many in this turn as the queue holds
    // (a reader takes every buffer that is ready); older ones are lost.
    const int64_t queued = g_queued > 0 ? g_queued.load() : queued_frames(current_);
    for (int64_t k = 0; k < queued; ++k) {
        // Number of the newest frame whose time has come; frame 0 is due at once.
        const int64_t due = elapsed_.nsecsElapsed() / frame_ns;
        if (due < next_) break;
        if (failing_now()) return;
        // Skips what no longer fits the queue. With a depth of 25, next_ at 10 and frame 50 due, n
        // becomes 26: frames 10 to 25 are lost and 26 to 50 follow in this turn.
        const int64_t n = std::max(next_, due - (queued - 1));
        const int64_t held = hold_after_;
        // next_ stays put during a hold, so frames that outgrow the queue meanwhile count as lost
        // once it ends.
        if (held >= 0 && n > held) {
            timer_.start(1);  // looks again until the hold is released
            return;
        }
        dropped_ += n - next_;
        deliver(n, static_cast<uint32_t>(n - next_));
        // The sink may have stopped, restarted or even released this camera.
        if (!*alive || !running_ || g_manual || timer_.isActive()) return;
    }
    // An active timer was armed by a restart inside the sink, and setting it again would overwrite
    // that schedule.
    if (!*alive || !running_ || g_manual || timer_.isActive()) return;
    // Measured from the stream's origin, so a late turn does not shift later frames. Rounded up to
    // whole milliseconds (39.2 becomes 40) so that the timer does not aim before the frame is due.
    const int64_t wait_ns = next_ * frame_ns - elapsed_.nsecsElapsed();
    timer_.start(static_cast<int>(std::max<int64_t>(0, (wait_ns + 999999) / 1000000)));
}

int64_t SimulatedCamera::queued_frames(const Format& f) {
    const int64_t per_ms = 10000;  // avg_time_per_frame counts 100 ns
    if (f.avg_time_per_frame <= 0) return 4;
    // Rounded up: 10000000 / 400000 gives 25 frames and 10000000 / 166833 gives 60. Slow formats
    // still get 4.
    return std::max<int64_t>(
        4, (kQueuedMs * per_ms + f.avg_time_per_frame - 1) / f.avg_time_per_frame);
}

SimulatedCamera* running_simulated_camera() {
    return g_running.empty() ? nullptr : g_running.front();
}

void set_simulated_formats(std::vector<Format> formats) {
    g_formats = std::move(formats);
}

void set_simulated_queue(int64_t frames) {
    g_queued = frames;
}

void set_simulation_manual(bool manual) {
    g_manual = manual;
}
bool simulation_manual() {
    return g_manual;
}

int simulate_frames(int n) {
    int delivered = 0;
    for (int i = 0; i < n; ++i) {
        // Walks a copy, because a sink may start or stop cameras and so change g_running. Each
        // camera delivers one frame per round, which keeps several cameras in step.
        const std::vector<SimulatedCamera*> cams = g_running;
        for (SimulatedCamera* cam : cams) {
            // A frame handler may have stopped or released another camera meanwhile.
            if (std::find(g_running.begin(), g_running.end(), cam) == g_running.end()) continue;
            if (cam->deliver_next()) ++delivered;
        }
    }
    return delivered;
}

int simulate_frames_on_camera_thread(int n) {
    int delivered = 0;
    for (int i = 0; i < n; ++i) {
        const std::vector<SimulatedCamera*> cams = g_running;
        for (SimulatedCamera* cam : cams) {
            if (std::find(g_running.begin(), g_running.end(), cam) == g_running.end()) continue;
            if (cam->deliver_next_on_own_thread()) ++delivered;
        }
    }
    return delivered;
}

void fail_simulated_cameras_after(int64_t frames, const std::string& reason) {
    for (SimulatedCamera* cam : g_running) cam->fail_after(frames, reason);
}

}  // namespace platform::video
