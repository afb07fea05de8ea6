// Feeds arbitrary bytes to the marathon files: as the heat plan (marathon.xml) and as
// the temporary results file. The check of the bytes (the front-office copy, a results
// file's) and the load of the file give the same answer, both ways. A plan that loads,
// in whatever encoding, must save and load again to the same bytes and the same text;
// a results file that loads must take entries without a fault, and keep its text through
// a save. What either saves loads again, characters XML does not allow in the program's
// text too.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/xml_text.h"
#include "race/marathon_plan.h"
#include "race/result_xml.h"

using kw::fuzz::may_fail;

namespace {

std::string g_home;

// A control character, U+FFFE, U+FFFF and a surrogate as the document would hold them.
const std::string kForbidden = "\x01 \xEF\xBF\xBE \xEF\xBF\xBF \xED\xA0\x80 end";

std::string as_file(const std::string& bytes, const char* name) {
    const std::string path = g_home + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

void plan(const std::string& bytes) {
    kw::marathon::Marathon_Plan p;
    const bool checked = p.Load_Text(bytes);
    kw::marathon::Marathon_Plan loaded;
    if (loaded.Load(as_file(bytes, "marathon.xml")) != checked) std::abort();
    if (!checked) {
        if (p.XML().size() >= 10) std::abort();  // a failed load leaves nothing to save
        return;
    }
    if (loaded.XML() != p.XML() || loaded.Bytes_To_Save() != p.Bytes_To_Save()) std::abort();
    std::string v;
    p.Read_Event_Name(v);
    p.Read(1, kw::marathon::Marathon_Plan::kHeatStart, v);
    (void)p.Find_Heat_from_Competitor("150");
    (void)p.Find_Heat_from_Competitor("A7");
    if (p.XML().size() < 10) return;

    // Saved and loaded again: the same text, and the same bytes when saved once more.
    const std::string saved = p.Bytes_To_Save();
    kw::marathon::Marathon_Plan again;
    if (!again.Load_Text(saved)) std::abort();
    if (kw::fuzz::xml_texts(p.document()) != kw::fuzz::xml_texts(again.document())) std::abort();
    if (again.Bytes_To_Save() != saved) std::abort();

    // Text the program writes survives too, whatever the plan declares.
    const std::string name =
        "\xE2\x82\xAC Cup \xC5\x81\xC3\xB3"
        "d\xC5\xBA <&>\"'";
    if (p.Write_Event_Name(name)) {
        kw::marathon::Marathon_Plan written;
        if (!written.Load_Text(p.Bytes_To_Save())) std::abort();
        if (!written.Read_Event_Name(v) || v != name) std::abort();
    }
    // Characters XML does not allow, in text the program writes: saved so that they load.
    if (p.Write_Event_Name(kForbidden)) {
        const std::string bytes_saved = p.Bytes_To_Save();
        kw::marathon::Marathon_Plan written;
        if (!written.Load_Text(bytes_saved) || written.Bytes_To_Save() != bytes_saved) std::abort();
    }
}

void results(const std::string& bytes) {
    Class_Kelpwave_result_XML x;
    const bool checked = kw::marathon::Load_Results_Text(x, bytes);
    Class_Kelpwave_result_XML from_file;
    if (kw::marathon::Load_Results_File(from_file, as_file(bytes, "KelpwaveMarathon_Temp.xml")) !=
        checked)
        std::abort();
    {
        // The loader's answer is the document's own: it loads and holds what entries need.
        Class_Kelpwave_result_XML plain;
        if ((plain.Load_XML_Text(bytes) && kw::marathon::results_file_usable(plain.document())) !=
            checked)
            std::abort();
    }
    if (!checked) {
        if (x.document().first_child()) std::abort();
        return;
    }
    if (from_file.XML() != x.XML()) std::abort();
    x.XML_Filename(g_home + "/KelpwaveMarathon_Temp.xml");
    const std::string before = kw::fuzz::xml_texts(x.document());
    {
        // In whatever encoding it was read, it is saved so and reads back to the same.
        Class_Kelpwave_result_XML again;
        if (!kw::marathon::Load_Results_Text(again, x.XML())) std::abort();
        if (kw::fuzz::xml_texts(again.document()) != before || again.XML() != x.XML())
            std::abort();
    }
    // What a Set time, a duplicate and a Close do, in that order.
    std::string file;
    int32_t frame = 0;
    may_fail([&] { x.Read_Competitor_node("M1", "250", file, frame); });
    may_fail([&] {
        x.Create_Heat_node("M1",
                           "K1 \xC5\x81\xC3\xB3"
                           "d\xC5\xBA",
                           "21:40:00");
        x.Create_Result_Node("M1");
        x.Create_Competitor_Node("M1", "250", "23:14,06", "", "", "/rec/m1.qx3", "40000");
    });
    may_fail([&] { x.Read_Competitor_node("M1", "250", file, frame); });
    may_fail([&] {
        x.Override_Competitor_Node("M1", "250", " 23:15,00", "", "", "/rec/m1.qx3", "40002");
    });
    may_fail([&] { x.lastFile("true"); });
    (void)x.Count_Competitor_Nodes();
    Class_Kelpwave_result_XML reloaded;
    reloaded.Load_XML_Text(x.XML());
    if (kw::fuzz::xml_texts(reloaded.document()) != kw::fuzz::xml_texts(x.document())) std::abort();
    // Characters XML does not allow, in text the program writes: saved so that they load.
    may_fail([&] { x.Create_Heat_node("M2", kForbidden, "21:50:00"); });
    const std::string saved = x.XML();
    Class_Kelpwave_result_XML again;
    again.Load_XML_Text(saved);
    if (!again.document().first_child() || again.XML() != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_home = kw::fuzz::make_scratch_home("kw_fuzz_marathon_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::silence_dialogs();
    g_Error_Trapping = false;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    plan(bytes);
    results(bytes);
    return 0;
}
