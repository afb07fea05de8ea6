#pragma once
// The one-time initialisation of the program and the small services of the
// application module: run mode, quality loader, machine facts, event name, uptime,
// the click sound and the marathon windows.
#include <functional>
#include <string>
#include <vector>

// Runs every start-up step once; later calls only trace and re-test the run mode.
// Ends the program when the settings file may not be created or the control-box
// library cannot be used.
void Kelpwave_Initialization();
// g_Error_Trapping := the program runs as built (no --dev).
void Test_Compiled();
// g_JPG_Quality from "initial_q" through the older options window's quality buttons.
void Load_Quality_Setting();
// g_OS_Bitness and g_CPU_Bitness, kept in the settings file once known.
void Check_Bitness();
// Makes sure the capture component answers; a warning when it does not.
void Verify_VexaCap5();
// Makes the control box's InterfaceKit (kept in g_Phidget_Kit) and, when running as
// built, checks its library version. False when the library cannot be used.
bool Verify_Phidgets();
// Plays the click sound; wait returns after it has played.
void PlayPOP(bool wait);

namespace kw {

// The start-up as main runs it: the initialisation, whose failure is reported once in
// either run mode (a development run too), after which the program goes on.
void start_up();

// Whether a shared library is installed (the XML and JPEG library checks). Tests
// replace it; nullptr restores the loader's answer.
void set_library_probe(std::function<bool(const std::string& soname)> probe);

// The shared libraries the XML and JPEG checks look for.
inline constexpr const char* kXmlLibraryFile = "libpugixml.so.1";
inline constexpr const char* kJpegLibraryFile = "libturbojpeg.so.0";

// Set when a trapped failure cut the initialisation short: later callers do not run
// it again (nor report again).
bool initialization_failed();

}  // namespace kw
