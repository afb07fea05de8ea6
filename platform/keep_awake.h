#pragma once
// Keeps the desktop from starting its screen saver or putting the computer to sleep while
// the workstation waits between heats. The desktop's way: the session's
// org.freedesktop.ScreenSaver service (Inhibit / UnInhibit over D-Bus) when the program is
// built with Qt D-Bus and a session bus is there; otherwise the X server's screen saver
// reset on the program's own connection; otherwise nothing. No call starts a process
// (a fork of the capturing program stalls its camera thread), waits for the desktop, or
// fails.
#include <string>

namespace platform::keep_awake {

class Backend {
  public:
    virtual ~Backend() = default;
    // Called once a minute while the program wants the desktop kept awake.
    virtual void poke(const std::string& reason) = 0;
    // The program no longer needs it.
    virtual void release() = 0;
};

// Installs a backend (nullptr restores the desktop's); the caller keeps ownership.
void set_backend(Backend* backend);

void poke(const std::string& reason);
void release();

// What the desktop's backend used last: "dbus", "x11" or "none" (tests).
std::string desktop_method();

}  // namespace platform::keep_awake
