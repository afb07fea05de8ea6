#pragma once
// Fills the slots through which earlier parts of the program reach the recording file
// object (the older options window's header test). The program calls it at start.
#include <string>

namespace kw {

void install_recording_seams();
// The header test on a new recording at path: create it with its header, open it
// again and clear its stream rotation flag (which recordings of this system lack).
void qx3_header_test(const std::string& path);

}  // namespace kw
