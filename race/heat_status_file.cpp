/*
 * Builds a small XML document in memory, turns it into ISO-8859-1 bytes and writes them to one
 * file. Create_Heat_XML must come first: XML, Write_Heat_status_file and Update_Heat_status raise
 * error 91 without a document. pugixml holds and prints UTF-8, and XML converts the printed text
 * as the last step before writing.
 */
#include "race/heat_status_file.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "core/globals.h"
#include "platform/clock.h"
#include "platform/vb_error.h"
#include "race/result_export.h"

namespace {

constexpr const char* kEol = "\r\n";

// The document is printed raw, without layout of its own, so each line break inside the root has
// to be a text node.
void line_break(pugi::xml_node parent) {
    parent.append_child(pugi::node_pcdata).set_value(kEol);
}

// Tab, line feed and carriage return are the only control characters XML 1.0 allows,
// even as character references.
bool legal_control(uint32_t c) {
    return c == '\t' || c == '\n' || c == '\r';
}

bool legal_xml_char(uint32_t c) {
    return c < 0x20
               ? legal_control(c)
               : c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The document's texts with every other control character as "?".
std::string legal_text(std::string s) {
    // Must happen before the text enters the document: pugixml prints such a control character as
    // a numeric reference, plain ASCII that utf8_to_latin1_xml would let through.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 && !legal_control(static_cast<unsigned char>(c)))
            c = '?';
    return s;
}

}  // namespace

namespace kw::station {

std::string heat_status_time_text() {
    const platform::clock::DateTime t = platform::clock::now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d %02d:%02d:%02d", t.year % 100, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buf;
}

// Decodes one character at a time. The bytes C3 A9 give code point E9 and leave as that single
// byte; E2 82 AC gives 20AC, beyond one byte, and leaves as "&#8364;".
std::string utf8_to_latin1_xml(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += legal_xml_char(b) ? static_cast<char>(b) : '?';
            ++i;
            continue;
        }
        // F8..FF lead no character at all.
        const size_t len = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        // Keeps the value bits of the lead byte. For a byte that cannot lead, the result is
        // meaningless but unused, since ok is false.
        uint32_t cp = len == 4 ? b & 0x07u : len == 3 ? b & 0x0Fu : b & 0x1Fu;
        bool ok = len != 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong forms and values past the last code point are no characters.
        ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        // Only the one bad byte is skipped, so a good character after it survives: C3 followed by
        // "A" becomes "?A".
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        // A character that XML does not allow (a surrogate, U+FFFE, U+FFFF) is one "?".
        if (!legal_xml_char(cp)) {
            out += '?';
            i += len;
            continue;
        }
        // References are added here, after pugixml has escaped the text; put into the document
        // earlier, their "&" would itself be escaped.
        if (cp <= 0xFF)
            out += static_cast<char>(cp);
        else
            out += "&#" + std::to_string(cp) + ";";
        i += len;
    }
    return out;
}

}  // namespace kw::station

// g_Data_Folder must be set before an object is made, as a later change does not reach path_.
Class_Heatstatus_file::Class_Heatstatus_file()
    : path_((std::filesystem::path(g_Data_Folder) / "Kelpwave_Heat_status.xml").string()) {}

void Class_Heatstatus_file::Create_Heat_XML(const std::string& heat_id, const std::string& status) {
    doc_.reset();
    // Printing node by node adds no XML declaration, so it is built by hand. The encoding it names
    // must stay the one that XML converts to.
    pugi::xml_node pi = doc_.append_child(pugi::node_pi);
    pi.set_name("xml");
    pi.set_value("version=\"1.0\" encoding=\"iso-8859-1\"");
    doc_.append_child(pugi::node_comment).set_value("XML file containing Kelpwave heat info");
    pugi::xml_node root = doc_.append_child("Kelpwave_Heat_info");
    line_break(root);
    root.append_child("created_time").text().set(kw::station::heat_status_time_text().c_str());
    line_break(root);
    pugi::xml_node heat = root.append_child("heat_data");
    line_break(heat);
    heat.append_child("heat_id").text().set(legal_text(heat_id).c_str());
    line_break(heat);
    heat.append_child("heat_status").text().set(legal_text(status).c_str());
    line_break(heat);
    line_break(root);
    has_doc_ = true;
}

void Class_Heatstatus_file::require_document() const {
    if (!has_doc_)
        throw platform::VbError(91, "Class_Heatstatus_file",
                                "Object variable or With block variable not set");
}

std::string Class_Heatstatus_file::XML() const {
    require_document();
    // Each node of the document on its own line; inside the root only its own line
    // breaks.
    std::ostringstream out;
    for (const pugi::xml_node n : doc_.children()) {
        n.print(out, "", pugi::format_raw, pugi::encoding_utf8);
        out << kEol;
    }
    return kw::station::utf8_to_latin1_xml(out.str());
}

void Class_Heatstatus_file::Write_Heat_status_file() {
    kw::results::write_file_whole(path_, XML());
}

void Class_Heatstatus_file::Write_Test() {
    Create_Heat_XML("H55", "Initialized");
    Write_Heat_status_file();
}

void Class_Heatstatus_file::Write_Test_2() {
    Create_Heat_XML("H55", "Started");
    Write_Heat_status_file();
}

void Class_Heatstatus_file::Update_Heat_status(const std::string& heat_id,
                                               const std::string& status) {
    require_document();
    // Each query takes the first match. Create_Heat_XML puts all three elements into every
    // document; if one were renamed there, pugixml would ignore the set on the missing node
    // without an error.
    doc_.select_node("//heat_id").node().text().set(legal_text(heat_id).c_str());
    doc_.select_node("//heat_status").node().text().set(legal_text(status).c_str());
    doc_.select_node("//created_time")
        .node()
        .text()
        .set(kw::station::heat_status_time_text().c_str());
    Write_Heat_status_file();
}
