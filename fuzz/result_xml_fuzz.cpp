// Feeds arbitrary bytes to the results XML document's loader. The bytes and the file
// holding them load alike, both ways. Whatever loads, in whatever encoding, must be
// written in the encoding it declares with the same text, read back to the same bytes,
// and take heats, results and competitors (ids with quotes and brackets included)
// without a fault; what it saves loads again, characters XML does not allow in the
// program's text too.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/xml_text.h"
#include "race/result_xml.h"

using kw::fuzz::may_fail;

namespace {
std::string g_home;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_home = kw::fuzz::make_scratch_home("kw_fuzz_result_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::silence_dialogs();
    g_Error_Trapping = false;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Class_Kelpwave_result_XML x;
    const bool took = x.Load_XML_Text(bytes);
    if (took != static_cast<bool>(x.document().first_child())) std::abort();
    {
        const std::string path = g_home + "/loaded.xml";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        Class_Kelpwave_result_XML file;
        if (file.Load_Existing_XML(path) != took || file.XML() != x.XML()) std::abort();
    }
    x.XML_Filename(g_home + "/result.xml");

    const std::string saved = x.XML();
    Class_Kelpwave_result_XML again;
    if (again.Load_XML_Text(saved) != took) std::abort();
    if (kw::fuzz::xml_texts(again.document()) != kw::fuzz::xml_texts(x.document()) &&
        x.document().first_child())
        std::abort();
    if (again.XML() != saved) std::abort();

    const std::string odd = "O'Neil \"2\"] | //*[\xC5\x81";
    may_fail([&] { x.EventName("Cup \xE2\x82\xAC"); });
    may_fail([&] {
        x.Create_Heat_node(odd,
                           "\xC5\x81\xC3\xB3"
                           "d\xC5\xBA",
                           "10:00:00");
    });
    may_fail([&] { x.Create_Result_Node(odd); });
    may_fail(
        [&] { x.Create_Competitor_Node(odd, "7'", "1:02,03", "", "1", "/rec/a.qx3", "40000"); });
    std::string file;
    int32_t frame = 0;
    may_fail([&] { x.Read_Competitor_node(odd, "7'", file, frame); });
    may_fail([&] { x.Override_Competitor_Node(odd, "7'", " 1:02,05", "", "", "/rec/b.qx3", "7"); });
    may_fail([&] { x.Delete_Competitor_Node(odd, "8"); });
    may_fail([&] { (void)x.Count_Competitor_Nodes(); });
    Class_Kelpwave_result_XML written;
    written.Load_XML_Text(x.XML());
    if (kw::fuzz::xml_texts(written.document()) != kw::fuzz::xml_texts(x.document()) &&
        x.document().first_child())
        std::abort();

    // Characters XML does not allow, in text the program writes: what is saved loads again.
    may_fail([&] { x.EventName("\x01 \xEF\xBF\xBE \xEF\xBF\xBF \xED\xA0\x80 end"); });
    const std::string forbidden_saved = x.XML();
    Class_Kelpwave_result_XML loaded;
    loaded.Load_XML_Text(forbidden_saved);
    if (x.document().first_child() &&
        (!loaded.document().first_child() || loaded.XML() != forbidden_saved))
        std::abort();
    return 0;
}
