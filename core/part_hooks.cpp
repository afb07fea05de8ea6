#include "core/part_hooks.h"

#include "core/trace.h"

namespace kw {

HookBase::HookBase(const char* name, const char* part) : name_(name), part_(part) {}

void HookBase::note_missing() const {
    if (noted_) return;
    noted_ = true;
    Trace_String(std::string("*") + name_ + ": the " + part_ + " part is not in this program");
}

std::vector<HookBase*> PartHooks::all() {
    return {&marathon_form, &marathon_settime_form, &replay_form, &set_source_and_property,
            &show_about};
}

void PartHooks::disconnect_all() {
    for (HookBase* h : all()) h->disconnect();
}

PartHooks& part_hooks() {
    static PartHooks p;
    return p;
}

}  // namespace kw

// all() lists every member: a hook added above without listing it fails here.
static_assert(sizeof(kw::PartHooks) == 5 * sizeof(kw::Hook<void()>));
