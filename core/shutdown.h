#pragma once
// Ending work in order: the shutdown that every Exit item runs, stopping captures, the
// emergency stop after a capture or file failure, and the file copy's progress routine.
#include <cstdint>
#include <functional>

// Asks (when running as built), releases the capture object, stops any capture, unloads
// every window in two passes and gives the task bar back. With F held: ends at once.
void Kelpwave_exit();
// Clears g_Capture_Running and stops the capture window's capture; never fails.
void Stop_All_Captures();
// Stops all captures, then lets queued events drain for about a second.
void Emergency_Stop();
// Progress routine of a file copy: lets queued window messages through; always 0
// (go on).
int32_t UpdateFileCopyStatus(int64_t total_size, int64_t total_copied, int64_t stream_size,
                             int64_t stream_copied, int32_t stream_number, int32_t reason,
                             void* source, void* destination, void* data);

// A main window's QueryUnload calls this: closing it with its close box runs the
// shutdown instead of leaving a hidden program behind (cancel keeps it open when the
// shutdown is cancelled; the shutdown unloads it itself otherwise).
void Close_Box_Exit(int& cancel, int unload_mode);

namespace kw {

// The capture window's part in the shutdown, filled by the capture station: its
// Terminate_obj_Capture_HDMI and its Stop_Capture. Empty while the program has no
// capture window (nothing to stop then).
struct ShutdownSeams {
    std::function<void()> terminate_capture_object;
    std::function<void()> stop_capture;
};
ShutdownSeams& shutdown_seams();

}  // namespace kw
