#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1252, ConvertsBothWays) {
    struct Case {
        std::string utf8, bytes;
    } cases[] = {
        {"plain", "plain"},
        {"é", "\xE9"},
        {"€", "\x80"},
        {"Œuvre “x”", "\x8Cuvre \x93x\x94"},
        {"ÿ", "\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::cp1252::from_utf8(c.utf8), c.bytes);
        EXPECT_EQ(platform::cp1252::to_utf8(c.bytes), c.utf8);
    }
}

TEST(Cp1252, UnmappableCharactersAndBadBytes) {
    EXPECT_EQ(platform::cp1252::from_utf8("日本"), "??");
    EXPECT_EQ(platform::cp1252::to_utf8("\x81"), "\xEF\xBF\xBD");
}

}  // namespace
