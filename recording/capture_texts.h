#pragma once
// The capture texts of a header built now: what the capture station last set (the
// source and its format at New file, the measured sample, the attached box's serial).
#include "core/globals.h"
#include "header/xml_header.h"

namespace kw::rec {

inline kw::header::CaptureTexts station_capture_texts() {
    return {g_Capture_Property_Text, g_Actual_Sample_Text, g_Control_Box_Serial};
}

}  // namespace kw::rec
