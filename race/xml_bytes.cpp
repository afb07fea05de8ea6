#include "race/xml_bytes.h"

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
    const xml::SingleByte enc = declared(doc);
    if (enc == xml::SingleByte::none) {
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
    // Then by the table, so that every byte is a character and comes back. A UTF-8
    // byte-order mark in front is no text of the document.
    std::string_view body = bytes;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    const std::string utf8 = xml::single_byte_to_utf8(body, enc);
    doc.reset();
    r = doc.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
    // Read so, the bytes must still declare the same: else no reading of them holds.
    if (!r || declared(doc) != enc) {
        doc.reset();
        return false;
    }
    as_written(doc);
    return true;
}

std::string save(const pugi::xml_document& doc, unsigned flags, pugi::xml_encoding other_encoding) {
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
