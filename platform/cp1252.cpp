/*
 * Converts text between UTF-8 and single-byte encodings. from_utf8 and to_utf8 serve plain
 * Windows-1252 strings and put a question mark where a character has no byte. The xml part looks
 * up a table by encoding label, and its two converters take that table; going back to bytes, it
 * writes a character without a byte as a numeric reference where the markup allows one. The two
 * UTF-8 readers treat malformed input differently: one yields the byte itself, the other -1.
 */
#include "platform/cp1252.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace platform::cp1252 {
namespace {

// Code points of the bytes 0x80..0x9F; 0 marks the unassigned ones.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Each following byte carries six bits: U+20AC becomes E2 82 AC. Surrogates and numbers past
// U+10FFFF are not rejected here.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at i; a malformed byte decodes as itself (Latin-1).
char32_t next_code_point(std::string_view s, size_t& i) {
    auto b = static_cast<uint8_t>(s[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // The last byte needed is at i + extra, so a sequence cut off by the end of the text falls
    // back to its single lead byte.
    if (b < 0x80 || extra == 0 || i + extra >= s.size()) {
        ++i;
        return b;
    }
    // The mask keeps the lead byte's payload: 0x1F with one following byte, 0x0F with two, 0x07
    // with three.
    char32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read again on
            // its own: C3 41 gives U+00C3 and then "A".
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// One UTF-8 character of s at i (i advanced past it); -1 for a byte that starts none.
int32_t next_utf8(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // C0 and C1 could only begin overlong forms, and bytes from F5 on only numbers past U+10FFFF,
    // so they get length 0 and are refused.
    const size_t len = b < 0x80    ? 1
                       : b >= 0xF5 ? 0
                       : b >= 0xF0 ? 4
                       : b >= 0xE0 ? 3
                       : b >= 0xC2 ? 2
                                   : 0;
    if (len == 0 || (b >= 0x80 && b < 0xC0) || i + len > s.size()) {
        ++i;
        return -1;
    }
    uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // Refuses overlong forms such as E0 80 80, surrogates such as ED A0 80 and numbers past
    // U+10FFFF. Again i moves by one byte only, so reading resumes at the very next byte.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return static_cast<int32_t>(cp);
}

// The number whose character reference the XML library writes as the three or four
// bytes at i (its encoder takes any number, surrogates and numbers past U+10FFFF too),
// or -1. i moves past them.
int32_t library_number(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 0;
    // On failure i stays where it was, unlike in next_utf8, so the caller can still deal with the
    // bytes itself.
    if (len == 0 || i + len > s.size()) return -1;
    // ED A0 80 gives 0xD, then 0x360, then 0xD800, which is 55296. For F0 80 80 80 the sum is 0
    // and becomes 0x400000 below: shifted right by 18 that is 0x10, a bit the lead byte F0 already
    // has set.
    uint32_t n = b & 0x0Fu;
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return -1;
        n = (n << 6) | (c & 0x3Fu);
    }
    // Four bytes come only from numbers from U+10000 on; a number that wrapped past 2^32
    // gives the same bytes with a bit the lead byte does not show.
    if (len == 4 && n < 0x10000) n |= 0x400000;
    i += len;
    return static_cast<int32_t>(n);
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

char32_t web_code_point(unsigned char b) {
    if (b < 0x80 || b >= 0xA0) return b;
    const char32_t cp = kHigh[b - 0x80];
    // An unassigned byte stands for the code point of the same number, so 0x81 gives U+0081 and
    // every byte has a character.
    return cp ? cp : b;
}

int web_byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    // The reverse of that rule: U+0081 goes back to 0x81, but U+0080 has no byte because 0x80
    // already means U+20AC.
    if (cp <= 0x9F) return kHigh[cp - 0x80] == 0 ? static_cast<int>(cp) : -1;
    // Code points here are above 0xFF, so the zeros marking unassigned bytes cannot match.
    for (size_t k = 0; k < kHigh.size(); ++k)
        if (kHigh[k] == cp) return static_cast<int>(0x80 + k);
    return -1;
}

std::string from_utf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = next_code_point(utf8, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        const int b = web_byte(cp);
        // One question mark replaces a whole character, however many UTF-8 bytes it had. A stray
        // 0x80 also ends up here, while a stray 0xE9 was kept as it is above.
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

// Cannot fail, since web_code_point gives each byte a character; one byte becomes one to three, as
// 0x80 becomes E2 82 AC.
std::string to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<uint8_t>(ch);
        if (b < 0x80) {
            out += ch;
        } else if (b < 0xA0) {
            append_utf8(out, web_code_point(b));
        } else {
            append_utf8(out, b);
        }
    }
    return out;
}

namespace xml {
namespace {

SingleByte table_of(const char* name, char32_t (*code_point)(unsigned char)) {
    SingleByte t;
    t.name = name;
    for (int b = 0; b < 256; ++b)
        t.chars[b] = static_cast<int32_t>(code_point(static_cast<unsigned char>(b)));
    return t;
}

// The table of a single-byte encoding as iconv converts it; empty (no name) when iconv
// does not know it.
SingleByte iconv_table(const std::string& name) {
    SingleByte t;
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    // The table goes back without a name, which makes add() in known() leave its labels out.
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;
    t.name = name;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = 1, ol = sizeof out;
        // Resets the converter, so a byte that failed or left a state behind does not affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t n = iconv(cd, &ip, &il, &op, &ol);
        // A byte counts only if it gives exactly one four-byte unit, which leaves 4 of the 8 bytes
        // of room. Anything else is marked -1, meaning no character.
        t.chars[b] = n == static_cast<size_t>(-1) || ol != 4
                         ? -1
                         : static_cast<int32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }
    iconv_close(cd);
    return t;
}

struct Known {
    std::vector<std::pair<std::string, SingleByte>> tables;  // by lower-case label
};

const Known& known() {
    // Built once, on the first call, and never changed afterwards, so the pointers single_byte
    // returns stay valid until the statics are destroyed.
    static const Known k = [] {
        Known k;
        const auto add = [&k](const SingleByte& t, std::initializer_list<std::string> labels) {
            if (t.name.empty()) return;
            for (const std::string& l : labels) k.tables.emplace_back(l, t);
        };
        // The value -1 survives the cast in table_of and marks the bytes from 0x80 up as having no
        // character.
        add(table_of("US-ASCII",
                     [](unsigned char b) { return b < 0x80 ? char32_t{b} : char32_t(-1); }),
            {"us-ascii", "ascii", "iso646-us", "ansi_x3.4-1968"});
        add(table_of("ISO-8859-1", [](unsigned char b) { return char32_t{b}; }),
            {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "iso-ir-100", "cp819",
             "ibm819"});
        add(table_of("windows-1252", web_code_point), {"windows-1252", "cp1252", "x-cp1252"});
        for (int n = 2; n <= 16; ++n) {
            if (n == 12) continue;  // there is no ISO-8859-12
            const std::string d = std::to_string(n);
            add(iconv_table("ISO-8859-" + d), {"iso-8859-" + d, "iso8859-" + d, "iso_8859-" + d});
        }
        for (int n = 1250; n <= 1258; ++n) {
            // 1252 was added above from web_code_point, which leaves no byte without a character.
            if (n == 1252) continue;
            const std::string d = std::to_string(n);
            add(iconv_table("CP" + d), {"windows-" + d, "cp" + d, "x-cp" + d});
        }
        return k;
    }();
    return k;
}

}  // namespace

// The label must match a listed one exactly apart from ASCII case; blanks around it are not
// removed. An unknown label gives nullptr.
const SingleByte* single_byte(const std::string& label) {
    const std::string l = lower(label);
    for (const auto& [name, table] : known().tables)
        if (name == l) return &table;
    return nullptr;
}

bool single_byte_to_utf8(std::string_view bytes, const SingleByte& enc, std::string& out) {
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const int32_t cp = enc.chars[static_cast<unsigned char>(c)];
        // On failure out holds the part converted so far, so the caller must look at the result
        // before using it.
        if (cp < 0) return false;
        append_utf8(out, static_cast<char32_t>(cp));
    }
    return true;
}

namespace {

int byte_of(const SingleByte& enc, char32_t cp) {
    // ASCII is answered without a search. Other characters are looked for in the upper half, where
    // the lowest matching byte wins.
    if (cp < 0x80 && enc.chars[cp] == static_cast<int32_t>(cp)) return static_cast<int>(cp);
    for (int b = 0x80; b < 256; ++b)
        if (enc.chars[b] == static_cast<int32_t>(cp)) return b;
    return -1;
}

}  // namespace

// Walks the document while tracking which kind of markup it is in, because that decides what can
// replace a character the encoding lacks. The input need not be valid UTF-8 throughout.
std::string utf8_to_single_byte(std::string_view xml, const SingleByte& enc) {
    std::string out;
    out.reserve(xml.size());
    enum class Ctx { text, tag, attr, comment, cdata, pi, doctype } ctx = Ctx::text;
    std::string_view close;  // the end of a comment, CDATA section or instruction
    for (size_t i = 0; i < xml.size();) {
        const char c = xml[i];
        // Only in text does "<" open markup; inside a comment, a CDATA section or a quoted value
        // it is copied as data.
        if (ctx == Ctx::text && c == '<') {
            const std::string_view rest = xml.substr(i);
            // The opener is passed whole: the end is looked for only after it ("<!-->"
            // opens a comment, it does not end one).
            if (rest.substr(0, 4) == "<!--") {
                ctx = Ctx::comment, close = "-->";
                out += "<!--";
                i += 4;
                continue;
            } else if (rest.substr(0, 9) == "<![CDATA[") {
                ctx = Ctx::cdata, close = "]]>";
                out += "<![CDATA[";
                i += 9;
                continue;
            } else if (rest.substr(0, 2) == "<?") {
                // The declaration's values are attributes, read with their references.
                const bool declaration = rest.size() > 5 &&
                                         lower(std::string(rest.substr(2, 3))) == "xml" &&
                                         (rest[5] == ' ' || rest[5] == '?');
                if (declaration)
                    ctx = Ctx::tag;
                else
                    ctx = Ctx::pi, close = "?>";
                out += "<?";
                i += 2;
                continue;
            } else if (rest.substr(0, 2) == "<!") {
                ctx = Ctx::doctype;
            } else {
                ctx = Ctx::tag;
            }
            out += c;
            ++i;
            continue;
        }
        if (ctx == Ctx::comment || ctx == Ctx::cdata || ctx == Ctx::pi) {
            // The end is tested before each character is copied, and the whole marker is passed at
            // once so that its ">" is not looked at again.
            if (xml.substr(i, close.size()) == close) {
                out += close;
                i += close.size();
                ctx = Ctx::text;
                continue;
            }
        } else if (ctx == Ctx::tag && c == '"') {
            // Within the quotes a ">" does not end the tag. The quote itself is still written by
            // the code below.
            ctx = Ctx::attr;
        } else if (ctx == Ctx::attr && c == '"') {
            ctx = Ctx::tag;
        } else if ((ctx == Ctx::tag || ctx == Ctx::doctype) && c == '>') {
            ctx = Ctx::text;
        }
        // next_utf8 moves i on even when it fails, so the start is kept for a second reading by
        // library_number.
        const size_t at = i;
        const int32_t cp = next_utf8(xml, i);
        if (cp < 0 && (ctx == Ctx::text || ctx == Ctx::attr)) {
            // A reference the library read to no character (a surrogate, a number past
            // U+10FFFF) goes back as the number that gives the same bytes again.
            size_t j = at;
            const int32_t n = library_number(xml, j);
            if (n >= 0) {
                out += "&#" + std::to_string(n) + ";";
                i = j;
                continue;
            }
        }
        const int b = cp < 0 ? -1 : byte_of(enc, static_cast<char32_t>(cp));
        if (b >= 0) {
            out += static_cast<char>(b);
        } else if (cp >= 0 && (ctx == Ctx::text || ctx == Ctx::attr)) {
            // In ISO-8859-1, for example, U+20AC is written as "&#8364;".
            out += "&#" + std::to_string(cp) + ";";
        } else if (cp >= 0 && ctx == Ctx::cdata) {
            // References are not recognised inside CDATA, so the section is closed, the reference
            // written as text and a new section opened: "a", U+20AC, "b" becomes
            // <![CDATA[a]]>&#8364;<![CDATA[b]]>.
            out += "]]>&#" + std::to_string(cp) + ";<![CDATA[";
        } else {
            // Names, comments, instructions and the doctype get a question mark instead of a
            // reference, as does a malformed byte that library_number could not read either.
            out += '?';
        }
    }
    return out;
}

}  // namespace xml
}  // namespace platform::cp1252
