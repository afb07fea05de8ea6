#pragma once
// The older options window's header test of the recording file object.
#include <string>

namespace kw {

// The header test on a new recording at path: create it with its header, open it
// again and clear its stream rotation flag (which recordings of this system lack).
void qx3_header_test(const std::string& path);

}  // namespace kw
