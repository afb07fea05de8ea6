// Field operations of the sibling sections: stream headers, golf, traces and the dog
// race. Same rule as every field: the first node the XPath matches, nothing created.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/text_utils.h"
#include "header/header_text.h"
#include "header/xml_header.h"
#include "platform/vb_error.h"

namespace {

// The // search finds the stream header at whatever depth it sits and picks it by its id
// attribute, so stream 2 and "camera_pos" give //stream_header[@id='2']/camera_pos. The number is
// written plainly, without padding, just as the builders write the id.
std::string stream_path(int16_t s, const char* piece) {
    return "//stream_header[@id='" + std::to_string(s) + "']/" + piece;
}
// Trace ids run from 1 to 10 in a header built by Create_Traces_Record; another number still gives
// a well-formed path, one that matches nothing there.
std::string trace_path(int16_t t, const char* piece) {
    return "//trace[@id='" + std::to_string(t) + "']/" + piece;
}
// Selects a dog's starting box by id, 1 to 8 in a header built by Build_Houndrun.
std::string box_path(int16_t b, const char* piece) {
    return "//box[@id='" + std::to_string(b) + "']/" + piece;
}
// Selects a drawing object by id, 1 to 25 in a header built by Build_Golf.
std::string graph_path(int16_t n, const char* piece) {
    return "//graph_object[@id='" + std::to_string(n) + "']/" + piece;
}

// The selection rectangle's element by its side letter; empty for any other letter.
std::string side_path(int16_t s, const std::string& side) {
    // The letters are compared exactly, so a capital "T" counts as an unknown side and leaves
    // piece null.
    const char* piece = side == "t"   ? "selrect_top"
                        : side == "b" ? "selrect_bottom"
                        : side == "l" ? "selrect_left"
                        : side == "r" ? "selrect_right"
                                      : nullptr;
    // The null test must come first, since stream_path appends piece to a string and a null
    // pointer cannot be appended.
    return piece ? stream_path(s, piece) : std::string();
}

// The value of the longest leading decimal number (point as separator), blanks, tabs
// and line feeds skipped; 0 when the text starts with no number.
double leading_number(const std::string& text) {
    // Collects the accepted characters without their blanks, so "12 3.5x" becomes "123.5" and
    // strtod sees one unbroken number.
    std::string digits;
    bool point = false, any = false;
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    // Leading blanks go before the sign is looked for; blanks after the sign are dropped by the
    // loop, so "- 5" gives -5.
    skip();
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) digits += text[i++];
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
            // Tells a real number from a lone sign or point: "-" and "." leave any false and give
            // 0.
            any = true;
        } else if (c == '.' && !point) {
            // One point is taken; a second one ends the number, so "1.2.3" gives 1.2.
            digits += c;
            point = true;
        } else {
            break;
        }
        // Bounds the work on a very long digit run. Should the collected digits exceed what a
        // double can hold, strtod gives infinity, which the range test in Stream_CameraPos
        // rejects.
        if (digits.size() > 400) break;  // far beyond any value a field can hold
    }
    return any ? std::strtod(digits.c_str(), nullptr) : 0.0;
}

// Whether text reads as a number: blanks around, a sign, digits with at most one point.
bool is_numeric(const std::string& text) {
    // Empty or all-blank text has no first character to find and is not a number.
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    // A non-blank character is known to exist here, so the search from the back succeeds and end
    // lies one past it.
    size_t end = text.find_last_not_of(" \t") + 1;
    if (text[i] == '-' || text[i] == '+') ++i;
    // A digit must turn up somewhere: "5.", ".5" and "-3" pass, while ".", "-", "1e3" and "1 2"
    // fail.
    bool digit = false, point = false;
    for (; i < end; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            digit = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// "f" is false; otherwise the text as a flag word or a number (true unless zero).
bool filled_flag(const std::string& text, const std::string& what) {
    // This is the value Build_Graph_Object stores in a new object, so it is settled before the
    // word and number forms.
    if (text == "f") return false;
    std::string low;
    // Lower-casing makes "True", "TRUE" and "true" equal. The cast to unsigned char is required
    // because tolower is undefined for negative char values, which accented bytes can have.
    for (char c : text) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low == "true") return true;
    if (low == "false") return false;
    // The is_numeric test guards strtod, which by itself would read "12abc" as 12. Here " 0.0 " is
    // false and "-1" is true.
    if (is_numeric(text)) return std::strtod(text.c_str(), nullptr) != 0.0;
    // Reached by empty text and by other words, "t" among them; what carries the field's path into
    // the message.
    throw platform::VbError(13, "Cls_XML_header", "Type mismatch: " + what + " = " + text);
}

}  // namespace

// For fields that a header may lack: the element is looked up first, and when it is absent the
// call does nothing and reports nothing to the caller.
void Cls_XML_header::write_text_if(const std::string& xpath, const std::string& value) {
    if (find(xpath)) write_text(xpath, value);
}

// Reads the flags stored as words. Only the exact text "True" counts, so "f" from a newly built
// section, "t" and "true" all read as false, without an error.
bool Cls_XML_header::read_words_flag(const std::string& xpath) const {
    return read_text(xpath) == "True";
}

// --- stream headers ----------------------------------------------------------------

bool Cls_XML_header::Stream_Active(int16_t s) const {
    // Stream flags use the one-letter form: "t" or "Y" is true and everything else, the word
    // "True" included, is false. Keep the setter on Bool_to_XML_string, which writes "t" or "f".
    return XML_string_to_Bool(read_text(stream_path(s, "b_stream_active")));
}
void Cls_XML_header::Stream_Active(int16_t s, bool v) {
    write_text(stream_path(s, "b_stream_active"), Bool_to_XML_string(v));
}
bool Cls_XML_header::Stream_rotated(int16_t s) const {
    return XML_string_to_Bool(read_text(stream_path(s, "b_stream_rotated")));
}
void Cls_XML_header::Stream_rotated(int16_t s, bool v) {
    write_text(stream_path(s, "b_stream_rotated"), Bool_to_XML_string(v));
}
bool Cls_XML_header::Has_Stream_Header(int16_t s) const {
    // Searches for the record itself rather than a field in it, so a stream header with no
    // children still counts as present.
    return static_cast<bool>(find("//stream_header[@id='" + std::to_string(s) + "']"));
}
std::string Cls_XML_header::Camera_pos(int16_t s) const {
    // Returns the stored text as it is, which is "xxxxx" in a newly built stream header.
    // Stream_CameraPos reads the same element as a number.
    return read_text(stream_path(s, "camera_pos"));
}
void Cls_XML_header::Camera_pos(int16_t s, const std::string& v) {
    write_text(stream_path(s, "camera_pos"), v);
}
int16_t Cls_XML_header::Stream_CameraPos(int16_t s) const {
    const std::string path = stream_path(s, "camera_pos");
    // Unlike the strict integer reads, this accepts text around and after a number: "xxxxx" gives
    // 0 and "12.5 cm" gives 12. In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const double v = std::nearbyint(leading_number(read_text(path)));  // halves to even
    // The test follows the rounding, so 32767.4 is accepted as 32767 while 32767.5 rounds to 32768
    // and raises error 6. It must precede the cast, which is undefined for a value outside the
    // target type.
    if (!(v >= INT16_MIN && v <= INT16_MAX))
        throw platform::VbError(6, "Cls_XML_header", "Overflow: " + path);
    return static_cast<int16_t>(v);
}
void Cls_XML_header::Stream_CameraPos(int16_t s, int16_t v) {
    // Replaces the text that Camera_pos returns, since both pairs share one element.
    write_int(stream_path(s, "camera_pos"), v);
}
int16_t Cls_XML_header::Offset_fields(int16_t s) const {
    return read_i16(stream_path(s, "offset_fields"));
}
void Cls_XML_header::Offset_fields(int16_t s, int16_t v) {
    write_int(stream_path(s, "offset_fields"), v);
}
int32_t Cls_XML_header::Selection_start(int16_t s) const {
    // A VbError from the read, for instance for text that is no integer or a value beyond 32 bits,
    // becomes 0. A caller cannot tell that 0 from a stored "000". Other exception types pass
    // through.
    try {
        return read_i32(stream_path(s, "sel_start"));
    } catch (const platform::VbError&) {
        return 0;
    }
}
void Cls_XML_header::Selection_start(int16_t s, int32_t v) {
    // The fallback belongs to the getter; a failure while writing is not caught here.
    write_int(stream_path(s, "sel_start"), v);
}
int32_t Cls_XML_header::Selection_end(int16_t s) const {
    // Same fallback as Selection_start, so a selection whose two ends are both unreadable comes
    // back as 0 to 0.
    try {
        return read_i32(stream_path(s, "sel_end"));
    } catch (const platform::VbError&) {
        return 0;
    }
}
void Cls_XML_header::Selection_end(int16_t s, int32_t v) {
    write_int(stream_path(s, "sel_end"), v);
}
std::string Cls_XML_header::Model_FileName(int16_t s) const {
    // Gives the placeholder "xxx" until a name is written, so a non-empty result does not prove
    // that a model was chosen.
    return read_text(stream_path(s, "model_filename"));
}
void Cls_XML_header::Model_FileName(int16_t s, const std::string& v) {
    write_text(stream_path(s, "model_filename"), v);
}
int16_t Cls_XML_header::model_size_factor(int16_t s) const {
    // A new stream header stores "000" here, which reads as 0; a caller that divides by the factor
    // has to deal with that.
    return read_i16(stream_path(s, "model_size_factor"));
}
void Cls_XML_header::model_size_factor(int16_t s, int16_t v) {
    write_int(stream_path(s, "model_size_factor"), v);
}
int16_t Cls_XML_header::model_X_offset(int16_t s) const {
    return read_i16(stream_path(s, "model_x_offset"));
}
void Cls_XML_header::model_X_offset(int16_t s, int16_t v) {
    write_int(stream_path(s, "model_x_offset"), v);
}
int16_t Cls_XML_header::model_Y_offset(int16_t s) const {
    return read_i16(stream_path(s, "model_y_offset"));
}
void Cls_XML_header::model_Y_offset(int16_t s, int16_t v) {
    write_int(stream_path(s, "model_y_offset"), v);
}
std::string Cls_XML_header::Camera_ID(int16_t s) const {
    // Stream numbers outside 1 to 3 give empty text before any search, even if the header holds a
    // record with such an id.
    if (s < 1 || s > 3) return "";
    return read_text(stream_path(s, "camera_ID"));
}
void Cls_XML_header::Camera_ID(int16_t s, const std::string& v) {
    write_text(stream_path(s, "camera_ID"), v);
}
int16_t Cls_XML_header::Selection_Rectangle(int16_t s, const std::string& side) const {
    // The side letter picks one of four elements: stream 1 with "l" reads
    // //stream_header[@id='1']/selrect_left. Callers must pass t, b, l or r in lower case, as any
    // other text yields an empty path.
    return read_i16(side_path(s, side));
}
void Cls_XML_header::Selection_Rectangle(int16_t s, const std::string& side, int16_t v) {
    write_int(side_path(s, side), v);
}
void Cls_XML_header::Let_Selection_rectangle(int16_t s, const std::string& side, int16_t v) {
    // Writes the same element as the three-argument Selection_Rectangle, so a change to how sides
    // are mapped belongs in side_path, where both pick it up.
    write_int(side_path(s, side), v);
}

// --- golf --------------------------------------------------------------------------

std::string Cls_XML_header::Player_name() const {
    // The path names no parent, so the first player_name anywhere in the document is the one used.
    return read_text("//player_name");
}
void Cls_XML_header::Player_name(const std::string& v) {
    write_text("//player_name", v);
}
std::string Cls_XML_header::Player_Comment() const {
    return read_text("//player_comment");
}
void Cls_XML_header::Player_Comment(const std::string& v) {
    write_text("//player_comment", v);
}
std::string Cls_XML_header::Venue() const {
    return read_text("//venue_name");
}
void Cls_XML_header::Venue(const std::string& v) {
    write_text("//venue_name", v);
}
int16_t Cls_XML_header::Impact_field() const {
    // With no valid header loaded the result is 0 and no read is tried. Since a new golf section
    // stores "000", 0 can also mean that no field was set.
    return valid_ ? read_i16("//golf/impact_field") : 0;
}
void Cls_XML_header::Impact_field(int16_t v) {
    write_int("//golf/impact_field", v);
}
int16_t Cls_XML_header::Top_field() const {
    return valid_ ? read_i16("//golf/top_field") : 0;
}
void Cls_XML_header::Top_field(int16_t v) {
    write_int("//golf/top_field", v);
}
std::string Cls_XML_header::Must_print() const {
    // Handed over as one unparsed text; a new golf section holds "0,1,2,3,4,5". Without a valid
    // header it is empty.
    return valid_ ? read_text("//golf/must_print") : std::string();
}
void Cls_XML_header::Must_print(const std::string& v) {
    write_text("//golf/must_print", v);
}
bool Cls_XML_header::Has_weight_data() const {
    return read_words_flag("//b_has_weightdata");
}
void Cls_XML_header::Has_weight_data(bool v) {
    // The getter looks for the word "True", so this goes through Bool_To_Text. The "t" of
    // Bool_to_XML_string would read back as false.
    write_text("//b_has_weightdata", Bool_To_Text(v));
}
int16_t Cls_XML_header::trimmed_Start_Field() const {
    return read_i16("//golf/trimmed_start_field");
}
void Cls_XML_header::trimmed_Start_Field(int16_t v) {
    write_int("//golf/trimmed_start_field", v);
}
int16_t Cls_XML_header::trimmed_End_Field() const {
    return read_i16("//golf/trimmed_end_field");
}
void Cls_XML_header::trimmed_End_Field(int16_t v) {
    write_int("//golf/trimmed_end_field", v);
}
std::string Cls_XML_header::Graded_at() const {
    // A new grade record holds a single blank here, so a test for empty text does not recognise an
    // ungraded recording.
    return read_text("//graded_at");
}
void Cls_XML_header::Graded_at(const std::string& v) {
    write_text("//graded_at", v);
}
bool Cls_XML_header::Graded_active() const {
    return read_words_flag("//b_grade_active");
}
void Cls_XML_header::Graded_active(bool v) {
    // Uses the word form for the same reason as Has_weight_data: read_words_flag does not accept
    // "t".
    write_text("//b_grade_active", Bool_To_Text(v));
}
std::string Cls_XML_header::Grade_slice() const {
    // Grades are kept as text, "99" in a new record. Slice and direction pass an empty fallback to
    // the read, which the other grade getters do not.
    return read_text_or("//slice_grade", "");
}
void Cls_XML_header::Grade_slice(const std::string& v) {
    write_text("//slice_grade", v);
}
std::string Cls_XML_header::Grade_direction() const {
    return read_text_or("//direction_grade", "");
}
void Cls_XML_header::Grade_direction(const std::string& v) {
    write_text("//direction_grade", v);
}
std::string Cls_XML_header::Grade_top() const {
    return read_text("//top_grade");
}
void Cls_XML_header::Grade_top(const std::string& v) {
    write_text("//top_grade", v);
}
std::string Cls_XML_header::Grade_toe() const {
    return read_text("//toe_grade");
}
void Cls_XML_header::Grade_toe(const std::string& v) {
    write_text("//toe_grade", v);
}
std::string Cls_XML_header::Grade_club() const {
    return read_text("//club_used");
}
void Cls_XML_header::Grade_club(const std::string& v) {
    write_text("//club_used", v);
}
std::string Cls_XML_header::Grade_comment() const {
    return read_text("//grade_comment");
}
void Cls_XML_header::Grade_comment(const std::string& v) {
    write_text("//grade_comment", v);
}
std::string Cls_XML_header::anp_filename() const {
    return read_text("//anp_file_name");
}
void Cls_XML_header::anp_filename(const std::string& v) {
    write_text("//anp_file_name", v);
}
int16_t Cls_XML_header::anp_numlines() const {
    // Holds the number of lines as its own field; writing an anp_line does not update it, so the
    // caller keeps the two in step.
    return read_i16("//anp_file_lines");
}
void Cls_XML_header::anp_numlines(int16_t v) {
    write_int("//anp_file_lines", v);
}
std::string Cls_XML_header::anp_line(int16_t line) const {
    return read_text("//anp_line[@id='" + std::to_string(line) + "']");
}
void Cls_XML_header::anp_line(int16_t line, const std::string& v) {
    write_text("//anp_line[@id='" + std::to_string(line) + "']", v);
}

void Cls_XML_header::Graph_object(int16_t n, int16_t type, int16_t layer, int32_t colour,
                                  int16_t line_type, int16_t line_width, bool filled, int16_t x1,
                                  int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                                  int16_t x4, int16_t y4) {
    // The object must already exist, as setters create nothing. Each value is a separate write, so
    // an exception part way leaves the earlier values changed.
    write_int(graph_path(n, "obj_type"), type);
    write_int(graph_path(n, "layer"), layer);
    write_text(graph_path(n, "filled"), Bool_To_Text(filled));
    write_int(graph_path(n, "color"), colour);
    write_int(graph_path(n, "linetype"), line_type);
    write_int(graph_path(n, "linewidth"), line_width);
    // Names and values are paired by position, so both arrays must keep the same order: index 2 is
    // "x2" with x2, index 3 is "y2" with y2.
    const char* names[] = {"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"};
    const int16_t values[] = {x1, y1, x2, y2, x3, y3, x4, y4};
    for (int i = 0; i < 8; ++i) write_int(graph_path(n, names[i]), values[i]);
}

void Cls_XML_header::get_Graph_object(int16_t n, int16_t& type, int16_t& layer, int32_t& colour,
                                      int16_t& line_type, int16_t& line_width, bool& filled,
                                      int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2,
                                      int16_t& x3, int16_t& y3, int16_t& x4, int16_t& y4) const {
    // The results are assigned one by one as they are read. If a later field raises an error, the
    // earlier arguments already hold new values, so a caller should not use them after a failure.
    type = read_i16(graph_path(n, "obj_type"));
    layer = read_i16(graph_path(n, "layer"));
    // Kept in a variable because it serves twice, as the path to read and as the field's name in a
    // type mismatch error.
    const std::string fpath = graph_path(n, "filled");
    filled = filled_flag(read_text(fpath), fpath);
    // The colour needs the 32-bit read; a value above 32767 would overflow the 16-bit one used for
    // the other numbers.
    colour = read_i32(graph_path(n, "color"));
    line_type = read_i16(graph_path(n, "linetype"));
    line_width = read_i16(graph_path(n, "linewidth"));
    const char* names[] = {"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"};
    // Must stay in the order of names, and of the arrays in Graph_object, or coordinates would be
    // swapped between writing and reading.
    int16_t* out[] = {&x1, &y1, &x2, &y2, &x3, &y3, &x4, &y4};
    for (int i = 0; i < 8; ++i) *out[i] = read_i16(graph_path(n, names[i]));
}

// --- traces ------------------------------------------------------------------------

std::string Cls_XML_header::Trace_Name(int16_t t) const {
    return read_text_or(trace_path(t, "trace_name"), "");
}
void Cls_XML_header::Trace_Name(int16_t t, const std::string& v) {
    write_text(trace_path(t, "trace_name"), v);
}
std::string Cls_XML_header::Trace_Color(int16_t t) const {
    return read_text_or(trace_path(t, "trace_color"), "");
}
void Cls_XML_header::Trace_Color(int16_t t, const std::string& v) {
    // A trace record without a colour element is left untouched, and the value is dropped
    // silently.
    write_text_if(trace_path(t, "trace_color"), v);
}
bool Cls_XML_header::Trace_Bezier(int16_t t) const {
    // The "f" of a new trace reads as false, as does the empty fallback; only the exact word
    // "True" gives true.
    return read_text_or(trace_path(t, "trace_bezier"), "") == "True";
}
void Cls_XML_header::Trace_Bezier(int16_t t, bool v) {
    write_text(trace_path(t, "trace_bezier"), Bool_To_Text(v));
}
int16_t Cls_XML_header::Trace_Thickness(int16_t t) const {
    // An unreadable thickness becomes 0, whereas a new trace stores "1", so drawing code should be
    // ready for 0.
    try {
        return read_i16(trace_path(t, "trace_thickness"));
    } catch (const platform::VbError&) {
        return 0;
    }
}
void Cls_XML_header::Trace_Thickness(int16_t t, int16_t v) {
    // write_text_if takes text, hence the conversion here instead of a call to write_int.
    write_text_if(trace_path(t, "trace_thickness"), std::to_string(v));
}

// --- dog race ----------------------------------------------------------------------

std::string Cls_XML_header::Hond_event() const {
    // Until an event is written this returns the placeholder "Hond event name", not empty text.
    return read_text("//hond_event");
}
void Cls_XML_header::Hond_event(const std::string& v) {
    write_text("//hond_event", v);
}
std::string Cls_XML_header::Hond_Heat_ID() const {
    return read_text("//hond_heat_ID");
}
void Cls_XML_header::Hond_Heat_ID(const std::string& v) {
    write_text("//hond_heat_ID", v);
}
std::string Cls_XML_header::Hond_Heat_Name() const {
    return read_text("//hond_heat_name");
}
void Cls_XML_header::Hond_Heat_Name(const std::string& v) {
    write_text("//hond_heat_name", v);
}
std::string Cls_XML_header::Hond_Heat_Length() const {
    return read_text_or("//hond_heat_length", "");
}
void Cls_XML_header::Hond_Heat_Length(const std::string& v) {
    write_text("//hond_heat_length", v);
}
std::string Cls_XML_header::Hond_Goal_Finish() const {
    return read_text("//hond_goal_finish");
}
void Cls_XML_header::Hond_Goal_Finish(const std::string& v) {
    write_text_if("//hond_goal_finish", v);
}
std::string Cls_XML_header::Hond_Goal_Split() const {
    return read_text("//hond_goal_split");
}
void Cls_XML_header::Hond_Goal_Split(const std::string& v) {
    write_text_if("//hond_goal_split", v);
}
std::string Cls_XML_header::Hond_start_DateTime() const {
    return read_text("//hond_start_datetime");
}
void Cls_XML_header::Hond_start_DateTime(const std::string& v) {
    write_text("//hond_start_datetime", v);
}
int32_t Cls_XML_header::Hond_heat_start_Local_mill() const {
    // Needs an earlier write: Build_Houndrun fills this element with its own name, which is no
    // integer and raises error 13 when read as one.
    return read_i32("//hond_start_local_mill");
}
void Cls_XML_header::Hond_heat_start_Local_mill(int32_t v) {
    write_int("//hond_start_local_mill", v);
}
std::string Cls_XML_header::Hond_heat_start_PC_mill() const {
    // Read as text, so before the first write the element's own name comes back instead of an
    // error.
    return read_text("//hond_start_PC_mill");
}
void Cls_XML_header::Hond_heat_start_PC_mill(const std::string& v) {
    write_text("//hond_start_PC_mill", v);
}
int32_t Cls_XML_header::Hond_start_HDMI_events() const {
    // Holds its own name until written, so the same order applies as for the local start time:
    // write first, then read.
    return read_i32("//hond_start_HDMI_events");
}
void Cls_XML_header::Hond_start_HDMI_events(int32_t v) {
    write_int("//hond_start_HDMI_events", v);
}
std::string Cls_XML_header::Goal_Compensation() const {
    const std::string text = read_text_or("//hond_goal_time_offset", "0");
    // Numeric text is returned unchanged, so the initial "0000" stays "0000" and does not become
    // "0". Text such as "1,5" or "abc" gives "0", which lets callers convert the result without a
    // check of their own.
    return is_numeric(text) ? text : "0";
}
void Cls_XML_header::Goal_Compensation(const std::string& v) {
    write_text("//hond_goal_time_offset", v);
}
std::string Cls_XML_header::Split_Compensation() const {
    const std::string text = read_text_or("//hond_split_time_offset", "0");
    // Same rule as Goal_Compensation, applied to the split time; keep the two alike.
    return is_numeric(text) ? text : "0";
}
void Cls_XML_header::Split_Compensation(const std::string& v) {
    write_text("//hond_split_time_offset", v);
}
std::string Cls_XML_header::Hond_box_delay() const {
    // No numeric check here, unlike the two compensations: text that is not a number reaches the
    // caller as stored.
    return read_text_or("//hond_box_delay", "0");
}
void Cls_XML_header::Hond_box_delay(const std::string& v) {
    write_text_if("//hond_box_delay", v);
}
void Cls_XML_header::Hond_split_firewire_ID(const std::string& v) {
    write_text("//hond_split_firewire_ID", v);
}
void Cls_XML_header::Hond_goal_firewire_ID(const std::string& v) {
    write_text("//hond_goal_firewire_ID", v);
}
void Cls_XML_header::Hond_ph_serial(const std::string& v) {
    write_text("//hond_ph_serial", v);
}
std::string Cls_XML_header::Hond_Dog_name(int16_t b) const {
    return read_text(box_path(b, "dog_name"));
}
void Cls_XML_header::Hond_Dog_name(int16_t b, const std::string& v) {
    write_text(box_path(b, "dog_name"), v);
}
int32_t Cls_XML_header::Hond_Heat_time(int16_t b, bool split) const {
    // The flag chooses between two elements of the same box: box 3 with split true reads
    // //box[@id='3']/dog_split_time.
    return read_i32(box_path(b, split ? "dog_split_time" : "dog_heat_time"));
}
void Cls_XML_header::Hond_Heat_time(int16_t b, bool split, int32_t v) {
    // Must choose the element by the same rule as the getter, or split and finish times would be
    // exchanged.
    write_int(box_path(b, split ? "dog_split_time" : "dog_heat_time"), v);
}
int32_t Cls_XML_header::Hond_Heat_Click_Time(int16_t b) const {
    // A failed read gives 0, the same result as the initial "000000", so 0 means that no usable
    // click time is stored.
    try {
        return read_i32(box_path(b, "dog_heat_click_time"));
    } catch (const platform::VbError&) {
        return 0;
    }
}
void Cls_XML_header::Hond_Heat_Click_Time(int16_t b, int32_t v) {
    // Nothing is stored when the box has no click time element, and a later read does not reveal
    // that the value was dropped.
    write_text_if(box_path(b, "dog_heat_click_time"), std::to_string(v));
}
int16_t Cls_XML_header::Hond_heat_frame(int16_t b) const {
    // Frame numbers are read as 16-bit values, so a stored number above 32767 raises error 6.
    return read_i16(box_path(b, "dog_heat_frame"));
}
void Cls_XML_header::Hond_heat_frame(int16_t b, int16_t v) {
    write_int(box_path(b, "dog_heat_frame"), v);
}
int16_t Cls_XML_header::Hond_split_frame(int16_t b) const {
    return read_i16(box_path(b, "dog_split_frame"));
}
void Cls_XML_header::Hond_split_frame(int16_t b, int16_t v) {
    write_int(box_path(b, "dog_split_frame"), v);
}
bool Cls_XML_header::Hond_dead_heat(int16_t b) const {
    // The initial "f" and the empty fallback both read as false.
    return read_text_or(box_path(b, "dog_dead_heat"), "") == "True";
}
void Cls_XML_header::Hond_dead_heat(int16_t b, bool v) {
    write_text_if(box_path(b, "dog_dead_heat"), Bool_To_Text(v));
}
