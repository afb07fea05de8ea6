/*
 * Exercises platform::profile, the INI file functions, on a real t.ini in the fixture's temporary
 * folder. The tests seed that file with raw bytes, call read, write or a delete, and compare
 * either the value returned or the whole file, so line ends, blanks and encoding count as much as
 * values. Callers pass and get UTF-8, while the file holds Windows-1252. The test of file creation
 * seeds nothing, so it needs a folder without t.ini.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include "tests/support/fixture.h"

namespace {

using kw::test::read_file;
using kw::test::write_file;
namespace profile = platform::profile;

class ProfileTest : public kw::test::Fixture {
protected:
    std::filesystem::path ini() const { return temp_dir() / "t.ini"; }
};

TEST_F(ProfileTest, SectionsAndKeysMatchWithoutRegardToCase) {
    // [setting] is a prefix of [Settings], so a match on the start of a name would mix the two up.
    // The blanks around the equals sign and after framecount must not reach the value.
    write_file(ini(), "[Settings]\r\nTiming = framecount \r\n[setting]\r\ntiming=other\r\n");
    EXPECT_EQ(profile::read("settings", "TIMING", "dflt", ini()).value, "framecount");
    EXPECT_EQ(profile::read("SETTING", "timing", "dflt", ini()).value, "other");
    // Writing through another spelling changes the one key, not a second copy.
    ASSERT_TRUE(profile::write("SETTINGS", "timing", "frametimestamp", ini()));
    // The file's own spelling, Timing, survives, and the rewritten line loses the blanks around
    // its equals sign.
    EXPECT_EQ(read_file(ini()), "[Settings]\r\nTiming=frametimestamp\r\n[setting]\r\ntiming=other\r\n");
}

TEST_F(ProfileTest, ReadCases) {
    // Surrounding quotes are dropped, a key with nothing after its equals sign gives an empty
    // value and not the default, a default is trimmed too, and 600 characters come back as 511.
    write_file(ini(), "[s]\r\nq=\"quoted\"\r\nempty=\r\nlong=" + std::string(600, 'x') + "\r\n");
    struct Case {
        const char* key;
        const char* def;
        std::string want;
    } cases[] = {
        {"q", "", "quoted"},
        {"empty", "d", ""},
        {"missing", " d ", "d"},
        {"long", "", std::string(511, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profile::read("s", c.key, c.def, ini()).value, c.want) << c.key;
    EXPECT_EQ(profile::read("nosection", "k", "x", temp_dir() / "missing.ini").value, "x");
}

TEST_F(ProfileTest, WriteCreatesFileAndSectionsWithCrLfAndCp1252) {
    ASSERT_TRUE(profile::write("Dedoz", "event_name", "Régate €", ini()));
    ASSERT_TRUE(profile::write("Dedoz", "Lanes", "None", ini()));
    ASSERT_TRUE(profile::write("capture", "x", "1", ini()));
    // In Windows-1252 é is the one byte E9 and € the byte 80.
    EXPECT_EQ(read_file(ini()), "[Dedoz]\r\nevent_name=R\xE9gate \x80\r\nLanes=None\r\n[capture]\r\nx=1\r\n");
    EXPECT_EQ(profile::read("dedoz", "event_name", "", ini()).value, "Régate €");
}

TEST_F(ProfileTest, DeleteKeyAndListing) {
    write_file(ini(), "[a]\r\nk1=1\r\nk2=2\r\n[b]\r\nk=3\r\n");
    ASSERT_TRUE(profile::delete_key("A", "K1", ini()));
    EXPECT_EQ(profile::read("a", "k1", "gone", ini()).value, "gone");
    EXPECT_EQ(profile::keys("a", ini()), std::vector<std::string>{"k2"});
    EXPECT_EQ(profile::sections(ini()), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(profile::delete_section("b", ini()));
    EXPECT_EQ(read_file(ini()), "[a]\r\nk2=2\r\n");
}

TEST_F(ProfileTest, ARewriteKeepsTheBytesOfEveryLineItDoesNotSet) {
    // Every byte 0x80..0xFF (the code page's unassigned ones too), a UTF-8 name written
    // by hand, LF-only line ends, blank lines and a last line without an end.
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    const std::string before =
        "[Dedoz]\r\nevent_name=" + high + "\r\nname=\xC3\x81lvaro Cup\n\r\n" +
        "[settings]\r\ntiming=framecount\r\n\r\n[x]\r\nraw=\x81\x8D\x8F\x90\x9D";
    write_file(ini(), before);
    ASSERT_TRUE(profile::write("settings", "timing", "frametimestamp", ini()));
    ASSERT_TRUE(profile::write("settings", "dummyparam", "dummyvalue", ini()));
    ASSERT_TRUE(profile::write("new", "k", "v", ini()));
    // A new key goes right after the last key of its section, ahead of the blank line. The old
    // last line had no end, so it gains one before [new] is appended.
    EXPECT_EQ(read_file(ini()),
              "[Dedoz]\r\nevent_name=" + high + "\r\nname=\xC3\x81lvaro Cup\n\r\n" +
                  "[settings]\r\ntiming=frametimestamp\r\ndummyparam=dummyvalue\r\n\r\n" +
                  "[x]\r\nraw=\x81\x8D\x8F\x90\x9D\r\n[new]\r\nk=v\r\n");
    // A value read and written back as it was keeps its bytes too.
    const std::string raw = profile::read("x", "raw", "", ini()).value;
    ASSERT_TRUE(profile::write("x", "raw", raw, ini()));
    EXPECT_NE(read_file(ini()).find("raw=\x81\x8D\x8F\x90\x9D\r\n"), std::string::npos);
    ASSERT_TRUE(profile::delete_key("new", "k", ini()));
    ASSERT_TRUE(profile::delete_section("settings", ini()));
    // Deleting its only key leaves the header [new] standing; deleting [settings] also takes the
    // blank line that closed it.
    EXPECT_EQ(read_file(ini()),
              "[Dedoz]\r\nevent_name=" + high +
                  "\r\nname=\xC3\x81lvaro Cup\n\r\n[x]\r\nraw=\x81\x8D\x8F\x90\x9D\r\n[new]\r\n");
}

TEST_F(ProfileTest, FailedWriteLeavesFileWholeAndNoTemporary) {
    write_file(ini(), "[a]\r\nk=1\r\n");
    const auto missing_dir = temp_dir() / "nope" / "t.ini";
    EXPECT_FALSE(profile::write("a", "k", "2", missing_dir));
    EXPECT_NE(profile::last_error(), 0);
    ASSERT_TRUE(profile::write("a", "k", "2", ini()));
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp_dir())) ++files;
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
}

}  // namespace
