#include "race/xml_bytes.h"

#include <iconv.h>

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

namespace kw::xml_bytes {

namespace xml = platform::cp1252::xml;

namespace {

// The single-byte encoding the document's own declaration names (its first node), or none.
const xml::SingleByte* declared(const pugi::xml_document& doc) {
    const pugi::xml_node first = doc.first_child();
    if (first.type() != pugi::node_declaration) return nullptr;
    return xml::single_byte(first.attribute("encoding").value());
}

// The document as the library writes it, so that from the load on it keeps its text
// through a save and a load: a comment with "--" or a "-" at its end (which a comment may
// not hold) parted by a blank, and texts that stood apart (around an instruction the
// library skips) as the one text they are written as.
void as_written(pugi::xml_node node) {
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata) {
            for (pugi::xml_node next = n.next_sibling(); next.type() == pugi::node_pcdata;
                 next = n.next_sibling()) {
                const std::string joined = std::string(n.value()) + next.value();
                n.set_value(joined.c_str());
                node.remove_child(next);
            }
        } else if (n.type() == pugi::node_comment) {
            const std::string_view v = n.value();
            if (v.find("--") == std::string_view::npos && (v.empty() || v.back() != '-')) continue;
            std::string written;
            for (size_t i = 0; i < v.size(); ++i) {
                written += v[i];
                if (v[i] == '-' && (i + 1 == v.size() || v[i + 1] == '-')) written += ' ';
            }
            n.set_value(written.c_str());
        } else {
            as_written(n);
        }
    }
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The start tag of an empty element ends in "/>" ("<a/>"), else it was written "<a></a>".
bool written_with_end_tag(std::string_view buf, size_t name) {
    char quote = 0;
    for (size_t i = name; i < buf.size(); ++i) {
        const char c = buf[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i == 0 || buf[i - 1] != '/';
        }
    }
    return false;
}

void keep_end_tags(pugi::xml_node node, std::string_view buf) {
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (n.first_child()) {
            keep_end_tags(n, buf);
            continue;
        }
        const ptrdiff_t at = n.offset_debug();
        if (at >= 0 && static_cast<size_t>(at) < buf.size() &&
            written_with_end_tag(buf, static_cast<size_t>(at)))
            n.append_child(pugi::node_pcdata);  // an empty text: saved as "<a></a>"
    }
}

// The layout the library does not keep, as text nodes that a save writes as they stood:
// the white space between the top-level nodes (the line break after the declaration)
// and after the last, and with end_tags an empty element written "<a></a>". buf is what
// the library parsed (the offsets of the nodes are into it).
void keep_layout(pugi::xml_document& doc, std::string_view buf, bool end_tags) {
    if (end_tags) keep_end_tags(doc, buf);
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (!n.previous_sibling() || n.previous_sibling().type() == pugi::node_pcdata) continue;
        const ptrdiff_t at = n.offset_debug();
        if (at <= 0 || static_cast<size_t>(at) > buf.size()) continue;
        const size_t open = buf.rfind('<', static_cast<size_t>(at) - 1);
        if (open == std::string_view::npos) continue;
        size_t from = open;
        while (from > 0 && is_space(buf[from - 1])) --from;
        if (from < open)
            doc.insert_child_before(pugi::node_pcdata, n)
                .set_value(std::string(buf.substr(from, open - from)).c_str());
    }
    size_t end = buf.size();
    while (end > 0 && is_space(buf[end - 1])) --end;
    if (doc.first_child() && end < buf.size() && end > 0)
        doc.append_child(pugi::node_pcdata).set_value(std::string(buf.substr(end)).c_str());
}

// Whether bytes are UTF-8: no stray or missing continuation bytes, no overlong forms,
// surrogates or code points past U+10FFFF.
bool is_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        size_t n = 0;
        char32_t cp = 0, least = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            n = 1, cp = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, cp = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, cp = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i <= n) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Whether the text holds a "&#" that XML reads as no character reference: it is "&#"
// and decimal digits, or "&#x" and hex digits, then ";", of a character above 0 and
// up to U+10FFFF. "&#0;" (which the library reads as the end of its text), "&#X41;"
// (which it keeps as text, saved as "&amp;#X41;") and "&#x;" are refused. Comments,
// CDATA sections and instructions hold no references. The text is ASCII-compatible.
bool holds_bad_reference(std::string_view t) {
    const auto skip_to = [&](size_t& i, std::string_view open, std::string_view close) {
        if (t.compare(i, open.size(), open) != 0) return false;
        const size_t e = t.find(close, i + open.size());
        i = e == std::string_view::npos ? t.size() : e + close.size();
        return true;
    };
    for (size_t i = 0; i < t.size();) {
        if (t[i] == '<') {
            if (skip_to(i, "<!--", "-->") || skip_to(i, "<![CDATA[", "]]>") ||
                skip_to(i, "<?", "?>"))
                continue;
        } else if (t.compare(i, 2, "&#") == 0) {
            size_t j = i + 2;
            const bool hex = j < t.size() && t[j] == 'x';
            if (hex) ++j;
            const size_t digits = j;
            uint32_t v = 0;
            for (; j < t.size(); ++j) {
                const char c = t[j];
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                if (d < 0) break;
                v = v > 0x10FFFF ? v : v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            }
            if (j == digits || j == t.size() || t[j] != ';' || v == 0 || v > 0x10FFFF) return true;
            i = j + 1;
            continue;
        }
        ++i;
    }
    return false;
}

bool is_ascii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The length of the character at text[i] when XML 1.0 allows it; 0 for one it does
// not: a control character other than tab and the line ends, a surrogate (which a
// character reference such as "&#xD800;" gives), U+FFFE, U+FFFF, or bytes that are no
// UTF-8 character. The document's texts are UTF-8.
size_t allowed_char(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' ? 1 : 0;
    const size_t n = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || text.size() - i < n) return 0;
    char32_t cp = n == 4 ? b & 0x07 : n == 3 ? b & 0x0F : b & 0x1F;
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
    return n;
}

bool holds_forbidden_char(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = allowed_char(text, i);
        if (n == 0) return true;
        i += n;
    }
    return false;
}

// Calls f with every text of the document: names, values, attribute names and values.
template <class F>
void each_text(pugi::xml_node node, F&& f) {
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        f(n.name());
        f(n.value());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            f(a.name());
            f(a.value());
        }
        each_text(n, f);
    }
}

bool holds_forbidden_char(const pugi::xml_document& doc) {
    bool found = false;
    each_text(doc, [&](const char* t) { found = found || holds_forbidden_char(t); });
    return found;
}

// The text with every character XML does not allow as one "?" (a byte that starts no
// character as one "?" each).
std::string without_forbidden_chars(std::string_view text) {
    std::string t;
    t.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = allowed_char(text, i);
        if (n == 0) {
            t += '?';
            const auto b = static_cast<unsigned char>(text[i]);
            // A whole sequence of a forbidden character (a surrogate, U+FFFF) is one "?".
            const size_t len = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : 1;
            bool whole = len > 1 && text.size() - i >= len;
            for (size_t k = 1; whole && k < len; ++k)
                whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            i += whole ? len : 1;
        } else {
            t.append(text.substr(i, n));
            i += n;
        }
    }
    return t;
}

void replace_forbidden_chars(pugi::xml_node node) {
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (holds_forbidden_char(n.name())) n.set_name(without_forbidden_chars(n.name()).c_str());
        if (holds_forbidden_char(n.value()))
            n.set_value(without_forbidden_chars(n.value()).c_str());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            if (holds_forbidden_char(a.name()))
                a.set_name(without_forbidden_chars(a.name()).c_str());
            if (holds_forbidden_char(a.value()))
                a.set_value(without_forbidden_chars(a.value()).c_str());
        }
        replace_forbidden_chars(n);
    }
}

// What XML forbids in a document: a declaration anywhere but first, a character XML
// does not allow (read raw or from a reference such as "&#1;" or "&#xD800;").
bool declaration_first(const pugi::xml_document& doc) {
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_declaration && n != doc.first_child()) return false;
    return true;
}

bool well_formed(const pugi::xml_document& doc) {
    return declaration_first(doc) && !holds_forbidden_char(doc);
}

// The declaration's own encoding label, in lower case ("" without one).
std::string declared_label(const pugi::xml_document& doc) {
    const pugi::xml_node first = doc.first_child();
    if (first.type() != pugi::node_declaration) return "";
    std::string l = first.attribute("encoding").value();
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

}  // namespace

namespace {

bool is_wide(pugi::xml_encoding e) {
    return e == pugi::encoding_utf16_le || e == pugi::encoding_utf16_be ||
           e == pugi::encoding_utf32_le || e == pugi::encoding_utf32_be;
}

bool is_utf8_label(const std::string& l) {
    return l == "utf-8" || l == "utf8";
}

// A label of UTF-16 or UTF-32, which only a document in those bytes may declare.
bool is_wide_label(const std::string& l) {
    return l == "utf-16" || l == "utf-16le" || l == "utf-16be" || l == "utf-32" ||
           l == "utf-32le" || l == "utf-32be" || l == "ucs-2" || l == "ucs-4" ||
           l == "iso-10646-ucs-2" || l == "iso-10646-ucs-4";
}

// UTF-16 or UTF-32 bytes (after their byte-order mark, if any) as UTF-8; false when
// they are no text in that encoding (a lone surrogate, a cut unit).
bool wide_to_utf8(std::string_view bytes, pugi::xml_encoding e, std::string& out) {
    const bool w16 = e == pugi::encoding_utf16_le || e == pugi::encoding_utf16_be;
    const char* name = e == pugi::encoding_utf16_le   ? "UTF-16LE"
                       : e == pugi::encoding_utf16_be ? "UTF-16BE"
                       : e == pugi::encoding_utf32_le ? "UTF-32LE"
                                                      : "UTF-32BE";
    const std::string_view mark16 = e == pugi::encoding_utf16_le ? "\xFF\xFE" : "\xFE\xFF";
    const std::string_view mark32 = e == pugi::encoding_utf32_le
                                        ? std::string_view("\xFF\xFE\0\0", 4)
                                        : std::string_view("\0\0\xFE\xFF", 4);
    const std::string_view mark = w16 ? mark16 : mark32;
    if (bytes.substr(0, mark.size()) == mark) bytes.remove_prefix(mark.size());
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.assign(bytes.size() * 2 + 16, '\0');
    std::string in(bytes);
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t n = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (n == static_cast<size_t>(-1) || il != 0) return false;
    out.resize(out.size() - ol);
    return true;
}

// Loads UTF-8 text: it must be UTF-8 with no character XML does not allow (raw or as a
// reference). buf is what the library parses; the layout is kept from it.
bool load_utf8(pugi::xml_document& doc, std::string_view buf, unsigned options, bool end_tags) {
    doc.reset();
    if (!is_utf8(buf) || buf.find('\0') != std::string_view::npos || holds_bad_reference(buf))
        return false;
    const pugi::xml_parse_result r =
        doc.load_buffer(buf.data(), buf.size(), options, pugi::encoding_utf8);
    if (!r || !well_formed(doc)) return false;
    keep_layout(doc, buf, end_tags);
    as_written(doc);
    return true;
}

}  // namespace

bool load(pugi::xml_document& doc, std::string_view bytes, unsigned options,
          pugi::xml_encoding* library_encoding, bool* utf8_mark, bool end_tags, std::string* why) {
    if (library_encoding) *library_encoding = pugi::encoding_utf8;
    if (utf8_mark) *utf8_mark = false;
    const auto refuse = [&](const std::string& reason = "") {
        doc.reset();
        if (why && !reason.empty()) *why = reason;
        return false;
    };
    doc.reset();
    // First as the library reads it: that tells which node is the declaration, however
    // it is spelt and whatever the library skips before it, and whether the bytes are
    // UTF-16 or UTF-32.
    const pugi::xml_parse_result r =
        doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!r || !declaration_first(doc)) return refuse();
    const std::string label = declared_label(doc);
    const xml::SingleByte* table = declared(doc);
    if (!label.empty() && !table && !is_utf8_label(label) && !is_wide_label(label))
        return refuse("encoding " + std::string(doc.first_child().attribute("encoding").value()) +
                      " is not supported");
    std::string text;
    if (is_wide(r.encoding)) {
        // The bytes say UTF-16 or UTF-32: a declaration must say so too.
        if (!label.empty() && !is_wide_label(label)) return refuse();
        if (!wide_to_utf8(bytes, r.encoding, text) || !load_utf8(doc, text, options, end_tags))
            return refuse();
        if (library_encoding) *library_encoding = r.encoding;
        return true;
    }
    if (is_wide_label(label)) return refuse();
    const bool marked = bytes.substr(0, 3) == kUtf8Mark;
    if (table && !marked) {
        // By the table, so that every byte is a character and comes back; read so, the
        // bytes must still declare the same, else no reading of them holds.
        if (!xml::single_byte_to_utf8(bytes, *table, text) ||
            !load_utf8(doc, text, options, end_tags) || declared(doc) != table)
            return refuse();
        return true;
    }
    // UTF-8: the mark says so whatever the declaration names, else it is declared or the
    // default. A declared US-ASCII holds only ASCII.
    if (marked && table && table->name == "US-ASCII" && !is_ascii(bytes.substr(3))) return refuse();
    if (!load_utf8(doc, bytes, options, end_tags)) return refuse();
    if (utf8_mark) *utf8_mark = marked;
    return true;
}

std::string save(const pugi::xml_document& doc, unsigned flags, pugi::xml_encoding other_encoding,
                 bool utf8_mark) {
    if (holds_forbidden_char(doc)) {
        // The library writes a control character as "&#01;" and a surrogate or U+FFFF as
        // it stands, which no XML 1.0 reader takes: each is written as "?".
        pugi::xml_document copy;
        copy.reset(doc);
        replace_forbidden_chars(copy);
        return save(copy, flags, other_encoding, utf8_mark);
    }
    std::ostringstream out;
    const xml::SingleByte* table = declared(doc);
    if (!table) {
        // UTF-16 or UTF-32 is told by its byte-order mark, whatever the first node is.
        const bool mark = utf8_mark || (other_encoding != pugi::encoding_utf8 &&
                                        other_encoding != pugi::encoding_auto);
        doc.save(out, "", mark ? flags | pugi::format_write_bom : flags, other_encoding);
        return out.str();
    }
    doc.save(out, "", flags, pugi::encoding_utf8);
    return xml::utf8_to_single_byte(out.str(), *table);
}

}  // namespace kw::xml_bytes
