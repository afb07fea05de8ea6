#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/error_report.h"
#include "core/globals.h"
#include "core/trace.h"
#include "platform/form.h"
#include "platform/vb_error.h"
#include "recording/live_recordings.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

using kw::test::read_file;
namespace qx3 = kw::qx3;

std::string le32(int32_t v) {
    std::string s(4, '\0');
    qx3::put_i32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

class Qx3WriterTest : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Kelpwave_Mode = true;
        g_JPG_Quality = 80;
    }

    std::string path(const char* name = "heat.qx3") const { return (temp_dir() / name).string(); }

    // New file as the capture window makes it: header only, file closed.
    void new_file(cls_VideoFile_handler& f, const std::string& p) { kw::test::new_recording(f, p); }
    // A room of 100 bytes opened for appending, with a record for each filler size.
    static void open_with_two_records(cls_VideoFile_handler& f, const std::vector<int32_t>& sizes) {
        f.Set_JPG_Maxsize(100);
        f.Open_qx3_for_Append();
        for (const auto& c : kw::test::filler_frames(sizes, 0))
            f.Append_Compressed_RGB_Frame(c.capture_local, c.capture_mill, 40, 80, 50,
                                          c.jpeg.data(), c.counter);
        f.JPG_Sizes(50, 50);
    }

    // One capture segment of frames with filler JPEGs of the given sizes.
    void segment(cls_VideoFile_handler& f, const std::vector<int32_t>& sizes, int32_t first_mill) {
        kw::test::capture_segment(f, kw::test::filler_frames(sizes, first_mill));
    }

    // The header of the recording at p as a new object reads it.
    struct Stored {
        int32_t frames = -1, segments = -1, sample_size = -1;
    };
    Stored stored(const std::string& p) {
        cls_VideoFile_handler r;
        r.File_name(p);
        r.Open_qx3_for_Append();
        Stored s{r.header().Frames_count(), r.header().Segments_count(),
                 r.header().RGB_Sample_Size()};
        r.Close_File();
        return s;
    }
};

TEST_F(Qx3WriterTest, NewFileIsTheHeaderBlockAlone) {
    cls_VideoFile_handler f;
    new_file(f, path());
    EXPECT_FALSE(f.File_open()) << "Create_QX3_header closes the file";
    const std::string bytes = read_file(path());
    ASSERT_EQ(bytes.size(), 32016u);
    const std::string text = f.header().XML_string();
    ASSERT_GT(text.size(), 100u);
    std::string expected = "QXZ3" + le32(32016) + le32(static_cast<int32_t>(text.size())) + text;
    expected.resize(32012, '\0');
    expected += "QXZX";
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(f.header().RGB_X(), 440);
    EXPECT_EQ(f.header().RGB_fourcc(), "IJL");
    EXPECT_EQ(f.header().Frames_no(), 0);
}

TEST_F(Qx3WriterTest, ThreeFramesLandAtTheirOffsetsAndTheCloseUpdatesTheHeader) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(41000);
    segment(f, {30000, 12000, 25000}, 500000);
    const std::string bytes = read_file(path());
    ASSERT_EQ(bytes.size(), 155190u);
    for (int n = 1; n <= 3; ++n) {
        const auto off = static_cast<size_t>(qx3::sample_offset(n, 41058));
        const auto head =
            qx3::parse_frame_head(reinterpret_cast<const uint8_t*>(bytes.data()) + off);
        EXPECT_EQ(head.start_tag, "RGBS");
        EXPECT_EQ(head.capture_mill, 500000 + (n - 1) * 40);
        EXPECT_EQ(head.capture_local, 36000000 + (n - 1) * 40);
        EXPECT_EQ(head.frame_counter, n);
        EXPECT_EQ(head.element_count, 41000);
        EXPECT_EQ(bytes.substr(off + 41054, 4), "RGBF");
    }
    // The short second JPEG keeps the first one's tail after it.
    EXPECT_EQ(bytes[qx3::sample_offset(2, 41058) + 54 + 12000], '\x01');

    cls_VideoFile_handler r;
    r.File_name(path());
    r.Open_qx3_for_Append();
    EXPECT_EQ(r.header().Frames_no(), 3);
    EXPECT_EQ(r.header().Segments_no(), 1);
    EXPECT_EQ(r.header().RGB_Sample_Size(), 41058);
    EXPECT_EQ(r.header().RGB_Compressed_buffer_Size(), 41000);
    EXPECT_EQ(r.header().RGB_Compressed_min_Size(), 12000);
    EXPECT_EQ(r.header().RGB_Compressed_max_Size(), 30000);
    r.Close_File();
}

TEST_F(Qx3WriterTest, SecondSegmentAddsAndKeepsTheRecordRoomOfTheFile) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(1000);
    segment(f, {900, 800}, 0);
    // A new heat start would pick another room; the file's records keep theirs.
    f.Set_JPG_Maxsize(5000);
    segment(f, {700}, 1000);
    EXPECT_EQ(read_file(path()).size(), 32016u + 3 * 1058u);
    cls_VideoFile_handler r;
    r.File_name(path());
    r.Open_qx3_for_Append();
    EXPECT_EQ(r.header().Frames_no(), 3);
    EXPECT_EQ(r.header().Segments_no(), 2);
    EXPECT_EQ(r.header().RGB_Sample_Size(), 1058);
    EXPECT_EQ(r.header().RGB_Compressed_min_Size(), 700);
    r.Close_File();
}

TEST_F(Qx3WriterTest, SingleRecordSegmentMeasuresNoLength) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(100);
    segment(f, {50}, 0);
    cls_VideoFile_handler r;
    r.File_name(path());
    r.Open_qx3_for_Append();
    EXPECT_EQ(r.header().Frames_no(), 1);
    EXPECT_EQ(r.header().RGB_Sample_Size(), 0);
    r.Close_File();
}

TEST_F(Qx3WriterTest, NextHeatTakesNoRecordLengthFromTheLastOne) {
    cls_VideoFile_handler f;
    new_file(f, path("heat1.qx3"));
    f.Set_JPG_Maxsize(1000);
    segment(f, {900, 800}, 0);
    // The next heat gets another room and its first capture holds a single frame.
    new_file(f, path("heat2.qx3"));
    f.Set_JPG_Maxsize(2000);
    segment(f, {1500}, 0);
    segment(f, {1400, 1300}, 1000);
    EXPECT_EQ(read_file(path("heat2.qx3")).size(), 32016u + 3 * 2058u);
    cls_VideoFile_handler r;
    r.File_name(path("heat2.qx3"));
    r.Open_qx3_for_Append();
    EXPECT_EQ(r.header().RGB_Sample_Size(), 2058);
    r.Close_File();
}

TEST_F(Qx3WriterTest, RecordRoomOfAFileWithOneUnmeasuredRecordIsKept) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(1000);
    segment(f, {900}, 0);  // no record length in the header yet
    // After a restart another object appends with another room.
    cls_VideoFile_handler g;
    g.File_name(path());
    g.Open_qx3_for_Append();
    g.Set_JPG_Maxsize(2000);
    segment(g, {800, 700}, 1000);
    EXPECT_EQ(read_file(path()).size(), 32016u + 3 * 1058u);
    cls_VideoFile_handler r;
    r.File_name(path());
    r.Open_qx3_for_Append();
    EXPECT_EQ(r.header().Frames_no(), 3);
    EXPECT_EQ(r.header().RGB_Sample_Size(), 1058);
    r.Close_File();
}

TEST_F(Qx3WriterTest, ReleasingAHandlerWhoseCloseFailsKeepsTheProgramRunning) {
    g_Error_Trapping = false;  // a development run passes errors on to the caller
    {
        cls_VideoFile_handler f;
        new_file(f, path());
        f.Open_qx3_for_Append();
        f.Set_JPG_Maxsize(100);
        std::vector<uint8_t> jpeg(50, 1);
        f.Append_Compressed_RGB_Frame(1, 2, 40, 80, 50, jpeg.data(), 1);
        std::string text = f.header().XML_string();
        const std::string count = "<num_frames>000</num_frames>";
        ASSERT_NE(text.find(count), std::string::npos);
        text.replace(text.find(count), count.size(), "<num_frames>abc</num_frames>");
        f.header().XML_string(text);
        EXPECT_THROW(f.Close_File(), platform::VbError);
    }  // released with its file still open
    EXPECT_EQ(read_file(path()).size(), 32016u + 158u) << "the record stays on disk";
}

TEST_F(Qx3WriterTest, HeaderBlockWithoutTextGetsNoOtherRecordingsHeader) {
    g_Error_Trapping = true;
    cls_VideoFile_handler f;
    new_file(f, path("heat1.qx3"));
    const std::string blank(32016, '\0');
    kw::test::write_file(path("heat2.qx3"), blank);
    f.File_name(path("heat2.qx3"));
    EXPECT_THROW(f.Open_qx3_for_Append(), platform::VbError);
    EXPECT_FALSE(f.header_writable());
    f.Write_XML_Header();
    f.Close_File();
    EXPECT_TRUE(read_file(path("heat2.qx3")) == blank)
        << "heat 1's header is not written over heat 2";
}

TEST_F(Qx3WriterTest, OversizeJpegIsRefusedCountedAndReported) {
    g_Error_Trapping = true;
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(100);
    f.Open_qx3_for_Append();
    std::vector<uint8_t> jpeg(300, 7);
    f.Append_Compressed_RGB_Frame(1, 2, 40, 80, 60, jpeg.data(), 1);
    f.Append_Compressed_RGB_Frame(1, 42, 40, 80, 300, jpeg.data(), 2);
    f.Append_Compressed_RGB_Frame(1, 82, 40, 80, 300, jpeg.data(), 3);
    f.Append_Compressed_RGB_Frame(1, 122, 40, 80, 60, jpeg.data(), 4);
    EXPECT_EQ(f.frames_refused(), 2);
    EXPECT_EQ(f.frames_appended(), 2);
    EXPECT_TRUE(platform::forms::IsLoaded("QXZ_error_form")) << "the first refusal is reported";
    f.JPG_Sizes(60, 60);
    f.Close_File();
    EXPECT_EQ(read_file(path()).size(), 32016u + 2 * 158u);
}

// A threshold of 0 is a JPEG compression problem: said, and the room kept. The station
// never asks for it: a heat started before the capture object has a threshold gets a
// byte a pixel of the crop, so its frames are kept.
TEST_F(Qx3WriterTest, ThresholdZeroIsAProblemTheStationNeverAsksFor) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(5000);
    dialogs.answer_msgbox();
    f.Set_JPG_Maxsize(0);
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"JPG compression problem, please restart program!"});
    EXPECT_EQ(f.record_room(), 5000);
    EXPECT_EQ(f.RGB_Compressed_buffer_Size(), 5000);
    EXPECT_EQ(f.record_room_for(7000), 7000);
    EXPECT_EQ(f.record_room_for(0), 440 * 1080);
    f.Set_JPG_Maxsize(f.record_room_for(0));
    EXPECT_EQ(f.record_room(), 440 * 1080);
    segment(f, {40000, 41000}, 0);
    cls_VideoFile_handler r;
    r.File_name(path());
    r.Open_qx3_for_Append();
    EXPECT_EQ(r.header().Frames_no(), 2);
    r.Close_File();
}

TEST_F(Qx3WriterTest, HeaderTooLongForTheBlockKeepsTheOldOne) {
    g_Error_Trapping = true;
    cls_VideoFile_handler f;
    new_file(f, path());
    const std::string before = read_file(path());
    f.header().File_comment1(std::string(33000, 'c'));
    f.Write_XML_Header();
    f.Close_File();
    EXPECT_EQ(read_file(path()).substr(0, 12), before.substr(0, 12));
    EXPECT_EQ(read_file(path()).substr(12, 32000), before.substr(12, 32000))
        << "old header text stays";
    EXPECT_TRUE(platform::forms::IsLoaded("QXZ_error_form"));
}

TEST_F(Qx3WriterTest, HeaderThatDidNotLoadIsNeverWrittenBack) {
    g_Error_Trapping = true;
    cls_VideoFile_handler f;
    new_file(f, path());
    // Damage the stored text so it no longer parses.
    std::string bytes = read_file(path());
    bytes[12] = '#';
    bytes[13] = '<';
    kw::test::write_file(path(), bytes);
    cls_VideoFile_handler r;
    r.File_name(path());
    r.Open_qx3_for_Append();
    EXPECT_FALSE(r.header_writable());
    r.Write_XML_Header();
    r.Close_File();
    EXPECT_EQ(read_file(path()), bytes);
}

TEST_F(Qx3WriterTest, UpperCaseSuffixIsAQx3Recording) {
    cls_VideoFile_handler f;
    new_file(f, path("HEAT.QX3"));
    EXPECT_EQ(f.file_suffix(), "QX3");
    EXPECT_TRUE(f.Has_XML_header());
    f.Set_JPG_Maxsize(100);
    segment(f, {10, 20}, 0);
    cls_VideoFile_handler r;
    r.File_name(path("HEAT.QX3"));
    r.Open_qx3_for_Append();
    EXPECT_EQ(r.header().Frames_no(), 2) << "the close step ran for the upper-case suffix";
    r.Close_File();
    // The opener by format sets up only the suffix as written: ".QX3" is not opened
    // there, while the replay window's own opening reads it.
    cls_VideoFile_handler o;
    EXPECT_FALSE(o.Open_File(path("HEAT.QX3")));
    EXPECT_FALSE(o.File_open());
    o.File_name(path("HEAT.QX3"));
    ASSERT_TRUE(o.Open_RGB_File());
    EXPECT_EQ(o.Num_Frames(), 2);
    o.Close_File();
}

TEST_F(Qx3WriterTest, CountsPast32767AreKept) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.header().Frames_count(32767);
    f.Write_XML_Header();
    f.Close_File();
    f.Set_JPG_Maxsize(10);
    segment(f, {5, 5}, 0);
    cls_VideoFile_handler r;
    r.File_name(path());
    r.Open_qx3_for_Append();
    EXPECT_EQ(r.header().Frames_count(), 32769);
    r.Close_File();
}

// The count of lowered qualities wrapped at 16 bits (32760 + 10 gave -32766); a long heat
// reaches the end of its 16 bits at a capture end, which no report may stop: the count is
// held at the field's end, as the capture object holds its own.
TEST_F(Qx3WriterTest, ReducedQualityCountIsHeldAtThe16BitEnds) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Add_Reduced_Quality_num(32760);
    g_Error_Trapping = true;
    f.Add_Reduced_Quality_num(10);
    EXPECT_EQ(f.header().JPG_Reduced_Qual_num(), INT16_MAX);
    f.Add_Reduced_Quality_num(INT16_MAX);
    EXPECT_EQ(f.header().JPG_Reduced_Qual_num(), INT16_MAX);
    EXPECT_EQ(platform::forms::find("QXZ_error_form"), nullptr) << "no report";
    g_Error_Trapping = false;  // a development run would stop at one
    f.Add_Reduced_Quality_num(-32767);
    f.Add_Reduced_Quality_num(INT16_MIN);
    EXPECT_NO_THROW(f.Add_Reduced_Quality_num(-1));
    EXPECT_EQ(f.header().JPG_Reduced_Qual_num(), INT16_MIN);
}

// "Set rotated" on a recording of this program, which holds no stream header (error 91
// before): the header's own turn flag, which the next opening takes, both ways.
TEST_F(Qx3WriterTest, SetRotatedWritesTheRecordingsOwnFlag) {
    {
        cls_VideoFile_handler f;
        new_file(f, path());
        f.Set_JPG_Maxsize(10);
        segment(f, {5, 5}, 0);
    }
    for (const bool turned : {true, false}) {
        SCOPED_TRACE(turned);
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        EXPECT_NO_THROW(f.rotated(turned));
        f.Close_File();
        cls_VideoFile_handler r;
        r.File_name(path());
        ASSERT_TRUE(r.Open_RGB_File());
        EXPECT_EQ(r.header().RGB_Rotated(), turned);
        EXPECT_EQ(r.Num_Frames(), 2);
        r.Close_File();
    }
}

TEST_F(Qx3WriterTest, FailedCloseLeavesTheHeaderAndTheSegmentAsTheyWere) {
    g_Error_Trapping = true;
    cls_VideoFile_handler f;
    new_file(f, path());
    open_with_two_records(f, {50, 60});
    // A header that no longer fits its block makes the header write fail.
    f.header().File_comment1(std::string(33000, 'c'));
    f.Close_File();
    EXPECT_TRUE(f.File_open()) << "a failed close keeps the file open";
    EXPECT_EQ(f.frames_appended(), 2);
    EXPECT_EQ(f.header().Frames_count(), 0) << "the segment is not counted yet";
    EXPECT_EQ(f.header().Segments_count(), 0);
    f.header().File_comment1("");
    f.Close_File();
    EXPECT_FALSE(f.File_open());
    const Stored s = stored(path());
    EXPECT_EQ(s.frames, 2);
    EXPECT_EQ(s.segments, 1);
    EXPECT_EQ(s.sample_size, 158);
}

TEST_F(Qx3WriterTest, HeaderNotBuiltOrLoadedHereIsNeverWritten) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(100);
    segment(f, {50, 50}, 0);
    const std::string before = read_file(path());

    // Opened without reading its header: the object's header is empty.
    cls_VideoFile_handler g;
    g.File_name(path());
    g.Open_File_Clean();
    EXPECT_THROW(g.Write_QX3_header(), platform::VbError);
    EXPECT_THROW(g.Set_Frames_no(5), platform::VbError);
    g.Close_File();

    // A header loaded from another recording is not this one's.
    cls_VideoFile_handler h;
    new_file(h, path("other.qx3"));
    h.File_name(path());
    h.Open_File_Clean();
    EXPECT_THROW(h.Write_QX3_header(), platform::VbError);
    g_Error_Trapping = true;
    h.Write_XML_Header();
    EXPECT_TRUE(platform::forms::IsLoaded("QXZ_error_form")) << "the refusal is reported";
    h.Close_File();
    EXPECT_TRUE(read_file(path()) == before) << "the stored header stays";
}

TEST_F(Qx3WriterTest, OpeningTheNextFileClosesTheOpenOneByItsOwnFormat) {
    g_Error_Trapping = true;
    cls_VideoFile_handler f;
    new_file(f, path());
    open_with_two_records(f, {50, 50});
    // The next name has another suffix; the open recording still gets its counts.
    f.File_name(path("clip.dv"));
    EXPECT_FALSE(f.Open_RGB_File());
    EXPECT_FALSE(f.File_open());
    EXPECT_EQ(stored(path()).frames, 2);
}

TEST_F(Qx3WriterTest, NewRecordingUnderAnOldNameStartsEmpty) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(100);
    segment(f, std::vector<int32_t>(20, 50), 0);
    cls_VideoFile_handler g;
    new_file(g, path());
    g.Set_JPG_Maxsize(100);
    segment(g, {50, 50}, 0);
    EXPECT_EQ(read_file(path()).size(), 32016u + 2 * 158u);
    cls_VideoFile_handler r;
    ASSERT_TRUE(r.Open_File(path()));
    EXPECT_EQ(r.Num_Frames(), 2);
}

TEST_F(Qx3WriterTest, SegmentAfterAHalfWrittenRecordStartsAtTheRecordBoundary) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(100);
    segment(f, {50, 50}, 0);
    // A kill in the middle of the third record's write.
    kw::test::write_file(path(), read_file(path()) + std::string(70, '\x03'));
    segment(f, {40, 40, 40}, 1000);
    EXPECT_EQ(read_file(path()).size(), 32016u + 5 * 158u);
    EXPECT_NE(read_file(kw::event_log_path()).find("Partial frame record of 70 bytes cut off"),
              std::string::npos);
    cls_VideoFile_handler r;
    ASSERT_TRUE(r.Open_File(path()));
    EXPECT_EQ(r.Num_Frames(), 5);
    for (int32_t n = 3; n <= 5; ++n) {
        r.Read_RGB_sample(n, false);
        EXPECT_FALSE(r.sample_damaged()) << n;
        EXPECT_EQ(r.QX3_Capture_mill(), 1000 + (n - 3) * 40) << n;
        EXPECT_EQ(r.Capture_HDMI_events(), n - 2) << n;
    }
}

TEST_F(Qx3WriterTest, EveryCloseEndsTheSegmentsRefusedFrames) {
    g_Error_Trapping = true;
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(100);
    f.Open_qx3_for_Append();
    std::vector<uint8_t> jpeg(300, 7);
    f.Append_Compressed_RGB_Frame(1, 2, 40, 80, 300, jpeg.data(), 1);
    EXPECT_EQ(f.frames_refused(), 1);
    f.JPG_Sizes(0, 0);
    f.Close_File();
    EXPECT_EQ(f.frames_refused(), 0) << "a segment without a record is a segment too";
    EXPECT_NE(read_file(kw::event_log_path()).find("Frames not recorded"), std::string::npos);
}

TEST_F(Qx3WriterTest, TopDelimiterGetAnswersTheOpenRecordings) {
    cls_VideoFile_handler f;
    f.RGB_Topdelim_Y(37);
    new_file(f, path());
    cls_VideoFile_handler r;
    r.File_name(path());
    ASSERT_TRUE(r.Open_RGB_File());
    r.RGB_Topdelim_Y(5);  // for the next new header only
    EXPECT_EQ(r.RGB_Topdelim_Y(), 37);
}

// --- records written before a kill -----------------------------------------------------

constexpr int32_t kCrashRoom = 1000;

// Frame n of the crash writer: its JPEG size and bytes, the same in writer and checker.
int32_t crash_jpeg_size(int32_t n) {
    return 200 + (n * 37) % 800;
}

// Run in a child process by the kill test: appends frames until it is killed, telling
// the parent each frame whose append returned. KW_CRASH_MODE "stop:k" stops after k
// records; "close" closes and reopens after every record; otherwise it runs on.
TEST(Qx3CrashChild, WriteUntilKilled) {
    const char* target = std::getenv("KW_CRASH_WRITER_FILE");
    if (!target) GTEST_SKIP() << "runs only as the kill test's child";
    const int report = std::atoi(std::getenv("KW_CRASH_REPORT_FD"));
    const std::string mode = std::getenv("KW_CRASH_MODE");
    const int stop_after = mode.rfind("stop:", 0) == 0 ? std::atoi(mode.c_str() + 5) : -1;
    cls_VideoFile_handler w;
    w.File_name(target);
    w.Open_qx3_for_Append();
    w.Set_JPG_Maxsize(kCrashRoom);
    std::vector<uint8_t> jpeg(kCrashRoom);
    for (int32_t n = 1;; ++n) {
        std::memset(jpeg.data(), n & 0xFF, jpeg.size());
        const int32_t before = w.frames_appended();
        w.Append_Compressed_RGB_Frame(n, n * 40, 40, 80, crash_jpeg_size(n), jpeg.data(), n);
        if (w.frames_appended() != before + 1) ::_exit(3);
        if (::write(report, &n, sizeof n) != sizeof n) ::_exit(4);
        if (n == stop_after) {
            for (;;) ::pause();
        }
        if (mode == "close") {
            w.JPG_Sizes(crash_jpeg_size(n), crash_jpeg_size(n));
            w.Close_File();
            w.Open_qx3_for_Append();
        }
    }
}

TEST_F(Qx3WriterTest, RecordsWrittenBeforeAKillAreIntactAndRead) {
    g_Error_Trapping = true;
    const unsigned seed = static_cast<unsigned>(::time(nullptr));
    std::srand(seed);
    struct Case {
        std::string mode;
        int wait_reports;  // kill once this many records are reported
        int extra_us;      // then after this long
    };
    const Case cases[] = {{"stop:1", 1, 0},
                          {"stop:2", 2, 0},
                          {"stop:3", 3, 0},
                          {"close", 3, std::rand() % 20000},
                          {"close", 1 + std::rand() % 5, std::rand() % 5000},
                          {"run", 1 + std::rand() % 40, std::rand() % 3000}};
    int index = 0;
    for (const Case& c : cases) {
        const std::string p = path(("kill" + std::to_string(index++) + ".qx3").c_str());
        SCOPED_TRACE(c.mode + " after " + std::to_string(c.wait_reports) + " + " +
                     std::to_string(c.extra_us) + " us, seed " + std::to_string(seed));
        {
            cls_VideoFile_handler f;
            new_file(f, p);
        }
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A fresh process image: nothing of this one's threads or locks comes along.
            ::close(pipe_fds[0]);
            ::setenv("KW_CRASH_WRITER_FILE", p.c_str(), 1);
            ::setenv("KW_CRASH_REPORT_FD", std::to_string(pipe_fds[1]).c_str(), 1);
            ::setenv("KW_CRASH_MODE", c.mode.c_str(), 1);
            ::execl("/proc/self/exe", "recording_tests", "--gtest_filter=Qx3CrashChild.*", nullptr);
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        int32_t reported = 0, n = 0;
        while (reported < c.wait_reports && ::read(pipe_fds[0], &n, sizeof n) == sizeof n)
            reported = n;
        ::usleep(static_cast<useconds_t>(c.extra_us));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        while (::read(pipe_fds[0], &n, sizeof n) == sizeof n) reported = n;
        ::close(pipe_fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
        ASSERT_GE(reported, c.wait_reports);

        // Every record the writer reported is on disk as it was built, byte for byte.
        const std::string bytes = read_file(p);
        const auto size = static_cast<size_t>(58 + kCrashRoom);
        const size_t whole = (bytes.size() - 32016) / size;
        ASSERT_GE(whole, static_cast<size_t>(reported));
        ASSERT_LE(whole, static_cast<size_t>(reported) + 1) << "one record written, not told";
        qx3::FrameRecord model;
        model.set_room(kCrashRoom);
        std::vector<uint8_t> jpeg(kCrashRoom);
        for (size_t i = 1; i <= whole; ++i) {
            const auto k = static_cast<int32_t>(i);
            std::memset(jpeg.data(), k & 0xFF, jpeg.size());
            ASSERT_TRUE(model.copy_jpeg(jpeg.data(), static_cast<size_t>(crash_jpeg_size(k))));
            model.set_head(k * 40, 40, k, 80, crash_jpeg_size(k), k);
            const std::string expected(reinterpret_cast<const char*>(model.data()), model.size());
            ASSERT_TRUE(bytes.compare(32016 + (i - 1) * size, size, expected) == 0)
                << "record " << i;
        }

        // The reader shows every whole record as its frame.
        cls_VideoFile_handler r;
        ASSERT_TRUE(r.Open_File(p));
        EXPECT_EQ(r.Num_Frames(), static_cast<int32_t>(whole));
        for (int32_t k = 1; k <= static_cast<int32_t>(whole); ++k) {
            r.Read_RGB_sample(k, false);
            EXPECT_FALSE(r.sample_damaged()) << k;
            EXPECT_EQ(r.QX3_Capture_mill(), k * 40) << k;
            EXPECT_EQ(r.Capture_HDMI_events(), k) << k;
        }
        EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form"));
    }
}

}  // namespace

namespace {

// Run in a child process by the exit test: the shared file object captures into a
// recording while the program ends.
TEST(Qx3ExitChild, EndWhileCapturing) {
    const char* target = std::getenv("KW_EXIT_CAPTURE_FILE");
    if (!target) GTEST_SKIP() << "runs only as the exit test's child";
    obj_QX3_Player = std::make_shared<cls_VideoFile_handler>();
    kw::test::new_recording(*obj_QX3_Player, target);
    obj_QX3_Player->File_name(target);
    obj_QX3_Player->Open_qx3_for_Append();
    obj_QX3_Player->Capturing(true);
    ASSERT_EQ(kw::rec::capture_writer(target), obj_QX3_Player.get());
}

// The shared file object outlives main: at the program's end it still finds what it
// releases (its capture registration, its header counts), with no read of freed memory
// and no leak under the sanitizers.
TEST_F(Qx3WriterTest, AProgramEndingWhileCapturingReadsNothingFreed) {
    const std::string p = path();
    const std::string log = (temp_dir() / "child.txt").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh process image: nothing of this one's threads or locks comes along.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        ::setenv("KW_EXIT_CAPTURE_FILE", p.c_str(), 1);
        ::execl("/proc/self/exe", "recording_tests", "--gtest_filter=Qx3ExitChild.*", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string out = read_file(log);
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
}

}  // namespace
