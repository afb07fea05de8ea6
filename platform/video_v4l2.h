#pragma once
// V4L2 video sources: cameras and HDMI grabbers under /dev/video*.
#include <memory>
#include <string>
#include <vector>

#include "platform/v4l2_io.h"
#include "platform/video.h"
#include "platform/video_convert.h"

namespace platform::video {

class V4l2Source : public Source {
  public:
    // path: the device node; card: the driver's name for the device; io: the layer to
    // the device (null: the one installed now).
    V4l2Source(std::string path, std::string card, std::string driver, std::string bus,
               platform::v4l2::Io* io = nullptr);
    ~V4l2Source() override;

    std::string friendly_name() const override { return card_; }
    std::string description() const override { return driver_ + " " + bus_; }
    std::string device_path() const override { return path_; }
    // Pixel formats we can turn into BGR x frame sizes x frame intervals; devices that
    // enumerate no sizes or rates get their DV timings or a table of common ones.
    const std::vector<Format>& formats() override;
    // Maps 4 buffers (at least 2) and streams; each frame's buffer is queued again after
    // the sink has had it. A device that goes away or fails ends streaming: the source
    // stops, unmaps and closes, then tells its owner why.
    bool start(int index, Sink sink, std::string& error) override;
    void stop() override;
    bool running() const override { return fd_ >= 0; }

  private:
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };
    void on_readable();
    bool handle_buffer(int index, uint32_t bytesused, uint32_t flags, uint32_t sequence, long sec,
                       long usec);
    // Stops and tells the owner why streaming ended.
    void fail(const std::string& reason);

    std::string path_, card_, driver_, bus_;
    platform::v4l2::Io& io_;
    std::vector<Format> formats_;
    bool enumerated_ = false;

    int fd_ = -1;
    Format current_{};
    uint32_t bytesperline_ = 0;
    std::vector<Buffer> buffers_;
    std::vector<uint8_t> frame_;
    std::unique_ptr<MjpegDecoder> mjpeg_;  // checks each frame's header
    YuyvPixels yuyv_pixels_;
    std::unique_ptr<MjpegPixels> mjpeg_pixels_;
    std::unique_ptr<platform::v4l2::Watch> watch_;
    Sink sink_;
    bool have_sequence_ = false;
    uint32_t last_sequence_ = 0;
    uint32_t lost_ = 0;
    uint32_t generation_ = 0;  // one more at each start
    std::string error_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Why streaming ended, for the errno of a failed VIDIOC_DQBUF or VIDIOC_QBUF.
std::string stream_error_reason(int err);

// The capture devices of the machine (of the installed layer), numbered by their node
// (video0 first).
SourceList enumerate_v4l2_sources();

}  // namespace platform::video
