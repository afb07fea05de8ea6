#pragma once
// The control box link: the box object and the rules that turn its input changes into
// heat starts, capture on and off and the marathon start, and output 0, which echoes the
// start line. What the changes drive is the station's (the capture window); the link
// holds no widget, so tests drive it with the simulated box alone.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "station/start_stamp.h"

namespace platform::control_box {
class InterfaceKit;
}

// The control box library's version text as the box object reports it at attach;
// outputs are written only while it names 2.1.6.
extern std::string g_Phidget_Library_Version;

namespace kw::station {

class ControlBoxLink {
  public:
    // What the box drives.
    class Station {
      public:
        virtual ~Station() = default;
        // A start pulse (the armed start line, the start button) for the start target,
        // with the stamp taken when the box changed.
        virtual void box_start(const StartStamp& came) = 0;
        // The start button let go in sprint mode.
        virtual void box_start_released() = 0;
        // The capture switch: capture on or off for the active heat, at the tick the
        // switch moved.
        virtual void box_capture(bool on, int32_t tick) = 0;
        // The start button pressed in marathon mode, with the stamp taken when it was.
        virtual void box_marathon_start(const StartStamp& came) = 0;
        // While the validation panel is shown a change only redraws it.
        virtual bool box_panel_shown() const = 0;
        virtual void box_show_inputs() = 0;
        // The box came (true) or went: the status square.
        virtual void box_attached(bool attached) = 0;
        // The stamp of a start that came at the moment `tick` (the system tick).
        virtual StartStamp start_stamp_at(int32_t tick) const = 0;
    };

    // Changes waiting while one is handled; more are dropped (a chattering input).
    static constexpr size_t kMaxWaiting = 256;
    // Inputs are ignored this long after the load and after an attach.
    static constexpr int32_t kLockOut = 5000;

    explicit ControlBoxLink(Station& station);
    ~ControlBoxLink();
    ControlBoxLink(const ControlBoxLink&) = delete;
    ControlBoxLink& operator=(const ControlBoxLink&) = delete;

    // Makes the box object and opens it; load_tick starts the first lock-out. A box
    // already connected attaches at once.
    void open(int32_t load_tick);
    // Closes the box object; its events no longer arrive.
    void close();
    platform::control_box::InterfaceKit* obj_phidget() const { return kit_.get(); }

    // The box object's events.
    void OnInputChange(int32_t index, bool state);
    void OnAttach();
    void OnDetach();

    // Output 0 := the start line, when attached.
    void Update_Control_Box_Led();
    // Writes an output while attached and the library may write outputs; failures are
    // ignored.
    void Set_Phidget_State(int16_t output, bool state);

    bool attached() const { return p_Phidget_Attached; }
    // The box's own attached state and inputs, read now.
    bool box_attached() const;
    bool input(int index) const;
    int serial() const;
    bool busy() const { return m_Input_Busy; }

  private:
    struct Change {
        int32_t index;
        bool state;
        // Taken as the change came (its tick times the lock-outs): a start handled after
        // a message box keeps it.
        StartStamp came;
    };
    void handle(const Change& c);
    void read_inputs();

    Station& station_;
    std::shared_ptr<platform::control_box::InterfaceKit> kit_;
    bool p_Phidget_Attached = false;
    int32_t m_Load_Tick = 0;
    int32_t m_Attach_Tick = 0;
    bool m_Attached_Once = false;
    bool m_Input0_At_Arming = false;
    bool m_Input_Busy = false;
    // Changes in the order they came; each is handled with the inputs as they stood
    // then, so a change handled late acts as it would have at once.
    std::deque<Change> waiting_;
    bool dropped_ = false;
    std::array<bool, 8> inputs_{};
};

}  // namespace kw::station
