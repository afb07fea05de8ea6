/*
 * Simulates interface kits on one box inside the program: a kit is listed while it is open, and
 * changes of the box reach the listed kits through their callbacks. All kits share the box's
 * attached flag, serial number, inputs and outputs, so an output set through one kit is reported
 * to the others and to itself. A kit must be open and the box attached before its accessors give
 * anything but 0 or false.
 */
#include "platform/control_box.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "platform/clock.h"
#include "platform/handoff.h"

namespace platform::control_box {
namespace {

// The pointers are not owned; close(), which the destructor also calls, takes a kit off the list
// before it goes away.
std::vector<InterfaceKit*>& open_kits() {
    static std::vector<InterfaceKit*> kits;
    return kits;
}

KitFactory& factory_slot() {
    static KitFactory f;
    return f;
}

// Events run on a copy of the list: a handler may open or close kits.
template <class F>
void for_each_open_kit(F f) {
    const auto kits = open_kits();
    // A kit that an earlier handler closed is skipped by comparing its pointer alone, without
    // touching an object that may be gone. A kit opened during the round is not in the copy and
    // misses this event.
    for (InterfaceKit* k : kits)
        if (std::find(open_kits().begin(), open_kits().end(), k) != open_kits().end()) f(*k);
}

}  // namespace

std::string library_version_text() {
    return "Phidget COM Library 2.1.8 - Phidget21 - Version 2.1.8 (Kelpwave control box)";
}

InterfaceKit::InterfaceKit(std::string version, bool driver)
    : version_(std::move(version)), driver_(driver) {}

InterfaceKit::~InterfaceKit() {
    close();
}

void InterfaceKit::open() {
    if (open_) return;
    open_ = true;
    open_kits().push_back(this);
    // With the box already attached, the handler runs inside open(), so Attach must be set before
    // the call.
    if (box().attached_ && Attach) Attach();
}

void InterfaceKit::close() {
    if (!open_) return;
    open_ = false;
    auto& kits = open_kits();
    kits.erase(std::remove(kits.begin(), kits.end(), this), kits.end());
}

bool InterfaceKit::IsAttached() const {
    return open_ && box().attached_;
}
int InterfaceKit::SerialNumber() const {
    return IsAttached() ? box().serial_ : 0;
}
int InterfaceKit::InputCount() const {
    return IsAttached() ? static_cast<int>(box().inputs_.size()) : 0;
}
int InterfaceKit::OutputCount() const {
    return IsAttached() ? static_cast<int>(box().outputs_.size()) : 0;
}

bool InterfaceKit::InputState(int index) const {
    if (!IsAttached() || index < 0 || index >= InputCount()) return false;
    return box().inputs_[static_cast<size_t>(index)];
}

bool InterfaceKit::OutputState(int index) const {
    if (!IsAttached() || index < 0 || index >= OutputCount()) return false;
    return box().outputs_[static_cast<size_t>(index)];
}

void InterfaceKit::OutputState(int index, bool on) {
    if (!IsAttached() || index < 0 || index >= OutputCount()) return;
    // An element of vector<bool> is a temporary proxy, which auto& cannot bind; assigning through
    // it changes the stored bit.
    auto&& slot = box().outputs_[static_cast<size_t>(index)];
    if (slot == on) return;
    slot = on;
    for_each_open_kit([&](InterfaceKit& k) {
        if (k.OutputChange) k.OutputChange(index, on);
    });
}

void SimulatedBox::attach(int serial, int inputs, int outputs) {
    if (attached_) return;
    attached_ = true;
    serial_ = serial;
    inputs_.assign(static_cast<size_t>(std::max(0, inputs)), false);
    outputs_.assign(static_cast<size_t>(std::max(0, outputs)), false);
    for_each_open_kit([](InterfaceKit& k) {
        if (k.Attach) k.Attach();
    });
}

void SimulatedBox::detach() {
    if (!attached_) return;
    // Cleared before the handlers run, so a kit's accessors already answer 0 or false inside
    // Detach.
    attached_ = false;
    for_each_open_kit([](InterfaceKit& k) {
        if (k.Detach) k.Detach();
    });
    serial_ = 0;
    inputs_.clear();
    outputs_.clear();
}

void SimulatedBox::set_input(int index, bool state) {
    // Read before any posting, so the delay is not counted: a change at tick 5000 delivered at
    // 5040 is stamped 5000.
    const int32_t tick = platform::clock::tick_ms();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // The library's thread: the change is the box's at once, its event comes later.
        platform::post_call(app, [this, index, state, tick] { change_input(index, state, tick); });
        return;
    }
    // On the application's thread, or with no application, the handlers have run when set_input
    // returns.
    change_input(index, state, tick);
}

void SimulatedBox::change_input(int index, bool state, int32_t tick) {
    // Checked at delivery, so a posted change is dropped if the box has been detached meanwhile.
    if (!attached_ || index < 0 || index >= static_cast<int>(inputs_.size())) return;
    auto&& slot = inputs_[static_cast<size_t>(index)];
    if (slot == state) return;
    slot = state;
    for_each_open_kit([&](InterfaceKit& k) {
        k.change_tick_ = tick;
        k.in_change_ = true;
        if (k.InputChange) k.InputChange(index, state);
        k.in_change_ = false;
    });
}

SimulatedBox& box() {
    static SimulatedBox b;
    return b;
}

void reset() {
    // Walks a copy because close() erases from the list itself.
    for (InterfaceKit* k : std::vector<InterfaceKit*>(open_kits())) k->close();
    // Assigns into the same object, so references from box() stay valid.
    box() = SimulatedBox();
}

void set_kit_factory(KitFactory factory) {
    factory_slot() = std::move(factory);
}

std::shared_ptr<InterfaceKit> create_kit() {
    if (factory_slot()) return factory_slot()();
    return std::make_shared<InterfaceKit>();
}

}  // namespace platform::control_box
