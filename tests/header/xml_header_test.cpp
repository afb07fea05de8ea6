/*
 * Exercises the XML header through its whole life: building from global modes and per-object
 * switches, reading and writing fields, saving as text and loading that text again. Building and
 * loading are separate paths: a build replaces the document but leaves the valid flag and the text
 * used for identification as the last load set them. Field reads and writes work on the current
 * document, and depending on the field a missing element gives a fallback, nothing or error 91.
 * Expected texts rest on the fixed machine facts and clock, so these must be set before a header
 * is built.
 */
#include "header/xml_header.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/build_info.h"
#include "core/globals.h"
#include "header/header_text.h"
#include "platform/vb_error.h"
#include "tests/header/header_facts.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::read_file;

// Sets the machine facts for each test but not the run mode, which the tests that depend on it
// choose themselves.
class HeaderTest : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        // The start-up's modes and facts, fixed.
        kw::test::set_header_facts(clock);
    }

    // A new recording's header, as the recording file object builds it.
    void build(Cls_XML_header& h) {
        // The switch has to be set before Create_Header, which reads it. The Kelpwave switch is
        // left alone because it is on in a new object, so together with the mode set by the header
        // facts the kelpwave section is built too.
        h.rgb(true);
        h.Create_Header(kw::test::kHeaderCapture);
    }

    // The golden default header with the facts of this build filled in; the machine's
    // facts are the fixture's.
    std::string golden(const Cls_XML_header&) {
        std::string text = read_file(data_file("default_header.xml"));
        const std::pair<std::string, std::string> facts[] = {
            {"{{exe_name}}", "header_tests"},
            {"{{prog_major}}", std::to_string(kw::build_info::version_major)},
            {"{{prog_minor}}", std::to_string(kw::build_info::version_minor)},
            {"{{prog_revision}}", std::to_string(kw::build_info::version_revision)},
            {"{{compile_date}}", kw::build_info::build_stamp},
            {"{{computer_uptime}}", " 1:02:04,45"},  // the tick: up since 1:02:04,45
        };
        // Each placeholder must occur in the golden file; one that is gone is reported by name
        // here, which is easier to trace than a mismatch between two whole headers. Only its first
        // occurrence is filled in.
        for (const auto& [key, value] : facts) {
            const auto at = text.find(key);
            EXPECT_NE(at, std::string::npos) << key;
            if (at != std::string::npos) text.replace(at, key.size(), value);
        }
        return text;
    }

    // Gives the number of the VbError that f raises, or 0 when it raises none. In these tests 6
    // stands for a value out of range, 13 for text that is no number and 91 for a missing element;
    // other exceptions go on to the test runner.
    static int32_t error_number(const std::function<void()>& f) {
        try {
            f();
        } catch (const platform::VbError& e) {
            return e.number();
        }
        return 0;
    }
};

// Every top-level child of the root, "CRLF" for a line-break text node.
std::vector<std::string> root_children(const Cls_XML_header& h) {
    // Line breaks are nodes of their own in the tree and part of the saved bytes, so they are
    // listed in order with the elements. Text other than exactly CR LF shows up as "?" and fails
    // the comparison.
    std::vector<std::string> out;
    for (auto n : h.document().child("QXZ_header").children())
        out.push_back(n.type() == pugi::node_pcdata
                          ? (std::string(n.value()) == "\r\n" ? "CRLF" : "?")
                          : n.name());
    return out;
}

TEST_F(HeaderTest, DefaultHeaderMatchesTheGoldenFileByteForByte) {
    kw::test::set_run_mode(kw::test::RunMode::development);  // the golden file is of that run
    Cls_XML_header h;
    build(h);
    EXPECT_EQ(h.XML_string(), golden(h));
    EXPECT_EQ(h.Exe_Name(), "header_tests") << "the program file's name, no extension";
    // valid() reports on loading only, so it stays false here although the document is complete.
    EXPECT_FALSE(h.valid()) << "building is no load";
    EXPECT_FALSE(h.is_Kelpwave()) << "the identification looks at loaded text only";
    EXPECT_EQ(h.XML_len(), static_cast<int16_t>(h.XML_string().size()));
}

// Guards the rule that opening and saving a header leaves its bytes alone, including line breaks,
// escapes and the declared encoding. The texts tried are a fresh header, one with fields written
// into it and one declared as UTF-8.
TEST_F(HeaderTest, LoadThenSaveGivesBackTheSameBytes) {
    Cls_XML_header built;
    build(built);
    // A header the judging has written into: results, a Heat ID with a Windows character, markup
    // characters and a CR LF inside a text.
    built.Heat_result(1, 3, 61230);
    built.heat_id(1, "Final A \xe2\x82\xac 500m");
    built.Heat_comment(1, "a < b & c\r\nline 2");
    built.Event_name("R\xc3\xa9gates");
    const std::string texts[] = {
        golden(built), built.XML_string(),
        // A document that came as UTF-8 keeps its encoding.
        "<?xml version=\"1.0\" "
        "encoding=\"UTF-8\"?>\r\n<QXZ_header><kelpwave><event_name>R\xc3\xa9gates "
        "\xe2\x82\xac</event_name></kelpwave></QXZ_header>\r\n"};
    // A new object for each text, so that valid() and the identification can only come from this
    // load.
    for (const auto& text : texts) {
        Cls_XML_header h;
        h.XML_string(text);
        ASSERT_TRUE(h.valid()) << h.load_error();
        EXPECT_EQ(h.XML_string(), text);
        EXPECT_TRUE(h.is_Kelpwave());
    }
    Cls_XML_header h;
    h.XML_string(built.XML_string());
    EXPECT_EQ(h.heat_id(1), "Final A \xe2\x82\xac 500m") << "the euro sign reads back";
    EXPECT_EQ(h.Heat_comment(1), "a < b & c\r\nline 2");
    EXPECT_EQ(h.Event_name(), "R\xc3\xa9gates");
    // The fields take and return UTF-8, while the saved text uses single bytes: the euro sign's
    // three bytes become 0x80 and the two of the accented e become 0xE9.
    EXPECT_NE(built.XML_string().find("Final A \x80 500m"), std::string::npos) << "Windows-1252";
    EXPECT_NE(built.XML_string().find("R\xe9gates"), std::string::npos) << "stored as ISO-8859-1";
}

TEST_F(HeaderTest, WindowsBytesOfAnIsoHeaderReadAsTypedAndWriteBackTheSame) {
    // Windows programs write typographic quotes, the euro sign and dashes as the bytes
    // 0x80..0x9F into headers declared iso-8859-1; they are read as Windows-1252 (as
    // browsers read that label) and written back unchanged. 0x81 has no character.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<QXZ_header><kelpwave>"
        "<event_name>\x93R\xe9gates\x94 \x80 5 \x96 K1 \x85\x81</event_name></kelpwave>"
        "<heat_record id=\"1\"><heat_ID>Final \x84"
        "A\x93</heat_ID></heat_record>"
        "</QXZ_header>\r\n";
    Cls_XML_header h;
    h.XML_string(text);
    ASSERT_TRUE(h.valid()) << h.load_error();
    // Every Windows byte comes back as the UTF-8 of its character, for example 0x93 as the opening
    // quote and 0x96 as the dash. 0x81, which has none, becomes the control character U+0081, and
    // that is what lets it return to the same byte on saving.
    EXPECT_EQ(h.Event_name(),
              "\xe2\x80\x9cR\xc3\xa9gates\xe2\x80\x9d \xe2\x82\xac 5 \xe2\x80\x93 K1 "
              "\xe2\x80\xa6\xc2\x81");
    EXPECT_EQ(h.heat_id(1),
              "Final \xe2\x80\x9e"
              "A\xe2\x80\x9c");
    EXPECT_EQ(h.XML_string(), text);

    // Typed in this program: the Windows-1252 characters as their bytes, others as
    // character references, also the C1 controls whose bytes stand for other characters.
    h.heat_id(1,
              "\xe2\x80\x98Q\xe2\x80\x99 \xc5\x81\xc3\xb3"
              "d\xc5\xba \xc2\x80");
    // The quotes have Windows-1252 bytes, 0x91 and 0x92, and the accented o has 0xF3. The two
    // Polish letters have none and become references 321 and 378. U+0080 must be a reference as
    // well: written as the byte 0x80 it would read back as the euro sign.
    EXPECT_NE(h.XML_string().find("<heat_ID>\x91Q\x92 &#321;\xf3"
                                  "d&#378; &#128;</heat_ID>"),
              std::string::npos);
    // Loading the result proves that the references give the typed characters again, and saving
    // once more that the text no longer changes.
    Cls_XML_header again;
    again.XML_string(h.XML_string());
    EXPECT_EQ(again.heat_id(1),
              "\xe2\x80\x98Q\xe2\x80\x99 \xc5\x81\xc3\xb3"
              "d\xc5\xba \xc2\x80");
    EXPECT_EQ(again.XML_string(), h.XML_string());
}

TEST_F(HeaderTest, RootChildrenFollowTheModeFlagsAndSwitches) {
    // The expected list shows who owns which line break. The rgb switch adds RGB_data and one
    // break, as the first two rows show; the kelpwave section comes with a break after it, as the
    // first and third show. With the mode off the kelpwave switch has no effect, and the break
    // after file_data is missing too.
    struct Case {
        bool rgb, kelpwave_switch, kelpwave_mode;
        std::vector<std::string> children;
    } cases[] = {
        {true, true, true, {"CRLF", "file_data", "RGB_data", "CRLF", "CRLF", "kelpwave", "CRLF"}},
        {false, true, true, {"CRLF", "file_data", "CRLF", "kelpwave", "CRLF"}},
        {true, false, true, {"CRLF", "file_data", "RGB_data", "CRLF", "CRLF"}},
        {false, true, false, {"CRLF", "file_data"}},
    };
    for (const auto& c : cases) {
        // The mode is a global, so it is set for every row, while the switches belong to the new
        // object.
        g_Kelpwave_Mode = c.kelpwave_mode;
        Cls_XML_header h;
        h.rgb(c.rgb);
        h.Kelpwave(c.kelpwave_switch);
        h.Create_Header(kw::test::kHeaderCapture);
        EXPECT_EQ(root_children(h), c.children);
    }
}

TEST_F(HeaderTest, BuildingTwiceReplacesTheDocumentAndModesShowInIt) {
    Cls_XML_header h;
    build(h);
    // Both flags are changed between the two builds, so the second document can be told from the
    // first and a stale value would show.
    g_Marathon_Mode = true;
    g_Error_Trapping = true;  // a run as built
    h.Create_Header(kw::test::kHeaderCapture);
    int decl = 0, comments = 0, roots = 0;
    // A built document has three nodes at the top: the declaration, a comment and the root. Had
    // the second build added to the first, there would be six.
    for (auto n : h.document().children()) {
        decl += n.type() == pugi::node_declaration;
        comments += n.type() == pugi::node_comment;
        roots += n.type() == pugi::node_element;
    }
    EXPECT_EQ(decl + comments + roots, 3);
    EXPECT_EQ(roots, 1);
    EXPECT_EQ(h.Marathon_mode(), "y");
    EXPECT_EQ(h.document().select_node("//prog_version").node().text().as_string(),
              std::string("Compiled"));
    // A new header starts with a single heat that already has its 16 lanes, numbered 0 to 15; the
    // accessors look these records up and do not create them.
    EXPECT_EQ(h.document().select_nodes("//heat_record").size(), 1u);
    EXPECT_EQ(h.document().select_nodes("//lane_record").size(), 16u);
}

// Reads of a header just built, with nothing written yet.
TEST_F(HeaderTest, FreshHeaderReadsEveryField) {
    Cls_XML_header h;
    build(h);
    // These turn flags and numbers into text, so that reads of every type fit into one table of
    // pairs.
    const auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    const auto n = [](int32_t v) { return std::to_string(v); };
    // The goal line has four outputs and must be read before the table is made, as the table
    // copies the values. Starting from -1 shows that all four are stored: joined as text they must
    // read "0000".
    int16_t x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    h.Get_Goalline(x1, y1, x2, y2);
    // Each pair holds what the accessor returned and what it should be, and a failure names the
    // row by its index. Several flags read false although they were built as set, because the
    // letter stored is not the word that the accessor compares with.
    const std::pair<std::string, std::string> reads[] = {
        {h.Update_Time(), "not updated"},
        {h.Creation_date(), "26-05-17 09:03:07"},
        {h.Last_Capture_time(), ""},
        {n(h.Streams_no()), "1"},
        {n(h.Frames_no()), "0"},
        {n(h.Segments_no()), "0"},
        {h.Timing_Bias(), "000"},
        {h.Comp_Name(), "FINISH-PC"},
        {h.Comp_CaptureInfo(), "Unknown capture info!"},
        {h.Capture_sample_size(), "Unknown capture info!"},
        {h.Comp_CPUInfo(), "CPU= 586 4 core 3.4GHz"},
        {h.Comp_CPUbitness(), "64"},
        {h.Comp_OSbitness(), "64"},
        {h.Capture_property(), "Simulated race / 1920x1080 YUYV"},
        {h.Capture_source(), ""},
        {h.Phidget_serial(), "12345"},
        {h.prog_id(), "Kelpwave_HDMI, Full v."},
        {h.Prog_Major(), n(kw::build_info::version_major)},
        {h.Prog_Minor(), n(kw::build_info::version_minor)},
        {h.Prog_Revision(), n(kw::build_info::version_revision)},
        {h.OS_version(), "Debian GNU/Linux 13 (trixie) \xc3\xa9\xe2\x82\xac"},
        {h.Program_Uptime(), " 1:02:03,45"},
        {h.Subject_name(), "0000"},
        {h.File_comment1(), "0000"},
        {h.comment(1), "0000"},
        {h.comment(5), "0000"},
        {h.comment(6), ""},
        {h.Hdr_spare1(), "0000"},
        {h.SpecApp(), "None"},
        {n(h.RGB_X()), "0"},
        {n(h.RGB_Y()), "0"},
        {n(h.RGB_Image_Size()), "0"},
        {n(h.RGB_Sample_Size()), "0"},
        {n(h.RGB_Compressed_max_Size()), "0"},
        {n(h.RGB_Compressed_min_Size()), "99999999"},
        {n(h.RGB_Compressed_buffer_Size()), "0"},
        {n(h.JPG_Reduced_Qual_num()), "0"},
        {h.RGB_Max_Seen_size(), "0000000"},
        {h.RGB_Comp_Threshold(), "0000000"},
        {h.RGB_fourcc(), "none"},
        {h.RGB_fps(), "000"},
        {h.RGB_JPEG_codec(), "none"},
        {h.RGB_JPEG_Quality(), "0000"},
        {b(h.RGB_interlaced()), "false"},  // "Y" is not "True"
        {b(h.RGB_preview_on()), "false"},
        {b(h.RGB_Rotated()), "true"},  // "Y" counts in the header letters
        {h.Marathon_mode(), "n"},
        {h.Event_name(), "nnn"},
        {b(h.Lanes_Visible()), "false"},  // built "t", read as a word
        {b(h.Lanes_flipped()), "false"},
        {b(h.Lanes_locked()), "false"},
        {b(h.Lanes_reversed()), "false"},
        {b(h.Show_goalline()), "false"},
        {n(h.Num_Lanes()), "0"},
        {n(h.heats_num()), "1"},
        {n(h.Start_lane()), "1"},
        {n(x1) + n(y1) + n(x2) + n(y2), "0000"},
        {n(h.Lane_pos_X(0)) + n(h.Lane_pos_Y(15)), "00"},
        {h.heat_id(1), ""},
        {h.Heat_comment(1), ""},  // the first heat_comment, not the "nnn" one
        {n(h.Start_local_mill(1)), "0"},
        {n(h.Start_PC_mill(1)), "0"},
        {n(h.Start_HDMI_events(1)), "0"},
        {n(h.Heat_Correction_mill(1)), "0"},
    };
    for (size_t i = 0; i < std::size(reads); ++i)
        EXPECT_EQ(reads[i].first, reads[i].second) << "read #" << i;
    // Every lane is read, since each one has its own record and a single missing one would raise
    // 91.
    for (int16_t lane = 0; lane <= 15; ++lane) {
        EXPECT_EQ(h.Heat_result(1, lane), 0);
        EXPECT_EQ(h.Heat_Click_time(1, lane), 0);
        EXPECT_EQ(h.Heat_Goal_Field(1, lane), 0);
    }
}

TEST_F(HeaderTest, WritesStoreTheirEncodingsAndReadBack) {
    Cls_XML_header h;
    build(h);
    // Reads the stored text past the accessors, so that a setter and a getter sharing the same
    // mistake cannot hide it.
    const auto text_of = [&](const char* xpath) {
        return std::string(h.document().select_node(xpath).node().text().as_string());
    };
    // Two flags, two encodings: RGB_Rotated stores the letter "t", RGB_interlaced the word "True".
    // Each must be written in the form its own read understands.
    h.RGB_Rotated(true);
    h.RGB_interlaced(true);
    h.Lanes_Visible(false);
    // 32767 is the largest value a 16-bit field can return; one more would be stored as text but
    // fail when read.
    h.Frames_no(32767);
    h.Heat_result(1, 0, 999999999);
    h.Heat_result(1, 1, -5);
    h.Lane_pos(1, 640, -12);
    // The smallest 32-bit number is written as a subtraction because 2147483648 without its sign
    // does not fit an int.
    h.Start_PC_mill(1, -2147483647 - 1);
    EXPECT_EQ(text_of("//RGB_rotated"), "t");
    EXPECT_EQ(text_of("//RGB_interlaced"), "True");
    EXPECT_EQ(text_of("//b_lanes_visible"), "False");
    EXPECT_FALSE(h.Lanes_Visible());
    EXPECT_EQ(h.Frames_no(), 32767);
    EXPECT_EQ(h.Heat_result(1, 0), 999999999);
    EXPECT_EQ(text_of("//lane_record[@id='1']/heat_time_mill"), "-5");
    EXPECT_EQ(h.Lane_pos_X(1), 640);
    EXPECT_EQ(h.Lane_pos_Y(1), -12);
    // Lane 1 has just been given 640, so a lookup that matched only the start of the element's
    // name would give that value here and not 0.
    EXPECT_EQ(h.Lane_pos_X(10), 0) << "lane 1 never selects lane_x_10";
    EXPECT_EQ(h.Start_PC_mill(1), -2147483647 - 1);

    h.SpecApp("Timing Pro");
    EXPECT_EQ(h.SpecApp(), "Timing Pro");
    h.SpecApp("");
    EXPECT_EQ(h.SpecApp(), "None") << "an empty specapp1 reads None";
}

TEST_F(HeaderTest, BooleanEncodings) {
    // The comparison is exact and depends on case: only "t" and "Y" count as true, and everything
    // else is false without an error.
    const std::pair<const char*, bool> letters[] = {{"t", true},  {"Y", true},     {"T", false},
                                                    {"y", false}, {"True", false}, {"f", false}};
    for (const auto& [text, value] : letters)
        EXPECT_EQ(Cls_XML_header::XML_string_to_Bool(text), value) << text;
    EXPECT_EQ(Cls_XML_header::Bool_to_XML_string(true), "t");
    EXPECT_EQ(Cls_XML_header::Bool_to_XML_string(false), "f");

    // The words encoding, through a field that uses it.
    const std::pair<const char*, bool> words[] = {
        {"True", true}, {"true", false}, {"t", false}, {"Y", false}, {"", false}};
    for (const auto& [text, value] : words) {
        Cls_XML_header h;
        // A bare kelpwave section is enough here, as the lookup of this field does not need the
        // QXZ_header root above it.
        h.XML_string(std::string("<kelpwave><b_lanes_locked>") + text +
                     "</b_lanes_locked></kelpwave>");
        EXPECT_EQ(h.Lanes_locked(), value) << text;
    }
}

TEST_F(HeaderTest, NumberConversions) {
    // The header's strict integer reader is tried in both widths. Blanks and line breaks around
    // the number are ignored and leading zeros do not count towards its size, so 22 zeros before
    // "99" still give 99. The form is judged before the range: "32767.5" raises 13 for its
    // fraction, not 6.
    struct Case {
        const char* text;
        bool wide;      // 32-bit
        int32_t value;  // when it converts
        int32_t error;  // 0 when it converts, else 13 (no number) or 6 (out of range)
    } cases[] = {
        {"000", false, 0, 0},
        {" 12 ", false, 12, 0},
        {"\r\n0042\t", false, 42, 0},
        {"-0", false, 0, 0},
        {"-32768", false, -32768, 0},
        {"32767", false, 32767, 0},
        {"40000", false, 0, 6},
        {"-32769", false, 0, 6},
        // Only what the header is written with: no sign "+", fraction, exponent or inner blank.
        {"2.5", false, 0, 13},
        {"1.5", false, 0, 13},
        {"-2.0", false, 0, 13},
        {"1e3", false, 0, 13},
        {"1e1", false, 0, 13},
        {"+7", false, 0, 13},
        {"1 2", false, 0, 13},
        {"- 5", false, 0, 13},
        {"-", false, 0, 13},
        {"32767.5", false, 0, 13},
        {"", false, 0, 13},
        {"  ", false, 0, 13},
        {"12abc", false, 0, 13},
        {"0x10", false, 0, 13},
        {"inf", false, 0, 13},
        {"1,5", false, 0, 13},
        {"99999999", true, 99999999, 0},
        {"-2147483648", true, -2147483647 - 1, 0},
        {"2147483648", true, 0, 6},
        {"000000000000000000000099", true, 99, 0},
        {"99999999999999999999999", true, 0, 6},
        {"1e999", true, 0, 13},
    };
    for (const auto& c : cases) {
        int32_t got = 0;
        // The assignment sits inside the call that may raise, so got keeps its 0 on failure. The
        // value is therefore compared only for rows that should convert.
        const int32_t err = error_number([&] {
            got =
                c.wide ? kw::header::to_int32(c.text, "//x") : kw::header::to_int16(c.text, "//x");
        });
        EXPECT_EQ(err, c.error) << '"' << c.text << '"';
        if (c.error == 0) {
            EXPECT_EQ(got, c.value) << '"' << c.text << '"';
        }
    }
    // The top delimiter's Y, written with the fraction it was clicked at.
    const Case decimals[] = {
        {"428.7273", false, 429, 0}, {"2.5", false, 2, 0},   {"-3.5", false, -4, 0},
        {" 0020 ", false, 20, 0},    {"1e-05", false, 0, 0}, {"1.5e+2", false, 150, 0},
        {"+7", false, 0, 13},        {"1 2", false, 0, 13},  {".5", false, 0, 13},
        {"5.", false, 0, 13},        {"top", false, 0, 13},  {"", false, 0, 13},
        {"1e", false, 0, 13},        {"1,5", false, 0, 13},  {"32767.5", false, 0, 6},
        {"1e999", false, 0, 6},
    };
    // This reader does allow a fraction and an exponent, but wants digits on both sides of the
    // point. It rounds halves to the even neighbour first and checks the range after that: "2.5"
    // gives 2, "-3.5" gives -4, and "32767.5" becomes 32768, which no longer fits and raises 6.
    for (const auto& c : decimals) {
        int16_t got = 0;
        const int32_t err =
            error_number([&] { got = kw::header::decimal_to_int16(c.text, "//hdr_spare1"); });
        EXPECT_EQ(err, c.error) << '"' << c.text << '"';
        if (c.error == 0) {
            EXPECT_EQ(got, c.value) << '"' << c.text << '"';
        }
    }
}

// A new header has heat 1 only, lanes 0 to 15, comments 1 to 5 and no marathon classes. Asking
// beyond that must raise 91, for writes as well: they do not create the record they miss.
TEST_F(HeaderTest, MissingRecordsFailAndLeaveTheDocumentAlone) {
    Cls_XML_header h;
    build(h);
    const std::string before = h.XML_string();
    const std::function<void()> ops[] = {
        [&] { h.heat_id(2); },
        [&] { h.heat_id(2, "x"); },
        [&] { h.Heat_comment(2, "x"); },
        [&] { h.Start_local_mill(2); },
        [&] { h.Start_PC_mill(2, 5); },
        [&] { h.Start_HDMI_events(2, 5); },
        [&] { h.Heat_Correction_mill(2); },
        [&] { h.Heat_result(2, 0); },
        [&] { h.Heat_result(1, 16); },
        [&] { h.Heat_result(1, 16, 5); },
        [&] { h.Heat_Click_time(1, -1); },
        [&] { h.Heat_Goal_Field(1, 16, 5); },
        [&] { h.Lane_pos_X(16); },
        [&] { h.Lane_pos(-1, 1, 1); },
        [&] { h.comment(6, "x"); },
        [&] { h.Kelpwave_Marathon_Class_Name(1); },
        [&] { h.Kelpwave_Marathon_Class_Start(1, "10:00"); },
    };
    // The index names the failing operation. The document is compared only once, after all of
    // them, so a change would show there without telling which one made it.
    for (size_t i = 0; i < std::size(ops); ++i) EXPECT_EQ(error_number(ops[i]), 91) << "op #" << i;
    // Reading this field for a missing heat gives 0, although writing it for the same heat raises
    // 91 above.
    EXPECT_EQ(h.Start_HDMI_events(2), 0) << "its own fallback";
    h.Lane_result(1, 3, 1000, 2000, 30);
    EXPECT_EQ(h.XML_string(), before);
}

TEST_F(HeaderTest, ReadsFallBackWhereTheirElementIsMissing) {
    // A header that lacks most fields; its only event_name lies outside the product
    // section and start_hdmi_events holds no number.
    Cls_XML_header h;
    h.XML_string(
        "<QXZ_header><file_data><creation_date>24-01-02 10:00:00</creation_date>"
        "<event_name>Outside</event_name></file_data>"
        "<kelpwave><heat_record id=\"1\"><start_hdmi_events>x</start_hdmi_events></heat_record>"
        "</kelpwave></QXZ_header>");
    ASSERT_TRUE(h.valid());
    // With no last capture time in the file, the creation date stands in for it.
    EXPECT_EQ(h.Last_Capture_time(), "24-01-02 10:00:00");
    EXPECT_EQ(h.Timing_Bias(), "0");
    EXPECT_EQ(h.Comp_Name(), "Unknown computer name");
    EXPECT_EQ(h.Comp_CaptureInfo(), "Unknown Capture Info!");
    EXPECT_EQ(h.Comp_CPUInfo(), "Not known!");
    EXPECT_EQ(h.Comp_OSbitness(), "Not known!");
    EXPECT_EQ(h.Phidget_serial(), "Not known!");
    // The joined text can only be empty if every one of these reads is, so a single comparison
    // covers them all.
    EXPECT_EQ(h.Capture_property() + h.Exe_Name() + h.OS_version() + h.Program_Uptime() +
                  h.Subject_name() + h.comment(2),
              "");
    EXPECT_EQ(h.SpecApp(), "None");
    EXPECT_EQ(h.RGB_JPEG_codec(), "unknown");
    EXPECT_EQ(h.RGB_JPEG_Quality(), "0000");
    EXPECT_EQ(h.Marathon_mode(), "n");
    // A missing b_lanes_visible counts as visible, whereas Lanes_flipped below raises 91 when its
    // element is missing.
    EXPECT_TRUE(h.Lanes_Visible());
    EXPECT_EQ(h.Start_HDMI_events(1), 0);
    EXPECT_EQ(h.Event_name(), "Unknown");
    // The read does not count an event_name outside the kelpwave section, but the write does find
    // it there and replaces its text.
    h.Event_name("Written");
    EXPECT_EQ(h.document().select_node("//file_data/event_name").node().text().as_string(),
              std::string("Written"));

    const std::string before = h.XML_string();
    h.Phidget_serial("999");  // no element: nothing happens, nothing is raised
    EXPECT_EQ(h.XML_string(), before);

    // These fields have no fallback: reads and writes alike raise 91, and the comparison after the
    // loop shows that the failed writes left the text as it was.
    const std::function<void()> failing[] = {
        [&] { h.Frames_no(); },     [&] { h.Update_Time(); }, [&] { h.RGB_X(); },
        [&] { h.RGB_fps(); },       [&] { h.RGB_Rotated(); }, [&] { h.RGB_X(5); },
        [&] { h.Lanes_flipped(); }, [&] { h.Num_Lanes(3); },  [&] { h.File_comment1(); },
        [&] { h.SpecApp("x"); },    [&] { h.prog_id(); },     [&] { h.Start_PC_mill(1); },
    };
    for (size_t i = 0; i < std::size(failing); ++i)
        EXPECT_EQ(error_number(failing[i]), 91) << "op #" << i;
    EXPECT_EQ(h.XML_string(), before);

    // A new object has no document content at all, so the fallback of Last_Capture_time finds
    // nothing either and the error reaches the caller.
    Cls_XML_header none;
    EXPECT_EQ(error_number([&] { none.Last_Capture_time(); }), 91) << "creation_date missing too";
}

TEST_F(HeaderTest, GoallineStopsAtTheFirstBadCoordinate) {
    Cls_XML_header h;
    build(h);
    // Writing does not check the 16-bit range: 40000 is stored as given and only fails when it is
    // read.
    h.Set_Goalline(10, 20, 40000, 30);
    EXPECT_EQ(h.document().select_node("//goal_x_2").node().text().as_string(),
              std::string("40000"));
    // The coordinates are read in the order x1, y1, x2, y2, each stored as soon as it is
    // converted. The third raises 6, so the first two hold 10 and 20 while the last two keep their
    // -1. A caller that catches the error must not use the four as a set.
    int16_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    EXPECT_EQ(error_number([&] { h.Get_Goalline(x1, y1, x2, y2); }), 6);
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(y1, 20);
    EXPECT_EQ(x2, -1);
    EXPECT_EQ(y2, -1);
}

TEST_F(HeaderTest, InsertSpecappAppendsAtTheEndOfFileData) {
    Cls_XML_header h;
    build(h);
    h.Insert_Specapp();
    // The insertion adds the element and then a line break, so the new specapp1 is the last node
    // but one.
    auto last = h.document().child("QXZ_header").child("file_data").last_child();
    EXPECT_EQ(std::string(last.value()), "\r\n");
    EXPECT_EQ(std::string(last.previous_sibling().name()), "specapp1");
    EXPECT_EQ(std::string(last.previous_sibling().text().as_string()), "None");
    // The built header already had a specapp1, so there are now two, and lookups take the first in
    // document order. The appended one keeps its "None".
    h.SpecApp("Timing Pro");
    EXPECT_EQ(std::string(last.previous_sibling().text().as_string()), "None")
        << "the first specapp1 stays the one read and written";

    Cls_XML_header without;
    without.XML_string("<QXZ_header><file_data/></QXZ_header>");
    without.Insert_Specapp();
    without.SpecApp("Timing Pro");
    EXPECT_EQ(without.SpecApp(), "Timing Pro") << "the inserted one is the field from now on";

    // With no file_data to append to, the insertion raises 91 and does not build the parents
    // itself.
    Cls_XML_header empty;
    EXPECT_EQ(error_number([&] { empty.Insert_Specapp(); }), 91);
}

TEST_F(HeaderTest, BadTextGivesAnEmptyInvalidDocument) {
    // Well formed, but with 2 x 1048576 = 2097152 characters of text; it must be refused all the
    // same.
    const std::string huge = "<QXZ_header>" + std::string(2u << 20, 'x') + "</QXZ_header>";
    // Each input breaks a different rule: structure, encoding, character references, the
    // declaration or the size. The UTF-16 one is given its length of 10 explicitly, as a plain
    // literal would end at its first zero byte.
    const std::string inputs[] = {
        "",
        "<QXZ_header><kelpwave>",                 // truncated
        "<QXZ_header><a></b></QXZ_header>",       // malformed
        "not xml, but it names kelpwave",         // no element
        "<QXZ_header>\xe9t\xe9</QXZ_header>",     // Latin-1 bytes, no declaration
        std::string("\xff\xfe<\0a\0/\0>\0", 10),  // UTF-16
        "<QXZ_header>&#xD800;</QXZ_header>",      // a reference to no character
        "<QXZ_header a=\"&#x110000;\"/>",
        // A declaration whose encoding would be lost when written back.
        "<?xml version=\"1.0\"/> encoding=\"iso-8859-1\"?><QXZ_header>\xe9</QXZ_header>",
        huge,
    };
    g_Error_Trapping = true;  // a run as built shows nothing
    for (const auto& text : inputs) {
        Cls_XML_header h;
        // A complete header is built first, so the empty document afterwards shows that a failed
        // load clears what was there and does not keep the old one.
        build(h);
        h.XML_string(text);
        EXPECT_FALSE(h.valid()) << text.substr(0, 40);
        EXPECT_EQ(h.XML_string(), "");
        EXPECT_EQ(h.document().first_child(), pugi::xml_node());
        EXPECT_NE(h.load_error(), "");
        // Nothing is left to read after a failed load, so field reads raise 91; a caller should
        // look at valid() first.
        EXPECT_EQ(error_number([&] { h.Frames_no(); }), 91);
    }
    Cls_XML_header h;
    h.XML_string("not xml, but it names kelpwave");
    EXPECT_TRUE(h.is_Kelpwave()) << "the identification reads the loaded text, broken or not";
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(HeaderTest, DevelopmentRunShowsWhereTheParseFailed) {
    kw::test::set_run_mode(kw::test::RunMode::development);
    // The answer is queued before the load, because the message box appears while XML_string is
    // parsing.
    dialogs.answer_msgbox();
    Cls_XML_header h;
    h.XML_string(
        "<QXZ_header>\r\n<file_data>\r\n<num_frames>1</num_framez>\r\n</file_data></QXZ_header>");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0],
              "XML parse failed! reason = Start-end tags mismatch line = 16 srctext = "
              "<num_frames>1</num_framez>");
    // The box shows the same text that load_error() keeps, so a run without the box loses no
    // information.
    EXPECT_EQ(dialogs.messages()[0], h.load_error());
}

TEST_F(HeaderTest, ValidFlagSurvivesARebuild) {
    Cls_XML_header h;
    h.XML_string("<QXZ_header><kelpwave/></QXZ_header>");
    // Building puts a new document in place but touches neither the valid flag nor the text kept
    // for identification, so both still speak of the load before it.
    build(h);
    EXPECT_TRUE(h.valid());
    EXPECT_TRUE(h.is_Kelpwave());
    EXPECT_FALSE(h.is_Golf());
    // The next load replaces the identification text, and is_Golf turns from false to true.
    h.XML_string("<QXZ_header><golf></golf></QXZ_header>");
    EXPECT_TRUE(h.is_Golf());
    EXPECT_FALSE(h.is_Equestrian());
}

TEST_F(HeaderTest, XmlLenFailsPastSixteenBitsWhileLenXmlMeasures) {
    Cls_XML_header h;
    // The tags and the final line break add 58 to the 40000 characters, which makes 40058: too
    // long for the 16-bit XML_len, whose limit is 32767, but no trouble for the 32-bit Len_XML.
    // Code that may meet long headers needs the latter.
    const std::string text = "<QXZ_header><file_comment1>" + std::string(40000, 'c') +
                             "</file_comment1></QXZ_header>\r\n";
    h.XML_string(text);
    EXPECT_EQ(h.Len_XML(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(error_number([&] { h.XML_len(); }), 6);
}

TEST_F(HeaderTest, DumpWritesXmldumpInTheDataFolder) {
    // The dump takes its folder from this global, so it is pointed at the test's own temporary
    // folder before the call.
    g_Data_Folder = temp_dir().string();
    // The older file is made longer than the header on purpose: if the dump wrote over it without
    // cutting it off, the remaining dots would make the comparison fail.
    kw::test::write_file(temp_dir() / "xmldump.xml",
                         "older dump, longer than the new one" + std::string(20000, '.'));
    Cls_XML_header h;
    build(h);
    // The dump ends with a message naming the file, so an answer has to be waiting before it is
    // called.
    dialogs.answer_msgbox();
    h.Dump_XML_to_File("");
    const auto path = temp_dir() / "xmldump.xml";
    EXPECT_EQ(read_file(path), h.XML_string());
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"XML header dumped to: " + path.string()});
}

}  // namespace
