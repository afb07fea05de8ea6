#pragma once
// Video sources and the capture component over them. Sources are numbered "video:1",
// "video:2", ... without gaps: the cameras and grabbers of the machine first (V4L2),
// then always the simulated finish camera. A component selects one source, applies one
// of its formats, and while started raises one raw frame event per frame on the GUI
// thread: bottom-up BGR rows, 3 bytes a pixel, each row padded to 4 bytes, of the
// current format's size, or the device's own pixels that each listener converts as far
// as it needs (Frame::pixels). The frame's bytes are valid only during the call.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QThread;

namespace platform::video {

// The pixel layouts a source may deliver before they are turned into BGR.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t FOURCC_YUYV = fourcc('Y', 'U', 'Y', 'V');
constexpr uint32_t FOURCC_MJPG = fourcc('M', 'J', 'P', 'G');
constexpr uint32_t FOURCC_RGB3 = fourcc('R', 'G', 'B', '3');  // RGB24
constexpr uint32_t FOURCC_BGR3 = fourcc('B', 'G', 'R', '3');  // BGR24
constexpr uint32_t FOURCC_SIM = fourcc('S', 'I', 'M', ' ');   // drawn by the simulation

// One format of a source: size, frame duration and the device's own pixel layout.
struct Format {
    int32_t width = 0;
    int32_t height = 0;
    int64_t avg_time_per_frame = 0;  // frame duration in 100-ns units
    uint32_t pixel_format = 0;       // one of the FOURCC_ values
};

// Bytes of one delivered row: 3 a pixel, padded to a multiple of 4.
inline int32_t bgr_stride(int32_t width) {
    return (width * 3 + 3) & ~3;
}
// Bytes of one delivered frame.
inline int64_t bgr_frame_size(int32_t width, int32_t height) {
    return static_cast<int64_t>(bgr_stride(width)) * height;
}

// The description of a format in the layout of the media-type records the capture
// component has always handed out: a bitmap header inside a video information header
// (88 bytes) inside a media type.
struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RectL {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct VideoInfoHeader {
    RectL rcSource;
    RectL rcTarget;
    uint32_t dwBitRate = 0;
    uint32_t dwBitErrorRate = 0;
    int64_t AvgTimePerFrame = 0;  // 100-ns units
    BitmapInfoHeader bmiHeader;
};
static_assert(sizeof(VideoInfoHeader) == 88);

struct MediaType {
    uint32_t majortype = fourcc('v', 'i', 'd', 's');
    uint32_t subtype = 0;  // the device's pixel layout
    int32_t bFixedSizeSamples = 1;
    int32_t bTemporalCompression = 0;
    uint32_t lSampleSize = 0;
    uint32_t cbFormat = sizeof(VideoInfoHeader);
    const VideoInfoHeader* pbFormat = nullptr;  // null: no format block
};

// The media type of a format as the component describes it (the delivered frame is
// always 24-bit BGR bottom-up, whatever the device's own layout).
VideoInfoHeader video_info_header_of(const Format& f);

// The pixels of one delivered frame in the device's own layout (YUYV, Motion-JPEG, BGR),
// turned into BGR only as far as a listener asks: the crop of the recording needs a
// fraction of a frame, and a whole conversion costs several times the crop's encode.
// Valid only during the frame event.
class FramePixels {
  public:
    virtual ~FramePixels() = default;
    // The whole frame as bottom-up BGR rows of bgr_stride(width) bytes, made at the first
    // call for the frame and kept for the others; null when the frame is short or
    // damaged (error() says why).
    virtual const uint8_t* whole() = 0;
    // The rectangle at (x, y) of w x h pixels, top-down, which must lie inside the
    // picture, as BGR: top-down row r goes to dst + r * dst_stride (a negative stride
    // fills a bottom-up bitmap). False when the frame is short or damaged, or the
    // rectangle is outside it.
    virtual bool rect(int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) = 0;
    // The same rectangle as the planes a JPEG encoder takes: full-range Y of w x h, Cb and
    // Cr of (w + 1) / 2 x (h + 1) / 2 (4:2:0), top-down rows of strides[i] bytes. Only
    // layouts that hold YCbCr already offer it (the encoder then skips two colour
    // conversions); false for the others, and when the frame is short.
    virtual bool rect_yuv420(int x, int y, int w, int h, uint8_t* const planes[3],
                             const int strides[3]) {
        (void)x, (void)y, (void)w, (void)h, (void)planes, (void)strides;
        return false;
    }
    const std::string& error() const { return error_; }

  protected:
    std::string error_;
};

// One delivered frame.
struct Frame {
    // Bottom-up BGR rows of bgr_stride(width) bytes; null for a frame of another layout
    // that nobody has asked to see whole (pixels has it then).
    const uint8_t* data = nullptr;
    int32_t size = 0;  // bytes of the BGR frame (at data, or once converted)
    int32_t width = 0, height = 0;
    double sample_time = 0;         // seconds since the start of streaming
    int32_t capture_tick = 0;       // the program's ms tick when the frame was taken
    uint32_t lost_before = 0;       // frames the device dropped just before this one
    FramePixels* pixels = nullptr;  // the frame as the device gave it; null: data only

    // The whole frame in BGR: data, or converted from pixels now; null when it cannot be.
    const uint8_t* bgr() const {
        if (data) return data;
        return pixels ? pixels->whole() : nullptr;
    }
};

// A video source: a camera, a grabber, or the simulation.
class Source {
  public:
    using Sink = std::function<void(const Frame&)>;
    // Told why streaming ended by itself (device unplugged, driver error).
    using Ended = std::function<void(const std::string& reason)>;
    virtual ~Source() = default;
    virtual std::string friendly_name() const = 0;
    virtual std::string description() const = 0;
    virtual std::string device_path() const = 0;
    // Its formats, in a fixed order (the saved format is an index into it).
    virtual const std::vector<Format>& formats() = 0;
    // Starts delivering frames of format `index` to sink on the GUI thread; false
    // with error set when the device refuses.
    virtual bool start(int index, Sink sink, std::string& error) = 0;
    // Stops delivery; no frame reaches the sink afterwards.
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // Who hears, once on the GUI thread, that streaming ended with an error. By then the
    // source has stopped and let the device go; it may be released inside the call.
    // A stop() asked for is not told.
    void on_ended(Ended ended) { ended_ = std::move(ended); }
    // From now on every call comes from `thread`: what the source keeps of the event
    // loop (a timer) goes there. A watch made at the start needs nothing.
    virtual void move_to_thread(QThread* thread) { (void)thread; }

  protected:
    // Tells the owner why streaming ended; call it after stopping, as the last step.
    void tell_ended(const std::string& reason) {
        if (!ended_) return;
        const Ended ended = ended_;  // the owner may release this source inside
        ended(reason);
    }

  private:
    Ended ended_;
};

using SourceList = std::vector<std::unique_ptr<Source>>;

// The real sources of the machine, enumerated on each call (devices come and go).
// Tests replace it; nullptr restores the V4L2 enumeration.
void set_device_provider(std::function<SourceList()> provider);
// All sources in their numbering: the provider's, then the simulated finish camera.
SourceList enumerate_sources();

// The listener of a component's events: the RGB frame, and the end of streaming by
// an error.
class IVideoCapEvent {
  public:
    virtual ~IVideoCapEvent() = default;
    virtual void OnRGBEvent(const Frame& frame) = 0;
    // The source stopped streaming by itself (device unplugged, driver error): no frame
    // follows until the next StartCapture. reason says what happened.
    virtual void on_source_lost(const std::string& reason) = 0;
};

// The capture component: selects a source by number, applies a format, starts and
// stops the frame events. Failing operations raise platform::VbError.
class CaptureComponent {
  public:
    CaptureComponent();
    ~CaptureComponent();
    CaptureComponent(const CaptureComponent&) = delete;
    CaptureComponent& operator=(const CaptureComponent&) = delete;

    // Registers a listener; returns a non-zero cookie.
    int32_t AdviseSink(IVideoCapEvent* listener);
    void UnadviseSink(int32_t cookie);
    // "video:" + number; true when that source exists and is now the open one. A miss
    // closes the source that was open.
    bool SelectSource(const std::string& name);
    // Only "SetFormat" with a decimal format index of the open source.
    void SetProperty(const std::string& name, const std::string& value);
    // "sourceFriendlyName", "sourceDescription", "sourceDevicePath", "numprops",
    // "buildNumber".
    std::string GetProperty(const std::string& name);
    // Media type of format `index` of the open source (stays valid while this
    // component lives); raises when there is none.
    const MediaType& GetMediaType(int index);
    // Media type and video information header of the current format.
    const MediaType& GetCurrentMediaType();
    const VideoInfoHeader& GetVideoInfoHeader();
    void StartCapture();
    void StopCapture();
    // The last failure: of an operation, or why streaming ended by itself.
    std::string GetLastError() const { return last_error_; }

    // While at least one caller shows the whole picture, every frame is converted whole
    // before the listeners hear of it (Frame::data is set); otherwise frames of other
    // layouts reach them unconverted and each listener converts what it needs.
    void show_whole_frames(bool on) { whole_viewers_ += on ? 1 : (whole_viewers_ > 0 ? -1 : 0); }
    bool whole_frames_shown() const { return whole_viewers_ > 0; }

    // Frames the device dropped since the last start.
    uint32_t lost_frames() const { return lost_; }
    bool has_source() const { return source_ != nullptr; }

    // Frame intake on a thread of its own: from then on every call to the source is made
    // on the thread of `context` (its timers and watches live there) and each frame is
    // handed to `take` there instead of to the listeners; the end of streaming still
    // reaches the listeners on the GUI thread. The caller owns context, whose thread runs
    // an event loop for as long as this component lives. Set while no source streams.
    void run_on_thread(QObject* context, std::function<void(const Frame&)> take);

  private:
    void require_source(const char* what) const;
    void deliver(const Frame& frame);
    void source_ended(const std::string& reason);
    // Runs f where the source lives and waits for it.
    void at_source(const std::function<void()>& f);
    Source::Sink sink();

    struct Described {
        VideoInfoHeader vih;
        MediaType mt;
    };
    std::unique_ptr<Source> source_;
    int format_ = 0;
    std::vector<std::unique_ptr<Described>> described_;  // one per format, made on request
    std::vector<std::pair<int32_t, IVideoCapEvent*>> listeners_;
    int32_t next_cookie_ = 1;
    std::string last_error_;
    std::atomic<uint32_t> lost_ = 0;
    int whole_viewers_ = 0;
    std::shared_ptr<bool> alive_;
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;  // the caller's, lives on thread_
    std::function<void(const Frame&)> take_;
};

}  // namespace platform::video
