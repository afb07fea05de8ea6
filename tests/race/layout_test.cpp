/*
 * Checks the layout of the viewer window and the handling of recording files. plan_layout() is
 * tested with numbers alone, from a table of frames and screens, and one plan is fed back in to
 * show that it is stable. The file tests work in a temporary folder with sizes and times they set
 * themselves. They cover which recordings are listed and in what order, what path a new name leads
 * to, and that a copy cut short leaves an existing target alone.
 */
#include "race/layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "race/recording_files.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using kw::viewer::LayoutInput;
using kw::viewer::plan_layout;

// One row of the table: what the screen and the recording give, then the plan expected. The
// stretch multiplies the picture's width only, so percent is the scale of its height.
struct SizingCase {
    const char* what;
    int screen_inner_height;  // the inner height the screen leaves the window
    int screen_inner_width;   // 0: no limit
    int frame_w, frame_h;
    double stretch;
    int picture_w, picture_h;
    int inner_w, inner_h;
    int percent;
};

// Column 137 x 660 px at picture left 8: the window is picture + 8 + 10 + 137 + 20 wide.
TEST(LayoutRules, PictureAndWindowFollowTheScreenTheRecordingAndTheStretch) {
    // In the first case the height sets the scale: 1018 / 1080 is about 0.943, so 440 becomes 414
    // with the fraction cut off, and the window is 414 + 175 = 589 wide. In the case limited by
    // the width, 1600 - 175 leaves 1425 for a frame stretched to 3840, a scale of 0.371, which
    // makes 440 rows 163. The window is still 660 high there, because the column needs it.
    const SizingCase cases[] = {
        {"440x1080 on a 1080 screen (1018 left)", 1018, 0, 440, 1080, 1, 414, 1018, 589, 1018, 94},
        {"the worked example: inner height 1000", 1000, 0, 440, 1080, 1, 407, 1000, 582, 1000, 92},
        {"a frame lower than the room: as it is", 1018, 0, 400, 800, 1, 400, 800, 575, 800, 100},
        {"stretch 1/2 doubles the width only", 1018, 0, 400, 800, 2, 800, 800, 975, 800, 100},
        {"stretch 1/1,5", 1018, 0, 400, 800, 1.5, 600, 800, 775, 800, 100},
        {"stretch 0 counts as 1", 1018, 0, 400, 800, 0, 400, 800, 575, 800, 100},
        {"the column is taller than a small frame", 1018, 0, 200, 100, 1, 200, 100, 375, 660, 100},
        {"a small screen: the column is cut", 600, 0, 400, 800, 1, 300, 600, 475, 600, 75},
        {"wide frame limited by the width", 1018, 1600, 1920, 440, 2, 1425, 163, 1600, 660, 37},
        {"wide frame that fits the width", 1018, 3840, 1920, 440, 1, 1920, 440, 2095, 660, 100},
        {"both limits: the height is the tighter", 500, 1000, 1000, 1000, 1, 500, 500, 675, 500,
         50},
    };
    for (const auto& c : cases) {
        LayoutInput in;
        in.frame_width = c.frame_w;
        in.frame_height = c.frame_h;
        in.stretch = c.stretch;
        in.height_room = c.screen_inner_height;
        in.width_room = c.screen_inner_width;
        in.column_height = 660;
        const auto plan = plan_layout(in);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plan.picture_width, c.picture_w);
        EXPECT_EQ(plan.picture_height, c.picture_h);
        EXPECT_EQ(plan.inner_width, c.inner_w);
        EXPECT_EQ(plan.inner_height, c.inner_h);
        EXPECT_EQ(kw::viewer::scale_percent(plan.scale), c.percent);
        EXPECT_EQ(plan.column_left, 8 + plan.picture_width + 10);
        EXPECT_LE(plan.inner_height, c.screen_inner_height);
        if (c.screen_inner_width > 0) {
            EXPECT_LE(plan.inner_width, c.screen_inner_width);
        }
    }
}

TEST(LayoutRules, TheJudgesHeightStaysAndTheLogoGoesUnderTheColumn) {
    LayoutInput in;
    in.frame_width = 440;
    in.frame_height = 1080;
    in.height_room = 700;
    // With fit_height off the window takes the given 700 as its height. The logo starts 5 px below
    // the column's 660.
    in.fit_height = false;
    in.column_height = 660;
    in.logo_height = 50;
    auto plan = plan_layout(in);
    EXPECT_EQ(plan.inner_height, 700);
    EXPECT_EQ(plan.picture_height, 700);
    EXPECT_EQ(plan.logo_top, 665);
    EXPECT_EQ(plan.logo_left, plan.column_left + 8);
    // Fitted, the window takes the logo's bottom when that is lowest.
    in.fit_height = true;
    // The picture ends at 400 and the column at 660, so the logo's bottom, 665 + 50 = 715, sets
    // the height.
    in.frame_height = 400;
    in.height_room = 1000;
    plan = plan_layout(in);
    EXPECT_EQ(plan.inner_height, 715);
    // Applying the plan's own height again gives the same plan.
    in.fit_height = false;
    in.height_room = plan.inner_height;
    const auto again = plan_layout(in);
    EXPECT_EQ(again.picture_height, plan.picture_height);
    EXPECT_EQ(again.inner_width, plan.inner_width);
}

class RecordingFiles : public kw::test::Fixture {
  protected:
    std::string make(const std::string& name, int64_t size, int minute = 0) {
        const fs::path p = temp_dir() / "races" / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary and closes at the end of the statement, before the time is set
        // below; a later write would replace that time.
        std::ofstream(p, std::ios::binary) << std::string(static_cast<size_t>(size), 'x');
        // A fixed local time: 2026-05-02 10:mm:00.
        std::tm tm{};
        // tm counts years from 1900 and months from 0, so 126 and 4 mean May 2026. The -1 below
        // lets mktime find out whether summer time applies, which keeps the local hour at 10.
        tm.tm_year = 126;
        tm.tm_mon = 4;
        tm.tm_mday = 2;
        tm.tm_hour = 10;
        tm.tm_min = minute;
        tm.tm_isdst = -1;
        const auto sys = std::chrono::system_clock::from_time_t(std::mktime(&tm));
        fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
        return p.string();
    }
    std::string folder() const { return (temp_dir() / "races").string(); }
};

TEST_F(RecordingFiles, NewestRecordingsFirstOthersEmptyAndLast) {
    make("a.qx3", 2000000, 0);
    make("b.qx3", 3000000, 5);
    make("c.qx3", 500000, 7);
    make("notes.txt", 2000000, 9);
    make("exact.qx3", 1048576, 9);
    make("over.qx3", 1048577, 3);
    make("A.QX3", 2000000, 9);
    make("x.qx3", 2000000, 5);  // the same second as b.qx3: the larger name first
    // Listed are names ending in lower-case .qx3 with more than 1048576 bytes: c and exact are too
    // small, notes and A.QX3 have the wrong ending. The list has one entry for each of the eight
    // files, and those left out become empty strings at its end.
    const auto list = kw::viewer::fso_Youngest_files(folder());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 8u);
    EXPECT_EQ((*list)[0], "2026-05-02 10:05:00x.qx3");
    EXPECT_EQ((*list)[1], "2026-05-02 10:05:00b.qx3");
    EXPECT_EQ((*list)[2], "2026-05-02 10:03:00over.qx3");
    EXPECT_EQ((*list)[3], "2026-05-02 10:00:00a.qx3");
    for (size_t i = 4; i < list->size(); ++i) EXPECT_EQ((*list)[i], "");

    EXPECT_FALSE(kw::viewer::fso_Youngest_files(""));
    EXPECT_FALSE(kw::viewer::fso_Youngest_files((temp_dir() / "missing").string()));
    fs::create_directories(temp_dir() / "empty");
    EXPECT_FALSE(kw::viewer::fso_Youngest_files((temp_dir() / "empty").string()));
}

TEST_F(RecordingFiles, RenameTargets) {
    const std::string old = "/races/heat1.qx3";
    EXPECT_EQ(kw::viewer::rename_target(old, "heat7"), "/races/heat7.qx3");
    EXPECT_EQ(kw::viewer::rename_target(old, "heat7."), "/races/heat7.qx3");
    EXPECT_EQ(kw::viewer::rename_target(old, "final.qx3"), "/races/final.qx3");
    EXPECT_EQ(kw::viewer::rename_target(old, "/other/final.qx3"), "/other/final.qx3");
    // The dot belongs to a folder, so the name still gets its extension.
    EXPECT_EQ(kw::viewer::rename_target(old, "/v1.2/final"), "/v1.2/final.qx3");
}

TEST_F(RecordingFiles, CopyReportsProgressAndLeavesNoHalfFile) {
    const std::string source = make("big.qx3", 3 * 1048576 + 5);
    const std::string target = (temp_dir() / "copy.qx3").string();
    std::vector<int64_t> seen;
    kw::viewer::copy_with_progress(source, target, [&](int64_t done, int64_t total) {
        EXPECT_EQ(total, 3 * 1048576 + 5);
        seen.push_back(done);
    });
    // A report comes before the first byte and after each block of 1048576; the last block is the
    // 5 bytes left over.
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 1048576, 2097152, 3145728, 3145733}));
    EXPECT_EQ(fs::file_size(target), 3u * 1048576 + 5);

    // A copy into a folder that does not exist fails and leaves nothing behind.
    const std::string nowhere = (temp_dir() / "no" / "copy.qx3").string();
    EXPECT_ANY_THROW(kw::viewer::copy_with_progress(source, nowhere, nullptr));
    EXPECT_FALSE(fs::exists(temp_dir() / "no"));
    // A copy that fails part way keeps the target that was there.
    kw::test::write_file(target, "before");
    EXPECT_ANY_THROW(kw::viewer::copy_with_progress(source, target, [&](int64_t done, int64_t) {
        // Throwing once something is copied stops the work after the first block, before the
        // target has been replaced.
        if (done > 0) throw std::runtime_error("disk gone");
    }));
    EXPECT_EQ(kw::test::read_file(target), "before");
    EXPECT_FALSE(fs::exists(target + ".copying"));
    // So does a copy in steps dropped before its end.
    {
        kw::viewer::FileCopy copy(source, target);
        // One step copies one block. The end of the inner scope destroys the unfinished copy, and
        // its .copying file goes with it.
        copy.step();
        EXPECT_EQ(copy.copied(), 1048576);
        EXPECT_TRUE(fs::exists(target + ".copying"));
    }
    EXPECT_EQ(kw::test::read_file(target), "before");
    EXPECT_FALSE(fs::exists(target + ".copying"));
}

}  // namespace
