#include "race/marathon_plan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "race/result_xml.h"
#include "tests/support/fixture.h"

using kw::marathon::Marathon_Plan;

namespace {

class MarathonPlan : public kw::test::Fixture {
  protected:
    std::string path() const { return (temp_dir() / "marathon.xml").string(); }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(MarathonPlan, ANewPlanHasItsNodesAndLineBreaksInOrder) {
    Marathon_Plan plan;
    plan.Create_Kelpwave_Marathon_File("01.06.2024 10:20:30");
    ASSERT_TRUE(plan.Save(path()));
    const std::string text = slurp(path());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", 0), 0u)
        << text.substr(0, 60);

    Marathon_Plan loaded;
    ASSERT_TRUE(loaded.Load(path()));
    pugi::xml_node root = loaded.document().document_element();
    ASSERT_STREQ(root.name(), "Kelpwave_marathon_file");
    std::vector<std::string> kinds;
    for (pugi::xml_node n : root.children()) {
        if (n.type() == pugi::node_comment)
            kinds.push_back(std::string("#") + n.value());
        else if (n.type() == pugi::node_pcdata)
            kinds.push_back(std::string(n.value()) == "\r\n" ? "CRLF" : "text");
        else
            kinds.push_back(n.name());
    }
    std::vector<std::string> head{
        "#XML file containing Kelpwave marathon file, created at: 01.06.2024 10:20:30",
        "CRLF",
        "event_name",
        "CRLF",
        "event_date",
        "CRLF",
        "event_day",
        "CRLF"};
    ASSERT_EQ(kinds.size(), head.size() + 60) << "nothing between the heats";
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 8), head);
    int id = 0;
    for (pugi::xml_node heat : root.children("heat")) {
        EXPECT_EQ(heat.attribute("id").as_string(), std::to_string(++id));
        std::vector<std::string> inner;
        for (pugi::xml_node n : heat.children())
            inner.push_back(n.type() == pugi::node_pcdata ? std::string(n.value()) : n.name());
        EXPECT_EQ(inner,
                  (std::vector<std::string>{"heat_num", "\r\n", "heat_name", "\r\n",
                                            "heat_highcompetitor", "\r\n", "heat_start", "\r\n"}));
    }
    EXPECT_EQ(id, 60);
    // Saved again after a load, the file is the same: the line breaks stay CR LF.
    ASSERT_TRUE(loaded.Save(path() + "2"));
    EXPECT_EQ(slurp(path() + "2"), text);
}

TEST_F(MarathonPlan, ValuesAreFoundByPathAndAnEmptyDocumentIsNeverSaved) {
    Marathon_Plan plan;
    plan.Create_Kelpwave_Marathon_File("x");
    EXPECT_TRUE(plan.Write(60, Marathon_Plan::kHeatStart, "10:00:00"));
    EXPECT_TRUE(plan.Write_Event_Name("Lake race"));
    EXPECT_FALSE(plan.Write(61, Marathon_Plan::kHeatStart, "1")) << "no heat 61";
    ASSERT_TRUE(plan.Save(path()));
    const std::string saved = slurp(path());

    Marathon_Plan failed;
    EXPECT_FALSE(failed.Load((temp_dir() / "missing.xml").string()));
    EXPECT_FALSE(failed.Save(path()));
    EXPECT_EQ(slurp(path()), saved) << "the file keeps its content";

    Marathon_Plan again;
    ASSERT_TRUE(again.Load(path()));
    std::string v;
    ASSERT_TRUE(again.Read(60, Marathon_Plan::kHeatStart, v));
    EXPECT_EQ(v, "10:00:00");
    ASSERT_TRUE(again.Read_Event_Name(v));
    EXPECT_EQ(v, "Lake race");
}

TEST_F(MarathonPlan, SavedInTheEncodingItDeclaresWithReferencesForTheRest) {
    // The program's own plan: ISO-8859-1, what it cannot hold as character references.
    Marathon_Plan plan;
    plan.Create_Kelpwave_Marathon_File("x");
    plan.Write_Event_Name("\u20ac Cup \u0141\u00f3d\u017a <&>");
    plan.Write(1, Marathon_Plan::kHeatName, "K1 \u00c5se");
    ASSERT_TRUE(plan.Save(path()));
    const std::string text = slurp(path());
    EXPECT_NE(text.find("<event_name>&#8364; Cup &#321;\xF3"
                        "d&#378; &lt;&amp;&gt;</event_name>"),
              std::string::npos)
        << text.substr(0, 300);
    EXPECT_NE(text.find("K1 \xC5se"), std::string::npos);
    Marathon_Plan loaded;
    ASSERT_TRUE(loaded.Load(path()));
    std::string v;
    ASSERT_TRUE(loaded.Read_Event_Name(v));
    EXPECT_EQ(v, "\u20ac Cup \u0141\u00f3d\u017a <&>");
    ASSERT_TRUE(loaded.Save(path() + "2"));
    EXPECT_EQ(slurp(path() + "2"), text) << "saved again, byte for byte";

    // A plan declared utf-8 stays UTF-8; one declared windows-1252 keeps its bytes.
    struct Case {
        const char* file;
        const char* name;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><f><event_name>\xE2\x82\xAC \xC5\x81\xC3\xB3"
         "d\xC5\xBA"
         "</event_name><!-- \xC5\x81 --></f>",
         "\u20ac \u0141\u00f3d\u017a"},
        {"<?xml version=\"1.0\" encoding=\"Windows-1252\"?><f><event_name>\x80 "
         "\xE9\x81</event_name>"
         "<![CDATA[\x80]]></f>",
         "\u20ac \u00e9\u0081"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><f><event_name>\x80\xE9</event_name></f>",
         "\u0080\u00e9"},
    };
    for (const auto& c : cases) {
        { std::ofstream(path(), std::ios::binary | std::ios::trunc) << c.file; }
        Marathon_Plan p;
        ASSERT_TRUE(p.Load(path())) << c.file;
        ASSERT_TRUE(p.Read_Event_Name(v));
        EXPECT_EQ(v, c.name);
        ASSERT_TRUE(p.Save(path()));
        EXPECT_EQ(slurp(path()), c.file) << "written as it was read";
        p.Write_Event_Name(std::string(c.name) + " \u0152\u0142");
        ASSERT_TRUE(p.Save(path()));
        Marathon_Plan back;
        ASSERT_TRUE(back.Load(path()));
        ASSERT_TRUE(back.Read_Event_Name(v));
        EXPECT_EQ(v, std::string(c.name) + " \u0152\u0142") << slurp(path());
    }
}

TEST_F(MarathonPlan, TheDeclarationCountsAfterAByteOrderMarkOrWhiteSpace) {
    const std::string plan =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Kelpwave_marathon_file>"
        "<event_name>Caf\xE9</event_name><heat "
        "id=\"1\"><heat_name>\xC5se</heat_name><heat_highcompetitor/></heat>"
        "</Kelpwave_marathon_file>";
    // After a UTF-8 byte-order mark the bytes are UTF-8, whatever the declaration names
    // (a plan edited and saved "as UTF-8"); it is saved as its declaration says.
    const auto utf8 = [](std::string t) {
        t.replace(t.find('\xE9'), 1, "\xC3\xA9");
        t.replace(t.find('\xC5'), 1, "\xC3\x85");
        return t;
    };
    for (const std::string before :
         {" ", "\r\n", "\r\n\r\n\t", "\xEF\xBB\xBF", "\xEF\xBB\xBF \n"}) {
        SCOPED_TRACE("before the declaration: " + ::testing::PrintToString(before));
        const bool marked = before.rfind("\xEF\xBB\xBF", 0) == 0;
        {
            std::ofstream(path(), std::ios::binary | std::ios::trunc)
                << before + (marked ? utf8(plan) : plan);
        }
        Marathon_Plan p;
        ASSERT_TRUE(p.Load(path()));
        std::string v;
        ASSERT_TRUE(p.Read_Event_Name(v));
        EXPECT_EQ(v, "Caf\u00e9");
        ASSERT_TRUE(p.Write(1, Marathon_Plan::kHighCompetitor, "150"));
        ASSERT_TRUE(p.Save(path()));
        const std::string saved = slurp(path());
        EXPECT_NE(saved.find("<event_name>Caf\xE9</event_name>"), std::string::npos) << saved;
        EXPECT_NE(saved.find("<heat_name>\xC5se</heat_name>"), std::string::npos) << saved;
        Marathon_Plan back;
        ASSERT_TRUE(back.Load(path()));
        ASSERT_TRUE(back.Read_Event_Name(v));
        EXPECT_EQ(v, "Caf\u00e9") << "for good";
        ASSERT_TRUE(back.Read(1, Marathon_Plan::kHeatName, v));
        EXPECT_EQ(v, "\u00c5se");
        ASSERT_TRUE(back.Save(path() + "2"));
        EXPECT_EQ(slurp(path() + "2"), saved) << "saved again, byte for byte";
    }
}

// What XML does not allow is refused, not loaded raw: bytes that are no UTF-8 (or no
// ASCII) where the plan declares so or declares nothing, a byte-order mark that names
// UTF-8 over Latin-1 bytes, a declaration after a comment, a control character.
TEST_F(MarathonPlan, APlanThatIsNoWellFormedXmlIsRefused) {
    for (const std::string file : {
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><Kelpwave_marathon_file><event_name>"
             "Caf\xE9</event_name></Kelpwave_marathon_file>",
             "<?xml version=\"1.0\" encoding=\"us-ascii\"?><f>Caf\xC3\xA9</f>",
             "<f>Caf\xE9</f>",
             "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><f>Caf\xE9</f>",
             "<!--plan--><?xml version=\"1.0\" encoding=\"iso-8859-1\"?><f>Caf\xE9</f>",
             "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><f>a&#1;b</f>",
             "<f a=\"\x01\"/>",
         }) {
        SCOPED_TRACE(::testing::PrintToString(file));
        Marathon_Plan p;
        EXPECT_FALSE(p.Load_Text(file));
    }
    // Text made in the program keeps no control character XML would refuse: "?".
    Marathon_Plan p;
    p.Create_Kelpwave_Marathon_File("01.06.2024 10:20:30");
    p.Write_Event_Name("Heat\x01One\tTwo");
    const std::string saved = p.Bytes_To_Save();
    EXPECT_NE(saved.find("<event_name>Heat?One\tTwo</event_name>"), std::string::npos) << saved;
    Marathon_Plan back;
    EXPECT_TRUE(back.Load_Text(saved));
}

TEST_F(MarathonPlan, WhatLoadsIsSavedSoThatItLoadsWithTheSameText) {
    // Inputs the fuzzer found. A declaration the library takes after bytes it skips, or
    // spelt in capitals, was read as UTF-8 and written in the encoding it names.
    struct Case {
        std::string file, saved;
    } cases[] = {
        {"\xFF<?xml encoding=\"cp819\"?><\xFF/>", "<?xml encoding=\"cp819\"?><\xFF/>"},
        {"<?XML version=\"1.0\" encoding=\"latin1\"?><f>\xE9</f>",
         "<?XML version=\"1.0\" encoding=\"latin1\"?><f>\xE9</f>"},
        // "encoding" in another name is no encoding: the library's guess of ISO-8859-1
        // from it does not hold.
        {"<?xml xencoding=\"latin1\"?><f a=\"\xC3\xA9\">&#321;</f>",
         "<?xml xencoding=\"latin1\"?><f a=\"\xC3\xA9\">\xC5\x81</f>"},
        // A comment the library cannot write as it stands, and texts around an
        // instruction it skips, are kept as they are written.
        {"<f><!--a--b-->x<?p y?>z</f>", "<f><!--a- -b-->xz</f>"},
        // A declaration's value is an attribute value: what the encoding has no byte for
        // is a reference there too.
        {"<?xml version='&#932;' encoding='latin1'?><f/>",
         "<?xml version=\"&#932;\" encoding=\"latin1\"?><f/>"},
        // A comment that opens with "<!-->" ends only at its own end.
        {"<?xml version=\"1.0\" encoding=\"latin1\"?><f><!-->a<![CDATA[b-->&#321;</f>",
         "<?xml version=\"1.0\" encoding=\"latin1\"?><f><!-->a<![CDATA[b-->&#321;</f>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        Marathon_Plan p;
        ASSERT_TRUE(p.Load_Text(c.file));
        EXPECT_EQ(p.Bytes_To_Save(), c.saved);
        Marathon_Plan again;
        ASSERT_TRUE(again.Load_Text(p.Bytes_To_Save()));
        EXPECT_EQ(again.XML(), p.XML());
    }
}

// A reference to a character XML forbids (a surrogate, U+FFFE, U+FFFF, past U+10FFFF) was
// loaded and saved so that the file no longer loaded: both documents refuse it, and the
// program's own text with such a character is saved with "?", which loads again.
TEST_F(MarathonPlan, CharactersXmlForbidsAreRefusedOnLoadAndSavedAsQuestionMarks) {
    for (const std::string ref :
         {"&#xD800;", "&#xDC00;", "&#xFFFE;", "&#xFFFF;", "&#55296;", "&#1114112;",
          "&#3333333333333333333333333321;", "&#x00;", "\xEF\xBF\xBE", "\xED\xA0\x80"}) {
        for (const std::string decl : {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"}) {
            if (ref[0] != '&' && decl.find("iso") != std::string::npos) continue;
            SCOPED_TRACE(::testing::PrintToString(decl + ref));
            Marathon_Plan p;
            EXPECT_FALSE(p.Load_Text(decl + "<f><event_name>a" + ref + "b</event_name></f>"));
            EXPECT_FALSE(p.Load_Text(decl + "<f><heat id=\"" + ref + "\"/></f>"));
            Class_Kelpwave_result_XML x;
            x.Load_XML_Text(decl + "<race><event>a" + ref + "b</event><heats/><results/></race>");
            EXPECT_FALSE(x.document().first_child()) << x.XML();
        }
    }
    const std::string typed =
        "a\xEF\xBF\xBE"
        "b\xEF\xBF\xBF"
        "c\x01";
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "the program's own plan" : "a UTF-8 plan");
        Marathon_Plan p;
        if (own)
            p.Create_Kelpwave_Marathon_File("x");
        else
            ASSERT_TRUE(
                p.Load_Text("<?xml version=\"1.0\" encoding=\"utf-8\"?><f><event_name/></f>"));
        ASSERT_TRUE(p.Write_Event_Name(typed));
        const std::string saved = p.Bytes_To_Save();
        EXPECT_NE(saved.find("<event_name>a?b?c?</event_name>"), std::string::npos) << saved;
        Marathon_Plan back;
        ASSERT_TRUE(back.Load_Text(saved));
        EXPECT_EQ(back.Bytes_To_Save(), saved);
    }
    Class_Kelpwave_result_XML x;
    x.Initialize_DOM();
    x.EventName(typed);
    Class_Kelpwave_result_XML back;
    back.Load_XML_Text(x.XML());
    ASSERT_TRUE(back.document().first_child()) << x.XML();
    EXPECT_STREQ(back.document().select_node("//event").node().text().get(), "a?b?c?");
}

// A front office's plan keeps its layout through a load and a save: the byte-order mark,
// the line breaks after the declaration and at the end, and "<a></a>" beside "<a/>".
// UTF-8 text (up to three bytes a character) as UTF-16 of that byte order, after its mark.
std::string utf16(const std::string& utf8, bool little, bool mark = true) {
    std::string out;
    const auto unit = [&](unsigned u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    };
    if (mark) unit(0xFEFF);
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
        unsigned cp = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
        for (size_t k = 1; k < n; ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
        unit(cp);
        i += n;
    }
    return out;
}

// The plans the front office can send: every encoding of the stated set is read, and a
// save gives the bytes back (layout, declaration and all), the plan and the results
// document alike; anything else is refused, an encoding not read for that reason.
TEST_F(MarathonPlan, EveryEncodingOfTheStatedSetIsReadAndSavedBackAndNoOther) {
    const auto doc = [](const std::string& decl, const std::string& name) {
        return (decl.empty() ? "" : "<?xml version=\"1.0\" encoding=\"" + decl + "\"?>\r\n") +
               "<f>\r\n<event_name>" + name + "</event_name>\r\n</f>\r\n";
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;  // read, UTF-8; nullptr: refused
        const char* why;   // part of the refusal's reason
    };
    const Case cases[] = {
        {"windows-1250", doc("windows-1250", "\x8A\xB9\xE8"), "\xC5\xA0\xC4\x85\xC4\x8D", ""},
        {"windows-1251", doc("windows-1251", "\xC0\xE1"), "\xD0\x90\xD0\xB1", ""},
        {"ISO-8859-2", doc("ISO-8859-2", "\xA9\xB1"), "\xC5\xA0\xC4\x85", ""},
        {"ISO-8859-7", doc("iso-8859-7", "\xC1"), "\xCE\x91", ""},
        {"ISO-8859-15", doc("ISO-8859-15", "\xA4"), "\xE2\x82\xAC", ""},
        {"US-ASCII", doc("US-ASCII", "Cup"), "Cup", ""},
        {"UTF-16LE", utf16(doc("UTF-16", "\xC5\xA0 Cup"), true), "\xC5\xA0 Cup", ""},
        {"UTF-16BE", utf16(doc("UTF-16", "\xC5\xA0 Cup"), false), "\xC5\xA0 Cup", ""},
        {"UTF-16 without a declaration", utf16(doc("", "Cup"), true), "Cup", ""},
        {"an unknown encoding", doc("x-klingon", "Cup"), nullptr,
         "encoding x-klingon is not supported"},
        {"EBCDIC", doc("IBM037", "Cup"), nullptr, "encoding IBM037 is not supported"},
        {"UTF-16 declared over UTF-8 bytes", doc("UTF-16", "Cup"), nullptr, "well-formed"},
        {"UTF-16 bytes declaring ISO-8859-1", utf16(doc("ISO-8859-1", "Cup"), true), nullptr,
         "well-formed"},
        {"a byte windows-1253 leaves unassigned", doc("windows-1253", "\xAA"), nullptr,
         "well-formed"},
        {"a reference to character 0 in UTF-16", utf16(doc("UTF-16", "a&#0;b"), true), nullptr,
         "well-formed"},
        {"a capital X reference", doc("", "a&#X0;b"), nullptr, "well-formed"},
        {"a capital X reference in UTF-16", utf16(doc("UTF-16", "&#X41;"), true), nullptr,
         "well-formed"},
        {"a reference without digits", doc("", "a&#x;b"), nullptr, "well-formed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marathon_Plan p;
        std::string why;
        Class_Kelpwave_result_XML x;
        const bool results_loaded = x.Load_XML_Text(c.bytes);
        if (!c.name) {
            EXPECT_FALSE(p.Load_Text(c.bytes, &why));
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            EXPECT_FALSE(results_loaded);
            continue;
        }
        ASSERT_TRUE(p.Load_Text(c.bytes, &why)) << why;
        std::string v;
        ASSERT_TRUE(p.Read_Event_Name(v));
        EXPECT_EQ(v, c.name);
        EXPECT_EQ(p.Bytes_To_Save(), c.bytes) << "layout and encoding kept";
        // The results document adds a declaration where there is none.
        ASSERT_TRUE(results_loaded);
        Class_Kelpwave_result_XML y;
        ASSERT_TRUE(y.Load_XML_Text(x.XML()));
        EXPECT_EQ(y.XML(), x.XML());
        if (c.bytes.size() > 2 && c.bytes[2] == '<' && c.bytes[4] == '?') {
            EXPECT_EQ(x.XML(), c.bytes);
        }
        // What the encoding cannot hold is saved as a reference, and reads back.
        ASSERT_TRUE(p.Write_Event_Name("\xE2\x82\xAC\xC5\xA0\xCE\x91"));
        Marathon_Plan back;
        ASSERT_TRUE(back.Load_Text(p.Bytes_To_Save()));
        ASSERT_TRUE(back.Read_Event_Name(v));
        EXPECT_EQ(v, "\xE2\x82\xAC\xC5\xA0\xCE\x91");
        EXPECT_EQ(back.Bytes_To_Save(), p.Bytes_To_Save());
    }
}

TEST_F(MarathonPlan, APlanKeepsItsLayoutThroughALoadAndASave) {
    for (const std::string file : {
             "\xEF\xBB\xBF<?xml version=\"1.0\" "
             "encoding=\"UTF-8\"?>\r\n<Kelpwave_marathon_file>\r\n"
             "<event_name>Cup</event_name>\r\n<event_date></event_date>\r\n<event_day/>\r\n"
             "<heat id=\"1\"><heat_num></heat_num>\r\n<heat_name a=\"/>\"></heat_name>\r\n"
             "<heat_start/></heat></Kelpwave_marathon_file>\r\n",
             "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<!-- plan -->\n\n"
             "<Kelpwave_marathon_file><event_name>Caf\xE9</event_name><event_date></event_date>"
             "<heat id=\"1\"><heat_num></heat_num></heat></Kelpwave_marathon_file>\n",
         }) {
        SCOPED_TRACE(::testing::PrintToString(file));
        Marathon_Plan p;
        ASSERT_TRUE(p.Load_Text(file));
        EXPECT_EQ(p.Bytes_To_Save(), file);
        ASSERT_TRUE(p.Write(1, Marathon_Plan::kHeatNum, "H1"));
        std::string edited = file;
        edited.replace(edited.find("<heat_num></heat_num>"), 21, "<heat_num>H1</heat_num>");
        EXPECT_EQ(p.Bytes_To_Save(), edited);
        Marathon_Plan again;
        ASSERT_TRUE(again.Load_Text(p.Bytes_To_Save()));
        EXPECT_EQ(again.Bytes_To_Save(), edited);
    }
}

TEST_F(MarathonPlan, FindHeatComparesNumbersAsNumbers) {
    Marathon_Plan plan;
    plan.Create_Kelpwave_Marathon_File("x");
    plan.Write(1, Marathon_Plan::kHighCompetitor, "150");
    plan.Write(2, Marathon_Plan::kHighCompetitor, "300");
    const std::pair<const char*, int> cases[] = {{"120", 1},
                                                 {"150", 2},
                                                 {"299", 2},
                                                 {"300", 0},
                                                 {"99", 1},
                                                 {"50", 1},
                                                 {"1000", 0},
                                                 {"0000000000000000000299", 2},
                                                 {" 7 ", 1},
                                                 {"0149", 1},
                                                 {"12345678901234567890", 0}};
    for (const auto& [competitor, heat] : cases)
        EXPECT_EQ(plan.Find_Heat_from_Competitor(competitor), heat) << competitor;
    for (int i = 1; i <= 60; ++i) plan.Write(i, Marathon_Plan::kHighCompetitor, "5");
    EXPECT_EQ(plan.Find_Heat_from_Competitor("7"), 61) << "all filled, none greater";
    plan.Write(1, Marathon_Plan::kHighCompetitor, "B");
    EXPECT_EQ(plan.Find_Heat_from_Competitor("A7"), 1) << "no number: compared as text";
    Marathon_Plan empty;
    EXPECT_EQ(empty.Find_Heat_from_Competitor("7"), 0);
}

TEST_F(MarathonPlan, TimesAndNames) {
    using namespace kw::marathon;
    EXPECT_EQ(Normalize_Start_Time("9:5"), "09:05:00");
    EXPECT_EQ(Normalize_Start_Time(" 10:00:07 "), "10:00:07");
    // A date and time gives the time of day; the date alone its midnight.
    EXPECT_EQ(Normalize_Start_Time("2024-06-01 10:20:30"), "10:20:30");
    EXPECT_EQ(Normalize_Start_Time("2024-02-29 9:5"), "09:05:00");
    EXPECT_EQ(Normalize_Start_Time("2024-06-01"), "00:00:00");
    // The forms of other clocks and locales.
    const std::pair<const char*, const char*> others[] = {{"10.20.30", "10:20:30"},
                                                          {"10:20:30 PM", "22:20:30"},
                                                          {"12:05am", "00:05:00"},
                                                          {"12:00 pm", "12:00:00"},
                                                          {"2024-06-01T10:20:30", "10:20:30"},
                                                          {"2024-06-01 9:05 PM", "21:05:00"}};
    for (const auto& [text, normal] : others) EXPECT_EQ(Normalize_Start_Time(text), normal) << text;
    for (const char* bad :
         {"", "abc", "24:00", "10:60", "10", "1:2:3:4", "10::00", "10:", "2023-02-29 10:00",
          "2024-13-01 10:00", "2024-06-01 25:00", "2024-06-0110:00", "10.20:30", "13:00 PM",
          "0:10 AM", "PM", "10 PM", "2024-06-01T", "2024-06-01T 10:00"})
        EXPECT_EQ(Normalize_Start_Time(bad), "") << bad;
    EXPECT_EQ(elapsed_text("10:00:00", 36312340), " 05:12,34");
    EXPECT_EQ(elapsed_text("10:00:00", 36000000 + 3600000 + 2000), " 1:00:02,00");
    EXPECT_EQ(elapsed_text("10:00:00", 36000000 - 1000).substr(0, 1), "-");
    EXPECT_EQ(elapsed_text("soon", 36000000), "");
    platform::clock::DateTime dt;
    dt.year = 2024, dt.month = 6, dt.day = 1, dt.hour = 10, dt.minute = 20, dt.second = 30;
    EXPECT_EQ(closed_results_name(dt), "MarathonResults240601102030 .xml");
}

}  // namespace
