#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1252, ConvertsBothWays) {
    struct Case {
        std::string utf8, bytes;
    } cases[] = {
        {"plain", "plain"}, {"é", "\xE9"}, {"€", "\x80"}, {"Œuvre “x”", "\x8Cuvre \x93x\x94"},
        {"ÿ", "\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::cp1252::from_utf8(c.utf8), c.bytes);
        EXPECT_EQ(platform::cp1252::to_utf8(c.bytes), c.utf8);
    }
}

TEST(Cp1252, UnmappableCharactersAndEveryByteBack) {
    EXPECT_EQ(platform::cp1252::from_utf8("日本"), "??");
    // The bytes the code page leaves unassigned read as the controls of their value, as
    // the system's conversion reads them, so every byte comes back as it was.
    EXPECT_EQ(platform::cp1252::to_utf8("\x81"), "\u0081");
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(platform::cp1252::from_utf8(platform::cp1252::to_utf8(all)), all);
    EXPECT_EQ(platform::cp1252::from_utf8("\u0080"), "?") << "0x80 is the euro sign";
}

TEST(Cp1252, EveryByteHasAWebCharacterAndBack) {
    // As browsers read the label: Windows characters, and the unassigned bytes as the
    // controls of their own value.
    EXPECT_EQ(platform::cp1252::web_code_point(0x80), U'\u20AC');
    EXPECT_EQ(platform::cp1252::web_code_point(0x96), U'\u2013');
    EXPECT_EQ(platform::cp1252::web_code_point(0x81), U'\u0081');
    EXPECT_EQ(platform::cp1252::web_code_point(0xE9), U'\u00E9');
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(platform::cp1252::web_byte(
                      platform::cp1252::web_code_point(static_cast<unsigned char>(b))),
                  b);
    EXPECT_EQ(platform::cp1252::web_byte(U'\u0080'), -1);  // 0x80 is the euro sign
    EXPECT_EQ(platform::cp1252::web_byte(U'\u0141'), -1);
}

}  // namespace
