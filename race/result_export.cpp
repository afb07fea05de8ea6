/*
 * Builds the names and the text of result exports, puts a finished file in place in one step and
 * tells the kind of drive under a folder. csv_path and xml_path both go through export_path, which
 * cleans the name and then checks where the path really leads. The header's last capture passes
 * from last_capture_text through last_capture_ms to clock_text, and a rejected value ends as an
 * empty text. Path and write failures are thrown as VbError, while drive_text answers with no
 * value when it cannot tell.
 */
#include "race/result_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/globals.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "platform/vb_error.h"
#include "race/heat_names.h"
#include "recording/binary_file.h"

std::string g_Export_Folder;
std::string g_Export_File;

namespace {

namespace fs = std::filesystem;

void reset_state() {
    g_Export_Folder.clear();
    g_Export_File.clear();
}
// The comma expression lets a constant's initialiser register the reset function; the value true
// has no use of its own.
const bool g_reset_added = (add_globals_reset(&reset_state), true);

// The mount table escapes blanks, tabs, new lines and backslashes as octal.
std::string unescape_mount_field(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash counts as an escape only when three octal digits follow: 040 gives 0 * 64 +
        // 4 * 8 + 0 = 32, a blank. Anything else is copied unchanged.
        const auto octal = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The character after the prefix must be a slash, or /media/usb would seem to hold /media/usb2.
// The root is answered first because /home has no second slash at that place.
bool under(const std::string& path, const std::string& mount_point) {
    if (mount_point == "/") return true;
    return path == mount_point || (path.size() > mount_point.size() &&
                                   path.compare(0, mount_point.size(), mount_point) == 0 &&
                                   path[mount_point.size()] == '/');
}

bool one_of(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (s == e) return true;
    return false;
}

// The whole disk of a partition's device name: sdb1 -> sdb, mmcblk0p1 -> mmcblk0,
// nvme0n1p2 -> nvme0n1.
std::string disk_of(std::string dev) {
    const bool p_style = dev.rfind("mmcblk", 0) == 0 || dev.rfind("nvme", 0) == 0;
    size_t end = dev.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(dev[end - 1]))) --end;
    // For these names a digit at the end may belong to the disk itself, so the number is cut only
    // when a "p" stands before it: nvme0n1 stays whole.
    if (p_style) {
        if (end < dev.size() && end > 0 && dev[end - 1] == 'p') return dev.substr(0, end - 1);
        return dev;
    }
    return dev.substr(0, end);
}

std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

namespace kw::results {

std::string Heat_number_from_Filename(const std::string& name) {
    int32_t p = Find_Last_Occurrence(1, name, "Heat", 0);
    if (p == 0) p = Find_Last_Occurrence(1, name, "heat", 0);
    if (p == 0) return "";
    const size_t u = name.find('_', static_cast<size_t>(p - 1));
    if (u == std::string::npos) return "";
    // Positions from the search count from 1, with 0 for no match. In Race_Heat12_a.avi p is 6,
    // the "_" after it is at index 11 and from is 9, so the result is "12".
    const size_t from = static_cast<size_t>(p - 1) + 4;
    return u > from ? name.substr(from, u - from) : "";
}

std::string full_creation_date(const std::string& creation_date) {
    return creation_date.compare(0, 2, "20") == 0 ? creation_date : "20" + creation_date;
}

std::string clock_text(int32_t local_ms) {
    // A clock time (the heat's start, the last capture), cut as the start time shows it.
    return Display_Start_Time(local_ms).substr(1, 8);
}

int32_t last_capture_ms(const std::string& text) {
    size_t i = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    bool digits = i < text.size();
    for (size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) digits = false;
    // At most nine digits keep the value below 1,000,000,000, which fits int32_t, so stol cannot
    // overflow. An empty text or a lone sign has no digits and is refused too.
    if (!digits || text.size() - i > 9)
        throw platform::VbError(13, "Export", "Type mismatch: last capture time \"" + text + "\"");
    return static_cast<int32_t>(std::stol(text));
}

std::string last_capture_text(const std::string& text) {
    try {
        // Milliseconds since midnight: anything outside a day is no clock time, and the
        // start time's text would turn it into one (-5 into 23:59:59).
        const int32_t ms = last_capture_ms(text);
        if (ms < 0 || ms >= 24 * 60 * 60 * 1000) return "";
        return clock_text(ms);
    } catch (const platform::VbError&) {
        return "";
    }
}

std::string export_path(const std::string& folder, const std::string& name, bool safe_chars) {
    // The suffix stays as given: a name ending in "." keeps its ".csv".
    const size_t dot = name.rfind('.');
    // A dot counts only when no slash or backslash follows it, so "a.b/c" has no suffix and is
    // cleaned as one piece.
    const bool suffix =
        dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
    std::string file = suffix ? kw::station::file_name_part(name.substr(0, dot)) +
                                    kw::station::file_name_part(name.substr(dot))
                              : kw::station::file_name_part(name);
    if (safe_chars)
        for (char& c : file)
            if (c == ':' || c == '-' || c == ',') c = '_';
    const fs::path path = fs::path(folder) / file;
    std::error_code ec;
    // weakly_canonical resolves links and ".." and accepts a last part that does not exist yet, so
    // the check works for a new file. Because the file's own path is resolved too, an existing
    // link that leads to another folder is refused.
    const fs::path dir = fs::weakly_canonical(fs::path(folder), ec);
    const fs::path parent = ec ? fs::path() : fs::weakly_canonical(path, ec).parent_path();
    if (ec || file.empty() || dir != parent)
        throw platform::VbError(52, "Export", "Bad file name or number: " + file);
    return path.string();
}

std::string csv_path(const std::string& folder, const std::string& heat_label,
                     const std::string& alternative) {
    const std::string name =
        alternative.empty() ? "KW_Result_Heat" + heat_label + ".csv" : alternative + ".csv";
    return export_path(folder, name, true);
}

std::string export_heat_part(const std::string& recording_path, const std::string& heat_id) {
    std::string id = kw::station::file_name_part(heat_id);
    for (char& c : id)
        if (c == ':' || c == '-' || c == ',') c = '_';
    // Only an id that holds a "_" by now is used: 12-3 has become 12_3 and is returned, while a
    // plain 12 gives way to the recording's file name.
    if (id.find('_') != std::string::npos) return id;
    const std::string file = fs::path(recording_path).filename().string();
    return kw::station::file_name_part(Heat_number_from_Filename(file));
}

std::string xml_path(const std::string& folder, const std::string& recording_path,
                     const std::string& heat_id) {
    return export_path(
        folder, "KW_Result_Heat" + export_heat_part(recording_path, heat_id) + ".xml", false);
}

std::string csv_text(const CsvHeader& h, const std::vector<ExportRow>& rows) {
    const char* eol = "\r\n";
    std::string out = h.event_name + ";" + h.heat + ";" + h.creation_date + ";" + h.heat_start +
                      ";" + h.last_capture + ";" + h.computer + eol;
    size_t n = 0;
    for (const ExportRow& r : rows) {
        // The count rises only for rows with a place, so the thirteenth such row ends the loop.
        // The first row without a place ends it too, even when filled rows follow.
        if (r.place.empty() || n++ == 12) break;
        const size_t lead = r.time.find_first_not_of(' ');
        out +=
            r.place + ";" + r.lane + ";" + (lead == std::string::npos ? "" : r.time.substr(lead));
        // An empty delta leaves out its semicolon as well, so such a row has three fields instead
        // of four.
        if (!r.delta.empty()) out += ";" + r.delta;
        out += eol;
    }
    return out + "end" + eol;
}

// True only when none of the three write bits is set. A missing file, a folder or a failed status
// call gives false.
bool write_protected(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    return (st.permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write)) == fs::perms::none;
}

void write_file_whole(const std::string& path, const std::string& bytes) {
    const fs::path target(path);
    // A bare file name has an empty parent path, which is no directory, so the current folder
    // stands in for it.
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw platform::VbError(76, "Export", "Path not found: " + dir.string());
    // The temporary file must lie in the target's folder, since rename cannot cross file systems.
    // mkstemp replaces the six X characters with a unique ending and creates the file.
    std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        throw platform::VbError(75, "Export",
                                "Path/File access error: " + std::string(strerror(errno)));
    // The new file gets the old one's permissions, or the usual ones for a new file.
    struct stat old {};
    mode_t mode;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // umask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file for its owner alone, so without this step the exported file would
    // lose the access others had.
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        // A write may take fewer bytes than asked, so the next turn goes on at the new offset. An
        // interrupted call is repeated from the same place.
        const ssize_t w =
            kw::disk_pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = ENOSPC;  // no progress: the disk takes nothing more
        if (w <= 0)
            ok = false;
        else
            done += static_cast<size_t>(w);
    }
    // The bytes must be on the disk before the rename, or a power failure could leave the target's
    // name on an incomplete file.
    if (ok && fsync(fd) != 0) ok = false;
    // The error number is saved because close may overwrite it. When err is 0 and ok turns false
    // later, close or rename failed, and errno is read then, before unlink can change it.
    const int err = ok ? 0 : errno;
    if (close(fd) != 0 && ok) ok = false;
    if (ok && rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        const std::string why = strerror(err ? err : errno);
        unlink(tmpl.c_str());
        throw platform::VbError(75, "Export", "Path/File access error: " + why);
    }
}

std::optional<std::string> drive_text(const std::string& folder, const std::string& mounts,
                                      const std::string& sys_root) {
    std::error_code ec;
    const fs::path canon = fs::weakly_canonical(fs::path(folder), ec);
    // weakly_canonical also accepts a folder that does not exist, so existence is tested
    // separately before a mount point is looked for.
    if (ec || !fs::exists(canon, ec)) return std::nullopt;
    const std::string path = canon.string();
    std::string source, point, type;
    std::istringstream table(mounts);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string s, p, t;
        if (!(fields >> s >> p >> t)) continue;
        p = unescape_mount_field(p);
        // The longest mount point holding the folder; a later equal one covers it.
        if (under(path, p) && p.size() >= point.size()) {
            source = unescape_mount_field(s);
            point = p;
            type = t;
        }
    }
    if (point.empty()) return std::nullopt;
    if (one_of(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs",
                      "9p", "fuse.sshfs", "davfs", "fuse.davfs2"}))
        return source;
    if (one_of(type, {"tmpfs", "ramfs", "iso9660", "udf", "proc", "sysfs", "devtmpfs", "devpts"}))
        return std::nullopt;
    // For /dev/sdb1 this reads block/sdb/removable below sys_root. A missing file gives an empty
    // line, and then the mount point decides: below /media or /run/media is removable, any other
    // place is local.
    if (source.rfind("/dev/", 0) == 0) {
        const std::string disk = disk_of(fs::path(source).filename().string());
        if (first_line(fs::path(sys_root) / "block" / disk / "removable") == "1")
            return std::string("Removable");
    }
    if (under(point, "/media") || under(point, "/run/media")) return std::string("Removable");
    return std::string("Local");
}

std::optional<std::string> drive_text(const std::string& folder) {
    // If the table cannot be read, the text stays empty, no mount point matches and the result is
    // no value.
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    text << in.rdbuf();
    return drive_text(folder, text.str(), "/sys");
}

}  // namespace kw::results
