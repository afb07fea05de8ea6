// Feeds arbitrary Heat IDs and status texts to the heat status file. Whatever they hold,
// the file must be a document an XML reader takes, declared ISO-8859-1, from which the
// back office reads the same Heat ID and status (characters beyond ISO-8859-1 as
// character references); bytes that are no UTF-8 may only become "?".
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "race/heat_status_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_Data_Folder = kw::fuzz::make_scratch_home("kw_fuzz_heatstatus_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::silence_dialogs();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Heat ID, a zero byte, the status (a zero byte cannot be in either).
    const size_t cut = bytes.find('\0');
    const std::string id = bytes.substr(0, cut);
    std::string status = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    status = status.substr(0, status.find('\0'));

    Class_Heatstatus_file f;
    f.Create_Heat_XML(id, status);
    const std::string xml = f.XML();
    if (xml.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", 0) != 0) std::abort();
    for (const char c : xml)
        if (c == '\0') std::abort();

    pugi::xml_document doc;
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
    if (!doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_auto)) std::abort();
    // The same text as a document read back from a text node the writer made itself.
    for (const auto& [node, text] :
         {std::pair{"//heat_id", id}, std::pair{"//heat_status", status}}) {
        pugi::xml_document expected_doc;
        pugi::xml_node e = expected_doc.append_child("t");
        // Control characters XML does not allow reach the file as "?".
        std::string legal = text;
        for (char& c : legal)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                c = '?';
        e.text().set(legal.c_str());
        std::ostringstream out;
        expected_doc.save(out, "", pugi::format_raw | pugi::format_no_declaration,
                          pugi::encoding_utf8);
        const std::string latin1 = kw::station::utf8_to_latin1_xml(out.str());
        pugi::xml_document expected;
        if (!expected.load_buffer(latin1.data(), latin1.size(), options, pugi::encoding_latin1))
            std::abort();
        if (std::string(doc.select_node(node).node().child_value()) !=
            expected.first_child().child_value())
            std::abort();
        // Well-formed UTF-8 comes back whole.
        if (latin1.find('?') == std::string::npos && legal.find('?') == std::string::npos &&
            std::string(doc.select_node(node).node().child_value()) != text)
            std::abort();
    }
    kw::fuzz::may_fail([&] { f.Update_Heat_status(status, id); });
    return 0;
}
