/*
 * Pins down the exact results of the text, path, file, font and number helpers, edge cases
 * included. Most cases sit in tables of input and expected output, with positions counted from 1
 * as in VB and 0 meaning "not found". Tests that touch dialogs or the temporary folder run on the
 * shared fixture, while the purely textual ones use plain TEST. Failures take different routes
 * that callers depend on: some helpers throw VbError, ParsePath shows a message box, and Kill_File
 * does one or the other depending on the run mode.
 */
#include "core/text_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/error_report.h"
#include "core/globals.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace {

using TextUtils = kw::test::Fixture;

TEST(MakeSafeFileName, ReplacesFromTheThirdCharacterAndKeepsNamesInTheirFolder) {
    // The first two characters are exempt, which keeps a drive such as "C:" and also leaves
    // "-,rest" as it is. From the third on, separators, colons, commas and hyphens become
    // underscores, so "../../etc/passwd" can no longer climb out of its folder. Names of only "."
    // or ".." would still mean a folder and are replaced whole.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Event-1 Heat 2, 12:05", "Event_1 Heat 2_ 12_05"},
        {"C:x-y", "C:x_y"},
        {"-,rest", "-,rest"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "_"},
        {".", "_"},
        {"a\\b", "a_b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // A copy is needed because the function changes its argument as well as returning the
        // result.
        std::string name = c.in;
        EXPECT_EQ(Make_Safe_File_Name(name), c.out) << c.in;
        EXPECT_EQ(name, c.out) << "changed in place";
    }
}

TEST(TextSearch, SuffixAndLastOccurrences) {
    EXPECT_EQ(Get_File_Suffix("/races/heat.QX3"), "QX3");
    EXPECT_EQ(Get_File_Suffix("noext"), "");
    // Only the last dot counts, so a backslash after it ends up in the suffix.
    EXPECT_EQ(Get_File_Suffix("a.b\\c"), "b\\c");
    // The end limits the search to that many characters: in "a.b.c" an end of 3 leaves "a.b" and
    // finds the dot at 2. Both 0 and -1 mean the whole text, and an end past the text finds
    // nothing. Compare 1 ignores case. Matches may overlap, so "aa" in "aaa" is found at 2.
    const struct {
        const char* text;
        const char* search;
        int32_t end;
        int32_t compare;
        int32_t pos;
    } before[] = {
        {"a.b.c", ".", -1, 0, 4}, {"a.b.c", ".", 3, 0, 2},  {"a.b.c", ".", 1, 0, 0},
        {"xAbab", "AB", 0, 1, 4}, {"xAbab", "AB", 0, 0, 0}, {"abc", "", 2, 0, 2},
        {"abc", "", 9, 0, 0},     {"aaa", "aa", 0, 0, 2},
    };
    for (const auto& c : before)
        EXPECT_EQ(Find_Last_Before(c.text, c.search, c.end, c.compare), c.pos)
            << c.text << " " << c.end;
    EXPECT_EQ(Find_Last_Occurrence(1, "a,b,c", ",", 0), 4);
    // The result is counted from the start of the text, but only matches at or after the start
    // position qualify; from 5 only "c" is left.
    EXPECT_EQ(Find_Last_Occurrence(5, "a,b,c", ",", 0), 0);
    EXPECT_EQ(Find_Last_Occurrence(1, "aXbx", "x", 1), 4);
    // A start before the first character is refused, not read as 1.
    for (const int32_t start : {0, -1, INT32_MIN}) {
        // Written out by hand instead of with EXPECT_THROW, because the error number has to be
        // checked too.
        try {
            Find_Last_Occurrence(start, "a,b,c", ",", 0);
            ADD_FAILURE() << start;
        } catch (const platform::VbError& e) {
            EXPECT_EQ(e.number(), 5) << start;
        }
    }
}

TEST_F(TextUtils, ParsePathSplitsFolderAndFile) {
    // The second argument picks the part: 16 the folder, 0 the file name, 1 the whole path. The
    // optional third one drops the closing separator.
    EXPECT_EQ(ParsePath("/data/file.qx3", 16), "/data/");
    EXPECT_EQ(ParsePath("/data/file.qx3", 16, true), "/data");
    EXPECT_EQ(ParsePath("/data/file.qx3", 0), "file.qx3");
    EXPECT_EQ(ParsePath("/data/file.qx3", 1), "/data/file.qx3");
    EXPECT_EQ(ParsePath("C:\\data\\file.qx3", 16), "C:\\data\\");
    EXPECT_EQ(ParsePath("", 0), "");
    // Checked before the failing call below, to show that an empty path gives an empty text
    // without a message, unlike a name with no folder.
    EXPECT_TRUE(dialogs.shown().empty());
    dialogs.answer_msgbox();
    EXPECT_EQ(ParsePath("file.qx3", 0), "");
    EXPECT_EQ(dialogs.messages().back(), "5 5 *Error in ParsePath");
}

TEST_F(TextUtils, BytesAndFourCC) {
    // The filler 0xAA makes untouched bytes visible, and the size of 6 is the room that
    // String_To_Bytes has to work with.
    std::vector<uint8_t> bytes(6, 0xAA);
    String_To_Bytes("", bytes);
    EXPECT_EQ(bytes, std::vector<uint8_t>(6, 0xAA)) << "an empty text changes nothing";
    String_To_Bytes("caf\xc3\xa9", bytes);  // é is one byte on disk
    // The rest of the buffer is filled with zeros, which Bytes_To_String then leaves out.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'c', 'a', 'f', 0xE9, 0, 0}));
    EXPECT_EQ(Bytes_To_String(bytes), "caf\xc3\xa9");
    // Eleven characters do not fit into six bytes; the text is dropped whole and the buffer
    // zeroed, not cut to "toolon".
    String_To_Bytes("toolongtext", bytes);
    EXPECT_EQ(bytes, std::vector<uint8_t>(6, 0));

    const std::vector<uint8_t> data{'T', 'R', 'x', 'T', 'R', 'C', 'D', 'T', 'R'};
    // The result is an index from 0, and 0 also means "not found". The earlier "TR" at index 0
    // breaks off at x, so the search has to start afresh and match at 3.
    EXPECT_EQ(Find_Byte_Array(data, "TRCD"), 3);
    EXPECT_EQ(Find_Byte_Array(data, "TRx"), 0) << "a run never starts at the first element";
    EXPECT_EQ(Find_Byte_Array(data, "TRCE"), 0);
    EXPECT_EQ(Find_Byte_Array(data, "TRZZ"), 0) << "a partial match at the end is no match";
    EXPECT_EQ(Find_Byte_Array(data, "DTR"), 6);
    EXPECT_TRUE(dialogs.shown().empty());

    // The lowest byte comes first: 4D 50 47 32 reads as M, P, G, 2.
    EXPECT_EQ(FourCC_To_String(0x3247504D), "MPG2");
    EXPECT_EQ(FourCC_Bytes_To_String(0x3247504D), "MPG2");
}

TEST(BooleanTexts, OnlyTheExactTextsCount) {
    EXPECT_EQ(Bool_To_Text(true), "True");
    EXPECT_EQ(Bool_To_Text(false), "False");
    for (const char* t : {"true", "TRUE", "1", "N/A", ""}) EXPECT_FALSE(Text_To_Bool(t)) << t;
    EXPECT_TRUE(Text_To_Bool("True"));
    EXPECT_EQ(Checked_To_Value("Checked"), 1);
    EXPECT_EQ(Checked_To_Value("checked"), 0);
    EXPECT_EQ(Bool_To_Checkbox(true), 1);
}

TEST_F(TextUtils, FilesAndFolders) {
    const auto f = temp_dir() / "a.txt";
    kw::test::write_file(f, "12345");
    EXPECT_TRUE(FileExists(f.string()));
    EXPECT_FALSE(FileExists(temp_dir().string())) << "a folder is no file";
    // Only a regular file counts: a named pipe would block whoever opens it.
    const auto pipe = temp_dir() / "pipe.qx3";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(FileExists(pipe.string()));
    // A regular file and a missing one both give an empty kind, so the kind alone does not prove
    // that a file exists.
    const std::pair<std::string, std::string> kinds[] = {{f.string(), ""},
                                                         {(temp_dir() / "none").string(), ""},
                                                         {pipe.string(), "a named pipe"},
                                                         {temp_dir().string(), "a folder"},
                                                         {"/dev/null", "a device"}};
    for (const auto& [path, kind] : kinds) EXPECT_EQ(kw::not_a_file_kind(path), kind) << path;
    EXPECT_TRUE(FolderExists(temp_dir().string()));
    EXPECT_FALSE(FolderExists(f.string()));
    EXPECT_EQ(Get_File_Size(f.string()), 5);
    // An empty path counts as size 0, while a path to a missing file throws.
    EXPECT_EQ(Get_File_Size(""), 0);
    EXPECT_THROW(Get_File_Size((temp_dir() / "none").string()), platform::VbError);
    Kill_File(f.string());
    EXPECT_FALSE(std::filesystem::exists(f));
    Kill_File(f.string());  // a missing file is no failure
    EXPECT_FALSE(Get_Computer_Name().empty());
    EXPECT_TRUE(FolderExists(Get_System_Directory()));
}

class TextUtilsModes : public kw::test::RunModes<TextUtils> {};

TEST_P(TextUtilsModes, AFailedDeleteIsReportedOrRaised) {
    // A failure other than "not found": reported as built, raised in a development run.
    std::filesystem::create_directories(temp_dir() / "full" / "x");
    if (as_built()) {
        // The folder "full" has a folder inside it, so it cannot be removed even as root, where a
        // test based on permissions would not fail.
        Kill_File((temp_dir() / "full").string());
        EXPECT_NE(platform::form<QXZ_error_form>().report_text().find(
                      "Location of error: Kill_File of Module Module_dependant"),
                  std::string::npos);
        EXPECT_NE(FileDate(), "Not compiled") << "as built it is the program file's date";
    } else {
        EXPECT_THROW(Kill_File((temp_dir() / "full").string()), platform::VbError);
        EXPECT_EQ(FileDate(), "Not compiled");
    }
}
KW_RUN_MODES(TextUtilsModes);

TEST_F(TextUtils, MaxFontFindsTheLargestFittingSize) {
    platform::PictureBox box("Picture_name");
    box.set_image_size(40, 12);
    // 8 is the lower limit and is returned even when the text does not fit at that size.
    EXPECT_EQ(Max_Font(box, "A text far too long for the box"), 8);
    box.set_image_size(2000, 400);
    const int16_t size = Max_Font(box, "12");
    // 110 is the upper limit, reached although the box has room to spare.
    EXPECT_EQ(size, 110);
    box.set_image_size(300, 100);
    const int16_t mid = Max_Font(box, "Lane 3");
    EXPECT_GT(mid, 8);
    EXPECT_LT(mid, 110);
    // Sizes move in steps of two from 8, so any result between the limits is even.
    EXPECT_EQ(mid % 2, 0);
}

TEST(NumberConversions, WholeNumbersHalvesToEvenAndErrors) {
    EXPECT_EQ(kw::vb_clng(" -40 "), -40);
    EXPECT_EQ(kw::vb_clng("2.5"), 2);  // halves to even
    EXPECT_EQ(kw::vb_clng("3.5"), 4);
    EXPECT_EQ(kw::vb_cint("200"), 200);
    for (const char* bad : {"", "abc", "12x", "0x10", "nan"})
        EXPECT_THROW(kw::vb_clng(bad), platform::VbError) << bad;
    // The limit is that of a 16-bit integer, 32767; vb_clng goes up to 2147483647, which
    // 3000000000 exceeds.
    EXPECT_THROW(kw::vb_cint("40000"), platform::VbError);
    EXPECT_THROW(kw::vb_clng("3000000000"), platform::VbError);
}

}  // namespace
