#pragma once
// One results document of a race for a back-office system: race information, the heats
// and per heat a result holding its competitors. Every operation finds its nodes by an
// XPath query (ids from outside go in as XPath variables), so the object extends a
// document it built as well as one it loaded. Not copyable.
#include <cstdint>
#include <functional>
#include <pugixml.hpp>
#include <string>

class Class_Kelpwave_result_XML {
  public:
    // An empty document.
    Class_Kelpwave_result_XML() = default;
    Class_Kelpwave_result_XML(const Class_Kelpwave_result_XML&) = delete;
    Class_Kelpwave_result_XML& operator=(const Class_Kelpwave_result_XML&) = delete;

    // Replaces the document by the skeleton: race with raceinfo (the four dates "now"),
    // an empty heats and an empty results element.
    void Initialize_DOM();
    // Loads a file into the document; false, with why, and the document empty when it
    // cannot be read or is no XML document the program reads (kw::xml_bytes). The file
    // name used by Serialize stays. A UTF-16 or UTF-32 document is saved so again.
    bool Load_Existing_XML(const std::string& file_name, std::string* why = nullptr);
    // The same from the file's bytes.
    bool Load_XML_Text(const std::string& bytes, std::string* why = nullptr);
    void XML_Filename(const std::string& file_name) { file_name_ = file_name; }
    const std::string& XML_Filename() const { return file_name_; }
    // Saves the document to XML_Filename whole (a temporary file renamed over it). A
    // failure is reported (rethrown in a development run); true when the file was saved.
    bool Serialize();
    // The same without a report: false, with why, when the file was not written.
    bool Save(std::string* why = nullptr);
    // Makes the change and saves the document; when the save fails (or the change
    // raises) the document is put back as it was, so nothing counts that is not on disk.
    // False, with why, when the file was not written; nothing is reported.
    bool Change_And_Save(const std::function<void()>& change, std::string* why = nullptr);
    // The whole document as XML text, in the encoding its declaration names (what that
    // encoding cannot hold as character references).
    std::string XML() const;

    // Text of the first element of that name; a missing element raises error 91.
    void Capture_Host(const std::string& v) { set_field("capturehost", v); }
    void Video_Initiated(const std::string& v) { set_field("videofile_initiated_at", v); }
    void Heat_Started(const std::string& v) { set_field("heat_started_at", v); }
    void Last_Capture(const std::string& v) { set_field("last_capture_at", v); }
    void Backoffice_Host(const std::string& v) { set_field("backofficehost", v); }
    void RaceType(const std::string& v) { set_field("racetype", v); }
    void lastFile(const std::string& v) { set_field("lastfile", v); }
    void EventName(const std::string& v) { set_field("event", v); }

    // A comment after the root.
    void Set_Comment(const std::string& text);
    // A heat (id, name, start_time) in the first heats element, unless that id exists.
    void Create_Heat_node(const std::string& id, const std::string& name,
                          const std::string& start_time);
    // A result for the heat in the first results element, unless that id exists.
    void Create_Result_Node(const std::string& heat_id);
    // A competitor in the heat's result (raises when there is none): nbr, elapsed_time
    // always, the other children only when not empty. No check for an existing one.
    void Create_Competitor_Node(const std::string& heat_id, const std::string& nbr,
                                const std::string& elapsed, const std::string& delta,
                                const std::string& place, const std::string& video_file,
                                const std::string& video_frame);
    // The start the competitor's elapsed_time was measured from: kept as the competitor's
    // start_time attribute (after nbr) where it differs from its heat's start_time, none
    // where it is the same; nothing when there is no such competitor.
    void Competitor_Start(const std::string& heat_id, const std::string& nbr,
                          const std::string& start_time);
    // The competitor's video file and frame; "" and 0 when there is no such competitor.
    void Read_Competitor_node(const std::string& heat_id, const std::string& nbr,
                              std::string& video_file, int32_t& video_frame) const;
    // Sets elapsed_time, video_file and video_frame, then saves; "Override failed!" and
    // false when the competitor or one of them is missing. A failed save leaves the
    // earlier values and is reported, or only given in save_why when that is given. With
    // start_time, the new elapsed time's start goes with it (Competitor_Start).
    bool Override_Competitor_Node(const std::string& heat_id, const std::string& nbr,
                                  const std::string& elapsed, const std::string& delta,
                                  const std::string& place, const std::string& video_file,
                                  const std::string& video_frame, std::string* save_why = nullptr,
                                  const std::string* start_time = nullptr);
    // Removes the competitor, then saves; "Delete failed!" and false when it is missing.
    bool Delete_Competitor_Node(const std::string& heat_id, const std::string& nbr);
    // Competitors of all heats together.
    int16_t Count_Competitor_Nodes() const;
    // An item for a lane ("Heat/competitor already assigned!" when the lane has one).
    void xCreate_lane_Node(const std::string& heat_id, int16_t lane, int16_t place,
                           const std::string& elapsed, const std::string& delta);
    // An item for a participant, without a check for an existing one.
    void xCreate_Participant_Node(const std::string& heat_id, int16_t participant,
                                  const std::string& elapsed, const std::string& delta,
                                  const std::string& video_file, int32_t video_frame);

    const pugi::xml_document& document() const { return doc_; }

  private:
    void set_field(const char* name, const std::string& value);
    pugi::xml_node result_of(const std::string& heat_id) const;
    pugi::xml_node competitor(const std::string& heat_id, const std::string& nbr) const;

    pugi::xml_document doc_;
    std::string file_name_;
    // How a document without a single-byte declaration was read (UTF-8, UTF-16, ...).
    pugi::xml_encoding encoding_ = pugi::encoding_utf8;
};
