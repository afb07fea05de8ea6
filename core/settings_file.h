#pragma once
// The settings file Kelpwave_HDMI.ini in the data folder: the three access operations
// that every window uses, window positions, and the one table of sections, keys and
// defaults, so that every reader of a key passes the same default.
#include <cstdint>
#include <string>
#include <vector>

// The data folder, created when missing; the empty text when it cannot be found or
// created (kw::locate_data_folder says why).
std::string Get_AppData_Folder();

// The stored value of key in section, else def, else "N/A". Section and key match
// without regard to case. Runs the one-time initialisation while ini_path is empty.
std::string Read_Ini_Value(const std::string& section, const std::string& key,
                           const std::string& ini_path, const std::string& def = "");
// Writes key = value into section (file and section made when missing): 1 on
// success, 0 on failure after a message.
int16_t Write_Ini_Value(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& ini_path);
// Removes key from section; the result is not checked.
void Delete_Ini_Key(const std::string& section, const std::string& key,
                    const std::string& ini_path);

// Stores "left,top,width,height" (twips) under the window's name in "windowpos";
// on one monitor a window below -150 (minimised, off screen) is not stored.
void Store_Form_Pos(const std::string& form_name, int32_t left, int32_t top, int32_t width,
                    int32_t height);
// Restores a stored position: left and top always (0 when none is stored or when off
// the desktop), width and height only when stored; otherwise they keep their values.
void Get_Form_Pos(const std::string& form_name, int32_t& left, int32_t& top, int32_t& width,
                  int32_t& height);

// g_Event_Name from the settings.
void Load_Event_name();

namespace kw {

// The data folder ($XDG_DATA_HOME/Kelpwave, normally ~/.local/share/Kelpwave), created
// when missing. Empty with a message in error when it cannot be found or created.
std::string locate_data_folder(std::string& error);

// File names in the data folder.
inline constexpr const char* kIniFileName = "Kelpwave_HDMI.ini";
inline constexpr const char* kErrorLogName = "Kelpwave_errlog.txt";
inline constexpr const char* kEventLogName = "Kelpwave_eventlog.txt";

// The one-time initialisation that a read runs while the settings path is empty; the
// start-up fills this slot. Nothing runs while it is empty.
void set_initialization(void (*initialize)());

// The extent of the desktop in twips against which Get_Form_Pos keeps a window: the
// right and bottom edges of the union of all screens. Tests may replace it.
struct DesktopExtent {
    int32_t width = 0;
    int32_t height = 0;
};
void set_desktop_extent_source(DesktopExtent (*source)());  // nullptr: the real screens

namespace settings {

// A key of the settings file with the default its readers pass. A default of
// kHomeFolder stands for the user's home folder, kDataFolder for the data folder (where
// Windows used "C:\").
struct Key {
    const char* section;
    const char* key;
    const char* def;
};
inline constexpr const char* kHomeFolder = "<home>";
inline constexpr const char* kDataFolder = "<data>";

// What the official is told, once a run, when the settings file cannot be written: the
// settings and window places are not kept, where the file is, and why.
std::string not_saved_text(const std::string& ini_path, const std::string& why);
// Reads the key from g_Ini_file_path with its default.
std::string read(const Key& k);
// Writes the key to g_Ini_file_path; 1 on success.
int16_t write(const Key& k, const std::string& value);
// Deletes the key from g_Ini_file_path.
void remove(const Key& k);
// The default of a key as a read passes it (kHomeFolder and kDataFolder resolved).
std::string default_of(const Key& k);
// Where a folder choice starts when none was made: the capture folder when it is set and
// exists, else the data folder (the home folder before the data folder is known).
std::string start_folder();

// The count whole numbers "a,b,..." of text, the value read from k, each from lo to hi.
// A text that is no such list gets a message naming the key, its section and its
// default, and false: the caller then uses the default, as for a number out of range
// at the start-up.
bool numbers(const Key& k, const std::string& text, size_t count, int32_t lo, int32_t hi,
             std::vector<int32_t>& out);
// As numbers(), but the text may go on past the count: the first count parts are taken
// and the rest is not read (a goal line of four parts, a top delimiter of two).
bool leading_numbers(const Key& k, const std::string& text, size_t count, int32_t lo, int32_t hi,
                     std::vector<int32_t>& out);
// The whole number from lo to hi read from k; a text that is no such number gets the
// message of numbers() and the key's default is used.
int32_t number(const Key& k, int32_t lo, int32_t hi);
// The message for a value of k that is not what: it names the key, its section, the
// text and the default that is used instead.
void report_damaged(const Key& k, const std::string& text, const std::string& what);

// Section "Dedoz" (older files may hold it as "devuv": both are read and written as one).
inline constexpr Key capture_type{"Dedoz", "capture_type", "1"};
inline constexpr Key Lanes{"Dedoz", "Lanes", "None"};
inline constexpr Key Lane_num{"Dedoz", "Lane_num", "5"};
inline constexpr Key Goalline_spri{"Dedoz", "Goalline_spri", "None"};
inline constexpr Key Goalline_mara{"Dedoz", "Goalline_mara", "None"};
inline constexpr Key ShowLanes{"Dedoz", "ShowLanes", "True"};
inline constexpr Key FlipLanes{"Dedoz", "FlipLanes", "False"};
inline constexpr Key ShowGoalline{"Dedoz", "ShowGoalline", "True"};
inline constexpr Key Rotate{"Dedoz", "Rotate", "True"};
inline constexpr Key Lane_Zero{"Dedoz", "Lane_Zero", "false"};  // both old defaults read as false
inline constexpr Key event_name{"Dedoz", "event_name", "NOEVENT"};
inline constexpr Key last_captured_file{"Dedoz", "last_captured_file", ""};
inline constexpr Key last_dir{"Dedoz", "last_dir", ""};
inline constexpr Key event_logo_choose{"Dedoz", "event_logo", kHomeFolder};  // choosing a logo
inline constexpr Key event_logo{"Dedoz", "event_logo", "N/A"};               // loading it
inline constexpr Key export_folder{"Dedoz", "export_folder", kHomeFolder};
inline constexpr Key expformat{"Dedoz", "expformat", "1"};
inline constexpr Key save_folder1{"Dedoz", "save_folder1", ""};  // "N/A" shows as "NoFolder"
// Where the replay window's "Test Copy" copies the last captured recording; unset refuses.
inline constexpr Key copy_folder{"Dedoz", "copy_folder", ""};
inline constexpr Key fo_data_folder{"Dedoz", "fo_data_folder", kDataFolder};
// Section "settings" ("Settings" is the same section).
inline constexpr Key customcrop{"settings", "customcrop", "440*1080"};
inline constexpr Key initial_q{"settings", "initial_q", "80"};
inline constexpr Key operatingmode{"settings", "operatingmode", "Sprint"};
inline constexpr Key cropsizeindex{"settings", "cropsizeindex", "2"};
inline constexpr Key dummyparam{"settings", "dummyparam", ""};
inline constexpr Key resultsdocked{"settings", "resultsdocked", "true"};
inline constexpr Key lastformpos{"settings", "lastformpos", "N/A"};
inline constexpr Key topdelim{"settings", "topdelim", "N/A"};
inline constexpr Key trigger_levels{"settings", "trigger_levels", "N/A"};
inline constexpr Key timing{"Settings", "timing", "frametimestamp"};
inline constexpr Key timingcorrection{"Settings", "timingcorrection", "0"};
inline constexpr Key osbitness{"Settings", "osbitness", "N/A"};
inline constexpr Key cpubitness{"Settings", "cpubitness", "N/A"};
// Section "setting" (a section of its own).
inline constexpr Key Lanelinelength{"setting", "Lanelinelength", "200"};
// Section "capturesettings".
inline constexpr Key friendlyname{"capturesettings", "friendlyname", "Not saved"};  // start-up
inline constexpr Key friendlyname_capture{"capturesettings", "friendlyname",
                                          "noname"};  // capture object
inline constexpr Key videoproperty{"capturesettings", "videoproperty", "-1"};
// Section "capture".
inline constexpr Key videoformat{"capture", "videoformat", ""};
// Section "active_heats": one key per heat panel.
inline constexpr Key Heat0{"active_heats", "Heat0", "N/A"};
inline constexpr Key Heat1{"active_heats", "Heat1", "N/A"};
inline constexpr Key Heat2{"active_heats", "Heat2", "N/A"};
// Section "support": where error reports go (mail, and the contact lines of a print).
inline constexpr Key support_mail{"support", "mail", "support@kelpwave.example"};
inline constexpr Key support_postal{"support", "postal", "Kelpwave support"};
inline constexpr Key support_phone{"support", "phone", ""};

// Section of the window positions; the key is the window's name, the default "0,0".
inline constexpr const char* kWindowPosSection = "windowpos";

// Every key above, in the order of the file's documentation.
const std::vector<Key>& all_keys();

}  // namespace settings
}  // namespace kw
