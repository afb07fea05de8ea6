#pragma once
// Calls from a lower part of the program into a higher one: core's Show_Marathon_Forms
// into the marathon and replay windows, the source selection window into the capture
// window, the replay and capture windows into the about window. This is the one file
// that holds them. Each hook names the part that connects it in the shell's wiring
// (shell/wiring.cpp); a part that can link its caller's callee replaces its hooks by direct calls
// when it is built. A test checks that, once the program is wired, no hook of a built part is left
// unconnected. Calling an unconnected hook traces that its part is missing (once per
// hook) and answers the type's zero value.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Form;
}

namespace kw {

class HookBase {
  public:
    HookBase(const char* name, const char* part);
    HookBase(const HookBase&) = delete;
    HookBase& operator=(const HookBase&) = delete;
    virtual ~HookBase() = default;
    const char* name() const { return name_; }
    const char* part() const { return part_; }
    virtual bool connected() const = 0;
    virtual void disconnect() = 0;

  protected:
    // Traces the first call of an unconnected hook.
    void note_missing() const;

  private:
    const char* name_;
    const char* part_;
    mutable bool noted_ = false;
};

template <class Sig>
class Hook;

template <class R, class... A>
class Hook<R(A...)> final : public HookBase {
  public:
    using HookBase::HookBase;
    void connect(std::function<R(A...)> fn) { fn_ = std::move(fn); }
    bool connected() const override { return static_cast<bool>(fn_); }
    void disconnect() override { fn_ = nullptr; }
    R operator()(A... args) const {
        if (fn_) return fn_(std::forward<A>(args)...);
        note_missing();
        if constexpr (!std::is_void_v<R>) return R{};
    }

  private:
    std::function<R(A...)> fn_;
};

struct PartHooks {
    // --- marathon ------------------------------------------------------------------
    // The registration window Form_Kelpwave_marathon and the set-time window
    // Frm_Kelpwave_Marathon_settime, created hidden when missing.
    Hook<platform::Form*()> marathon_form{"marathon_form", "marathon"};
    Hook<platform::Form*()> marathon_settime_form{"marathon_settime_form", "marathon"};

    // --- replay window -------------------------------------------------------------
    // Frm_vazad_2, created hidden when missing.
    Hook<platform::Form*()> replay_form{"replay_form", "viewer"};

    // --- capture station -------------------------------------------------------------
    // The capture window selects the saved source and format (the source selection
    // window's "Select Done").
    Hook<void()> set_source_and_property{"set_source_and_property", "station"};

    // --- about window --------------------------------------------------------------
    Hook<void()> show_about{"show_about", "about"};

    // Every hook above, for the wiring test and for tests that reset them.
    std::vector<HookBase*> all();
    void disconnect_all();
};
PartHooks& part_hooks();

}  // namespace kw
