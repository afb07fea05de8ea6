#pragma once
// What every fuzz harness needs: dialogs answered at once, and calls that may fail.
#include <exception>

#include "platform/dialogs.h"
#include "platform/vb_error.h"

namespace kw::fuzz {

// Answers every dialog with OK (or an empty text) without showing it.
class SilentDialogs : public platform::dialogs::Backend {
  public:
    platform::dialogs::Answer ask(const platform::dialogs::Request&, QWidget*) override {
        return {};
    }
};

// Runs f; a raised error of the program is an allowed outcome.
template <class F>
void may_fail(F&& f) {
    try {
        f();
    } catch (const platform::VbError&) {
    }
}

// Runs f; any standard exception is an allowed outcome too.
template <class F>
void may_fail_any(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

}  // namespace kw::fuzz
