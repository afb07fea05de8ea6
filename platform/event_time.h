#pragma once
// The moment an input event happened, on the program's tick: a release handled late (the
// window thread was held, a box was open) keeps the moment the operator let go.
#include <cstdint>

namespace platform {

// The tick at which an input event with this time stamp happened. Under X the event's
// own time: the server's milliseconds of the monotonic clock, which the real tick reads
// too. Elsewhere (another window system, a test's clock, an event made by a program with
// a time of its own) the tick now, as the event is handled.
int32_t event_tick(unsigned long long timestamp);

}  // namespace platform
