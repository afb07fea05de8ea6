/*
 * Converts header text between UTF-8 and a single-byte encoding, and reads integers out of it
 * within the limits of their type. Both the conversion to single bytes and the validity check step
 * through their input with utf8_sequence, so they agree on what is malformed. The number readers
 * trim blanks, check the form by hand, and throw a VbError: 13 for a wrong form, 6 for a value out
 * of range.
 */
#include "header/header_text.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/cp1252.h"
#include "platform/vb_error.h"

namespace kw::header {

namespace {

// Length of the UTF-8 sequence at s[i] and its code point; 0 when it is malformed.
size_t utf8_sequence(std::string_view s, size_t i, uint32_t& cp) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        // `min` is the smallest code point that needs this length. The bytes C0 80 decode to 0,
        // which is below 0x80, and are refused below as overlong.
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
    // inside the view.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

[[noreturn]] void type_mismatch(const std::string& text, const std::string& what) {
    throw platform::VbError(13, "Cls_XML_header",
                            "Type mismatch: \"" + text + "\" is no number (" + what + ")");
}

[[noreturn]] void overflow(const std::string& text, const std::string& what) {
    throw platform::VbError(6, "Cls_XML_header",
                            "Overflow: \"" + text + "\" is out of range (" + what + ")");
}

int64_t to_integer(const std::string& text, const std::string& what, int64_t lo, int64_t hi) {
    // Only the form the header's numbers are written in: an optional minus and digits.
    // Leading zeros (a new header's "000") and blanks around it, which older readers took,
    // are read; a sign "+", a fraction, an exponent or a blank inside are no number of the
    // header, so the damage check and every getter refuse the same texts.
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    std::string_view t(text.data() + b, e - b);
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    // Empty text, blanks alone and a lone minus all end here.
    if (t.empty()) type_mismatch(text, what);
    // The form is checked in full before the value, so "99999x" is a type mismatch even where
    // 99999 would overflow.
    for (char c : t)
        if (c < '0' || c > '9') type_mismatch(text, what);
    // The digits are summed as a positive number, so the negative limit is one larger: for 16 bits
    // "-32768" passes and "32768" overflows. `lo` must be above the int64_t minimum, or its
    // negation would not fit.
    const int64_t limit = negative ? -lo : hi;
    int64_t v = 0;
    for (char c : t) {
        v = v * 10 + (c - '0');
        // Testing after each digit stops a long text before `v` itself can overflow.
        if (v > limit) overflow(text, what);
    }
    return negative ? -v : v;
}

// A number written with a fraction (QString::number(y, 'g', 7): "428.7273", "-3.5",
// "1e-05"), rounded half to even.
int64_t decimal_to_integer(const std::string& text, const std::string& what, int64_t lo,
                           int64_t hi) {
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    const std::string_view t(text.data() + b, e - b);
    // The form is checked by hand because from_chars alone would also take "inf", "nan" and ".5",
    // and would stop quietly at trailing characters. Here a digit is required before the point,
    // after it and in the exponent.
    size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
    const size_t first_digit = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == first_digit) type_mismatch(text, what);
    if (i < t.size() && t[i] == '.') {
        const size_t k = ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i == k) type_mismatch(text, what);
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const size_t k = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i == k) type_mismatch(text, what);
    }
    if (i != t.size()) type_mismatch(text, what);
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // A huge negative exponent is 0; a huge positive one fits no width.
        if (t.find("e-") == std::string_view::npos && t.find("E-") == std::string_view::npos)
            overflow(text, what);
        // from_chars leaves `v` alone when out of range, so the zero is set explicitly: "1e-400"
        // reads as 0.
        v = 0;
    } else if (r.ec != std::errc()) {
        type_mismatch(text, what);
    }
    // nearbyint follows the thread's current rounding mode, so it is set to nearest for this one
    // call and then put back. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and
    // 428.7273 gives 429.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(v);
    std::fesetround(saved);
    // The range is tested after rounding: for 16 bits 32767.4 becomes 32767 and passes, while
    // 32767.5 becomes 32768 and overflows. The negated form would refuse a NaN too.
    if (!(rounded >= static_cast<double>(lo) && rounded <= static_cast<double>(hi)))
        overflow(text, what);
    return static_cast<int64_t>(rounded);
}

}  // namespace

std::string to_latin1(std::string_view utf8) {
    // Mostly ASCII: copy it whole.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        const size_t len = utf8_sequence(utf8, i, cp);
        if (len == 0) {
            // A malformed byte is copied as it stands and reading resumes at the very next byte,
            // so nothing is lost and the loop always advances.
            out.push_back(utf8[i]);
            ++i;
            continue;
        }
        const int byte = platform::cp1252::web_byte(cp);
        if (byte >= 0) {
            out.push_back(static_cast<char>(byte));
        } else {
            // A character for which web_byte gives a negative result is written as a decimal
            // character reference: U+4E2D becomes "&#20013;".
            out += "&#" + std::to_string(cp) + ";";
        }
        i += len;
    }
    return out;
}

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size() + latin1.size() / 8);
    for (char c : latin1) {
        const char32_t cp = platform::cp1252::web_code_point(static_cast<unsigned char>(c));
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Two bytes hold up to eleven bits: 0xE9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Three bytes hold up to sixteen bits: 0x20AC becomes E2 82 AC. There is no four-byte
            // form here, so web_code_point must stay below 0x10000.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Bytes 0x80 to 0x9F are control codes in Latin-1 but mostly printable in Windows-1252. The test
// suits single-byte text; UTF-8 continuation bytes can fall in the same range.
bool has_windows_bytes(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<uint8_t>(c);
        return b >= 0x80 && b <= 0x9F;
    });
}

bool is_valid_utf8(std::string_view bytes, size_t* bad_offset) {
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        const size_t len = utf8_sequence(bytes, i, cp);
        if (len == 0) {
            // The offset is the start of the bad sequence, not the byte that broke it: 61 C3 62
            // reports 1. It is written on failure alone, and a null pointer is accepted.
            if (bad_offset) *bad_offset = i;
            return false;
        }
        i += len;
    }
    return true;
}

int16_t to_int16(const std::string& text, const std::string& what) {
    // The cast loses nothing, since to_integer has already thrown for a value outside these
    // limits.
    return static_cast<int16_t>(to_integer(text, what, std::numeric_limits<int16_t>::min(),
                                           std::numeric_limits<int16_t>::max()));
}

int16_t decimal_to_int16(const std::string& text, const std::string& what) {
    // Unlike to_int16, this takes a fraction or an exponent: "-3.5" gives -4, where to_int16
    // throws a type mismatch.
    return static_cast<int16_t>(decimal_to_integer(text, what, std::numeric_limits<int16_t>::min(),
                                                   std::numeric_limits<int16_t>::max()));
}

int32_t to_int32(const std::string& text, const std::string& what) {
    return static_cast<int32_t>(to_integer(text, what, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
}

}  // namespace kw::header
