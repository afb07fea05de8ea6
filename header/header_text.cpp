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
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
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
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    std::string_view t(text.data() + b, e - b);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // Digits with an optional fraction and exponent; from_chars alone would accept
    // "inf", "nan" and hexadecimal forms.
    size_t i = 0, digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) type_mismatch(text, what);
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t k = i + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
        const size_t exp_start = k;
        while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
        if (k == exp_start) type_mismatch(text, what);
        i = k;
    }
    if (i != t.size()) type_mismatch(text, what);

    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // A huge negative exponent rounds to 0; a huge positive one fits no width.
        if (t.find("e-") != std::string_view::npos || t.find("E-") != std::string_view::npos)
            v = 0;
        else
            overflow(text, what);
    } else if (r.ec != std::errc()) {
        type_mismatch(text, what);
    }
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    double rounded = std::nearbyint(negative ? -v : v);
    std::fesetround(saved);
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
            out.push_back(utf8[i]);
            ++i;
            continue;
        }
        const int byte = platform::cp1252::web_byte(cp);
        if (byte >= 0) {
            out.push_back(static_cast<char>(byte));
        } else {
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
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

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
            if (bad_offset) *bad_offset = i;
            return false;
        }
        i += len;
    }
    return true;
}

int16_t to_int16(const std::string& text, const std::string& what) {
    return static_cast<int16_t>(to_integer(text, what, std::numeric_limits<int16_t>::min(),
                                           std::numeric_limits<int16_t>::max()));
}

int32_t to_int32(const std::string& text, const std::string& what) {
    return static_cast<int32_t>(to_integer(text, what, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
}

}  // namespace kw::header
