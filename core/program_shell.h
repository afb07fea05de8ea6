#pragma once
// What the program's top (shell/) offers the parts below it: the start-up, the
// shutdown, the restart through the start window and the capture window's stop. The
// shell registers its one implementation when it wires the program; until then every
// call raises a clear error instead of doing nothing.
#include <cstdint>

namespace kw {

class ProgramShell {
  public:
    virtual ~ProgramShell() = default;
    // Kelpwave_Initialization.
    virtual void initialize() = 0;
    // Kelpwave_exit.
    virtual void exit() = 0;
    // Close_Box_Exit: a main window's close box runs the shutdown.
    virtual void close_box_exit(int& cancel, int unload_mode) = 0;
    // Every window unloaded, the start window shown and the program started again.
    virtual void restart() = 0;
    // The capture window's Stop_Capture.
    virtual void stop_capture() = 0;
};

// Registers the implementation (nullptr: none, every call raises).
void register_program_shell(ProgramShell* shell);
ProgramShell& program_shell();
bool program_shell_registered();

}  // namespace kw

// Clears g_Capture_Running and stops the capture window's capture; never fails.
void Stop_All_Captures();
// Stops all captures, then lets queued events drain for about a second.
void Emergency_Stop();
// Shows or hides the two marathon windows (creating them hidden when missing); a shown
// set-time window stays in front of the replay window.
void Show_Marathon_Forms(bool visible);
