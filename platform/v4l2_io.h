#pragma once
// The thin layer between the V4L2 source and the system: the device list, open, close,
// ioctl, mmap, munmap, poll, the clock of the drivers' timestamps and the watch that
// says a device has something to read. The system's layer calls the kernel; the
// scripted one answers from tables of what a device says, so that the source's logic
// (enumeration, format choice, buffers, lost frames, the end of streaming) is tested
// without hardware.
#include <linux/videodev2.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::v4l2 {

// Says that a device has something to read while it lives; destroying it stops that,
// also from inside its own callback.
class Watch {
  public:
    virtual ~Watch() = default;
};

// What the source needs of the system. Calls answer as the system calls do: -1 (or
// MAP_FAILED) with errno set on failure.
class Io {
  public:
    virtual ~Io() = default;
    // Device nodes to probe, in their numbering (/dev/video0 first).
    virtual std::vector<std::string> nodes() = 0;
    // Opens read-write, non-blocking, close-on-exec.
    virtual int open(const std::string& path) = 0;
    virtual int close(int fd) = 0;
    // Retries by itself when a signal interrupts the call.
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    // A shared read-write mapping of length bytes at offset of the device.
    virtual void* mmap(int fd, size_t length, off_t offset) = 0;
    virtual int munmap(void* addr, size_t length) = 0;
    // The returned events of fd (POLLIN, POLLERR, ...), waiting at most timeout_ms; -1
    // on failure.
    virtual int poll(int fd, short events, int timeout_ms) = 0;
    // CLOCK_MONOTONIC in microseconds: the clock of the drivers' timestamps.
    virtual int64_t monotonic_us() = 0;
    // Calls ready on the GUI thread whenever fd has something to read (or an error).
    virtual std::unique_ptr<Watch> watch(int fd, std::function<void()> ready) = 0;
};

// The kernel's layer.
Io& system_io();
// The layer that new sources use: the system's unless a test installed another.
Io& io();
// Installs a layer for the sources made from now on; nullptr restores the system's.
void set_io(Io* layer);

// ---------------------------------------------------------------- scripted devices

// Frame intervals of one size as a device enumerates them: none (the enumeration is
// refused), a list, or a range.
struct ScriptedIntervals {
    uint32_t type = 0;  // 0, V4L2_FRMIVAL_TYPE_DISCRETE, _CONTINUOUS or _STEPWISE
    std::vector<v4l2_fract> discrete;
    v4l2_frmival_stepwise range{};
};

struct ScriptedSize {
    uint32_t width = 0, height = 0;
    ScriptedIntervals intervals;
};

// One pixel format: discrete sizes, a range of sizes, or none enumerated at all.
struct ScriptedFormat {
    uint32_t pixelformat = 0;
    uint32_t size_type = 0;  // 0 (refused), V4L2_FRMSIZE_TYPE_DISCRETE, _CONTINUOUS, _STEPWISE
    // The sizes enumerated; with size_type 0 the sizes VIDIOC_S_FMT takes unannounced.
    std::vector<ScriptedSize> sizes;
    v4l2_frmsize_stepwise size_range{};
    ScriptedIntervals range_intervals;  // of every size in the range
};

// One step of streaming, taken by one DQBUF in order.
struct ScriptedFrame {
    uint32_t sequence = 0;
    int64_t timestamp_us = 0;  // on the monotonic clock
    uint32_t flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    std::vector<uint8_t> payload;  // copied into the buffer (as much as fits)
    // Non-zero: this DQBUF and every later one fails with this errno (ENODEV when the
    // device was unplugged, EIO after a driver error).
    int error = 0;
    // The device stops delivering and poll reports POLLERR from here on.
    bool poll_error = false;
};

// A device as the tables describe it, and what the source did with it.
struct ScriptedDevice {
    std::string path = "/dev/video0";
    std::string card, driver = "uvcvideo", bus = "usb-0000:00:14.0-1";
    uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<ScriptedFormat> formats;
    std::optional<v4l2_bt_timings> dv;           // answered by VIDIOC_QUERY_DV_TIMINGS
    std::optional<v4l2_pix_format> current;      // answered by VIDIOC_G_FMT
    std::optional<v4l2_fract> current_interval;  // answered by VIDIOC_G_PARM
    bool rate_control = true;                    // VIDIOC_S_PARM is accepted
    uint32_t max_buffers = 32;                   // VIDIOC_REQBUFS grants at most
    uint32_t refuse_buffers_above = 0;           // a larger VIDIOC_REQBUFS fails (ENOMEM)
    std::deque<ScriptedFrame> frames;            // what streaming delivers, in order

    // --- What happened ---
    bool gone = false;  // unplugged: every call fails with ENODEV
    int open_count = 0;
    int opens = 0;
    std::optional<v4l2_pix_format> set_format;  // last VIDIOC_S_FMT request
    std::optional<v4l2_fract> set_interval;     // last VIDIOC_S_PARM request
    bool dv_set = false;
    uint32_t requested_buffers = 0;  // last VIDIOC_REQBUFS count asked for
    bool streaming = false;
    std::vector<uint32_t> queued;    // buffer indexes queued to the device, oldest first
    std::vector<uint32_t> requeues;  // VIDIOC_QBUF calls per buffer after streaming began
    int mapped = 0;                  // buffers mapped now
    int mappings = 0;                // buffers ever mapped

    // Bytes of one row of the pixel format at width (0 for compressed formats).
    static uint32_t bytes_per_line(uint32_t pixelformat, uint32_t width);
};

// A layer whose devices answer from their tables. Watches are called by ready().
class ScriptedIo : public Io {
  public:
    ScriptedIo();
    ~ScriptedIo() override;
    ScriptedDevice& add(ScriptedDevice device);
    ScriptedDevice& device(const std::string& path);
    // Unplugs the device: it leaves the list and every call on it fails with ENODEV.
    void unplug(const std::string& path);
    // Calls the watch of every open device that has a frame or an error to report, as
    // the event loop would; returns the number of calls.
    int ready();
    void set_monotonic_us(int64_t us) { monotonic_us_ = us; }

    std::vector<std::string> nodes() override;
    int open(const std::string& path) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(int fd, size_t length, off_t offset) override;
    int munmap(void* addr, size_t length) override;
    int poll(int fd, short events, int timeout_ms) override;
    int64_t monotonic_us() override { return monotonic_us_; }
    std::unique_ptr<Watch> watch(int fd, std::function<void()> ready) override;

  private:
    struct Buffers;
    struct Watcher;
    ScriptedDevice* device_of(int fd);
    int answer(ScriptedDevice& d, Buffers& b, unsigned long request, void* arg);
    bool has_news(const ScriptedDevice& d, const Buffers& b) const;

    std::deque<ScriptedDevice> devices_;
    std::map<int, ScriptedDevice*> fds_;
    std::map<ScriptedDevice*, std::unique_ptr<Buffers>> buffers_;
    std::map<int, std::pair<int, std::function<void()>>> watches_;  // id: fd, call
    int next_fd_ = 1000;
    int64_t monotonic_us_ = 1'000'000'000;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::v4l2
