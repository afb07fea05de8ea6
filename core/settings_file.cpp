/*
 * Reads, writes and deletes text values in the settings file, and turns some of them into window
 * positions, checked numbers and folders. The kw::settings functions take a Key and go through the
 * three plain access functions with g_Ini_file_path, so the folding of section names and the
 * handling of defaults happen in one place. A read can first run the initialisation set by
 * set_initialization, which is expected to fill that path; a write or delete does not. Values that
 * fail a check are reported to the user and replaced, not passed on.
 */
#include "core/settings_file.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/text_utils.h"
#include "platform/data_folder.h"
#include "platform/dialogs.h"
#include "platform/profile.h"
#include "platform/twips.h"
#include "platform/vb_error.h"

namespace {

void (*g_initialize)() = nullptr;
kw::DesktopExtent (*g_desktop_source)() = nullptr;

// Compares byte by byte without regard to case. The casts matter: std::tolower is undefined for a
// negative char, which a byte above 127 can be.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "Dedoz" and "devuv" are one section; it is kept as "Dedoz".
constexpr const char* kDedoz = "Dedoz";
constexpr const char* kDevuv = "devuv";
bool is_dedoz(const std::string& section) {
    return same_text(section, kDedoz) || same_text(section, kDevuv);
}
std::string file_section(const std::string& section) {
    return is_dedoz(section) ? kDedoz : section;
}

kw::DesktopExtent real_desktop() {
    kw::DesktopExtent d;
    // Without a GUI application there are no screens to ask. The extent then stays 0 by 0, which
    // Get_Form_Pos takes as "no limit known".
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return d;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        // The far edge counts, not the width alone: two screens of 1920 pixels side by side give
        // 1920 + 1920 = 3840 pixels, converted to twips.
        d.width = std::max(d.width, platform::px_to_twips(g.x() + g.width()));
        d.height = std::max(d.height, platform::px_to_twips(g.y() + g.height()));
    }
    return d;
}

// A decimal 32-bit integer, blanks around it allowed.
bool parse_int32(std::string_view s, int32_t& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // std::from_chars accepts a minus sign but no plus sign, so the plus is dropped here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    // The number must fill the whole text: "12a" is refused because reading stops at the "a",
    // though out already holds 12 by then. A value beyond 32 bits is refused through r.ec.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::string Get_AppData_Folder() {
    std::string error;
    return kw::locate_data_folder(error);
}

std::string Read_Ini_Value(const std::string& section, const std::string& key,
                           const std::string& ini_path, const std::string& def) {
    std::string value;
    try {
        if (ini_path.empty() && g_Ini_file_path.empty() && g_initialize) g_initialize();
        // Callers pass g_Ini_file_path, which the initialisation has just set.
        const std::string& path = ini_path.empty() ? g_Ini_file_path : ini_path;
        // With no path even after the initialisation, the result is the empty text and not def.
        if (path.empty()) {
            platform::dialogs::MsgBox("Ini_file_path is empty!");
            return "";
        }
        // "Dedoz" is asked first and "devuv" only when that gives nothing, so a value under the
        // newer name wins when a file holds both.
        value = platform::profile::read(file_section(section), key, "", path, 512).value;
        if (value.empty() && is_dedoz(section))
            value = platform::profile::read(kDevuv, key, "", path, 512).value;
    } catch (...) {
        // A failure returns what was read so far, possibly the empty text; the default is not
        // applied on this way out.
        return value;
    }
    // A key stored with an empty value counts as not stored. An empty def becomes "N/A", so a key
    // such as save_folder1 reads as "N/A" while unset, and callers test for that text.
    if (!value.empty()) return value;
    return def.empty() ? "N/A" : def;
}

int16_t Write_Ini_Value(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& ini_path) {
    try {
        if (platform::profile::write(file_section(section), key, value, ini_path)) return 1;
        // A settings file that cannot be written is said once a run; every later write
        // to it fails quietly, so the program stays usable with the settings it read.
        static std::set<std::string> told;
        // The path is noted before the message opens, so a further failed write while the box is
        // showing stays quiet too. The set is kept per path: another file gets its own message.
        if (!told.insert(ini_path).second) return 0;
        platform::dialogs::MsgBox(
            kw::settings::not_saved_text(ini_path, platform::profile::last_error_text()),
            platform::dialogs::vbExclamation, "Kelpwave");
    } catch (...) {
    }
    return 0;
}

// Both section names have to be cleared, since a key left under "devuv" would come back through
// the fallback in Read_Ini_Value.
void Delete_Ini_Key(const std::string& section, const std::string& key,
                    const std::string& ini_path) {
    try {
        platform::profile::delete_key(file_section(section), key, ini_path);
        // An older file may still hold the key under the other name of the section.
        if (is_dedoz(section)) platform::profile::delete_key(kDevuv, key, ini_path);
    } catch (...) {
    }
}

void Store_Form_Pos(const std::string& form_name, int32_t left, int32_t top, int32_t width,
                    int32_t height) {
    try {
        // Returning here leaves the record stored earlier untouched, so the window's last usable
        // place survives. With several monitors, negative coordinates can be real places and are
        // stored.
        if (g_Monitor_Count == 1 && (left < -150 || top < -150)) return;
        Write_Ini_Value(kw::settings::kWindowPosSection, form_name,
                        std::to_string(left) + "," + std::to_string(top) + "," +
                            std::to_string(width) + "," + std::to_string(height),
                        g_Ini_file_path);
    } catch (...) {
        platform::dialogs::MsgBox("Store_Form_Pos error2");
    }
}

void Get_Form_Pos(const std::string& form_name, int32_t& left, int32_t& top, int32_t& width,
                  int32_t& height) {
    const std::string text =
        Read_Ini_Value(kw::settings::kWindowPosSection, form_name, g_Ini_file_path, "0,0");
    std::vector<std::string> parts;
    size_t pos = 0;
    // Splits at each comma and keeps empty parts: "10,,20" gives three, and the empty one fails
    // parse_int32 below. An empty text gives one empty part, too few for a position.
    for (;;) {
        const size_t comma = text.find(',', pos);
        parts.push_back(
            text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    // Values are read as 32-bit: a window on a second monitor lies beyond 32767 twips.
    // A damaged record (fewer than two values, or one that is no whole number) is named
    // like any other damaged setting, and the window goes to 0,0.
    int32_t got[4] = {left, top, width, height};
    bool ok = parts.size() >= 2;
    for (size_t i = 0; ok && i < std::min<size_t>(parts.size(), 4); ++i)
        ok = parse_int32(parts[i], got[i]);
    if (!ok) {
        const kw::settings::Key key{kw::settings::kWindowPosSection, form_name.c_str(), "0,0"};
        kw::settings::report_damaged(key, text,
                                     "a position \"left,top\" or \"left,top,width,height\" "
                                     "in whole numbers");
        // The loop may have filled some entries before it met the bad one, so all four are set
        // again: position 0,0 and the caller's own size.
        got[0] = got[1] = 0;
        got[2] = width;
        got[3] = height;
    }
    left = got[0];
    top = got[1];
    width = got[2];
    height = got[3];
    if (left < -150) left = 0;
    if (top < -150) top = 0;
    // Only the top left corner is tested, each coordinate by itself; a window may still reach past
    // the edge with its width or height. An extent of 0 switches its test off.
    const kw::DesktopExtent desk = g_desktop_source ? g_desktop_source() : real_desktop();
    if (desk.width > 0 && left > desk.width) left = 0;
    if (desk.height > 0 && top > desk.height) top = 0;
}

namespace kw {

std::string locate_data_folder(std::string& error) {
    return platform::data_folder::locate(error);
}

void set_initialization(void (*initialize)()) {
    g_initialize = initialize;
}

void set_desktop_extent_source(DesktopExtent (*source)()) {
    g_desktop_source = source;
}

namespace settings {

std::string not_saved_text(const std::string& ini_path, const std::string& why) {
    return "The settings and the window places cannot be saved: the settings file\r\n" + ini_path +
           "\r\ncannot be written" + (why.empty() ? "" : " (" + why + ")") +
           ".\r\nWhat you change now is lost when Kelpwave ends. Make the file writable "
           "to keep them.";
}

// default_of runs before Read_Ini_Value is entered. On a read that itself triggers the
// initialisation, a kDataFolder default is therefore resolved from g_Data_Folder as it stood
// beforehand.
std::string read(const Key& k) {
    return Read_Ini_Value(k.section, k.key, g_Ini_file_path, default_of(k));
}

int16_t write(const Key& k, const std::string& value) {
    return Write_Ini_Value(k.section, k.key, value, g_Ini_file_path);
}

void remove(const Key& k) {
    Delete_Ini_Key(k.section, k.key, g_Ini_file_path);
}

namespace {
// An unset or empty HOME gives "/", so the result is not empty.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}
}  // namespace

namespace {

// Splits text at the commas, checks the number of parts, then converts the first count parts. On
// success out holds exactly count numbers; on failure it is empty and the user has been told.
bool read_numbers(const Key& k, const std::string& text, size_t count, int32_t lo, int32_t hi,
                  bool more_allowed, std::vector<int32_t>& out) {
    out.clear();
    std::vector<std::string> pieces;
    for (size_t from = 0;;) {
        const size_t comma = text.find(',', from);
        pieces.push_back(text.substr(from, comma == std::string::npos ? comma : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    bool ok = pieces.size() == count || (more_allowed && pieces.size() > count);
    for (size_t i = 0; ok && i < count; ++i) {
        try {
            // vb_clng rounds halves to even, so "2.5" passes as 2. Text that is no number, or one
            // too large, raises VbError, which counts as damage here; other exceptions pass
            // through.
            const int32_t n = kw::vb_clng(pieces[i]);
            ok = n >= lo && n <= hi;
            out.push_back(n);
        } catch (const platform::VbError&) {
            ok = false;
        }
    }
    if (ok) return true;
    // A number out of range was already added before the loop stopped, so out is emptied for the
    // caller.
    out.clear();
    const std::string what = count == 1 ? "a number" : std::to_string(count) + " numbers";
    report_damaged(k, text,
                   what + " from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       (count == 1 ? "" : " separated by commas"));
    return false;
}

}  // namespace

bool numbers(const Key& k, const std::string& text, size_t count, int32_t lo, int32_t hi,
             std::vector<int32_t>& out) {
    return read_numbers(k, text, count, lo, hi, false, out);
}

bool leading_numbers(const Key& k, const std::string& text, size_t count, int32_t lo, int32_t hi,
                     std::vector<int32_t>& out) {
    return read_numbers(k, text, count, lo, hi, true, out);
}

// For use with keys whose default is itself a number: a default such as "None" would make the last
// line raise VbError to the caller. The default should also lie within lo to hi, since a missing
// key reads as its default and goes through the same check.
int32_t number(const Key& k, int32_t lo, int32_t hi) {
    std::vector<int32_t> n;
    if (numbers(k, read(k), 1, lo, hi, n)) return n[0];
    return kw::vb_clng(default_of(k));
}

// Only shows the message; putting the default in place is left to the caller.
void report_damaged(const Key& k, const std::string& text, const std::string& what) {
    platform::dialogs::MsgBox(std::string("The setting \"") + k.key + "\" of section \"" +
                                  k.section + "\" holds \"" + text + "\", which is not " + what +
                                  "; its default " + default_of(k) + " is used.",
                              platform::dialogs::vbExclamation);
}

std::string default_of(const Key& k) {
    // Wrapping in std::string_view compares the characters; a plain == on the two pointers would
    // compare addresses.
    if (std::string_view(k.def) == kHomeFolder) return home_folder();
    if (std::string_view(k.def) == kDataFolder)
        return g_Data_Folder.empty() ? home_folder() : g_Data_Folder;
    return k.def;
}

std::string start_folder() {
    const std::string capture = read(save_folder1);
    std::error_code ec;
    // "N/A" is what the read gives for an unset folder. The error code form of is_directory
    // answers false, without throwing, for a path that cannot be examined.
    if (capture != "N/A" && std::filesystem::is_directory(capture, ec)) return capture;
    return g_Data_Folder.empty() ? home_folder() : g_Data_Folder;
}

// The list is kept by hand, so a Key added to the header must be added here as well. It is not
// unique by name: event_logo and friendlyname each appear twice with different defaults. The
// vector is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<Key>& all_keys() {
    static const std::vector<Key> keys = {
        capture_type,
        Lanes,
        Lane_num,
        Goalline_spri,
        Goalline_mara,
        ShowLanes,
        FlipLanes,
        ShowGoalline,
        Rotate,
        Lane_Zero,
        event_name,
        last_captured_file,
        last_dir,
        event_logo_choose,
        event_logo,
        export_folder,
        expformat,
        save_folder1,
        copy_folder,
        fo_data_folder,
        customcrop,
        initial_q,
        operatingmode,
        cropsizeindex,
        dummyparam,
        resultsdocked,
        lastformpos,
        topdelim,
        trigger_levels,
        timing,
        timingcorrection,
        osbitness,
        cpubitness,
        Lanelinelength,
        friendlyname,
        friendlyname_capture,
        videoproperty,
        videoformat,
        Heat0,
        Heat1,
        Heat2,
        support_mail,
        support_postal,
        support_phone,
    };
    return keys;
}

}  // namespace settings
}  // namespace kw

void Load_Event_name() {
    try {
        // Gives "NOEVENT" when no name is stored; if the read throws, g_Event_Name keeps its
        // earlier value.
        g_Event_Name = kw::settings::read(kw::settings::event_name);
    } catch (...) {
        kw::report_or_rethrow("Load_Event_name of Module Module_Kelpwave");
    }
}
