/*
 * Turns the control box object's events into calls on the station. Each input change is stamped as
 * it comes, put in a queue and handled one at a time in order of arrival, while inputs_ follows
 * the inputs as they stood at the change in hand. Attach and detach keep the attached flag, which
 * together with the library version decides whether output 0 may echo the start line. open() must
 * come first: without a box object inputs read false and no output is written.
 */
#include "station/box_link.h"

#include <string>
#include <utility>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/control_box.h"

std::string g_Phidget_Library_Version;

namespace {

const char* tf(bool b) {
    return b ? "True" : "False";
}

}  // namespace

namespace kw::station {

ControlBoxLink::ControlBoxLink(Station& station) : station_(station) {}

ControlBoxLink::~ControlBoxLink() {
    close();
}

void ControlBoxLink::open(int32_t load_tick) {
    close();
    m_Load_Tick = load_tick;
    kit_ = platform::control_box::create_kit();
    if (!kit_) return;
    // The callbacks are set before open(), since a box already connected may attach during that
    // call.
    kit_->Attach = [this] { OnAttach(); };
    kit_->Detach = [this] { OnDetach(); };
    kit_->InputChange = [this](int index, bool state) { OnInputChange(index, state); };
    kit_->open();
}

void ControlBoxLink::close() {
    if (!kit_) return;
    // The callbacks capture this link, so they go before the box is closed: a detach raised by the
    // closing does not reach the station.
    kit_->Attach = nullptr;
    kit_->Detach = nullptr;
    kit_->InputChange = nullptr;
    kit_->close();
    kit_.reset();
    p_Phidget_Attached = false;
    waiting_.clear();
}

bool ControlBoxLink::box_attached() const {
    return kit_ && kit_->IsAttached();
}

bool ControlBoxLink::input(int index) const {
    return kit_ && kit_->InputState(index);
}

int ControlBoxLink::serial() const {
    return kit_ ? kit_->SerialNumber() : 0;
}

void ControlBoxLink::read_inputs() {
    for (size_t k = 0; k < inputs_.size(); ++k) inputs_[k] = input(static_cast<int>(k));
}

void ControlBoxLink::OnInputChange(int32_t index, bool state) {
    if (g_Exiting) return;
    if (waiting_.size() >= kMaxWaiting) {
        dropped_ = true;
        return;
    }
    // The moment the box changed, on its own thread, however late the event came here.
    int32_t at = Get_Mill_Time(), changed = 0;
    // Without a tick from the box the time of this call stands in.
    if (kit_ && kit_->InputChangeTick(changed)) at = changed;
    waiting_.push_back({index, state, station_.start_stamp_at(at)});
    if (m_Input_Busy) {
        // A message box of the running handler is open: this change waits its turn.
        Trace_String("*obj_phidget_OnInputChange while busy, index = " + std::to_string(index));
        return;
    }
    m_Input_Busy = true;
    while (!waiting_.empty() && !g_Exiting) {
        // Copied and popped before handling: a message box opened by the handler lets further
        // changes push onto the queue, or close() empty it.
        const Change c = waiting_.front();
        waiting_.pop_front();
        handle(c);
    }
    waiting_.clear();
    if (std::exchange(dropped_, false)) {
        // What was dropped is lost; the inputs as they are now are the next start point.
        Trace_String("*obj_phidget_OnInputChange: changes dropped while busy");
        read_inputs();
    }
    m_Input_Busy = false;
}

void ControlBoxLink::handle(const Change& c) {
    // Done ahead of the lock-out test, so a change that is ignored still updates the picture later
    // changes are judged by.
    if (c.index >= 0 && c.index < static_cast<int32_t>(inputs_.size()))
        inputs_[static_cast<size_t>(c.index)] = c.state;
    kw::trapped("obj_phidget_OnInputChange of Form Form_capture_multi_file", [&] {
        Trace_String("*obj_phidget_OnInputChange, index = " + std::to_string(c.index) +
                     " NewState = " + tf(c.state) +
                     " p_Phidget_Attached = " + tf(p_Phidget_Attached));
        const int32_t tick = c.came.tick;
        // With a load tick of 100000 a change at 104999 is ignored (4999 < 5000) and one at 105000
        // passes, provided the last attach is as far back.
        if (platform::clock::tick_diff(tick, m_Load_Tick) < kLockOut ||
            (m_Attached_Once && platform::clock::tick_diff(tick, m_Attach_Tick) < kLockOut))
            return;
        if (station_.box_panel_shown()) {
            station_.box_show_inputs();
            return;
        }
        if (box_attached()) p_Phidget_Attached = true;
        // The inputs as they stood at this change (the same as the box's own unless
        // later changes are waiting).
        const bool line = inputs_[0], armed = inputs_[1];
        switch (c.index) {
            case 0:
                // Only a level other than the one at arming starts: armed with the line off, going
                // on starts and going off again does not. Input 1 must still be on.
                if (armed && line != m_Input0_At_Arming) station_.box_start(c.came);
                Set_Phidget_State(0, line);
                break;
            case 1:
                if (c.state) m_Input0_At_Arming = line;
                break;
            case 2:
                if (g_Marathon_Mode) {
                    // The press marks the start; the release a moment later must not
                    // move it.
                    if (c.state) station_.box_marathon_start(c.came);
                } else if (c.state) {
                    station_.box_start(c.came);
                } else {
                    station_.box_start_released();
                }
                break;
            case 5:
                station_.box_capture(c.state, c.came.tick);
                break;
            default:
                break;
        }
        Trace_String("*obj_phidget_OnInputChange end , index = " + std::to_string(c.index));
    });
}

void ControlBoxLink::OnAttach() {
    if (g_Exiting) return;
    kw::trapped("obj_phidget_OnAttach of Form Form_capture_multi_file", [&] {
        Trace_String("*obj_phidget_OnAttach start");
        station_.box_attached(true);
        // Each attach begins a lock-out of its own; until the first one only the load tick counts.
        m_Attach_Tick = Get_Mill_Time();
        m_Attached_Once = true;
        p_Phidget_Attached = true;
        g_Control_Box_Serial = std::to_string(kit_->SerialNumber());
        g_Phidget_Library_Version = kit_->LibraryVersion();
        Trace_String("*obj_phidget_OnAttach serial = " + g_Control_Box_Serial);
        // What the inputs are now is the starting point; the burst after an attach is
        // ignored anyway.
        read_inputs();
        if (station_.box_panel_shown()) {
            station_.box_show_inputs();
            return;
        }
        Update_Control_Box_Led();
    });
}

void ControlBoxLink::OnDetach() {
    if (g_Exiting) return;
    kw::trapped("obj_phidget_OnDetach of Form Form_capture_multi_file", [&] {
        // The box object stays open here, so a later attach arrives through the same callbacks.
        p_Phidget_Attached = false;
        g_Control_Box_Serial.clear();
        station_.box_attached(false);
        if (station_.box_panel_shown()) station_.box_show_inputs();
    });
}

void ControlBoxLink::Update_Control_Box_Led() {
    if (p_Phidget_Attached && !g_Exiting) Set_Phidget_State(0, input(0));
}

void ControlBoxLink::Set_Phidget_State(int16_t output, bool state) {
    try {
        // Only library 2.1.6 may write outputs (2.1.8, which the start-up also accepts,
        // may not).
        if (g_Phidget_Library_Version.find("2.1.6") == std::string::npos) return;
        // The flag follows events and can lag behind the box, so the box's own state is asked too.
        if (!p_Phidget_Attached || !box_attached()) return;
        kit_->OutputState(output, state);
    } catch (...) {
    }
}

}  // namespace kw::station
