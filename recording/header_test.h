#pragma once
// The older options window's header test of the recording file object.
#include <string>

namespace platform::gdi {
class Surface;
}

namespace kw {

// How far the header test came, and the device context its object was given.
struct HeaderTestResult {
    platform::gdi::Surface* screen_dc = nullptr;
    bool created = false;   // file and header made, then closed
    bool reopened = false;  // opened again for reading
};

// The header test on a new recording at path, whose object gets screen_dc: create it
// with its header, open it again and clear its stream rotation flag (which recordings
// of this system lack).
HeaderTestResult qx3_header_test(const std::string& path, platform::gdi::Surface* screen_dc);

}  // namespace kw
