#pragma once
// Long work in steps that the event loop drives, and the snapshot a handler re-checks after
// a wait that lets events through. See docs/core.md, "Things that happen at once".
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>

class QWidget;

namespace kw {

// What a handler read before a wait that lets events through: its window (there, and
// not unloaded), the open serial of the recording it works on and the
// start it asked about. holds() after the wait tells whether they are still the same;
// when not, the handler stops quietly. A window unloaded meanwhile is hidden at once and
// deleted later, perhaps inside the wait's own loop.
class WaitGuard {
  public:
    using Serial = std::function<int64_t()>;
    explicit WaitGuard(QObject* window, Serial recording = {}, Serial start = {});
    bool holds() const;

  private:
    QPointer<QObject> window_;
    Serial recording_, start_;
    int64_t recording_was_ = 0, start_was_ = 0;
};

// A job of its window: each step runs from the event loop and returns the milliseconds to
// wait before the next one, or a negative number when the job is done. It ends when its
// window hides (not when it is minimised) or goes (it is the window's child), when stop()
// is called, or before a step when the recording it works on was closed or another
// opened. Never two at once.
class StepJob : public QObject {
  public:
    using Step = std::function<int32_t()>;
    explicit StepJob(QWidget& owner);
    ~StepJob() override;
    // Starts with a first step at once (from the event loop); false while one runs.
    // on_end runs once when the job ends, however it ends, unless the window goes; when
    // the window hides it runs from the event loop.
    bool start(Step step, std::function<void()> on_end = {}, WaitGuard::Serial recording = {});
    void stop();
    bool running() const { return running_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void run_step();
    void end(bool now);
    void schedule(int32_t ms);
    QWidget& owner_;
    QTimer timer_;
    Step step_;
    std::function<void()> on_end_;
    WaitGuard::Serial recording_;
    int64_t recording_was_ = 0;
    bool running_ = false;
    int64_t runs_ = 0;  // steps run and jobs started: a step learns it was overtaken
};

}  // namespace kw
