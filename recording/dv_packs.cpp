/*
 * Decodes the data a DV frame carries beside its picture: recording date and time, camera
 * settings, field rate and timecode. DV_Header_Parse passes the frame's first bytes through
 * parse_dv_packs and keeps the result in one module-wide Packs. The DV_ getters format from that
 * shared state, so they describe the frame parsed last and mean nothing before a parse. The header
 * checks and parse_dv_packs itself work on the bytes they are given and do not touch that state.
 */
#include "recording/dv_packs.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/error_trap.h"
#include "platform/vb_error.h"

namespace kw::dv {

// Once raised by Check_DV_Header it stays raised; nothing here lowers it.
bool g_DV_Header_Fault = false;

bool header_id_ok(const uint8_t* frame, size_t size) {
    return frame && size >= 2 && frame[0] == 0x1F && frame[1] == 0x07;
}

// Returns 0 when the bytes are no DIF header, which lets open_raw fall back on the rate from the
// 0x60 pack.
int header_field_rate(const uint8_t* frame, size_t size) {
    if (!header_id_ok(frame, size) || size < 4) return 0;
    return (frame[3] & 0x80) ? 50 : 60;
}

void Check_DV_Header(const uint8_t* frame, size_t size) {
    if (!header_id_ok(frame, size)) g_DV_Header_Fault = true;
}

namespace {

// Two BCD digits: tens under tens_mask (shifted down by 4), units in the low nibble.
int16_t bcd(uint8_t v, uint8_t tens_mask) {
    // The mask drops flag bits that share the tens digit: 0xD9 under 0x70 gives 59. Digits are not
    // checked, so a blank 0xFF under 0x30 gives 3 * 10 + 15 = 45.
    return static_cast<int16_t>(((v & tens_mask) >> 4) * 10 + (v & 0x0F));
}

// Merges one five-byte pack into s: p[0] is its id, the rest its data. Unknown ids are passed
// over, and a later pack with the same id overwrites the earlier one's values.
void vaux_pack(const uint8_t* p, const uint8_t* frame, Packs& s) {
    const uint8_t pc1 = p[1], pc2 = p[2], pc3 = p[3], pc4 = p[4];
    switch (p[0]) {
        case 0x60:
            s.field_rate = (pc3 & 0x20) ? 50 : 60;
            break;
        case 0x61:
            s.wide = static_cast<int16_t>(pc2 & 0x05);
            s.wide_found = true;
            break;
        case 0x62: {
            s.rec_day = bcd(pc2, 0x30);
            s.rec_month = bcd(pc3, 0x10);
            const int y = bcd(pc4, 0xF0);
            // Two-digit years split at 40: 39 becomes 2039 and 40 becomes 1940.
            s.rec_year = y < 40 ? 2000 + y : 1900 + y;
            break;
        }
        case 0x63:
            s.rec_seconds = bcd(pc2, 0x70);
            s.rec_minutes = bcd(pc3, 0x70);
            s.rec_hours = bcd(pc4, 0x30);
            break;
        case 0x70:
            // The index counts eighths of a power of two: 20 gives 2^2.5 = 5.657, kept as 5.7.
            s.iris_index = static_cast<int16_t>(pc1 & 0x3F);
            // Kept to one decimal, as the report shows it.
            s.f_number =
                static_cast<float>(std::round(std::pow(2.0, s.iris_index / 8.0) * 10) / 10);
            s.ae_mode = static_cast<int16_t>(pc2 >> 4);
            s.agc = static_cast<int16_t>(pc2 & 0x0F);
            // One byte holds both values, three bits of mode above five of white balance: 0x64
            // gives mode 3 and balance 4, "Preset" and "Sunlight".
            s.wb_mode = static_cast<int16_t>(pc3 >> 5);
            s.white_balance = static_cast<int16_t>(pc3 & 0x1F);
            break;
        case 0x71:
            // 0xFF marks a missing value and leaves the field as it was.
            if (pc3 != 0xFF) s.focal_length = pc3;
            if (pc4 != 0xFF) s.zoom = static_cast<int16_t>((pc4 & 0x70) >> 4);
            break;
        case 0x7F:
            // Byte 256 is the low part and seven bits of byte 257 the high part. 0x2C and 0x01
            // give 300, and 15000 / 300 is a speed of 50, shown as 1/50.
            s.shutter_value = (frame[257] & 0x7F) * 256 + frame[256];
            // A value of 0 says nothing about the shutter; it must not cost the timecode
            // that the subcode still holds.
            s.shutter_speed = s.shutter_value
                                  ? std::nearbyint(15000.0f / static_cast<float>(s.shutter_value))
                                  : 0;
            s.shutter_zero = s.shutter_value == 0;
            break;
        default:
            break;
    }
}

}  // namespace

// Never reads past size: a short buffer gives the packs that fit, and a null frame gives a default
// Packs.
Packs parse_dv_packs(const uint8_t* frame, size_t size) {
    Packs s;
    if (!frame) return s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 15; ++j) {
            // Three 80-byte blocks with 15 packs each: the first block's start at 243, 248 and so
            // on to 313, the next block's at 323. The last pack ends at byte 478.
            const size_t at = 243 + 80 * i + 5 * j;
            if (at + 5 > size) continue;
            // The shutter pack also reads bytes 256 and 257.
            if (frame[at] == 0x7F && size < 258) continue;
            vaux_pack(frame + at, frame, s);
        }
    // The timecode is searched for in two blocks of six slots, eight bytes apart, from 86 to 206.
    // The first 0x13 pack wins and ends both loops.
    for (int a = 0; a < 2 && !s.timecode_found; ++a)
        for (int j = 0; j < 6; ++j) {
            const size_t at = 86 + 80 * a + 8 * j;
            if (at + 5 > size || frame[at] != 0x13) continue;
            s.tc_frames = bcd(frame[at + 1], 0x30);
            s.tc_seconds = bcd(frame[at + 2], 0x70);
            s.tc_minutes = bcd(frame[at + 3], 0x70);
            s.tc_hours = bcd(frame[at + 4], 0x30);
            s.timecode_found = true;
            break;
        }
    return s;
}

std::string ae_mode_text(int mode) {
    switch (mode) {
        case 0:
            return "Fully automatic";
        case 1:
            return "Gain priority";
        case 2:
            return "Shutter priority";
        case 3:
            return "Iris priority";
        case 4:
            return "Manual";
        default:
            return "No information";
    }
}

// The mode has three bits, so 4 to 6 are the values that come out as "Invalid".
std::string wb_mode_text(int mode) {
    switch (mode) {
        case 0:
            return "auto";
        case 1:
            return "Hold";
        case 2:
            return "One Push";
        case 3:
            return "Preset";
        case 7:
            return "No Information";
        default:
            return "Invalid";
    }
}

std::string white_balance_text(int wb) {
    switch (wb) {
        case 0:
            return "Candle";
        case 1:
            return "Incandescent lamp";
        case 2:
            return "Incandescent lamp (low temperature)";
        case 3:
            return "Incandescent lamp (high temperature)";
        case 4:
            return "Sunlight";
        case 5:
            return "Cloudiness";
        case 6:
            return "Others";
        default:
            return "No information";
    }
}

}  // namespace kw::dv

namespace DV_Timecode_module {

namespace {

kw::dv::Packs g_state;

std::string two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// to_chars gives the shortest text that reads back as the same float, whatever the locale: 50 and
// 5.7, without trailing zeros.
std::string number(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

void DV_Header_Parse(const uint8_t* frame, size_t size) {
    // The wide value belongs to the camera: it stays until a frame holds a pack of it.
    const int16_t wide_before = g_state.wide;
    // Cleared before the null test, so a null frame does not leave the previous frame's values to
    // the getters.
    g_state = kw::dv::Packs{};
    g_state.wide = wide_before;
    if (!frame) return;
    kw::dv::Check_DV_Header(frame, size);
    kw::dv::Packs parsed = kw::dv::parse_dv_packs(frame, size);
    if (!parsed.wide_found) parsed.wide = wide_before;
    // Stored before the shutter error is raised below, so the getters have the new values even
    // then.
    g_state = parsed;
    // A shutter of 0 has no speed. It is reported, but costs none of the frame's other
    // values (the timecode of the subcode is read after the camera packs).
    if (parsed.shutter_zero)
        kw::trapped("DV_Header_Parse of Module Timecode_module",
                    [] { throw platform::VbError(11, "DV_Header_Parse", "Division by zero"); });
}

// The reference is to the shared state itself, so the next parse changes what a holder sees.
const kw::dv::Packs& last_parse() {
    return g_state;
}

std::string DV_Rec_Date_string() {
    const auto& s = g_state;
    return std::to_string(s.rec_year) + "-" + two(s.rec_month) + "-" + two(s.rec_day) + " " +
           two(s.rec_hours) + ":" + two(s.rec_minutes) + ":" + two(s.rec_seconds);
}

int16_t DV_Rec_Hours() {
    return g_state.rec_hours;
}

int16_t DV_Rec_Minutes() {
    return g_state.rec_minutes;
}

std::string DV_Timecode_string() {
    const auto& s = g_state;
    // A blank hours byte decodes to 45, so this test also catches a timecode pack filled with
    // 0xFF.
    if (s.tc_hours > 24) return "No information";
    return two(s.tc_hours) + ":" + two(s.tc_minutes) + ":" + two(s.tc_seconds) +
           " frame: " + std::to_string(s.tc_frames);
}

int32_t DV_Timecode_Frame() {
    const auto& s = g_state;
    if (s.tc_hours > 24) return 0;
    // Counts 25 frames to the second: 01:02:03 frame 4 is 3723 * 25 + 4 = 93079. A result of 0 can
    // mean either no usable timecode or its very start.
    return (s.tc_hours * 3600 + s.tc_minutes * 60 + s.tc_seconds) * 25 + s.tc_frames;
}

bool DV_Wide_Screen() {
    return g_state.wide != 0;
}

std::string DV_Shutter_string() {
    return "1/" + number(g_state.shutter_speed);
}

std::string DV_WB_string() {
    return "Wb mode = " + kw::dv::wb_mode_text(g_state.wb_mode) +
           " ,Wb = " + kw::dv::white_balance_text(g_state.white_balance);
}

std::string DV_Iris_string() {
    return number(g_state.f_number);
}

std::string DV_AE_Mode_string() {
    return kw::dv::ae_mode_text(g_state.ae_mode);
}

std::string DV_AGC_string() {
    return std::to_string(g_state.agc);
}

std::string DV_Focal_Length_string() {
    return g_state.focal_length <= 0 ? "No info" : std::to_string(g_state.focal_length);
}

std::string DV_Zoom_string() {
    // A zoom digit of 0 in the pack also reads as "No info".
    return g_state.zoom <= 0 ? "No info" : std::to_string(g_state.zoom);
}

int16_t DV_Field_Rate() {
    return g_state.field_rate;
}

}  // namespace DV_Timecode_module
