/*
 * Keeps one chosen video source and turns its frames into events for registered listeners, with
 * the format descriptions that go with them. SelectSource picks from the enumerated list and
 * clears the format index and the cached descriptions; SetProperty then sets the index that
 * StartCapture passes to the source. Frames come in through sink(), which leads either to
 * deliver() and the listeners or, after run_on_thread, to the caller's own function on its thread.
 * Starting, stopping and moving the source pass through at_source(), which blocks until done. A
 * shared alive flag lets callbacks notice that the component was destroyed.
 */
#include "platform/video.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/handoff.h"
#include "platform/vb_error.h"
#include "platform/video_simulated.h"
#include "platform/video_v4l2.h"

namespace platform::video {

namespace {

// Empty means the V4L2 enumeration is used.
std::function<SourceList()> g_provider;

constexpr const char* kSource = "VexaCap5.CaptureComponent";
constexpr int32_t kErrNoSource = 5;       // invalid procedure call
constexpr int32_t kErrBadArgument = 380;  // invalid property value

// A whole decimal number, or false.
bool parse_int(const std::string& s, int& out) {
    // from_chars takes a minus sign but no plus sign or leading blanks, and it may stop early:
    // "12x" stores 12 in out yet returns false because p falls short of e. Callers must therefore
    // check the result before using out.
    const char* b = s.data();
    const char* e = s.data() + s.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && !s.empty();
}

}  // namespace

// For 640 x 480 at 333333 units a row takes 1920 bytes, the image 921600, and the bit rate is
// 921600 * 8 * 10000000 / 333333 = 221184221.
VideoInfoHeader video_info_header_of(const Format& f) {
    VideoInfoHeader v;
    v.rcSource = {0, 0, f.width, f.height};
    v.rcTarget = v.rcSource;
    v.AvgTimePerFrame = f.avg_time_per_frame;
    v.bmiHeader.biWidth = f.width;
    v.bmiHeader.biHeight = f.height;
    v.bmiHeader.biSizeImage = static_cast<uint32_t>(bgr_frame_size(f.width, f.height));
    // An unknown duration of 0 leaves the bit rate at 0 instead of dividing by zero. The product
    // is formed in 64 bits and capped, since the field holds only 32.
    if (f.avg_time_per_frame > 0)
        v.dwBitRate = static_cast<uint32_t>(std::min<int64_t>(
            0xFFFFFFFF,
            static_cast<int64_t>(v.bmiHeader.biSizeImage) * 8 * 10000000 / f.avg_time_per_frame));
    return v;
}

void set_device_provider(std::function<SourceList()> provider) {
    g_provider = std::move(provider);
}

// The simulated camera goes last, so real devices keep the lowest numbers and the list has an
// entry even with no device present.
SourceList enumerate_sources() {
    SourceList list = g_provider ? g_provider() : enumerate_v4l2_sources();
    list.push_back(std::make_unique<SimulatedCamera>());
    return list;
}

CaptureComponent::CaptureComponent() : alive_(std::make_shared<bool>(true)) {}

// The flag falls first, so an end notice still queued for the GUI thread finds it false and leaves
// this object alone. The source is stopped on its own thread before it is released.
CaptureComponent::~CaptureComponent() {
    *alive_ = false;
    if (source_) at_source([this] { source_->stop(); });
    source_.reset();
}

// The old context_ must stay in place until the source has moved, because at_source() uses it to
// find the source's present thread. A null context brings the source back to the application's
// thread.
void CaptureComponent::run_on_thread(QObject* context, std::function<void(const Frame&)> take) {
    QThread* const to = context ? context->thread() : QCoreApplication::instance()->thread();
    // What the source keeps of its loop is pushed from where it lives now.
    if (source_)
        at_source([&] {
            source_->stop();
            source_->move_to_thread(to);
        });
    context_ = context;
    thread_ = context ? to : nullptr;
    take_ = std::move(take);
}

// Already being on the source's thread means a direct call: posting there and waiting would block
// the very loop that has to run f.
void CaptureComponent::at_source(const std::function<void()>& f) {
    if (!context_ || QThread::currentThread() == thread_) {
        f();
        return;
    }
    // Our own lock and condition, so that what the call did is seen here afterwards.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr failure;
    // Capturing locals by reference works because this function does not return before done is
    // set.
    platform::post_call(context_, [&] {
        try {
            f();
        } catch (...) {
            // An exception must not escape into the event loop, so it is carried over and rethrown
            // to the caller.
            failure = std::current_exception();
        }
        // Held across the notify, so the waiter cannot wake, return and destroy cv while
        // notify_one still uses it.
        const std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

// The choice between the two sinks is made when capture starts.
Source::Sink CaptureComponent::sink() {
    if (!context_) return [this](const Frame& f) { deliver(f); };
    return [this](const Frame& f) {
        // A frame driven from elsewhere (a test's manual frames) goes the usual way.
        if (QThread::currentThread() != thread_) {
            deliver(f);
            return;
        }
        lost_ += f.lost_before;
        take_(f);
    };
}

// Cookies count up from 1 and are not reused after UnadviseSink, so source_ended() can recognise a
// registration by its cookie.
int32_t CaptureComponent::AdviseSink(IVideoCapEvent* listener) {
    const int32_t cookie = next_cookie_++;
    listeners_.emplace_back(cookie, listener);
    return cookie;
}

void CaptureComponent::UnadviseSink(int32_t cookie) {
    std::erase_if(listeners_, [cookie](const auto& l) { return l.first == cookie; });
}

// The old source is dropped before the name is checked, so a bad name also leaves none selected.
// "video:3" takes list[2]; the sources not chosen are destroyed with the list.
bool CaptureComponent::SelectSource(const std::string& name) {
    if (source_) at_source([this] { source_->stop(); });
    source_.reset();
    described_.clear();
    format_ = 0;
    int n = 0;
    if (name.rfind("video:", 0) != 0 || !parse_int(name.substr(6), n) || n < 1) {
        last_error_ = "No source " + name;
        return false;
    }
    SourceList list = enumerate_sources();
    if (n > static_cast<int>(list.size())) {
        last_error_ = "No source " + name;
        return false;
    }
    source_ = std::move(list[static_cast<size_t>(n - 1)]);
    if (context_) source_->move_to_thread(thread_);
    // The callback may come on the intake thread, while last_error_ and the listeners belong to
    // the GUI side, hence the post. The captured copy of alive outlives the component and is
    // tested before this is touched.
    source_->on_ended([this](const std::string& reason) {
        if (!context_ || QThread::currentThread() != thread_) {
            source_ended(reason);
            return;
        }
        // After the frames already handed on, on the GUI thread.
        platform::post_call(QCoreApplication::instance(), [this, alive = alive_, reason] {
            if (*alive) source_ended(reason);
        });
    });
    last_error_.clear();
    return true;
}

void CaptureComponent::require_source(const char* what) const {
    if (!source_)
        throw platform::VbError(kErrNoSource, kSource,
                                std::string(what) + ": no video source is selected");
}

void CaptureComponent::SetProperty(const std::string& name, const std::string& value) {
    if (name != "SetFormat")
        throw platform::VbError(kErrBadArgument, kSource, "Unknown property " + name);
    require_source("SetFormat");
    int idx = 0;
    const int count = static_cast<int>(source_->formats().size());
    if (!parse_int(value, idx) || idx < 0 || idx >= count)
        throw platform::VbError(kErrBadArgument, kSource,
                                "Video format \"" + value + "\" does not exist (the source has " +
                                    std::to_string(count) + ")");
    // A running capture is restarted to take up the new index. If the restart raises, format_
    // already holds the new value.
    bool was_running = false;
    at_source([&] { was_running = source_->running(); });
    if (was_running) StopCapture();
    format_ = idx;
    if (was_running) StartCapture();
}

std::string CaptureComponent::GetProperty(const std::string& name) {
    if (name == "buildNumber") return "2";
    require_source(name.c_str());
    if (name == "sourceFriendlyName") return source_->friendly_name();
    if (name == "sourceDescription") return source_->description();
    if (name == "sourceDevicePath") return source_->device_path();
    if (name == "numprops") return std::to_string(source_->formats().size());
    throw platform::VbError(kErrBadArgument, kSource, "Unknown property " + name);
}

const MediaType& CaptureComponent::GetMediaType(int index) {
    require_source("getAMT");
    const auto& fm = source_->formats();
    if (index < 0 || index >= static_cast<int>(fm.size()))
        throw platform::VbError(kErrBadArgument, kSource,
                                "Video format " + std::to_string(index) + " does not exist");
    // Growing the vector moves only the pointers, so references handed out earlier stay good.
    if (described_.size() < fm.size()) described_.resize(fm.size());
    auto& d = described_[static_cast<size_t>(index)];
    if (!d) {
        d = std::make_unique<Described>();
        const Format& f = fm[static_cast<size_t>(index)];
        d->vih = video_info_header_of(f);
        d->mt.subtype = f.pixel_format;
        d->mt.lSampleSize = d->vih.bmiHeader.biSizeImage;
        // Points into the same heap record, so both parts live and die together.
        d->mt.pbFormat = &d->vih;
    }
    return d->mt;
}

const MediaType& CaptureComponent::GetCurrentMediaType() {
    return GetMediaType(format_);
}

const VideoInfoHeader& CaptureComponent::GetVideoInfoHeader() {
    return *GetCurrentMediaType().pbFormat;
}

// Starting while running changes nothing and keeps the lost count. Otherwise the count is cleared
// before start(), so that losses reported by the first frames are kept.
void CaptureComponent::StartCapture() {
    require_source("StartCapture");
    bool already = false, started = true;
    std::string error;
    at_source([&] {
        already = source_->running();
        if (already) return;
        lost_ = 0;
        started = source_->start(format_, sink(), error);
    });
    if (already) return;
    if (!started) {
        last_error_ = error;
        throw platform::VbError(kErrNoSource, kSource, error);
    }
    last_error_.clear();
}

void CaptureComponent::StopCapture() {
    if (source_) at_source([this] { source_->stop(); });
}

void CaptureComponent::deliver(const Frame& given) {
    lost_ += given.lost_before;
    // A copy, because data may be filled in below and the caller's frame is const.
    Frame frame = given;
    // A frame that cannot be converted still reaches the listeners: each one's own
    // conversion fails and says why.
    if (whole_viewers_ > 0 && !frame.data && frame.pixels) frame.data = frame.pixels->whole();
    // A listener may unadvise or release this component inside its handler.
    const std::shared_ptr<bool> alive = alive_;
    // Indexing with a fresh size() holds up when a handler registers another listener and the
    // vector reallocates.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        listeners_[i].second->OnRGBEvent(frame);
        if (!*alive) return;
    }
}

void CaptureComponent::source_ended(const std::string& reason) {
    last_error_ = reason;
    // Every listener hears it, also when one before it unadvises or releases another.
    const std::shared_ptr<bool> alive = alive_;
    // The loop runs over a copy that handlers cannot change, and looks each cookie up in the live
    // list so that a listener removed meanwhile is not called.
    const auto listeners = listeners_;
    for (const auto& [cookie, listener] : listeners) {
        if (std::none_of(listeners_.begin(), listeners_.end(),
                         [c = cookie](const auto& l) { return l.first == c; }))
            continue;
        listener->on_source_lost(reason);
        if (!*alive) return;
    }
}

}  // namespace platform::video
