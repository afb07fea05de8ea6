#pragma once
// The simulated finish camera: a deterministic race seen from the side of the finish
// line. Water, eight lanes divided by buoy lines, and one boat a lane in its own colour
// that moves left to right and reaches the finish line (the picture's centre column)
// at a known time. The race repeats every cycle_seconds(). Frames are drawn from the
// frame number alone, so frame n always looks the same.
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/video.h"
#include "platform/video_convert.h"

namespace platform::video {

class SimulatedCamera : public Source {
  public:
    static constexpr const char* kFriendlyName = "Simulated finish camera";
    static constexpr int kLanes = 8;
    // The device holds a second of frames for a reader that is late (its buffer queue),
    // as many as the format's rate gives, unless set_simulated_queue asked otherwise.
    static constexpr int64_t kQueuedMs = 1000;
    static int64_t queued_frames(const Format& f);

    // 1920x1080 BGR at 25, 50 and 59.94 frames a second, then 1920x1080 YUYV and
    // Motion-JPEG at 25 and 50 (its own frames encoded so, as a grabber or a webcam
    // delivers them), unless set_simulated_formats asked for others.
    SimulatedCamera();
    ~SimulatedCamera() override;

    std::string friendly_name() const override { return kFriendlyName; }
    std::string description() const override { return "Kelpwave simulated race"; }
    std::string device_path() const override { return "simulated:finish"; }
    const std::vector<Format>& formats() override { return formats_; }
    bool start(int index, Sink sink, std::string& error) override;
    void stop() override;
    bool running() const override { return running_; }
    void move_to_thread(QThread* thread) override { timer_.moveToThread(thread); }

    // Delivers the next frame now (manual driving); false when not running, or when
    // streaming ends here by fail_after.
    bool deliver_next();
    // The same on the thread the camera delivers on (a capture object's intake thread),
    // as a camera running in real time does; returns once it was handed over.
    bool deliver_next_on_own_thread();
    // Test switch: after `frames` more frames streaming ends as on an unplugged camera:
    // the camera stops and tells its owner the reason.
    void fail_after(int64_t frames, std::string reason);
    // Test switch: frames after n wait, as in the queue of a reader that is held up,
    // until release_hold(); a test can so act while frame n is the newest.
    void hold_after(int64_t n) { hold_after_ = n; }
    void release_hold() { hold_after_ = -1; }
    // Test switch: f runs on the delivering thread right after frame n was handed over, as
    // something outside that acts the moment a frame is in (a start PC's gun, say).
    void after_frame(int64_t n, std::function<void()> f) {
        const std::lock_guard<std::mutex> lock(after_m_);
        after_n_ = n;
        after_ = std::move(f);
    }
    // Frames the device itself lost since it started: its queue overran while its reader
    // was held up (on a starved machine too), so they never reached the program.
    int64_t dropped() const { return dropped_; }

    // Scene facts, for tests and for anyone checking a picture of it.
    static double cycle_seconds() { return 12.0; }
    // Seconds into the cycle at which the bow of lane's boat reaches the finish line.
    static double crossing_time(int lane);
    // Colour of lane's boat as blue, green, red.
    static void boat_colour(int lane, uint8_t bgr[3]);
    // Bow column of lane's boat at scene time t (seconds) in a picture `width` wide.
    static double bow_x(int lane, double t, int width);
    // Rows covered by lane's boat in a picture `height` high, counted from the top.
    static void boat_rows(int lane, int height, int& top, int& bottom);
    // Scene time of frame n of format f.
    static double frame_time(const Format& f, int64_t n);
    // Program tick at which frame n is taken while streaming in real time: its time
    // stamp, as a camera stamps a frame when it is exposed rather than when it arrives.
    int32_t frame_tick(int64_t n) const;

    // Draws frame n of format f into dst (bottom-up BGR, bgr_stride rows); the water
    // and lanes come from a background drawn once for the size.
    void render(const Format& f, int64_t n, uint8_t* dst);
    // Frame n of f as the device delivers it: for YUYV (2 x width a row) and MJPG
    // (4:2:2, quality 90) the BGR frame encoded so into out; BGR as drawn.
    void render_raw(const Format& f, int64_t n, std::vector<uint8_t>& out);

  private:
    void draw_background(const Format& f);
    void on_timer();
    void deliver(int64_t n, uint32_t lost);
    // Ends streaming when fail_after says so; true when it did.
    bool failing_now();

    std::vector<Format> formats_;
    Format current_{};
    std::vector<uint8_t> background_;  // for current_'s size
    int32_t bg_w_ = 0, bg_h_ = 0;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> raw_;  // the frame in the format's own layout (YUYV, MJPG)
    void* compressor_ = nullptr;
    BgrPixels bgr_pixels_;
    YuyvPixels yuyv_pixels_;
    MjpegPixels mjpeg_pixels_;
    Sink sink_;
    std::atomic<bool> running_ = false;
    int64_t next_ = 0;                      // number of the next frame to deliver
    int64_t fail_in_ = -1;                  // frames until streaming fails; -1: never
    std::atomic<int64_t> hold_after_ = -1;  // the last frame delivered while held; -1: none
    std::atomic<int64_t> dropped_ = 0;
    std::mutex after_m_;
    int64_t after_n_ = -1;
    std::function<void()> after_;
    std::string fail_reason_;
    QTimer timer_;
    QElapsedTimer elapsed_;
    int32_t start_tick_ = 0;  // program tick of frame 0
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Formats of simulated cameras made from now on (empty restores the standard three).
void set_simulated_formats(std::vector<Format> formats);
// The buffer queue of simulated cameras, in frames (0 restores a second's frames).
void set_simulated_queue(int64_t frames);
// Manual driving: running simulated cameras deliver frames only through
// simulate_frames (tests); otherwise a timer delivers them in real time.
void set_simulation_manual(bool manual);
bool simulation_manual();
// The first running simulated camera, or nullptr.
SimulatedCamera* running_simulated_camera();
// Each running simulated camera delivers n frames now; returns the frames delivered.
int simulate_frames(int n = 1);
// The same, each frame delivered on the thread the camera delivers on (a capture
// object's intake thread), so that it waits in that intake's queue.
int simulate_frames_on_camera_thread(int n = 1);
// Every running simulated camera fails after `frames` more frames (see fail_after).
void fail_simulated_cameras_after(int64_t frames, const std::string& reason);

}  // namespace platform::video
