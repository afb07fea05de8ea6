#pragma once
// One hold of the Capture button, from the press to its release, for every way it is held
// (the mouse, Space, a double-click's second press) and wherever the release goes: to the
// button, to a modal box, to a window a box blocks (Qt drops it), nowhere the program sees
// (the window manager minimised the window and the pointer grab ended, another program
// has the keyboard). The release's own event ends it at the event's time; a release the
// program does not get is found by asking the X server, and ends it when it was noticed.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class HeldInputWatch;
}

namespace kw::station {

class CaptureHold : public QObject {
  public:
    enum class By { nothing, mouse, space };

    // `let_go` ends the capture at the release's tick; it runs once a hold.
    explicit CaptureHold(std::function<void(int32_t tick)> let_go, QObject* parent = nullptr);
    ~CaptureHold() override;

    By by() const { return by_; }
    bool held() const { return by_ != By::nothing; }
    // A press holds the button. A hold still running (its release never came) is let go
    // at this press's moment first.
    void begin(By by, int32_t tick);
    // The hold ends at this tick: the release's moment.
    void end(int32_t tick);
    // Let go now: the window that shows the button is closed or left.
    void end_now();
    // Off X, what Qt knows of the mouse buttons (a modal box closed, or a frame while one
    // blocks the window) is all that is known of a release sent to a blocked window.
    void check_buttons();

    // Decides a click in the window during a Space hold: true lets it through (it acts
    // and the capture goes on), false keeps it from the window (the rule says why).
    void set_click_rule(std::function<bool(QObject* receiver)> rule) {
        click_rule_ = std::move(rule);
    }

    // The button held: a mouse press on it during a Space hold keeps the capture after
    // Space's release, until the mouse lets go.
    void set_button(QObject* button) { button_ = button; }

    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    // Whether an event to `receiver` is one of the window that shows the button (the
    // parent), at its window or at one of its controls.
    bool in_held_window(QObject* receiver) const;
    // The control a press in the window is for (the press goes to the window first).
    QObject* clicked(QObject* receiver, QEvent* event) const;
    // The server was seen with the input up at `tick` (posted from the watch's thread).
    void noticed(unsigned hold, int32_t tick);
    // Space let go at tick: the hold ends, or goes on as the mouse's where it holds too.
    void space_let_go(int32_t tick);

    std::function<void(int32_t)> let_go_;
    std::function<bool(QObject*)> click_rule_;
    By by_ = By::nothing;
    // Each hold's number: a notice of an earlier hold is stale.
    unsigned hold_ = 0;
    std::optional<int32_t> noticed_at_;
    // A press in the window was kept from it during a Space hold: so is its release.
    bool swallowing_ = false;
    QObject* button_ = nullptr;
    // The mouse pressed the button during a Space hold and has not let go.
    bool mouse_too_ = false;
    // A release noticed while its event may still be on the way waits this long for it.
    QTimer grace_;
    std::unique_ptr<platform::HeldInputWatch> watch_;
};

}  // namespace kw::station
