#pragma once
// Windows-1252 on disk, UTF-8 inside the program.
#include <string>
#include <string_view>

namespace platform::cp1252 {

// UTF-8 to Windows-1252; a character the code page cannot hold becomes '?'.
std::string from_utf8(std::string_view utf8);
// Windows-1252 to UTF-8; the five unassigned bytes map to U+FFFD.
std::string to_utf8(std::string_view bytes);

// The character of byte b in text labelled windows-1252 or iso-8859-1, read as
// browsers read those labels: 0x80..0x9F are the Windows characters, and the five
// bytes the code page leaves unassigned stand for the control of their own value, so
// every byte has a character and back.
char32_t web_code_point(unsigned char b);
// The byte of such a character, or -1 when the code page has none.
int web_byte(char32_t cp);

}  // namespace platform::cp1252
