/*
 * Provides text searches, path and file helpers, byte and text conversions and strict number
 * parsing. The two Find_Last searches share find_from and return 1-based positions with 0 for "not
 * found", while Find_Byte_Array returns a 0-based index and also uses 0 for "none". Text is held
 * as UTF-8 and passes through platform::cp1252 where it meets raw bytes. Failures take different
 * routes: some functions throw a VbError, some show a message and return an empty or false result,
 * and FileDate and Kill_File hand theirs to report_or_rethrow.
 */
#include "core/text_utils.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"

namespace fs = std::filesystem;

namespace {

bool chars_equal(char a, char b, int32_t compare) {
    // Compare 1 ignores case, any other value compares exactly. Case is folded byte by byte, and
    // the casts are needed because tolower is undefined for negative char values.
    if (compare == 1)
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    return a == b;
}

// 0-based position of search in text at or after from, or npos.
size_t find_from(const std::string& text, const std::string& search, size_t from, int32_t compare) {
    if (search.size() > text.size()) return std::string::npos;
    // The bound is written as a sum because a difference of unsigned sizes could wrap around. An
    // empty search matches at from itself, as long as from is not past the end.
    for (size_t i = from; i + search.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < search.size() && chars_equal(text[i + k], search[k], compare)) ++k;
        if (k == search.size()) return i;
    }
    return std::string::npos;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

std::string Get_File_Suffix(const std::string& name) {
    const int32_t dot = Find_Last_Before(name, ".", -1, 0);
    if (dot == 0) return "";
    // The 1-based position of the dot is also the 0-based index of the character after it: in
    // "a.qx3" dot is 2 and substr(2) gives "qx3". A trailing dot gives an empty suffix.
    return name.substr(static_cast<size_t>(dot));
}

// Returns the 1-based start of the last match that lies wholly within the first end characters; an
// end of 0 or less means the whole text. For "a.b.c", "." and end 3, the dot at position 2 is
// kept, the one at 4 ends the search, and the result is 2.
int32_t Find_Last_Before(const std::string& text, const std::string& search, int32_t end,
                         int32_t compare) {
    const auto len = static_cast<int32_t>(text.size());
    if (search.empty()) return end <= len ? end : 0;
    if (end <= 0) end = len;
    int32_t kept = 0;
    size_t from = 0;
    for (;;) {
        const size_t at = find_from(text, search, from, compare);
        if (at == std::string::npos) break;
        if (static_cast<int64_t>(at + search.size()) > end) break;
        kept = static_cast<int32_t>(at) + 1;
        // Moving on by one character, not by the length of search, lets overlapping matches count:
        // "aa" in "aaa" is found at 2.
        from = at + 1;
    }
    return kept;
}

int32_t Find_Last_Occurrence(int32_t start, const std::string& text, const std::string& search,
                             int32_t compare) {
    // A start before the first character is an invalid argument, as for any search.
    if (start < 1)
        throw platform::VbError(5, "Find_Last_Occurrence", "Invalid procedure call or argument");
    size_t from = static_cast<size_t>(start - 1);
    // A start just past the last character is still let through; there an empty search is found
    // and a non-empty one is not.
    if (from > text.size()) return 0;
    size_t at = find_from(text, search, from, compare);
    if (at == std::string::npos) return 0;
    for (;;) {
        const size_t next = find_from(text, search, at + 1, compare);
        // An empty search matches at every position, so the loop stops at the first one and the
        // result is start itself.
        if (next == std::string::npos || search.empty()) break;
        at = next;
    }
    return static_cast<int32_t>(at) + 1;
}

// Splits at the last separator of either kind. For "/a/b.qx3", mode 16 gives "/a/", or "/a" with
// without_separator, and mode 0 gives "b.qx3"; another mode returns the path unchanged, though it
// too needs a separator.
std::string ParsePath(const std::string& path, int16_t mode, bool without_separator) {
    if (path.empty()) return "";
    size_t sep = std::string::npos;
    for (size_t i = path.size(); i-- > 0;)
        if (is_separator(path[i])) {
            sep = i;
            break;
        }
    if (sep == std::string::npos) {
        // An invalid procedure call (5) on a path without a folder.
        platform::dialogs::MsgBox("5 5 *Error in ParsePath");
        return "";
    }
    if (mode == 16) return path.substr(0, without_separator ? sep : sep + 1);
    if (mode == 0) return path.substr(sep + 1);
    return path;
}

// Changes name in place and returns the same string. A colon, hyphen or comma is kept in the first
// two positions and replaced from the third on, so "a-b-c" becomes "a-b_c".
std::string& Make_Safe_File_Name(std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        char& c = name[i];
        // Separators anywhere would lead out of the folder the name is meant for.
        if (is_separator(c) || c == '\0')
            c = '_';
        else if (i >= 2 && (c == ':' || c == '-' || c == ','))
            c = '_';
    }
    // "." and ".." name folders, so a name made up of dots alone is replaced. An empty name stays
    // empty.
    if (!name.empty() && name.find_first_not_of('.') == std::string::npos) name = "_";
    return name;
}

int64_t Get_File_Size(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Whatever the cause, a failed size query is raised as error 53; an empty path was already
    // answered with 0.
    if (ec) throw platform::VbError(53, "Get_File_Size", "File not found: " + path);
    return static_cast<int64_t>(size);
}

std::string Program_File_Path() {
    std::error_code ec;
    // On Linux this link points to the running executable. Callers must expect an empty string
    // when it cannot be read.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string Program_File_Name() {
    const std::string path = Program_File_Path();
    return path.empty() ? std::string("Kelpwave_HDMI")
                        : std::filesystem::path(path).stem().string();
}

std::string FileDate() {
    if (!g_Error_Trapping) return "Not compiled";
    try {
        const QDateTime t = QFileInfo(QString::fromStdString(Program_File_Path())).lastModified();
        // Thrown inside the try, so a missing time stamp takes the same way out as other failures:
        // the report, then "".
        if (!t.isValid()) throw platform::VbError(53, "FileDate", "File not found");
        platform::clock::DateTime dt;
        dt.year = t.date().year();
        dt.month = t.date().month();
        dt.day = t.date().day();
        dt.hour = t.time().hour();
        dt.minute = t.time().minute();
        dt.second = t.time().second();
        return kw::short_date_long_time(dt);
    } catch (...) {
        kw::report_or_rethrow("FileDate of Module Non_dependant");
        return "";
    }
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const auto st = fs::status(path, ec);
    // A missing path, or one that leads through something that is not a folder, is a plain "no".
    // Other errors, such as a denied permission, leave the question open and are shown.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        platform::dialogs::MsgBox("FileExists error! " + std::to_string(ec.value()) + " " +
                                  ec.message());
        return false;
    }
    return fs::is_regular_file(st);
}

namespace kw {
std::string not_a_file_kind(const std::string& path) {
    if (path.empty()) return "";
    std::error_code ec;
    const auto st = fs::status(path, ec);
    // The empty result covers a regular file, a missing path and a failed query alike, so it does
    // not prove that the file exists.
    if (ec || !fs::exists(st) || fs::is_regular_file(st)) return "";
    if (fs::is_directory(st)) return "a folder";
    if (fs::is_fifo(st)) return "a named pipe";
    if (fs::is_block_file(st) || fs::is_character_file(st)) return "a device";
    if (fs::is_socket(st)) return "a socket";
    return "no regular file";
}
}  // namespace kw

bool FolderExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void Kill_File(const std::string& path) {
    try {
        std::error_code ec;
        fs::remove(path, ec);
        // A file that is already gone counts as success. A denied permission becomes error 70 and
        // other failures 75, both caught just below.
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw platform::VbError(ec == std::errc::permission_denied ? 70 : 75, "Kill_File",
                                    ec.message() + ": " + path);
    } catch (...) {
        kw::report_or_rethrow("Kill_File of Module Module_dependant");
    }
}

// Fills a buffer whose size the caller has set; it is not resized. With 4 bytes, "AB" gives 41 42
// 00 00 and "ABCDE" leaves four zeros, since clearing comes before the length check. Empty text
// leaves the old content untouched, and text that fits exactly has no zero after it.
void String_To_Bytes(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.empty()) return;
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    const std::string ansi = platform::cp1252::from_utf8(text);
    if (ansi.size() > bytes.size()) return;
    std::memcpy(bytes.data(), ansi.data(), ansi.size());
}

std::string Bytes_To_String(const std::vector<uint8_t>& bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The text ends at the first zero byte, or at the end of the buffer when there is none.
    const size_t nul = raw.find('\0');
    if (nul != std::string_view::npos) raw = raw.substr(0, nul);
    return platform::cp1252::to_utf8(raw);
}

int32_t Find_Byte_Array(const std::vector<uint8_t>& bytes, const std::string& text) {
    const std::string ansi = platform::cp1252::from_utf8(text);
    if (ansi.empty()) return 0;
    // Index 0 means "none", so a run never starts at the first element.
    for (size_t start = 1; start + ansi.size() <= bytes.size(); ++start)
        if (std::memcmp(bytes.data() + start, ansi.data(), ansi.size()) == 0)
            return static_cast<int32_t>(start);
    return 0;
}

std::string FourCC_To_String(int32_t code) {
    const auto u = static_cast<uint32_t>(code);
    std::string ansi;
    // The lowest byte becomes the first character: 0x34363248 gives "H264".
    for (int i = 0; i < 4; ++i) ansi += static_cast<char>((u >> (8 * i)) & 0xFF);
    return platform::cp1252::to_utf8(ansi);
}

std::string FourCC_Bytes_To_String(int32_t code) {
    uint8_t four[4];
    const auto u = static_cast<uint32_t>(code);
    for (int i = 0; i < 4; ++i) four[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
    // The explicit length passes on four bytes even when some are zero.
    return platform::cp1252::to_utf8(std::string_view(reinterpret_cast<const char*>(four), 4));
}

std::string Bool_To_Text(bool value) {
    return value ? "True" : "False";
}

bool Text_To_Bool(const std::string& text) {
    // The match is exact, so "true" or "1" counts as false.
    return text == "True";
}

int16_t Checked_To_Value(const std::string& text) {
    return text == "Checked" ? 1 : 0;
}

int16_t Bool_To_Checkbox(bool value) {
    return value ? 1 : 0;
}

std::string Get_Computer_Name() {
    char buf[256] = {};
    // A name that is cut short may come without a terminator, so the last byte is kept out of the
    // call and set to zero.
    if (::gethostname(buf, 255) != 0) return "";
    buf[255] = '\0';
    return buf;
}

std::string Get_System_Directory() {
    // The folder the C library was loaded from: where the system's libraries live.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&::strlen), &info) != 0 && info.dli_fname) {
        const fs::path p = fs::path(info.dli_fname).parent_path();
        if (!p.empty()) return p.string();
    }
    return "/usr/lib";
}

int16_t Max_Font(platform::PictureBox& box, const std::string& text) {
    auto& dc = box.hDC();
    // Tries sizes from 110 down in steps of 2 and takes the first that is strictly smaller than
    // the box both ways. The font of dc is left at the last size tried, which matches the returned
    // value even when nothing fits, as 8 is tried last.
    for (int size = 110; size >= 8; size -= 2) {
        dc.font.size_pt = size;
        dc.font.face = "Arial";
        const QSize ext = platform::gdi::TextExtent(dc, text);
        if (ext.width() < box.ScaleWidth() && ext.height() < box.ScaleHeight())
            return static_cast<int16_t>(size);
    }
    return 8;
}

namespace kw {

// Accepts digits with blanks around them, so "  042 " gives 42. Use n only after a true result: it
// is untouched when the text is blank or too long and holds a partial value when a later character
// is no digit. Leading zeros count toward max_digits, and up to 18 digits cannot overflow n.
bool padded_whole_number(const std::string& text, int64_t& n, size_t max_digits) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    const size_t end = text.find_last_not_of(' ') + 1;
    if (end - i > max_digits) return false;
    n = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n * 10 + (text[i] - '0');
    }
    return true;
}

int32_t vb_clng(const std::string& text) {
    const auto b = text.find_first_not_of(" \t");
    const auto e = text.find_last_not_of(" \t");
    if (b == std::string::npos) throw platform::VbError(13, "Kelpwave", "Type mismatch");
    const std::string t = text.substr(b, e - b + 1);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // The whole trimmed text must be used up, so "12a" fails. strtod would also accept
    // hexadecimal, "nan" and "inf", which are refused here, while "1e3" passes as 1000.
    if (end != t.c_str() + t.size() || t.find_first_of("xXpP") != std::string::npos ||
        std::isnan(v) || std::isinf(v))
        throw platform::VbError(13, "Kelpwave", "Type mismatch");
    // "2.5" gives 2 and "3.5" gives 4. The range is checked after rounding and before the cast,
    // which would be undefined for a value that does not fit.
    const double r = std::nearbyint(v);  // halves to even
    if (r < -2147483648.0 || r > 2147483647.0) throw platform::VbError(6, "Kelpwave", "Overflow");
    return static_cast<int32_t>(r);
}

int16_t vb_cint(const std::string& text) {
    const int32_t v = vb_clng(text);
    // The value is already rounded here, so "32767.4" passes as 32767 while "32767.5" becomes
    // 32768 and overflows.
    if (v < -32768 || v > 32767) throw platform::VbError(6, "Kelpwave", "Overflow");
    return static_cast<int16_t>(v);
}

}  // namespace kw
