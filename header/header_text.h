#pragma once
// Text and number conversions of the recording header: the ISO-8859-1 form of the
// stored text, and the decimal texts that hold the header's integers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kw::header {

// UTF-8 text to ISO-8859-1 bytes; a character beyond U+00FF becomes a numeric character
// reference ("&#8364;"). Bytes that are not valid UTF-8 pass through unchanged.
std::string to_latin1(std::string_view utf8);
// ISO-8859-1 bytes to UTF-8.
std::string latin1_to_utf8(std::string_view latin1);
// Whether bytes are well-formed UTF-8; on false, *bad_offset is the first bad byte.
bool is_valid_utf8(std::string_view bytes, size_t* bad_offset = nullptr);

// Reads a 16-bit or 32-bit integer as the header stores it: surrounding blanks ignored,
// a fraction rounded to the nearest integer (halves to even). Raises error 13 for an
// empty or non-numeric text and error 6 for a value outside the width; what names the
// field in the error's description.
int16_t to_int16(const std::string& text, const std::string& what);
int32_t to_int32(const std::string& text, const std::string& what);

}  // namespace kw::header
