#include "core/step_job.h"

#include <QEvent>
#include <QWidget>

#include "platform/clock.h"
#include "platform/form.h"

namespace kw {

WaitGuard::WaitGuard(QObject* window, Serial recording, Serial start)
    : window_(window), recording_(std::move(recording)), start_(std::move(start)) {
    if (recording_) recording_was_ = recording_();
    if (start_) start_was_ = start_();
}

bool WaitGuard::holds() const {
    if (!window_) return false;
    if (const auto* f = dynamic_cast<const platform::Form*>(window_.data()); f && f->Unloading())
        return false;
    if (recording_ && recording_() != recording_was_) return false;
    if (start_ && start_() != start_was_) return false;
    return true;
}

StepJob::StepJob(QWidget& owner) : QObject(&owner), owner_(owner) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { run_step(); });
    owner_.installEventFilter(this);
}

StepJob::~StepJob() = default;

bool StepJob::start(Step step, std::function<void()> on_end, WaitGuard::Serial recording) {
    if (running_) return false;
    running_ = true;
    ++runs_;
    step_ = std::move(step);
    on_end_ = std::move(on_end);
    recording_ = std::move(recording);
    recording_was_ = recording_ ? recording_() : 0;
    timer_.start(0);
    return true;
}

void StepJob::stop() {
    end(true);
}

void StepJob::end(bool now) {
    if (!running_) return;
    running_ = false;
    timer_.stop();
    step_ = nullptr;
    recording_ = nullptr;
    // Taken first: on_end may start the next job.
    std::function<void()> done = std::move(on_end_);
    on_end_ = nullptr;
    if (!done) return;
    if (now)
        done();
    else
        QTimer::singleShot(0, this, std::move(done));
}

bool StepJob::eventFilter(QObject* watched, QEvent* event) {
    // The window hides, also on its way out: its end runs from the event loop, and not at
    // all once the window (and this job with it) is gone. A minimised window still counts
    // as shown (its hide is the window system's, and it stays visible to Qt): its job
    // goes on.
    if (watched == &owner_ && event->type() == QEvent::Hide && !owner_.isVisible()) end(false);
    return QObject::eventFilter(watched, event);
}

void StepJob::schedule(int32_t ms) {
    // A test clock moves by the wait at once, the real one by the timer.
    timer_.start(platform::clock::timer_delay(ms < 0 ? 0 : ms));
}

void StepJob::run_step() {
    if (!running_) return;
    if (recording_ && recording_() != recording_was_) {
        stop();
        return;
    }
    // The step may open a question, in which the window can go (and this job with it) or
    // the job be stopped and started anew: the copy keeps the step alive meanwhile.
    const Step step = step_;
    const QPointer<StepJob> self(this);
    const int64_t runs = ++runs_;
    const int32_t next = step();
    if (!self || !running_ || runs != runs_) return;
    if (next < 0)
        stop();
    else
        schedule(next);
}

}  // namespace kw
