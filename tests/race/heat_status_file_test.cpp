// The heat status file read back byte for byte.
#include "race/heat_status_file.h"

#include <filesystem>

#include "core/globals.h"
#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace {

// Each test runs with a Kelpwave folder below the fixture's data home and a clock set to a known
// moment. SetUp names the folder in g_Data_Folder before a test constructs Class_Heatstatus_file,
// so File_path() leads to the place that file() reads.
class HeatStatusFile : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        folder = xdg_data_home() / "Kelpwave";
        fs::create_directories(folder);
        g_Data_Folder = folder.string();
        at(2026, 12, 13, 20, 22, 24);
    }
    void at(int y, int mo, int d, int h, int mi, int s) {
        platform::clock::DateTime dt;
        dt.year = y, dt.month = mo, dt.day = d, dt.hour = h, dt.minute = mi, dt.second = s;
        clock.set_now(dt);
    }
    std::string file() { return kw::test::read_file(folder / "Kelpwave_Heat_status.xml"); }
    fs::path folder;
};

TEST_F(HeatStatusFile, UpdateChangesTheDocumentAndRewritesTheFileWhole) {
    Class_Heatstatus_file f;
    EXPECT_EQ(f.File_path(), (folder / "Kelpwave_Heat_status.xml").string());
    f.Write_Test();
    EXPECT_EQ(file(), kw::test::read_file(data_file("heat_status_initialized.xml")));
    at(2027, 1, 2, 8, 5, 9);
    f.Update_Heat_status("H55", "Started");
    EXPECT_EQ(file(), kw::test::read_file(data_file("heat_status_started.xml")));
}

TEST_F(HeatStatusFile, TextsBeyondLatin1AreCharacterReferences) {
    Class_Heatstatus_file f;
    // U+00D8 and U+00E4 exist in Latin-1 and come out as the single bytes D8 and E4. U+2013 and
    // U+1F6A3 do not, so they become the decimal references 8211 and 128675, while the markup
    // characters are escaped by name.
    f.Create_Heat_XML("\xC3\x98 1 \xE2\x80\x93 <A&B>", "Gest\xC3\xA4rt \xF0\x9F\x9A\xA3");
    f.Write_Heat_status_file();
    const std::string bytes = file();
    EXPECT_NE(bytes.find("<heat_id>\xD8 1 &#8211; &lt;A&amp;B&gt;</heat_id>"), std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("<heat_status>Gest\xE4rt &#128675;</heat_status>"), std::string::npos);
    // Bytes that are no UTF-8 cannot pass into the file as they are.
    EXPECT_EQ(kw::station::utf8_to_latin1_xml("a\xFF"
                                              "b\xC3"),
              "a?b?");
    // C0 AF is an overlong spelling of the slash, which UTF-8 forbids, and each of its two bytes
    // gives its own question mark.
    EXPECT_EQ(kw::station::utf8_to_latin1_xml("\xC0\xAF"), "??");
}

// Whatever bytes a heat ID holds, the file holds only characters XML allows: no raw
// control bytes and no reference to a character that is none (such as U+FFFF).
TEST_F(HeatStatusFile, AnyTextGivesALegalXmlFile) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"\xFF\xBF\xBF", "???"},               // lead bytes F8..FF start no character
        {"\xF8\x88\x80\x80\x80", "?????"},     // nor the old five-byte form
        {"\xEF\xBF\xBF|\xEF\xBF\xBE", "?|?"},  // U+FFFF and U+FFFE are no XML characters
        {"\xED\xA0\x80", "?"},                 // a surrogate
        {"\xF4\x8F\xBF\xBF", "&#1114111;"},    // the last code point is one
    };
    for (const auto& c : cases) EXPECT_EQ(kw::station::utf8_to_latin1_xml(c.in), c.out) << c.in;

    std::string id = "H";
    for (int b = 1; b < 0x20; ++b) id += static_cast<char>(b);
    // Every byte from 80 to FF is tried as a lead byte before three BF bytes, the highest
    // continuation byte. EF then spells U+FFFF with one BF left over, and F4 a value past
    // U+10FFFF.
    for (int b = 0x80; b <= 0xFF; ++b) id += std::string(1, static_cast<char>(b)) + "\xBF\xBF\xBF";
    Class_Heatstatus_file f;
    f.Create_Heat_XML(id, "S\x01\x1F\t");
    f.Write_Heat_status_file();
    const std::string bytes = file();
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        EXPECT_TRUE(b >= 0x20 || b == '\t' || b == '\r' || b == '\n')
            << "byte " << int(b) << " at " << i;
        // An ampersand in the text is escaped, so these two characters open a character reference.
        // stol reads its decimal number and stops at the semicolon.
        if (bytes.compare(i, 2, "&#") != 0) continue;
        const long n = std::stol(bytes.substr(i + 2));
        EXPECT_TRUE((n >= 0x20 && n <= 0xD7FF) || (n >= 0xE000 && n <= 0xFFFD) || n >= 0x10000)
            << n;
    }
    EXPECT_NE(bytes.find("<heat_status>S??\t</heat_status>"), std::string::npos) << bytes;
    // Bytes 1 to 8 give eight question marks, 9 and 10 stay as tab and line feed, 11 and 12 give
    // two more, and 13 stays as carriage return.
    EXPECT_NE(bytes.find("<heat_id>H" + std::string(8, '?') + "\t\n??\r"), std::string::npos);
}

TEST_F(HeatStatusFile, NothingIsWrittenWithoutADocumentOrAWritableFolder) {
    Class_Heatstatus_file f;
    EXPECT_THROW(f.Write_Heat_status_file(), platform::VbError);
    EXPECT_THROW(f.Update_Heat_status("H1", "Started"), platform::VbError);
    EXPECT_FALSE(fs::exists(f.File_path()));

    f.Write_Test();
    const std::string before = file();
    {
        // Reading and entering the folder stay allowed, but no file can be created in it. The
        // inner block ends the lock's life before the old content is read back.
        kw::test::NoAccess locked(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(f.Write_Test_2(), platform::VbError);
    }
    EXPECT_EQ(file(), before);
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "Kelpwave_Heat_status.xml")
        << "no temporary file left";
}

}  // namespace
