/*
 * Captures from Linux video devices through V4L2 streaming with memory-mapped buffers.
 * enumerate_v4l2_sources() finds the capture nodes, formats() asks a device what it offers, and
 * start() sets one format, maps and queues the buffers, turns the stream on and watches the
 * descriptor. From then on on_readable() takes each ready buffer, handle_buffer() checks it and
 * passes a Frame to the sink, and the buffer goes back to the driver. stop() releases all of it,
 * also after a start that got only halfway. The sink may stop, restart or release the source, so
 * the alive flag, descriptor and generation are compared after each frame.
 */
#include "platform/video_v4l2.h"

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace platform::video {

namespace {

using platform::v4l2::Io;

// Reads errno at the moment of the call, so it has to run before another system call can change
// it. start() builds the text as the argument of refuse(), ahead of the stop() in there.
std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The formats that handle_buffer() can pass on or convert; formats() drops the others, so the
// default branches further down stand for one known format.
bool supported(uint32_t pf) {
    return pf == V4L2_PIX_FMT_YUYV || pf == V4L2_PIX_FMT_MJPEG || pf == V4L2_PIX_FMT_RGB24 ||
           pf == V4L2_PIX_FMT_BGR24;
}

// Buffers asked of the driver: about a second of frames at the format's rate, so that a
// reader held up on a loaded machine loses none, at most kMostBuffers and kBufferBytes
// together; the driver grants what it can.
constexpr uint32_t kFewBuffers = 4, kMostBuffers = 64;
constexpr uint64_t kBufferBytes = 256ull << 20;
// At 400000 units a frame this asks for 25 buffers. For 3840x2160 BGR at 50 a second the memory
// limit cuts 50 down to 268435456 / 24883200 = 10. The lower bound of kFewBuffers is applied last
// and wins over the memory limit.
uint32_t capture_buffers(const Format& f, uint32_t sizeimage) {
    uint64_t n = f.avg_time_per_frame > 0
                     ? (10000000 + static_cast<uint64_t>(f.avg_time_per_frame) / 2) /
                           static_cast<uint64_t>(f.avg_time_per_frame)
                     : kFewBuffers;
    n = std::min<uint64_t>(n, kMostBuffers);
    if (sizeimage > 0) n = std::min<uint64_t>(n, kBufferBytes / sizeimage);
    return static_cast<uint32_t>(std::max<uint64_t>(n, kFewBuffers));
}

uint32_t our_fourcc(uint32_t pf) {
    switch (pf) {
        case V4L2_PIX_FMT_YUYV:
            return FOURCC_YUYV;
        case V4L2_PIX_FMT_MJPEG:
            return FOURCC_MJPG;
        case V4L2_PIX_FMT_RGB24:
            return FOURCC_RGB3;
        default:
            return FOURCC_BGR3;
    }
}

// Inverse of our_fourcc(); the two must change together, or start() would ask for another format
// than the one listed.
uint32_t v4l2_fourcc_of(uint32_t ours) {
    if (ours == FOURCC_YUYV) return V4L2_PIX_FMT_YUYV;
    if (ours == FOURCC_MJPG) return V4L2_PIX_FMT_MJPEG;
    if (ours == FOURCC_RGB3) return V4L2_PIX_FMT_RGB24;
    return V4L2_PIX_FMT_BGR24;
}

struct Size {
    uint32_t w, h;
};
// Sizes tried on devices that give a range instead of a list.
constexpr Size kCommonSizes[] = {{640, 480},   {720, 576},   {800, 600},   {1024, 768}, {1280, 720},
                                 {1280, 1024}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
// Frame durations (100-ns units) tried when the device lists no rates.
constexpr int64_t kCommonIntervals[] = {166833, 200000, 333667, 400000};

// A duration in seconds as a fraction becomes 100-ns units, cut off: 1001/30000 gives 333666. A
// zero denominator gives 0, meaning no usable duration.
int64_t interval_100ns(const v4l2_fract& f) {
    if (f.denominator == 0) return 0;
    return static_cast<int64_t>(f.numerator) * 10000000 / f.denominator;
}

// The DV timings of an HDMI input: size and frame duration; false when none.
bool dv_timings(Io& io, int fd, Size& size, int64_t& interval) {
    v4l2_dv_timings t{};
    if (io.ioctl(fd, VIDIOC_QUERY_DV_TIMINGS, &t) != 0 || t.type != V4L2_DV_BT_656_1120)
        return false;
    const v4l2_bt_timings& bt = t.bt;
    if (bt.width == 0 || bt.height == 0) return false;
    size = {bt.width, bt.height};
    // The pixel clock also runs through the blanking, so the frame duration needs the total size.
    // For 1920x1080 with totals of 2200 x 1125 at 148.5 MHz it is 166666 units.
    const uint64_t total_w = bt.width + bt.hfrontporch + bt.hsync + bt.hbackporch;
    const uint64_t total_h = bt.height + bt.vfrontporch + bt.vsync + bt.vbackporch;
    // Without a clock the interval is 0 and the size can still be used; intervals_of() then looks
    // elsewhere.
    interval = (bt.pixelclock && total_w && total_h)
                   ? static_cast<int64_t>(total_w * total_h * 10000000ull / bt.pixelclock)
                   : 0;
    return true;
}

// Sources are tried in order until one gives a duration: the device's own list, the input's DV
// timings, the rate set at present, and last two common rates. The result is therefore never
// empty.
std::vector<int64_t> intervals_of(Io& io, int fd, uint32_t pf, Size s, int64_t dv_interval) {
    std::vector<int64_t> out;
    v4l2_frmivalenum iv{};
    iv.pixel_format = pf;
    iv.width = s.w;
    iv.height = s.h;
    for (iv.index = 0; io.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (const int64_t d = interval_100ns(iv.discrete); d > 0) out.push_back(d);
        } else {
            // A range comes as a single entry, so the common durations inside it are taken and the
            // enumeration ends.
            const int64_t lo = interval_100ns(iv.stepwise.min),
                          hi = interval_100ns(iv.stepwise.max);
            for (int64_t d : kCommonIntervals)
                if (d >= lo && d <= hi) out.push_back(d);
            break;
        }
    }
    if (out.empty()) {
        if (dv_interval > 0) {
            out.push_back(dv_interval);
        } else {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (io.ioctl(fd, VIDIOC_G_PARM, &parm) == 0) {
                if (const int64_t d = interval_100ns(parm.parm.capture.timeperframe); d > 0)
                    out.push_back(d);
            }
        }
    }
    if (out.empty()) out = {333667, 400000};
    return out;
}

// Tries the device's list, the DV size, the format set at present and finally probing. The result
// may be empty, and formats() then lists nothing for this pixel format.
std::vector<Size> sizes_of(Io& io, int fd, uint32_t pf, bool have_dv, Size dv) {
    std::vector<Size> out;
    v4l2_frmsizeenum fs{};
    fs.pixel_format = pf;
    for (fs.index = 0; io.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0; ++fs.index) {
        if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            out.push_back({fs.discrete.width, fs.discrete.height});
        } else {
            const auto& sw = fs.stepwise;
            for (Size c : kCommonSizes) {
                if (c.w < sw.min_width || c.w > sw.max_width || c.h < sw.min_height ||
                    c.h > sw.max_height)
                    continue;
                // Sizes in a stepped range count from its minimum: with min_height 64 and
                // step_height 16, 1080 is left out, as 1016 is not a multiple of 16.
                if (sw.step_width > 1 && (c.w - sw.min_width) % sw.step_width) continue;
                if (sw.step_height > 1 && (c.h - sw.min_height) % sw.step_height) continue;
                out.push_back(c);
            }
            break;
        }
    }
    if (out.empty() && have_dv) out.push_back(dv);
    if (out.empty()) {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The present size counts only if it belongs to the pixel format being asked about.
        if (io.ioctl(fd, VIDIOC_G_FMT, &f) == 0 && f.fmt.pix.pixelformat == pf && f.fmt.pix.width &&
            f.fmt.pix.height)
            out.push_back({f.fmt.pix.width, f.fmt.pix.height});
    }
    if (out.empty()) {
        // Nothing said: the common sizes that the device takes as they are.
        for (Size c : kCommonSizes) {
            v4l2_format f{};
            f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            f.fmt.pix.width = c.w;
            f.fmt.pix.height = c.h;
            f.fmt.pix.pixelformat = pf;
            f.fmt.pix.field = V4L2_FIELD_ANY;
            // VIDIOC_TRY_FMT may succeed with values the driver adjusted, so only an unchanged
            // answer proves the size. It does not alter the device's state, and f is filled afresh
            // for each try because the driver writes into it.
            if (io.ioctl(fd, VIDIOC_TRY_FMT, &f) == 0 && f.fmt.pix.width == c.w &&
                f.fmt.pix.height == c.h && f.fmt.pix.pixelformat == pf)
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// Takes the error number as an argument, so callers can save errno before anything else changes
// it.
std::string stream_error_reason(int err) {
    const std::string what = std::strerror(err);
    switch (err) {
        case ENODEV:
        case ENXIO:
            return "the device was disconnected (" + what + ")";
        case EIO:
            return "the driver reported an error (" + what + ")";
        default:
            return "the device stopped delivering (" + what + ")";
    }
}

// A null io selects the shared one from platform::v4l2::io(); passing another lets the whole
// source run on a different implementation of the device calls.
V4l2Source::V4l2Source(std::string path, std::string card, std::string driver, std::string bus,
                       platform::v4l2::Io* io)
    : path_(std::move(path)),
      card_(std::move(card)),
      driver_(std::move(driver)),
      bus_(std::move(bus)),
      io_(io ? *io : platform::v4l2::io()) {}

V4l2Source::~V4l2Source() {
    *alive_ = false;
    // The alive flag is already down here, so an on_readable() still on the stack returns without
    // touching the members.
    stop();
}

// The device is asked once and the list kept, because start() takes an index into it. The flag is
// set before the open, so a failed open leaves the list empty for later calls too.
const std::vector<Format>& V4l2Source::formats() {
    if (enumerated_) return formats_;
    enumerated_ = true;
    const int fd = io_.open(path_);
    if (fd < 0) return formats_;
    Size dv{};
    int64_t dv_interval = 0;
    const bool have_dv = dv_timings(io_, fd, dv, dv_interval);
    v4l2_fmtdesc fd_desc{};
    fd_desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (fd_desc.index = 0; io_.ioctl(fd, VIDIOC_ENUM_FMT, &fd_desc) == 0; ++fd_desc.index) {
        if (!supported(fd_desc.pixelformat)) continue;
        for (Size s : sizes_of(io_, fd, fd_desc.pixelformat, have_dv, dv)) {
            // The upper limit also keeps the byte count of a BGR frame within an int32_t: 8192 x
            // 8192 x 3 is 201326592.
            if (s.w == 0 || s.h == 0 || s.w > 8192 || s.h > 8192) continue;
            for (int64_t d : intervals_of(io_, fd, fd_desc.pixelformat, s, dv_interval))
                formats_.push_back({static_cast<int32_t>(s.w), static_cast<int32_t>(s.h), d,
                                    our_fourcc(fd_desc.pixelformat)});
        }
    }
    io_.close(fd);
    return formats_;
}

// Stops first, so the owner hears of the end from a source that is already closed. tell_ended()
// comes last, as in the simulated camera, and nothing here touches the object after it.
void V4l2Source::fail(const std::string& reason) {
    error_ = reason;
    stop();
    tell_ended(reason);
}

bool V4l2Source::start(int index, Sink sink, std::string& error) {
    const auto& fm = formats();
    // A wrong index is refused before stop(), so a stream that is running goes on.
    if (index < 0 || index >= static_cast<int>(fm.size())) {
        error = "Format " + std::to_string(index) + " does not exist on " + path_;
        return false;
    }
    stop();
    // Lets an on_readable() that called the sink, which called start(), see that its buffer
    // belongs to the stream before.
    ++generation_;
    current_ = fm[static_cast<size_t>(index)];
    fd_ = io_.open(path_);
    if (fd_ < 0) {
        error = errno_text("Cannot open " + path_);
        return false;
    }
    // Common way out once the descriptor is open: stop() gives back whatever the steps so far have
    // taken.
    auto refuse = [&](const std::string& what) {
        error = what;
        stop();
        return false;
    };
    {
        v4l2_dv_timings t{};
        // The timings found on the input are applied before the format, since setting them can
        // change the format. Devices without such an input fail the query and are left alone.
        if (io_.ioctl(fd_, VIDIOC_QUERY_DV_TIMINGS, &t) == 0)
            io_.ioctl(fd_, VIDIOC_S_DV_TIMINGS, &t);
    }
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = static_cast<uint32_t>(current_.width);
    f.fmt.pix.height = static_cast<uint32_t>(current_.height);
    f.fmt.pix.pixelformat = v4l2_fourcc_of(current_.pixel_format);
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (io_.ioctl(fd_, VIDIOC_S_FMT, &f) != 0) return refuse(errno_text("Cannot set the format"));
    // VIDIOC_S_FMT can succeed and still pick another size or pixel format, for instance after the
    // input signal changed. Going on would make handle_buffer() read rows of the wrong shape.
    if (f.fmt.pix.width != static_cast<uint32_t>(current_.width) ||
        f.fmt.pix.height != static_cast<uint32_t>(current_.height) ||
        f.fmt.pix.pixelformat != v4l2_fourcc_of(current_.pixel_format))
        return refuse("The device does not offer " + std::to_string(current_.width) + "x" +
                      std::to_string(current_.height) + " now");
    // Rows may be padded, so the driver's own row length is kept for the conversions; 0 stands for
    // rows without padding.
    bytesperline_ = f.fmt.pix.bytesperline;
    {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The duration as a fraction of a second: 400000 / 10000000 is 1/25.
        parm.parm.capture.timeperframe = {static_cast<uint32_t>(current_.avg_time_per_frame),
                                          10000000};
        io_.ioctl(fd_, VIDIOC_S_PARM, &parm);  // devices without rate control keep theirs
    }
    v4l2_requestbuffers req{};
    req.count = capture_buffers(current_, f.fmt.pix.sizeimage);
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    const uint32_t asked = req.count;
    int got = io_.ioctl(fd_, VIDIOC_REQBUFS, &req);
    if (got != 0 && asked > kFewBuffers) {
        req.count = kFewBuffers;  // a driver short of memory for so many may give a few
        got = io_.ioctl(fd_, VIDIOC_REQBUFS, &req);
    }
    if (got != 0) return refuse(errno_text("Cannot get buffers"));
    // With a single buffer the driver would have nothing to fill while the sink reads.
    if (req.count < 2) return refuse("The device gives too few buffers");
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        // The query fills in the length and the offset that the mapping needs.
        if (io_.ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0)
            return refuse(errno_text("Cannot query a buffer"));
        void* p = io_.mmap(fd_, b.length, static_cast<off_t>(b.m.offset));
        if (p == MAP_FAILED) return refuse(errno_text("Cannot map a buffer"));
        // Recorded before it is queued, so stop() unmaps it if queueing fails. Its position equals
        // the driver's index i, which handle_buffer() relies on.
        buffers_.push_back({p, b.length});
        if (io_.ioctl(fd_, VIDIOC_QBUF, &b) != 0)
            return refuse(errno_text("Cannot queue a buffer"));
    }
    // Only the packed RGB formats are converted here and need a frame of their own; YUYV and
    // Motion-JPEG listeners read the mapped buffer.
    if (current_.pixel_format == FOURCC_RGB3 || current_.pixel_format == FOURCC_BGR3)
        frame_.assign(static_cast<size_t>(bgr_frame_size(current_.width, current_.height)), 0);
    else
        frame_.clear();
    if (current_.pixel_format == FOURCC_MJPG) {
        mjpeg_ = std::make_unique<MjpegDecoder>();
        mjpeg_pixels_ = std::make_unique<MjpegPixels>();
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_.ioctl(fd_, VIDIOC_STREAMON, &type) != 0)
        return refuse(errno_text("Cannot start streaming"));
    sink_ = std::move(sink);
    have_sequence_ = false;
    lost_ = 0;
    error_.clear();
    // Comes last: from here on_readable() may run, and it needs the sink and the cleared counters
    // in place.
    watch_ = io_.watch(fd_, [this] { on_readable(); });
    return true;
}

void V4l2Source::stop() {
    watch_.reset();  // also from inside its own call (a frame handler stopping the camera)
    // A closed descriptor means that nothing is held, so a second call ends here.
    if (fd_ < 0) return;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Streaming goes off before the memory is unmapped, so the driver no longer fills buffers that
    // are being taken away.
    io_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
    for (const Buffer& b : buffers_) io_.munmap(b.start, b.length);
    buffers_.clear();
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // A count of 0 asks the driver to free its buffers. It follows the unmapping because a driver
    // may refuse while they are still mapped.
    io_.ioctl(fd_, VIDIOC_REQBUFS, &req);
    io_.close(fd_);
    fd_ = -1;
    // Together with the unmapping above this ends the life of a Frame's pixels, so a sink that
    // calls stop() must not read them afterwards.
    mjpeg_.reset();
    mjpeg_pixels_.reset();
}

void V4l2Source::on_readable() {
    // A share of its own keeps the flag readable even if the sink destroys this object.
    const std::shared_ptr<bool> alive = alive_;
    const uint32_t generation = generation_;
    // Take every frame that is ready, oldest first.
    while (fd_ >= 0) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (io_.ioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
            // Saved at once, before another call can overwrite it. EAGAIN is the normal end of the
            // loop: each ready buffer has been taken.
            const int err = errno;
            if (err != EAGAIN) {
                fail(stream_error_reason(err));
            } else if (io_.poll(fd_, POLLIN, 0) & (POLLERR | POLLHUP | POLLNVAL)) {
                // Nothing to take, and the device says it will never have: a driver
                // error or a device gone (else the watch would call again at once).
                fail("the device reports an error and delivers no more frames");
            }
            return;
        }
        const bool keep = handle_buffer(static_cast<int>(b.index), b.bytesused, b.flags, b.sequence,
                                        b.timestamp.tv_sec, b.timestamp.tv_usec);
        // The alive flag is tested first because the other tests read members. After a stop or
        // restart b belongs to buffers already given back, and queueing it would hand the new
        // stream an index it did not take out.
        if (!*alive || !keep || fd_ < 0 || generation != generation_)
            return;  // the sink stopped, restarted or released us
        // The buffer goes back only after the sink has returned, so the driver cannot overwrite
        // pixels that are being read.
        if (io_.ioctl(fd_, VIDIOC_QBUF, &b) != 0) {
            fail(stream_error_reason(errno));
            return;
        }
    }
}

bool V4l2Source::handle_buffer(int index, uint32_t bytesused, uint32_t flags, uint32_t sequence,
                               long sec, long usec) {
    if (index < 0 || index >= static_cast<int>(buffers_.size())) return true;
    // The driver numbers its frames, so a gap tells how many went missing: 10 after 7 means 2
    // lost.
    if (have_sequence_ && sequence > last_sequence_ + 1) lost_ += sequence - last_sequence_ - 1;
    have_sequence_ = true;
    last_sequence_ = sequence;
    const Buffer& buf = buffers_[static_cast<size_t>(index)];
    // A driver that reports 0 bytes is taken to have filled the buffer, and a count beyond the
    // mapping is cut to its length, so no converter is told of more bytes than are mapped.
    const size_t used = std::min<size_t>(bytesused ? bytesused : buf.length, buf.length);
    const auto* src = static_cast<const uint8_t*>(buf.start);
    const int w = current_.width, h = current_.height, stride = bgr_stride(w);
    bool ok = !(flags & V4L2_BUF_FLAG_ERROR);
    // YUYV and Motion-JPEG frames go out as the device gave them, after a check of their
    // size or header: each listener converts or decodes only what it needs.
    FramePixels* pixels = nullptr;
    if (ok) {
        const int sl = static_cast<int>(bytesperline_);
        switch (current_.pixel_format) {
            case FOURCC_YUYV: {
                const int row = ((w + 1) / 2) * 4, sstride = sl ? sl : row;
                // The last row needs no padding: 1920x1080 with rows of 4096 bytes needs 4096 *
                // 1079 + 3840 = 4423424 bytes.
                ok = sstride >= row && used >= static_cast<size_t>(sstride) * (h - 1) + row;
                yuyv_pixels_.set(src, used, w, h, sl);
                pixels = &yuyv_pixels_;
                break;
            }
            case FOURCC_RGB3:
                ok = rgb24_to_bgr(src, used, w, h, sl, frame_.data(), stride);
                break;
            case FOURCC_BGR3:
                ok = bgr24_to_bgr(src, used, w, h, sl, frame_.data(), stride);
                break;
            default:
                // Only the header is read here, which is enough to turn away a frame of another
                // size; decoding is left to whoever asks for pixels.
                ok = mjpeg_ && mjpeg_pixels_ && mjpeg_->check(src, used, w, h, error_);
                if (ok) mjpeg_pixels_->set(src, used, w, h);
                pixels = mjpeg_pixels_.get();
        }
    }
    if (!ok) {
        // The count is carried to the next good frame, which reports it as lost_before.
        ++lost_;  // a damaged frame is a lost one
        return true;
    }
    // The driver's time of the frame, moved onto the program's tick.
    int32_t tick = platform::clock::tick_ms();
    // Only a monotonic time stamp can be compared with monotonic_us(). A frame stamped 35000
    // microseconds ago moves the tick back by 35 ms; an age below 0 or of 10 seconds and more is
    // not believed, and the time of arrival stays.
    if ((flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) {
        const int64_t age =
            (io_.monotonic_us() - (static_cast<int64_t>(sec) * 1000000 + usec)) / 1000;
        if (age >= 0 && age < 10000) tick -= static_cast<int32_t>(age);
    }
    Frame fr;
    // Null tells the sink to get its pixels through fr.pixels; the RGB formats have theirs ready
    // in frame_.
    fr.data = pixels ? nullptr : frame_.data();
    fr.pixels = pixels;
    fr.size = static_cast<int32_t>(bgr_frame_size(w, h));
    fr.width = w;
    fr.height = h;
    fr.sample_time = static_cast<double>(sec) + usec / 1e6;
    fr.capture_tick = tick;
    fr.lost_before = lost_;
    // Cleared before the sink is called, since after it this object may be restarted or gone.
    lost_ = 0;
    sink_(fr);
    return true;
}

SourceList enumerate_v4l2_sources() {
    platform::v4l2::Io& io = platform::v4l2::io();
    SourceList out;
    for (const std::string& path : io.nodes()) {
        // Opened only for the query and closed again at once; a node that cannot be opened or does
        // not answer is passed over.
        const int fd = io.open(path);
        if (fd < 0) continue;
        v4l2_capability cap{};
        const bool ok = io.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        io.close(fd);
        if (!ok) continue;
        // One device can have several nodes: device_caps describes this node, while capabilities
        // covers the device as a whole and could make a node without capture look usable.
        const uint32_t caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
        // The fields are fixed arrays, so the length is bounded by the array even when no
        // terminator is found.
        auto text = [](const uint8_t* s, size_t n) {
            return std::string(reinterpret_cast<const char*>(s),
                               strnlen(reinterpret_cast<const char*>(s), n));
        };
        out.push_back(std::make_unique<V4l2Source>(path, text(cap.card, sizeof cap.card),
                                                   text(cap.driver, sizeof cap.driver),
                                                   text(cap.bus_info, sizeof cap.bus_info), &io));
    }
    return out;
}

}  // namespace platform::video
