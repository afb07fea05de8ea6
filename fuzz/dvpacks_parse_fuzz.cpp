// Feeds arbitrary bytes to the DV pack parser and the decoder as one frame: every read
// stays inside the bytes given.
#include <cstdint>
#include <exception>
#include <vector>

#include "capture/dib_section.h"
#include "recording/dv_decoder.h"
#include "recording/dv_packs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the input is seen by the sanitizers.
    std::vector<uint8_t> frame(data, data + size);
    try {
        DV_Timecode_module::DV_Header_Parse(frame.data(), frame.size());
    } catch (const std::exception&) {
        // A shutter value of 0 is passed on (no trapping here); the other values stay.
    }
    (void)DV_Timecode_module::DV_Timecode_string();
    (void)DV_Timecode_module::DV_Rec_Date_string();
    (void)DV_Timecode_module::DV_Shutter_string();
    (void)DV_Timecode_module::DV_Iris_string();
    static cDIBSection pic;
    (void)kw::dv::decode_dv_frame(frame.data(), frame.size(), pic);
    return 0;
}
