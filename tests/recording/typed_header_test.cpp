// Typed header access through the recording file object: fallbacks, the lets that
// rewrite the header at once against those that only change the document, failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "core/globals.h"
#include "platform/vb_error.h"
#include "recording/header_test.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

using kw::test::read_file;

// Runs the typed accessors of a recording object against a real file in the test's temporary
// directory. Each test starts with f_ open on a fresh recording at path_; an accessor given a
// value writes, and the same name without one reads. What reached the disk is judged either by
// comparing the raw bytes of path_ before and after, or by opening the path with a second handler,
// which has nothing but the file to answer from. Tests of missing elements use handlers with no
// file behind them.
class TypedHeaderTest : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Kelpwave_Mode = true;
        g_JPG_Quality = 80;
        path_ = (temp_dir() / "heat.qx3").string();
        kw::test::new_recording(f_, path_);
        // A fatal failure in SetUp keeps the test body from running, so each test may take f_ as
        // open.
        ASSERT_TRUE(f_.Open_RGB_File());
    }

    std::string path_;
    cls_VideoFile_handler f_;
};

TEST_F(TypedHeaderTest, NewRecordingReadsItsDefaults) {
    for (int16_t lane = 0; lane < 16; ++lane) {
        EXPECT_EQ(f_.Heat_time(1, lane), 0);
        EXPECT_EQ(f_.Heat_Clicktime(1, lane), 0);
        EXPECT_EQ(f_.Heat_Goalfield(1, lane), 0);
    }
    EXPECT_FALSE(f_.Lanes_Visible()) << "the builder's \"t\" is not \"True\"";
    EXPECT_EQ(f_.SpecApp(), "None");
    EXPECT_EQ(f_.Marathon_mode(), "n");
    // Reading and writing the same comment differ here: the read falls back on an empty string,
    // the write throws.
    EXPECT_EQ(f_.comment(6), "");
    EXPECT_THROW(f_.comment(6, "x"), platform::VbError);
    EXPECT_THROW(f_.Kelpwave_Marathon_Class_Name(1), platform::VbError);
    EXPECT_EQ(f_.Lap_Count(), 0);
}

TEST_F(TypedHeaderTest, DocumentOnlyLetsWaitForTheRewrite) {
    // Taken before the first let, so the comparison below covers the whole group of them.
    const std::string before = read_file(path_);
    // Set under one name and read back under another: Lane_count() returns this 7. Lane_count(n),
    // used further down, is the let that rewrites the file.
    f_.Num_Lanes(7);
    f_.heat_id(1, " ");
    f_.Start_Lane_Zero(true);
    f_.File_Lane_Pos(3, 100, 200);
    f_.Set_Goal_Line(1, 2, 3, 4);
    f_.Heat_time(1, 5, 61230);
    f_.Start_PC_mill(1, 4444);
    // Comes after the heat time and PC start were set, so that the reads below show both outlive
    // it: 61230 and 4444 are still there.
    f_.Clear_Heats();
    EXPECT_EQ(read_file(path_), before) << "nothing reaches the file yet";
    EXPECT_EQ(f_.Lane_count(), 7);
    EXPECT_EQ(f_.heat_id(1), "") << "a single blank reads empty";
    EXPECT_TRUE(f_.Start_Lane_Zero());
    // With lane zero switched off the first lane is 1, which Start_lane derives from the flag.
    f_.Start_Lane_Zero(false);
    EXPECT_EQ(f_.Start_lane(), 1);
    EXPECT_EQ(f_.LaneX(3), 100);
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    f_.Get_Goalline(x1, y1, x2, y2);
    EXPECT_EQ((std::vector<int16_t>{x1, y1, x2, y2}), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(f_.Heat_result(1, 5), 61230);
    EXPECT_EQ(f_.Start_local_Mill_Time(1), 0) << "Clear_Heats clears the local start only";
    EXPECT_EQ(f_.Start_PC_Mill_time(1), 4444);

    // One rewrite takes them all to the file.
    f_.Lane_count(8);
    // f_ would answer from its own document, so a fresh handler has to read the file. It finds 8
    // lanes, not the earlier 7, and the heat time and PC start that were still waiting when
    // Lane_count(8) rewrote the header.
    cls_VideoFile_handler reader;
    reader.File_name(path_);
    ASSERT_TRUE(reader.Open_RGB_File());
    EXPECT_EQ(reader.Lane_count(), 8);
    EXPECT_EQ(reader.Heat_time(1, 5), 61230);
    EXPECT_EQ(reader.Start_PC_Mill_time(1), 4444);
}

TEST_F(TypedHeaderTest, RewritingLetsReachTheFileAtOnce) {
    // One let and the proof that it reached the file: let runs on f_, check on a handler that has
    // just opened the same path.
    struct Case {
        const char* name;
        std::function<void(cls_VideoFile_handler&)> let;
        std::function<bool(cls_VideoFile_handler&)> check;
    };
    // Set before the cases run, because Set_Multi_Start takes the PC start from this clock and its
    // check expects exactly 777000.
    clock.set_tick(777000);
    // The order matters, as all cases write to the same recording: Clear_Multi_Start needs the
    // start that Set_Multi_Start left, and the return to 0 frames needs the 12 set just before it.
    const Case cases[] = {
        {"Lane_count", [](auto& f) { f.Lane_count(5); },
         [](auto& f) { return f.Lane_count() == 5; }},
        {"Lanes_locked", [](auto& f) { f.Lanes_locked(true); },
         [](auto& f) { return f.Lanes_locked(); }},
        {"Fix_Goal_Line", [](auto& f) { f.Fix_Goal_Line(9, 8, 7, 6); },
         [](auto& f) {
             int16_t a = 0, b = 0, c = 0, d = 0;
             f.Get_Goalline(a, b, c, d);
             return a == 9 && d == 6;
         }},
        {"Event_name", [](auto& f) { f.Event_name("Harbour Regatta"); },
         [](auto& f) { return f.Event_name() == "Harbour Regatta"; }},
        {"Update_Heat_ID", [](auto& f) { f.Update_Heat_ID(1, "12A"); },
         [](auto& f) { return f.heat_id(1) == "12A"; }},
        {"Heat_Start_Correction", [](auto& f) { f.Heat_Start_Correction(1, -30); },
         [](auto& f) { return f.Heat_Start_Correction(1) == -30; }},
        {"Set_Multi_Start", [](auto& f) { f.Set_Multi_Start(1); },
         [](auto& f) { return f.Start_PC_Mill_time(1) == 777000; }},
        {"Clear_Multi_Start", [](auto& f) { f.Clear_Multi_Start(1); },
         [](auto& f) { return f.Start_PC_Mill_time(1) == 0 && f.Start_local_Mill_Time(1) == 0; }},
        {"Set_Frames_no", [](auto& f) { f.Set_Frames_no(12); },
         [](auto& f) { return f.header().Frames_no() == 12 && f.QX3_Num_Frames() == 12; }},
        {"Set_Frames_no back to 0", [](auto& f) { f.Set_Frames_no(0); },
         [](auto& f) { return f.header().Frames_no() == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.let(f_);
        // A new reader for each case, so that a check can't pass on a header loaded for an earlier
        // one.
        cls_VideoFile_handler reader;
        reader.File_name(path_);
        ASSERT_TRUE(reader.Open_RGB_File());
        EXPECT_TRUE(c.check(reader));
    }
}

TEST_F(TypedHeaderTest, FailingLetWritesNothing) {
    const std::string before = read_file(path_);
    // Recordings of this system hold no stream headers ("Set rotated" writes their own
    // flag instead: Qx3WriterTest.SetRotatedWritesTheRecordingsOwnFlag).
    EXPECT_THROW(f_.Stream_rotated(2, true), platform::VbError);
    EXPECT_THROW(f_.Camera_ID(1), platform::VbError);
    // The same call succeeds for heat 1 in the test above; a new recording has no heat 2 to
    // update.
    EXPECT_THROW(f_.Update_Heat_ID(2, "no heat 2"), platform::VbError);
    EXPECT_EQ(read_file(path_), before);
}

TEST_F(TypedHeaderTest, FallbacksOfMissingElements) {
    cls_VideoFile_handler empty;  // no header document yet: every element is missing
    EXPECT_EQ(empty.Heat_time(1, 0), 0) << "no file name: no read";
    EXPECT_EQ(empty.Start_local_Mill_Time(1), 0);
    EXPECT_EQ(empty.Start_PC_Mill_time(1), 0);
    EXPECT_EQ(empty.Event_name(), "Unknown");
    EXPECT_EQ(empty.Marathon_mode(), "n");
    // Without the element lanes count as visible. A new recording reads false because it has the
    // element, with a text other than "True".
    EXPECT_TRUE(empty.Lanes_Visible());
    EXPECT_EQ(empty.Start_HDMI_events(1), 0);
    EXPECT_EQ(empty.Computer_name(), "Unknown computer name");
    EXPECT_EQ(empty.Computer_CPUInfo(), "Not known!");
    EXPECT_EQ(empty.Capture_Info(), "Unknown Capture Info!");
    EXPECT_EQ(empty.OS_version(), "");
    EXPECT_EQ(empty.SpecApp(), "None");
    // This let neither throws nor keeps its value when the element is missing, unlike Event_name
    // below, which throws.
    empty.Phidget_serial("12345");
    EXPECT_EQ(empty.Phidget_serial(), "Not known!");
    EXPECT_THROW(empty.Event_name("x"), platform::VbError) << "no event_name anywhere";
    EXPECT_THROW(empty.Lane_count(), platform::VbError);
    EXPECT_FALSE(empty.rotated());
}

TEST_F(TypedHeaderTest, LastCaptureTimeFallsBackOnTheCreationDate) {
    f_.Creation_date("26-12-14 10:00:00");
    // An element that is present but empty is returned as it is; only an absent one leads to the
    // creation date.
    f_.Last_Capture_time("");
    EXPECT_EQ(f_.Last_Capture_time(), "") << "present but empty";
    // A header without the element: the creation date.
    cls_VideoFile_handler g;
    g.header().XML_string(
        "<QXZ_header><creation_date>26-12-14 09:00:00</creation_date></QXZ_header>");
    EXPECT_EQ(g.Last_Capture_time(), "26-12-14 09:00:00");
}

TEST_F(TypedHeaderTest, LaneOutsideSixteenBitsFailsToConvert) {
    // The let accepts 40000, though a 16-bit lane position ends at 32767, so the failure comes
    // only when LaneX converts it. The y of -5 fits and still reads, as each coordinate is
    // converted on its own.
    f_.File_Lane_Pos(2, 40000, -5);
    EXPECT_THROW(f_.LaneX(2), platform::VbError);
    EXPECT_EQ(f_.LaneY(2), -5);
}

TEST_F(TypedHeaderTest, RotationFlagOfTheNextHeaderIsNotTheOpenOnes) {
    // The let and the get of this name work on different values: the let sets the flag for the
    // next header, the get reports the open recording's.
    f_.RGB_Rotated(true);
    EXPECT_FALSE(f_.RGB_Rotated()) << "the open recording keeps its own";
}

TEST_F(TypedHeaderTest, HeaderTestLeavesANewRecordingBehind) {
    const std::string p = (temp_dir() / "testfile.qx3").string();
    kw::qx3_header_test(p, nullptr);
    cls_VideoFile_handler g;
    g.File_name(p);
    ASSERT_TRUE(g.Open_RGB_File());
    EXPECT_EQ(g.Num_Frames(), 0);
}

}  // namespace

namespace {

// The sibling-product, golf and trace accessors on a recording of this program, which
// holds none of their sections.
class SiblingAccessTest : public kw::test::RunModes<TypedHeaderTest> {};

TEST_P(SiblingAccessTest, OwnRecordingGivesFallbacksReportsOrFails) {
    EXPECT_EQ(f_.Trace_Color(1), 0) << "no traces: 0, nothing reported";
    EXPECT_EQ(f_.Trace_Name(1), "");
    EXPECT_FALSE(f_.Trace_Bezier(1));
    EXPECT_EQ(f_.Trace_Thickness(1), 0);
    EXPECT_THROW(f_.Trace_Name(1, "x"), platform::VbError);
    // A skipped write still rewrites the header unchanged but for its update time.
    f_.header().Update_Time("not stamped");
    // Taken after the marker was put in the document, which alone leaves the file untouched, so
    // any difference found later comes from the let below.
    const std::string before = read_file(path_);
    // With no trace to write to, this let skips its value without throwing, where Trace_Name above
    // throws, but it still stamps and rewrites the header.
    f_.Trace_Thickness(1, 3);
    EXPECT_NE(f_.header().Update_Time(), "not stamped") << "stamped for the rewrite";
    EXPECT_NE(read_file(path_), before) << "the header was rewritten";
    {
        cls_VideoFile_handler r;
        r.File_name(path_);
        r.Open_qx3_for_Append();
        EXPECT_EQ(r.header().Update_Time(), f_.header().Update_Time());
        // Compares the whole header text, the new update time included, so the file must match the
        // document of f_ exactly.
        EXPECT_EQ(r.header().XML_string(), f_.header().XML_string()) << "nothing else changed";
        EXPECT_EQ(r.Trace_Thickness(1), 0);
        r.Close_File_clean();
    }
    EXPECT_THROW(f_.Venue(), platform::VbError);
    EXPECT_THROW(f_.Model_FileName(), platform::VbError);
    EXPECT_EQ(f_.Grade_slice(), "");
    EXPECT_EQ(f_.Hond_Split_compensation(), "0");
    // The trapped gets: reported as built, rethrown in a development run.
    for (const auto& get : std::vector<std::function<int32_t()>>{
             [&] { return f_.Hond_start_PC_mill(); }, [&] { return f_.Hond_Heat_time(3, -1); },
             [&] { return static_cast<int32_t>(f_.Hond_heat_frame(1)); }}) {
        if (as_built()) {
            EXPECT_EQ(get(), 0);
        } else {
            EXPECT_THROW(get(), platform::VbError);
        }
    }
    EXPECT_EQ(f_.Hond_Heat_Click_Time(1), 0) << "its own fallback: nothing to report";
    EXPECT_EQ(f_.Hond_box_delay(), "0");
}

KW_RUN_MODES(SiblingAccessTest);

TEST_F(TypedHeaderTest, GolfRecordingKeepsWhatItsAccessorsWrite) {
    // A golf recording: the header built in golf mode, loaded from its file.
    g_Golf_Mode = true;
    // Golf mode is on only while the header is rebuilt. It is off again before the file is
    // reopened, so the accessors below work from what the recording holds and not from the global
    // flag.
    f_.Golfing(true);
    f_.ReCreate_XML_header();
    g_Golf_Mode = false;
    f_.Close_File();
    cls_VideoFile_handler g;
    ASSERT_TRUE(g.Open_File(path_));
    // The last eight arguments are the distinct values 1 to 8, so p[7] reading 8 shows that none
    // of them shifted on the way through save and load.
    g.Save_Graph_object(4, 1, 2, 0x0000FF, 3, 4, true, 1, 2, 3, 4, 5, 6, 7, 8);
    int16_t type, layer, lt, lw, p[8];
    int32_t colour;
    bool filled = false;
    // Fills its arguments by reference, in the order Save_Graph_object takes them.
    g.Load_Graph_object(4, type, layer, colour, lt, lw, filled, p[0], p[1], p[2], p[3], p[4], p[5],
                        p[6], p[7]);
    EXPECT_EQ(colour, 0x0000FF);
    EXPECT_TRUE(filled);
    EXPECT_EQ(p[7], 8);
    EXPECT_EQ(g.Must_print(), "0,1,2,3,4,5");
    g.Set_Specific_Top_Frame(33);  // rewrites
    g.Update_Player_Comment(0, "good swing");
    g.Clear_Start_Frame();
    g.Close_File();
    // A third handler, opened after g was closed, so that these values can only come from the
    // file.
    cls_VideoFile_handler h;
    ASSERT_TRUE(h.Open_File(path_));
    EXPECT_EQ(h.Top_field(), 33);
    EXPECT_EQ(h.Player_Comment(), "good swing");
    EXPECT_EQ(h.header().Selection_start(1), 0);
    EXPECT_EQ(h.model_size_factor(), 0.0f);
}

}  // namespace
