#pragma once
// Text and number conversions of the recording header: the single-byte form of the
// stored text (declared iso-8859-1, read as Windows-1252 the way browsers read that
// label), and the decimal texts that hold the header's integers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kw::header {

// UTF-8 text to the header's bytes: Windows-1252, so "\u20ac" becomes 0x80; a character
// the code page has no byte for becomes a numeric character reference ("&#321;"), also
// U+0080..U+009F whose bytes stand for Windows characters. Bytes that are not valid
// UTF-8 pass through unchanged.
std::string to_latin1(std::string_view utf8);
// The header's bytes to UTF-8, 0x80..0x9F as their Windows-1252 characters; the bytes
// without one stay the controls of their value, so to_latin1 gives the same bytes back.
std::string latin1_to_utf8(std::string_view latin1);
// Whether the bytes hold any of 0x80..0x9F, which ISO-8859-1 alone reads as controls.
bool has_windows_bytes(std::string_view bytes);
// Whether bytes are well-formed UTF-8; on false, *bad_offset is the first bad byte.
bool is_valid_utf8(std::string_view bytes, size_t* bad_offset = nullptr);

// Reads a 16-bit or 32-bit integer as the header stores it: an optional minus and
// decimal digits, leading zeros and surrounding blanks allowed. Raises error 13 for any
// other text (empty, a sign "+", a fraction, an exponent, a blank inside) and error 6 for
// a value outside the width; what names the field in the error's description. Every
// header getter and the damage check (Cls_XML_header::mend_damaged_values) read through it.
int16_t to_int16(const std::string& text, const std::string& what);
int32_t to_int32(const std::string& text, const std::string& what);
// The one 16-bit value the program writes with a fraction, the top delimiter's Y as it was
// clicked ("428.7273", QString::number(y, 'g', 7)): an optional minus, digits, an optional
// fraction and exponent, rounded half to even. Errors as above.
int16_t decimal_to_int16(const std::string& text, const std::string& what);

}  // namespace kw::header
