#include "shell/startup.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "core/app_args.h"
#include "core/build_info.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/resources.h"
#include "core/settings_file.h"
#include "core/system_info.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/profile.h"
#include "platform/vb_error.h"
#include "shell/shutdown.h"
#include "platform/video.h"
#include "recording/video_file_handler.h"
#include "shell/options_window.h"
#include "shell/settings_window.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace dlg = platform::dialogs;
namespace keys = kw::settings;

namespace {

bool g_init_failed = false;
int16_t g_failed_step = 0;

std::function<bool(const std::string&)>& probe_slot() {
    static std::function<bool(const std::string&)> p;
    return p;
}

bool library_installed(const std::string& soname) {
    if (probe_slot()) return probe_slot()(soname);
    void* h = ::dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!h) return false;
    ::dlclose(h);
    return true;
}

std::string version_text() {
    return std::to_string(kw::build_info::version_major) + "." +
           std::to_string(kw::build_info::version_minor) + "." +
           std::to_string(kw::build_info::version_revision);
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The start-up cells this file adds to the state record.
void reset_startup_state() {
    g_init_failed = false;
    g_failed_step = 0;
}

const bool registered = [] {
    add_globals_reset(&reset_startup_state);
    return true;
}();

// A number setting: a text that is no number in the range of Int gets a message naming
// the key and its default, and the default is used, so one damaged value does not stop
// the start-up.
template <class Int>
Int number_setting(const keys::Key& k) {
    return static_cast<Int>(
        keys::number(k, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
}

// The steps after the run-mode test; step holds the number of the step running, for
// the error report's line.
void initialization_steps(int16_t& step) {
    step = 4;
    g_Start_Local_Mill = Get_Local_Mill_Time();
    g_Start_Tick = Get_Mill_Time();

    step = 5;
    // Without its data folder the program has no settings and no logs: it says why
    // once and ends, before anything reads or writes a setting.
    std::string why;
    g_Data_Folder = kw::locate_data_folder(why);
    if (g_Data_Folder.empty()) {
        dlg::MsgBox(why + "\r\nThe program ends.", dlg::vbCritical);
        kw::end_program_at_once(1);
        return;
    }
    // One program at a time, checked before the first setting is written; a folder
    // where the lock file cannot be made is said so, not taken for another copy.
    if (!kw::take_instance_lock(g_Data_Folder, &why)) {
        if (why.empty()) {
            dlg::MsgBox("An instance of this program already running...");
            kw::end_program_at_once(0);
        } else {
            dlg::MsgBox(why + "\r\nThe program ends.", dlg::vbCritical);
            kw::end_program_at_once(1);
        }
        g_Data_Folder.clear();
        return;
    }

    step = 6;
    g_Kelpwave_Mode = true;
    g_Golf_Mode = false;

    step = 7;
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    g_Program_Version = version_text();
    Trace_String("*Version  " + g_Program_Version + " Compile date  " +
                 kw::build_info::build_stamp);

    step = 8;
    g_Computer_Name = Get_Computer_Name();
    m_Manufacturer_Model = Get_Computer_Model();
    Trace_String("g_Computer_Name = " + g_Computer_Name);
    Trace_String("m_Manufacturer_Model = " + m_Manufacturer_Model);

    step = 9;
    g_System_Directory = Get_System_Directory();
    if (g_JPG_Quality == 0) g_JPG_Quality = 80;
    Trace_String("g_System_Directory = " + g_System_Directory);

    step = 10;
    g_Ini_file_path = (fs::path(g_Data_Folder) / kw::kIniFileName).string();
    g_Marathon_Folder = g_Data_Folder;

    step = 11;
    if (!library_installed(kw::kXmlLibraryFile))
        dlg::MsgBox(
            "An important system file (msxml6.dll) is missing in this Windows installation!");
    step = 12;
    if (!library_installed(kw::kJpegLibraryFile))
        dlg::MsgBox(
            "An important system file (IJL11.DLL) is missing in this Kelpwave installation!");

    step = 13;
    Verify_VexaCap5();

    step = 14;
    // Something that is there but no file (a folder, a pipe) is neither read nor
    // replaced: say what it is and end, as for a file that cannot be read.
    if (const std::string kind = kw::not_a_file_kind(g_Ini_file_path); !kind.empty()) {
        dlg::MsgBox("The settings file " + g_Ini_file_path + " is " + kind +
                        ", not a file.\r\nThe program ends.",
                    dlg::vbCritical);
        kw::end_program_at_once(1);
        g_Ini_file_path.clear();
        return;
    }
    if (FileExists(g_Ini_file_path)) {
        Trace_String("INI file found");
        // Settings that cannot be read would all give their defaults, and every write
        // would fail: say so once and end.
        // Read as every settings read reads it: the check is the load.
        const std::string unreadable = platform::profile::load_failure(g_Ini_file_path);
        if (!unreadable.empty()) {
            dlg::MsgBox("The settings file " + g_Ini_file_path + " cannot be read (" + unreadable +
                            ").\r\nThe program ends.",
                        dlg::vbCritical);
            kw::end_program_at_once(1);
            g_Ini_file_path.clear();
            return;
        }
    } else {
        Trace_String("INI file not found");
        if (dlg::MsgBox(".INI file not found! Create one? (No exits program)",
                        dlg::vbYesNo | dlg::vbQuestion) != dlg::vbYes) {
            kw::end_program_at_once(0);
            return;
        }
        std::ofstream created(g_Ini_file_path, std::ios::binary | std::ios::trunc);
        if (!created)
            throw platform::VbError(75, "Kelpwave_Initialization",
                                    "Path/File access error: " + g_Ini_file_path);
        created.close();
    }

    step = 15;
    if (FileExists(g_Ini_file_path))
        Write_Ini_Value("settings", "dummyparam", "dummyvalue", g_Ini_file_path);

    step = 16;
    platform::form<Form_Kelpwave_settings>().Load_Kelpwave_Settings();

    step = 17;
    g_App_Title = QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString()
                                               : std::string("Kelpwave");

    step = 18;
    g_Marathon_CSV_Path = (fs::path(g_Marathon_Folder) / "marathon_results.csv").string();
    g_Marathon_XML_Path = (fs::path(g_Marathon_Folder) / "marathon.xml").string();
    g_Marathon_Results_XML_Path = (fs::path(g_Marathon_Folder) / "marathon_results.xml").string();

    step = 19;
    g_Timing_Correction = number_setting<int32_t>(keys::timingcorrection);

    // The machine's facts before the replay window's load, which gives them to the error
    // report.
    step = 23;
    Check_Bitness();
    Get_CPU_Info();
    Get_Memory_Info();

    step = 20;
    if (keys::read(keys::timing) == "frametimestamp") {
        platform::form<Frm_vazad_2>().Set_Timing_Frametimestamp();
    } else {
        platform::form<Frm_vazad_2>().Set_Timing_Framecount();
    }

    step = 21;
    if (!Verify_Phidgets()) {
        dlg::MsgBox("Phidget software error!");
        kw::end_program_at_once(0);
        return;
    }

    step = 22;
    g_Monitor_Count = static_cast<int16_t>(Get_Monitor_Count());

    step = 24;
    m_saved_Friendly_name = keys::read(keys::friendlyname);
    // Kept as text (the source list compares it as such); a damaged one is named and
    // its default, no saved source, used.
    m_saved_Video_prop_num = keys::read(keys::videoproperty);
    if (std::vector<int32_t> n;
        !keys::numbers(keys::videoproperty, m_saved_Video_prop_num, 1,
                       std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), n))
        m_saved_Video_prop_num = keys::default_of(keys::videoproperty);

    step = 25;
    Write_Eventlog("++++++++++ Kelpwave started,  Version: " + g_Program_Version +
                   " Compiled at: " + kw::build_info::build_stamp +
                   (g_Error_Trapping ? "" : " IDE"));
    step = 26;
    Write_Eventlog(" Computer = " + g_Computer_Name + " OS = " + g_OS_Caption + g_CPU_Text +
                   " bitness: os = " + g_OS_Bitness + " CPU = " + g_CPU_Bitness);

    step = 27;
    if (g_Pop_Sound.empty()) {
        kw::init_resources();
        QFile click(":/sounds/click.wav");
        if (!click.open(QIODevice::ReadOnly))
            throw platform::VbError(326, "Kelpwave_Initialization",
                                    "Resource with this identifier not found");
        const QByteArray bytes = click.readAll();
        g_Pop_Sound.assign(bytes.begin(), bytes.end());
    }

    step = 28;
    Load_Quality_Setting();

    step = 29;
    g_Lane_Line_Length = number_setting<int16_t>(keys::Lanelinelength);

    step = 30;
    g_Init_Done = true;
    Trace_String("Kelpwave_Initialization, end");

    step = 31;
    if (!obj_QX3_Player) obj_QX3_Player = std::make_shared<cls_VideoFile_handler>();
    obj_QX3_Player->ID_string("obj_QX3_Player");
}

}  // namespace

void Kelpwave_Initialization() {
    Trace_String("Kelpwave_Initialization, begin");
    Test_Compiled();
    // A failed start is reported once; later callers do not run it again.
    if (g_Init_Done || g_init_failed) return;
    const ExitSignalsHeld held;
    int16_t step = 3;
    try {
        initialization_steps(step);
    } catch (...) {
        // Reported once in either run mode: later callers (the start window's load, a
        // settings read) neither run it again nor report again.
        g_init_failed = true;
        g_failed_step = step;
        kw::report_or_rethrow("Kelpwave_Initialization of Module Module_devuv", step);
    }
}

void Test_Compiled() {
    try {
        g_Error_Trapping = !kw::app_args().development_run;
        Trace_String("Test_Compiled end");
    } catch (...) {
        // Its own errors are trapped in either run mode.
        try {
            throw;
        } catch (const std::exception& e) {
            QXZ_Error_Handler(e.what(), 5, 0, "Test_Compiled of Module Module_devuv");
        } catch (...) {
            QXZ_Error_Handler("Unknown error", 5, 0, "Test_Compiled of Module Module_devuv");
        }
    }
}

void Load_Quality_Setting() {
    const std::string text = keys::read(keys::initial_q);
    // Touching the quality buttons creates the older options window; a button not yet
    // selected runs its click handler.
    for (auto* button : platform::form<Form_Kelpwave_Full_Startup>().Option_quality) {
        if (button->text().toStdString() != text) continue;
        button->setChecked(true);
        g_JPG_Quality = kw::vb_cint(text);
        return;
    }
}

void Check_Bitness() {
    try {
        std::string os = keys::read(keys::osbitness);
        if (os == "N/A") {
            os = GetOsBitness();
            keys::write(keys::osbitness, os);
        }
        g_OS_Bitness = os;
        std::string cpu = keys::read(keys::cpubitness);
        if (cpu == "N/A") {
            cpu = GetCpuBitness();
            keys::write(keys::cpubitness, cpu);
        }
        g_CPU_Bitness = cpu;
    } catch (...) {
        kw::report_or_rethrow("Check_Bitness of Module Module_Kelpwave");
    }
}

void Verify_VexaCap5() {
    Trace_String("Verify_VexaCap5");
    bool present = false;
    try {
        // The component lists at least its simulated camera when it works at all.
        present = !platform::video::enumerate_sources().empty();
    } catch (...) {
        present = false;
    }
    if (!present)
        dlg::MsgBox(
            "An important system file (VexaCap5.dll) is missing in this Kelpwave installation!");
}

bool Verify_Phidgets() {
    Trace_String("Verify_Phidgets, begin");
    int line = 0;
    std::string version;
    try {
        line = 2;
        g_Phidget_Kit = platform::control_box::create_kit();
        if (!g_Phidget_Kit)
            throw platform::VbError(429, "Verify_Phidgets",
                                    "ActiveX component can't create object");
        line = 3;
        version = g_Phidget_Kit->LibraryVersion();
    } catch (...) {
        int32_t number = 5;
        std::string description = "Unknown error";
        try {
            throw;
        } catch (const platform::VbError& e) {
            number = e.number();
            description = e.description();
        } catch (const std::exception& e) {
            description = e.what();
        } catch (...) {
        }
        Trace_String("Phidgets error at line " + std::to_string(line) +
                     " Error number = " + std::to_string(number) + " " + description);
        Trace_String("Verify_Phidgets, Verify_Phidgets = False");
        return false;
    }
    if (g_Error_Trapping) {
        const bool com = contains(version, "Phidget COM Library 2.1.8") ||
                         contains(version, "Phidget COM Library 2.1.6");
        const bool lib = contains(version, "Phidget21 - Version 2.1.8") ||
                         contains(version, "Phidget21 - Version 2.1.6");
        if (!com || !lib) {
            dlg::MsgBox("Wrong Phidget versions found!\r\n" + version);
            return false;
        }
    }
    Trace_String("Verify_Phidgets, Verify_Phidgets = True");
    return true;
}

void PlayPOP(bool wait) {
    try {
        PlaySOUND(g_Pop_Sound, wait);
    } catch (...) {
        kw::report_or_rethrow("PlayPOP of Module Module_Kelpwave");
    }
}

namespace kw {

void start_up() {
    try {
        Kelpwave_Initialization();
    } catch (...) {
        // A development run does not trap the start-up's failure: it is shown all the
        // same, and the program goes on to its start window as a run as built does.
        const bool trapping = g_Error_Trapping;
        g_Error_Trapping = true;
        try {
            kw::report_or_rethrow("Kelpwave_Initialization of Module Module_devuv", g_failed_step);
        } catch (...) {
        }
        g_Error_Trapping = trapping;
    }
}

void set_library_probe(std::function<bool(const std::string&)> probe) {
    probe_slot() = std::move(probe);
}

bool initialization_failed() {
    return g_init_failed;
}

}  // namespace kw
