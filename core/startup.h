#pragma once
// The one-time initialisation of the program and the small services of the
// application module: run mode, quality loader, machine facts, event name, uptime,
// the click sound and the marathon windows.
#include <functional>
#include <string>
#include <vector>

namespace platform {
class Form;
}

// Runs every start-up step once; later calls only trace and re-test the run mode.
// Ends the program when the settings file may not be created or the control-box
// library cannot be used.
void Kelpwave_Initialization();
// g_Error_Trapping := the program runs as built (no --dev).
void Test_Compiled();
// g_JPG_Quality from "initial_q" through the older options window's quality buttons.
void Load_Quality_Setting();
// g_CPU_Text ("CPU= 8664 8 core 2.1GHz") and g_OS_Caption.
void Get_CPU_Info();
// g_RAM_Text ("16 GB (50% Free)").
void Get_Memory_Info();
// g_OS_Bitness and g_CPU_Bitness, kept in the settings file once known.
void Check_Bitness();
// Makes sure the capture component answers; a warning when it does not.
void Verify_VexaCap5();
// Makes the control box's InterfaceKit (kept in g_Phidget_Kit) and, when running as
// built, checks its library version. False when the library cannot be used.
bool Verify_Phidgets();
// g_Event_Name from the settings.
void Load_Event_name();
// Time since start-up as Display_Mill_Time gives it, unstripped.
std::string Get_Program_Uptime();
// Plays the click sound; wait returns after it has played.
void PlayPOP(bool wait);
// Shows or hides the two marathon windows (creating them hidden when missing).
void Show_Marathon_Forms(bool visible);

namespace kw {

// Where the start-up reaches windows and objects of later parts of the program. Each
// slot is filled by the part that owns the window or object when the program starts;
// an empty slot means that part is not in the program, and its step does nothing.
struct StartupSeams {
    // The settings window's Load_Kelpwave_Settings (creates it hidden, applies the
    // saved crop and mode, creates the capture object).
    std::function<void()> load_kelpwave_settings;
    // The replay window's timing menu items (creating the window hidden).
    std::function<void()> set_timing_frametimestamp;
    std::function<void()> set_timing_framecount;
    // The older options window's quality buttons: their captions from the lowest index
    // (touching them creates the window), and selecting one (a button not yet selected
    // runs its click handler).
    std::function<std::vector<std::string>()> quality_captions;
    std::function<void(size_t index)> select_quality;
    // Creates obj_QX3_Player when missing and gives it the identity text.
    std::function<void(const std::string& id)> name_shared_player;
    // The marathon registration window, the marathon set-time window and the replay
    // window, created hidden when missing.
    std::function<platform::Form&()> marathon_form;
    std::function<platform::Form&()> marathon_settime_form;
    std::function<platform::Form&()> replay_form;
};
StartupSeams& startup_seams();

// Whether a shared library is installed (the XML and JPEG library checks). Tests
// replace it; nullptr restores the loader's answer.
void set_library_probe(std::function<bool(const std::string& soname)> probe);

// The shared libraries the XML and JPEG checks look for.
inline constexpr const char* kXmlLibraryFile = "libpugixml.so.1";
inline constexpr const char* kJpegLibraryFile = "libturbojpeg.so.0";

// Set when a trapped failure cut the initialisation short: later callers do not run
// it again (nor report again).
bool initialization_failed();

// Texts as the start-up converts them: whole numbers, halves to even; a text that is
// no number raises error 13 (Type mismatch), one out of range error 6 (Overflow).
int32_t vb_clng(const std::string& text);
int16_t vb_cint(const std::string& text);

}  // namespace kw
