#include "race/marathon_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/time_utils.h"
#include "race/xml_bytes.h"

namespace kw::marathon {

namespace {

constexpr const char* kCrLf = "\r\n";

void line_break(pugi::xml_node parent) {
    parent.append_child(pugi::node_pcdata).set_value(kCrLf);
}

std::string heat_path(int heat, const char* field) {
    return "//heat[@id='" + std::to_string(heat) + "']/" + field;
}

// Line breaks and whitespace text nodes are part of the plan: keep them as they are.
constexpr unsigned kParse =
    (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_comments) &
    ~pugi::parse_eol;

std::function<int(const char*, const char*)>& link_function() {
    static std::function<int(const char*, const char*)> f;
    return f;
}

}  // namespace

bool results_file_usable(const pugi::xml_document& doc) {
    const pugi::xml_node race = doc.document_element();
    return std::string(race.name()) == "race" && doc.select_node("//heats") &&
           doc.select_node("//results") && doc.select_node("//lastfile");
}

namespace {

bool results_usable_or_cleared(Class_Kelpwave_result_XML& x, std::string* why) {
    if (results_file_usable(x.document())) return true;
    x.Load_XML_Text("");
    if (why) *why = "It holds no race with heats, results and lastfile.";
    return false;
}

}  // namespace

bool Load_Results_File(Class_Kelpwave_result_XML& x, const std::string& path, std::string* why) {
    return x.Load_Existing_XML(path, why) && results_usable_or_cleared(x, why);
}

bool Load_Results_Text(Class_Kelpwave_result_XML& x, const std::string& bytes, std::string* why) {
    return x.Load_XML_Text(bytes, why) && results_usable_or_cleared(x, why);
}

void set_link_function(std::function<int(const char*, const char*)> link) {
    link_function() = std::move(link);
}

bool move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& why) {
    const auto& link = link_function();
    const int linked = link ? link(from.c_str(), to.c_str()) : ::link(from.c_str(), to.c_str());
    if (linked == 0) {
        std::error_code ec;
        std::filesystem::remove(from, ec);
        return true;
    }
    const int err = errno;
    // Only a file system without hard links falls back; a target that exists, a missing
    // source or a full disk are answers.
    if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EXDEV && err != EMLINK) {
        why = std::error_code(err, std::generic_category()).message();
        return false;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        why = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    // No atomic form on this file system: look, then rename (this process is the only
    // writer of these names).
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
        why = std::error_code(EEXIST, std::generic_category()).message();
        return false;
    }
    std::filesystem::rename(from, to, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    return true;
}

bool parse_time_of_day(const std::string& text, int32_t& seconds) {
    int part[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    // A 12-hour clock time ends in AM or PM, with or without a blank before it.
    int meridiem = 0;  // 1 AM, 2 PM
    if (end - i > 2) {
        const char a = static_cast<char>(text[end - 2] | 0x20),
                   m = static_cast<char>(text[end - 1] | 0x20);
        if ((a == 'a' || a == 'p') && m == 'm') {
            meridiem = a == 'a' ? 1 : 2;
            end -= 2;
            while (end > i && text[end - 1] == ' ') --end;
        }
    }
    if (i == end) return false;
    // Hours, minutes and seconds apart by ":" or, as some locales write them, by ".".
    char separator = 0;
    while (i < end) {
        if (count == 3) return false;
        int digits = 0, v = 0;
        while (i < end && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            v = v * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 2) return false;
        part[count++] = v;
        if (i < end) {
            if (separator == 0 && (text[i] == ':' || text[i] == '.')) separator = text[i];
            if (text[i] != separator || i + 1 == end) return false;
            ++i;
        }
    }
    // A lone number is no time of day.
    if (count < 2 || part[0] > 23 || part[1] > 59 || part[2] > 59) return false;
    if (meridiem != 0) {
        if (part[0] < 1 || part[0] > 12) return false;
        part[0] = part[0] % 12 + (meridiem == 2 ? 12 : 0);
    }
    seconds = part[0] * 3600 + part[1] * 60 + part[2];
    return true;
}

namespace {

// A leading calendar date "yyyy-mm-dd" that exists, and what follows it.
bool split_iso_date(const std::string& text, std::string& rest) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos || text.size() - i < 10) return false;
    const std::string d = text.substr(i, 10);
    for (size_t k = 0; k < 10; ++k) {
        const bool dash = k == 4 || k == 7;
        if (dash ? d[k] != '-' : (d[k] < '0' || d[k] > '9')) return false;
    }
    const int year = std::stoi(d.substr(0, 4)), month = std::stoi(d.substr(5, 2)),
              day = std::stoi(d.substr(8, 2));
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    rest = text.substr(i + 10);
    // The time follows after a blank or, as ISO 8601 writes it, a "T"; the date alone is
    // its midnight.
    if (!rest.empty() && (rest.front() == 'T' || rest.front() == 't')) {
        rest.erase(0, 1);
        return !rest.empty() && rest.front() != ' ';
    }
    return rest.empty() || rest.front() == ' ';
}

}  // namespace

std::string Normalize_Start_Time(const std::string& text) {
    int32_t s = 0;
    // A date and time, as the program writes them, gives its time of day.
    std::string rest;
    if (split_iso_date(text, rest)) {
        if (rest.find_first_not_of(' ') == std::string::npos)
            s = 0;
        else if (!parse_time_of_day(rest, s))
            return "";
    } else if (!parse_time_of_day(text, s)) {
        return "";
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

std::string closed_results_name(const platform::clock::DateTime& dt) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "MarathonResults%02d%02d%02d%02d%02d%02d .xml", dt.year % 100,
                  dt.month, dt.day, dt.hour, dt.minute, dt.second);
    return buf;
}

std::string file_stamp(const platform::clock::DateTime& dt) {
    // "MarathonResults" + YYMMDDHHMMSS + " .xml": the part between.
    return closed_results_name(dt).substr(15, 12);
}

std::filesystem::path free_name(const std::filesystem::path& folder, const std::string& base,
                                const std::string& suffix) {
    std::error_code ec;
    std::filesystem::path p = folder / (base + suffix);
    for (int n = 2; std::filesystem::exists(p, ec) && n < 1000; ++n)
        p = folder / (base + "_" + std::to_string(n) + suffix);
    return p;
}

std::string elapsed_text(const std::string& start, int32_t local_mill) {
    int32_t s = 0;
    // What the start box shows in blue is a start: a date and time counts by its time.
    const std::string normal = Normalize_Start_Time(start);
    if (normal.empty() || !parse_time_of_day(normal, s)) return "";
    const auto elapsed = static_cast<int32_t>(static_cast<int64_t>(local_mill) - int64_t{s} * 1000);
    return Display_Mill_Time(elapsed, false);
}

void Marathon_Plan::Create_Kelpwave_Marathon_File(const std::string& created_at) {
    doc_.reset();
    pugi::xml_node decl = doc_.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "iso-8859-1";
    pugi::xml_node root = doc_.append_child("Kelpwave_marathon_file");
    root.append_child(pugi::node_comment)
        .set_value(
            ("XML file containing Kelpwave marathon file, created at: " + created_at).c_str());
    line_break(root);
    for (const char* name : {"event_name", "event_date", "event_day"}) {
        root.append_child(name);
        line_break(root);
    }
    for (int i = 1; i <= kPlanHeats; ++i) {
        pugi::xml_node heat = root.append_child("heat");
        heat.append_attribute("id") = std::to_string(i).c_str();
        for (const char* field : {kHeatNum, kHeatName, kHighCompetitor, kHeatStart}) {
            heat.append_child(field);
            line_break(heat);
        }
    }
}

bool Marathon_Plan::Load(const std::string& path, std::string* why) {
    Clear();
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    const auto fail = [&] {
        if (why) *why = std::error_code(errno ? errno : EIO, std::generic_category()).message();
        return false;
    };
    if (!in) return fail();
    std::ostringstream raw;
    raw << in.rdbuf();
    if (in.bad()) return fail();
    const std::string bytes = raw.str();
    return Load_Text(bytes, why);
}

bool Marathon_Plan::Load_Text(const std::string& bytes, std::string* why) {
    // A plan declared ISO-8859-1 or windows-1252 is read by its table, so that every byte
    // is a character and comes back.
    // Its elements only ever take text: "<a></a>" stays so.
    std::string reason;
    if (kw::xml_bytes::load(doc_, bytes, kParse, &loaded_encoding_, &utf8_mark_, true, &reason)) {
        // A plan too short to be saved again would take edits that never reach the file.
        if (!Too_Short_To_Save()) return true;
        reason = "It holds no heat plan.";
    }
    Clear();
    if (why)
        *why = !reason.empty() ? reason
                               : "It is no well-formed XML document in the encoding it declares "
                                 "(UTF-8 when it declares none).";
    return false;
}

std::string Marathon_Plan::XML() const {
    std::ostringstream out;
    // An empty document gives an empty text (no default declaration).
    doc_.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

std::string Marathon_Plan::Bytes_To_Save() const {
    // In the encoding the declaration names; the program's own plans are ISO-8859-1.
    return kw::xml_bytes::save(doc_, pugi::format_raw | pugi::format_no_declaration,
                               loaded_encoding_, utf8_mark_);
}

bool Marathon_Plan::Save(const std::string& path, std::string* why, std::string* failed) const {
    if (XML().size() < 10) return false;
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path temp = target.string() + ".tmp";
    if (failed) *failed = temp.string();
    const auto fail = [&](int err) {
        if (why) *why = std::error_code(err ? err : EIO, std::generic_category()).message();
        return false;
    };
    {
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return fail(errno);
        const std::string bytes = Bytes_To_Save();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            const int err = errno;
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return fail(err);
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        if (failed) *failed = target.string();
        if (why) *why = ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

pugi::xml_node Marathon_Plan::node(const std::string& xpath) const {
    try {
        return doc_.select_node(xpath.c_str()).node();
    } catch (const pugi::xpath_exception&) {
        return {};
    }
}

bool Marathon_Plan::Read(int heat, const char* field, std::string& value) const {
    const pugi::xml_node n = node(heat_path(heat, field));
    if (!n) return false;
    value = n.text().get();
    return true;
}

bool Marathon_Plan::Has_Heat(int heat) const {
    return static_cast<bool>(node("//heat[@id='" + std::to_string(heat) + "']"));
}

bool Marathon_Plan::Write(int heat, const char* field, const std::string& value) {
    pugi::xml_node n = node(heat_path(heat, field));
    if (!n) return false;
    return n.text().set(value.c_str());
}

bool Marathon_Plan::Read_Event_Name(std::string& value) const {
    const pugi::xml_node n = node("//event_name");
    if (!n) return false;
    value = n.text().get();
    return true;
}

bool Marathon_Plan::Write_Event_Name(const std::string& value) {
    pugi::xml_node n = node("//event_name");
    if (!n) return false;
    return n.text().set(value.c_str());
}

namespace {

// The digits of a whole number with blanks around, without its leading zeros; false for any
// other text.
bool number_digits(const std::string& text, std::string& digits) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return false;
    const std::string t = text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
    if (t.find_first_not_of("0123456789") != std::string::npos) return false;
    const size_t first = t.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : t.substr(first);
    return true;
}

}  // namespace

int16_t Marathon_Plan::Find_Heat_from_Competitor(const std::string& competitor) const {
    std::string c;
    const bool number = number_digits(competitor, c);
    for (int i = 1; i <= kPlanHeats; ++i) {
        std::string bound;
        Read(i, kHighCompetitor, bound);
        if (bound.empty()) return 0;
        // Numbers of any length as numbers: the longer is greater, else the later digits.
        std::string b;
        const bool greater = number && number_digits(bound, b)
                                 ? (b.size() != c.size() ? b.size() > c.size() : b.compare(c) > 0)
                                 : bound.compare(competitor) > 0;
        if (greater) return static_cast<int16_t>(i);
    }
    return kPlanHeats + 1;
}

}  // namespace kw::marathon
