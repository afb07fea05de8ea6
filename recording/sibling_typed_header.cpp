// Typed access to the header sections of the sibling products (dog race, golf), the
// stream model fields, the trace descriptions and the graph objects. Lets change the
// document only unless marked "rewrites"; this program's own recordings hold none of
// these sections, so on them each access fails or gives its fallback.
#include <cstdlib>

#include "core/error_trap.h"
#include "header/header_text.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

// Builds the place text that kw::trapped receives. It names cls_AVI_handler although the methods
// belong to cls_VideoFile_handler, so "Hond_Heat_time" becomes "Hond_Heat_time of Class Module
// cls_AVI_handler". Anything that matches on that text depends on this exact form.
std::string avi_place(const char* procedure) {
    return std::string(procedure) + " of Class Module cls_AVI_handler";
}

// A get that reports its failure (as built) and answers fallback.
template <class T, class Body>
T trapped_get(const char* procedure, T fallback, Body&& body) {
    // Holds the fallback until body() has returned. A body that throws never reaches the
    // assignment, so the fallback survives whole. Callers name T themselves, which lets a plain 0
    // or "" serve as the fallback.
    T result = fallback;
    kw::trapped(avi_place(procedure), [&] { result = body(); });
    return result;
}

// Checked narrowing for positions kept in 32 bits but stored in 16-bit header fields. 32767
// passes, while 32768 raises error 6 instead of wrapping round to -32768.
int16_t to16(int32_t v) {
    if (v < INT16_MIN || v > INT16_MAX)
        throw platform::VbError(6, "cls_VideoFile_handler", "Overflow");
    return static_cast<int16_t>(v);
}

}  // namespace

// --- dog race ----------------------------------------------------------------------

std::string cls_VideoFile_handler::Hond_event() {
    return doc().Hond_event();
}
void cls_VideoFile_handler::Hond_event(const std::string& v) {
    doc().Hond_event(v);
}
std::string cls_VideoFile_handler::Hond_Heat_ID() {
    return doc().Hond_Heat_ID();
}
void cls_VideoFile_handler::Hond_Heat_ID(const std::string& v) {
    doc().Hond_Heat_ID(v);
}
std::string cls_VideoFile_handler::Hond_Heat_Name() {
    return doc().Hond_Heat_Name();
}
void cls_VideoFile_handler::Hond_Heat_Name(const std::string& v) {
    doc().Hond_Heat_Name(v);
}
std::string cls_VideoFile_handler::Hond_Heat_Length() {
    return doc().Hond_Heat_Length();
}
void cls_VideoFile_handler::Hond_Heat_Length(const std::string& v) {
    doc().Hond_Heat_Length(v);
}
std::string cls_VideoFile_handler::Hond_start_DateTime() {
    return doc().Hond_start_DateTime();
}
void cls_VideoFile_handler::Hond_start_DateTime(const std::string& v) {
    doc().Hond_start_DateTime(v);
}
int32_t cls_VideoFile_handler::Hond_heat_start_local() {
    return doc().Hond_heat_start_Local_mill();
}
void cls_VideoFile_handler::Hond_heat_start_local(int32_t v) {
    doc().Hond_heat_start_Local_mill(v);
}
int32_t cls_VideoFile_handler::Hond_start_HDMI_events() {
    return doc().Hond_start_HDMI_events();
}
void cls_VideoFile_handler::Hond_start_HDMI_events(int32_t v) {
    doc().Hond_start_HDMI_events(v);
}
// The document hands this time over as text, so the conversion sits inside the trap together with
// the read. A missing element and a failed conversion both end as 0, which a caller can't tell
// from a stored 0.
int32_t cls_VideoFile_handler::Hond_start_PC_mill() {
    return trapped_get<int32_t>("Hond_start_PC_mill", 0, [&] {
        return kw::header::to_int32(doc().Hond_heat_start_PC_mill(), "hond_start_PC_mill");
    });
}
// Stores the number as decimal text, 1500 as "1500", the form the get converts back. Unlike the
// get it has no trap, so a failure reaches the caller.
void cls_VideoFile_handler::Hond_start_PC_mill(int32_t v) {
    doc().Hond_heat_start_PC_mill(std::to_string(v));
}
// A failed read gives empty text, the same answer as an element that is empty. The let below is
// not trapped and passes its failure on.
std::string cls_VideoFile_handler::Hond_box_delay() {
    return trapped_get<std::string>("Hond_Box_delay", "", [&] { return doc().Hond_box_delay(); });
}
void cls_VideoFile_handler::Hond_box_delay(const std::string& v) {
    doc().Hond_box_delay(v);
}
// Both reads share one trap, and the frame is asked before the header. If either throws, text is
// still empty, so a frame value is not returned when the header read fails.
std::string cls_VideoFile_handler::Hond_Goal_compensation() {
    std::string text;
    kw::trapped(avi_place("Hond_Goal_compensation"), [&] {
        // The frame's own compensation counts while the header holds none.
        const int16_t from_frame = dv_or_none().goal_compensation();
        text = doc().Goal_Compensation();
        // strtod gives 0.0 for empty or non-numeric text as well as for "0", so all of these count
        // as no compensation. With 40 from the frame, a header of "0" answers "40" and a header of
        // "12" answers "12". A frame value of zero or less never replaces the header text.
        if (from_frame > 0 && std::strtod(text.c_str(), nullptr) == 0.0)
            text = std::to_string(from_frame);
    });
    return text;
}
// Changes the header value alone. After storing "0" the get answers with the frame's value again
// whenever that is above zero.
void cls_VideoFile_handler::Hond_Goal_compensation(const std::string& v) {
    doc().Goal_Compensation(v);
}
std::string cls_VideoFile_handler::Hond_Split_compensation() {
    return doc().Split_Compensation();
}
void cls_VideoFile_handler::Hond_Split_compensation(const std::string& v) {
    doc().Split_Compensation(v);
}
std::string cls_VideoFile_handler::Hond_Goal_Finish() {
    return doc().Hond_Goal_Finish();
}
void cls_VideoFile_handler::Hond_Goal_Finish(const std::string& v) {
    doc().Hond_Goal_Finish(v);
}
std::string cls_VideoFile_handler::Hond_Goal_Split() {
    return doc().Hond_Goal_Split();
}
void cls_VideoFile_handler::Hond_Goal_Split(const std::string& v) {
    // Only VbError is swallowed; an exception of another type still reaches the caller. A caller
    // that has to know whether the value was stored must read it back.
    try {
        doc().Hond_Goal_Split(v);
    } catch (const platform::VbError&) {
        // This let skips any failure.
    }
}
void cls_VideoFile_handler::Hond_split_firewire_ID(const std::string& v) {
    doc().Hond_split_firewire_ID(v);
}
void cls_VideoFile_handler::Hond_goal_firewire_ID(const std::string& v) {
    doc().Hond_goal_firewire_ID(v);
}
std::string cls_VideoFile_handler::Hond_Dog_name(int16_t box) {
    return doc().Hond_Dog_name(box);
}
void cls_VideoFile_handler::Hond_Dog_name(int16_t box, const std::string& v) {
    doc().Hond_Dog_name(box, v);
}
// split follows the Visual Basic convention in which True is -1. Only exactly -1 passes true to
// the document; 1 or another non-zero value passes false. A trapped failure gives 0.
int32_t cls_VideoFile_handler::Hond_Heat_time(int16_t box, int16_t split) {
    return trapped_get<int32_t>("Hond_Heat_time", 0,
                                [&] { return doc().Hond_Heat_time(box, split == -1); });
}
// Uses the same -1 test as the get. The two must stay alike, or a time stored with split -1 would
// be read back from the other place.
void cls_VideoFile_handler::Hond_Heat_time(int16_t box, int16_t split, int32_t ms) {
    doc().Hond_Heat_time(box, split == -1, ms);
}
int32_t cls_VideoFile_handler::Hond_Heat_Click_Time(int16_t box) {
    return trapped_get<int32_t>("Hond_Heat_Click_Time", 0,
                                [&] { return doc().Hond_Heat_Click_Time(box); });
}
void cls_VideoFile_handler::Hond_Heat_Click_Time(int16_t box, int32_t ms) {
    doc().Hond_Heat_Click_Time(box, ms);
}
// Trapped, so a failure gives frame 0. Hond_split_frame below has no trap and lets the same kind
// of failure through to its caller.
int16_t cls_VideoFile_handler::Hond_heat_frame(int16_t box) {
    return trapped_get<int16_t>("Hond_heat_frame", 0, [&] { return doc().Hond_heat_frame(box); });
}
void cls_VideoFile_handler::Hond_heat_frame(int16_t box, int16_t v) {
    doc().Hond_heat_frame(box, v);
}
int16_t cls_VideoFile_handler::Hond_split_frame(int16_t box) {
    return doc().Hond_split_frame(box);
}
void cls_VideoFile_handler::Hond_split_frame(int16_t box, int16_t v) {
    doc().Hond_split_frame(box, v);
}
bool cls_VideoFile_handler::Hond_dead_heat(int16_t box) {
    return doc().Hond_dead_heat(box);
}
void cls_VideoFile_handler::Hond_dead_heat(int16_t box, bool v) {
    doc().Hond_dead_heat(box, v);
}

// --- golf --------------------------------------------------------------------------

void cls_VideoFile_handler::Update_Player_Comment(int16_t, const std::string& v) {
    // The method's first argument has no name and is not used: whatever number a caller passes,
    // the same single comment is replaced.
    doc().Player_Comment(v);
    Write_XML_Header();
}
std::string cls_VideoFile_handler::Player_Comment() {
    return doc().Player_Comment();
}
std::string cls_VideoFile_handler::Venue() {
    return doc().Venue();
}
void cls_VideoFile_handler::Venue(const std::string& v) {
    doc().Venue(v);
}
std::string cls_VideoFile_handler::Must_print() {
    return doc().Must_print();
}
void cls_VideoFile_handler::Must_print(const std::string& v) {
    doc().Must_print(v);
}
bool cls_VideoFile_handler::Has_weight_data() {
    return doc().Has_weight_data();
}
bool cls_VideoFile_handler::Graded_active() {
    return doc().Graded_active();
}
void cls_VideoFile_handler::Graded_active(bool v) {
    doc().Graded_active(v);
}
std::string cls_VideoFile_handler::Graded_at() {
    return doc().Graded_at();
}
void cls_VideoFile_handler::Graded_at(const std::string& v) {
    doc().Graded_at(v);
}
std::string cls_VideoFile_handler::Grade_top() {
    return doc().Grade_top();
}
void cls_VideoFile_handler::Grade_top(const std::string& v) {
    doc().Grade_top(v);
}
std::string cls_VideoFile_handler::Grade_toe() {
    return doc().Grade_toe();
}
void cls_VideoFile_handler::Grade_toe(const std::string& v) {
    doc().Grade_toe(v);
}
std::string cls_VideoFile_handler::Grade_club() {
    return doc().Grade_club();
}
void cls_VideoFile_handler::Grade_club(const std::string& v) {
    doc().Grade_club(v);
}
std::string cls_VideoFile_handler::Grade_comment() {
    return doc().Grade_comment();
}
void cls_VideoFile_handler::Grade_comment(const std::string& v) {
    doc().Grade_comment(v);
}
std::string cls_VideoFile_handler::Grade_slice() {
    return doc().Grade_slice();
}
void cls_VideoFile_handler::Grade_slice(const std::string& v) {
    doc().Grade_slice(v);
}
std::string cls_VideoFile_handler::Grade_direction() {
    return doc().Grade_direction();
}
void cls_VideoFile_handler::Grade_direction(const std::string& v) {
    doc().Grade_direction(v);
}
int16_t cls_VideoFile_handler::Impact_field() {
    return doc().Impact_field();
}
int16_t cls_VideoFile_handler::Top_field() {
    return doc().Top_field();
}

// Stores the position shown, in the unit that suits the recording: the field for qx1 and qx2, the
// frame for avi. The suffix test is case-sensitive, so "Avi" matches nothing. A position beyond 16
// bits throws in to16, before the document or the header file is touched.
void cls_VideoFile_handler::Set_This_Impact_Frame() {
    const std::string& s = rec_.suffix;
    if (s == "qx1" || s == "qx2")
        doc().Impact_field(to16(pos_.displayed_field));
    else if (s == "avi" || s == "AVI")
        doc().Impact_field(to16(pos_.displayed_frame));
    // Reached for other suffixes too, qx3 among them: the header is then rewritten with the impact
    // field left as it was.
    Write_XML_Header();
}

// The argument counts for the qx suffixes only. With field 120 and frame 60 shown, a qx1 recording
// stores 120 but an avi recording stores 60. Unlike Set_This_Impact_Frame, this one also accepts
// qx3.
void cls_VideoFile_handler::Set_Specific_Impact_Field(int16_t field) {
    const std::string& s = rec_.suffix;
    if (s == "qx1" || s == "qx2" || s == "qx3")
        doc().Impact_field(field);
    else if (s == "avi" || s == "AVI")
        doc().Impact_field(to16(pos_.displayed_frame));
    Write_XML_Header();
}

// Here avi recordings store the argument as well, not the frame shown. An unlisted suffix changes
// nothing but still causes the rewrite.
void cls_VideoFile_handler::Set_Specific_Top_Frame(int16_t field) {
    const std::string& s = rec_.suffix;
    if (s == "qx1" || s == "qx2" || s == "qx3" || s == "avi" || s == "AVI") doc().Top_field(field);
    Write_XML_Header();
}

// This get and the three after it are fixed to index 1; a model held under another index can't be
// reached through them.
float cls_VideoFile_handler::model_size_factor() {
    return static_cast<float>(doc().model_size_factor(1));
}
int16_t cls_VideoFile_handler::model_X_offset() {
    return doc().model_X_offset(1);
}
int16_t cls_VideoFile_handler::model_Y_offset() {
    return doc().model_Y_offset(1);
}
std::string cls_VideoFile_handler::Model_FileName() {
    return doc().Model_FileName(1);
}

// Despite the name, the value stored is the displayed field, not the frame.
// Calculate_Number_of_Fields comes last so that it runs when the new start is already in the
// document. If the let or the rewrite throws, the recount is skipped.
void cls_VideoFile_handler::Set_Start_frame() {
    doc().Selection_start(1, pos_.displayed_field);
    Write_XML_Header();
    Calculate_Number_of_Fields();
}
void cls_VideoFile_handler::Set_End_frame() {
    doc().Selection_end(1, pos_.displayed_field);
    Write_XML_Header();
    Calculate_Number_of_Fields();
}
// Clearing stores 0, so a cleared start looks the same as one set while field 0 was shown. The
// rewrite and recount follow in the same order as when setting it.
void cls_VideoFile_handler::Clear_Start_Frame() {
    doc().Selection_start(1, 0);
    Write_XML_Header();
    Calculate_Number_of_Fields();
}
// Resets the end alone; a start set earlier stays in the document.
void cls_VideoFile_handler::Clear_End_Frame() {
    doc().Selection_end(1, 0);
    Write_XML_Header();
    Calculate_Number_of_Fields();
}

// --- trace descriptions ----------------------------------------------------------------

int32_t cls_VideoFile_handler::Trace_Color(int16_t channel) {
    // Catches the error directly and not through trapped_get, so a missing or unreadable colour
    // gives 0 without a report.
    try {
        return kw::header::to_int32(doc().Trace_Color(channel), "trace_color");
    } catch (const platform::VbError&) {
        return 0;
    }
}
// The colour is kept as decimal text, which the get turns back into a number. Like the lets for
// name, Bezier and thickness, this one rewrites the header on each call, so setting all four for
// one channel writes it four times.
void cls_VideoFile_handler::Trace_Color(int16_t channel, int32_t colour) {
    doc().Trace_Color(channel, std::to_string(colour));
    Write_XML_Header();
}
std::string cls_VideoFile_handler::Trace_Name(int16_t channel) {
    return doc().Trace_Name(channel);
}
void cls_VideoFile_handler::Trace_Name(int16_t channel, const std::string& v) {
    doc().Trace_Name(channel, v);
    Write_XML_Header();
}
bool cls_VideoFile_handler::Trace_Bezier(int16_t channel) {
    return doc().Trace_Bezier(channel);
}
void cls_VideoFile_handler::Trace_Bezier(int16_t channel, bool v) {
    doc().Trace_Bezier(channel, v);
    Write_XML_Header();
}
int16_t cls_VideoFile_handler::Trace_Thickness(int16_t channel) {
    return doc().Trace_Thickness(channel);
}
void cls_VideoFile_handler::Trace_Thickness(int16_t channel, int16_t v) {
    doc().Trace_Thickness(channel, v);
    Write_XML_Header();
}

// --- graph objects and the annotation file ---------------------------------------------

void cls_VideoFile_handler::Save_Graph_object(int16_t n, int16_t type, int16_t layer,
                                              int32_t colour, int16_t line_type, int16_t line_width,
                                              bool filled, int16_t x1, int16_t y1, int16_t x2,
                                              int16_t y2, int16_t x3, int16_t y3, int16_t x4,
                                              int16_t y4) {
    // No header rewrite follows, so a caller can store several objects and then write once. The
    // arguments are in the same order as in Load_Graph_object; as most are int16_t, swapping two
    // of them would compile without complaint.
    doc().Graph_object(n, type, layer, colour, line_type, line_width, filled, x1, y1, x2, y2, x3,
                       y3, x4, y4);
}
// Hands its results back through the references. There is no trap and no fallback here, so a
// failure goes to the caller, who should not rely on the references after one.
void cls_VideoFile_handler::Load_Graph_object(int16_t n, int16_t& type, int16_t& layer,
                                              int32_t& colour, int16_t& line_type,
                                              int16_t& line_width, bool& filled, int16_t& x1,
                                              int16_t& y1, int16_t& x2, int16_t& y2, int16_t& x3,
                                              int16_t& y3, int16_t& x4, int16_t& y4) {
    doc().get_Graph_object(n, type, layer, colour, line_type, line_width, filled, x1, y1, x2, y2,
                           x3, y3, x4, y4);
}
std::string cls_VideoFile_handler::anp_filename() {
    return doc().anp_filename();
}
void cls_VideoFile_handler::anp_filename(const std::string& v) {
    doc().anp_filename(v);
}
// This count and the anp_line calls below are separate: the line number is passed on without being
// compared with the count here.
int16_t cls_VideoFile_handler::anp_file_lines() {
    return doc().anp_numlines();
}
void cls_VideoFile_handler::anp_file_lines(int16_t v) {
    doc().anp_numlines(v);
}
std::string cls_VideoFile_handler::anp_line(int16_t line) {
    return doc().anp_line(line);
}
void cls_VideoFile_handler::anp_line(int16_t line, const std::string& v) {
    doc().anp_line(line, v);
}
