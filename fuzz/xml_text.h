#pragma once
// What the XML harnesses compare after a save and a load: the text of a document, its
// element and attribute names with their values, text, CDATA and comments, in order
// (the declaration aside).
#include <pugixml.hpp>
#include <string>

namespace kw::fuzz {

inline void append_texts(const pugi::xml_node& node, std::string& out) {
    for (const pugi::xml_node n : node.children()) {
        // A save may add the default declaration to a document that had none.
        if (n.type() == pugi::node_declaration) continue;
        out += std::to_string(static_cast<int>(n.type()));
        out += '<';
        out += n.name();
        out += '|';
        out += n.value();
        for (const pugi::xml_attribute a : n.attributes()) {
            out += ' ';
            out += a.name();
            out += '=';
            out += a.value();
        }
        out += '>';
        append_texts(n, out);
        out += '/';
    }
}

inline std::string xml_texts(const pugi::xml_document& doc) {
    std::string out;
    append_texts(doc, out);
    return out;
}

}  // namespace kw::fuzz
