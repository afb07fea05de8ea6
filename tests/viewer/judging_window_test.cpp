#include <gtest/gtest.h>

#include <QMenu>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "capture/dib_section.h"
#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/form.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/screens.h"
#include "race/field_time.h"
#include "race/lane_results.h"
#include "race/overlay.h"
#include "recording/dv_file.h"
#include "recording/dv_packs.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"
#include "viewer/auto_detect_window.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"
#include "viewer/zoom.h"

namespace {

namespace fs = std::filesystem;
using platform::dialogs::vbCancel;
using platform::dialogs::vbOK;

constexpr int32_t kStartMill = 7000000;

// A recording of 120 x 80 with its heat started, two lanes locked at (60, 20) and (60, 50).
void write_judged_recording(const std::string& path, bool marathon = false) {
    kw::test::RecordingSpec r;
    r.frames = 8;
    r.width = 120;
    r.height = 80;
    r.first_mill = kStartMill + 1000;
    r.first_local = 36001000;
    r.first_counter = 26;
    r.start = kw::test::HeatStart{kStartMill, 36000000, 1, "A-1"};
    kw::test::make_recording(path, r);
    cls_VideoFile_handler f;
    f.File_name(path);
    ASSERT_TRUE(f.Open_RGB_File());
    f.Num_Lanes(2);
    f.File_Lane_Pos(1, 60, 20);
    f.File_Lane_Pos(2, 60, 50);
    f.Lanes_locked(true);
    f.Close_File();
    if (marathon) {
        ASSERT_NO_FATAL_FAILURE(kw::test::mark_marathon(path));
    }
}

// Sets the text of the nth element of that name in a recording's header (0: the first).
void with_field(std::string& bytes, const std::string& name, const std::string& value,
                int nth = 0) {
    kw::qx3::HeaderBlock block;
    ASSERT_TRUE(kw::qx3::parse_header_block(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size(), block));
    std::string text = block.text;
    auto from = text.find("<" + name + ">");
    for (int i = 0; i < nth && from != std::string::npos; ++i)
        from = text.find("<" + name + ">", from + 1);
    ASSERT_NE(from, std::string::npos) << name;
    const auto at = from + name.size() + 2;
    text.replace(at, text.find("</" + name + ">", at) - at, value);
    const auto built = kw::qx3::build_header_block(text);
    bytes.replace(0, built.size(), reinterpret_cast<const char*>(built.data()), built.size());
}

// Gives a recording's header a second heat, a copy of heat 1, and counts it (a header of
// two heats, as older recordings hold).
void add_second_heat(std::string& bytes) {
    kw::qx3::HeaderBlock block;
    ASSERT_TRUE(kw::qx3::parse_header_block(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size(), block));
    std::string text = block.text;
    const std::string first = "<heat_record id=\"1\"";
    const auto from = text.find(first);
    ASSERT_NE(from, std::string::npos);
    const std::string end = "</heat_record>";
    const auto to = text.find(end, from) + end.size();
    std::string second = text.substr(from, to - from);
    second.replace(0, first.size(), "<heat_record id=\"2\"");
    text.insert(to, second);
    const std::string count = "<num_heats>1</num_heats>";
    const auto at = text.find(count);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, count.size(), "<num_heats>2</num_heats>");
    const auto built = kw::qx3::build_header_block(text);
    bytes.replace(0, built.size(), reinterpret_cast<const char*>(built.data()), built.size());
}

// Lane results of heat 1 as the file holds them, read by a fresh file object.
struct Stored {
    int32_t time, field;
};
Stored stored(const std::string& path, int16_t lane) {
    cls_VideoFile_handler f;
    f.File_name(path);
    EXPECT_TRUE(f.Open_RGB_File());
    Stored s{f.Heat_time(1, lane), f.Heat_Goalfield(1, lane)};
    f.Close_File();
    return s;
}

class Judging : public kw::test::ReplayFixture {
  protected:
    Frm_vazad_2& open(bool marathon = false) {
        write_judged_recording(path(), marathon);
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        dialogs.answer_open_file(path());
        // Opened in sprint mode, a marathon recording says what it is.
        if (marathon) dialogs.answer_msgbox();
        w.item_open->trigger();
        EXPECT_TRUE(obj_QX3_Player->File_open());
        if (marathon) {
            EXPECT_NE(dialogs.messages().back().find("is a marathon recording"), std::string::npos);
        }
        return w;
    }
    // A press of the mouse on the picture at frame point (x, y), the F key held or not.
    void click(Frm_vazad_2& w, int x, int y, Qt::MouseButton button = Qt::LeftButton,
               bool f_held = false) {
        platform::keys::set_down('F', f_held);
        QTest::mouseClick(w.Picture_large, button, Qt::NoModifier, QPoint(x, y));
        platform::keys::set_down('F', false);
    }
    static std::string text(QLabel* l) { return l->text().toStdString(); }
    Frm_results& results() { return platform::form<Frm_results>(); }

    // The error report was shown (and is closed).
    static bool reported() {
        const bool shown = platform::forms::IsLoaded("QXZ_error_form") &&
                           platform::form<QXZ_error_form>().Visible();
        if (platform::forms::IsLoaded("QXZ_error_form"))
            platform::Unload(platform::form<QXZ_error_form>());
        return shown;
    }
    // Every path that writes the open recording's header, as the official takes it.
    struct GuardPath {
        const char* name;
        bool said_on_damaged;
        std::function<void()> walk;
        // The results window refuses in its own words.
        const char* message = "File is read-only!";
        // A lane's result: a refused one is kept in the event log.
        bool mark = false;
    };
    std::vector<GuardPath> guard_paths(Frm_vazad_2& w) {
        const auto specials = [&w](const char* item) {
            return [&w, item] { w.item(item)->trigger(); };
        };
        const char* results_words = "Can\xC2\xB4t alter this file, it is Read only!";
        return {
            {"Set event", true, specials("item_set_event")},
            {"Set event name", true, specials("item_set_event_name")},
            {"Update event name", true, specials("item_update_event")},
            {"Set heat ID", true, specials("item_set_heat_id")},
            {"Set lanenums", true, specials("item_set_lanenums")},
            {"Save lanes", true, specials("item_save_lanes")},
            {"Set Local heat start", true, specials("itemLocalheatstart")},
            {"Set Heat start", true, specials("item_heat_start")},
            {"Set rotated (Debug)", true, specials("item_set_rotated_true")},
            {"F1 + click", true,
             [&w] {
                 platform::keys::set_down(platform::keys::VK_F1, true);
                 QTest::mouseClick(w.Picture_large, Qt::LeftButton, Qt::NoModifier, QPoint(10, 30));
                 platform::keys::set_down(platform::keys::VK_F1, false);
             }},
            {"lane key 1", true, [&w] { QTest::keyClick(w.Slider_play, Qt::Key_1); },
             "File is read-only!", true},
            {"F + click on a lane", false, [this, &w] { click(w, 60, 20, Qt::LeftButton, true); },
             "File is read-only!", true},
            {"the result pop-up's Set time", false,
             [this, &w] {
                 click(w, 60, 20, Qt::RightButton);
                 if (w.menu_Result->isVisible()) w.item("item_set_time")->trigger();
                 w.menu_Result->hide();
                 QApplication::processEvents();
             },
             "File is read-only!", true},
            {"a start correction held", true,
             [this] {
                 QTest::mouseClick(results().Lbl_hms_correction[1], Qt::LeftButton);
                 QTest::mousePress(results().Cmd_time[0], Qt::LeftButton);
                 QTest::mouseRelease(results().Cmd_time[0], Qt::LeftButton);
             },
             results_words},
            {"a start correction reset", true,
             [this] { QTest::mouseClick(results().Lbl_hms_correction[1], Qt::RightButton); },
             results_words},
            {"Clear all results", true, [this] { results().item_clear_all_results->trigger(); },
             results_words},
        };
    }
};

TEST_F(Judging, ClickOnALaneEndsInTheHeaderAndTheRows) {
    Frm_vazad_2& w = open();
    ASSERT_EQ(g_Lanes.size(), 2u);
    EXPECT_EQ(g_Lanes[0].Lane_number(), 1);
    EXPECT_EQ(w.Picture_large->ScaleHeight(), 80) << "the frame at its own size";

    w.Slider_play->setValue(5);
    const int32_t t5 = w.heat_time_mill();
    click(w, 60, 20, Qt::LeftButton, true);  // F held: lane 1 finishes in field 5
    EXPECT_EQ(stored(path(), 1).time, t5);
    EXPECT_EQ(stored(path(), 1).field, 5);
    EXPECT_EQ(text(results().Lbl_result_rank[0]), "1");
    EXPECT_EQ(text(results().Lbl_result_lane[0]), "1");
    EXPECT_EQ(text(results().Lbl_result_time[0]), Display_Mill_Time(t5, false));
    EXPECT_EQ(text(results().Lbl_result_delta_time[0]), "+0,00");
    EXPECT_EQ(text(results().Lbl_heat), "A-1");
    EXPECT_EQ(w.Timed_Boat_Count, 1);
    EXPECT_EQ(g_Lanes[0].time(), t5) << "the marker shows its result";

    // A left click on a timed lane goes to its finish field.
    w.Slider_play->setValue(1);
    click(w, 60, 20);
    EXPECT_EQ(w.Slider_play->value(), 5);
    click(w, 60, 50);  // no result: nothing
    EXPECT_EQ(w.Slider_play->value(), 5);
    click(w, 10, 70, Qt::RightButton);  // away from every marker: no popup
    EXPECT_FALSE(w.menu_Result->isVisible());

    // The popup over lane 2: disqualified.
    click(w, 61, 49, Qt::RightButton);
    EXPECT_TRUE(w.menu_Result->isVisible());
    w.item("item_set_disq")->trigger();
    w.menu_Result->hide();
    EXPECT_EQ(stored(path(), 2).time, Result_DSQ);
    EXPECT_EQ(stored(path(), 2).field, 0);
    EXPECT_EQ(text(results().Lbl_result_rank[1]), "2");
    EXPECT_EQ(text(results().Lbl_result_lane[1]), "2");
    EXPECT_EQ(text(results().Lbl_result_time[1]), "DSQ");
    EXPECT_EQ(text(results().Lbl_result_delta_time[1]), "");

    // Override asked; Cancel keeps the stored result.
    w.Slider_play->setValue(7);
    dialogs.answer_msgbox(vbCancel);
    click(w, 60, 20, Qt::LeftButton, true);
    EXPECT_EQ(dialogs.messages().back(), "Override existing result?");
    EXPECT_TRUE(dialogs.shown().back().style & platform::dialogs::vbDefaultButton2)
        << "Cancel is the default";
    EXPECT_EQ(stored(path(), 1).time, t5);

    // "Clear this lane" answered Cancel leaves every marker with its result.
    click(w, 60, 20, Qt::RightButton);
    dialogs.answer_msgbox(vbCancel);
    w.item("item_clear_lane")->trigger();
    w.menu_Result->hide();
    EXPECT_EQ(g_Lanes[0].time(), t5);
    EXPECT_EQ(g_Lanes[1].time(), Result_DSQ);
    EXPECT_EQ(stored(path(), 1).time, t5);
    // Confirmed, it clears the lane.
    click(w, 60, 20, Qt::RightButton);
    dialogs.answer_msgbox(vbOK);
    w.item("item_clear_lane")->trigger();
    w.menu_Result->hide();
    EXPECT_EQ(stored(path(), 1).time, Result_None);
    EXPECT_EQ(g_Lanes[0].time(), 0);
    EXPECT_EQ(text(results().Lbl_result_time[0]), "DSQ");
    EXPECT_EQ(text(results().Lbl_result_rank[1]), "");
}

TEST_F(Judging, PlusOneHundredthAndTiesByClickOrder) {
    Frm_vazad_2& w = open();
    w.Slider_play->setValue(3);
    const int32_t t = w.heat_time_mill();
    click(w, 60, 50, Qt::RightButton);
    w.item("item_set_time_plus")->trigger();
    w.menu_Result->hide();
    EXPECT_EQ(stored(path(), 2).time, t + 10);
    clock.advance(100);
    w.Slider_play->setValue(3);
    click(w, 60, 50, Qt::RightButton);
    dialogs.answer_msgbox(vbOK);
    w.item("item_set_time")->trigger();
    w.menu_Result->hide();
    EXPECT_EQ(stored(path(), 2).time, t);
    // Lane 1 gets the same time, clicked later: it ranks behind lane 2.
    clock.advance(100);
    click(w, 60, 20, Qt::LeftButton, true);
    EXPECT_EQ(text(results().Lbl_result_lane[0]), "2");
    EXPECT_EQ(text(results().Lbl_result_lane[1]), "1");
    EXPECT_EQ(text(results().Lbl_result_delta_time[1]), "+0,00");
}

TEST_F(Judging, MarathonRecordingsAreNotMarked) {
    Frm_vazad_2& w = open(true);
    ASSERT_TRUE(g_File_Marathon_Mode);
    ASSERT_FALSE(g_Lanes.empty()) << "the settings' markers stay in the collection";
    const Cls_lane hidden = g_Lanes[1];
    w.Slider_play->setValue(5);
    click(w, hidden.X(), hidden.Y(), Qt::LeftButton, true);
    click(w, hidden.X(), hidden.Y(), Qt::RightButton);
    EXPECT_FALSE(w.menu_Result->isVisible());
    QTest::keyClick(w.Slider_play, Qt::Key_1);
    for (int16_t lane = 0; lane < 16; ++lane) EXPECT_EQ(stored(path(), lane).time, 0) << lane;
}

TEST_F(Judging, ReadOnlyRecordingRefusesMarks) {
    write_judged_recording(path());
    kw::test::NoAccess read_only(path(), fs::perms::owner_read);
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player->Read_only());
    dialogs.answer_msgbox();
    click(w, 60, 20, Qt::LeftButton, true);
    EXPECT_EQ(dialogs.messages().back(), "File is read-only!");
    EXPECT_EQ(g_Lane_Results[1].time, Result_None);
}

TEST_F(Judging, ADamagedHeaderShowsItsFramesReadOnlyWithTheirOwnTimes) {
    const auto length_field = [](std::string& bytes, int32_t length) {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(8 + i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    };
    const auto header_text = [](const std::string& bytes) {
        kw::qx3::HeaderBlock block;
        EXPECT_TRUE(kw::qx3::parse_header_block(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), block));
        return block.text;
    };
    const auto with_text = [](std::string& bytes, const std::string& text) {
        const auto block = kw::qx3::build_header_block(text);
        bytes.replace(0, block.size(), reinterpret_cast<const char*>(block.data()), block.size());
    };
    const auto with_field = [&](std::string& bytes, const std::string& name,
                                const std::string& value) {
        std::string text = header_text(bytes);
        const auto from = text.find("<" + name + ">") + name.size() + 2;
        ASSERT_NE(from, std::string::npos + name.size() + 2) << name;
        text.replace(from, text.find("</" + name + ">") - from, value);
        with_text(bytes, text);
    };
    const auto text_area = [](std::string& bytes, const std::function<char(size_t)>& byte) {
        for (size_t i = 12; i < 32012; ++i) bytes[i] = byte(i);
    };
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"header text length 0", [&](std::string& b) { length_field(b, 0); }},
        {"header text length -5", [&](std::string& b) { length_field(b, -5); }},
        {"torn header",
         [&](std::string& b) {
             // A longer header written over the block, torn after its first 2 KiB: the
             // rest is still the text before, out of step.
             const std::string before = b.substr(0, 32016);
             std::string text = header_text(b);
             text.insert(text.find("?>") + 2, "<!-- a longer header -->");
             with_text(b, text);
             b.replace(2048, 32012 - 2048, before.substr(2048, 32012 - 2048));
         }},
        {"broken header XML",
         [&](std::string& b) {
             const std::string text = header_text(b);
             with_text(b, text.substr(0, text.size() / 2));
         }},
        {"flipped header bytes",
         [&](std::string& b) {
             for (size_t i = 12; i < 112; ++i) b[i] = static_cast<char>(b[i] ^ 0xFF);
         }},
        // The usual remains of a crash: the first page zeroed.
        {"first 4096 bytes zeroed", [&](std::string& b) { b.replace(0, 4096, 4096, '\0'); }},
        {"header text length 1", [&](std::string& b) { length_field(b, 1); }},
        {"header text length 5", [&](std::string& b) { length_field(b, 5); }},
        {"header text all zeros", [&](std::string& b) { text_area(b, [](size_t) { return 0; }); }},
        {"header text overwritten with junk",
         [&](std::string& b) {
             text_area(b, [](size_t i) { return static_cast<char>(1 + (i * 7919) % 251); });
         }},
        {"num_frames 999999 in a file of 8 frames",
         [&](std::string& b) { with_field(b, "num_frames", "999999"); }},
        {"header text length past the block", [&](std::string& b) { length_field(b, 32001); }},
        {"header zeroed and the first record's length 0x7FFFFFFF",
         [&](std::string& b) {
             b.replace(0, 4096, 4096, '\0');
             for (int i = 0; i < 4; ++i)
                 b[32016 + 46 + static_cast<size_t>(i)] =
                     static_cast<char>((0x7FFFFFFF >> (8 * i)) & 0xFF);
         }},
    };
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_judged_recording(path());
        std::string bytes = kw::test::read_file(path());
        c.damage(bytes);
        kw::test::write_file(path(), bytes);
        dialogs.clear();
        dialogs.answer_open_file(path());
        dialogs.answer_msgbox();
        w.item_open->trigger();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(
            dialogs.messages()[0].rfind(path() + "\r\nThe header of this file is damaged!", 0), 0u)
            << dialogs.messages()[0];
        ASSERT_TRUE(obj_QX3_Player->File_open());
        EXPECT_EQ(w.current_file(), path());
        EXPECT_EQ(w.Slider_play->maximum(), 16) << "every frame";
        EXPECT_EQ(text(w.Label_heatID), "") << "no heat data";
        EXPECT_EQ(text(w.Label_start_time), "");
        // Each field shows its frame's own clock time: frame 3 was captured at 10:00:01.08.
        w.Slider_play->setValue(5);
        EXPECT_EQ(text(w.Lbl_frameno), "0005");
        EXPECT_EQ(text(w.lbl_elapsed_time), Display_Mill_Time(36001080, false));
        w.Slider_play->setValue(6);
        EXPECT_EQ(text(w.lbl_elapsed_time), Display_Mill_Time(36001100, false));
        // A mark is refused with the read-only message; nothing is written.
        dialogs.answer_msgbox();
        QTest::keyClick(w.Slider_play, Qt::Key_1);
        EXPECT_EQ(dialogs.messages().back(), "File is read-only!");
        dialogs.answer_msgbox();
        results().item_clear_all_results->trigger();
        EXPECT_EQ(dialogs.messages().back(), "Can\xC2\xB4t alter this file, it is Read only!");
        // Every header edit is refused before it asks, and the stand-in header stays.
        const std::string stand_in = obj_QX3_Player->header().XML_string();
        for (const char* item :
             {"item_set_event", "item_set_event_name", "item_update_event", "item_set_heat_id",
              "item_set_lanenums", "item_save_lanes", "itemLocalheatstart", "item_heat_start"}) {
            SCOPED_TRACE(item);
            const size_t shown = dialogs.shown().size();
            dialogs.answer_msgbox(vbOK);
            w.item(item)->trigger();
            ASSERT_EQ(dialogs.shown().size(), shown + 1) << "one message, no question";
            EXPECT_EQ(dialogs.messages().back(), "File is read-only!");
            EXPECT_EQ(obj_QX3_Player->header().XML_string(), stand_in);
        }
        EXPECT_EQ(obj_QX3_Player->Event_name(), "");
        EXPECT_EQ(obj_QX3_Player->header().Frames_count(), 8);
        w.item_close->trigger();
        EXPECT_TRUE(kw::test::read_file(path()) == bytes) << "the file is as it was";
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// One damage policy. Any number of the header (in the header text or in a heat's or a
// lane's record) that cannot be read opens the recording read-only with that value's
// fallback (a new recording's; the frame size and count as the frames tell them) and
// names it once, without an error report, keeping every value that can be read; a lane
// key then changes no byte. A finished recording that lost only its end opens read-only
// with its heat's data and says frames are missing.
TEST_F(Judging, AValueThatCannotBeReadOpensReadOnlyAndIsNamedOnce) {
    g_Error_Trapping = true;  // as built: a failure would go to the error report
    // Takes the nth element that opens with "<" + open out of the header (0: the first),
    // up to its end tag.
    const auto without = [](std::string& bytes, const std::string& open, const std::string& name,
                            int nth = 0) {
        kw::qx3::HeaderBlock block;
        ASSERT_TRUE(kw::qx3::parse_header_block(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), block));
        std::string text = block.text;
        auto from = text.find("<" + open);
        for (int i = 0; i < nth && from != std::string::npos; ++i)
            from = text.find("<" + open, from + 1);
        ASSERT_NE(from, std::string::npos) << open;
        const std::string end = "</" + name + ">";
        text.erase(from, text.find(end, from) + end.size() - from);
        const auto built = kw::qx3::build_header_block(text);
        bytes.replace(0, built.size(), reinterpret_cast<const char*>(built.data()), built.size());
    };
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* said;                // what the message says after the path
        std::function<void()> fallback;  // what the window then holds
        int32_t fields;
    };
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    const Case cases[] = {
        {"lane_x_1 x9", [&](std::string& b) { with_field(b, "lane_x_1", "x9"); },
         "The header value lane_x_1 cannot be read: a new recording's value is used in its "
         "place. The recording is shown read-only.",
         [&] {
             ASSERT_EQ(g_Lanes.size(), 2u);
             EXPECT_EQ(g_Lanes[0].X(), 0);
             EXPECT_EQ(g_Lanes[0].Y(), 20) << "its other value stays";
             EXPECT_EQ(g_Lanes[1].X(), 60);
         },
         16},
        {"lane_y_2 empty", [&](std::string& b) { with_field(b, "lane_y_2", ""); },
         "The header value lane_y_2 cannot be read", [&] { EXPECT_EQ(g_Lanes[1].Y(), 0); }, 16},
        {"start_lane q", [&](std::string& b) { with_field(b, "start_lane", "q"); },
         "The header value start_lane cannot be read",
         [&] { EXPECT_EQ(g_Lanes[0].Lane_number(), 1); }, 16},
        {"goal_y_2 abc", [&](std::string& b) { with_field(b, "goal_y_2", "abc"); },
         "The header value goal_y_2 cannot be read", [] {}, 16},
        {"start_local_mill 10:00",
         [&](std::string& b) { with_field(b, "start_local_mill", "10:00"); },
         "The header value start_local_mill cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        {"start_pc_mill and heat_correction_mill",
         [&](std::string& b) {
             with_field(b, "start_pc_mill", "x");
             with_field(b, "heat_correction_mill", "-");
         },
         "The header values start_pc_mill, heat_correction_mill cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        // A lane's record: lane 1 holds 12340 ms at field 5, the others no result.
        {"heat_time_mill of lane 1 5O6",
         [&](std::string& b) { with_field(b, "heat_time_mill", "5O6", 1); },
         "The header value heat_time_mill of lane 1 cannot be read: a new recording's value is "
         "used in its place. The recording is shown read-only.",
         [&] {
             EXPECT_EQ(g_Lane_Results[1].time, Result_None);
             EXPECT_EQ(g_Lane_Results[1].goal_field, 5) << "its other values stay";
             EXPECT_EQ(g_Lane_Results[0].time, Result_None);
         },
         16},
        {"click_time_mill of lane 1 0Q0",
         [&](std::string& b) { with_field(b, "click_time_mill", "0Q0", 1); },
         "The header value click_time_mill of lane 1 cannot be read",
         [&] {
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
             EXPECT_EQ(g_Lane_Results[1].click_time, 0);
         },
         16},
        {"goal_field of lane 1 0Q0", [&](std::string& b) { with_field(b, "goal_field", "0Q0", 1); },
         "The header value goal_field of lane 1 cannot be read",
         [&] {
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
             EXPECT_EQ(g_Lane_Results[1].goal_field, 0);
         },
         16},
        {"goal_field of lane 3 past 16 bits",
         [&](std::string& b) { with_field(b, "goal_field", "40000", 3); },
         "The header value goal_field of lane 3 cannot be read",
         [&] { EXPECT_EQ(g_Lane_Results[1].time, 12340); }, 16},
        {"num_heats Q", [&](std::string& b) { with_field(b, "num_heats", "Q"); },
         "The header value num_heats cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        {"start_hdmi_events 28Q0",
         [&](std::string& b) { with_field(b, "start_hdmi_events", "28Q0"); },
         "The header value start_hdmi_events cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        // A count: the heat's data stays.
        {"num_lanes Q", [&](std::string& b) { with_field(b, "num_lanes", "Q"); },
         "The header value num_lanes cannot be read",
         [&] {
             EXPECT_EQ(text(w.Label_heatID), "A-1");
             EXPECT_EQ(text(w.Label_start_time), kw::viewer::start_time_text(36000000));
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
         },
         16},
        {"num_lanes 99999", [&](std::string& b) { with_field(b, "num_lanes", "99999"); },
         "The header value num_lanes cannot be read",
         [&] { EXPECT_EQ(g_Lane_Results[1].time, 12340); }, 16},
        {"num_lanes 16, past the lanes the header holds",
         [&](std::string& b) { with_field(b, "num_lanes", "16"); },
         "The header value num_lanes cannot be read",
         [&] { EXPECT_EQ(g_Lane_Results[1].time, 12340); }, 16},
        {"num_lanes 100", [&](std::string& b) { with_field(b, "num_lanes", "100"); },
         "The header value num_lanes cannot be read",
         [&] { EXPECT_EQ(g_Lane_Results[1].time, 12340); }, 16},
        {"num_heats -1", [&](std::string& b) { with_field(b, "num_heats", "-1"); },
         "The header value num_heats cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        {"num_streams abc", [&](std::string& b) { with_field(b, "num_streams", "abc"); },
         "The header value num_streams cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        {"timing_bias q", [&](std::string& b) { with_field(b, "timing_bias", "q"); },
         "The header value timing_bias cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        // Every count below 0 as num_heats: named, the heat's data kept.
        {"num_lanes -2", [&](std::string& b) { with_field(b, "num_lanes", "-2"); },
         "The header value num_lanes cannot be read",
         [&] {
             EXPECT_EQ(text(w.Label_heatID), "A-1");
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
         },
         16},
        {"num_segments -3", [&](std::string& b) { with_field(b, "num_segments", "-3"); },
         "The header value num_segments cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        {"num_frames -1", [&](std::string& b) { with_field(b, "num_frames", "-1"); },
         "The header value num_frames cannot be read",
         [&] {
             EXPECT_EQ(text(w.Label_heatID), "A-1");
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
         },
         16},
        // A count no recording reaches is damage, not a lost end.
        {"num_frames 2147483647",
         [&](std::string& b) { with_field(b, "num_frames", "2147483647"); },
         "The header value num_frames cannot be read",
         [&] { EXPECT_EQ(g_Lane_Results[1].time, 12340); }, 16},
        {"RGB_X 0", [&](std::string& b) { with_field(b, "RGB_X", "0"); },
         "The header value RGB_X cannot be read",
         [&] {
             EXPECT_EQ(obj_QX3_Player->Width(), 120);
             EXPECT_EQ(text(w.Label_heatID), "A-1");
         },
         16},
        // The frame size and count: what the frames tell, with the heat's data.
        {"RGB_X abc", [&](std::string& b) { with_field(b, "RGB_X", "abc"); },
         "The header value RGB_X cannot be read: a new recording's value is used in its place, "
         "for the frame size and count what the frames tell. The recording is shown read-only.",
         [&] {
             EXPECT_EQ(obj_QX3_Player->Width(), 120);
             EXPECT_EQ(text(w.Label_heatID), "A-1");
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
         },
         16},
        {"RGB_Y 65535", [&](std::string& b) { with_field(b, "RGB_Y", "65535"); },
         "The header value RGB_Y cannot be read",
         [&] {
             EXPECT_EQ(obj_QX3_Player->Height(), 80);
             EXPECT_EQ(text(w.Label_heatID), "A-1");
         },
         16},
        {"num_frames 2147483648",
         [&](std::string& b) { with_field(b, "num_frames", "2147483648"); },
         "The header value num_frames cannot be read",
         [&] { EXPECT_EQ(g_Lane_Results[1].time, 12340); }, 16},
        {"RGB_sample_size, RGB_fps, RGB_JPEG_Quality and hdr_spare1",
         [&](std::string& b) {
             with_field(b, "RGB_sample_size", "x");
             with_field(b, "RGB_fps", "Q");
             with_field(b, "RGB_JPEG_Quality", "hi");
             with_field(b, "hdr_spare1", "top");
         },
         "The header values hdr_spare1, RGB_sample_size, RGB_fps, RGB_JPEG_Quality cannot be "
         "read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        // A value a reader looks up that is not there at all: put in with its fallback.
        {"heat_correction_mill missing",
         [&](std::string& b) { without(b, "heat_correction_mill>", "heat_correction_mill"); },
         "The header value heat_correction_mill is missing: a new recording's value is used in "
         "its place. The recording is shown read-only.",
         [&] {
             EXPECT_EQ(text(w.Label_heatID), "A-1");
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
         },
         16},
        {"goal_field of lane 3 missing",
         [&](std::string& b) { without(b, "goal_field>", "goal_field", 3); },
         "The header value goal_field of lane 3 is missing",
         [&] {
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
             EXPECT_EQ(g_Lane_Results[3].goal_field, 0);
         },
         16},
        {"the record of lane 1 missing",
         [&](std::string& b) { without(b, "lane_record id=\"1\"", "lane_record"); },
         "The header value lane_record of lane 1 is missing",
         [&] {
             EXPECT_EQ(g_Lane_Results[1].time, Result_None);
             EXPECT_EQ(g_Lane_Results[1].goal_field, 0);
         },
         16},
        {"lane_x_2 missing", [&](std::string& b) { without(b, "lane_x_2>", "lane_x_2"); },
         "The header value lane_x_2 is missing",
         [&] {
             ASSERT_EQ(g_Lanes.size(), 2u);
             EXPECT_EQ(g_Lanes[1].X(), 0);
             EXPECT_EQ(g_Lanes[1].Y(), 50) << "its other value stays";
         },
         16},
        {"heat_ID and b_lanes_flipped missing",
         [&](std::string& b) {
             without(b, "heat_ID>", "heat_ID");
             without(b, "b_lanes_flipped>", "b_lanes_flipped");
         },
         "The header values b_lanes_flipped, heat_ID are missing",
         [&] {
             EXPECT_EQ(text(w.Label_heatID), "");
             EXPECT_EQ(text(w.Label_start_time), kw::viewer::start_time_text(36000000));
         },
         16},
        {"event_name and update_date missing (read with values of their own, but written)",
         [&](std::string& b) {
             without(b, "event_name>", "event_name");
             without(b, "update_date>", "update_date");
         },
         "The header values update_date, event_name are missing",
         [&] { EXPECT_EQ(obj_QX3_Player->Event_name(), "Unknown"); }, 16},
        {"RGB_X and num_frames missing",
         [&](std::string& b) {
             without(b, "RGB_X>", "RGB_X");
             without(b, "num_frames>", "num_frames");
         },
         "The header values num_frames, RGB_X are missing: a new recording's value is used in "
         "its place, for the frame size and count what the frames tell.",
         [&] {
             EXPECT_EQ(obj_QX3_Player->Width(), 120);
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
         },
         16},
        {"the record of heat 1 missing",
         [&](std::string& b) { without(b, "heat_record", "heat_record"); },
         "The header value heat_record of heat 1 is missing",
         [&] {
             EXPECT_EQ(text(w.Label_heatID), "");
             EXPECT_EQ(g_Lane_Results[1].time, Result_None);
         },
         16},
        {"start_pc_mill unreadable and heat_comment missing",
         [&](std::string& b) {
             with_field(b, "start_pc_mill", "x");
             without(b, "heat_comment>", "heat_comment");  // a heat record holds two
             without(b, "heat_comment>", "heat_comment");
         },
         "The header value start_pc_mill cannot be read; the header value heat_comment is "
         "missing: a new recording's value is used in its place. The recording is shown "
         "read-only.",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        // Numbers in a form the program never writes: no number of the header.
        {"start_lane 1.5", [&](std::string& b) { with_field(b, "start_lane", "1.5"); },
         "The header value start_lane cannot be read",
         [&] { EXPECT_EQ(g_Lanes[0].Lane_number(), 1); }, 16},
        {"lane_x_2 1e1", [&](std::string& b) { with_field(b, "lane_x_2", "1e1"); },
         "The header value lane_x_2 cannot be read",
         [&] {
             ASSERT_EQ(g_Lanes.size(), 2u);
             EXPECT_EQ(g_Lanes[1].X(), 0);
         },
         16},
        {"goal_x_1 +5", [&](std::string& b) { with_field(b, "goal_x_1", "+5"); },
         "The header value goal_x_1 cannot be read", [] {}, 16},
        {"lane_y_1 1 2", [&](std::string& b) { with_field(b, "lane_y_1", "1 2"); },
         "The header value lane_y_1 cannot be read",
         [&] {
             ASSERT_EQ(g_Lanes.size(), 2u);
             EXPECT_EQ(g_Lanes[0].Y(), 0);
         },
         16},
        {"heat_time_mill of lane 1 12340.4",
         [&](std::string& b) { with_field(b, "heat_time_mill", "12340.4", 1); },
         "The header value heat_time_mill of lane 1 cannot be read",
         [&] { EXPECT_EQ(g_Lane_Results[1].time, Result_None); }, 16},
        // A lane flag that is none of the texts written for it.
        {"b_lanes_visible maybe",
         [&](std::string& b) { with_field(b, "b_lanes_visible", "maybe"); },
         "The header value b_lanes_visible cannot be read",
         [&] { EXPECT_TRUE(w.Chk_Show_lanemarks->isChecked()) << "as when it is missing"; }, 16},
        // A second heat: its values and lanes are judged as heat 1's are.
        {"heat 2 counted, its record missing",
         [&](std::string& b) { with_field(b, "num_heats", "2"); },
         "The header value num_heats cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        {"heat_correction_mill of heat 2 missing",
         [&](std::string& b) {
             add_second_heat(b);
             without(b, "heat_correction_mill>", "heat_correction_mill", 1);
         },
         "The header value heat_correction_mill of heat 2 is missing",
         [&] {
             EXPECT_EQ(text(w.Label_heatID), "A-1");
             EXPECT_EQ(g_Lane_Results[1].time, 12340);
         },
         16},
        {"heat_ID of heat 2 missing",
         [&](std::string& b) {
             add_second_heat(b);
             without(b, "heat_ID>", "heat_ID", 1);
         },
         "The header value heat_ID of heat 2 is missing",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        {"the record of lane 4 of heat 2 missing",
         [&](std::string& b) {
             add_second_heat(b);
             without(b, "lane_record id=\"4\"", "lane_record", 1);
         },
         "The header value lane_record of heat 2, lane 4 is missing",
         [&] { EXPECT_EQ(g_Lane_Results[1].time, 12340); }, 16},
        {"goal_field of heat 2, lane 3 missing",
         [&](std::string& b) {
             add_second_heat(b);
             without(b, "goal_field>", "goal_field", 16 + 3);
         },
         "The header value goal_field of heat 2, lane 3 is missing",
         [&] { EXPECT_EQ(g_Lane_Results[3].goal_field, 0) << "heat 1's own"; }, 16},
        {"start_pc_mill of heat 2 1.5",
         [&](std::string& b) {
             add_second_heat(b);
             with_field(b, "start_pc_mill", "1.5", 1);
         },
         "The header value start_pc_mill of heat 2 cannot be read",
         [&] { EXPECT_EQ(text(w.Label_heatID), "A-1"); }, 16},
        {"the last record lost",
         [&](std::string& b) { b.resize(32016 + (b.size() - 32016) / 8 * 7); },
         "The end of this recording is missing: 7 of its 8 frames are in the file. It is shown "
         "read-only with its heat's data.",
         [&] {
             EXPECT_EQ(text(w.Label_heatID), "A-1");
             EXPECT_EQ(text(w.Label_start_time), kw::viewer::start_time_text(36000000));
             EXPECT_EQ(g_Lane_Results[1].time, 12340) << "the results its header holds";
             EXPECT_EQ(g_Lanes.size(), 2u);
         },
         14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_judged_recording(path());
        {
            cls_VideoFile_handler f;
            f.File_name(path());
            ASSERT_TRUE(f.Open_RGB_File());
            f.Heat_time(1, 1, 12340);
            f.Heat_Goalfield(1, 1, 5);
            f.Last_Capture_time("36001300");  // finished
            f.Write_XML_Header();
            f.Close_File();
        }
        std::string bytes = kw::test::read_file(path());
        c.damage(bytes);
        kw::test::write_file(path(), bytes);
        dialogs.clear();
        dialogs.answer_open_file(path());
        dialogs.answer_msgbox();
        w.item_open->trigger();
        ASSERT_EQ(dialogs.messages().size(), 1u) << "named once";
        EXPECT_EQ(dialogs.messages()[0].rfind(path() + "\r\n" + c.said, 0), 0u)
            << dialogs.messages()[0];
        EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form") &&
                     platform::form<QXZ_error_form>().Visible())
            << "no error report";
        ASSERT_TRUE(obj_QX3_Player->File_open());
        EXPECT_TRUE(obj_QX3_Player->Read_only());
        EXPECT_FALSE(obj_QX3_Player->header_damaged()) << "its own header";
        EXPECT_EQ(w.current_file(), path());
        EXPECT_EQ(w.Slider_play->maximum(), c.fields);
        c.fallback();
        // Read again (as after a header write), the header keeps its fallbacks: no
        // value in memory that a reader could not read.
        obj_QX3_Player->Read_QX3_Headers();
        EXPECT_TRUE(obj_QX3_Player->header().mend_damaged_values().empty());
        // A lane key is refused: no value guessed here is ever written.
        dialogs.answer_msgbox();
        w.Slider_play->setValue(5);
        QTest::keyClick(w.Slider_play, Qt::Key_1);
        EXPECT_EQ(dialogs.messages().back(), "File is read-only!");
        w.item_close->trigger();
        EXPECT_TRUE(kw::test::read_file(path()) == bytes) << "nothing written";
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// Frame records damaged under a whole header: their counts past the record or the file,
// a JPEG zeroed, capture times damaged. The open says so once and stays writable; a lane
// key on a damaged record's field sets nothing, on a whole one's it is stored.
TEST_F(Judging, DamagedRecordsUnderAWholeHeaderAreSaidOnceAndTakeNoFinish) {
    g_Error_Trapping = true;
    const auto put = [](std::string& b, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] =
                static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    };
    const auto get = [](const std::string& b, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
        return static_cast<int32_t>(v);
    };
    // Where record n (from 1) begins.
    const auto record = [](const std::string& b, int n) {
        const size_t s = (b.size() - 32016) / 8;
        return 32016 + static_cast<size_t>(n - 1) * s;
    };
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        int damaged;  // records
    };
    const Case cases[] = {
        {"element count -1", [&](std::string& b) { put(b, record(b, 3) + 46, -1); }, 1},
        {"element count past the file",
         [&](std::string& b) { put(b, record(b, 3) + 46, 0x7FFFFF00); }, 1},
        {"JPEG size -5", [&](std::string& b) { put(b, record(b, 3) + 32, -5); }, 1},
        {"JPEG size past the record",
         [&](std::string& b) { put(b, record(b, 3) + 32, get(b, record(b, 3) + 46) + 1); }, 1},
        {"JPEG zeroed",
         [&](std::string& b) {
             const size_t at = record(b, 3);
             b.replace(at + 54, static_cast<size_t>(get(b, at + 32)),
                       static_cast<size_t>(get(b, at + 32)), '\0');
         },
         1},
        {"capture times damaged in 3 of 8 records",
         [&](std::string& b) {
             put(b, record(b, 3) + 8, 123456789);  // the PC clock's
             put(b, record(b, 4) + 16, -40);       // the local clock's
             put(b, record(b, 7) + 8, 0);
             put(b, record(b, 7) + 16, 2000000000);
         },
         3},
        {"capture times zeroed in 4 records in a row",
         [&](std::string& b) {
             for (int n = 1; n <= 4; ++n) {
                 put(b, record(b, n) + 8, 0);
                 put(b, record(b, n) + 16, 0);
             }
         },
         4},

    };
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_judged_recording(path());
        std::string bytes = kw::test::read_file(path());
        c.damage(bytes);
        kw::test::write_file(path(), bytes);
        dialogs.clear();
        dialogs.answer_open_file(path());
        dialogs.answer_msgbox();
        w.item_open->trigger();
        ASSERT_EQ(dialogs.messages().size(), 1u) << "said once";
        EXPECT_EQ(dialogs.messages()[0],
                  path() + "\r\n" + std::to_string(c.damaged) +
                      " of the 8 frame records of this recording are damaged (their sizes, their "
                      "picture or their capture time): no finish is set on their fields.");
        ASSERT_TRUE(obj_QX3_Player->File_open());
        EXPECT_TRUE(obj_QX3_Player->header_editable()) << "the whole records are judged";
        w.Slider_play->setValue(5);  // record 3
        dialogs.answer_msgbox();
        QTest::keyClick(w.Slider_play, Qt::Key_1);
        ASSERT_EQ(dialogs.messages().size(), 2u);
        EXPECT_NE(dialogs.messages()[1].find("damaged"), std::string::npos)
            << dialogs.messages()[1];
        w.Slider_play->setValue(9);  // record 5, whole
        QTest::keyClick(w.Slider_play, Qt::Key_2);
        EXPECT_EQ(dialogs.messages().size(), 2u);
        w.item_close->trigger();
        EXPECT_EQ(stored(path(), 1).field, 0) << "a finish set on a damaged record's field";
        EXPECT_EQ(stored(path(), 2).field, 9);
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// Values in the forms the program writes, and those older files written by it hold
// (leading zeros, blanks around a number, a new header's "t" and "f", more heats than one),
// open writable without a word, and a lane key writes its result.
TEST_F(Judging, ValuesInTheFormsTheProgramWritesOpenWritable) {
    g_Error_Trapping = true;
    const std::pair<const char*, std::function<void(std::string&)>> cases[] = {
        {"a header of two heats", [](std::string& b) { add_second_heat(b); }},
        {"goal_x_1 -5, a goal placed left of the picture",
         [](std::string& b) { with_field(b, "goal_x_1", "-5"); }},
        {"lane_x_1 with leading zeros and blanks",
         [](std::string& b) { with_field(b, "lane_x_1", " 0060 "); }},
        {"flags t and False",
         [](std::string& b) {
             with_field(b, "b_lanes_visible", "t");
             with_field(b, "b_show_goalline", "False");
         }},
        // F1 on a picture shown scaled writes the Y clicked with its fraction.
        {"hdr_spare1 428.7273", [](std::string& b) { with_field(b, "hdr_spare1", "428.7273"); }},
        // The writer counts segments in 32 bits.
        {"num_segments 32768", [](std::string& b) { with_field(b, "num_segments", "32768"); }},
    };
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        write_judged_recording(path());
        std::string bytes = kw::test::read_file(path());
        change(bytes);
        kw::test::write_file(path(), bytes);
        dialogs.clear();
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        EXPECT_EQ(dialogs.messages().size(), 0u);
        ASSERT_TRUE(obj_QX3_Player->File_open());
        EXPECT_FALSE(obj_QX3_Player->Read_only());
        ASSERT_EQ(g_Lanes.size(), 2u);
        EXPECT_EQ(g_Lanes[0].X(), 60);
        if (std::string_view(name).rfind("hdr_spare1", 0) == 0) {
            EXPECT_EQ(obj_QX3_Player->RGB_Topdelim_Y(), 429) << "rounded, as the check reads it";
        }
        w.Slider_play->setValue(5);
        QTest::keyClick(w.Slider_play, Qt::Key_1);
        w.item_close->trigger();
        EXPECT_EQ(stored(path(), 1).field, 5) << "the lane key's result written";
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// Every single-value mutation of a good header of two heats (each value of it made a
// letter, empty, past 32 bits or a fraction) opens without an error report and says at
// most one thing; a recording that opens writable has read every value it holds, so a
// lane key then changes only what a lane key changes on the good recording, and one that
// opens read-only keeps every byte.
TEST_F(Judging, NoSingleValueMutationGivesAReportOrWritesAGuess) {
    g_Error_Trapping = true;
    write_judged_recording(path());
    {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Heat_time(1, 1, 12340);
        f.Heat_Goalfield(1, 1, 5);
        f.Last_Capture_time("36001300");
        f.Write_XML_Header();
        f.Close_File();
    }
    // Two heats, so that the values of a heat past the first are mutated too.
    std::string good = kw::test::read_file(path());
    ASSERT_NO_FATAL_FAILURE(add_second_heat(good));
    const auto header_text = [](const std::string& bytes) {
        kw::qx3::HeaderBlock block;
        EXPECT_TRUE(kw::qx3::parse_header_block(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), block));
        return block.text;
    };
    constexpr unsigned kParse = pugi::parse_default | pugi::parse_declaration |
                                pugi::parse_ws_pcdata | pugi::parse_comments;
    // The texts of the header's values (elements without elements in them), in order.
    const auto values_of = [&](const std::string& bytes) {
        pugi::xml_document doc;
        const std::string text = header_text(bytes);
        doc.load_buffer(text.data(), text.size(), kParse);
        std::vector<std::string> texts;
        for (const pugi::xpath_node& n : doc.select_nodes("//*[not(*)]"))
            texts.push_back(std::string(n.node().name()) + "=" + n.node().child_value());
        return texts;
    };
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    // Opens the file; then a lane key. Answers what the file was after the open.
    const auto open_and_key = [&](const std::string& bytes, size_t& said, bool& writable) {
        kw::test::write_file(path(), bytes);
        dialogs.clear();
        dialogs.answer_open_file(path());
        for (int i = 0; i < 3; ++i) dialogs.answer_msgbox();
        w.item_open->trigger();
        said = dialogs.messages().size();
        writable = obj_QX3_Player->File_open() && !obj_QX3_Player->Read_only();
        if (obj_QX3_Player->File_open()) {
            w.Slider_play->setValue(5);
            QTest::keyClick(w.Slider_play, Qt::Key_1);
        }
        w.item_close->trigger();
        dialogs.clear();
    };
    // What a lane key changes on the good recording.
    size_t said = 0;
    bool writable = false;
    open_and_key(good, said, writable);
    ASSERT_TRUE(writable);
    ASSERT_EQ(said, 0u);
    const std::vector<std::string> before = values_of(good);
    const std::vector<std::string> keyed = values_of(kw::test::read_file(path()));
    ASSERT_EQ(keyed.size(), before.size());
    std::vector<bool> key_changes(before.size());
    // Every header write stamps the program and the time of the update.
    for (size_t i = 0; i < before.size(); ++i)
        key_changes[i] = keyed[i] != before[i] || before[i].rfind("update_program=", 0) == 0 ||
                         before[i].rfind("update_date=", 0) == 0;

    pugi::xml_document doc;
    const std::string text = header_text(good);
    ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), kParse));
    const pugi::xpath_node_set values = doc.select_nodes("//*[not(*)]");
    ASSERT_EQ(values.size(), before.size());
    // Saves `header` into the good recording, opens it and keys a lane: never an error
    // report, said at most at the open, and a read-only open keeps every byte. Answers
    // whether the open was writable, with the bytes before and after.
    const auto open_case = [&](const pugi::xml_document& header, std::string& bytes,
                               std::string& after) {
        std::ostringstream out;
        header.save(out, "", pugi::format_raw | pugi::format_no_declaration);
        std::string xml = out.str();
        if (const auto decl = text.find("?>"); decl != std::string::npos)
            xml = text.substr(0, decl + 2) + xml;
        bytes = good;
        const auto built = kw::qx3::build_header_block(xml);
        bytes.replace(0, built.size(), reinterpret_cast<const char*>(built.data()), built.size());
        open_and_key(bytes, said, writable);
        const bool reported = platform::forms::IsLoaded("QXZ_error_form") &&
                              platform::form<QXZ_error_form>().Visible();
        EXPECT_FALSE(reported) << "no error report";
        if (reported) platform::form<QXZ_error_form>().Hide();
        EXPECT_LE(said, 2u) << "said once at the open (and the lane key refused)";
        after = kw::test::read_file(path());
        if (!writable) {
            EXPECT_TRUE(after == bytes) << "a read-only open keeps every byte";
        }
        return writable;
    };
    // Writable: every value it holds was read, and the key changed only what `changes` marks.
    const auto only_keyed_changed = [&](const std::string& bytes, const std::string& after,
                                        const std::vector<bool>& changes) {
        const std::vector<std::string> was = values_of(bytes), now = values_of(after);
        ASSERT_EQ(now.size(), was.size());
        ASSERT_EQ(was.size(), changes.size());
        for (size_t k = 0; k < was.size(); ++k)
            if (!changes[k]) {
                EXPECT_EQ(now[k], was[k]) << "a guess written";
            }
    };
    size_t cases = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        pugi::xml_node node = values[i].node();
        const std::string kept = node.child_value();
        for (const char* to : {"Q", "", "99999999999", "1.5"}) {
            if (kept == to) continue;
            SCOPED_TRACE(std::string(node.name()) + " #" + std::to_string(i) + " = \"" + to + "\"");
            node.text().set(to);
            ++cases;
            std::string bytes, after;
            const bool opened_writable = open_case(doc, bytes, after);
            node.text().set(kept.c_str());
            if (opened_writable) {
                ASSERT_NO_FATAL_FAILURE(only_keyed_changed(bytes, after, key_changes));
            }
        }
    }
    // Every element taken out, each leaf and each record or section: a value a reader or
    // a write looks up that is missing opens read-only and is named; one that no reader
    // needs opens writable, and the key changes only its own.
    size_t missing_cases = 0;
    for (const pugi::xpath_node& each : doc.select_nodes("/*//*")) {
        pugi::xml_node node = each.node();
        SCOPED_TRACE(std::string(node.name()) + " " + node.attribute("id").value() + " missing");
        // The leaf's place among the values, when it is one.
        size_t leaf = values.size();
        for (size_t k = 0; k < values.size(); ++k)
            if (values[k].node() == node) leaf = k;
        pugi::xml_document cut;
        cut.reset(doc);
        {
            // The same node in the copy, by its place among all elements.
            size_t at = 0;
            const pugi::xpath_node_set all = doc.select_nodes("/*//*");
            while (all[at].node() != node) ++at;
            pugi::xml_node gone = cut.select_nodes("/*//*")[at].node();
            gone.parent().remove_child(gone);
        }
        ++missing_cases;
        std::string bytes, after;
        if (!open_case(cut, bytes, after)) continue;
        ASSERT_LT(leaf, values.size()) << "a record or section missing opens writable";
        std::vector<bool> changes = key_changes;
        changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(leaf));
        ASSERT_NO_FATAL_FAILURE(only_keyed_changed(bytes, after, changes));
    }
    EXPECT_GT(missing_cases, 150u);
    EXPECT_GT(cases, 300u);
}

// A damaged header with no whole record after it: the damaged header's message alone
// (not another product's, no error report), and nothing opened or written.
TEST_F(Judging, ADamagedHeaderWithoutAWholeRecordIsSaidSo) {
    write_judged_recording(path());
    const std::string whole = kw::test::read_file(path());
    const std::string cut = whole.substr(0, 32016 + 100);
    std::string zeroed = cut;
    zeroed.replace(0, 4096, 4096, '\0');
    std::string counting = whole.substr(0, 32016);  // its header counts 8 frames
    const std::pair<const char*, std::string> cases[] = {
        {"first 4096 bytes zeroed, the records cut", zeroed},
        {"the whole block zeroed, the records cut", std::string(32016, '\0') + cut.substr(32016)},
        {"the header block alone", counting},
    };
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        kw::test::write_file(path(), bytes);
        dialogs.clear();
        dialogs.answer_open_file(path());
        dialogs.answer_msgbox();
        w.item_open->trigger();
        EXPECT_EQ(dialogs.messages(),
                  std::vector<std::string>{
                      path() + "\r\nThe header of this file is damaged, and the file holds no "
                               "whole frame!"});
        EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form") &&
                     platform::form<QXZ_error_form>().Visible());
        EXPECT_FALSE(obj_QX3_Player->File_open());
        EXPECT_EQ(w.current_file(), "");
        EXPECT_TRUE(kw::test::read_file(path()) == bytes);
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// A recording of 440 x 1080 stored pixels whose header is lost is shown as stored, from
// the size of its JPEGs: not turned, the picture portrait, the inset of that picture.
TEST_F(Judging, ADamagedHeaderTakesTheFrameSizeFromItsRecords) {
    kw::test::RecordingSpec spec;  // 440 x 1080
    spec.frames = 4;
    kw::test::make_recording(path(), spec);
    std::string bytes = kw::test::read_file(path());
    bytes.replace(0, 4096, 4096, '\0');
    kw::test::write_file(path(), bytes);
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    dialogs.answer_open_file(path());
    dialogs.answer_msgbox();
    w.item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player->File_open());
    ASSERT_TRUE(obj_QX3_Player->header_damaged());
    EXPECT_EQ(text(w.Lbl_Frame_size), "440*1080");
    EXPECT_FALSE(obj_QX3_Player->RGB_Rotated());
    // The picture keeps the frame's shape (scaled down to the screen).
    const int pw = w.Picture_large->ScaleWidth(), ph = w.Picture_large->ScaleHeight();
    EXPECT_NEAR(pw * 1080.0 / (ph * 440.0), 1.0, 0.01) << pw << " x " << ph;
    EXPECT_GT(w.Picture_large->height(), 2 * w.Picture_large->width()) << "portrait";
    w.item_zoom->trigger();
    ASSERT_TRUE(kw::judging::Zoom_On());
    const kw::judging::InsetSize inset = kw::judging::inset_size(pw, ph, false);
    EXPECT_EQ(kw::judging::zoom_state().rect_width, inset.w) << "half the picture's width";
    EXPECT_EQ(kw::judging::zoom_state().rect_height, inset.h);
    w.item_zoom->trigger();
    // No text of a made-up header is shown.
    EXPECT_EQ(results().lbl_event_name->text().toStdString(), "");
    EXPECT_EQ(obj_QX3_Player->Event_name(), "");
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(Judging, HeatStartsAreWrittenOnlyAfterTheJudgeConfirms) {
    Frm_vazad_2& w = open();
    for (const char* item : {"item_heat_start", "itemLocalheatstart"}) {
        dialogs.answer_msgbox(vbCancel);
        w.item(item)->trigger();
        const auto& asked = dialogs.shown().back();
        EXPECT_TRUE(asked.style & platform::dialogs::vbDefaultButton2) << "Cancel is the default";
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        EXPECT_EQ(f.Start_PC_Mill_time(1), kStartMill) << item;
        EXPECT_EQ(f.Start_local_Mill_Time(1), 36000000) << item;
    }
    dialogs.answer_msgbox(vbOK);
    w.item("itemLocalheatstart")->trigger();
    cls_VideoFile_handler f;
    f.File_name(path());
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Start_local_Mill_Time(1), 38793000);
}

TEST_F(Judging, CancelledNameEntriesChangeNothing) {
    Frm_vazad_2& w = open();
    // The header as the file holds it, read by a fresh file object.
    const auto in_file = [&](const std::function<std::string(cls_VideoFile_handler&)>& get) {
        cls_VideoFile_handler f;
        f.File_name(path());
        EXPECT_TRUE(f.Open_RGB_File());
        const std::string v = get(f);
        f.Close_File();
        return v;
    };
    const auto event = [](cls_VideoFile_handler& f) { return f.Event_name(); };
    const auto heat = [](cls_VideoFile_handler& f) { return f.heat_id(1); };
    const std::string bytes = kw::test::read_file(path());
    const std::string before = obj_QX3_Player->Event_name();
    for (const char* item :
         {"item_set_event", "item_set_event_name", "item_update_event", "item_set_heat_id"}) {
        dialogs.answer_input("");
        w.item(item)->trigger();
    }
    EXPECT_EQ(obj_QX3_Player->Event_name(), before);
    EXPECT_EQ(obj_QX3_Player->heat_id(1), "A-1");
    EXPECT_EQ(kw::test::read_file(path()), bytes) << "nothing written";
    dialogs.answer_input("Nationals");
    w.item("item_set_event")->trigger();
    EXPECT_EQ(obj_QX3_Player->Event_name(), "Nationals");
    EXPECT_EQ(in_file(event), "Nationals");
    dialogs.answer_input("B-2");
    w.item("item_set_heat_id")->trigger();
    EXPECT_EQ(in_file(heat), "B-2");

    g_Event_Name = "Regatta";
    dialogs.answer_input("");
    w.item_ange_match->trigger();  // "Give event name" cancelled
    EXPECT_EQ(g_Event_Name, "Regatta");

    dialogs.answer_input("350");
    w.item("item_lane_line_length")->trigger();
    EXPECT_EQ(g_Lane_Line_Length, 350);
    EXPECT_EQ(Read_Ini_Value("setting", "Lanelinelength", g_Ini_file_path, ""), "350");
}

// Every path that writes the open recording's header goes through one guard: on a
// read-only file and on one shown under a stand-in header (its text length 0) each is
// refused with "File is read-only!", before anything is asked, reported or changed in
// memory, and the file keeps its bytes. A damaged recording's markers are the settings'
// and not locked: a click there starts a drag, so F + click and the pop-up reach no
// header on it.
TEST_F(Judging, EveryHeaderWriteGoesThroughOneGuard) {
    g_Error_Trapping = true;  // as built: a failed write would go to the error report
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    const std::vector<GuardPath> paths = guard_paths(w);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged header" : "a read-only file");
        write_judged_recording(path());
        {
            cls_VideoFile_handler f;
            f.File_name(path());
            ASSERT_TRUE(f.Open_RGB_File());
            f.Heat_time(1, 1, 12340);
            f.Heat_Goalfield(1, 1, 5);
            f.Heat_Start_Correction(1, 500);
            f.Close_File();
        }
        if (damaged) {
            std::string bytes = kw::test::read_file(path());
            for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(8 + i)] = 0;  // text length 0
            kw::test::write_file(path(), bytes);
        }
        const std::string bytes = kw::test::read_file(path());
        std::optional<kw::test::NoAccess> read_only;
        if (!damaged) read_only.emplace(path(), fs::perms::owner_read);
        dialogs.clear();
        dialogs.answer_open_file(path());
        if (damaged) dialogs.answer_msgbox();  // the damaged header is said as it opens
        w.item_open->trigger();
        ASSERT_TRUE(obj_QX3_Player->File_open());
        ASSERT_FALSE(obj_QX3_Player->header_editable());
        ASSERT_FALSE(reported());
        const std::string header = obj_QX3_Player->header().XML_string();
        const auto results_held = g_Lane_Results;
        const int32_t correction = g_Start_Correction;
        for (const GuardPath& p : paths) {
            SCOPED_TRACE(p.name);
            const bool said = !damaged || p.said_on_damaged;
            const size_t shown = dialogs.shown().size();
            if (said) dialogs.answer_msgbox(vbOK);
            p.walk();
            ASSERT_EQ(dialogs.shown().size(), shown + (said ? 1 : 0)) << "no question";
            if (said) {
                EXPECT_EQ(dialogs.messages().back(), p.message);
            }
            EXPECT_FALSE(reported());
            EXPECT_EQ(obj_QX3_Player->header().XML_string(), header) << "the header in memory";
            for (size_t lane = 0; lane < results_held.size(); ++lane)
                EXPECT_EQ(g_Lane_Results[lane].time, results_held[lane].time) << lane;
            EXPECT_EQ(g_Start_Correction, correction);
        }
        w.item_close->trigger();
        EXPECT_TRUE(kw::test::read_file(path()) == bytes) << "the file is as it was";
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// Another program replaces the open recording: another recording written over it in
// place, only its heat ID or one lane's time changed, a byte of its header block outside
// the text changed, another renamed over it, it deleted or renamed away. Every path that
// writes the header says so and writes nothing, neither into the file at the name nor
// into the one opened; a lane's mark is kept in the event log, which the message names.
TEST_F(Judging, ARecordingReplacedWhileOpenIsNeverWrittenInto) {
    g_Error_Trapping = true;
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    const std::vector<GuardPath> paths = guard_paths(w);
    const std::string other = (temp_dir() / "other.qx3").string();
    const std::string away = (temp_dir() / "away.qx3").string();
    const std::string opened = (temp_dir() / "opened.link").string();
    // Another process does it, as another program would.
    const auto run = [](const char* program, const QStringList& args) {
        EXPECT_EQ(QProcess::execute(program, args), 0) << program;
    };
    const auto qs = [](const std::string& s) { return QString::fromStdString(s); };
    // A copy of the recording with one change, put in place by another program.
    const auto changed = [&](const std::function<void(cls_VideoFile_handler&)>& change) {
        fs::copy_file(path(), other, fs::copy_options::overwrite_existing);
        cls_VideoFile_handler f;
        f.File_name(other);
        ASSERT_TRUE(f.Open_RGB_File());
        change(f);
        f.Write_XML_Header();
        f.Close_File();
    };
    // Another heat's recording.
    const auto another = [&] {
        write_judged_recording(other);
        cls_VideoFile_handler f;
        f.File_name(other);
        ASSERT_TRUE(f.Open_RGB_File());
        f.heat_id(1, "B-2");
        f.Heat_time(1, 2, 45670);
        f.Write_XML_Header();
        f.Close_File();
    };
    struct Way {
        const char* name;
        std::function<void()> act;
    };
    const Way ways[] = {
        {"another recording written over it",
         [&] {
             another();
             run("cp", {qs(other), qs(path())});
         }},
        {"its heat ID changed",
         [&] {
             changed([](cls_VideoFile_handler& f) { f.heat_id(1, "Z-9"); });
             run("cp", {qs(other), qs(path())});
         }},
        {"one lane's time changed",
         [&] {
             changed([](cls_VideoFile_handler& f) { f.Heat_time(1, 2, 55555); });
             run("cp", {qs(other), qs(path())});
         }},
        {"another renamed over it",
         [&] {
             another();
             run("mv", {qs(other), qs(path())});
         }},
        // Bytes of the header block outside its text: the text is as it was read.
        {"a byte of its header block's fill changed",
         [&] {
             run("sh", {"-c", qs("printf Z | dd of=" + path() +
                                 " bs=1 seek=31000 conv=notrunc status=none")});
         }},
        {"its header block's end signature changed",
         [&] {
             run("sh", {"-c", qs("printf XXXX | dd of=" + path() +
                                 " bs=1 seek=32012 conv=notrunc status=none")});
         }},
        {"deleted", [&] { run("rm", {qs(path())}); }},
        {"renamed away",
         [&] {
             run("mv", {qs(path()), qs(away)});
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        fs::remove(path());
        fs::remove(away);
        fs::remove(opened);
        write_judged_recording(path());
        {
            cls_VideoFile_handler f;
            f.File_name(path());
            ASSERT_TRUE(f.Open_RGB_File());
            f.Heat_time(1, 1, 12340);
            f.Heat_Goalfield(1, 1, 5);
            f.Write_XML_Header();
            f.Close_File();
        }
        dialogs.clear();
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        ASSERT_TRUE(obj_QX3_Player->File_open());
        ASSERT_TRUE(obj_QX3_Player->header_editable());
        ASSERT_EQ(g_Lane_Results[1].time, 12340);
        // The file opened, whatever becomes of its name.
        fs::create_hard_link(path(), opened);
        way.act();
        const bool at_name = fs::exists(path());
        const std::string at_name_bytes = at_name ? kw::test::read_file(path()) : "";
        const std::string opened_bytes = kw::test::read_file(opened);
        const auto log_before = kw::test::read_file(kw::event_log_path()).size();
        w.Slider_play->setValue(5);
        for (const GuardPath& p : paths) {
            SCOPED_TRACE(p.name);
            const size_t shown = dialogs.shown().size();
            dialogs.answer_msgbox(vbOK);
            p.walk();
            ASSERT_EQ(dialogs.shown().size(), shown + 1) << "no word";
            const std::string said = dialogs.messages().back();
            EXPECT_NE(said.find("no longer holds the recording it was opened with"),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find(path()), std::string::npos) << said;
            if (p.mark) {
                EXPECT_NE(said.find(kw::event_log_path()), std::string::npos) << said;
            }
            EXPECT_FALSE(reported());
        }
        kw::flush_event_log();  // a repeat of the same line is written as a count
        const std::string log = kw::test::read_file(kw::event_log_path()).substr(log_before);
        EXPECT_NE(log.find("heat A-1, lane 1 (click time "), std::string::npos) << log;
        EXPECT_NE(log.find("at field 5"), std::string::npos) << log;
        w.item_close->trigger();
        EXPECT_EQ(fs::exists(path()), at_name);
        if (at_name) {
            EXPECT_TRUE(kw::test::read_file(path()) == at_name_bytes) << "written at the name";
        }
        EXPECT_TRUE(kw::test::read_file(opened) == opened_bytes) << "written into the file opened";
        EXPECT_EQ(dialogs.pending(), 0u);
    }
    // The recording is replaced while a question of the path is up: the answer writes
    // nothing, and says so.
    struct Asked {
        const char* name;
        std::function<void()> answer;
        std::function<void()> walk;
    };
    const Asked asked[] = {
        {"Set event", [&] { dialogs.answer_input("Regatta"); },
         [&] { w.item("item_set_event")->trigger(); }},
        {"Set Heat start", [&] { dialogs.answer_msgbox(vbOK); },
         [&] { w.item("item_heat_start")->trigger(); }},
        {"lane key 1 over its result", [&] { dialogs.answer_msgbox(vbOK); },
         [&] { QTest::keyClick(w.Slider_play, Qt::Key_1); }},
        {"Clear all results", [&] { dialogs.answer_msgbox(vbOK); },
         [&] { results().item_clear_all_results->trigger(); }},
        // Nor is another program's recording deleted.
        {"Delete file", [&] { dialogs.answer_msgbox(vbOK); },
         [&] { w.item("item_delete_file")->trigger(); }},
    };
    for (const Asked& a : asked) {
        SCOPED_TRACE(a.name);
        fs::remove(path());
        write_judged_recording(path());
        {
            cls_VideoFile_handler f;
            f.File_name(path());
            ASSERT_TRUE(f.Open_RGB_File());
            f.Heat_time(1, 1, 12340);
            f.Write_XML_Header();
            f.Close_File();
        }
        dialogs.clear();
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        ASSERT_TRUE(obj_QX3_Player->header_editable());
        w.Slider_play->setValue(5);
        another();
        const std::string theirs = kw::test::read_file(other);
        dialogs.during_next([&] { run("cp", {qs(other), qs(path())}); });
        a.answer();
        dialogs.answer_msgbox();
        a.walk();
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_NE(
            dialogs.messages().back().find("no longer holds the recording it was opened with"),
            std::string::npos)
            << dialogs.messages().back();
        EXPECT_FALSE(reported());
        w.item_close->trigger();
        EXPECT_TRUE(kw::test::read_file(path()) == theirs) << "written over theirs";
        EXPECT_EQ(dialogs.pending(), 0u);
    }
    // Another recording renamed over the name while Delete's question or Rename's name box
    // is up: that recording is neither deleted nor renamed.
    for (const char* item : {"item_delete_file", "item_rename_file"}) {
        SCOPED_TRACE(item);
        fs::remove(path());
        fs::remove(away);
        write_judged_recording(path());
        dialogs.clear();
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        ASSERT_TRUE(obj_QX3_Player->File_open());
        another();
        const std::string theirs = kw::test::read_file(other);
        dialogs.during_next([&] { run("mv", {qs(other), qs(path())}); });
        if (std::string(item) == "item_rename_file")
            dialogs.answer_input(away);
        else
            dialogs.answer_msgbox(vbOK);
        dialogs.answer_msgbox();
        w.item(item)->trigger();
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_NE(dialogs.messages().back().find("no longer"), std::string::npos)
            << dialogs.messages().back();
        EXPECT_FALSE(fs::exists(away));
        EXPECT_TRUE(kw::test::read_file(path()) == theirs) << "theirs deleted or renamed";
        if (obj_QX3_Player->File_open()) w.item_close->trigger();
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// "Save lanes" and "Clear all results" on a read-only recording leave the window with what
// the file holds: its lanes and its results.
TEST_F(Judging, ReadOnlyRecordingKeepsItsLanesAndResults) {
    write_judged_recording(path());
    {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Heat_time(1, 2, 12340);
        f.Heat_Goalfield(1, 2, 5);
        f.Write_XML_Header();
        f.Close_File();
    }
    Write_Ini_Value("Dedoz", "Lanes", std::string(16 * 8, '0').replace(0, 8, "00600070"),
                    g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Lane_num", "8", g_Ini_file_path);
    kw::test::NoAccess read_only(path(), fs::perms::owner_read);
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player->Read_only());
    cls_VideoFile_handler& f = *obj_QX3_Player;
    ASSERT_EQ(g_Lane_Results[2].time, 12340);

    dialogs.answer_msgbox(vbOK);
    w.item("item_save_lanes")->trigger();
    EXPECT_EQ(dialogs.messages().back(), "File is read-only!");
    EXPECT_EQ(f.Lane_count(), 2);
    EXPECT_EQ(g_Lanes.size(), 2u);
    EXPECT_EQ(g_Lanes[0].Y(), 20);

    kw::judging::Clear_All_Results(w);
    if (platform::forms::IsLoaded("QXZ_error_form"))
        platform::Unload(platform::form<QXZ_error_form>());
    EXPECT_EQ(f.Heat_time(1, 2), 12340);
    EXPECT_EQ(g_Lane_Results[2].time, 12340) << "the result the file keeps is shown";
}

// "Set lanenums" stores 0 to 15 lanes (the header has no marker positions for more); any
// other answer is said and changes nothing.
TEST_F(Judging, LaneCountsOutsideTheHeaderAreRefusedAloud) {
    Frm_vazad_2& w = open();
    for (const char* answer : {"16", "-1", "eight"}) {
        SCOPED_TRACE(answer);
        const size_t before = dialogs.messages().size();
        dialogs.answer_input(answer);
        dialogs.answer_msgbox();
        w.item("item_set_lanenums")->trigger();
        ASSERT_EQ(dialogs.messages().size(), before + 1);
        EXPECT_NE(dialogs.messages().back().find("0 to 15"), std::string::npos);
        EXPECT_EQ(obj_QX3_Player->Lane_count(), 2);
    }
    dialogs.answer_input("15");
    w.item("item_set_lanenums")->trigger();
    EXPECT_EQ(obj_QX3_Player->Lane_count(), 15);
}

// The overlay of a recording at its full size: goal line, flipped markers, the top
// delimiter while "Auto detect" is checked, and the lap and time texts.
TEST_F(Judging, DrawGraphicsDrawsTheWholeOverlay) {
    namespace gdi = platform::gdi;
    kw::test::RecordingSpec r;
    r.frames = 2;
    r.start = kw::test::HeatStart{kStartMill, 36000000, 1, "A-1"};
    kw::test::make_recording(path(), r);  // 440 x 1080
    {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Num_Lanes(1);
        f.File_Lane_Pos(1, 300, 500);
        f.Set_Goal_Line(100, 10, 100, 1000);
        f.Hdr_spare1("200");
        f.Show_goalline(true);
        f.Lanes_Visible(true);
        f.Write_XML_Header();
        f.Lanes_locked(true);
        f.Close_File();
    }
    g_Lane_Line_Length = 120;
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player->File_open());
    gdi::Surface& layer = *g_Draw_DIB().hDC();
    ASSERT_EQ(layer.width(), 440);
    ASSERT_EQ(layer.height(), 1080);
    const auto count = [&](int x0, int y0, int x1, int y1, gdi::Colour c) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += gdi::GetPixel(layer, x, y) == c;
        return n;
    };
    const gdi::Colour blue = gdi::RGB(0, 0, 255), red = gdi::RGB(255, 0, 0);
    EXPECT_EQ(count(0, 195, 440, 205, blue), 0) << "no top delimiter without Auto detect";
    EXPECT_GT(count(316, 490, 440, 520, red), 0) << "not flipped: the lines run to the right";

    w.item("item_auto_detect")->trigger();
    platform::form<Form_Auto_detect>().Hide();
    QTest::mouseClick(w.Chk_Flip_Lanemarks, Qt::LeftButton);  // redraws the overlay
    ASSERT_TRUE(w.Chk_Flip_Lanemarks->isChecked());
    EXPECT_GT(count(30, 199, 410, 201, blue), 300) << "the top delimiter at row 200";
    EXPECT_GT(count(99, 500, 101, 600, gdi::RGB(255, 255, 255)), 90) << "the goal line";
    EXPECT_GT(count(100, 500, 285, 520, red), 0) << "flipped: the lines run to the left";
    EXPECT_EQ(count(316, 490, 440, 520, red), 0);

    // The lap text: green on light yellow at 75 % and 92 % of the layer.
    const gdi::Colour green = gdi::RGB(0, 255, 0), yellow = gdi::RGB(255, 255, 192);
    kw::judging::Overlay_Lap(w, 0);
    EXPECT_EQ(count(0, 0, 440, 1080, green), 0);
    kw::judging::Overlay_Lap(w, 3);
    EXPECT_GT(count(330, 994, 440, 1080, green), 20);
    EXPECT_EQ(count(0, 0, 330, 994, green), 0);
    EXPECT_EQ(gdi::GetPixel(layer, 330, 994), yellow);
    EXPECT_EQ(gdi::GetPixel(layer, 329, 993), g_Key_Colour);
    // The time text at 30 %, in the elapsed time's colour (black strokes let the picture
    // through the box).
    kw::judging::Overlay_Time(w, "");
    EXPECT_NE(gdi::GetPixel(layer, 132, 994), yellow);
    kw::judging::Overlay_Time(w, "1:02,34");
    EXPECT_EQ(gdi::GetPixel(layer, 132, 994), yellow);
    const int box_w = std::min(w.Pict_heat_time->ScaleWidth(), 440 - 132);
    const int box_h = std::min(w.Pict_heat_time->ScaleHeight(), 1080 - 994);
    const int box_yellow = count(132, 994, 132 + box_w, 994 + box_h, yellow);
    EXPECT_GT(box_yellow, box_w * box_h / 2);
    EXPECT_GT(box_w * box_h - box_yellow, 20) << "the strokes";
}

// An older recording's frame that counts laps: the overlay itself shows the count.
TEST_F(Judging, DrawGraphicsShowsTheLapCountOfTheFrameRead) {
    namespace gdi = platform::gdi;
    namespace dv = kw::dv;
    const auto le = [](int32_t v, size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // One SDV group of one PAL frame whose extra data record says lap 3.
    std::string header(dv::kSdvHeaderSize, '\0');
    header.replace(0, 4, "ZKDV");
    header.replace(dv::kSdvDataOffset, 4, le(static_cast<int32_t>(dv::kSdvHeaderSize), 4));
    header.replace(dv::kSdvStreamCount, 4, le(1, 4));
    header.replace(dv::kSdvFrameCount, 4, le(1, 4));
    std::string extra(dv::kExtraSize, '\0');
    extra.replace(0, 4, "SSCD");
    extra.replace(dv::kExtraLapCount, 2, le(3, 2));
    const fs::path dv_file = data_file("x").parent_path().parent_path().parent_path() /
                             "recording" / "data" / "red_pal.dv";
    std::string frame = kw::test::read_file(dv_file).substr(0, dv::kPalFrameSize);
    ASSERT_EQ(frame.size(), dv::kPalFrameSize);
    frame.replace(20000, dv::kExtraSize, extra);
    const fs::path clip = temp_dir() / "clip.sdv";
    kw::test::write_file(clip, header + frame);

    // The replay window's layer as a recording of 440 x 1080 made it; then the older
    // recording in the shared file object, its first frame read.
    kw::test::RecordingSpec r;
    r.frames = 2;
    kw::test::make_recording(path(), r);
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player->File_open());
    ASSERT_TRUE(obj_QX3_Player->Open_File(clip.string()));
    ASSERT_TRUE(obj_QX3_Player->Read_Frame(1, 1));
    obj_QX3_Player->Do_Read_DV_extra_data();
    ASSERT_EQ(obj_QX3_Player->Lap_Count(), 3);
    kw::judging::Draw_Graphics(w, true, false);
    gdi::Surface& layer = *g_Draw_DIB().hDC();
    ASSERT_EQ(layer.width(), 440);
    const gdi::Colour green = gdi::RGB(0, 255, 0);
    int inside = 0, outside = 0;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            (x >= 330 && y >= 994 ? inside : outside) += gdi::GetPixel(layer, x, y) == green;
    EXPECT_GT(inside, 20) << "\"Lap: 3\" at 75 % and 92 % of the layer";
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(gdi::GetPixel(layer, 330, 994), gdi::RGB(255, 255, 192));
    obj_QX3_Player->Close_File();
}

// F1 held: a press anywhere, on a marker too, sets the recording's top delimiter only.
TEST_F(Judging, F1SetsTheTopDelimiterAndNothingElse) {
    Frm_vazad_2& w = open();
    w.Slider_play->setValue(5);
    dialogs.answer_msgbox();
    platform::keys::set_down(platform::keys::VK_F1, true);
    QTest::mouseClick(w.Picture_large, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    platform::keys::set_down(platform::keys::VK_F1, false);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Top delimiter set at Y= 20"});
    EXPECT_EQ(obj_QX3_Player->RGB_Topdelim_Y(), 20);
    EXPECT_EQ(g_Lane_Results[1].time, Result_None) << "no mark on the marker";
    EXPECT_FALSE(w.menu_Result->isVisible());
    cls_VideoFile_handler f;
    f.File_name(path());
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Hdr_spare1(), "20");
}

// On a recording whose lanes are not locked a press on a marker starts a drag and marks
// nothing; the release ends it.
TEST_F(Judging, UnlockedLanesAreDraggedNotMarked) {
    write_judged_recording(path());
    {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Lanes_locked(false);
        f.Close_File();
    }
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    w.Slider_play->setValue(5);
    platform::keys::set_down('F', true);
    QTest::mousePress(w.Picture_large, Qt::LeftButton, Qt::NoModifier, QPoint(61, 49));
    platform::keys::set_down('F', false);
    EXPECT_EQ(g_Dragged_Lane, 2);
    EXPECT_EQ(g_Drag_Start_X, 60);
    EXPECT_EQ(g_Drag_Start_Y, 50);
    EXPECT_EQ(g_Lane_Results[2].time, Result_None) << "F held marks nothing here";
    QTest::mouseRelease(w.Picture_large, Qt::LeftButton, Qt::NoModifier, QPoint(70, 49));
    EXPECT_EQ(g_Dragged_Lane, -1);
    EXPECT_EQ(g_Lanes[1].X(), 60) << "the replay window moves no marker";
    QTest::mouseClick(w.Picture_large, Qt::RightButton, Qt::NoModifier, QPoint(61, 49));
    EXPECT_FALSE(w.menu_Result->isVisible()) << "no popup";
}

// A left press on a timed lane goes to its finish field and prints its place large in
// the lower right corner, in a character cell of 120 pixels.
TEST_F(Judging, PlaceOfAClickedLaneIsPrintedInAHundredAndTwentyPixelCell) {
    platform::set_screen_area_source([](const QWidget&) {
        return platform::ScreenArea{QRect(0, 0, 1920, 1200), QRect(0, 0, 1920, 1200)};
    });
    kw::test::RecordingSpec r;
    r.frames = 4;
    r.start = kw::test::HeatStart{kStartMill, 36000000, 1, "A-1"};
    kw::test::make_recording(path(), r);  // 440 x 1080, dark grey
    {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Num_Lanes(1);
        f.File_Lane_Pos(1, 300, 500);
        f.Lanes_locked(true);
        f.Close_File();
    }
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    w.Slider_play->setValue(5);
    platform::keys::set_down('F', true);
    QTest::mouseClick(w.Picture_large, Qt::LeftButton, Qt::NoModifier,
                      QPoint(static_cast<int>(300 * w.Picture_Scale()),
                             static_cast<int>(500 * w.Picture_Scale())));
    platform::keys::set_down('F', false);
    ASSERT_NE(g_Lane_Results[1].time, Result_None);
    w.Slider_play->setValue(1);
    QTest::mouseClick(w.Picture_large, Qt::LeftButton, Qt::NoModifier,
                      QPoint(static_cast<int>(300 * w.Picture_Scale()),
                             static_cast<int>(500 * w.Picture_Scale())));
    EXPECT_EQ(w.Slider_play->value(), 5);
    const QImage& picture = w.Picture_large->image();
    const int W = picture.width(), H = picture.height();
    ASSERT_GE(H, 900);
    int top = -1, bottom = -1;
    // The corner box, 80 % to 97 % of the width and 80 % to 95 % of the height.
    for (int y = static_cast<int>(0.75 * H); y < H; ++y)
        for (int x = static_cast<int>(0.75 * W); x < W; ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                EXPECT_GE(x, static_cast<int>(0.8 * W) - 1);
                EXPECT_LE(x, static_cast<int>(0.97 * W) + 1);
                EXPECT_GE(y, static_cast<int>(0.8 * H) - 1);
                EXPECT_LE(y, static_cast<int>(0.95 * H) + 1);
                if (top < 0) top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0) << "the place is printed";
    // The digit "1" is about 0.65 of the cell high (0.73 with a 120-pixel em).
    EXPECT_GT(bottom - top + 1, 120 * 0.58);
    EXPECT_LT(bottom - top + 1, 120 * 0.69);
    platform::set_screen_area_source(nullptr);
}

}  // namespace

namespace {

// A recording cut short on disk while it is open: a lane key on a field whose record is
// gone sets no finish (its time cannot be read).
TEST_F(Judging, ARecordingCutShortWhileOpenTakesNoFinishOnAFieldItLost) {
    g_Error_Trapping = true;
    {
        SCOPED_TRACE("cut short");
        Frm_vazad_2& w = open();
        const auto whole = std::filesystem::file_size(path());
        const auto records = whole - kw::qx3::kHeaderBlockSize;
        std::filesystem::resize_file(path(), kw::qx3::kHeaderBlockSize + records / 8 * 3);
        w.Slider_play->setValue(w.Slider_play->maximum());
        dialogs.clear();
        dialogs.answer_msgbox();
        QTest::keyClick(w.Slider_play, Qt::Key_1);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_NE(dialogs.messages()[0].find("damaged"), std::string::npos) << dialogs.messages()[0];
        w.item_close->trigger();
        // Read again, the header counts frames the file no longer has.
        dialogs.answer_msgbox();
        EXPECT_EQ(stored(path(), 1).field, 0) << "a finish set on a field with no time";
    }
}

// Another program writes over the open recording's header: the judge's next mark is
// refused with a word, and what that program wrote stays as it is.
TEST_F(Judging, ARecordingWrittenOverWhileOpenGetsNoHeaderWrittenOverIt) {
    g_Error_Trapping = true;
    Frm_vazad_2& w = open();
    const std::string foreign(512, 'x');
    {
        std::fstream f(path(), std::ios::in | std::ios::out | std::ios::binary);
        f.write(foreign.data(), static_cast<std::streamsize>(foreign.size()));
    }
    w.Slider_play->setValue(5);
    dialogs.clear();
    dialogs.answer_msgbox();
    click(w, 60, 20, Qt::LeftButton, true);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("no longer holds the recording it was opened with"),
              std::string::npos)
        << dialogs.messages()[0];
    EXPECT_NE(dialogs.messages()[0].find(path()), std::string::npos);
    std::ifstream in(path(), std::ios::binary);
    std::string head(foreign.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, foreign) << "the header was written over what the other program wrote";
}

}  // namespace
