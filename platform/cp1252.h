#pragma once
// Windows-1252 on disk, UTF-8 inside the program.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::cp1252 {

// UTF-8 to Windows-1252; a character the code page cannot hold becomes '?'.
std::string from_utf8(std::string_view utf8);
// Windows-1252 to UTF-8; the five unassigned bytes read as the controls of their own
// value, as the system's conversion reads them, so from_utf8 gives every byte back.
std::string to_utf8(std::string_view bytes);

// The character of byte b in text labelled windows-1252 or iso-8859-1, read as
// browsers read those labels: 0x80..0x9F are the Windows characters, and the five
// bytes the code page leaves unassigned stand for the control of their own value, so
// every byte has a character and back.
char32_t web_code_point(unsigned char b);
// The byte of such a character, or -1 when the code page has none.
int web_byte(char32_t cp);

// XML documents in the single-byte encodings they may declare. The XML library reads
// and writes UTF-8; these give every byte of such a document a character and back.
namespace xml {

// A single-byte encoding a document may declare: the character of every byte, -1 for a
// byte the encoding leaves unassigned (such a byte is read as no text).
struct SingleByte {
    std::string name;  // the encoding's own name, as the converter knows it
    std::array<int32_t, 256> chars{};
};
// The single-byte encoding of a declaration's label, matched without regard to case:
// US-ASCII, ISO-8859-1 to -16 and windows-1250 to -1258 with their usual aliases
// ("latin1", "cp1250", "iso_8859-2", ...); nullptr for UTF-8, UTF-16, UTF-32 and every
// other label. ISO-8859-1 gives every byte its own code point, windows-1252 reads as
// web_code_point reads it; the others are as the system's converter (iconv) has them,
// and are unknown where it lacks them.
const SingleByte* single_byte(const std::string& label);
// The document's bytes as UTF-8 text; false when a byte is one the encoding leaves
// unassigned.
bool single_byte_to_utf8(std::string_view bytes, const SingleByte& enc, std::string& out);
// The XML library's UTF-8 output in the encoding. In text and attribute values a
// character the encoding cannot hold becomes a character reference ("&#8364;"); inside
// CDATA the section is split around the reference; in names, comments and processing
// instructions, where no reference is read, it becomes "?", as do bytes that are no
// UTF-8.
std::string utf8_to_single_byte(std::string_view xml, const SingleByte& enc);

}  // namespace xml
}  // namespace platform::cp1252
