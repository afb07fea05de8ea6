// Typed access to the recording header's fields. Lets change the document only, except
// those that rewrite the header at once; a missing element raises the header's error,
// which the caller reports.
#include <cstdlib>

#include "core/error_trap.h"
#include "core/time_utils.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

// Checked narrowing to 16 bits. The what text becomes the source of the error, so an X position of
// 40000 raises error 6 from "LaneX", while -32768 and 32767 still pass.
int16_t narrow16(int32_t v, const char* what) {
    if (v < INT16_MIN || v > INT16_MAX) throw platform::VbError(6, what, "Overflow");
    return static_cast<int16_t>(v);
}

}  // namespace

// --- recording, capture and computer fields -------------------------------------------

std::string cls_VideoFile_handler::Creation_date() {
    return doc().Creation_date();
}
void cls_VideoFile_handler::Creation_date(const std::string& v) {
    doc().Creation_date(v);
}
std::string cls_VideoFile_handler::Last_Capture_time() {
    return doc().Last_Capture_time();
}
void cls_VideoFile_handler::Last_Capture_time(const std::string& v) {
    doc().Last_Capture_time(v);
}
std::string cls_VideoFile_handler::Computer_name() {
    return doc().Comp_Name();
}
std::string cls_VideoFile_handler::Computer_CPUInfo() {
    return doc().Comp_CPUInfo();
}
std::string cls_VideoFile_handler::OS_version() {
    return doc().OS_version();
}
std::string cls_VideoFile_handler::OS_bitness() {
    return doc().Comp_OSbitness();
}
std::string cls_VideoFile_handler::CPU_bitness() {
    return doc().Comp_CPUbitness();
}
std::string cls_VideoFile_handler::Program_ID() {
    return doc().prog_id();
}
std::string cls_VideoFile_handler::Program_Major() {
    return doc().Prog_Major();
}
std::string cls_VideoFile_handler::Program_Minor() {
    return doc().Prog_Minor();
}
std::string cls_VideoFile_handler::Program_Revision() {
    return doc().Prog_Revision();
}
std::string cls_VideoFile_handler::Capture_Info() {
    return doc().Comp_CaptureInfo();
}
void cls_VideoFile_handler::Capture_Info(const std::string& v) {
    doc().Comp_CaptureInfo(v);
}
std::string cls_VideoFile_handler::Capture_source() {
    return doc().Capture_source();
}
void cls_VideoFile_handler::Capture_source(const std::string& v) {
    doc().Capture_source(v);
}
std::string cls_VideoFile_handler::Capture_property() {
    return doc().Capture_property();
}
void cls_VideoFile_handler::Capture_property(const std::string& v) {
    doc().Capture_property(v);
}
std::string cls_VideoFile_handler::Capture_sample_size() {
    return doc().Capture_sample_size();
}
void cls_VideoFile_handler::Capture_sample_size(const std::string& v) {
    doc().Capture_sample_size(v);
}
std::string cls_VideoFile_handler::Phidget_serial() {
    return doc().Phidget_serial();
}
void cls_VideoFile_handler::Phidget_serial(const std::string& v) {
    doc().Phidget_serial(v);
}

// The count is 16 bits wide, so 32767 is the largest a caller can pass. The document is changed
// first because the rewrite has to carry the new count.
void cls_VideoFile_handler::Set_Frames_no(int16_t count) {
    doc().Frames_no(count);
    Write_XML_Header();
}

std::string cls_VideoFile_handler::File_comment1() {
    return doc().File_comment1();
}
void cls_VideoFile_handler::File_comment1(const std::string& v) {
    doc().File_comment1(v);
}

// Passes n on without the range test that the let makes, so an n outside 1 to 5 is left to the
// document to answer.
std::string cls_VideoFile_handler::comment(int16_t n) {
    return doc().comment(n);
}

void cls_VideoFile_handler::comment(int16_t n, const std::string& v) {
    // Refuses a bad number before the document is touched. The error names the element asked for:
    // n = 6 raises error 91 with "file_comment6" at the end of its text.
    if (n < 1 || n > 5)
        throw platform::VbError(
            91, "comment",
            "Object variable or With block variable not set: file_comment" + std::to_string(n));
    doc().comment(n, v);
}

std::string cls_VideoFile_handler::Subject_name() {
    return doc().Subject_name();
}
void cls_VideoFile_handler::Subject_name(const std::string& v) {
    doc().Subject_name(v);
}
std::string cls_VideoFile_handler::SpecApp() {
    return doc().SpecApp();
}

std::string cls_VideoFile_handler::Camera_ID(int16_t stream) {
    return doc().Camera_ID(stream);
}

void cls_VideoFile_handler::Camera_ID(int16_t stream, const std::string& v) {
    doc().Camera_ID(stream, v);
}

// Reads the flag in the header document, while rotated() below asks the open reader. The two can
// differ after the flag has been changed.
bool cls_VideoFile_handler::RGB_Rotated() {
    return doc().RGB_Rotated();
}

// Answers from the reader, not from the document. The test is for lower-case "avi" only; an "AVI"
// suffix goes on to the reader test.
bool cls_VideoFile_handler::rotated() const {
    if (rec_.suffix == "avi") return false;
    // The pointer is tested first because there may be no reader; the answer is then false.
    return qx_if() && qx_if()->stream1_rotated();
}

// Writes to the header, whereas the get asks the reader, so a new value need not show in rotated()
// straight away. Both paths rewrite the header exactly once: Stream_rotated does it itself, which
// is why the first path returns at once.
void cls_VideoFile_handler::rotated(bool value) {
    // This program's recordings hold no stream header: their turn is the header's own
    // flag, which the reader takes at the opening.
    if (doc().Has_Stream_Header(1)) return Stream_rotated(1, value);
    doc().RGB_Rotated(value);
    Write_XML_Header();
}

bool cls_VideoFile_handler::Stream_rotated(int16_t stream) {
    return doc().Stream_rotated(stream);
}

// Changes the flag of the given stream without testing that the stream has a header; rotated()
// makes that test for stream 1 before coming here.
void cls_VideoFile_handler::Stream_rotated(int16_t stream, bool value) {
    doc().Stream_rotated(stream, value);
    Write_XML_Header();
}

// --- sprint fields ------------------------------------------------------------------------

void cls_VideoFile_handler::Num_Lanes(int16_t count) {
    // Sets the same field as the Lane_count let but leaves the header file alone, which suits a
    // caller that changes several fields before one rewrite.
    doc().Num_Lanes(count);
}
int16_t cls_VideoFile_handler::Lane_count() {
    return doc().Num_Lanes();
}

void cls_VideoFile_handler::Lane_count(int16_t count) {
    doc().Num_Lanes(count);
    Write_XML_Header();
}

int16_t cls_VideoFile_handler::Start_lane() {
    return doc().Start_lane();
}
// Only start lane 0 gives true. Start_lane() gives the number itself.
bool cls_VideoFile_handler::Start_Lane_Zero() {
    return doc().Start_lane() == 0;
}
// Can store only 0 or 1. If the start lane was 3, passing false replaces it with 1, so writing
// back what the get answered does not keep the old number.
void cls_VideoFile_handler::Start_Lane_Zero(bool zero) {
    doc().Start_lane(zero ? 0 : 1);
}
// Takes 32-bit coordinates, but LaneX and LaneY answer in 16 bits. A coordinate above 32767 is not
// refused here; it raises the overflow error when one of those gets reads it back.
void cls_VideoFile_handler::File_Lane_Pos(int16_t lane, int32_t x, int32_t y) {
    doc().Lane_pos(lane, x, y);
}
int16_t cls_VideoFile_handler::LaneX(int16_t lane) {
    return narrow16(doc().Lane_pos_X(lane), "LaneX");
}
int16_t cls_VideoFile_handler::LaneY(int16_t lane) {
    return narrow16(doc().Lane_pos_Y(lane), "LaneY");
}
bool cls_VideoFile_handler::Lanes_Visible() {
    return doc().Lanes_Visible();
}
void cls_VideoFile_handler::Lanes_Visible(bool v) {
    doc().Lanes_Visible(v);
}
bool cls_VideoFile_handler::Lanes_flipped() {
    return doc().Lanes_flipped();
}
void cls_VideoFile_handler::Lanes_flipped(bool v) {
    doc().Lanes_flipped(v);
}
bool cls_VideoFile_handler::Lanes_reversed() {
    return doc().Lanes_reversed();
}
void cls_VideoFile_handler::Lanes_reversed(bool v) {
    doc().Lanes_reversed(v);
}
bool cls_VideoFile_handler::Lanes_locked() {
    return doc().Lanes_locked();
}

// Unlike the lets for visible, flipped and reversed lanes, this one rewrites the header at once.
void cls_VideoFile_handler::Lanes_locked(bool v) {
    doc().Lanes_locked(v);
    Write_XML_Header();
}

bool cls_VideoFile_handler::Show_goalline() {
    return doc().Show_goalline();
}
void cls_VideoFile_handler::Show_goalline(bool v) {
    doc().Show_goalline(v);
}

void cls_VideoFile_handler::Get_Goalline(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2) {
    doc().Get_Goalline(x1, y1, x2, y2);
}

// Changes the document alone. Fix_Goal_Line makes the same change and then rewrites the header, so
// this one fits a line that is still being moved.
void cls_VideoFile_handler::Set_Goal_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    doc().Set_Goalline(x1, y1, x2, y2);
}

void cls_VideoFile_handler::Fix_Goal_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    doc().Set_Goalline(x1, y1, x2, y2);
    Write_XML_Header();
}

std::string cls_VideoFile_handler::Event_name() {
    return doc().Event_name();
}

void cls_VideoFile_handler::Event_name(const std::string& v) {
    doc().Event_name(v);
    Write_XML_Header();
}

// A single space counts as no id and comes back as empty text. The match is exact: two spaces, or
// an id with a space in it, are returned unchanged.
std::string cls_VideoFile_handler::heat_id(int16_t heat) {
    const std::string id = doc().heat_id(heat);
    return id == " " ? std::string() : id;
}

void cls_VideoFile_handler::heat_id(int16_t heat, const std::string& v) {
    doc().heat_id(heat, v);
}

// The same change as the heat_id let, followed by the rewrite. Neither turns empty text into a
// space.
void cls_VideoFile_handler::Update_Heat_ID(int16_t heat, const std::string& v) {
    doc().heat_id(heat, v);
    Write_XML_Header();
}

std::string cls_VideoFile_handler::Heat_comment(int16_t heat) {
    return doc().Heat_comment(heat);
}
void cls_VideoFile_handler::Heat_comment(int16_t heat, const std::string& v) {
    doc().Heat_comment(heat, v);
}
int32_t cls_VideoFile_handler::Heat_result(int16_t heat, int16_t lane) {
    return doc().Heat_result(heat, lane);
}

void cls_VideoFile_handler::Heat_result(int16_t heat, int16_t lane, int32_t ms) {
    doc().Heat_result(heat, lane, ms);
}

// Reads the same value as Heat_result, but gives 0 without asking the document while no recording
// path is set. That 0 can't be told from a stored 0.
int32_t cls_VideoFile_handler::Heat_time(int16_t heat, int16_t lane) {
    if (rec_.path.empty()) return 0;
    return doc().Heat_result(heat, lane);
}

// Stores into the same place as the Heat_result let, so the later of the two calls wins. The empty
// path test of the get is not made here.
void cls_VideoFile_handler::Heat_time(int16_t heat, int16_t lane, int32_t ms) {
    doc().Heat_result(heat, lane, ms);
}

int32_t cls_VideoFile_handler::Heat_Clicktime(int16_t heat, int16_t lane) {
    return doc().Heat_Click_time(heat, lane);
}

void cls_VideoFile_handler::Heat_Clicktime(int16_t heat, int16_t lane, int32_t ms) {
    doc().Heat_Click_time(heat, lane, ms);
}

int32_t cls_VideoFile_handler::Heat_Goalfield(int16_t heat, int16_t lane) {
    return doc().Heat_Goal_Field(heat, lane);
}

void cls_VideoFile_handler::Heat_Goalfield(int16_t heat, int16_t lane, int32_t field) {
    doc().Heat_Goal_Field(heat, lane, field);
}

int32_t cls_VideoFile_handler::Heat_Start_Correction(int16_t heat) {
    return doc().Heat_Correction_mill(heat);
}

// Rewrites the header at once, while the lets for result, click time and goal field of a heat
// leave that to the caller.
void cls_VideoFile_handler::Heat_Start_Correction(int16_t heat, int32_t ms) {
    doc().Heat_Correction_mill(heat, ms);
    Write_XML_Header();
}

void cls_VideoFile_handler::Start_local_mill(int16_t heat, int32_t ms) {
    doc().Start_local_mill(heat, ms);
}

// Gives 0 while no path is set, the same number that Clear_Multi_Start and Clear_Heats store for a
// cleared start.
int32_t cls_VideoFile_handler::Start_local_Mill_Time(int16_t heat) {
    if (rec_.path.empty()) return 0;
    return doc().Start_local_mill(heat);
}

void cls_VideoFile_handler::Start_PC_mill(int16_t heat, int32_t ms) {
    doc().Start_PC_mill(heat, ms);
}

int32_t cls_VideoFile_handler::Start_PC_Mill_time(int16_t heat) {
    if (rec_.path.empty()) return 0;
    return doc().Start_PC_mill(heat);
}

// Does the same as the Start_PC_mill let above; both names write one value, and neither rewrites
// the header.
void cls_VideoFile_handler::Start_PC_Mill_time(int16_t heat, int32_t ms) {
    doc().Start_PC_mill(heat, ms);
}
int32_t cls_VideoFile_handler::Start_HDMI_events(int16_t heat) {
    return doc().Start_HDMI_events(heat);
}

void cls_VideoFile_handler::Start_HDMI_events(int16_t heat, int32_t count) {
    doc().Start_HDMI_events(heat, count);
}

// Stores the present moment on two clocks, local time and PC time. They are read one after the
// other, so they may lie slightly apart; the rewrite comes after both so that the file access does
// not widen that gap.
void cls_VideoFile_handler::Set_Multi_Start(int16_t heat) {
    doc().Start_local_mill(heat, Get_Local_Mill_Time());
    doc().Start_PC_mill(heat, Get_Mill_Time());
    Write_XML_Header();
}

// Sets both start times to 0 so that no half of the pair is left behind, then rewrites the header.
// The results and click times of the heat are not touched here.
void cls_VideoFile_handler::Clear_Multi_Start(int16_t heat) {
    doc().Start_local_mill(heat, 0);
    doc().Start_PC_mill(heat, 0);
    Write_XML_Header();
}

void cls_VideoFile_handler::Clear_Heats() {
    // Read once before the loop. A count of zero or less means that no heat is changed.
    const int16_t heats = doc().heats_num();
    // With three heats this clears 1, 2 and 3. The heat > 0 test ends the loop when the count is
    // 32767: the next step wraps to a negative number, which would still be <= heats. Only the
    // local start is cleared; the PC start stays, and the header is not rewritten, unlike in
    // Clear_Multi_Start.
    for (int16_t heat = 1; heat <= heats && heat > 0; ++heat) doc().Start_local_mill(heat, 0);
}

std::string cls_VideoFile_handler::Marathon_mode() {
    return doc().Marathon_mode();
}

std::string cls_VideoFile_handler::Kelpwave_Marathon_Class_Name(int16_t cls) {
    return doc().Kelpwave_Marathon_Class_Name(cls);
}

// The class number goes to the document unchecked. Name and start time are set by separate calls,
// so a caller must use the same cls for both.
void cls_VideoFile_handler::Kelpwave_Marathon_Class_Name(int16_t cls, const std::string& v) {
    doc().Kelpwave_Marathon_Class_Name(cls, v);
}

std::string cls_VideoFile_handler::Kelpwave_Marathon_Class_Start(int16_t cls) {
    return doc().Kelpwave_Marathon_Class_Start(cls);
}

void cls_VideoFile_handler::Kelpwave_Marathon_Class_Start(int16_t cls, const std::string& v) {
    doc().Kelpwave_Marathon_Class_Start(cls, v);
}

std::string cls_VideoFile_handler::Hdr_spare1() {
    return doc().Hdr_spare1();
}
void cls_VideoFile_handler::Hdr_spare1(const std::string& v) {
    doc().Hdr_spare1(v);
}

// --- sibling products' fields that read the frame or position shown ----------------------

std::string cls_VideoFile_handler::Hond_Goal_compensation() {
    std::string text;
    // The place text is spelled out here and names cls_AVI_handler, not this class. When a read
    // inside the trap fails, the method returns the empty text it began with.
    kw::trapped("Hond_Goal_compensation of Class Module cls_AVI_handler", [&] {
        // The frame's own compensation counts while the header holds none.
        const int16_t from_frame = dv_or_none().goal_compensation();
        text = doc().Goal_Compensation();
        // Text without a leading number reads as 0.0, just like "0" or an empty element. A frame
        // value of 25 therefore replaces "" or "0.0" but not "7", and a frame value of 0 or below
        // replaces nothing.
        if (from_frame > 0 && std::strtod(text.c_str(), nullptr) == 0.0)
            text = std::to_string(from_frame);
    });
    return text;
}

void cls_VideoFile_handler::Hond_Goal_compensation(const std::string& v) {
    doc().Goal_Compensation(v);
}

// The unit stored depends on the suffix: displayed field for qx1 and qx2, displayed frame for avi.
// Other suffixes, qx3 too, leave the impact field alone but still cause the rewrite. An overflow
// in narrow16 leaves before either step.
void cls_VideoFile_handler::Set_This_Impact_Frame() {
    const std::string& s = rec_.suffix;
    if (s == "qx1" || s == "qx2")
        doc().Impact_field(narrow16(pos_.displayed_field, "cls_VideoFile_handler"));
    else if (s == "avi" || s == "AVI")
        doc().Impact_field(narrow16(pos_.displayed_frame, "cls_VideoFile_handler"));
    Write_XML_Header();
}

// For avi the argument is ignored and the frame shown is stored. The qx suffixes take the argument
// as it is, with no check against the length of the recording.
void cls_VideoFile_handler::Set_Specific_Impact_Field(int16_t field) {
    const std::string& s = rec_.suffix;
    if (s == "qx1" || s == "qx2" || s == "qx3")
        doc().Impact_field(field);
    else if (s == "avi" || s == "AVI")
        doc().Impact_field(narrow16(pos_.displayed_frame, "cls_VideoFile_handler"));
    Write_XML_Header();
}

// All five suffixes store the argument, so avi differs here from Set_Specific_Impact_Field. No
// narrowing is needed, as the argument is already 16 bits.
void cls_VideoFile_handler::Set_Specific_Top_Frame(int16_t field) {
    const std::string& s = rec_.suffix;
    if (s == "qx1" || s == "qx2" || s == "qx3" || s == "avi" || s == "AVI") doc().Top_field(field);
    Write_XML_Header();
}

// Takes the displayed field as the start of selection 1. It is not compared with the end, so a
// start behind the end is stored as given.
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

// Puts 0 in place of the start and keeps the end. The recount has to follow the change, or it
// would still work from the old start.
void cls_VideoFile_handler::Clear_Start_Frame() {
    doc().Selection_start(1, 0);
    Write_XML_Header();
    Calculate_Number_of_Fields();
}

// The counterpart for the end of the selection: the end becomes 0, the start keeps its value, and
// the header is rewritten before the recount.
void cls_VideoFile_handler::Clear_End_Frame() {
    doc().Selection_end(1, 0);
    Write_XML_Header();
    Calculate_Number_of_Fields();
}
