#pragma once
// The moment an input event happened, on the program's tick: a release handled late (the
// window thread was held, a box was open) keeps the moment the operator let go.
#include <cstdint>

namespace platform {

// The tick at which an input event with this time stamp happened. The X server's own
// events (its key, button and pointer events, as it sent them to the program) carry its
// time: the milliseconds of the monotonic clock, which the real tick reads too. Every
// other event (one made in the program, a test's, one another program sent with a time of
// its own) and every event off X or under a test's clock is taken as happening now, as it
// is handled. Window thread only.
int32_t event_tick(unsigned long long timestamp);

// The tick of a time the X server gave (its raw events on a connection of the caller's
// own): now where the tick is not the server's clock or the time lies ahead of it.
int32_t server_tick(unsigned long long server_time);

}  // namespace platform
