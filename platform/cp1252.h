#pragma once
// Windows-1252 on disk, UTF-8 inside the program.
#include <string>
#include <string_view>

namespace platform::cp1252 {

// UTF-8 to Windows-1252; a character the code page cannot hold becomes '?'.
std::string from_utf8(std::string_view utf8);
// Windows-1252 to UTF-8; the five unassigned bytes map to U+FFFD.
std::string to_utf8(std::string_view bytes);

}  // namespace platform::cp1252
