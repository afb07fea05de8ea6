#pragma once
// Our own pictures, sounds and texts, compiled into the core library as Qt resources.

namespace kw {

// Registers the resources (a static library must do it by hand); safe to call again.
void init_resources();

}  // namespace kw
