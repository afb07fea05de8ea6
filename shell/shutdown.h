#pragma once
// Ending work in order: the shutdown that every Exit item runs, stopping captures, the
// emergency stop after a capture or file failure, and the file copy's progress routine.
#include <cstdint>

#include "core/program_shell.h"

// Asks (when running as built), releases the capture object, stops any capture, unloads
// every window in two passes and gives the task bar back. With F held: ends at once.
void Kelpwave_exit();
// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown of the computer, Ctrl+C) end the
// program as Exit does, without its question: the capture closed with its header written,
// the event log's counts written. An exit() that skips the shutdown closes a running
// capture the same way (`kw::station::register_exit_close`).
void install_exit_signals();
// Held over the program's initialization (the first start, a restart, a window's own
// first call): a signal meanwhile ends a box of it at once and the program once the
// initialization is through.
class ExitSignalsHeld {
  public:
    ExitSignalsHeld();
    ~ExitSignalsHeld();
    ExitSignalsHeld(const ExitSignalsHeld&) = delete;
    ExitSignalsHeld& operator=(const ExitSignalsHeld&) = delete;
};
// Progress routine of a file copy: lets queued window messages through; always 0
// (go on).
int32_t UpdateFileCopyStatus(int64_t total_size, int64_t total_copied, int64_t stream_size,
                             int64_t stream_copied, int32_t stream_number, int32_t reason,
                             void* source, void* destination, void* data);

// A main window's QueryUnload calls this: closing it with its close box runs the
// shutdown instead of leaving a hidden program behind (cancel keeps it open when the
// shutdown is cancelled; the shutdown unloads it itself otherwise).
void Close_Box_Exit(int& cancel, int unload_mode);
