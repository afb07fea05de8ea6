#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/globals.h"
#include "platform/form.h"
#include "platform/vb_error.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"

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
    void new_file(cls_VideoFile_handler& f, const std::string& p) {
        f.File_name(p);
        f.Create_File();
        f.Cropped_X(440);
        f.Cropped_Y(1080);
        f.Create_QX3_header();
    }

    // One capture segment of n frames with JPEGs of the given sizes.
    void segment(cls_VideoFile_handler& f, const std::vector<int32_t>& sizes, int32_t first_mill) {
        f.Open_qx3_for_Append();
        std::vector<uint8_t> jpeg(200000);
        int32_t smallest = INT32_MAX, largest = 0, counter = 0;
        for (int32_t size : sizes) {
            std::memset(jpeg.data(), static_cast<int>(counter + 1), static_cast<size_t>(size));
            f.Append_Compressed_RGB_Frame(36000000 + counter * 40, first_mill + counter * 40, 40, 80, size,
                                          jpeg.data(), counter + 1);
            smallest = std::min(smallest, size);
            largest = std::max(largest, size);
            ++counter;
        }
        f.JPG_Sizes(smallest, largest);
        f.Close_File();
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
        const auto head = qx3::parse_frame_head(reinterpret_cast<const uint8_t*>(bytes.data()) + off);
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

TEST_F(Qx3WriterTest, ThresholdZeroStillRecordsTheHeat) {
    cls_VideoFile_handler f;
    new_file(f, path());
    f.Set_JPG_Maxsize(0);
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
    EXPECT_EQ(read_file(path()).substr(12, 32000), before.substr(12, 32000)) << "old header text stays";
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

// Run in a child process by the kill test: appends frames until it is killed.
TEST(Qx3CrashChild, WriteUntilKilled) {
    const char* target = std::getenv("KW_CRASH_WRITER_FILE");
    if (!target) GTEST_SKIP() << "runs only as the kill test's child";
    cls_VideoFile_handler w;
    w.File_name(target);
    w.Open_qx3_for_Append();
    w.Set_JPG_Maxsize(1000);
    std::vector<uint8_t> jpeg(1000);
    for (int32_t n = 1;; ++n) {
        std::memset(jpeg.data(), n & 0xFF, jpeg.size());
        w.Append_Compressed_RGB_Frame(n, n * 40, 40, 80, 1000, jpeg.data(), n);
        if (n == 50) kw::test::write_file(std::string(target) + ".ready", "");
    }
}

TEST_F(Qx3WriterTest, RecordsWrittenBeforeAKillAreIntact) {
    cls_VideoFile_handler f;
    new_file(f, path());
    const std::string ready = path() + ".ready";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh process image: nothing of this one's threads or locks comes along.
        ::setenv("KW_CRASH_WRITER_FILE", path().c_str(), 1);
        ::execl("/proc/self/exe", "recording_tests", "--gtest_filter=Qx3CrashChild.*", nullptr);
        ::_exit(127);
    }
    for (int i = 0; i < 400 && !std::filesystem::exists(ready); ++i) ::usleep(50000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the writer never got going";
    const std::string bytes = read_file(path());
    const size_t whole = (bytes.size() - 32016) / 1058;
    ASSERT_GE(whole, 50u);
    for (size_t n = 1; n <= whole; ++n) {
        const auto off = static_cast<size_t>(qx3::sample_offset(static_cast<int>(n), 1058));
        const auto head = qx3::parse_frame_head(reinterpret_cast<const uint8_t*>(bytes.data()) + off);
        ASSERT_EQ(head.frame_counter, static_cast<int32_t>(n));
        ASSERT_EQ(static_cast<uint8_t>(bytes[off + 54 + 999]), n & 0xFF);
        ASSERT_EQ(bytes.substr(off + 1054, 4), "RGBF");
    }
}

}  // namespace
