#pragma once
// Windows-1252 on disk, UTF-8 inside the program.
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

enum class SingleByte { none, latin1, cp1252 };
// The single-byte encoding of a declaration's label ("ISO-8859-1", "latin1",
// "windows-1252", ...); none for UTF-8 and every other label.
SingleByte single_byte(const std::string& label);
// The document's bytes as UTF-8 text (ISO-8859-1: every byte its own code point;
// windows-1252: as web_code_point reads it).
std::string single_byte_to_utf8(std::string_view bytes, SingleByte enc);
// The XML library's UTF-8 output in the encoding. In text and attribute values a
// character the encoding cannot hold becomes a character reference ("&#8364;"); inside
// CDATA the section is split around the reference; in names, comments and processing
// instructions, where no reference is read, it becomes "?", as do bytes that are no
// UTF-8.
std::string utf8_to_single_byte(std::string_view xml, SingleByte enc);

}  // namespace xml
}  // namespace platform::cp1252
