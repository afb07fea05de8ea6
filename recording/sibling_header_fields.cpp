// Typed access to the header sections of the sibling products (dog race, golf), the
// stream model fields, the trace descriptions and the graph objects.
#include "recording/sibling_header_fields.h"

#include "core/error_trap.h"
#include "header/header_text.h"
#include "platform/vb_error.h"

namespace {

// Builds the place text given to kw::trapped, such as "Hond_heat_frame of Class Module
// cls_AVI_handler". The module name is fixed here and is not this class's name.
std::string avi_place(const char* procedure) {
    return std::string(procedure) + " of Class Module cls_AVI_handler";
}

// A get that reports its failure (as built) and answers fallback.
template <class T, class Body>
T trapped_get(const char* procedure, T fallback, Body&& body) {
    // The result starts as the fallback and is assigned only after body has returned. A failure
    // that kw::trapped handles therefore leaves the fallback whole, never a partly computed value.
    T result = fallback;
    kw::trapped(avi_place(procedure), [&] { result = body(); });
    return result;
}

}  // namespace

namespace kw::rec {

// --- dog race ----------------------------------------------------------------------

std::string SiblingHeaderFields::Hond_event() {
    // Gets written like this one have no trap: a failure in the document goes straight to the
    // caller, who must be ready for it. The gets that use trapped_get differ in just that respect.
    return header().Hond_event();
}
void SiblingHeaderFields::Hond_event(const std::string& v) {
    // The document is changed in memory. Several fields can be set this way before the caller
    // writes the header once.
    header().Hond_event(v);
}
std::string SiblingHeaderFields::Hond_Heat_ID() {
    return header().Hond_Heat_ID();
}
void SiblingHeaderFields::Hond_Heat_ID(const std::string& v) {
    header().Hond_Heat_ID(v);
}
std::string SiblingHeaderFields::Hond_Heat_Name() {
    return header().Hond_Heat_Name();
}
void SiblingHeaderFields::Hond_Heat_Name(const std::string& v) {
    header().Hond_Heat_Name(v);
}
std::string SiblingHeaderFields::Hond_Heat_Length() {
    return header().Hond_Heat_Length();
}
void SiblingHeaderFields::Hond_Heat_Length(const std::string& v) {
    header().Hond_Heat_Length(v);
}
std::string SiblingHeaderFields::Hond_start_DateTime() {
    return header().Hond_start_DateTime();
}
void SiblingHeaderFields::Hond_start_DateTime(const std::string& v) {
    header().Hond_start_DateTime(v);
}
int32_t SiblingHeaderFields::Hond_heat_start_local() {
    // The document's name for this field differs from the one offered here, so a search for either
    // name alone misses half of the path.
    return header().Hond_heat_start_Local_mill();
}
void SiblingHeaderFields::Hond_heat_start_local(int32_t v) {
    header().Hond_heat_start_Local_mill(v);
}
int32_t SiblingHeaderFields::Hond_start_HDMI_events() {
    return header().Hond_start_HDMI_events();
}
void SiblingHeaderFields::Hond_start_HDMI_events(int32_t v) {
    header().Hond_start_HDMI_events(v);
}
int32_t SiblingHeaderFields::Hond_start_PC_mill() {
    // The document keeps this time as text. The conversion is done inside the trapped body, so
    // text that is no valid number is handled like a failed read and gives 0.
    return trapped_get<int32_t>("Hond_start_PC_mill", 0, [&] {
        return kw::header::to_int32(header().Hond_heat_start_PC_mill(), "hond_start_PC_mill");
    });
}
void SiblingHeaderFields::Hond_start_PC_mill(int32_t v) {
    // Stored as decimal text to match the get above: 45000 is kept as "45000" and read back
    // through to_int32. A failure here is not trapped.
    header().Hond_heat_start_PC_mill(std::to_string(v));
}
std::string SiblingHeaderFields::Hond_box_delay() {
    // The empty fallback stands for a failed read. The "0" of a missing field is the document's
    // own answer and passes through unchanged, so callers can meet either. The place text spells
    // the name with a capital B, unlike the method.
    return trapped_get<std::string>("Hond_Box_delay", "",
                                    [&] { return header().Hond_box_delay(); });
}
void SiblingHeaderFields::Hond_box_delay(const std::string& v) {
    header().Hond_box_delay(v);
}
std::string SiblingHeaderFields::Hond_Split_compensation() {
    // The document calls this field Split_Compensation, without the prefix used here.
    return header().Split_Compensation();
}
void SiblingHeaderFields::Hond_Split_compensation(const std::string& v) {
    header().Split_Compensation(v);
}
std::string SiblingHeaderFields::Hond_Goal_Finish() {
    return header().Hond_Goal_Finish();
}
void SiblingHeaderFields::Hond_Goal_Finish(const std::string& v) {
    header().Hond_Goal_Finish(v);
}
std::string SiblingHeaderFields::Hond_Goal_Split() {
    return header().Hond_Goal_Split();
}
void SiblingHeaderFields::Hond_Goal_Split(const std::string& v) {
    try {
        header().Hond_Goal_Split(v);
    } catch (const platform::VbError&) {
        // This let skips any failure.
    }
}
void SiblingHeaderFields::Hond_split_firewire_ID(const std::string& v) {
    // This field and the next can be set through this class but not read back through it.
    header().Hond_split_firewire_ID(v);
}
void SiblingHeaderFields::Hond_goal_firewire_ID(const std::string& v) {
    header().Hond_goal_firewire_ID(v);
}
std::string SiblingHeaderFields::Hond_Dog_name(int16_t box) {
    return header().Hond_Dog_name(box);
}
void SiblingHeaderFields::Hond_Dog_name(int16_t box, const std::string& v) {
    header().Hond_Dog_name(box, v);
}
int32_t SiblingHeaderFields::Hond_Heat_time(int16_t box, int16_t split) {
    // The split flag follows Visual Basic, where True is -1. The comparison turns -1 into true and
    // everything else into false, so a caller passing 1 for true gets the finish time, not the
    // split time.
    return trapped_get<int32_t>("Hond_Heat_time", 0,
                                [&] { return header().Hond_Heat_time(box, split == -1); });
}
void SiblingHeaderFields::Hond_Heat_time(int16_t box, int16_t split, int32_t ms) {
    // The flag is decoded exactly as in the get, so a time stored with split -1 is read back with
    // split -1. Both places must change together.
    header().Hond_Heat_time(box, split == -1, ms);
}
int32_t SiblingHeaderFields::Hond_Heat_Click_Time(int16_t box) {
    // The answer 0 can mean a stored time of 0 or a failure that was trapped, and the caller
    // cannot tell them apart from the value.
    return trapped_get<int32_t>("Hond_Heat_Click_Time", 0,
                                [&] { return header().Hond_Heat_Click_Time(box); });
}
void SiblingHeaderFields::Hond_Heat_Click_Time(int16_t box, int32_t ms) {
    header().Hond_Heat_Click_Time(box, ms);
}
int16_t SiblingHeaderFields::Hond_heat_frame(int16_t box) {
    // This read is trapped and falls back to 0, whereas Hond_split_frame below lets its failure
    // through. Code that reads both for a box must allow for that difference.
    return trapped_get<int16_t>("Hond_heat_frame", 0,
                                [&] { return header().Hond_heat_frame(box); });
}
void SiblingHeaderFields::Hond_heat_frame(int16_t box, int16_t v) {
    header().Hond_heat_frame(box, v);
}
int16_t SiblingHeaderFields::Hond_split_frame(int16_t box) {
    return header().Hond_split_frame(box);
}
void SiblingHeaderFields::Hond_split_frame(int16_t box, int16_t v) {
    header().Hond_split_frame(box, v);
}
bool SiblingHeaderFields::Hond_dead_heat(int16_t box) {
    return header().Hond_dead_heat(box);
}
void SiblingHeaderFields::Hond_dead_heat(int16_t box, bool v) {
    header().Hond_dead_heat(box, v);
}

// --- golf --------------------------------------------------------------------------

void SiblingHeaderFields::Update_Player_Comment(int16_t, const std::string& v) {
    // The first parameter is ignored, so the comment is the same one for whatever number is
    // passed. The document is changed before the write, since the write is what carries the new
    // text into the recording.
    header().Player_Comment(v);
    Write_XML_Header();
}
std::string SiblingHeaderFields::Player_Comment() {
    return header().Player_Comment();
}
std::string SiblingHeaderFields::Venue() {
    return header().Venue();
}
void SiblingHeaderFields::Venue(const std::string& v) {
    header().Venue(v);
}
std::string SiblingHeaderFields::Must_print() {
    return header().Must_print();
}
void SiblingHeaderFields::Must_print(const std::string& v) {
    header().Must_print(v);
}
bool SiblingHeaderFields::Has_weight_data() {
    // Offered as a read alone; this class has no let for it.
    return header().Has_weight_data();
}
bool SiblingHeaderFields::Graded_active() {
    // The grading flag and the grading texts below are separate fields. Setting one leaves the
    // others alone here, so a caller that clears the flag must clear the texts itself if they
    // should go too.
    return header().Graded_active();
}
void SiblingHeaderFields::Graded_active(bool v) {
    header().Graded_active(v);
}
std::string SiblingHeaderFields::Graded_at() {
    return header().Graded_at();
}
void SiblingHeaderFields::Graded_at(const std::string& v) {
    header().Graded_at(v);
}
std::string SiblingHeaderFields::Grade_top() {
    return header().Grade_top();
}
void SiblingHeaderFields::Grade_top(const std::string& v) {
    header().Grade_top(v);
}
std::string SiblingHeaderFields::Grade_toe() {
    return header().Grade_toe();
}
void SiblingHeaderFields::Grade_toe(const std::string& v) {
    header().Grade_toe(v);
}
std::string SiblingHeaderFields::Grade_club() {
    return header().Grade_club();
}
void SiblingHeaderFields::Grade_club(const std::string& v) {
    header().Grade_club(v);
}
std::string SiblingHeaderFields::Grade_comment() {
    return header().Grade_comment();
}
void SiblingHeaderFields::Grade_comment(const std::string& v) {
    header().Grade_comment(v);
}
std::string SiblingHeaderFields::Grade_slice() {
    return header().Grade_slice();
}
void SiblingHeaderFields::Grade_slice(const std::string& v) {
    header().Grade_slice(v);
}
std::string SiblingHeaderFields::Grade_direction() {
    return header().Grade_direction();
}
void SiblingHeaderFields::Grade_direction(const std::string& v) {
    header().Grade_direction(v);
}
int16_t SiblingHeaderFields::Impact_field() {
    return header().Impact_field();
}
int16_t SiblingHeaderFields::Top_field() {
    return header().Top_field();
}

float SiblingHeaderFields::model_size_factor() {
    // The document numbers its models, and this class reads number 1 throughout: size factor,
    // offsets and file name all belong to that same model. The cast to float may round the factor.
    return static_cast<float>(header().model_size_factor(1));
}
int16_t SiblingHeaderFields::model_X_offset() {
    return header().model_X_offset(1);
}
int16_t SiblingHeaderFields::model_Y_offset() {
    return header().model_Y_offset(1);
}
std::string SiblingHeaderFields::Model_FileName() {
    return header().Model_FileName(1);
}

// --- trace descriptions ----------------------------------------------------------------

int32_t SiblingHeaderFields::Trace_Color(int16_t channel) {
    try {
        // Both the read and the conversion from text lie inside the try, so a missing field and an
        // unreadable number alike give 0. Unlike trapped_get, this reports nothing. A stored
        // colour of 0 looks the same to the caller.
        return kw::header::to_int32(header().Trace_Color(channel), "trace_color");
    } catch (const platform::VbError&) {
        return 0;
    }
}
void SiblingHeaderFields::Trace_Color(int16_t channel, int32_t colour) {
    // The colour is stored as decimal text, so 255 becomes "255", the form the get converts back.
    // If the document refuses the value, the exception leaves before the write and the file is not
    // touched.
    header().Trace_Color(channel, std::to_string(colour));
    Write_XML_Header();
}
std::string SiblingHeaderFields::Trace_Name(int16_t channel) {
    return header().Trace_Name(channel);
}
void SiblingHeaderFields::Trace_Name(int16_t channel, const std::string& v) {
    header().Trace_Name(channel, v);
    // Each of the four trace lets writes the header itself. Setting colour, name, curve and
    // thickness of one channel therefore causes four writes, and a failure between them leaves the
    // earlier changes in the file.
    Write_XML_Header();
}
bool SiblingHeaderFields::Trace_Bezier(int16_t channel) {
    return header().Trace_Bezier(channel);
}
void SiblingHeaderFields::Trace_Bezier(int16_t channel, bool v) {
    header().Trace_Bezier(channel, v);
    Write_XML_Header();
}
int16_t SiblingHeaderFields::Trace_Thickness(int16_t channel) {
    return header().Trace_Thickness(channel);
}
void SiblingHeaderFields::Trace_Thickness(int16_t channel, int16_t v) {
    header().Trace_Thickness(channel, v);
    Write_XML_Header();
}

// --- graph objects and the annotation file ---------------------------------------------

void SiblingHeaderFields::Save_Graph_object(int16_t n, int16_t type, int16_t layer, int32_t colour,
                                            int16_t line_type, int16_t line_width, bool filled,
                                            int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                            int16_t x3, int16_t y3, int16_t x4, int16_t y4) {
    // The object goes into the document alone, so a caller can save a whole series and then write
    // the header once. The coordinates are neighbouring int16_t values in x, y pairs; two swapped
    // arguments would still compile, so keep this order equal to that of the get.
    header().Graph_object(n, type, layer, colour, line_type, line_width, filled, x1, y1, x2, y2, x3,
                          y3, x4, y4);
}
void SiblingHeaderFields::Load_Graph_object(int16_t n, int16_t& type, int16_t& layer,
                                            int32_t& colour, int16_t& line_type,
                                            int16_t& line_width, bool& filled, int16_t& x1,
                                            int16_t& y1, int16_t& x2, int16_t& y2, int16_t& x3,
                                            int16_t& y3, int16_t& x4, int16_t& y4) {
    // The results come back through the reference parameters, in the same order in which
    // Save_Graph_object takes them. If the document throws, the caller should not rely on what
    // they hold.
    header().get_Graph_object(n, type, layer, colour, line_type, line_width, filled, x1, y1, x2, y2,
                              x3, y3, x4, y4);
}
std::string SiblingHeaderFields::anp_filename() {
    return header().anp_filename();
}
void SiblingHeaderFields::anp_filename(const std::string& v) {
    header().anp_filename(v);
}
int16_t SiblingHeaderFields::anp_file_lines() {
    // The document's name for the line count is anp_numlines.
    return header().anp_numlines();
}
void SiblingHeaderFields::anp_file_lines(int16_t v) {
    // Passes on the count alone; the texts are given one at a time through anp_line, so the caller
    // has to keep the count and the lines in step.
    header().anp_numlines(v);
}
std::string SiblingHeaderFields::anp_line(int16_t line) {
    return header().anp_line(line);
}
void SiblingHeaderFields::anp_line(int16_t line, const std::string& v) {
    // The line number is handed on without a range check here, and the file keeps its old text
    // until the header is written.
    header().anp_line(line, v);
}

}  // namespace kw::rec
