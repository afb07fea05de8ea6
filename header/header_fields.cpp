// The field operations of the recording header: each selects the first node that its
// XPath matches and reads or replaces that node's text.
#include <algorithm>
#include <climits>

#include "core/text_utils.h"
#include "header/header_text.h"
#include "header/xml_header.h"
#include "platform/vb_error.h"

namespace {

// All text below a node, in document order.
std::string node_text(pugi::xml_node node) {
    // Text and CDATA nodes give their own value. Other nodes give the joined text of their
    // children, so `<a>1<b>2</b>3</a>` reads "123". Comments have no children and add nothing, and
    // an empty element reads as "".
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
    std::string text;
    // The recursion goes as deep as the elements are nested. A null node has no children and
    // yields "".
    for (auto it = node.begin(); it != node.end(); ++it) text += node_text(*it);
    return text;
}

// Builds the path of a value directly under the record of one heat: heat 2 with "heat_ID" gives
// `//heat_record[@id='2']/heat_ID`. The id is compared as text, so a record stored with id "02" is
// not found.
std::string heat_path(int16_t heat, const char* piece) {
    return "//heat_record[@id='" + std::to_string(heat) + "']/" + piece;
}

// The lane record may lie at any depth inside the heat record, but the value must be a direct
// child of the lane record. mend_damaged_values uses this path and the accessors do too, so what
// it calls missing is what they would fail to find.
std::string lane_path(int16_t heat, int16_t lane, const char* piece) {
    return "//heat_record[@id='" + std::to_string(heat) + "']//lane_record[@id='" +
           std::to_string(lane) + "']/" + piece;
}

// Marathon classes are looked up by id anywhere in the document, outside the heat and lane
// records.
std::string class_path(int16_t number, const char* piece) {
    return "//marathonclass[@id='" + std::to_string(number) + "']/" + piece;
}

}  // namespace

// The one lookup under the accessors and the mending. The node returned is a handle into doc_, not
// a copy, so write_text changes the document through it although this method is const.
pugi::xml_node Cls_XML_header::find(const std::string& xpath) const {
    try {
        return doc_.select_node(xpath.c_str()).node();
    } catch (const pugi::xpath_exception&) {
        // An expression that pugixml cannot evaluate ends like one that matches nothing: an empty
        // node. That matters where part of the path comes from a caller, as in Goal_coordinate.
        return {};
    }
}

// The strict form of find: a missing element becomes VbError 91 with the path in its text.
// read_text and write_text both go through it, so a setter never creates an element; it has to be
// in the header already.
pugi::xml_node Cls_XML_header::need(const std::string& xpath) const {
    auto node = find(xpath);
    if (!node)
        throw platform::VbError(91, "Cls_XML_header",
                                "Object variable or With block variable not set: no header "
                                "element " +
                                    xpath);
    return node;
}

// Throws when the element is missing, but an element that is there and empty gives "" without an
// error.
std::string Cls_XML_header::read_text(const std::string& xpath) const {
    return node_text(need(xpath));
}

// The element is looked up before anything is removed, so a missing one throws and leaves the
// document as it was. All children are replaced, nested elements and comments among them, while
// the attributes stay.
void Cls_XML_header::write_text(const std::string& xpath, const std::string& value) {
    auto node = need(xpath);
    while (node.first_child()) node.remove_child(node.first_child());
    // An empty value leaves the element without a text node. It still exists, so a later read_text
    // gives "" and does not throw.
    if (!value.empty()) node.append_child(pugi::node_pcdata).set_value(value.c_str());
}

// The path is handed on as the name of the value for the conversion. Both a missing element and a
// text that is no number can reach the caller as VbError.
int16_t Cls_XML_header::read_i16(const std::string& xpath) const {
    return kw::header::to_int16(read_text(xpath), xpath);
}

int32_t Cls_XML_header::read_i32(const std::string& xpath) const {
    return kw::header::to_int32(read_text(xpath), xpath);
}

// Writes plain decimal digits without padding: a field that held "000" holds "0" after a write of
// 0. No range is checked here, so a caller must keep values that are read back through read_i16
// within 16 bits.
void Cls_XML_header::write_int(const std::string& xpath, int32_t value) {
    write_text(xpath, std::to_string(value));
}

// The fallback stands in for a missing element only. One that is present but empty returns "", so
// callers that want a default for that too must test for it, as SpecApp does.
std::string Cls_XML_header::read_text_or(const std::string& xpath,
                                         const std::string& fallback) const {
    auto node = find(xpath);
    return node ? node_text(node) : fallback;
}

// --- file_data ---------------------------------------------------------------------

std::string Cls_XML_header::Update_Time() const {
    return read_text("//update_date");
}
void Cls_XML_header::Update_Time(const std::string& v) {
    write_text("//update_date", v);
}
void Cls_XML_header::Update_Program(const std::string& v) {
    write_text("//update_program", v);
}
std::string Cls_XML_header::Creation_date() const {
    return read_text("//creation_date");
}
void Cls_XML_header::Creation_date(const std::string& v) {
    write_text("//creation_date", v);
}

// A header without last_capture_time answers with its creation date, and throws only if that is
// missing as well. The setter has no such detour: it needs the last_capture_time element itself.
std::string Cls_XML_header::Last_Capture_time() const {
    auto node = find("//last_capture_time");
    return node ? node_text(node) : read_text("//creation_date");
}
void Cls_XML_header::Last_Capture_time(const std::string& v) {
    write_text("//last_capture_time", v);
}

int16_t Cls_XML_header::Streams_no() const {
    return read_i16("//num_streams");
}
void Cls_XML_header::Streams_no(int16_t v) {
    write_int("//num_streams", v);
}
// Frames_no and Frames_count share the element num_frames and differ only in width. A count such
// as 40000 does not fit the 16-bit result here, so long recordings need Frames_count. Segments_no
// and Segments_count are paired in the same way.
int16_t Cls_XML_header::Frames_no() const {
    return read_i16("//num_frames");
}
void Cls_XML_header::Frames_no(int16_t v) {
    write_int("//num_frames", v);
}
int16_t Cls_XML_header::Segments_no() const {
    return read_i16("//num_segments");
}
void Cls_XML_header::Segments_no(int16_t v) {
    write_int("//num_segments", v);
}
int32_t Cls_XML_header::Frames_count() const {
    return read_i32("//num_frames");
}
void Cls_XML_header::Frames_count(int32_t v) {
    write_int("//num_frames", v);
}
int32_t Cls_XML_header::Segments_count() const {
    return read_i32("//num_segments");
}
void Cls_XML_header::Segments_count(int32_t v) {
    write_int("//num_segments", v);
}
// A header without the element reads as no bias, "0". mend_damaged_values does not put a missing
// one in, because its table entry is not required, so the setter still throws on such a header.
std::string Cls_XML_header::Timing_Bias() const {
    return read_text_or("//timing_bias", "0");
}
void Cls_XML_header::Timing_Bias(const std::string& v) {
    write_text("//timing_bias", v);
}

std::string Cls_XML_header::Comp_Name() const {
    return read_text_or("//comp_name", "Unknown computer name");
}
void Cls_XML_header::Comp_Name(const std::string& v) {
    write_text("//comp_name", v);
}
std::string Cls_XML_header::Comp_CaptureInfo() const {
    return read_text_or("//comp_captureinfo", "Unknown Capture Info!");
}
void Cls_XML_header::Comp_CaptureInfo(const std::string& v) {
    write_text("//comp_captureinfo", v);
}
std::string Cls_XML_header::Capture_sample_size() const {
    return read_text("//capture_sample_size");
}
void Cls_XML_header::Capture_sample_size(const std::string& v) {
    write_text("//capture_sample_size", v);
}
std::string Cls_XML_header::Comp_CPUInfo() const {
    return read_text_or("//comp_cpuinfo", "Not known!");
}
std::string Cls_XML_header::Comp_CPUbitness() const {
    return read_text_or("//comp_cpubitness", "Not known!");
}
std::string Cls_XML_header::Comp_OSbitness() const {
    return read_text_or("//comp_osbitness", "Not known!");
}
std::string Cls_XML_header::Capture_property() const {
    return read_text_or("//capture_property", "");
}
void Cls_XML_header::Capture_property(const std::string& v) {
    write_text("//capture_property", v);
}
std::string Cls_XML_header::Capture_source() const {
    return read_text_or("//capture_source", "");
}
void Cls_XML_header::Capture_source(const std::string& v) {
    write_text("//capture_source", v);
}
std::string Cls_XML_header::Phidget_serial() const {
    return read_text_or("//phidget_serial", "Not known!");
}
void Cls_XML_header::Phidget_serial(const std::string& v) {
    // Unlike the other setters, this one tests for the element first, so on a header without
    // phidget_serial the call does nothing and does not throw VbError 91.
    if (find("//phidget_serial")) write_text("//phidget_serial", v);
}
std::string Cls_XML_header::prog_id() const {
    return read_text("//prog_id");
}
std::string Cls_XML_header::Exe_Name() const {
    return read_text_or("//exe_name", "");
}
std::string Cls_XML_header::Prog_Major() const {
    return read_text("//prog_major");
}
std::string Cls_XML_header::Prog_Minor() const {
    return read_text("//prog_minor");
}
std::string Cls_XML_header::Prog_Revision() const {
    return read_text("//prog_revision");
}
std::string Cls_XML_header::OS_version() const {
    return read_text_or("//os_version", "");
}
std::string Cls_XML_header::Computer_Uptime() const {
    return read_text_or("//computer_uptime", "");
}
std::string Cls_XML_header::Program_Uptime() const {
    return read_text_or("//program_uptime", "");
}
std::string Cls_XML_header::Subject_name() const {
    return read_text_or("//subject_name", "");
}
void Cls_XML_header::Subject_name(const std::string& v) {
    write_text("//subject_name", v);
}
std::string Cls_XML_header::File_comment1() const {
    return read_text("//file_comment1");
}
void Cls_XML_header::File_comment1(const std::string& v) {
    write_text("//file_comment1", v);
}
// The number becomes part of the element name: 3 reads file_comment3. Number 1 is the element that
// File_comment1 uses, but here a missing one reads as "" where File_comment1 throws.
std::string Cls_XML_header::comment(int16_t number) const {
    return read_text_or("//file_comment" + std::to_string(number), "");
}
void Cls_XML_header::comment(int16_t number, const std::string& v) {
    write_text("//file_comment" + std::to_string(number), v);
}
std::string Cls_XML_header::Hdr_spare1() const {
    return read_text("//hdr_spare1");
}
void Cls_XML_header::Hdr_spare1(const std::string& v) {
    write_text("//hdr_spare1", v);
}

// Missing and empty both read as "None", so a caller needs only one comparison to tell that
// nothing is set.
std::string Cls_XML_header::SpecApp() const {
    const std::string text = read_text_or("//specapp1", "");
    return text.empty() ? "None" : text;
}
void Cls_XML_header::SpecApp(const std::string& v) {
    write_text("//specapp1", v);
}

// Gives a header its specapp1 element, which the SpecApp setter needs in order to write. It does
// not look for an existing element: called twice, it appends a second one, and readers go on
// taking the first. Throws if the header has no file_data.
void Cls_XML_header::Insert_Specapp() {
    auto file_data = need("//file_data");
    // With no specapp1 in the header this is "None", so that is the text the new element starts
    // with.
    const std::string text = SpecApp();
    file_data.append_child("specapp1").append_child(pugi::node_pcdata).set_value(text.c_str());
    // The line break is a text node of file_data behind the new element, not part of the value, so
    // SpecApp does not return it.
    file_data.append_child(pugi::node_pcdata).set_value("\r\n");
}

// --- RGB_data ----------------------------------------------------------------------

int16_t Cls_XML_header::RGB_X() const {
    return read_i16("//RGB_X");
}
void Cls_XML_header::RGB_X(int16_t v) {
    write_int("//RGB_X", v);
}
int16_t Cls_XML_header::RGB_Y() const {
    return read_i16("//RGB_Y");
}
void Cls_XML_header::RGB_Y(int16_t v) {
    write_int("//RGB_Y", v);
}
int32_t Cls_XML_header::RGB_Image_Size() const {
    return read_i32("//RGB_image_size");
}
void Cls_XML_header::RGB_Image_Size(int32_t v) {
    write_int("//RGB_image_size", v);
}
int32_t Cls_XML_header::RGB_Sample_Size() const {
    return read_i32("//RGB_sample_size");
}
void Cls_XML_header::RGB_Sample_Size(int32_t v) {
    write_int("//RGB_sample_size", v);
}
int32_t Cls_XML_header::RGB_Compressed_max_Size() const {
    return read_i32("//RGB_compressed_max_size");
}
void Cls_XML_header::RGB_Compressed_max_Size(int32_t v) {
    write_int("//RGB_compressed_max_size", v);
}
int32_t Cls_XML_header::RGB_Compressed_min_Size() const {
    return read_i32("//RGB_compressed_min_size");
}
void Cls_XML_header::RGB_Compressed_min_Size(int32_t v) {
    write_int("//RGB_compressed_min_size", v);
}
int32_t Cls_XML_header::RGB_Compressed_buffer_Size() const {
    return read_i32("//RGB_compressed_buffer_size");
}
void Cls_XML_header::RGB_Compressed_buffer_Size(int32_t v) {
    write_int("//RGB_compressed_buffer_size", v);
}
int16_t Cls_XML_header::JPG_Reduced_Qual_num() const {
    return read_i16("//RGB_JPEG_Quality_num_reduced");
}
void Cls_XML_header::JPG_Reduced_Qual_num(int16_t v) {
    write_int("//RGB_JPEG_Quality_num_reduced", v);
}
std::string Cls_XML_header::RGB_Max_Seen_size() const {
    return read_text("//RGB_max_seen_size");
}
void Cls_XML_header::RGB_Max_Seen_size(const std::string& v) {
    write_text("//RGB_max_seen_size", v);
}
std::string Cls_XML_header::RGB_Comp_Threshold() const {
    return read_text("//RGB_comp_threshold");
}
void Cls_XML_header::RGB_Comp_Threshold(const std::string& v) {
    write_text("//RGB_comp_threshold", v);
}
std::string Cls_XML_header::RGB_fourcc() const {
    return read_text("//RGB_fourcc");
}
void Cls_XML_header::RGB_fourcc(const std::string& v) {
    write_text("//RGB_fourcc", v);
}
std::string Cls_XML_header::RGB_fps() const {
    return read_text("//RGB_fps");
}
void Cls_XML_header::RGB_fps(const std::string& v) {
    write_text("//RGB_fps", v);
}
std::string Cls_XML_header::RGB_JPEG_codec() const {
    return read_text_or("//RGB_JPEG_Codec", "unknown");
}
void Cls_XML_header::RGB_JPEG_codec(const std::string& v) {
    write_text("//RGB_JPEG_Codec", v);
}
std::string Cls_XML_header::RGB_JPEG_Quality() const {
    return read_text_or("//RGB_JPEG_Quality", "0000");
}
void Cls_XML_header::RGB_JPEG_Quality(const std::string& v) {
    write_text("//RGB_JPEG_Quality", v);
}
// This flag and RGB_preview_on are converted with Text_To_Bool and Bool_To_Text, while RGB_Rotated
// uses another pair of functions. Keep each getter and setter on the same pair, or a written flag
// may not read back.
bool Cls_XML_header::RGB_interlaced() const {
    return Text_To_Bool(read_text("//RGB_interlaced"));
}
void Cls_XML_header::RGB_interlaced(bool v) {
    write_text("//RGB_interlaced", Bool_To_Text(v));
}
bool Cls_XML_header::RGB_preview_on() const {
    return Text_To_Bool(read_text("//RGB_preview_on"));
}
void Cls_XML_header::RGB_preview_on(bool v) {
    write_text("//RGB_preview_on", Bool_To_Text(v));
}
// Uses the XML_string conversions, not the Text ones of the two flags above it.
bool Cls_XML_header::RGB_Rotated() const {
    return XML_string_to_Bool(read_text("//RGB_rotated"));
}
void Cls_XML_header::RGB_Rotated(bool v) {
    write_text("//RGB_rotated", Bool_to_XML_string(v));
}

// --- kelpwave ----------------------------------------------------------------------

std::string Cls_XML_header::Marathon_mode() const {
    return read_text_or("//marathon_mode", "n");
}
// Only an event_name directly under kelpwave is read. mend_damaged_values tests for it with this
// same path.
std::string Cls_XML_header::Event_name() const {
    return read_text_or("//kelpwave/event_name", "Unknown");
}
void Cls_XML_header::Event_name(const std::string& v) {
    write_text("//event_name", v);
}

// Lane markers count as visible when the header has no such element. The other lane flags have no
// default and throw when theirs is missing.
bool Cls_XML_header::Lanes_Visible() const {
    auto node = find("//b_lanes_visible");
    return node ? Text_To_Bool(node_text(node)) : true;
}
void Cls_XML_header::Lanes_Visible(bool v) {
    write_text("//b_lanes_visible", Bool_To_Text(v));
}
bool Cls_XML_header::Lanes_flipped() const {
    return Text_To_Bool(read_text("//b_lanes_flipped"));
}
void Cls_XML_header::Lanes_flipped(bool v) {
    write_text("//b_lanes_flipped", Bool_To_Text(v));
}
bool Cls_XML_header::Lanes_locked() const {
    return Text_To_Bool(read_text("//b_lanes_locked"));
}
void Cls_XML_header::Lanes_locked(bool v) {
    write_text("//b_lanes_locked", Bool_To_Text(v));
}
bool Cls_XML_header::Lanes_reversed() const {
    return Text_To_Bool(read_text("//b_lanes_reversed"));
}
void Cls_XML_header::Lanes_reversed(bool v) {
    write_text("//b_lanes_reversed", Bool_To_Text(v));
}
bool Cls_XML_header::Show_goalline() const {
    return Text_To_Bool(read_text("//b_show_goalline"));
}
void Cls_XML_header::Show_goalline(bool v) {
    write_text("//b_show_goalline", Bool_To_Text(v));
}
int16_t Cls_XML_header::Num_Lanes() const {
    return read_i16("//num_lanes");
}
void Cls_XML_header::Num_Lanes(int16_t v) {
    write_int("//num_lanes", v);
}
int16_t Cls_XML_header::heats_num() const {
    return read_i16("//num_heats");
}
void Cls_XML_header::heats_num(int16_t v) {
    write_int("//num_heats", v);
}
int16_t Cls_XML_header::Start_lane() const {
    return read_i16("//start_lane");
}
void Cls_XML_header::Start_lane(int16_t v) {
    write_int("//start_lane", v);
}

// The coordinates are read and stored one by one. If a later one is missing or unreadable, the
// exception leaves the earlier arguments already changed, so callers should not use them after a
// failure.
void Cls_XML_header::Get_Goalline(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2) const {
    x1 = read_i16("//goal_x_1");
    y1 = read_i16("//goal_y_1");
    x2 = read_i16("//goal_x_2");
    y2 = read_i16("//goal_y_2");
}

// The name goes into the path as given: "goal_x_1" reads `//goal_x_1`. A name that makes no valid
// path ends as VbError 91, like a missing element, since find turns the XPath error into an empty
// node.
int16_t Cls_XML_header::Goal_coordinate(const std::string& name) const {
    return read_i16("//" + name);
}

// Takes 32-bit values, but Get_Goalline reads them back as 16-bit, so they have to lie within
// -32768 to 32767. The four writes are separate: if the third element is missing, the first two
// have already been changed.
void Cls_XML_header::Set_Goalline(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    write_int("//goal_x_1", x1);
    write_int("//goal_y_1", y1);
    write_int("//goal_x_2", x2);
    write_int("//goal_y_2", y2);
}

// Lane places are elements with the lane number in the name, lane_x_3 and lane_y_3 for lane 3, not
// records with an id. X is written first, so a missing Y element throws after X has changed.
void Cls_XML_header::Lane_pos(int16_t lane, int32_t x, int32_t y) {
    write_int("//lane_x_" + std::to_string(lane), x);
    write_int("//lane_y_" + std::to_string(lane), y);
}
int32_t Cls_XML_header::Lane_pos_X(int16_t lane) const {
    return read_i32("//lane_x_" + std::to_string(lane));
}
int32_t Cls_XML_header::Lane_pos_Y(int16_t lane) const {
    return read_i32("//lane_y_" + std::to_string(lane));
}

// Needs the heat_record with this id as well as the heat_ID element inside it; either one missing
// gives VbError 91. The other values of a heat below work the same way, apart from reading the
// HDMI event count.
std::string Cls_XML_header::heat_id(int16_t heat) const {
    return read_text(heat_path(heat, "heat_ID"));
}
void Cls_XML_header::heat_id(int16_t heat, const std::string& v) {
    write_text(heat_path(heat, "heat_ID"), v);
}
std::string Cls_XML_header::Heat_comment(int16_t heat) const {
    return read_text(heat_path(heat, "heat_comment"));
}
void Cls_XML_header::Heat_comment(int16_t heat, const std::string& v) {
    write_text(heat_path(heat, "heat_comment"), v);
}
int32_t Cls_XML_header::Start_local_mill(int16_t heat) const {
    return read_i32(heat_path(heat, "start_local_mill"));
}
void Cls_XML_header::Start_local_mill(int16_t heat, int32_t v) {
    write_int(heat_path(heat, "start_local_mill"), v);
}
int32_t Cls_XML_header::Start_PC_mill(int16_t heat) const {
    return read_i32(heat_path(heat, "start_pc_mill"));
}
void Cls_XML_header::Start_PC_mill(int16_t heat, int32_t v) {
    write_int(heat_path(heat, "start_pc_mill"), v);
}
// Reads 0 both when the element or its heat is missing and when the text is not a number, because
// each of these arrives as VbError. The table in header_values therefore marks the value as not
// required. The setter does not catch anything and needs the element.
int32_t Cls_XML_header::Start_HDMI_events(int16_t heat) const {
    try {
        return read_i32(heat_path(heat, "start_hdmi_events"));
    } catch (const platform::VbError&) {
        return 0;
    }
}
void Cls_XML_header::Start_HDMI_events(int16_t heat, int32_t v) {
    write_int(heat_path(heat, "start_hdmi_events"), v);
}
int32_t Cls_XML_header::Heat_Correction_mill(int16_t heat) const {
    return read_i32(heat_path(heat, "heat_correction_mill"));
}
void Cls_XML_header::Heat_Correction_mill(int16_t heat, int32_t v) {
    write_int(heat_path(heat, "heat_correction_mill"), v);
}

// Results are stored per heat and lane: heat 1, lane 4 reads heat_time_mill in the lane record
// with id 4 inside heat record 1. The click time and the goal field lie beside it in that same
// record.
int32_t Cls_XML_header::Heat_result(int16_t heat, int16_t lane) const {
    return read_i32(lane_path(heat, lane, "heat_time_mill"));
}
void Cls_XML_header::Heat_result(int16_t heat, int16_t lane, int32_t v) {
    write_int(lane_path(heat, lane, "heat_time_mill"), v);
}
int32_t Cls_XML_header::Heat_Click_time(int16_t heat, int16_t lane) const {
    return read_i32(lane_path(heat, lane, "click_time_mill"));
}
void Cls_XML_header::Heat_Click_time(int16_t heat, int16_t lane, int32_t v) {
    write_int(lane_path(heat, lane, "click_time_mill"), v);
}
int32_t Cls_XML_header::Heat_Goal_Field(int16_t heat, int16_t lane) const {
    return read_i32(lane_path(heat, lane, "goal_field"));
}
void Cls_XML_header::Heat_Goal_Field(int16_t heat, int16_t lane, int32_t v) {
    write_int(lane_path(heat, lane, "goal_field"), v);
}

void Cls_XML_header::Lane_result(int16_t, int16_t, int32_t, int32_t, int32_t) {}

// The class name and the class start lie in the marathonclass element whose id is the number. The
// mending table has no entry for either, so a missing one is not put in and the read throws.
std::string Cls_XML_header::Kelpwave_Marathon_Class_Name(int16_t number) const {
    return read_text(class_path(number, "class_name"));
}
void Cls_XML_header::Kelpwave_Marathon_Class_Name(int16_t number, const std::string& v) {
    write_text(class_path(number, "class_name"), v);
}
std::string Cls_XML_header::Kelpwave_Marathon_Class_Start(int16_t number) const {
    return read_text(class_path(number, "class_start"));
}
void Cls_XML_header::Kelpwave_Marathon_Class_Start(int16_t number, const std::string& v) {
    write_text(class_path(number, "class_start"), v);
}

// --- one damage policy for the header's values ------------------------------------------

const std::vector<Cls_XML_header::HeaderValue>& Cls_XML_header::header_values() {
    using K = HeaderValue::Kind;
    using P = HeaderValue::Place;
    // Built once, on the first call, and kept for the life of the program, so pointers and
    // references to its entries stay valid. Each entry holds the element name, how its text is
    // judged, the fallback text, where it belongs and whether a missing one is damage. The order
    // counts: missing values are put in from first to last, and num_heats must stand before the
    // heat and lane entries that depend on it.
    static const std::vector<HeaderValue> values = [] {
        std::vector<HeaderValue> v = {
            // file_data: what every header write stamps, the counts and the top delimiter,
            // and the texts the windows read. timing_bias and frame_header_size are read
            // with a value of their own (or not at all) when missing.
            {"update_program", K::text, "program name", P::file_data, true},
            {"creation_date", K::text, "", P::file_data, true},
            {"update_date", K::text, "not updated", P::file_data, true},
            {"num_streams", K::narrow, "1", P::file_data, true},
            {"frame_header_size", K::wide, "000", P::file_data, false},
            {"num_frames", K::wide, "000", P::file_data, true},
            // 32-bit: the writer counts segments past 32767 (Segments_count)
            {"num_segments", K::wide, "000", P::file_data, true},
            {"timing_bias", K::wide, "000", P::file_data, false},
            {"capture_sample_size", K::text, "Unknown capture info!", P::file_data, true},
            {"prog_id", K::text, "", P::file_data, true},
            {"prog_major", K::text, "", P::file_data, true},
            {"prog_minor", K::text, "", P::file_data, true},
            {"prog_revision", K::text, "", P::file_data, true},
            {"file_comment1", K::text, "0000", P::file_data, true},
            // the top delimiter, "0000" for none; F1 writes the Y clicked with its fraction
            {"hdr_spare1", K::decimal, "0000", P::file_data, true},
            // RGB_data (the JPEG quality is read as "0000" when missing)
            {"RGB_X", K::narrow, "000", P::rgb_data, true},
            {"RGB_Y", K::narrow, "000", P::rgb_data, true},
            {"RGB_image_size", K::wide, "0000000", P::rgb_data, true},
            {"RGB_max_seen_size", K::wide, "0000000", P::rgb_data, true},
            {"RGB_comp_threshold", K::wide, "0000000", P::rgb_data, true},
            {"RGB_compressed_max_size", K::wide, "0000000", P::rgb_data, true},
            {"RGB_compressed_buffer_size", K::wide, "0000000", P::rgb_data, true},
            {"RGB_compressed_min_size", K::wide, "99999999", P::rgb_data, true},
            {"RGB_sample_size", K::wide, "0000000", P::rgb_data, true},
            {"RGB_interlaced", K::text, "Y", P::rgb_data, true},
            {"RGB_rotated", K::text, "Y", P::rgb_data, true},
            {"RGB_preview_on", K::text, "Y", P::rgb_data, true},
            {"RGB_fourcc", K::text, "none", P::rgb_data, true},
            {"RGB_fps", K::narrow, "000", P::rgb_data, true},
            {"RGB_JPEG_Quality", K::narrow, "0000", P::rgb_data, false},
            {"RGB_JPEG_Quality_num_reduced", K::narrow, "0000", P::rgb_data, true},
            // kelpwave: the event name and the lane markers' visibility are read with a
            // value of their own when missing, but written by the judge's menus; a missing
            // one takes what its reader gives.
            {"event_name", K::text, "Unknown", P::kelpwave, true},
            {"b_lanes_visible", K::flag, "True", P::kelpwave, true},
            {"b_lanes_flipped", K::flag, "f", P::kelpwave, true},
            {"b_lanes_locked", K::flag, "f", P::kelpwave, true},
            {"b_lanes_reversed", K::flag, "f", P::kelpwave, true},
            {"b_show_goalline", K::flag, "f", P::kelpwave, true},
            {"goal_x_1", K::narrow, "000", P::kelpwave, true},
            {"goal_y_1", K::narrow, "000", P::kelpwave, true},
            {"goal_x_2", K::narrow, "000", P::kelpwave, true},
            {"goal_y_2", K::narrow, "000", P::kelpwave, true},
        };
        // Lane places: the lanes 1 .. num_lanes are read.
        for (int lane = 0; lane <= 15; ++lane) {
            // Adds 32 entries, an X and a Y for lanes 0 to 15. mend_damaged_values takes the lane
            // number back out of the name, so the digits must stay behind the last underscore.
            v.push_back({"lane_x_" + std::to_string(lane), K::narrow, "000", P::lane_place, true});
            v.push_back({"lane_y_" + std::to_string(lane), K::narrow, "000", P::lane_place, true});
        }
        // These entries follow the lane places, with num_heats ahead of the values of the heats
        // and lanes, because the heat count is read again when those are reached.
        const HeaderValue rest[] = {
            {"num_lanes", K::narrow, "0", P::kelpwave, true},
            {"num_heats", K::narrow, "1", P::kelpwave, true},
            {"start_lane", K::narrow, "1", P::kelpwave, true},
            // heat_record of each heat counted (the HDMI event count reads 0 when missing)
            {"heat_ID", K::text, "", P::heat, true},
            {"heat_comment", K::text, "", P::heat, true},
            {"start_local_mill", K::wide, "000", P::heat, true},
            {"start_pc_mill", K::wide, "000", P::heat, true},
            {"start_hdmi_events", K::wide, "000000", P::heat, false},
            {"heat_correction_mill", K::wide, "000", P::heat, true},
            // lane_record, lanes 0 .. 15 of each heat (a goal field is a 16-bit field number)
            {"heat_time_mill", K::wide, "000", P::lane, true},
            {"click_time_mill", K::wide, "000", P::lane, true},
            {"goal_field", K::narrow, "000", P::lane, true},
        };
        v.insert(v.end(), std::begin(rest), std::end(rest));
        return v;
    }();
    return values;
}

// Repairs the document in memory in two passes and returns the names of what it changed. The first
// finds values that are present but unreadable or out of range and replaces them; the second puts
// in required values that are missing. The counts are thus mended before the second pass uses them
// to decide which lanes and heats must exist. fallback_of may be empty, or may return nothing for
// a name, and then the table's fallback is used. Nothing is written to a file here.
Cls_XML_header::Mended Cls_XML_header::mend_damaged_values(
    const std::function<std::optional<std::string>(const std::string& name)>& fallback_of) {
    Mended mended;
    const auto& values = header_values();
    // Gives null for an element that the table does not list, and the first pass leaves such
    // elements alone.
    const auto value_of = [&](const char* name) -> const HeaderValue* {
        for (const HeaderValue& v : values)
            if (v.name == name) return &v;
        return nullptr;
    };
    // Where a heat's or a lane's value lies, for its name.
    const auto where = [](pugi::xml_node node) {
        // Walks up to the root collecting the ids of the records around the node. A value in heat
        // 1 is named without its heat: lane 3 gives " of lane 3" there, but " of heat 2, lane 3"
        // in heat 2. A value outside the heats, or of heat 1 itself, gets no addition.
        std::string heat, lane;
        for (auto p = node.parent(); p; p = p.parent()) {
            if (std::string_view(p.name()) == "lane_record") lane = p.attribute("id").value();
            if (std::string_view(p.name()) == "heat_record") heat = p.attribute("id").value();
        }
        if (heat.empty() || (heat == "1" && lane.empty())) return std::string();
        if (heat == "1") return " of lane " + lane;
        return " of heat " + heat + (lane.empty() ? "" : ", lane " + lane);
    };
    // Keeps the order in which names were found and drops repeats, so two damaged copies of one
    // element are reported once.
    const auto name_once = [](std::vector<std::string>& list, const std::string& name) {
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    };
    // The caller's value goes before the table's. An empty string from the caller counts as given;
    // only nullopt falls through to the table.
    const auto fallback_text = [&](const HeaderValue& v) {
        std::optional<std::string> given;
        if (fallback_of) given = fallback_of(v.name);
        return given ? *given : v.fallback;
    };
    // Does what write_text does, but on a node already in hand. write_text reaches only the first
    // match of a path, while the traversal can find a damaged copy further on.
    const auto set_text = [](pugi::xml_node node, const std::string& text) {
        while (node.first_child()) node.remove_child(node.first_child());
        if (!text.empty()) node.append_child(pugi::node_pcdata).set_value(text.c_str());
    };
    struct Walker : pugi::xml_tree_walker {
        std::function<void(pugi::xml_node)> each;
        // Returning true keeps the traversal going; false would end it at that node and leave the
        // rest of the header unjudged.
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element) each(node);
            return true;
        }
    } walker;
    // The lanes the header holds a place for (1 on): a lane count past them asks for an
    // element that is not there, and a heat count below 0 counts nothing. A lane with one
    // of its two places is held: the other is missing.
    int32_t lanes_held = 0;
    // Counts upwards from 1 and stops at the first gap: with places for lanes 1 to 4 and 6, the
    // result is 4.
    while (find("//lane_x_" + std::to_string(lanes_held + 1)) ||
           find("//lane_y_" + std::to_string(lanes_held + 1)))
        ++lanes_held;
    // A header with no lane places at all (a hand-written or older one) is not judged here.
    const bool holds_lanes = lanes_held > 0 || find("//lane_x_0");
    // Likewise the heats held, 1 on: a heat count past them counts records that are not
    // there. Heat 1 is always read (put in below when missing).
    int32_t heats_held = 0;
    while (find("//heat_record[@id='" + std::to_string(heats_held + 1) + "']")) ++heats_held;
    // With no heat records at all the limit is still 1, so a num_heats of 3 becomes 1 and not 0.
    heats_held = std::max(heats_held, 1);
    // The count a value out of its range takes instead, when its range has one.
    const auto in_range = [&](const HeaderValue& v, int32_t n) -> std::optional<int32_t> {
        // With records for heats 1 and 2 a num_heats of 5 gives 2, while 1 or 2 gives nullopt and
        // stays. The lane count is limited in the same way, but only if the header has lane
        // places.
        if (v.name == "num_heats" && n > heats_held) return heats_held;
        if (v.name == "num_lanes" && holds_lanes && n > lanes_held) return lanes_held;
        return std::nullopt;
    };
    const auto is_flag = [](const std::string& text) {
        // Only these exact spellings pass. "true", "T", an empty text or one with a space around
        // it is replaced by the fallback.
        return text == "True" || text == "False" || text == "t" || text == "f";
    };
    // Damaged nodes are collected first and changed after the traversal, so the tree is not
    // altered while the walker moves through it. The second part is the count to use instead, or
    // nullopt where the fallback applies.
    std::vector<std::pair<pugi::xml_node, std::optional<int32_t>>> unreadable;
    walker.each = [&](pugi::xml_node node) {
        const HeaderValue* v = value_of(node.name());
        // A value of kind text has no wrong form, so it can only be missing, never unreadable.
        if (!v || v->kind == HeaderValue::Kind::text) return;
        const std::string text = node_text(node);
        if (v->kind == HeaderValue::Kind::flag) {
            if (!is_flag(text)) unreadable.emplace_back(node, std::nullopt);
            return;
        }
        try {
            // The kind picks the conversion: 16-bit, 16-bit from a text that may have a fraction,
            // or 32-bit. Only success or failure and the number are used here; a text that passes
            // stays in the header as it was written.
            const int32_t n = v->kind == HeaderValue::Kind::narrow
                                  ? kw::header::to_int16(text, v->name)
                              : v->kind == HeaderValue::Kind::decimal
                                  ? kw::header::decimal_to_int16(text, v->name)
                                  : kw::header::to_int32(text, v->name);
            // One policy for every count: below 0 it counts nothing; a frame size of 0
            // where the records tell theirs is lost; frames whose fields do not fit 32
            // bits are no count a recording reaches.
            const bool count = v->name == "num_heats" || v->name == "num_lanes" ||
                               v->name == "num_segments" || v->name == "num_frames";
            const bool size = v->name == "RGB_X" || v->name == "RGB_Y";
            // A negative count takes the fallback, not the number of records held. A width or
            // height of 0 is damage only if fallback_of has a value for it; otherwise 0 stays. The
            // frame limit is 1073741823: twice that is 2147483646, which fits 32 bits, while one
            // frame more gives 2147483648, which does not.
            if ((count && n < 0) || (size && n < 0) ||
                (size && n == 0 && fallback_of && fallback_of(v->name)) ||
                (v->name == "num_frames" && n > INT32_MAX / 2))
                unreadable.emplace_back(node, std::nullopt);
            else if (const auto past = in_range(*v, n))
                unreadable.emplace_back(node, past);
        } catch (const platform::VbError&) {
            unreadable.emplace_back(node, std::nullopt);
        }
    };
    // Visits each element wherever it stands, so a value is judged even outside its usual section,
    // and repeated elements are judged one by one.
    doc_.traverse(walker);
    for (const auto& [node, past] : unreadable) {
        // The dereference holds because only nodes whose name is in the table were collected.
        const HeaderValue& v = *value_of(node.name());
        std::optional<std::string> given;
        if (fallback_of) given = fallback_of(v.name);
        // The order of choice is the caller's value, then the count of records held, then the
        // table's fallback. A num_lanes of 9 in a header with 6 places becomes 6 unless
        // fallback_of gives a number for it.
        set_text(node, given ? *given : past ? std::to_string(*past) : v.fallback);
        name_once(mended.unreadable, v.name + where(node));
    }

    // A value a reader looks up that is not there at all is damage as well: it is put in
    // its place with its fallback and named as missing. A missing section or record is put
    // in as a whole, with a new header's values, and named once.
    pugi::xml_node root = doc_.document_element();
    // A document without a root element has nothing to attach a section to, so nothing can be put
    // in.
    if (!root) return mended;
    // Parts made here: their own values are not named again.
    std::vector<pugi::xml_node> made;
    const auto part_of_made = [&](pugi::xml_node node) {
        // Looks at the node itself and everything above it, so a value in a new lane record inside
        // a new heat record counts as made here as well.
        for (; node; node = node.parent())
            if (std::find(made.begin(), made.end(), node) != made.end()) return true;
        return false;
    };
    const auto make = [&](pugi::xml_node parent, const char* name, const std::string& named) {
        pugi::xml_node node = parent.append_child(name);
        // The parent is tested and not the new node. If a whole heat record is missing, only that
        // record is named, and the lane records made inside it afterwards are not.
        if (!part_of_made(parent)) name_once(mended.missing, named);
        made.push_back(node);
        return node;
    };
    // Returns the section if the header has one anywhere; otherwise it appends an empty one to the
    // root, which the calls to put then fill.
    const auto section = [&](const char* name) {
        if (pugi::xml_node s = find(std::string("//") + name)) return s;
        return make(root, name, name);
    };
    const auto heat_record = [&](int heat) {
        const std::string id = std::to_string(heat);
        if (pugi::xml_node h = find("//heat_record[@id='" + id + "']")) return h;
        pugi::xml_node h = make(section("kelpwave"), "heat_record", "heat_record of heat " + id);
        // The id must be set before the next lookup. Without it the record would not be found for
        // the next value, and another one would be appended each time.
        h.append_attribute("id") = id.c_str();
        return h;
    };
    // Making a lane record can first make its heat record. In that case only the heat record is
    // named, since the lane record then lies in a part made here.
    const auto lane_record = [&](int heat, int lane) {
        const std::string id = std::to_string(lane);
        if (pugi::xml_node r = find("//heat_record[@id='" + std::to_string(heat) +
                                    "']//lane_record[@id='" + id + "']"))
            return r;
        pugi::xml_node r =
            make(heat_record(heat), "lane_record",
                 heat == 1 ? "lane_record of lane " + id
                           : "lane_record of heat " + std::to_string(heat) + ", lane " + id);
        r.append_attribute("id") = id.c_str();
        return r;
    };
    // Puts a missing value in its parent, named unless it is part of something made here.
    const auto put = [&](pugi::xml_node parent, const HeaderValue& v) {
        // The node is appended before it is named, because the name takes the heat and lane from
        // the records above it.
        pugi::xml_node node = parent.append_child(v.name.c_str());
        set_text(node, fallback_text(v));
        if (!part_of_made(parent)) name_once(mended.missing, v.name + where(node));
    };
    int32_t lanes_read = 0;
    try {
        // Read after the first pass, so a count that was too high has already been lowered to the
        // lanes held. If num_lanes is missing this is 0, and no lane places are put in.
        lanes_read = kw::header::to_int16(read_text_or("//num_lanes", "0"), "num_lanes");
    } catch (const platform::VbError&) {
        lanes_read = 0;
    }
    // The heats counted, once the count itself is mended (or put in) above: each is read.
    const auto heats_counted = [&] {
        try {
            // Never below 1, because heat 1 is read even when the header counts 0 heats. The
            // conversion is 16-bit, so the heat numbers in the loops below fit the int16_t casts.
            return std::max<int32_t>(
                1, kw::header::to_int16(read_text_or("//num_heats", "1"), "num_heats"));
        } catch (const platform::VbError&) {
            return 1;
        }
    };
    // This product's values are judged in a header that holds its section: one without it
    // is no recording of this product (the replay window says so).
    const bool product = static_cast<bool>(find("//kelpwave"));
    for (const HeaderValue& v : values) {
        using P = HeaderValue::Place;
        // Values that are not required, such as timing_bias, are skipped here although the first
        // pass judges them when present. Without a kelpwave section only the file_data and
        // RGB_data values are put in.
        if (!v.required || (!product && v.place != P::file_data && v.place != P::rgb_data))
            continue;
        switch (v.place) {
            case P::file_data:
            case P::rgb_data:
            case P::kelpwave: {
                const char* sec = v.place == P::file_data  ? "file_data"
                                  : v.place == P::rgb_data ? "RGB_data"
                                                           : "kelpwave";
                // The event name is tested with the path its getter reads, so an event_name
                // elsewhere in the document does not count. The other values count as present
                // wherever they stand.
                const std::string xpath =
                    v.name == "event_name" ? "//kelpwave/event_name" : "//" + v.name;
                if (find(xpath)) break;
                put(section(sec), v);
                break;
            }
            case P::lane_place: {
                // Takes the lane from the name: "lane_x_12" gives 12. The table builds these names
                // itself, so there is always a number behind the last underscore.
                const int lane = std::stoi(v.name.substr(v.name.rfind('_') + 1));
                // Only lanes 1 to num_lanes are filled; lane 0 is not. As num_lanes was limited to
                // lanes with at least one place, this normally adds the missing half of a pair:
                // with 4 lanes and no lane_y_3, that one is put in as "000".
                if (!holds_lanes || lane < 1 || lane > lanes_read || find("//" + v.name)) break;
                put(section("kelpwave"), v);
                break;
            }
            case P::heat:
                // The count is read afresh for each value and not once before the table loop,
                // because a missing num_heats may have been put in by an earlier entry.
                for (int heat = 1, heats = heats_counted(); heat <= heats; ++heat) {
                    if (find(heat_path(static_cast<int16_t>(heat), v.name.c_str()))) continue;
                    put(heat_record(heat), v);
                }
                break;
            case P::lane:
                // All 16 lanes of a heat are checked, whatever num_lanes says. Each check searches
                // the document, and the table has three lane values, so two heats already mean 96
                // lookups.
                for (int heat = 1, heats = heats_counted(); heat <= heats; ++heat)
                    for (int lane = 0; lane <= 15; ++lane) {
                        if (find(lane_path(static_cast<int16_t>(heat), static_cast<int16_t>(lane),
                                           v.name.c_str())))
                            continue;
                        put(lane_record(heat, lane), v);
                    }
                break;
        }
    }
    // Two empty lists mean that the document was not changed: each replaced value is named, and
    // each added one is named itself or lies in a section or record that is.
    return mended;
}
