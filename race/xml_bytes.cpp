#include "race/xml_bytes.h"

#include <cctype>
#include <sstream>
#include <string>

namespace kw::xml_bytes {

namespace xml = platform::cp1252::xml;

namespace {

// The single-byte encoding the document's own declaration names (its first node), or none.
xml::SingleByte declared(const pugi::xml_document& doc) {
    const pugi::xml_node first = doc.first_child();
    if (first.type() != pugi::node_declaration) return xml::SingleByte::none;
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

bool is_ascii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A control character XML 1.0 does not allow (every C0 control but tab and the line
// ends); in UTF-8 they are single bytes.
bool forbidden_control(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
}

bool holds_forbidden_control(std::string_view text) {
    for (const char c : text)
        if (forbidden_control(c)) return true;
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

bool holds_forbidden_control(const pugi::xml_document& doc) {
    bool found = false;
    each_text(doc, [&](const char* t) { found = found || holds_forbidden_control(t); });
    return found;
}

std::string without_forbidden_controls(const char* text) {
    std::string t = text;
    for (char& c : t)
        if (forbidden_control(c)) c = '?';
    return t;
}

void replace_forbidden_controls(pugi::xml_node node) {
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (holds_forbidden_control(n.name()))
            n.set_name(without_forbidden_controls(n.name()).c_str());
        if (holds_forbidden_control(n.value()))
            n.set_value(without_forbidden_controls(n.value()).c_str());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            if (holds_forbidden_control(a.name()))
                a.set_name(without_forbidden_controls(a.name()).c_str());
            if (holds_forbidden_control(a.value()))
                a.set_value(without_forbidden_controls(a.value()).c_str());
        }
        replace_forbidden_controls(n);
    }
}

// What XML forbids in a document: a declaration anywhere but first, a control character
// (read raw or from a reference such as "&#1;").
bool well_formed(const pugi::xml_document& doc) {
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_declaration && n != doc.first_child()) return false;
    return !holds_forbidden_control(doc);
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

bool load(pugi::xml_document& doc, std::string_view bytes, unsigned options,
          pugi::xml_encoding* library_encoding) {
    if (library_encoding) *library_encoding = pugi::encoding_utf8;
    doc.reset();
    // First as the library reads it: that tells which node is the declaration, however
    // it is spelt and whatever the library skips before it.
    pugi::xml_parse_result r =
        doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!r) {
        doc.reset();
        return false;
    }
    if (!well_formed(doc)) {
        doc.reset();
        return false;
    }
    const bool marked = bytes.substr(0, 3) == kUtf8Mark;
    const xml::SingleByte enc = declared(doc);
    if (enc == xml::SingleByte::none || marked) {
        // UTF-8 (the mark says so whatever the declaration names; without a declared
        // single-byte encoding it is the default) holds only UTF-8, US-ASCII only ASCII.
        if (r.encoding == pugi::encoding_utf8 || r.encoding == pugi::encoding_latin1) {
            const std::string label = declared_label(doc);
            const std::string_view body = marked ? bytes.substr(3) : bytes;
            if (!is_utf8(body) || ((label == "us-ascii" || label == "ascii") && !is_ascii(body))) {
                doc.reset();
                return false;
            }
        }
        if (r.encoding == pugi::encoding_latin1) {
            // The library guessed ISO-8859-1 from some "encoding" in the declaration that is
            // not its encoding: no encoding is declared, so the bytes are UTF-8.
            doc.reset();
            r = doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
            if (!r) {
                doc.reset();
                return false;
            }
        }
        if (library_encoding) *library_encoding = r.encoding;
        as_written(doc);
        return true;
    }
    // Then by the table, so that every byte is a character and comes back.
    const std::string utf8 = xml::single_byte_to_utf8(bytes, enc);
    doc.reset();
    r = doc.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
    // Read so, the bytes must still declare the same: else no reading of them holds.
    if (!r || declared(doc) != enc || !well_formed(doc)) {
        doc.reset();
        return false;
    }
    as_written(doc);
    return true;
}

std::string save(const pugi::xml_document& doc, unsigned flags, pugi::xml_encoding other_encoding) {
    if (holds_forbidden_control(doc)) {
        // The library writes a control character as "&#01;", which no XML 1.0 reader
        // takes: it is written as "?".
        pugi::xml_document copy;
        copy.reset(doc);
        replace_forbidden_controls(copy);
        return save(copy, flags, other_encoding);
    }
    std::ostringstream out;
    const xml::SingleByte enc = declared(doc);
    if (enc == xml::SingleByte::none) {
        // UTF-16 or UTF-32 is told by its byte-order mark, whatever the first node is.
        const bool mark =
            other_encoding != pugi::encoding_utf8 && other_encoding != pugi::encoding_auto;
        doc.save(out, "", mark ? flags | pugi::format_write_bom : flags, other_encoding);
        return out.str();
    }
    doc.save(out, "", flags, pugi::encoding_utf8);
    return xml::utf8_to_single_byte(out.str(), enc);
}

}  // namespace kw::xml_bytes
