#pragma once
// The control box: an interface kit with digital inputs and outputs on USB. This is
// our stand-in for its library: the InterfaceKit object (open, attach and detach,
// inputs, outputs, serial number, library version text, input-change event) and a
// simulated box that tests and machines without a box drive.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::control_box {

// The version text our library reports (one the start-up check accepts).
std::string library_version_text();

class SimulatedBox;

class InterfaceKit {
  public:
    // version: the library's version text as the object reports it; driver: a box's own
    // library stands behind it (this stand-in alone: none).
    explicit InterfaceKit(std::string version = library_version_text(), bool driver = false);
    ~InterfaceKit();
    InterfaceKit(const InterfaceKit&) = delete;
    InterfaceKit& operator=(const InterfaceKit&) = delete;

    const std::string& LibraryVersion() const { return version_; }
    // A box's library is installed (the About window names it only then).
    bool HasDriver() const { return driver_; }

    // Starts looking for a box; Attach runs when one is (or becomes) connected.
    void open();
    // Stops using the box (no Detach event).
    void close();
    bool IsOpen() const { return open_; }
    bool IsAttached() const;

    // Facts of the attached box (0 when none).
    int SerialNumber() const;
    int InputCount() const;
    int OutputCount() const;
    // State of an input; false when not attached or out of range.
    bool InputState(int index) const;
    bool OutputState(int index) const;
    // Sets an output; ignored when not attached or out of range.
    void OutputState(int index, bool on);

    // The program's tick when the input change being delivered happened at the box (on
    // the library's own thread; the event reaches the window thread later). False
    // outside an InputChange event.
    bool InputChangeTick(int32_t& tick) const {
        tick = change_tick_;
        return in_change_;
    }

    // Events, on the window thread.
    std::function<void()> Attach;
    std::function<void()> Detach;
    std::function<void(int index, bool state)> InputChange;
    std::function<void(int index, bool state)> OutputChange;

  private:
    friend class SimulatedBox;
    std::string version_;
    bool driver_ = false;
    bool open_ = false;
    int32_t change_tick_ = 0;
    bool in_change_ = false;
};

// A box that tests drive: plug it in, pull it out, switch its inputs.
class SimulatedBox {
  public:
    // Connects the box: every open kit gets Attach.
    void attach(int serial = 45123, int inputs = 8, int outputs = 8);
    // Disconnects it: every open kit gets Detach.
    void detach();
    bool attached() const { return attached_; }
    // Switches an input; every open kit gets InputChange when the state changes, stamped
    // with the tick now. From another thread (as the library's own) the change is
    // stamped there and delivered on the window thread afterwards.
    void set_input(int index, bool state);

    int serial() const { return serial_; }
    const std::vector<bool>& inputs() const { return inputs_; }
    const std::vector<bool>& outputs() const { return outputs_; }

  private:
    friend class InterfaceKit;
    void change_input(int index, bool state, int32_t tick);
    bool attached_ = false;
    int serial_ = 0;
    std::vector<bool> inputs_, outputs_;
};

// The one box of this machine (simulated).
SimulatedBox& box();
// Puts the box back to unplugged with no kits attached to it (tests).
void reset();

// How the start-up makes its kit; a test may install one that gives another version
// text or throws platform::VbError as a missing library would. nullptr restores ours.
using KitFactory = std::function<std::shared_ptr<InterfaceKit>()>;
void set_kit_factory(KitFactory factory);
std::shared_ptr<InterfaceKit> create_kit();

}  // namespace platform::control_box
