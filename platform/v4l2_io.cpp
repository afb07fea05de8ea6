/*
 * Puts the calls a V4L2 capture needs behind an exchangeable Io: io() hands out the layer given to
 * set_io, or the real system calls when none is set. ScriptedIo answers the same calls from
 * devices described in memory and reports failures as the system does, with -1 and errno. Its
 * capture path follows the kernel's order: open, set a format, request buffers, map and queue
 * them, start streaming, then dequeue. Each dequeue copies the next scripted frame into the
 * longest-queued buffer. The descriptor leads to the device, and the device's address leads to its
 * buffers.
 */
#include "platform/v4l2_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace platform::v4l2 {

namespace {

// A socket notifier on the device; deleted once its own signal has returned, since
// the source may stop (and drop the watch) inside it.
class NotifierWatch : public Watch {
  public:
    NotifierWatch(int fd, std::function<void()> ready)
        : notifier_(new QSocketNotifier(fd, QSocketNotifier::Read)) {
        // The connection names no receiver object, so the callback lives exactly as long as the
        // notifier.
        QObject::connect(notifier_, &QSocketNotifier::activated, std::move(ready));
    }
    ~NotifierWatch() override {
        // The deletion is deferred, so the notifier is switched off at once to keep the callback
        // from running after the watch is gone.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }

  private:
    QSocketNotifier* notifier_;
};

// Passes calls on to the kernel. ioctl and poll repeat a call that a signal interrupted, so
// callers need not handle EINTR.
class SystemIo : public Io {
  public:
    std::vector<std::string> nodes() override {
        std::vector<std::pair<int, std::string>> found;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = e.path().filename().string();
            // Five characters is the bare word "video" without a number.
            if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
            const std::string num = name.substr(5);
            // At most four digits are accepted, which also keeps the stoi below within range.
            if (num.size() > 4 || !std::all_of(num.begin(), num.end(), ::isdigit)) continue;
            found.emplace_back(std::stoi(num), e.path().string());
        }
        // Sorting by number puts video2 before video10, which sorting by name would reverse.
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(std::move(f.second));
        return out;
    }
    int open(const std::string& path) override {
        // Non-blocking, so dequeuing with no frame ready fails with EAGAIN instead of waiting.
        return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        do {
            r = ::ioctl(fd, request, arg);
        } while (r == -1 && errno == EINTR);
        return r;
    }
    void* mmap(int fd, size_t length, off_t offset) override {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* addr, size_t length) override { return ::munmap(addr, length); }
    int poll(int fd, short events, int timeout_ms) override {
        pollfd p{fd, events, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeout_ms);
        } while (r == -1 && errno == EINTR);
        // Gives -1 for an error, 0 for a timeout and otherwise the event bits, which can include
        // POLLERR or POLLHUP though nobody asked for them.
        return r < 0 ? -1 : (r == 0 ? 0 : p.revents);
    }
    int64_t monotonic_us() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // 2 s and 500000 ns give 2000500. The monotonic clock does not jump when the time of day
        // is set, so differences between readings stay meaningful.
        return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    std::unique_ptr<Watch> watch(int fd, std::function<void()> ready) override {
        return std::make_unique<NotifierWatch>(fd, std::move(ready));
    }
};

// Borrowed, not owned: a layer must stay alive until set_io replaces it. Null selects the system
// layer.
Io* g_io = nullptr;

// Lets a scripted call fail in one statement, the way a system call does.
int fail(int err) {
    errno = err;
    return -1;
}

// Steps count from lo, not from zero: with lo 32, hi 64 and step 16, 48 fits and 40 does not.
// Testing lo first keeps v - lo from wrapping, and a step of 0 or 1 allows every value in between
// without dividing by zero.
bool in_steps(uint32_t v, uint32_t lo, uint32_t hi, uint32_t step) {
    return v >= lo && v <= hi && (step <= 1 || (v - lo) % step == 0);
}

bool in_range(const v4l2_frmsize_stepwise& r, uint32_t w, uint32_t h) {
    return in_steps(w, r.min_width, r.max_width, r.step_width) &&
           in_steps(h, r.min_height, r.max_height, r.step_height);
}

// The result points into the device's own list, so it holds only while that list is unchanged.
const ScriptedFormat* format_of(const ScriptedDevice& d, uint32_t pf) {
    for (const auto& f : d.formats)
        if (f.pixelformat == pf) return &f;
    return nullptr;
}

// Whether the device can deliver pf at w x h.
bool offers(const ScriptedDevice& d, const ScriptedFormat& f, uint32_t w, uint32_t h) {
    const bool listed = std::any_of(f.sizes.begin(), f.sizes.end(), [&](const ScriptedSize& s) {
        return s.width == w && s.height == h;
    });
    if (f.size_type == V4L2_FRMSIZE_TYPE_DISCRETE) return listed;
    // A size_type of 0 means the device does not enumerate its sizes. Such a format still accepts
    // its listed sizes, then the size of the input signal if there is one, and otherwise the
    // current size.
    if (f.size_type != 0) return in_range(f.size_range, w, h);
    if (listed) return true;
    if (d.dv) return d.dv->width == w && d.dv->height == h;
    return d.current && d.current->width == w && d.current->height == h;
}

// The format the device makes of a request, as drivers do: what it offers, else its
// nearest choice (its first size, its input's size, or what it has now).
v4l2_pix_format fit(const ScriptedDevice& d, v4l2_pix_format want) {
    const ScriptedFormat* f = format_of(d, want.pixelformat);
    // An unknown pixel format turns into the first one the device has; with no formats at all the
    // request keeps its own.
    if (!f && !d.formats.empty()) f = &d.formats.front();
    v4l2_pix_format out = want;
    if (f) out.pixelformat = f->pixelformat;
    if (!f || !offers(d, *f, want.width, want.height)) {
        if (f && (f->size_type == V4L2_FRMSIZE_TYPE_DISCRETE || f->size_type == 0) &&
            !f->sizes.empty()) {
            out.width = f->sizes.front().width;
            out.height = f->sizes.front().height;
        } else if (f && f->size_type != 0) {
            // A size outside the range becomes the maximum, even if the request was too small:
            // with a range up to 1920x1080, a request below the minimum also ends at 1920x1080.
            out.width = f->size_range.max_width;
            out.height = f->size_range.max_height;
        } else if (d.dv) {
            out.width = d.dv->width;
            out.height = d.dv->height;
        } else if (d.current) {
            out.width = d.current->width;
            out.height = d.current->height;
        }
    }
    out.field = V4L2_FIELD_NONE;
    out.bytesperline = ScriptedDevice::bytes_per_line(out.pixelformat, out.width);
    // Formats without a fixed line length get two bytes a pixel as room for a frame, so 640x480
    // reserves 614400 bytes.
    out.sizeimage = out.bytesperline ? out.bytesperline * out.height : out.width * out.height * 2;
    return out;
}

// False means that the enumeration has ended. Discrete intervals are handed out one per index,
// while a range is a single answer at index 0.
bool answer_intervals(const ScriptedIntervals& iv, v4l2_frmivalenum* e) {
    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        if (e->index >= iv.discrete.size()) return false;
        e->type = iv.type;
        e->discrete = iv.discrete[e->index];
        return true;
    }
    if (iv.type == 0 || e->index != 0) return false;
    e->type = iv.type;
    e->stepwise = iv.range;
    return true;
}

// Spacing of the made-up offsets that tell buffers apart: QUERYBUF reports index times this and
// mmap divides it back, so buffer 2 has offset 2097152. Each buffer has memory of its own, so one
// larger than the step does not run into the next.
constexpr off_t kOffsetStep = 1 << 20;

}  // namespace

Io& system_io() {
    static SystemIo s;
    return s;
}

Io& io() {
    return g_io ? *g_io : system_io();
}

void set_io(Io* layer) {
    g_io = layer;
}

// ---------------------------------------------------------------- scripted devices

uint32_t ScriptedDevice::bytes_per_line(uint32_t pixelformat, uint32_t width) {
    switch (pixelformat) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY:
            return width * 2;
        case V4L2_PIX_FMT_RGB24:
        case V4L2_PIX_FMT_BGR24:
            return width * 3;
        default:
            // No fixed line length; fit checks for this 0 when it works out the image size.
            return 0;
    }
}

// Both lists are indexed by buffer number and keep the same length. Mapped callers hold pointers
// into memory, so it must not be replaced while a mapping is left.
struct ScriptedIo::Buffers {
    std::vector<std::vector<uint8_t>> memory;
    std::vector<bool> mapped;
};

// The handle that watch returns; destroying it removes the callback. It may outlive the
// ScriptedIo, so it looks at the shared alive flag before it touches io.
struct ScriptedIo::Watcher : Watch {
    std::weak_ptr<bool> io_alive;
    ScriptedIo* io = nullptr;
    int id = 0;
    ~Watcher() override {
        if (const auto alive = io_alive.lock(); alive && *alive) io->watches_.erase(id);
    }
};

ScriptedIo::ScriptedIo() = default;

// The flag is cleared before the members are destroyed, so a Watcher that goes during or after
// that leaves watches_ alone.
ScriptedIo::~ScriptedIo() {
    *alive_ = false;
}

ScriptedDevice& ScriptedIo::add(ScriptedDevice device) {
    devices_.push_back(std::move(device));
    // buffers_ and fds_ know a device by its address, so a device must not move in memory once it
    // is added.
    buffers_[&devices_.back()] = std::make_unique<Buffers>();
    return devices_.back();
}

ScriptedDevice& ScriptedIo::device(const std::string& path) {
    for (auto& d : devices_)
        if (d.path == path) return d;
    // An unknown path here is a mistake in the script, so it throws, whereas open answers ENOENT
    // as a system would.
    throw std::out_of_range("no scripted device " + path);
}

// Only marks the device. Open descriptors and mappings stay, so later ioctls fail with ENODEV and
// poll reports a hang-up, while close and munmap still work.
void ScriptedIo::unplug(const std::string& path) {
    device(path).gone = true;
}

std::vector<std::string> ScriptedIo::nodes() {
    std::vector<std::string> out;
    for (const auto& d : devices_)
        if (!d.gone) out.push_back(d.path);
    return out;
}

ScriptedDevice* ScriptedIo::device_of(int fd) {
    const auto it = fds_.find(fd);
    return it == fds_.end() ? nullptr : it->second;
}

int ScriptedIo::open(const std::string& path) {
    for (auto& d : devices_) {
        if (d.path != path) continue;
        if (d.gone) return fail(ENODEV);
        // open_count falls again at close and decides when the queue is dropped; opens keeps
        // counting up.
        ++d.open_count;
        ++d.opens;
        fds_[next_fd_] = &d;
        // Numbers come from a counter and are not handed out again, so a closed descriptor stays
        // unknown and gives EBADF.
        return next_fd_++;
    }
    return fail(ENOENT);
}

int ScriptedIo::close(int fd) {
    ScriptedDevice* d = device_of(fd);
    if (!d) return fail(EBADF);
    fds_.erase(fd);
    if (--d->open_count == 0) {
        // The last handle takes the queue with it; mapped memory stays until unmapped.
        d->streaming = false;
        d->queued.clear();
        Buffers& b = *buffers_[d];
        if (d->mapped == 0) b = Buffers{};
    }
    return 0;
}

int ScriptedIo::ioctl(int fd, unsigned long request, void* arg) {
    ScriptedDevice* d = device_of(fd);
    if (!d) return fail(EBADF);
    if (d->gone) return fail(ENODEV);
    return answer(*d, *buffers_[d], request, arg);
}

int ScriptedIo::answer(ScriptedDevice& d, Buffers& b, unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* c = static_cast<v4l2_capability*>(arg);
            *c = {};
            // The structure was zeroed and one byte is held back, so a text that is cut short
            // still ends in a zero.
            std::strncpy(reinterpret_cast<char*>(c->card), d.card.c_str(), sizeof c->card - 1);
            std::strncpy(reinterpret_cast<char*>(c->driver), d.driver.c_str(),
                         sizeof c->driver - 1);
            std::strncpy(reinterpret_cast<char*>(c->bus_info), d.bus.c_str(),
                         sizeof c->bus_info - 1);
            c->capabilities = d.capabilities | V4L2_CAP_DEVICE_CAPS;
            c->device_caps = d.capabilities;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* e = static_cast<v4l2_fmtdesc*>(arg);
            // EINVAL past the last index is how a caller learns that the list is complete.
            if (e->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || e->index >= d.formats.size())
                return fail(EINVAL);
            e->pixelformat = d.formats[e->index].pixelformat;
            e->flags = e->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* e = static_cast<v4l2_frmsizeenum*>(arg);
            const ScriptedFormat* f = format_of(d, e->pixel_format);
            if (!f) return fail(EINVAL);
            // ENOTTY says that sizes cannot be enumerated at all, unlike the EINVAL that ends a
            // list.
            if (f->size_type == 0) return fail(ENOTTY);
            if (f->size_type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                if (e->index >= f->sizes.size()) return fail(EINVAL);
                e->type = f->size_type;
                e->discrete = {f->sizes[e->index].width, f->sizes[e->index].height};
                return 0;
            }
            if (e->index != 0) return fail(EINVAL);
            e->type = f->size_type;
            e->stepwise = f->size_range;
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* e = static_cast<v4l2_frmivalenum*>(arg);
            const ScriptedFormat* f = format_of(d, e->pixel_format);
            if (!f) return fail(EINVAL);
            // A listed size answers with its own intervals; the range's intervals serve only sizes
            // that are not listed.
            const ScriptedIntervals* iv = nullptr;
            for (const auto& s : f->sizes)
                if (s.width == e->width && s.height == e->height) iv = &s.intervals;
            if (!iv && f->size_type != 0 && f->size_type != V4L2_FRMSIZE_TYPE_DISCRETE &&
                in_range(f->size_range, e->width, e->height))
                iv = &f->range_intervals;
            if (!iv) return fail(EINVAL);
            if (iv->type == 0) return fail(ENOTTY);
            return answer_intervals(*iv, e) ? 0 : fail(EINVAL);
        }
        case VIDIOC_QUERY_DV_TIMINGS: {
            if (!d.dv) return fail(ENOTTY);
            auto* t = static_cast<v4l2_dv_timings*>(arg);
            *t = {};
            t->type = V4L2_DV_BT_656_1120;
            t->bt = *d.dv;
            return 0;
        }
        case VIDIOC_S_DV_TIMINGS:
            if (!d.dv) return fail(ENOTTY);
            // Notes that the call was made; the timings passed in are not read.
            d.dv_set = true;
            return 0;
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !d.current) return fail(EINVAL);
            f->fmt.pix = *d.current;
            return 0;
        }
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            // Existing buffers were sized for the current format, so it cannot change under them.
            // Requesting 0 buffers frees them and allows a new format; TRY_FMT changes nothing and
            // is answered at any time.
            if (request == VIDIOC_S_FMT && (d.streaming || !b.memory.empty())) return fail(EBUSY);
            const v4l2_pix_format made = fit(d, f->fmt.pix);
            if (request == VIDIOC_S_FMT) {
                // Keeps the request as it came, while current holds what the device made of it.
                d.set_format = f->fmt.pix;
                d.current = made;
            }
            f->fmt.pix = made;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            if (!d.current_interval) return fail(ENOTTY);
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe = *d.current_interval;
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            // Recorded before the refusal, so the script shows what was asked even of a device
            // without rate control.
            d.set_interval = p->parm.capture.timeperframe;
            if (!d.rate_control) return fail(ENOTTY);
            d.current_interval = p->parm.capture.timeperframe;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (r->memory != V4L2_MEMORY_MMAP || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return fail(EINVAL);
            if (d.streaming) return fail(EBUSY);
            if (d.mapped > 0) return fail(EBUSY);  // memory in use, cannot free
            d.requested_buffers = r->count;
            // A limit of 0 means no limit. The refusal comes before the old buffers are dropped,
            // so they survive it.
            if (d.refuse_buffers_above && r->count > d.refuse_buffers_above) return fail(ENOMEM);
            b = Buffers{};
            // The device may grant fewer than asked: 8 requested with a maximum of 4 gives 4,
            // reported back in count.
            const uint32_t n = std::min(r->count, d.max_buffers);
            // At least one byte, so that each buffer has an address of its own for munmap to find.
            const uint32_t size = d.current ? std::max(1u, d.current->sizeimage) : 1u;
            b.memory.assign(n, std::vector<uint8_t>(size));
            b.mapped.assign(n, false);
            d.queued.clear();
            r->count = n;
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* q = static_cast<v4l2_buffer*>(arg);
            if (q->index >= b.memory.size()) return fail(EINVAL);
            q->length = static_cast<uint32_t>(b.memory[q->index].size());
            q->m.offset = static_cast<uint32_t>(q->index * kOffsetStep);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* q = static_cast<v4l2_buffer*>(arg);
            // A buffer can be queued only once at a time; queuing it again before it is dequeued
            // is an error.
            if (q->index >= b.memory.size() || q->memory != V4L2_MEMORY_MMAP ||
                std::find(d.queued.begin(), d.queued.end(), q->index) != d.queued.end())
                return fail(EINVAL);
            d.queued.push_back(q->index);
            // Counts only buffers returned during streaming; the first fill before STREAMON is
            // left out.
            if (d.streaming) ++d.requeues[q->index];
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* q = static_cast<v4l2_buffer*>(arg);
            if (!d.streaming) return fail(EINVAL);
            if (d.frames.empty()) return fail(EAGAIN);
            const ScriptedFrame& fr = d.frames.front();
            // The frame is not removed, so the same error comes back at each call until the script
            // changes it.
            if (fr.error) return fail(fr.error);
            // A frame that stands for a poll error shows only in poll. With no buffer queued, the
            // frame waits until one comes back.
            if (fr.poll_error || d.queued.empty()) return fail(EAGAIN);
            const uint32_t index = d.queued.front();
            d.queued.erase(d.queued.begin());
            auto& mem = b.memory[index];
            // A payload larger than the buffer is cut: 100 bytes into a buffer of 64 gives a
            // bytesused of 64.
            const size_t n = std::min(mem.size(), fr.payload.size());
            std::copy_n(fr.payload.begin(), n, mem.begin());
            q->index = index;
            q->bytesused = static_cast<uint32_t>(n);
            q->flags = fr.flags;
            q->sequence = fr.sequence;
            q->field = V4L2_FIELD_NONE;
            // 2500000 us splits into 2 s and 500000 us.
            q->timestamp.tv_sec = static_cast<time_t>(fr.timestamp_us / 1000000);
            q->timestamp.tv_usec = static_cast<suseconds_t>(fr.timestamp_us % 1000000);
            q->length = static_cast<uint32_t>(mem.size());
            q->m.offset = static_cast<uint32_t>(index * kOffsetStep);
            // Removed last, because fr refers to this very frame.
            d.frames.pop_front();
            return 0;
        }
        case VIDIOC_STREAMON:
            // At least one buffer must be queued first. STREAMOFF empties the queue, so a restart
            // has to queue buffers again.
            if (b.memory.empty() || d.queued.empty()) return fail(EINVAL);
            d.streaming = true;
            d.requeues.assign(b.memory.size(), 0);
            return 0;
        case VIDIOC_STREAMOFF:
            d.streaming = false;
            d.queued.clear();
            return 0;
        default:
            return fail(ENOTTY);
    }
}

void* ScriptedIo::mmap(int fd, size_t length, off_t offset) {
    ScriptedDevice* d = device_of(fd);
    if (!d) return errno = EBADF, MAP_FAILED;
    if (d->gone) return errno = ENODEV, MAP_FAILED;
    Buffers& b = *buffers_[d];
    const auto index = static_cast<size_t>(offset / kOffsetStep);
    // Refuses an offset that QUERYBUF could not have given, a length beyond the buffer and a
    // second mapping of the same buffer.
    if (offset % kOffsetStep || index >= b.memory.size() || length > b.memory[index].size() ||
        b.mapped[index])
        return errno = EINVAL, MAP_FAILED;
    b.mapped[index] = true;
    ++d->mapped;
    ++d->mappings;
    // Hands out the buffer's own storage, so what DQBUF copies in is visible to the caller without
    // another step.
    return b.memory[index].data();
}

// Finds the buffer by address across all devices and needs no descriptor, so it works after the
// device is closed.
int ScriptedIo::munmap(void* addr, size_t) {
    for (auto& [d, b] : buffers_) {
        for (size_t i = 0; i < b->memory.size(); ++i) {
            if (b->mapped[i] && b->memory[i].data() == addr) {
                b->mapped[i] = false;
                // The last mapping of a closed device frees the memory that close had to leave.
                if (--d->mapped == 0 && d->open_count == 0) *b = Buffers{};
                return 0;
            }
        }
    }
    return fail(EINVAL);
}

// Answers at once and ignores the timeout, so a test never waits.
int ScriptedIo::poll(int fd, short events, int) {
    ScriptedDevice* d = device_of(fd);
    if (!d) return POLLNVAL;
    if (d->gone) return POLLERR | POLLHUP;
    if (!d->streaming) return POLLERR;  // nothing to wait for
    if (!d->frames.empty() && (d->frames.front().error || d->frames.front().poll_error))
        return POLLERR;
    if (has_news(*d, *buffers_[d])) return events & POLLIN;
    return 0;
}

bool ScriptedIo::has_news(const ScriptedDevice& d, const Buffers&) const {
    // An unplugged device counts as news, so that its watcher gets called and can find out.
    if (d.gone) return true;
    if (!d.streaming || d.frames.empty()) return false;
    const ScriptedFrame& f = d.frames.front();
    return f.error || f.poll_error || !d.queued.empty();
}

std::unique_ptr<Watch> ScriptedIo::watch(int fd, std::function<void()> ready) {
    static int next_id = 1;
    auto w = std::make_unique<Watcher>();
    w->io_alive = alive_;
    w->io = this;
    w->id = next_id++;
    watches_[w->id] = {fd, std::move(ready)};
    return w;
}

// Calls each watch that has news at most once and returns the number of calls; further frames wait
// for the next ready.
int ScriptedIo::ready() {
    int calls = 0;
    std::vector<int> ids;
    // The ids are copied first because a callback may add or drop watches. One added during this
    // pass has to wait for the next.
    for (const auto& [id, w] : watches_) ids.push_back(id);
    for (int id : ids) {
        const auto it = watches_.find(id);
        if (it == watches_.end()) continue;  // dropped by an earlier call
        ScriptedDevice* d = device_of(it->second.first);
        if (!d || !has_news(*d, *buffers_[d])) continue;
        // A copy, because the callback may drop its own watch and with it the stored function that
        // is running.
        const std::function<void()> call = it->second.second;
        ++calls;
        call();
    }
    return calls;
}

}  // namespace platform::v4l2
