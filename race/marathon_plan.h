#pragma once
// The marathon heat plan: sixty heats (Heat ID, name, competitor bound, start time) and
// the event name, kept as an XML document and saved as marathon.xml. Every value is
// found by its path, so a plan written elsewhere (the front office) is used as far as
// its nodes are found. Line breaks are CR LF text nodes and stay so through a load.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <pugixml.hpp>
#include <string>

#include "platform/clock.h"
#include "race/result_xml.h"

namespace kw::marathon {

inline constexpr int kPlanHeats = 60;

// Seconds since midnight of a time of day "h:m[:s]" (24-hour clock, or 12-hour with AM
// or PM; "." may stand for ":"); false when the text is no time of day.
bool parse_time_of_day(const std::string& text, int32_t& seconds);
// "hh:mm:ss" of an accepted time ("9:5" gives "09:05:00"), also of a date
// "yyyy-mm-dd" followed by a time (after a blank or "T") or alone (its midnight); "" for
// anything else.
std::string Normalize_Start_Time(const std::string& text);
// The closed results file's name at that moment: "MarathonResults" YYMMDDHHMMSS " .xml".
std::string closed_results_name(const platform::clock::DateTime& dt);
// YYMMDDHHMMSS of that moment, as dated file names carry it.
std::string file_stamp(const platform::clock::DateTime& dt);
// A name in folder built from base and suffix that no file has yet: "<base><suffix>",
// else "<base>_2<suffix>", "<base>_3<suffix>", ...
std::filesystem::path free_name(const std::filesystem::path& folder, const std::string& base,
                                const std::string& suffix);
// The elapsed time of a field whose clock time is local_mill against a start time of
// day, as the finish-time window shows it (" 05:12,34"); "" when the start is no time.
// The start is read as the start box reads it (Normalize_Start_Time): a date and time
// gives its time of day.
std::string elapsed_text(const std::string& start, int32_t local_mill);

// Whether a loaded temporary results file holds what the entries and the closing need:
// the root race with its heats, results and lastfile.
bool results_file_usable(const pugi::xml_document& doc);
// Loads the temporary results file into x: the one judge of whether it loads. It must
// load as a results document and be usable; false, with why, leaves x empty.
bool Load_Results_File(Class_Kelpwave_result_XML& x, const std::string& path,
                       std::string* why = nullptr);
// The same from the file's bytes.
bool Load_Results_Text(Class_Kelpwave_result_XML& x, const std::string& bytes,
                       std::string* why = nullptr);

// Moves from to to without ever replacing a file at to: a hard link then the removal
// of from, or, where the file system has no hard links (vfat, exFAT, some shares), a
// rename that refuses an existing target. False, with why, when it cannot be done so.
bool move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& why);
// The link call move_no_replace uses (::link when empty); tests stand in for a file
// system without hard links.
void set_link_function(std::function<int(const char*, const char*)> link);

class Marathon_Plan {
  public:
    // The fields of a heat, by the last part of their path.
    static constexpr const char* kHeatNum = "heat_num";
    static constexpr const char* kHeatName = "heat_name";
    static constexpr const char* kHighCompetitor = "heat_highcompetitor";
    static constexpr const char* kHeatStart = "heat_start";

    // Replaces the document by a new, empty plan made at created_at.
    void Create_Kelpwave_Marathon_File(const std::string& created_at);
    void Clear() {
        doc_.reset();
        loaded_encoding_ = pugi::encoding_utf8;
        utf8_mark_ = false;
    }
    // Loads the file; a file that cannot be loaded leaves the document empty (false,
    // with why). This is the one judge of whether a plan loads: a plan too short to be
    // saved again does not. The encodings read are those of kw::xml_bytes.
    bool Load(const std::string& path, std::string* why = nullptr);
    // The same from the file's bytes.
    bool Load_Text(const std::string& bytes, std::string* why = nullptr);
    // Saves the document (through a temporary file renamed over it) unless its text is
    // shorter than 10 characters; false when nothing was written, with why when the
    // write itself failed.
    // failed, when given, names the file that could not be written: the temporary file
    // beside the plan, or the plan itself when the temporary one could not replace it.
    bool Save(const std::string& path, std::string* why = nullptr,
              std::string* failed = nullptr) const;
    // Whether the document is too short to be saved (as after a failed load).
    bool Too_Short_To_Save() const { return XML().size() < 10; }
    // The file's bytes as Save writes them: in the encoding the declaration names, what
    // that encoding cannot hold as character references.
    std::string Bytes_To_Save() const;
    std::string XML() const;

    // The value of a heat's field; false when the node is not there.
    bool Read(int heat, const char* field, std::string& value) const;
    bool Write(int heat, const char* field, const std::string& value);
    // Whether the plan has a node for that heat at all.
    bool Has_Heat(int heat) const;
    bool Read_Event_Name(std::string& value) const;
    bool Write_Event_Name(const std::string& value);

    // The heat of a competitor: the first heat whose bound is greater than the number;
    // 0 at the first empty bound, 61 when none is greater. Numbers compare as numbers
    // (1000 is above 200); a bound or competitor that is no number compares as text.
    int16_t Find_Heat_from_Competitor(const std::string& competitor) const;

    const pugi::xml_document& document() const { return doc_; }

  private:
    pugi::xml_node node(const std::string& xpath) const;
    pugi::xml_document doc_;
    // How a plan without a single-byte declaration was read (UTF-8, UTF-16, ...).
    pugi::xml_encoding loaded_encoding_ = pugi::encoding_utf8;
    // A UTF-8 plan that began with a byte-order mark keeps it.
    bool utf8_mark_ = false;
};

}  // namespace kw::marathon
