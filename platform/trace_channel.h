#pragma once
// The trace channel to an outside trace viewer: one datagram a line to the Unix socket
// $XDG_RUNTIME_DIR/kelpwave-trace. Sends never block; a line is dropped when no viewer
// listens or its queue is full.
#include <string>
#include <string_view>

namespace platform::trace_channel {

// $XDG_RUNTIME_DIR/kelpwave-trace (the temporary folder when XDG_RUNTIME_DIR is unset).
std::string socket_path();
// Whether a viewer listens at path (a datagram socket bound there accepts a connect).
bool listening(const std::string& path);
// Connects to the viewer at socket_path(); false when none listens.
bool connect();
// Sends one datagram to the connected viewer without blocking; false when dropped.
bool send(std::string_view line);
// Forgets the connection.
void disconnect();

}  // namespace platform::trace_channel
