#pragma once
// The packs of a DV frame (IEC 61834): the 50/60 system, wide screen, recording date and
// time, timecode and camera settings. parse_dv_packs is a plain function over the bytes;
// DV_Timecode_module keeps the values of the last frame parsed for the reports.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kw::dv {

// Bytes of one DV frame: 525/60 and 625/50.
constexpr size_t kNtscFrameSize = 120000;
constexpr size_t kPalFrameSize = 144000;
// The header, subcode and VAUX blocks that hold every pack read here.
constexpr size_t kPackArea = 480;

// The first DIF block's ID: 0x1F 0x07 in a frame.
bool header_id_ok(const uint8_t* frame, size_t size);
// 50 or 60 from the DIF header's system flag (byte 3, bit 7: set for 625/50); 0 when the
// bytes hold no DIF header.
int header_field_rate(const uint8_t* frame, size_t size);

struct Packs {
    int16_t field_rate = 0;  // 50 or 60 from the 0x60 pack, 0 without one
    int16_t wide = 0;
    int32_t rec_year = 0;
    int16_t rec_month = 0, rec_day = 0;
    int16_t rec_hours = 0, rec_minutes = 0, rec_seconds = 0;
    bool timecode_found = false;
    int16_t tc_hours = 0, tc_minutes = 0, tc_seconds = 0, tc_frames = 0;
    int16_t iris_index = 0;
    float f_number = 0;
    int16_t ae_mode = 0;
    int16_t agc = 0;
    int16_t wb_mode = 0;
    int16_t white_balance = 0;
    int16_t focal_length = 0;
    int16_t zoom = 0;
    int32_t shutter_value = 0;
    float shutter_speed = 0;
    bool wide_found = false;    // a 0x61 pack was read
    bool shutter_zero = false;  // a 0x7F pack gave the shutter value 0 (no speed)
};

// Reads the packs of a frame's first 480 bytes; a frame shorter than that gives the
// values of the packs that lie wholly inside it.
Packs parse_dv_packs(const uint8_t* frame, size_t size);

std::string ae_mode_text(int mode);
std::string wb_mode_text(int mode);
std::string white_balance_text(int wb);

}  // namespace kw::dv

namespace DV_Timecode_module {

// Parses the frame's packs into the module state. Every value of the frame before goes
// but the wide value, which stays until a frame holds a 0x61 pack; a null frame only
// clears the rest. A frame whose DIF header
// is wrong raises the fault flag. A shutter value of 0 is reported ("Division by zero",
// "DV_Header_Parse of Module Timecode_module") after the frame's other packs are read.
void DV_Header_Parse(const uint8_t* frame, size_t size);
const kw::dv::Packs& last_parse();

std::string DV_Rec_Date_string();
int16_t DV_Rec_Hours();
int16_t DV_Rec_Minutes();
std::string DV_Timecode_string();
int32_t DV_Timecode_Frame();
bool DV_Wide_Screen();
std::string DV_Shutter_string();
std::string DV_WB_string();
std::string DV_Iris_string();
std::string DV_AE_Mode_string();
std::string DV_AGC_string();
std::string DV_Focal_Length_string();
std::string DV_Zoom_string();
int16_t DV_Field_Rate();

}  // namespace DV_Timecode_module

namespace kw::dv {
// Raised by Check_DV_Header when a frame's DIF header is wrong; reads go on regardless.
extern bool g_DV_Header_Fault;
// Sets the fault flag when frame's first two bytes are not 0x1F 0x07.
void Check_DV_Header(const uint8_t* frame, size_t size);
}  // namespace kw::dv
