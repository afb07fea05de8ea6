// The sibling sections of the header: their builders (golden files per mode) and their
// field operations.
#include <gtest/gtest.h>

#include <functional>

#include "core/build_info.h"
#include "core/globals.h"
#include "header/xml_header.h"
#include "platform/vb_error.h"
#include "tests/header/header_facts.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::read_file;

// Pins the run mode and the machine facts before each test, because both end up in the text
// compared with the golden files. The golf and hond modes are globals read while a header is
// built, so each test sets the ones it needs and TearDown clears them.
class SiblingTest : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        kw::test::set_run_mode(kw::test::RunMode::development);  // the golden files' run
        kw::test::set_header_facts(clock);
    }
    void TearDown() override {
        // These flags are globals and outlive the test's header object; left on, they could add
        // sections to a header built by a later test in the same process.
        g_Golf_Mode = false;
        g_Hond_Mode = false;
        Fixture::TearDown();
    }

    // Only the first occurrence of each placeholder is replaced, and one that is absent is passed
    // over without a failure, so the same helper serves golden files that do not hold them all.
    // The computer's uptime is the raw tick, 1000 + 3723450 = 3724450 ms, or 1:02:04,45; that is
    // one second more than the program's own, which counts from g_Start_Tick.
    std::string golden(const std::string& name) {
        std::string text = read_file(data_file(name));
        const std::pair<std::string, std::string> facts[] = {
            {"{{exe_name}}", "header_tests"},
            {"{{prog_major}}", std::to_string(kw::build_info::version_major)},
            {"{{prog_minor}}", std::to_string(kw::build_info::version_minor)},
            {"{{prog_revision}}", std::to_string(kw::build_info::version_revision)},
            {"{{compile_date}}", kw::build_info::build_stamp},
            {"{{computer_uptime}}", " 1:02:04,45"},
        };
        for (const auto& [key, value] : facts) {
            const auto at = text.find(key);
            if (at != std::string::npos) text.replace(at, key.size(), value);
        }
        return text;
    }

    // A header built in the given modes with every switch on, then loaded as text (so
    // that the reads that need a valid document see one).
    void build(Cls_XML_header& h, bool golf, bool hond, bool load = true) {
        // The modes must be set before Create_Header, which decides from them and from the
        // switches which sections to attach. Changing them afterwards does nothing to a header
        // already built.
        g_Golf_Mode = golf;
        g_Hond_Mode = hond;
        h.rgb(true);
        h.Golfing(true);
        h.Houndrun(true);
        h.Create_Header(kw::test::kHeaderCapture);
        if (load) h.XML_string(h.XML_string());
    }

    // Turns a raised VbError into its number so that it can be compared in one line; 0 means
    // nothing was raised. The numbers are Visual Basic's: 6 is overflow, 13 type mismatch, 91 an
    // object that is not set, which here means a missing element. Other exceptions pass through
    // and fail the test.
    static int32_t error_number(const std::function<void()>& f) {
        try {
            f();
        } catch (const platform::VbError& e) {
            return e.number();
        }
        return 0;
    }
};

TEST_F(SiblingTest, EachSiblingModeMatchesItsGoldenFileByteForByte) {
    struct Case {
        bool golf, hond;
        const char* file;
    };
    for (const Case& c :
         {Case{true, false, "golf_header.xml"}, Case{false, true, "houndrun_header.xml"}}) {
        SCOPED_TRACE(c.file);
        Cls_XML_header h;
        // Built without the reload, so the comparison sees the builder's own output and not text
        // that has been through the parser.
        build(h, c.golf, c.hond, false);
        const std::string text = h.XML_string();
        EXPECT_EQ(text, golden(c.file));
        EXPECT_LT(text.size(), 32000u) << "fits the recording's header area";
    }
    // Every section at once still fits the header area.
    Cls_XML_header all;
    build(all, true, true, false);
    EXPECT_LT(all.XML_string().size(), 32000u);
}

TEST_F(SiblingTest, TracesRecordMatchesItsGoldenFileAndNoModeAttachesIt) {
    Cls_XML_header h;
    build(h, true, true);
    EXPECT_FALSE(h.document().select_node("//traces")) << "no built header holds traces";
    // The record goes into a document of its own, as the header built above has no place for it.
    // It is printed raw, without indentation, and with empty elements as an open and close tag
    // pair, because the golden file is compared byte for byte.
    pugi::xml_document doc;
    h.Create_Traces_Record(doc);
    std::ostringstream out;
    doc.first_child().print(out, "", pugi::format_raw | pugi::format_no_empty_element_tags);
    EXPECT_EQ(out.str(), golden("traces_record.xml"));
}

TEST_F(SiblingTest, SwitchesAndModesDecideWhatIsAttached) {
    // Golf mode with the Golfing switch off: stream headers, no golf section.
    g_Golf_Mode = true;
    // Two conditions are at work: the mode brings the stream headers, while the golf section needs
    // the mode and the Golfing switch together. The same object is then built again with the mode
    // off, which also shows that Create_Header reads the global anew on each call.
    Cls_XML_header h;
    h.rgb(true);
    h.Golfing(false);
    h.Create_Header(kw::test::kHeaderCapture);
    EXPECT_TRUE(h.document().select_node("//file_data/stream_header[@id='2']"));
    EXPECT_FALSE(h.document().select_node("//golf"));
    // No golf mode: no stream header whatever the switch says.
    g_Golf_Mode = false;
    h.Golfing(true);
    h.Create_Header(kw::test::kHeaderCapture);
    EXPECT_FALSE(h.document().select_node("//stream_header"));
    // With no stream header in the document, a read that has no fallback raises 91.
    EXPECT_EQ(error_number([&] { h.Stream_Active(1); }), 91);
}

// With neither sibling mode on, the sibling elements are missing, and each accessor has its own
// answer to that: a fixed fallback, a silent no-op or error 91. Callers depend on which one they
// get, so the cases are listed field by field.
TEST_F(SiblingTest, OwnHeaderGivesTheFallbacksAndFailsTheRest) {
    Cls_XML_header h;
    build(h, false, false, false);
    // Before any load the document is not valid: these three do not look.
    EXPECT_EQ(h.Impact_field(), 0);
    EXPECT_EQ(h.Top_field(), 0);
    EXPECT_EQ(h.Must_print(), "");
    h.XML_string(h.XML_string());
    ASSERT_TRUE(h.valid());
    // The same reads that gave 0 and empty text a moment ago now raise 91: once the document is
    // valid they do look for their element, and it is not there.
    EXPECT_EQ(error_number([&] { h.Impact_field(); }), 91);
    EXPECT_EQ(error_number([&] { h.Must_print(); }), 91);

    EXPECT_EQ(h.Selection_start(1), 0);
    EXPECT_EQ(h.Selection_end(1), 0);
    // Camera_ID(4) gives empty text even without its element, while Camera_ID(1) insists on
    // finding one. The golf test shows the same split between 3 and 4.
    EXPECT_EQ(h.Camera_ID(4), "");
    EXPECT_EQ(error_number([&] { h.Camera_ID(1); }), 91);
    EXPECT_EQ(h.Goal_Compensation(), "0");
    EXPECT_EQ(h.Split_Compensation(), "0");
    EXPECT_EQ(h.Hond_box_delay(), "0");
    EXPECT_EQ(h.Hond_Heat_Length(), "");
    EXPECT_EQ(h.Grade_slice(), "");
    EXPECT_EQ(h.Grade_direction(), "");
    EXPECT_EQ(h.Trace_Name(1), "");
    EXPECT_EQ(h.Trace_Color(1), "");
    EXPECT_FALSE(h.Hond_dead_heat(1));
    EXPECT_FALSE(h.Trace_Bezier(1));
    EXPECT_EQ(h.Hond_Heat_Click_Time(1), 0);
    EXPECT_EQ(h.Trace_Thickness(1), 0);
    EXPECT_EQ(error_number([&] { h.Player_name(); }), 91);
    EXPECT_EQ(error_number([&] { h.Hond_event(); }), 91);

    // The silent writes change nothing; the others fail and change nothing either.
    const std::string before = h.Get_DOM_string();
    h.Hond_Goal_Finish("x");
    h.Hond_Goal_Split("x");
    h.Hond_box_delay("x");
    h.Hond_Heat_Click_Time(1, 5);
    h.Hond_dead_heat(1, true);
    h.Trace_Color(1, "255");
    h.Trace_Thickness(1, 3);
    // These writes report the missing element. The comparison with the text taken before the first
    // write covers the silent and the failing group together.
    EXPECT_EQ(error_number([&] { h.Trace_Name(1, "x"); }), 91);
    EXPECT_EQ(error_number([&] { h.Stream_rotated(1, true); }), 91);
    EXPECT_EQ(error_number([&] { h.Hond_ph_serial("1"); }), 91);
    EXPECT_EQ(h.Get_DOM_string(), before);
}

// Besides the default texts this fixes the ranges the golf header is built with: streams 1 and 2,
// anp lines up to 150 and graph objects up to 25. One past the end raises 91. The camera position
// "xxxxx" has no leading number and so reads as 0 through Stream_CameraPos.
TEST_F(SiblingTest, GolfHeaderReadsItsDefaults) {
    Cls_XML_header h;
    build(h, true, false);
    EXPECT_FALSE(h.Stream_Active(1));
    EXPECT_EQ(h.Camera_pos(1), "xxxxx");
    EXPECT_EQ(h.Stream_CameraPos(1), 0);
    EXPECT_EQ(h.Selection_start(1), 0);
    EXPECT_EQ(h.Camera_ID(1), "000");
    EXPECT_EQ(error_number([&] { h.Camera_ID(3); }), 91);
    EXPECT_EQ(h.Camera_ID(4), "");
    EXPECT_EQ(h.Player_name(), "xxx");
    EXPECT_EQ(h.anp_line(1), "");
    EXPECT_EQ(h.anp_line(150), "");
    EXPECT_EQ(error_number([&] { h.anp_line(151); }), 91);
    EXPECT_EQ(h.Graded_at(), " ");
    EXPECT_EQ(h.Grade_slice(), "99");
    EXPECT_EQ(h.Must_print(), "0,1,2,3,4,5");
    // The outputs start at 9 and true, values the fresh object does not hold, so the zeros and the
    // false checked below must have been stored by the call.
    int16_t type = 9, layer = 9, lt = 9, lw = 9, p[8];
    int32_t colour = 9;
    bool filled = true;
    h.get_Graph_object(25, type, layer, colour, lt, lw, filled, p[0], p[1], p[2], p[3], p[4], p[5],
                       p[6], p[7]);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(colour, 0);
    EXPECT_FALSE(filled);
    EXPECT_EQ(error_number([&] {
                  h.get_Graph_object(26, type, layer, colour, lt, lw, filled, p[0], p[1], p[2],
                                     p[3], p[4], p[5], p[6], p[7]);
              }),
              91);
}

TEST_F(SiblingTest, HoundrunHeaderReadsItsDefaults) {
    Cls_XML_header h;
    build(h, false, true);
    EXPECT_EQ(h.Goal_Compensation(), "0000");
    // Both of these fields are built with text that is no number, hence 13 and not 91: the element
    // is found but cannot be converted. The PC_mill read below returns its text as it stands, so
    // it does not fail.
    EXPECT_EQ(error_number([&] { h.Hond_heat_start_Local_mill(); }), 13);
    EXPECT_EQ(error_number([&] { h.Hond_start_HDMI_events(); }), 13);
    EXPECT_EQ(h.Hond_heat_start_PC_mill(), "hond_start_PC_mill");
    EXPECT_FALSE(h.Hond_dead_heat(1));
    EXPECT_EQ(h.Hond_Heat_time(1, true), 0);
    EXPECT_EQ(h.Hond_Heat_time(1, false), 0);
    EXPECT_EQ(h.Hond_Dog_name(8), "dog name");
    // The built header has dog names up to number 8; asking for the ninth finds no element.
    EXPECT_EQ(error_number([&] { h.Hond_Dog_name(9); }), 91);
}

// Writes go to elements that already exist, so the header is built with both modes on. Beside the
// value read back, neighbours are checked too, to catch a write that selects the wrong record.
TEST_F(SiblingTest, FieldsRoundTrip) {
    Cls_XML_header h;
    build(h, true, true);
    h.Stream_rotated(1, true);
    EXPECT_EQ(
        h.document().select_node("//stream_header[@id='1']/b_stream_rotated").node().text().get(),
        std::string("t"));
    EXPECT_TRUE(h.Stream_rotated(1));
    EXPECT_FALSE(h.Stream_rotated(2)) << "stream 2 untouched";
    h.Selection_start(2, 123456);
    EXPECT_EQ(h.Selection_start(2), 123456);
    // Selection_Rectangle with three arguments and Let_Selection_rectangle both store an edge,
    // chosen by its letter; the two-argument form reads it back.
    h.Selection_Rectangle(1, "r", 360);
    EXPECT_EQ(h.Selection_Rectangle(1, "r"), 360);
    h.Let_Selection_rectangle(1, "b", 576);
    EXPECT_EQ(h.Selection_Rectangle(1, "b"), 576);
    EXPECT_EQ(error_number([&] { h.Selection_Rectangle(1, "T"); }), 91) << "letters are exact";
    h.trimmed_Start_Field(15);
    EXPECT_EQ(h.trimmed_Start_Field(), 15);
    h.Player_name("Ann");
    h.Player_Comment("straight");
    EXPECT_EQ(h.Player_name(), "Ann");
    EXPECT_EQ(h.Player_Comment(), "straight");
    h.Graph_object(1, 3, 2, 0x00FF00, 1, 2, true, 10, 20, 30, 40, 50, 60, -70, 80);
    // This flag is stored as the word "True", whereas b_stream_rotated above is stored as the
    // letter "t". The two encodings are not interchangeable when read.
    EXPECT_EQ(h.document().select_node("//graph_object[@id='1']/filled").node().text().get(),
              std::string("True"));
    int16_t type, layer, lt, lw, p[8];
    int32_t colour;
    bool filled = false;
    h.get_Graph_object(1, type, layer, colour, lt, lw, filled, p[0], p[1], p[2], p[3], p[4], p[5],
                       p[6], p[7]);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(layer, 2);
    EXPECT_EQ(colour, 0x00FF00);
    EXPECT_TRUE(filled);
    EXPECT_EQ(p[6], -70);
    EXPECT_EQ(p[7], 80);
    h.Hond_Heat_time(3, true, 4321);
    EXPECT_EQ(h.Hond_Heat_time(3, true), 4321);
    EXPECT_EQ(h.Hond_Heat_time(3, false), 0) << "the finish time is left alone";
    h.Hond_dead_heat(2, true);
    EXPECT_TRUE(h.Hond_dead_heat(2));
    h.anp_line(7, "M 1 2");
    EXPECT_EQ(h.anp_line(7), "M 1 2");
}

TEST_F(SiblingTest, TextConversionsOfSiblingFields) {
    Cls_XML_header h;
    build(h, true, true);
    // camera_pos read as a number takes the leading number, halves to even.
    const std::pair<const char*, int16_t> positions[] = {{"12ab", 12}, {"2.5", 2},   {"3.5", 4},
                                                         {"abc", 0},   {" 1 2", 12}, {"-3", -3}};
    for (const auto& [text, value] : positions) {
        // The text read must return exactly what was written, even where the number differs: "2.5"
        // reads as 2 and "3.5" as 4, since halves go to the even neighbour, and " 1 2" gives 12
        // because blanks between digits are skipped.
        h.Camera_pos(1, text);
        EXPECT_EQ(h.Stream_CameraPos(1), value) << text;
        EXPECT_EQ(h.Camera_pos(1), text);
    }
    // 99999 does pass as a number but exceeds the 16-bit limit of 32767, so the read raises 6 and
    // does not cut the value down.
    h.Camera_pos(1, "99999");
    EXPECT_EQ(error_number([&] { h.Stream_CameraPos(1); }), 6);
    // Header letters: "t" and "Y" are true, "True" is not.
    for (const auto& [text, value] :
         {std::pair{"Y", true}, std::pair{"t", true}, std::pair{"True", false}}) {
        // The text is put straight into the element, as the setter takes a bool and could not
        // store "Y" or "True".
        auto n = h.document().select_node("//stream_header[@id='1']/b_stream_rotated").node();
        n.text().set(text);
        EXPECT_EQ(h.Stream_rotated(1), value) << text;
    }
    h.Goal_Compensation("12");
    EXPECT_EQ(h.Goal_Compensation(), "12");
    // Storing accepts the text, but a read that finds no number in it answers "0".
    h.Goal_Compensation("abc");
    EXPECT_EQ(h.Goal_Compensation(), "0");
    // filled: "f" false, a flag word or a number, anything else fails after the fields
    // read before it are stored.
    auto filled_node = h.document().select_node("//graph_object[@id='2']/filled").node();
    int16_t type = 5, layer = 5, lt, lw, p[8];
    int32_t colour = 5;
    bool filled = true;
    for (const auto& [text, value] : {std::pair{"f", false}, std::pair{"False", false},
                                      std::pair{"-1", true}, std::pair{"0", false}}) {
        filled_node.text().set(text);
        h.get_Graph_object(2, type, layer, colour, lt, lw, filled, p[0], p[1], p[2], p[3], p[4],
                           p[5], p[6], p[7]);
        EXPECT_EQ(filled, value) << text;
    }
    filled_node.text().set("t");
    // The loop above left zeros in these, so they are set to 5 again: whatever turns to 0 was
    // stored before "t" was refused, and whatever keeps 5 was not reached.
    type = layer = colour = 5;
    EXPECT_EQ(error_number([&] {
                  h.get_Graph_object(2, type, layer, colour, lt, lw, filled, p[0], p[1], p[2], p[3],
                                     p[4], p[5], p[6], p[7]);
              }),
              13);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(layer, 0);
    EXPECT_EQ(colour, 5) << "colour comes after filled";
}

TEST_F(SiblingTest, IsGolfLooksAtTheLoadedText) {
    Cls_XML_header h;
    // Built but not loaded, so the golf section is in the document while the text that is_Golf
    // searches has not been set yet. Loading the header's own text changes the answer.
    build(h, true, false, false);
    EXPECT_FALSE(h.is_Golf());
    h.XML_string(h.XML_string());
    EXPECT_TRUE(h.is_Golf());
}

}  // namespace
