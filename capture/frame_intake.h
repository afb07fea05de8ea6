#pragma once
// Frame intake on a thread of its own. The source delivers each frame on the intake
// thread; its centre crop is taken there and compressed to JPEG (the bounded mode's
// quality steps included), and the JPEG waits with the frame's stamps in a queue of
// compressed frames until the window thread takes it. So a window thread held up by a
// judge's operation (a file opened, a page printed) loses no frame for as long as the
// queue holds (kQueueSeconds); the window thread's own work per frame is the frame
// event, which stays there.
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/jpeg_codec.h"
#include "platform/video.h"

namespace kw {

// One frame taken on the intake thread: its stamps and its JPEG, or why it has none.
struct IntakeFrame {
    enum class Result { ok, failed, over_size };
    Result result = Result::ok;
    int32_t capture_tick = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> jpeg;  // size bytes of it hold the JPEG
    int32_t size = 0;
    int32_t quality = 0;
    int32_t reductions = 0;  // bounded mode: quality steps taken for this frame
    // Frames lost before this one since the start (the camera's and the full queue's):
    // the count as it stood for this frame, whenever it is announced.
    uint32_t lost = 0;
    std::string error;  // failed: the description, and its number
    int32_t error_number = 0;
};

class FrameIntake {
  public:
    static constexpr int kQueueSeconds = 2;

    // `frames` places in the queue; `ready` runs on the window thread once for every
    // frame queued, after it was queued (it takes the frame with oldest()), each time
    // in a turn of its own. Made on the window thread.
    FrameIntake(int frames, std::function<void()> ready);
    ~FrameIntake();
    FrameIntake(const FrameIntake&) = delete;
    FrameIntake& operator=(const FrameIntake&) = delete;

    // Lives on the intake thread: the capture component's calls to its source go there.
    QObject* context() { return context_; }

    // The crop (centred in the frame) and the JPEG buffer's room. Frames taken after the
    // call use them.
    void set_crop(int32_t width, int32_t height, int32_t capacity);
    // Quality to start from, and the bounded mode's threshold (0: free mode).
    void set_quality(int32_t quality) { quality_ = quality; }
    void set_threshold(int32_t threshold) { threshold_ = threshold; }

    // Intake thread: the frame's crop compressed into the queue; a full queue refuses it
    // (counted in refused()). camera_lost: the frames the camera dropped so far.
    void take(const platform::video::Frame& frame, uint32_t camera_lost = 0);

    // Window thread: the oldest queued frame (nullptr when none) until release().
    IntakeFrame* oldest();
    void release();
    // Window thread: fixes the bounded mode's threshold from the largest JPEG known, the
    // queued ones and the one being compressed (waited for), so that no frame compressed
    // freely is queued after it over the threshold. Returns the largest.
    int32_t fix_threshold(int32_t largest_known,
                          const std::function<int32_t(int32_t)>& threshold_of);
    // Window thread: the capture tick of the oldest queued frame; false when none.
    bool oldest_tick(int32_t& tick);
    // Window thread: waits at most ms for a frame stamped after tick to have been taken
    // (queued or refused), so that every frame stamped up to tick is in the queue; true
    // when one was. A camera delivers in order, so nothing stamped earlier comes later.
    bool wait_past(int32_t tick, int ms);
    // Any thread: the capture tick of the newest frame that came in this run, queued or
    // not (still being compressed, announced, or refused by a full queue), and how many
    // frames came that are not yet announced (being compressed or queued); false when
    // none came in this run.
    bool newest_arrival(int32_t& tick, int32_t& pending);
    // Any thread: the newest frame of this run stamped at or before `tick` (a start's
    // moment, however late the start is handled), among those of the last kHistorySeconds:
    // its capture tick, the tick when it came here and the frames queued in the run up to
    // it. False when none of them is (frames then 0: the run had delivered none before
    // `tick`, as far as is kept).
    bool arrival_at(int32_t tick, int32_t& frame_tick, int32_t& arrived, int32_t& frames);
    static constexpr int kHistorySeconds = 30;
    // Window thread: a frame of this run that came the window thread's way (not through
    // the intake) joins the history.
    void arrived_elsewhere(int32_t tick);
    // A new run: the frames taken before it tell nothing of it.
    void new_run();
    // A frame was taken since new_run().
    bool taken_in_run();
    // Window thread, with no frame being taken: counts every queued frame lost and
    // forgets it (what cannot be announced any more is lost, never silently gone).
    void clear();
    // Frames the full queue refused since the start.
    uint32_t refused() const { return refused_; }

  private:
    struct Crop {
        int32_t width = 0, height = 0, capacity = 0;
    };
    // The crop of the frame into scratch_ or planes_; false with the reason set.
    bool crop(const platform::video::Frame& frame, const Crop& c, IntakeFrame& out);
    bool encode(const Crop& c, int32_t quality, bool bounded, int32_t& size, bool& fits,
                IntakeFrame& out);

    // Rings the window thread once a frame: a counter the intake thread adds to and the
    // window thread's loop watches, so that the hand-over allocates nothing.
    void ring();
    void rung();

    QThread thread_;
    QObject* context_ = nullptr;
    std::function<void()> ready_;
    int bell_ = -1;  // an eventfd counting the frames not yet announced
    QSocketNotifier* bell_watch_ = nullptr;

    std::mutex m_;  // guards what both threads read: the crop, head_, count_
    Crop crop_;
    std::vector<IntakeFrame> slots_;
    size_t head_ = 0, count_ = 0;
    std::atomic<int32_t> quality_ = 80, threshold_ = 0;
    std::atomic<uint32_t> refused_ = 0;
    std::condition_variable taken_;  // a frame was taken: newest_tick_ moved
    bool taken_in_run_ = false;
    int32_t newest_tick_ = 0;
    // The newest frame that came (set as it comes, before its compression).
    bool arrived_in_run_ = false;
    int32_t arrived_tick_ = 0;
    int32_t in_flight_ = 0;  // a frame is being compressed into the queue
    // The run's frames as they came, oldest first, a ring: each one's capture tick and
    // the frames queued in the run up to it (a refused frame adds none).
    struct Arrival {
        int32_t tick = 0;
        int32_t arrived = 0;  // the tick when it came here
        int32_t frames = 0;
    };
    void note_arrival(int32_t tick, bool queued);
    std::vector<Arrival> history_;
    size_t history_head_ = 0, history_count_ = 0;
    int32_t queued_in_run_ = 0;

    // The intake thread's own.
    JpegCodec codec_;
    std::vector<uint8_t> bgr_;      // the crop, bottom-up BGR, when not encoded in place
    std::vector<uint8_t> planes_;   // the crop as YCbCr 4:2:0 planes
    std::vector<uint8_t> scratch_;  // the JPEG, room for the library's worst case
    const uint8_t* source_ = nullptr;
    int64_t source_stride_ = 0;
    bool planes_ready_ = false;
};

}  // namespace kw
