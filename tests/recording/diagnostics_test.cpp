/*
 * Checks the text reports, the speed tests and the string dump that a recording handler offers for
 * diagnosis. Recordings are written into the test's own folder, or taken from the DV test data,
 * then opened by a fresh handler whose report is compared line by line or searched for its parts.
 * Sizes are chosen so that the expected figures can be worked out by hand. The global data folder
 * is shared state: it is pointed at the temporary folder before each test, because the string dump
 * is looked for there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/globals.h"
#include "platform/vb_error.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

namespace fs = std::filesystem;

class RecordingDiagnostics : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Data_Folder = temp_dir().string();
    }
    std::string path(const char* name) const { return (temp_dir() / name).string(); }

    // One frame of 440 x 1080 whose record fills the file to exactly 1048576 bytes.
    std::string one_megabyte_recording(bool rotated) {
        // The room is what is left of 1048576 bytes after the header block and one record's
        // overhead. With the 32016 and 58 bytes that the buffered path tests count with, that is
        // 1016502. A change to either size moves the room, not the file size, so the expected
        // report stays valid.
        const std::string p = path("Heat3_one.qx3");
        kw::test::RecordingSpec spec;
        spec.frames = 1;
        spec.rotated = rotated;
        spec.room = 1048576 - static_cast<int32_t>(kw::qx3::kHeaderBlockSize) -
                    static_cast<int32_t>(kw::qx3::kRecordOverhead);
        kw::test::make_recording(p, spec);
        EXPECT_EQ(fs::file_size(p), 1048576u);
        return p;
    }
};

// Splits at CR LF and keeps what follows the last one, even when it is empty. A report ending in a
// line end would therefore give one element more, which is how the count of 22 notices it. At the
// last piece the length is huge, and substr cuts it to the text's end.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const auto at = text.find("\r\n", from);
        out.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return out;
        from = at + 2;
    }
}

TEST_F(RecordingDiagnostics, CurrentFormatReportOfAOneMegabyteRecording) {
    for (bool rotated : {false, true}) {
        SCOPED_TRACE(rotated);
        const std::string p = one_megabyte_recording(rotated);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(p));
        const auto l = lines(f.QX3_Properties());
        ASSERT_EQ(l.size(), 22u) << "no line end after the last line";
        EXPECT_EQ(l[0], "File size: 1 MB");
        EXPECT_EQ(l[1], "Average frame size : 1024 kB");
        // A raw picture takes 440 * 1080 * 3 = 1425600 bytes, and 1048576 is 73.55 percent of
        // that; the expected 73 is the figure with its fraction cut off, not rounded.
        EXPECT_EQ(l[2], "Average compression ratio : 73%");
        EXPECT_EQ(l[3], "Frames : 1");
        EXPECT_EQ(l[4], "Segments : 1");
        EXPECT_EQ(l[5], rotated ? "Rotated : True" : "Rotated : False");
        EXPECT_EQ(l[6], "Marathon : n");
        EXPECT_EQ(l[7], rotated ? "Dimensions : 1080*440 Rotated" : "Dimensions : 440*1080");
        EXPECT_EQ(l[10].rfind("Base Quality : ", 0), 0u);
        EXPECT_EQ(l[21].rfind("Comment : ", 0), 0u);
    }
}

TEST_F(RecordingDiagnostics, CurrentFormatReportWithoutAFileOrWithoutFrames) {
    cls_VideoFile_handler none;
    EXPECT_EQ(none.QX3_Properties(), "");

    // A recording with its header only: nothing to divide by, error 11 to the caller.
    const std::string p = path("empty.qx3");
    cls_VideoFile_handler writer;
    kw::test::new_recording(writer, p);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(p));
    try {
        f.QX3_Properties();
        FAIL() << "no error";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 11);
    }
}

TEST_F(RecordingDiagnostics, ReportForEveryFormatChosenBySuffix) {
    // QX3: no head; the block ends without a line end and the header tail follows.
    const std::string p = one_megabyte_recording(false);
    cls_VideoFile_handler q;
    ASSERT_TRUE(q.Open_File(p));
    const std::string qx3 = q.Property_String();
    EXPECT_EQ(qx3.rfind("File_size: 1 MB\r\nProgressive : True\r\nFrames : 1\r\n", 0), 0u) << qx3;
    EXPECT_EQ(qx3.find("File name : "), std::string::npos);
    EXPECT_NE(qx3.find("Phidget serial  : "), std::string::npos);
    // The first line end after the comment must be the same one as the first after the selection
    // text; a line end between the two would make the positions differ.
    const auto comment = qx3.find("Comment : ");
    const auto selection = qx3.find("Selection start/end = ");
    ASSERT_NE(selection, std::string::npos);
    EXPECT_EQ(qx3.find("\r\n", comment), selection + qx3.substr(selection).find("\r\n"))
        << "the comment runs into the selection line";
    EXPECT_NE(qx3.find("Special application =  None\r\n"), std::string::npos) << qx3;

    // SDV: the two head lines only.
    cls_VideoFile_handler s;
    // Only the name is set and nothing is opened, so the suffix alone picks the report and the
    // size reads 0.
    s.File_name(path("camera.sdv"));
    EXPECT_EQ(s.Property_String(),
              "File name : " + path("camera.sdv") + "\r\nFile size= 0 mByte\r\n");

    // Raw DV.
    cls_VideoFile_handler d;
    ASSERT_TRUE(d.Open_File(data_file("testsrc_pal.dv").string()));
    const std::string dv = d.Property_String();
    EXPECT_NE(dv.find("\r\nNum frames = " + std::to_string(d.Num_Frames()) + "\r\n"),
              std::string::npos)
        << dv;
    EXPECT_NE(dv.find("Dimensions w*h = 720 * 576\r\nNTSC: False\r\nClip length = "),
              std::string::npos)
        << dv;
    EXPECT_EQ(dv.find("Selection start/end"), std::string::npos) << "raw DV has no header";
}

TEST_F(RecordingDiagnostics, SpeedTestsRunOnTheirOwnPicturesAndHoldNoResults) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(data_file("testsrc_pal.dv").string()));
    f.Bench_Prepare();
    f.Benchmark_Decomp_Once();
    EXPECT_TRUE(f.Bench_Last_Draw_Result()) << "the recording's first frame decodes";
    f.Benchmark_Deint_Once();
    f.Benchmark_Rotate_Once();
    const int32_t results[] = {f.Bench_rotate(),    f.Bench_rotate_asm(), f.Bench_deint(),
                               f.Bench_decomp(),    f.Bench_mirror(),     f.Bench_draw_to_picture(),
                               f.Bench_draw_to_DC()};
    for (int32_t r : results) EXPECT_EQ(r, 0);

    // Without a DV recording the sample is empty: the test runs and says it decoded nothing.
    cls_VideoFile_handler none;
    none.Benchmark_Decomp_Once();
    EXPECT_FALSE(none.Bench_Last_Draw_Result());
    none.Benchmark_Rotate_Once();

    // The file read test reads only what the file holds, however short it is.
    dialogs.answer_msgbox();
    // The reply is queued before the call because the read test ends in a message box.
    f.benchmark_getfile();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].prompt.rfind("Get time = ", 0), 0u);
}

TEST_F(RecordingDiagnostics, StringDumpReplacesTheEarlierDumpWhole) {
    cls_VideoFile_handler f;
    // The second text is shorter on purpose: writing over the old file without cutting it would
    // leave the first dump's tail behind.
    f.Dump_XML_String("<a>a long first dump</a>");
    f.Dump_XML_String("<b/>");
    EXPECT_EQ(kw::test::read_file(fs::path(g_Data_Folder) / "dumpxml.xml"), "<b/>");
}

}  // namespace
