/*
 * Drives the race result document through its public calls and checks the text it writes and reads
 * back. A document starts either from Initialize_DOM or from a load. Heats, results and
 * competitors are then added by id, with the result entry made before its competitors, and saving
 * goes to the path given by XML_Filename. The fixture supplies a pinned clock, a temporary folder
 * and scripted message box answers. Exact text is compared, so white space, line breaks and
 * element order are part of what is held fixed.
 */
#include "race/result_xml.h"

#include <gtest/gtest.h>

#include "core/time_utils.h"
#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace {

class ResultXml : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        // Pinned after the base set-up, so that the times stored by Initialize_DOM and the later
        // kw::now_text() give the same text however long the test runs.
        clock.set_now({2024, 5, 4, 9, 1, 2, 0, 6});
    }
};

TEST_F(ResultXml, SkeletonAsSaved) {
    Class_Kelpwave_result_XML x;
    x.Initialize_DOM();
    x.Set_Comment("made by us");
    const std::string path = (temp_dir() / "r.xml").string();
    // Serialize takes no path, so the file name has to be set before it is called.
    x.XML_Filename(path);
    ASSERT_TRUE(x.Serialize());
    const std::string now = kw::now_text();
    // The whole file is compared: the four times are all the creation time, unset texts hold one
    // blank, and the comment follows the closing race tag.
    EXPECT_EQ(kw::test::read_file(path),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><race><raceinfo>\r\n"
              "<initiated_at>" +
                  now +
                  "</initiated_at>\r\n"
                  "<videofile_initiated_at>" +
                  now +
                  "</videofile_initiated_at>\r\n"
                  "<heat_started_at>" +
                  now +
                  "</heat_started_at>\r\n"
                  "<last_capture_at>" +
                  now +
                  "</last_capture_at>\r\n\r\n"
                  "<lastfile>false</lastfile><event> </event>\r\n"
                  "<racetype> </racetype><capturehost> </capturehost>"
                  "<backofficehost> </backofficehost>\r\n</raceinfo><heats/>\r\n<results/></race>"
                  "<!--made by us-->");
}

TEST_F(ResultXml, HeatsResultsAndCompetitors) {
    Class_Kelpwave_result_XML x;
    x.Initialize_DOM();
    x.EventName("Cup");
    x.RaceType("course");
    x.Create_Heat_node("A-1", "Final", "10:00:00");
    // The id is already there, so this call must change nothing: the heat keeps "Final" and
    // 10:00:00. The second Create_Result_Node below likewise adds no second result.
    x.Create_Heat_node("A-1", "again", "11:00:00");
    x.Create_Result_Node("A-1");
    x.Create_Result_Node("A-1");
    x.Create_Competitor_Node("A-1", "5", "00:58,12", "+0,00", "1", "", "");
    // Empty arguments leave their element out: this entry gets no delta_time and no video
    // elements. A heat's attributes differ: heat B keeps name and start_time as empty strings.
    x.Create_Competitor_Node("A-1", "4", "DNF", "", "3", "", "");
    x.Create_Heat_node("B", "", "");
    x.Create_Result_Node("B");
    x.Create_Competitor_Node("B", "17", "1:02:03,45", "", "", "/rec/b.qx3", "1234");
    const std::string xml = x.XML();
    EXPECT_NE(xml.find("<event>Cup</event>"), std::string::npos);
    EXPECT_NE(xml.find("<heats><heat id=\"A-1\" name=\"Final\" start_time=\"10:00:00\"/>\r\n"
                       "<heat id=\"B\" name=\"\" start_time=\"\"/>\r\n</heats>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<results><result id=\"A-1\">\r\n"
                       "<competitor nbr=\"5\"><elapsed_time>00:58,12</elapsed_time>"
                       "<delta_time>+0,00</delta_time><place>1</place></competitor>\r\n"
                       "<competitor nbr=\"4\"><elapsed_time>DNF</elapsed_time><place>3</place>"
                       "</competitor></result><result id=\"B\">\r\n<competitor nbr=\"17\">"
                       "<elapsed_time>1:02:03,45</elapsed_time><video_file>/rec/b.qx3</video_file>"
                       "<video_frame>1234</video_frame></competitor></result></results>"),
              std::string::npos)
        << xml;
    // Counted over all results: two under A-1 and one under B.
    EXPECT_EQ(x.Count_Competitor_Nodes(), 3);
    std::string file;
    int32_t frame = -1;
    x.Read_Competitor_node("B", "17", file, frame);
    EXPECT_EQ(file, "/rec/b.qx3");
    EXPECT_EQ(frame, 1234);
    // file and frame still hold the values of competitor 17, so the empty text and the 0 show that
    // a miss resets both.
    x.Read_Competitor_node("B", "18", file, frame);
    EXPECT_EQ(file, "");
    EXPECT_EQ(frame, 0);
    EXPECT_THROW(x.Create_Competitor_Node("C", "1", "1", "", "", "", ""), platform::VbError)
        << "a heat without result";
}

// Ids and numbers from outside are values, never XPath: quotes and brackets are matched
// as they stand and a crafted id selects nothing else.
TEST_F(ResultXml, IdsWithQuotesAreOnlyCompared) {
    Class_Kelpwave_result_XML x;
    x.Initialize_DOM();
    // Holds both kinds of quote, so no single XPath string literal could carry it, and a bracket
    // and union that would end a predicate and select every element.
    const std::string odd = "O'Neil \"2\"] | //*[";
    x.Create_Heat_node(odd, "n", "");
    // Pasted into a predicate this would read @id='x' or '1'='1', true for every heat. It would
    // then pass for a duplicate of the first heat and not be added, which the count of two below
    // would show.
    x.Create_Heat_node("x' or '1'='1", "n", "");
    x.Create_Result_Node(odd);
    x.Create_Result_Node("x' or '1'='1");
    x.Create_Competitor_Node(odd, "7'", "1", "", "", "f", "3");
    std::string file;
    int32_t frame = 0;
    x.Read_Competitor_node(odd, "7'", file, frame);
    EXPECT_EQ(frame, 3);
    // Competitor 7' exists only under the other id; frame is still 3 from the read before, so 0
    // means nothing was matched.
    x.Read_Competitor_node("x' or '1'='1", "7'", file, frame);
    EXPECT_EQ(frame, 0) << "the crafted id matched another heat";
    EXPECT_EQ(x.document().select_nodes("//heat").size(), 2u);
    EXPECT_EQ(x.document().select_nodes("//result").size(), 2u);
}

TEST_F(ResultXml, LoadOverrideAndDelete) {
    const std::string path = (temp_dir() / "marathon.xml").string();
    {
        Class_Kelpwave_result_XML x;
        x.Initialize_DOM();
        x.XML_Filename(path);
        x.Create_Result_Node("H1");
        x.Create_Competitor_Node("H1", "12", "1:00,00", "", "", "a.qx3", "10");
        x.Create_Competitor_Node("H1", "13", "1:01,00", "", "", "", "");
        ASSERT_TRUE(x.Serialize());
    }
    const std::string saved = kw::test::read_file(path);
    Class_Kelpwave_result_XML y;
    y.Load_Existing_XML(path);
    EXPECT_EQ(y.XML(), saved) << "line breaks and blanks kept";
    // The path is set separately after the load. Override_Competitor_Node saves by itself: z finds
    // the new values in the file without any Serialize call here.
    y.XML_Filename(path);
    ASSERT_TRUE(y.Override_Competitor_Node("H1", "12", "1:05,00", "", "", "b.qx3", "20"));
    Class_Kelpwave_result_XML z;
    z.Load_Existing_XML(path);
    std::string file;
    int32_t frame = 0;
    z.Read_Competitor_node("H1", "12", file, frame);
    EXPECT_EQ(file, "b.qx3");
    EXPECT_EQ(frame, 20);
    // A marathon recording passes field 32767 after 11 minutes.
    ASSERT_TRUE(y.Override_Competitor_Node("H1", "12", "15:00,00", "", "", "b.qx3", "0040000"));
    z.Load_Existing_XML(path);
    z.Read_Competitor_node("H1", "12", file, frame);
    // "0040000" is read as a decimal number despite its leading zeros, and the value is beyond
    // what a signed 16-bit integer holds.
    EXPECT_EQ(frame, 40000);

    // Competitor 13 has no video children, 14 is not there: refused, nothing saved.
    const std::string before = kw::test::read_file(path);
    // The answer is queued before the call, since the refusal opens its message box inside it.
    dialogs.answer_msgbox();
    EXPECT_FALSE(y.Override_Competitor_Node("H1", "13", "9", "", "", "c", "1"));
    dialogs.answer_msgbox();
    EXPECT_FALSE(y.Delete_Competitor_Node("H1", "14"));
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Override failed!", "Delete failed!"}));
    EXPECT_EQ(kw::test::read_file(path), before);
    ASSERT_TRUE(y.Delete_Competitor_Node("H1", "12"));
    EXPECT_EQ(y.Count_Competitor_Nodes(), 1);

    Class_Kelpwave_result_XML broken;
    kw::test::write_file(temp_dir() / "bad.xml", "<race><heats>");
    // The unclosed elements make the load fail without throwing and leave no race element. The
    // failure surfaces at the first setter, which has no node to write to.
    broken.Load_Existing_XML((temp_dir() / "bad.xml").string());
    EXPECT_EQ(broken.XML().find("race"), std::string::npos);
    EXPECT_THROW(broken.EventName("x"), platform::VbError);
}

TEST_F(ResultXml, ADocumentDeclaredLatin1KeepsItsTextThroughLoadAndSave) {
    const std::string path = (temp_dir() / "latin1.xml").string();
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><race><raceinfo><event>R\xE9gate"
        "</event><lastfile>false</lastfile></raceinfo><heats/><results/></race>";
    // The declaration counts after white space as at the start. After a UTF-8 byte-order
    // mark the bytes are UTF-8, whatever the declaration names; the document is saved as
    // its declaration says.
    for (const std::string before : {"", " ", "\r\n\r\n", "\xEF\xBB\xBF", "\xEF\xBB\xBF\r\n"}) {
        SCOPED_TRACE("before the declaration: " + ::testing::PrintToString(before));
        std::string bytes = document;
        // rfind from position 0 is a prefix test. With the mark in front, the single byte E9 would
        // not be valid UTF-8, so it becomes the pair C3 A9.
        if (before.rfind("\xEF\xBB\xBF", 0) == 0) bytes.replace(bytes.find('\xE9'), 1, "\xC3\xA9");
        kw::test::write_file(path, before + bytes);
        Class_Kelpwave_result_XML x;
        x.Load_Existing_XML(path);
        // In memory the text is UTF-8 whatever the file's encoding; the conversion happens on load
        // and save.
        EXPECT_STREQ(x.document().select_node("//event").node().child_value(), "R\u00e9gate");
        x.XML_Filename(path);
        x.Create_Heat_node("H1", "\u0141\u00f3d\u017a \u20ac", "10:00:00");
        ASSERT_TRUE(x.Serialize());
        const std::string saved = kw::test::read_file(path);
        EXPECT_NE(saved.find("<event>R\xE9gate</event>"), std::string::npos) << saved;
        // Latin-1 has a byte for U+00F3 (F3) but not for U+0141, U+017A and U+20AC, which are
        // written as decimal references: 0x141 is 321, 0x17A is 378, 0x20AC is 8364. The literal
        // is split after \xF3 because the following d would be taken as another hex digit.
        EXPECT_NE(saved.find("name=\"&#321;\xF3"
                             "d&#378; &#8364;\""),
                  std::string::npos)
            << saved;
        Class_Kelpwave_result_XML y;
        y.Load_Existing_XML(path);
        // XML() returns the bytes in the declared encoding, as the file holds them, not the UTF-8
        // kept in memory.
        EXPECT_EQ(y.XML(), saved);
        EXPECT_STREQ(y.document().select_node("//heat").node().attribute("name").value(),
                     "\u0141\u00f3d\u017a \u20ac");
        EXPECT_STREQ(y.document().select_node("//event").node().child_value(), "R\u00e9gate");
    }
}

TEST_F(ResultXml, AnEntryAfterATextIsReadBackAsItWasMade) {
    Class_Kelpwave_result_XML x;
    x.Load_XML_Text(
        "<race><raceinfo><lastfile>false</lastfile></raceinfo><heats/><results>"
        "<result id=\"M1\">note</result></results></race>");
    x.Create_Competitor_Node("M1", "250", "23:14,06", "", "", "/rec/m1.qx3", "40000");
    Class_Kelpwave_result_XML y;
    y.Load_XML_Text(x.XML());
    EXPECT_EQ(y.XML(), x.XML());
    const pugi::xml_node r = x.document().select_node("//result").node();
    // Two adjacent text nodes would come back from parsing as one, so the document in memory would
    // differ in structure from its reloaded copy.
    EXPECT_STREQ(r.first_child().value(), "note\r\n") << "the line break joins the text";
    EXPECT_STREQ(r.first_child().next_sibling().name(), "competitor");
}

}  // namespace
