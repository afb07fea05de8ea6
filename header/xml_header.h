#pragma once
// The recording header: the XML document at the head of every recording. It builds the
// default document, loads one from the stored text, serialises it, and offers one read
// and one write operation per field.
//
// Every field operation selects the first node in document order that its XPath
// matches. A missing node (or a text that is no number of the field's width) raises a
// platform::VbError and leaves the document unchanged, unless the field has a fallback.
// No field operation creates a node, Insert_Specapp aside.
//
// The stored text is ISO-8859-1; inside the program texts are UTF-8. Not copyable: one
// object belongs to one recording file object.
#include <cstdint>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kw::header {

// What a new recording's header says of its capture, as the capture station set it: the
// video source and its format ("name / format"), the measured sample ("WxH, N fps") and
// the control box's serial number (empty without a box).
struct CaptureTexts {
    std::string capture_property;
    std::string actual_sample;
    std::string phidget_serial;
};

}  // namespace kw::header

class Cls_XML_header {
  public:
    // Creates the empty document with the Kelpwave switch on.
    Cls_XML_header();
    // Sends the trace line "Cls_XML_header_Terminate".
    ~Cls_XML_header();
    Cls_XML_header(const Cls_XML_header&) = delete;
    Cls_XML_header& operator=(const Cls_XML_header&) = delete;

    // Section switches; each takes effect at the next Create_Header.
    void Golfing(bool on) { golfing_ = on; }
    void Kelpwave(bool on) { kelpwave_ = on; }
    void Houndrun(bool on) { houndrun_ = on; }
    void rgb(bool on) { rgb_ = on; }

    // Serialises the document and returns its text: ISO-8859-1 bytes, with numeric
    // character references for what that cannot hold (a document loaded from UTF-8 text
    // stays UTF-8).
    std::string XML_string();
    // Loads the document from stored text. A text that does not parse leaves the
    // document empty and valid() false.
    void XML_string(const std::string& text);
    // Serialises afresh and returns the length of the text.
    int32_t Len_XML();
    // Length of the text as last serialised; raises error 6 past 32767.
    int16_t XML_len() const;

    // True after a load whose text parsed, false after construction and after a failed
    // load. A header that did not load must not be written back over the recording's
    // stored one: its document is empty.
    bool valid() const { return valid_; }
    // Why the last load failed ("XML parse failed! reason = ..."); empty after a good one.
    const std::string& load_error() const { return load_error_; }

    // Replaces the content with the default document, capture holding its
    // capture_property, actual_sample and phidget_serial.
    void Create_Header(const kw::header::CaptureTexts& capture);
    // Build one heat record or lane record with its default content as the last child
    // of parent (the document's nodes always have a parent) and return it.
    pugi::xml_node Build_Heat_Data(pugi::xml_node parent, int16_t heat);
    pugi::xml_node Build_Lane_Result(pugi::xml_node parent, int16_t lane);
    // Builders of the sibling sections, each appended as the last child of parent.
    pugi::xml_node Build_Stream_Header(pugi::xml_node parent, int16_t stream);
    pugi::xml_node Create_Grade_Record(pugi::xml_node parent);
    pugi::xml_node Build_Graph_Object(pugi::xml_node parent, int16_t number);
    pugi::xml_node Build_Golf(pugi::xml_node parent);
    pugi::xml_node Build_Houndrun(pugi::xml_node parent);
    // Trace records: nothing attaches them to a built header.
    pugi::xml_node Create_Traces_Record(pugi::xml_node parent);
    pugi::xml_node Create_Trace(pugi::xml_node parent, int16_t trace);

    // Sets the serialised text to the document's text form (empty on failure).
    void DOM_serialize();
    // The document's text form, without storing it.
    std::string Get_DOM_string() const;
    // Saves the document as name (empty: "xmldump.xml") in the data folder, replacing
    // an older file, and says where.
    void Dump_XML_to_File(const std::string& file_name);

    // The header letters: "t" for true, "f" for false.
    static std::string Bool_to_XML_string(bool value);
    // True for exactly "t" or "Y".
    static bool XML_string_to_Bool(const std::string& text);

    // Tests on the last loaded text (never on the document).
    bool is_Kelpwave() const;
    // Whether a header text names this product (what is_Kelpwave tests of the text loaded).
    static bool names_Kelpwave(std::string_view text);
    // Whether a header text is a whole XML document: it parses and has a root element.
    static bool is_document(std::string_view text);
    bool is_Golf() const;
    bool is_Equestrian() const;

    // --- file_data -----------------------------------------------------------------
    std::string Update_Time() const;
    void Update_Time(const std::string& value);
    void Update_Program(const std::string& value);
    std::string Creation_date() const;
    void Creation_date(const std::string& value);
    // Falls back on creation_date when last_capture_time is missing.
    std::string Last_Capture_time() const;
    void Last_Capture_time(const std::string& value);
    int16_t Streams_no() const;
    void Streams_no(int16_t value);
    int16_t Frames_no() const;
    void Frames_no(int16_t value);
    int16_t Segments_no() const;
    void Segments_no(int16_t value);
    // The same two counts read and written 32-bit wide: a long heat passes 32767 frames,
    // and the stored decimal text holds any count.
    int32_t Frames_count() const;
    void Frames_count(int32_t value);
    int32_t Segments_count() const;
    void Segments_count(int32_t value);
    std::string Timing_Bias() const;  // "0" when missing
    void Timing_Bias(const std::string& value);
    std::string Comp_Name() const;  // "Unknown computer name" when missing
    void Comp_Name(const std::string& value);
    std::string Comp_CaptureInfo() const;  // "Unknown Capture Info!" when missing
    void Comp_CaptureInfo(const std::string& value);
    std::string Capture_sample_size() const;
    void Capture_sample_size(const std::string& value);
    std::string Comp_CPUInfo() const;      // "Not known!" when missing
    std::string Comp_CPUbitness() const;   // "Not known!" when missing
    std::string Comp_OSbitness() const;    // "Not known!" when missing
    std::string Capture_property() const;  // empty when missing
    void Capture_property(const std::string& value);
    std::string Capture_source() const;  // empty when missing
    void Capture_source(const std::string& value);
    std::string Phidget_serial() const;  // "Not known!" when missing
    // Does nothing when the element is missing.
    void Phidget_serial(const std::string& value);
    std::string prog_id() const;
    std::string Exe_Name() const;  // empty when missing
    std::string Prog_Major() const;
    std::string Prog_Minor() const;
    std::string Prog_Revision() const;
    std::string OS_version() const;       // empty when missing
    std::string Computer_Uptime() const;  // empty when missing
    std::string Program_Uptime() const;   // empty when missing
    std::string Subject_name() const;     // empty when missing
    void Subject_name(const std::string& value);
    std::string File_comment1() const;
    void File_comment1(const std::string& value);
    // file_comment1 .. file_comment5; empty when missing (other numbers select nothing).
    std::string comment(int16_t number) const;
    void comment(int16_t number, const std::string& value);
    std::string Hdr_spare1() const;
    void Hdr_spare1(const std::string& value);
    // The first specapp1; "None" when it is empty or missing.
    std::string SpecApp() const;
    void SpecApp(const std::string& value);
    // Appends a specapp1 holding SpecApp() and a line break at the end of file_data.
    void Insert_Specapp();

    // --- RGB_data ------------------------------------------------------------------
    int16_t RGB_X() const;
    void RGB_X(int16_t value);
    int16_t RGB_Y() const;
    void RGB_Y(int16_t value);
    int32_t RGB_Image_Size() const;
    void RGB_Image_Size(int32_t value);
    int32_t RGB_Sample_Size() const;
    void RGB_Sample_Size(int32_t value);
    int32_t RGB_Compressed_max_Size() const;
    void RGB_Compressed_max_Size(int32_t value);
    int32_t RGB_Compressed_min_Size() const;
    void RGB_Compressed_min_Size(int32_t value);
    int32_t RGB_Compressed_buffer_Size() const;
    void RGB_Compressed_buffer_Size(int32_t value);
    int16_t JPG_Reduced_Qual_num() const;
    void JPG_Reduced_Qual_num(int16_t value);
    std::string RGB_Max_Seen_size() const;
    void RGB_Max_Seen_size(const std::string& value);
    std::string RGB_Comp_Threshold() const;
    void RGB_Comp_Threshold(const std::string& value);
    std::string RGB_fourcc() const;
    void RGB_fourcc(const std::string& value);
    std::string RGB_fps() const;
    void RGB_fps(const std::string& value);
    std::string RGB_JPEG_codec() const;  // "unknown" when missing
    void RGB_JPEG_codec(const std::string& value);
    std::string RGB_JPEG_Quality() const;  // "0000" when missing
    void RGB_JPEG_Quality(const std::string& value);
    bool RGB_interlaced() const;  // "True"/"False"
    void RGB_interlaced(bool value);
    bool RGB_preview_on() const;  // "True"/"False"
    void RGB_preview_on(bool value);
    bool RGB_Rotated() const;  // header letters
    void RGB_Rotated(bool value);

    // --- kelpwave ------------------------------------------------------------------
    std::string Marathon_mode() const;  // "n" when missing
    // Reads the event name of the product section ("Unknown" when it has none);
    // writes the first event_name anywhere.
    std::string Event_name() const;
    void Event_name(const std::string& value);
    bool Lanes_Visible() const;  // true when the read fails
    void Lanes_Visible(bool value);
    bool Lanes_flipped() const;
    void Lanes_flipped(bool value);
    bool Lanes_locked() const;
    void Lanes_locked(bool value);
    bool Lanes_reversed() const;
    void Lanes_reversed(bool value);
    bool Show_goalline() const;
    void Show_goalline(bool value);
    int16_t Num_Lanes() const;
    void Num_Lanes(int16_t value);
    int16_t heats_num() const;
    void heats_num(int16_t value);
    int16_t Start_lane() const;
    void Start_lane(int16_t value);
    // Reads the finish line's end points in order; stops at the first failure, after
    // storing the ones read before it.
    void Get_Goalline(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2) const;
    // One end point value of the goal line by its name ("goal_x_1" ... "goal_y_2").
    int16_t Goal_coordinate(const std::string& name) const;
    void Set_Goalline(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Writes lane_x_<lane>, then lane_y_<lane>.
    void Lane_pos(int16_t lane, int32_t x, int32_t y);
    int32_t Lane_pos_X(int16_t lane) const;
    int32_t Lane_pos_Y(int16_t lane) const;

    std::string heat_id(int16_t heat) const;
    void heat_id(int16_t heat, const std::string& value);
    std::string Heat_comment(int16_t heat) const;
    void Heat_comment(int16_t heat, const std::string& value);
    int32_t Start_local_mill(int16_t heat) const;
    void Start_local_mill(int16_t heat, int32_t value);
    int32_t Start_PC_mill(int16_t heat) const;
    void Start_PC_mill(int16_t heat, int32_t value);
    int32_t Start_HDMI_events(int16_t heat) const;  // 0 when missing or no number
    void Start_HDMI_events(int16_t heat, int32_t value);
    int32_t Heat_Correction_mill(int16_t heat) const;
    void Heat_Correction_mill(int16_t heat, int32_t value);

    int32_t Heat_result(int16_t heat, int16_t lane) const;
    void Heat_result(int16_t heat, int16_t lane, int32_t value);
    int32_t Heat_Click_time(int16_t heat, int16_t lane) const;
    void Heat_Click_time(int16_t heat, int16_t lane, int32_t value);
    int32_t Heat_Goal_Field(int16_t heat, int16_t lane) const;
    void Heat_Goal_Field(int16_t heat, int16_t lane, int32_t value);
    // Kept for its callers; it changes nothing. A lane's result is written through
    // Heat_result, Heat_Click_time and Heat_Goal_Field.
    void Lane_result(int16_t heat, int16_t lane, int32_t time, int32_t click_time, int32_t field);

    std::string Kelpwave_Marathon_Class_Name(int16_t number) const;
    void Kelpwave_Marathon_Class_Name(int16_t number, const std::string& value);
    std::string Kelpwave_Marathon_Class_Start(int16_t number) const;
    void Kelpwave_Marathon_Class_Start(int16_t number, const std::string& value);

    // --- stream headers ------------------------------------------------------------
    bool Stream_Active(int16_t s) const;  // header letters
    void Stream_Active(int16_t s, bool value);
    bool Stream_rotated(int16_t s) const;  // header letters
    void Stream_rotated(int16_t s, bool value);
    // The header holds that stream's header (a multi-stream recording's; this program's
    // recordings hold none).
    bool Has_Stream_Header(int16_t s) const;
    std::string Camera_pos(int16_t s) const;
    void Camera_pos(int16_t s, const std::string& value);
    // The number at the start of camera_pos (0 when none), rounded halves to even.
    int16_t Stream_CameraPos(int16_t s) const;
    void Stream_CameraPos(int16_t s, int16_t value);
    int16_t Offset_fields(int16_t s) const;
    void Offset_fields(int16_t s, int16_t value);
    int32_t Selection_start(int16_t s) const;  // 0 when missing or no number
    void Selection_start(int16_t s, int32_t value);
    int32_t Selection_end(int16_t s) const;  // 0 when missing or no number
    void Selection_end(int16_t s, int32_t value);
    std::string Model_FileName(int16_t s) const;
    void Model_FileName(int16_t s, const std::string& value);
    int16_t model_size_factor(int16_t s) const;
    void model_size_factor(int16_t s, int16_t value);
    int16_t model_X_offset(int16_t s) const;
    void model_X_offset(int16_t s, int16_t value);
    int16_t model_Y_offset(int16_t s) const;
    void model_Y_offset(int16_t s, int16_t value);
    // Empty without looking for a stream other than 1, 2 or 3.
    std::string Camera_ID(int16_t s) const;
    void Camera_ID(int16_t s, const std::string& value);
    // side: "t", "b", "l" or "r" exactly; any other fails.
    int16_t Selection_Rectangle(int16_t s, const std::string& side) const;
    void Selection_Rectangle(int16_t s, const std::string& side, int16_t value);
    void Let_Selection_rectangle(int16_t s, const std::string& side, int16_t value);

    // --- golf ----------------------------------------------------------------------
    std::string Player_name() const;
    void Player_name(const std::string& value);
    std::string Player_Comment() const;
    void Player_Comment(const std::string& value);
    std::string Venue() const;
    void Venue(const std::string& value);
    // These three read 0 or empty without looking while the document is not valid.
    int16_t Impact_field() const;
    void Impact_field(int16_t value);
    int16_t Top_field() const;
    void Top_field(int16_t value);
    std::string Must_print() const;
    void Must_print(const std::string& value);
    bool Has_weight_data() const;  // "True"/"False"
    void Has_weight_data(bool value);
    int16_t trimmed_Start_Field() const;
    void trimmed_Start_Field(int16_t value);
    int16_t trimmed_End_Field() const;
    void trimmed_End_Field(int16_t value);
    std::string Graded_at() const;
    void Graded_at(const std::string& value);
    bool Graded_active() const;  // "True"/"False"
    void Graded_active(bool value);
    std::string Grade_slice() const;  // empty when missing
    void Grade_slice(const std::string& value);
    std::string Grade_direction() const;  // empty when missing
    void Grade_direction(const std::string& value);
    std::string Grade_top() const;
    void Grade_top(const std::string& value);
    std::string Grade_toe() const;
    void Grade_toe(const std::string& value);
    std::string Grade_club() const;
    void Grade_club(const std::string& value);
    std::string Grade_comment() const;
    void Grade_comment(const std::string& value);
    std::string anp_filename() const;
    void anp_filename(const std::string& value);
    int16_t anp_numlines() const;
    void anp_numlines(int16_t value);
    std::string anp_line(int16_t line) const;
    void anp_line(int16_t line, const std::string& value);
    // Writes obj_type, layer, filled, color, linetype, linewidth, x1..y4 in that order;
    // a missing element stops it, the ones before it written.
    void Graph_object(int16_t n, int16_t type, int16_t layer, int32_t colour, int16_t line_type,
                      int16_t line_width, bool filled, int16_t x1, int16_t y1, int16_t x2,
                      int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4);
    // Reads the same elements in the same order, each stored as soon as it is read.
    void get_Graph_object(int16_t n, int16_t& type, int16_t& layer, int32_t& colour,
                          int16_t& line_type, int16_t& line_width, bool& filled, int16_t& x1,
                          int16_t& y1, int16_t& x2, int16_t& y2, int16_t& x3, int16_t& y3,
                          int16_t& x4, int16_t& y4) const;

    // --- traces --------------------------------------------------------------------
    std::string Trace_Name(int16_t t) const;  // empty when missing
    void Trace_Name(int16_t t, const std::string& value);
    std::string Trace_Color(int16_t t) const;               // empty when missing
    void Trace_Color(int16_t t, const std::string& value);  // nothing when missing
    bool Trace_Bezier(int16_t t) const;                     // false when missing
    void Trace_Bezier(int16_t t, bool value);
    int16_t Trace_Thickness(int16_t t) const;        // 0 when missing or no number
    void Trace_Thickness(int16_t t, int16_t value);  // nothing when missing

    // --- dog race (houndrun) -------------------------------------------------------
    std::string Hond_event() const;
    void Hond_event(const std::string& value);
    std::string Hond_Heat_ID() const;
    void Hond_Heat_ID(const std::string& value);
    std::string Hond_Heat_Name() const;
    void Hond_Heat_Name(const std::string& value);
    std::string Hond_Heat_Length() const;  // empty when missing
    void Hond_Heat_Length(const std::string& value);
    std::string Hond_Goal_Finish() const;
    void Hond_Goal_Finish(const std::string& value);  // nothing when missing
    std::string Hond_Goal_Split() const;
    void Hond_Goal_Split(const std::string& value);  // nothing when missing
    std::string Hond_start_DateTime() const;
    void Hond_start_DateTime(const std::string& value);
    int32_t Hond_heat_start_Local_mill() const;
    void Hond_heat_start_Local_mill(int32_t value);
    std::string Hond_heat_start_PC_mill() const;
    void Hond_heat_start_PC_mill(const std::string& value);
    int32_t Hond_start_HDMI_events() const;
    void Hond_start_HDMI_events(int32_t value);
    std::string Goal_Compensation() const;  // "0" when missing or no number
    void Goal_Compensation(const std::string& value);
    std::string Split_Compensation() const;  // "0" when missing or no number
    void Split_Compensation(const std::string& value);
    std::string Hond_box_delay() const;             // "0" when missing
    void Hond_box_delay(const std::string& value);  // nothing when missing
    void Hond_split_firewire_ID(const std::string& value);
    void Hond_goal_firewire_ID(const std::string& value);
    void Hond_ph_serial(const std::string& value);
    std::string Hond_Dog_name(int16_t box) const;
    void Hond_Dog_name(int16_t box, const std::string& value);
    // dog_split_time when split, else dog_heat_time.
    int32_t Hond_Heat_time(int16_t box, bool split) const;
    void Hond_Heat_time(int16_t box, bool split, int32_t value);
    int32_t Hond_Heat_Click_Time(int16_t box) const;        // 0 when missing or no number
    void Hond_Heat_Click_Time(int16_t box, int32_t value);  // nothing when missing
    int16_t Hond_heat_frame(int16_t box) const;
    void Hond_heat_frame(int16_t box, int16_t value);
    int16_t Hond_split_frame(int16_t box) const;
    void Hond_split_frame(int16_t box, int16_t value);
    bool Hond_dead_heat(int16_t box) const;        // false when missing
    void Hond_dead_heat(int16_t box, bool value);  // nothing when missing

    // Access for tests and diagnostics: the document itself.
    const pugi::xml_document& document() const { return doc_; }
    // Makes here what another writer changed in its copy (base_text as it read it,
    // changed_text as it is now). False, with nothing changed, when either text does not
    // load or is another kind of header.
    bool Merge_Changes(const std::string& base_text, const std::string& changed_text);

    // Every value of this program's sections that a reader (or a write of an opened
    // recording) looks up: its kind (a number of 16 or 32 bits is read as such), a new
    // header's text for it (or, where a reader has a value of its own for a missing one,
    // that), where it lies, and whether its absence is damage.
    struct HeaderValue {
        // A flag is one of the texts the program writes for it ("True", "False", or a new
        // header's "t" and "f"); a decimal is a 16-bit number written with a fraction.
        enum class Kind { text, flag, narrow, wide, decimal };
        // file_data, RGB_data, kelpwave; lane places (lanes 1 .. num_lanes); the record of
        // each heat 1 .. num_heats; the records of lanes 0 .. 15 of each of them.
        enum class Place { file_data, rgb_data, kelpwave, lane_place, heat, lane };
        std::string name;  // element name
        Kind kind;
        std::string fallback;  // the text it takes when damaged
        Place place;
        bool required;  // missing is damage (else its reader has a value of its own)
    };
    static const std::vector<HeaderValue>& header_values();
    // What mend_damaged_values found, each named once in the table's order of finding.
    struct Mended {
        std::vector<std::string> unreadable;  // "goal_field of lane 3", "start_pc_mill of heat 2"
        std::vector<std::string> missing;     // "heat_correction_mill", "lane_record of lane 4"
        bool empty() const { return unreadable.empty() && missing.empty(); }
    };
    // One damage policy for the header's values: each number of header_values() whose text
    // cannot be read in its width (or is out of its range: num_heats below 0 or past the
    // heat records held, num_lanes past the lane places held, which then take their
    // number), and each flag that is none of its texts, takes its fallback in
    // memory (the one the caller gives for that name, else the table's); each required
    // value that is missing is put in its place with its fallback (a missing section or
    // record as a whole, named once). Nothing is written.
    Mended mend_damaged_values(
        const std::function<std::optional<std::string>(const std::string& name)>& fallback_of = {});

  private:
    // The first node that xpath matches, or an empty node.
    pugi::xml_node find(const std::string& xpath) const;
    // Same, but raises error 91 when nothing matches.
    pugi::xml_node need(const std::string& xpath) const;
    std::string read_text(const std::string& xpath) const;
    void write_text(const std::string& xpath, const std::string& value);
    int16_t read_i16(const std::string& xpath) const;
    int32_t read_i32(const std::string& xpath) const;
    void write_int(const std::string& xpath, int32_t value);
    // Reads the text, or gives fallback when the element is missing.
    std::string read_text_or(const std::string& xpath, const std::string& fallback) const;
    // Writes the text when the element is there; does nothing otherwise.
    void write_text_if(const std::string& xpath, const std::string& value);
    bool read_words_flag(const std::string& xpath) const;  // true only for "True"

    void build_file_data(pugi::xml_node root, const kw::header::CaptureTexts& capture);
    void build_rgb_data(pugi::xml_node parent);
    void build_kelpwave(pugi::xml_node parent);
    std::string serialize() const;
    // The document's text form in UTF-8, before the stored encoding is applied.
    std::string print_utf8() const;
    // How a reader would decode the document's declaration as serialise() writes it.
    pugi::xml_encoding written_encoding(bool latin1) const;
    void load(const std::string& text);

    pugi::xml_document doc_;
    std::string serialised_;
    std::string loaded_;
    std::string load_error_;
    bool valid_ = false;
    bool latin1_ = true;  // the document is written as ISO-8859-1 (else as UTF-8)
    bool golfing_ = false;
    bool kelpwave_ = true;
    bool houndrun_ = false;
    bool rgb_ = false;
};
