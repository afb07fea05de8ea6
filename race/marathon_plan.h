#pragma once
// The marathon heat plan: sixty heats (Heat ID, name, competitor bound, start time) and
// the event name, kept as an XML document and saved as marathon.xml. Every value is
// found by its path, so a plan written elsewhere (the front office) is used as far as
// its nodes are found. Line breaks are CR LF text nodes and stay so through a load.
#include <cstdint>
#include <pugixml.hpp>
#include <string>

#include "platform/clock.h"

namespace kw::marathon {

inline constexpr int kPlanHeats = 60;

// Seconds since midnight of a time of day "h[:m[:s]]" (24-hour clock); false when the
// text is no time of day.
bool parse_time_of_day(const std::string& text, int32_t& seconds);
// "hh:mm:ss" of an accepted time ("9:5" gives "09:05:00"); "" for anything else.
std::string Normalize_Start_Time(const std::string& text);
// The closed results file's name at that moment: "MarathonResults" YYMMDDHHMMSS " .xml".
std::string closed_results_name(const platform::clock::DateTime& dt);
// The elapsed time of a field whose clock time is local_mill against a start time of
// day, as the finish-time window shows it (" 05:12,34"); "" when the start is no time.
std::string elapsed_text(const std::string& start, int32_t local_mill);

class Marathon_Plan {
  public:
    // The fields of a heat, by the last part of their path.
    static constexpr const char* kHeatNum = "heat_num";
    static constexpr const char* kHeatName = "heat_name";
    static constexpr const char* kHighCompetitor = "heat_highcompetitor";
    static constexpr const char* kHeatStart = "heat_start";

    // Replaces the document by a new, empty plan made at created_at.
    void Create_Kelpwave_Marathon_File(const std::string& created_at);
    void Clear() { doc_.reset(); }
    // Loads the file; a file that cannot be loaded leaves the document empty (false).
    bool Load(const std::string& path);
    // Saves the document (through a temporary file renamed over it) unless its text is
    // shorter than 10 characters; false when nothing was written.
    bool Save(const std::string& path) const;
    std::string XML() const;

    // The value of a heat's field; false when the node is not there.
    bool Read(int heat, const char* field, std::string& value) const;
    bool Write(int heat, const char* field, const std::string& value);
    bool Read_Event_Name(std::string& value) const;
    bool Write_Event_Name(const std::string& value);

    // The heat of a competitor: the first heat whose bound is greater than the number
    // compared as texts; 0 at the first empty bound, 61 when none is greater.
    int16_t Find_Heat_from_Competitor(const std::string& competitor) const;

    const pugi::xml_document& document() const { return doc_; }

  private:
    pugi::xml_node node(const std::string& xpath) const;
    pugi::xml_document doc_;
};

}  // namespace kw::marathon
