// The goal line and top delimiter as the settings file holds them: a value that is no
// list of 16-bit numbers is named with its default, which is then used.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/settings_file.h"
#include "race/lane_setup.h"
#include "race/overlay.h"
#include "platform/form.h"
#include "tests/support/fixture.h"

namespace {

class LaneSettings : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Ini_file_path = (temp_dir() / "Kelpwave_HDMI.ini").string();
    }
};

TEST_F(LaneSettings, DamagedGoalLineAndTopDelimiterAreNamedAndLeftOut) {
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {"Dedoz", "Goalline_spri", "99999999999,1,2,3",
         "The setting \"Goalline_spri\" of section \"Dedoz\" holds \"99999999999,1,2,3\", which "
         "is not 4 numbers from -32768 to 32767 separated by commas; its default None is used."},
        {"Dedoz", "Goalline_spri", "1,2,40000,4", nullptr},
        {"Dedoz", "Goalline_spri", "1,2,3", nullptr},
        {"settings", "topdelim", "12,99999999999",
         "The setting \"topdelim\" of section \"settings\" holds \"12,99999999999\", which is not "
         "2 numbers from -32768 to 32767 separated by commas; its default N/A is used."},
        {"settings", "topdelim", "12", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        g_Goalline_X1 = g_Goalline_Y1 = g_Goalline_X2 = g_Goalline_Y2 = 7;
        g_Top_Delimiter_X = g_Top_Delimiter_Y = 7;
        Write_Ini_Value("Dedoz", "Goalline_spri", "None", g_Ini_file_path);
        Write_Ini_Value("settings", "topdelim", "N/A", g_Ini_file_path);
        Write_Ini_Value(c.section, c.key, c.value, g_Ini_file_path);
        dialogs.answer_msgbox();
        kw::judging::Load_Goalline();
        kw::judging::Load_Top_Delimiter();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        if (c.message) {
            EXPECT_EQ(dialogs.messages().back(), c.message);
        }
        EXPECT_NE(dialogs.messages().back().find(c.key), std::string::npos);
        EXPECT_EQ(g_Goalline_X1, 7) << "no goal line from the settings";
        EXPECT_EQ(g_Top_Delimiter_X, 0);
        EXPECT_EQ(g_Top_Delimiter_Y, 0);
        EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form")) << "no error report";
        dialogs.clear();
    }
}

}  // namespace
