// Reading recordings written byte by byte from the file layout (not by our writer):
// opening, samples, field pictures, times, and the damaged files a reader meets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/form.h"
#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

using kw::test::read_file;
using kw::test::write_file;
namespace gdi = platform::gdi;

constexpr int32_t kRoom = 4000;          // N of the hand-made files
constexpr int32_t kRecord = 58 + kRoom;  // S

void put16(std::string& s, int16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& s, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) s += static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The 32016-byte header block around a header text.
std::string header_block(const std::string& text, int32_t stored_length = -1) {
    std::string b = "QXZ3";
    put32(b, 32016);
    put32(b, stored_length >= 0 ? stored_length : static_cast<int32_t>(text.size()));
    b += text;
    b.resize(32012, '\0');
    return b + "QXZX";
}

struct Frame {
    int32_t capture_mill = 0;
    std::string jpeg;        // the JPEG bytes (may be damaged)
    int32_t jpeg_size = -1;  // -1: the JPEG's length
    int32_t element_count = kRoom;
    int32_t counter = 0;
};

std::string frame_record(const Frame& f) {
    std::string r = "RGBS";
    put16(r, 0);
    put16(r, 0);
    put32(r, f.capture_mill);
    put32(r, 40);                         // Capture_Delta
    put32(r, 36000000 + f.capture_mill);  // Capture_Local
    put32(r, 0);
    put32(r, 80);  // quality
    put16(r, 0);
    put16(r, 0);
    put32(r, f.jpeg_size >= 0 ? f.jpeg_size : static_cast<int32_t>(f.jpeg.size()));
    put32(r, f.counter);
    r += "RGBE";
    put16(r, 1);
    put32(r, f.element_count);
    put32(r, 1);
    std::string data = f.jpeg;
    data.resize(kRoom, '\0');
    return r + data + "RGBF";
}

// A 64 x 48 JPEG in one colour; the field then shows that colour throughout.
std::string solid_jpeg(int r, int g, int b) {
    cDIBSection pic;
    pic.Create(64, 48);
    pic.Fill_with_RGB(gdi::RGB(r, g, b));
    std::vector<uint8_t> out(kRoom);
    const kw::JpegResult res = kw::shared_jpeg_codec().encode(pic, out.data(), kRoom, 90);
    EXPECT_TRUE(res) << res.text;
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(res.size));
}

bool near_colour(uint32_t c, int r, int g, int b) {
    return std::abs(gdi::red_of(c) - r) < 12 && std::abs(gdi::green_of(c) - g) < 12 &&
           std::abs(gdi::blue_of(c) - b) < 12;
}

class Qx3ReaderTest : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Kelpwave_Mode = true;
        red_ = solid_jpeg(255, 0, 0);
        green_ = solid_jpeg(0, 255, 0);
        blue_ = solid_jpeg(0, 0, 255);
    }

    std::string header_text(int32_t frames, bool interlaced = true, int32_t sample = kRecord,
                            bool rotated = false) const {
        std::string t = read_file(data_file("hand_header.xml"));
        t = replace_all(t, "@FRAMES@", std::to_string(frames));
        t = replace_all(t, "@INTERLACED@", interlaced ? "True" : "False");
        t = replace_all(t, "@ROTATED@", rotated ? "t" : "f");
        return replace_all(t, "@SAMPLE@", std::to_string(sample));
    }

    std::string write(const std::string& name, const std::string& header,
                      const std::vector<Frame>& frames) const {
        std::string bytes = header_block(header);
        for (const Frame& f : frames) bytes += frame_record(f);
        const std::string p = (temp_dir() / name).string();
        write_file(p, bytes);
        return p;
    }

    // The header block and as many blank records as it counts.
    std::string blank_records(const std::string& name, const std::string& header,
                              int32_t records) const {
        const std::string p = (temp_dir() / name).string();
        write_file(p, header_block(header) + std::string(size_t(records) * kRecord, '\0'));
        return p;
    }

    // Three frames: red, green, blue, 40 ms apart from 123456 on the tick.
    std::string three_frames(const std::string& name = "heat.qx3", int32_t header_frames = 3,
                             bool interlaced = true) const {
        return write(name, header_text(header_frames, interlaced),
                     {{123456, red_, -1, kRoom, 1},
                      {123496, green_, -1, kRoom, 2},
                      {123536, blue_, -1, kRoom, 3}});
    }

    std::string red_, green_, blue_;
};

TEST_F(Qx3ReaderTest, HandWrittenRecordingOpensAndShowsEachFieldWithItsTime) {
    const std::string p = three_frames();
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(p));
    EXPECT_TRUE(f.File_open());
    EXPECT_FALSE(f.Read_only());
    EXPECT_EQ(f.Num_Frames(), 3);
    EXPECT_EQ(f.Num_fields(), 6);
    EXPECT_EQ(f.QX3_Num_fields(), 6);
    EXPECT_EQ(f.mill_per_frame(), 40);
    EXPECT_EQ(f.Clip_length(), 120);
    EXPECT_EQ(f.Width(), 64);
    EXPECT_EQ(f.Height(), 48);
    EXPECT_EQ(f.held_sample(), 3) << "opening reads samples 1, 2 and the last";
    EXPECT_FALSE(f.held_sample_decoded());
    EXPECT_EQ(f.RGB_startmill(), 100000);

    platform::PictureBox box("Picture_large");
    box.set_image_size(128, 96);
    struct Case {
        int32_t field, frame, field_to_show, heat_time, r, g, b;
    };
    // 123456 -> 123430 on the grid; 123496 -> 123470; 123536 -> 123510.
    const Case cases[] = {{1, 1, 1, 23430, 255, 0, 0}, {2, 1, 2, 23450, 255, 0, 0},
                          {3, 2, 1, 23470, 0, 255, 0}, {4, 2, 2, 23490, 0, 255, 0},
                          {5, 3, 1, 23510, 0, 0, 255}, {6, 3, 2, 23530, 0, 0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        f.Draw_RGB_Field(c.field, box);
        EXPECT_EQ(f.QX3_Displayed_Frame(), c.frame);
        EXPECT_EQ(f.QX3_Displayed_Field(), c.field_to_show);
        EXPECT_EQ(f.RGB_TimeStamp(), c.heat_time);
        EXPECT_EQ(f.QX3_Capture_Delta(), 40);
        EXPECT_EQ(f.Capture_HDMI_events(), c.frame);
        EXPECT_TRUE(near_colour(f.Get_Field_Pixel(32, 24), c.r, c.g, c.b));
        EXPECT_TRUE(near_colour(gdi::GetPixel(box.hDC(), 100, 80), c.r, c.g, c.b))
            << "stretched over the box";
        EXPECT_EQ(f.Effective_time(), (c.field - 1) * 20);
    }
    EXPECT_FALSE(g_Sample_Read_Failed);
}

TEST_F(Qx3ReaderTest, CaptureTimesGoOnTheFortyMillisecondGrid) {
    const int32_t mills[] = {1000, 1019, 1020, 1060, 1100, 123456};
    const int32_t grid[] = {990, 990, 1030, 1030, 1110, 123430};
    std::vector<Frame> frames;
    for (int32_t m : mills) frames.push_back({m, red_, -1, kRoom, 0});
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(write("grid.qx3", header_text(6), frames)));
    for (int i = 0; i < 6; ++i) {
        f.Read_RGB_sample(i + 1, false);
        EXPECT_EQ(f.rounded_frame_time(), grid[i]) << mills[i];
    }
    // The tick wraps, and its grid with it.
    EXPECT_EQ(kw::grid_time(INT32_MIN + 8), INT32_MAX - 1);
}

TEST_F(Qx3ReaderTest, TimingConversionsOfLongRecordings) {
    // 250 frames counted by the header, their records blank: the conversions read none.
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(blank_records("long.qx3", header_text(250), 250)));
    EXPECT_EQ(f.Num_fields(), 500);
    EXPECT_EQ(f.Clip_length(), 10000);
    EXPECT_EQ(f.Seconds(), 10);
    struct {
        float ms;
        int32_t field;
    } synch[] = {{0, 1}, {10, 2}, {20, 2}, {30, 2}, {50, 4}};
    for (const auto& s : synch) EXPECT_EQ(f.Synch_time(s.ms), s.field) << s.ms;
    EXPECT_EQ(f.Synch_percentage(50), 250);
    EXPECT_EQ(f.Synch_percentage(37), 185);
    f.Video_Offset(5);
    EXPECT_EQ(f.Synch_model(-10), 1);
    EXPECT_EQ(f.Synch_model(1000), 250);
    EXPECT_EQ(f.xTime_stamp(), 0);

    cls_VideoFile_handler g;
    ASSERT_TRUE(g.Open_File(blank_records("s262.qx3", header_text(262), 262)));
    EXPECT_EQ(g.Seconds(), 10);
    ASSERT_TRUE(g.Open_File(blank_records("s263.qx3", header_text(263), 263)));
    EXPECT_EQ(g.Seconds(), 11);
}

TEST_F(Qx3ReaderTest, ProgressiveRecordingSetsItsOwnPeriodsOnEveryOpen) {
    kw::test::set_run_mode(kw::test::RunMode::development);  // written for that run
    // A fresh object had no period to carry over: the conversions must still work.
    cls_VideoFile_handler f;
    EXPECT_THROW(f.Open_RGB_File(), platform::VbError) << "no file name yet";
    f.File_name(blank_records("prog.qx3", header_text(250, false), 250));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Num_fields(), 250);
    EXPECT_EQ(f.QX3_Num_fields(), 500);
    EXPECT_EQ(f.mill_per_frame(), 20);
    EXPECT_EQ(f.field_period(), 20);
    EXPECT_EQ(f.Synch_time(40), 3);
}

TEST_F(Qx3ReaderTest, RecordingsOverSixteenThousandFramesOpen) {
    const int32_t frames = 20000;
    const std::string p = (temp_dir() / "big.qx3").string();
    {
        std::ofstream out(p, std::ios::binary);
        out << header_block(header_text(frames));
        out.seekp(32016 + static_cast<std::streamoff>(frames - 1) * kRecord);
        out << frame_record({900000, green_, -1, kRoom, frames});
    }
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(p));
    EXPECT_EQ(f.Num_Frames(), frames);
    EXPECT_EQ(f.QX3_Num_fields(), 2 * frames);
    platform::PictureBox box("Picture_large");
    box.set_image_size(64, 48);
    f.Draw_RGB_Field(2 * frames, box);
    EXPECT_EQ(f.QX3_Displayed_Frame(), frames);
    EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0, 255, 0));
}

TEST_F(Qx3ReaderTest, RecordsBeyondTheHeaderCountAreShownAfterACrash) {
    // The capture ended without its close: the header still counts one frame.
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(three_frames("crash.qx3", 1)));
    EXPECT_EQ(f.Num_Frames(), 3);
    EXPECT_EQ(f.Num_fields(), 6);
    EXPECT_EQ(f.QX3_Num_fields(), 6);
    platform::PictureBox box("Picture_large");
    f.Draw_RGB_Field(6, box);
    EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0, 0, 255));
}

TEST_F(Qx3ReaderTest, FirstSegmentCutOffBeforeItsCloseStillShowsItsFrames) {
    // The header on disk is the one of the heat start: no frames, no record length yet.
    struct Case {
        int records;
        size_t partial;  // bytes of a record cut off after them
    };
    const std::vector<Frame> frames = {{123456, red_, -1, kRoom, 1},
                                       {123496, green_, -1, kRoom, 2},
                                       {123536, blue_, -1, kRoom, 3}};
    for (const Case c : {Case{3, 0}, Case{1, 0}, Case{1, 1000}, Case{2, 57}}) {
        SCOPED_TRACE(std::to_string(c.records) + " records + " + std::to_string(c.partial));
        const std::string p = write("cut.qx3", header_text(0, true, 0),
                                    std::vector<Frame>(frames.begin(), frames.begin() + c.records));
        write_file(p, read_file(p) + frame_record(frames[2]).substr(0, c.partial));
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(p));
        EXPECT_EQ(f.Num_Frames(), c.records);
        EXPECT_EQ(f.QX3_Num_fields(), 2 * c.records);
        platform::PictureBox box("Picture_large");
        f.Draw_RGB_Field(2 * c.records, box);
        const int32_t last = c.records - 1;
        EXPECT_EQ(f.QX3_Capture_mill(), frames[static_cast<size_t>(last)].capture_mill);
        EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), last == 0 ? 255 : 0, last == 1 ? 255 : 0,
                                last == 2 ? 255 : 0));
    }
}

// A recording reopened after a full disk: its header counts the whole records, a part
// of the next record follows them. Every whole record is shown, nothing is reported and
// the file is left as it is.
TEST_F(Qx3ReaderTest, APartialLastRecordIsLeftOutQuietly) {
    const std::vector<Frame> frames = {{123456, red_, -1, kRoom, 1},
                                       {123496, green_, -1, kRoom, 2},
                                       {123536, blue_, -1, kRoom, 3}};
    for (const size_t partial : {size_t{1}, size_t{1000}, size_t{kRecord - 4}}) {
        SCOPED_TRACE(partial);
        const std::string p = write("full.qx3", header_text(2),
                                    std::vector<Frame>(frames.begin(), frames.begin() + 2));
        write_file(p, read_file(p) + frame_record(frames[2]).substr(0, partial));
        const auto size = std::filesystem::file_size(p);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(p));
        EXPECT_EQ(f.Num_Frames(), 2);
        EXPECT_EQ(f.QX3_Num_fields(), 4);
        platform::PictureBox box("Picture_large");
        f.Draw_RGB_Field(4, box);
        EXPECT_EQ(f.QX3_Capture_mill(), 123496);
        EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0, 255, 0));
        f.Close_File();
        EXPECT_EQ(std::filesystem::file_size(p), size);
        EXPECT_TRUE(dialogs.shown().empty());
        EXPECT_EQ(platform::forms::find("QXZ_error_form"), nullptr);
    }
}

TEST_F(Qx3ReaderTest, ImpossibleHeaderRecordLengthGivesWayToTheRecordsOwn) {
    const std::vector<Frame> frames = {{1000, red_, -1, kRoom, 1}, {1040, green_, -1, kRoom, 2}};
    for (const int32_t stored : {0, -5, 58, 1234, kRecord + 100}) {
        SCOPED_TRACE(stored);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(write("len.qx3", header_text(2, true, stored), frames)));
        EXPECT_EQ(f.Num_Frames(), 2);
        platform::PictureBox box("Picture_large");
        f.Draw_RGB_Field(4, box);
        EXPECT_EQ(f.QX3_Capture_mill(), 1040) << "frame 2's own time";
        EXPECT_EQ(f.Capture_HDMI_events(), 2);
        EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0, 255, 0));
    }
    // Neither the header nor the first record gives a length: the second record does,
    // and the first shows as damaged.
    std::vector<Frame> damaged = frames;
    damaged[0].element_count = 5;
    {
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(write("second.qx3", header_text(2, true, 0), damaged)));
        EXPECT_FALSE(f.header_damaged());
        EXPECT_EQ(f.Num_Frames(), 2);
        platform::PictureBox box("Picture_large");
        f.Draw_RGB_Field(4, box);
        EXPECT_EQ(f.QX3_Capture_mill(), 1040);
        EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0, 255, 0));
    }
    // Without a second record nothing tells: refused, with a report.
    damaged.pop_back();
    cls_VideoFile_handler f;
    EXPECT_FALSE(f.Open_File(write("nolen.qx3", header_text(1, true, 0), damaged)));
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    ASSERT_NE(report, nullptr);
    EXPECT_NE(report->report_text().find("length of the frame records"), std::string::npos);
    EXPECT_FALSE(f.File_open());
}

TEST_F(Qx3ReaderTest, TornHeaderOpensReadOnlyFromItsRecords) {
    const std::string p = (temp_dir() / "torn.qx3").string();
    kw::test::RecordingSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.room = kRoom;
    spec.first_mill = 5000;
    kw::test::make_recording(p, spec);
    // The first page of the header block rewritten, the rest still the one before.
    std::string bytes = read_file(p);
    const std::string old_tail = bytes.substr(4096 - 37, 32016 - 4096);
    bytes.replace(4096, 32016 - 4096 - 4, old_tail.substr(0, 32016 - 4096 - 4));
    write_file(p, bytes);

    for (const bool built : {true, false}) {
        SCOPED_TRACE(built ? "run as built" : "development run");
        g_Error_Trapping = built;
        cls_VideoFile_handler f;
        dialogs.answer_msgbox();
        if (!built) dialogs.answer_msgbox();  // the header's own parse warning
        ASSERT_TRUE(f.Open_File(p));
        EXPECT_NE(dialogs.messages().back().find("header of this file is damaged"),
                  std::string::npos);
        EXPECT_TRUE(f.header_damaged());
        EXPECT_TRUE(f.Read_only());
        EXPECT_FALSE(f.header_writable());
        EXPECT_EQ(f.Num_Frames(), 3);
        EXPECT_EQ(f.Width(), 64) << "from the first JPEG";
        EXPECT_EQ(f.Height(), 48);
        platform::PictureBox box("Picture_large");
        f.Draw_RGB_Field(5, box);
        EXPECT_EQ(f.QX3_Capture_mill(), 5080);
        EXPECT_EQ(f.Capture_HDMI_events(), 3);
        EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0x30, 0x30, 0x30));
        if (built) {
            f.Lane_count(4);  // a rewriting let: refused and reported
        } else {
            EXPECT_THROW(f.Lane_count(4), platform::VbError);
        }
        f.Close_File();
        EXPECT_TRUE(read_file(p) == bytes) << "nothing is written back";
    }
}

// The damaged-header message lets events through: a capture started on the same object
// meanwhile owns its file after it. The open stops there and leaves that file alone.
TEST_F(Qx3ReaderTest, ACaptureStartedDuringTheDamagedHeaderMessageKeepsItsFile) {
    const std::string p = (temp_dir() / "torn.qx3").string();
    kw::test::RecordingSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.room = kRoom;
    kw::test::make_recording(p, spec);
    std::string bytes = read_file(p);
    const std::string old_tail = bytes.substr(4096 - 37, 32016 - 4096);
    bytes.replace(4096, 32016 - 4096 - 4, old_tail.substr(0, 32016 - 4096 - 4));
    write_file(p, bytes);

    const std::string capture = (temp_dir() / "capture.qx3").string();
    cls_VideoFile_handler f;
    uint64_t capture_serial = 0;
    dialogs.during_next([&] {
        f.File_name(capture);
        f.Create_File();
        capture_serial = f.Open_Serial();
    });
    dialogs.answer_msgbox();
    f.File_name(p);
    EXPECT_FALSE(f.Open_RGB_File()) << "the open did not finish";
    ASSERT_TRUE(f.File_open());
    EXPECT_EQ(f.Open_Serial(), capture_serial) << "the capture's file is the one open";
    EXPECT_EQ(f.File_name(), capture);
    f.Close_File();
    EXPECT_TRUE(read_file(p) == bytes);
}

// A header that counts frames while the file holds no whole record opened writable, and
// a lane key wrote into it. Such a file is damaged: read-only, nothing written.
TEST_F(Qx3ReaderTest, AHeaderCountingFramesWithoutAWholeRecordOpensDamaged) {
    const std::string first_third = frame_record({1000, red_, -1, kRoom, 1}).substr(0, kRecord / 3);
    for (const std::string& after : {std::string(), first_third}) {
        SCOPED_TRACE(after.empty() ? "the header block alone" : "a third of the first record");
        const std::string p = (temp_dir() / "cut.qx3").string();
        write_file(p, header_block(header_text(40)) + after);
        const std::string bytes = read_file(p);
        cls_VideoFile_handler f;
        dialogs.answer_msgbox();
        ASSERT_TRUE(f.Open_File(p));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages().back(),
                  p + "\r\nThe header of this file is damaged, and the file holds no whole frame!");
        dialogs.clear();
        EXPECT_TRUE(f.header_damaged());
        EXPECT_TRUE(f.Read_only());
        EXPECT_EQ(f.Num_Frames(), 0);
        f.Lane_count(4);  // a judge's lane key: refused and reported
        f.Close_File();
        EXPECT_TRUE(read_file(p) == bytes) << "nothing is written";
        if (platform::forms::IsLoaded("QXZ_error_form"))
            platform::Unload(platform::form<QXZ_error_form>());
    }
}

// Re-reading the header of a damaged recording (as a header edit does) brought the
// damaged header back over the stand-in: counts, turn and event from the damaged text.
// A lane count below 0 is damage too (one that cannot be read takes a new header's, its
// own test). The stand-in invents no creation date or computer.
// The record scan takes what captures write as whole: frames a period apart, a later
// segment minutes on, a segment of one frame between two; and finds damaged times among
// them, alone or in a row, and a zeroed JPEG.
TEST_F(Qx3ReaderTest, TheRecordScanTellsDamagedTimesFromLaterSegments) {
    struct Case {
        const char* name;
        std::vector<int32_t> times;  // the PC clock's; the local clock's follows it
        std::vector<int32_t> damaged;
        int zeroed_jpeg = 0;  // record number, 0 none
    };
    const Case cases[] = {
        {"one segment", {1000, 1040, 1080, 1120, 1160}, {}},
        {"a later segment", {1000, 1040, 1080, 400000, 400040, 400080}, {}},
        {"a segment of one frame between two",
         {1000, 1040, 1080, 300000, 600000, 600040, 600080}, {}},
        {"a segment of one frame at the end", {1000, 1040, 1080, 300000}, {}},
        {"a time far ahead", {1000, 1040, 99999999, 1120, 1160}, {3}},
        {"a time far back in a later segment", {1000, 1040, 400000, 200000, 400080, 400120}, {4}},
        {"three damaged in a row",
         {1000, 1040, 77777777, 55555555, 33333333, 1200, 1240}, {3, 4, 5}},
        {"a zeroed JPEG", {1000, 1040, 1080}, {2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> frames;
        for (size_t i = 0; i < c.times.size(); ++i)
            frames.push_back({c.times[i],
                              static_cast<int>(i + 1) == c.zeroed_jpeg
                                  ? std::string(red_.size(), '\0')
                                  : red_,
                              -1, kRoom, static_cast<int32_t>(i + 1)});
        const std::string p =
            write("scan.qx3", header_text(static_cast<int32_t>(frames.size())), frames);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(p));
        EXPECT_EQ(f.Scan_Records(), static_cast<int32_t>(c.damaged.size()));
        for (int32_t n = 1; n <= static_cast<int32_t>(frames.size()); ++n) {
            f.Read_RGB_sample(n, false);
            const bool damaged = std::find(c.damaged.begin(), c.damaged.end(), n) != c.damaged.end();
            EXPECT_EQ(f.shown_record_damaged(), damaged) << "record " << n;
        }
        f.Close_File();
    }
}

TEST_F(Qx3ReaderTest, TheStandInHeaderOfADamagedRecordingStays) {
    g_Computer_Name = "VIEWING-PC";
    const std::vector<Frame> frames = {{1000, red_, -1, kRoom, 1}, {1040, green_, -1, kRoom, 2}};
    // (A count below 0 is named and mended with the heat's data, as one unreadable.)
    const std::string wide = replace_all(header_text(2), "<RGB_X>64<", "<RGB_X>5000<");
    ASSERT_NE(wide, header_text(2));
    for (const std::string& header : {header_text(999999, true, kRecord, true), wide}) {
        SCOPED_TRACE(header == wide ? "RGB_X 5000" : "999999 frames");
        const std::string p = write("damaged.qx3", header, frames);
        cls_VideoFile_handler f;
        dialogs.answer_msgbox();
        ASSERT_TRUE(f.Open_File(p));
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_NE(dialogs.messages().back().find("header of this file is damaged! Its frames"),
                  std::string::npos);
        ASSERT_TRUE(f.header_damaged());
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "read again" : "as opened");
            if (again) f.Read_QX3_Headers();
            EXPECT_EQ(f.header().Frames_count(), 2);
            EXPECT_FALSE(f.RGB_Rotated());
            EXPECT_EQ(f.Event_name(), "");
            EXPECT_EQ(f.Creation_date(), "");
            EXPECT_EQ(f.Computer_name(), "");
        }
        f.Close_File();
    }
}

// A damaged header tells nothing of the interlace: the records' capture times do. The
// same eight frames give as many fields, and the same periods, as with their header.
TEST_F(Qx3ReaderTest, TheStandInHeaderTakesTheFieldLayoutFromTheRecordsTimes) {
    struct Case {
        const char* name;
        int32_t step;  // ms between the records' capture times
        int frames;
        bool interlaced;  // as the station would have marked it
    };
    for (const Case& c :
         {Case{"50 frames a second", 20, 8, false}, Case{"25 frames a second", 40, 8, true},
          Case{"one record: taken as interlaced", 20, 1, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> frames;
        for (int i = 0; i < c.frames; ++i)
            frames.push_back({1000 + c.step * i, i % 2 ? green_ : red_, -1, kRoom, i + 1});
        cls_VideoFile_handler whole;
        ASSERT_TRUE(
            whole.Open_File(write("whole.qx3", header_text(c.frames, c.interlaced), frames)));
        cls_VideoFile_handler f;
        dialogs.answer_msgbox();
        ASSERT_TRUE(f.Open_File(write("damaged.qx3", header_text(999999, c.interlaced), frames)));
        ASSERT_TRUE(f.header_damaged());
        EXPECT_EQ(f.Num_fields(), c.interlaced ? 2 * c.frames : c.frames);
        EXPECT_EQ(f.Num_fields(), whole.Num_fields());
        EXPECT_EQ(f.mill_per_frame(), whole.mill_per_frame());
        EXPECT_EQ(f.field_period(), whole.field_period());
        EXPECT_EQ(f.header().RGB_interlaced(), c.interlaced);
    }
}

// The report of a sample that cannot be read ends with the recording's properties, also
// for a recording whose header counts no frame (its averages "-").
TEST_F(Qx3ReaderTest, ASampleReadFailureReportsTheRecordingsProperties) {
    for (const int32_t frames : {3, 0}) {
        SCOPED_TRACE(frames);
        const std::string p = (temp_dir() / ("heat" + std::to_string(frames) + ".qx3")).string();
        if (frames > 0) {
            kw::test::RecordingSpec spec;
            spec.frames = frames;
            kw::test::make_recording(p, spec);
        } else {
            cls_VideoFile_handler made;
            kw::test::new_recording(made, p);
        }
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(p));
        g_Error_Trapping = true;
        f.Read_RGB_sample(99, true);
        auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
        ASSERT_NE(report, nullptr);
        const std::string text = report->report_text();
        EXPECT_NE(text.find(" my_fnum= 99\r\n My_Video_adress = "), std::string::npos) << text;
        EXPECT_NE(text.find("\r\nFile size: "), std::string::npos) << text;
        EXPECT_NE(text.find("Frames : " + std::to_string(frames)), std::string::npos) << text;
        if (frames == 0) {
            EXPECT_NE(text.find("Average frame size : - kB"), std::string::npos) << text;
        }
        platform::Unload(*report);
        f.Close_File();
    }
}

TEST_F(Qx3ReaderTest, WhatIsNoRecordingIsToldInWordsInBothRunModes) {
    const std::string empty = (temp_dir() / "empty.qx3").string();
    write_file(empty, "");
    const std::string short_file = (temp_dir() / "short.qx3").string();
    write_file(short_file, std::string(5000, 'x'));
    const std::string folder = (temp_dir() / "folder.qx3").string();
    std::filesystem::create_directory(folder);
    for (const bool built : {true, false}) {
        g_Error_Trapping = built;
        for (const std::string& p : {empty, short_file, folder}) {
            SCOPED_TRACE(p + (built ? " as built" : " development"));
            cls_VideoFile_handler f;
            f.File_name(p);
            dialogs.answer_msgbox();
            EXPECT_FALSE(f.Open_RGB_File());
            EXPECT_EQ(dialogs.messages().back(), "Corrupt file, (Invalid file length)");
            EXPECT_FALSE(f.File_open());
            EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form"));
        }
    }
}

TEST_F(Qx3ReaderTest, UnreadableRecordingSaysPermissionDeniedInBothRunModes) {
    const std::string p = three_frames("locked.qx3");
    ASSERT_EQ(::chmod(p.c_str(), 0), 0);
    // Root reads any file: the check runs as an unprivileged user in a child process.
    const bool as_root = ::geteuid() == 0;
    for (const bool built : {true, false}) {
        SCOPED_TRACE(built ? "run as built" : "development run");
        g_Error_Trapping = built;
        const auto check = [&] {
            cls_VideoFile_handler f;
            f.File_name(p);
            dialogs.answer_msgbox();
            bool threw = false, opened = true;
            try {
                opened = f.Open_RGB_File();
            } catch (...) {
                threw = true;
            }
            return !threw && !opened && !dialogs.messages().empty() &&
                   dialogs.messages().back() == "Permission denied!" &&
                   !platform::forms::IsLoaded("QXZ_error_form");
        };
        if (!as_root) {
            EXPECT_TRUE(check());
            continue;
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ::_exit(check() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ::chmod(p.c_str(), 0644);
}

TEST_F(Qx3ReaderTest, CloseLeavesNothingOfTheRecordingBehind) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(three_frames()));
    platform::PictureBox box("Picture_large");
    f.Draw_RGB_Field(3, box);
    ASSERT_EQ(f.Capture_HDMI_events(), 2);
    f.Close_File();
    EXPECT_EQ(f.Width(), 0);
    EXPECT_EQ(f.Height(), 0);
    EXPECT_EQ(f.QX3_Displayed_Frame(), 0);
    EXPECT_EQ(f.QX3_Displayed_Field(), 0);
    EXPECT_EQ(f.held_sample(), 0);
    EXPECT_EQ(f.Capture_HDMI_events(), 0) << "no sample before the next read";
    EXPECT_EQ(f.QX3_Capture_mill(), 0);
    EXPECT_EQ(f.Num_fields(), 0);
    EXPECT_EQ(f.field_period(), 0);
}

TEST_F(Qx3ReaderTest, NextFormatFindsNothingOfTheQx3Reading) {
    cls_VideoFile_handler f;
    const std::string qx3 = three_frames();
    ASSERT_TRUE(f.Open_File(qx3));
    platform::PictureBox box("Picture_large");
    f.Draw_RGB_Field(3, box);
    const std::string code = f.Frame_code();
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(f.Open_File(data_file("testsrc_pal.dv").string()));
    EXPECT_EQ(f.Frame_code(), "");
    EXPECT_EQ(f.RGB_Sample_Size_read(), 0);
    EXPECT_EQ(f.held_sample(), 0);
    EXPECT_TRUE(f.Read_Frame(1, 1)) << "the DV file reads as its own format";
    // And back: the QX3 reading starts afresh.
    ASSERT_TRUE(f.Open_File(qx3));
    EXPECT_EQ(f.Frame_code(), code);
    f.Draw_RGB_Field(5, box);
    EXPECT_EQ(f.Capture_HDMI_events(), 3);
}

TEST_F(Qx3ReaderTest, OwnDeinterlacerRepeatsTheLinesOfTheFieldShown) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(three_frames()));
    cDIBSection source, target;
    source.Create(4, 6);
    const int32_t line = source.BytesPerScanLine();
    for (int32_t y = 0; y < 6; ++y)
        std::memset(source.DIBSectionBitsPtr() + y * line, 10 * (y + 1), static_cast<size_t>(line));
    platform::PictureBox box("Picture_large");
    struct Case {
        int32_t field;
        int lines[6];
    };
    // Field 1 starts at line 2: lines 0 and 1 stay as the frame has them.
    const Case cases[] = {{1, {10, 20, 30, 30, 50, 50}}, {2, {10, 20, 20, 40, 40, 60}}};
    for (const Case& c : cases) {
        f.Draw_RGB_Field(c.field, box);  // sets the field to show
        f.Deinterlace_DIBS(target, source, 0);
        ASSERT_EQ(target.Height(), 6);
        for (int32_t y = 0; y < 6; ++y)
            EXPECT_EQ(target.DIBSectionBitsPtr()[y * line], c.lines[y]) << c.field << " " << y;
    }
    // Nothing sets the colour triples: both bounds are (0 + 0 + 0) / 100 + 1.
    f.calculate_luminance();
    EXPECT_EQ(f.luminance_low(), 1);
    EXPECT_EQ(f.luminance_high(), 1);
}

TEST_F(Qx3ReaderTest, HeldSampleIsDecodedBeforeItIsShown) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(three_frames()));
    platform::PictureBox box("Picture_large");
    f.Draw_RGB_Field(1, box);  // red in the pictures
    // Reopen: the last sample is held, undecoded; showing it must not show red.
    ASSERT_TRUE(f.Open_File(three_frames()));
    f.Draw_RGB_Field(6, box);
    EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0, 0, 255));
}

TEST_F(Qx3ReaderTest, FailedReadBelongsToThatReadOnly) {
    kw::test::set_run_mode(kw::test::RunMode::development);  // written for that run
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(three_frames()));
    EXPECT_THROW(f.Read_RGB_sample(99, true), platform::VbError) << "beyond the recording";
    EXPECT_TRUE(g_Sample_Read_Failed);
    platform::PictureBox box("Picture_large");
    f.Draw_RGB_Field(3, box);
    EXPECT_FALSE(g_Sample_Read_Failed);
    EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0, 255, 0));

    EXPECT_THROW(f.Read_RGB_sample(-4, false), platform::VbError);
    ASSERT_TRUE(f.Open_File(three_frames()));
    EXPECT_FALSE(g_Sample_Read_Failed) << "an open starts clean";
}

TEST_F(Qx3ReaderTest, DamagedRecordsShowTheCorruptedFramePicture) {
    std::string garbage(300, '\x5A');
    const std::vector<Frame> frames = {
        {1000, red_, -1, kRoom, 1},
        {1040, red_, kRoom + 1, kRoom, 2},         // JPEG size beyond the room
        {1080, red_, -1, 2000000000, 3},           // element count beyond record and file
        {1120, red_, -1, -7, 4},                   // negative element count
        {1160, garbage, -1, kRoom, 5},             // bytes that are no JPEG
        {1200, red_.substr(0, 40), -1, kRoom, 6},  // JPEG cut after its first bytes
        {1240, red_, 0, kRoom, 7},                 // empty JPEG
    };
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(write("damaged.qx3", header_text(7), frames)));
    platform::PictureBox box("Picture_large");
    box.set_image_size(64, 48);
    for (int32_t n = 2; n <= 7; ++n) {
        SCOPED_TRACE(n);
        f.Draw_RGB_Field(2 * n - 1, box);
        EXPECT_FALSE(g_Sample_Read_Failed);
        EXPECT_EQ(f.QX3_Displayed_Frame(), n);
        EXPECT_EQ(f.rounded_frame_time(), Round_To_Multiple(1000 + (n - 1) * 40, 40) - 10)
            << "the frame keeps its time";
        EXPECT_EQ(gdi::GetPixel(*f.frame_picture().hDC(), 2, 2), gdi::RGB(0, 0, 255));
    }
    // A good frame after the damaged ones is drawn as it is.
    f.Draw_RGB_Field(1, box);
    EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 255, 0, 0));
}

TEST_F(Qx3ReaderTest, CorruptedFramePictureCarriesItsText) {
    const std::vector<Frame> frames = {{1000, std::string(100, 'x'), -1, kRoom, 1}};
    std::string header = replace_all(header_text(1), "<RGB_X>64</RGB_X>", "<RGB_X>640</RGB_X>");
    header = replace_all(header, "<RGB_Y>48</RGB_Y>", "<RGB_Y>480</RGB_Y>");
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(write("text.qx3", header, frames)));
    f.Read_RGB_sample(1, true);
    const gdi::Surface& dc = *f.frame_picture().hDC();
    int red = 0;
    for (int y = 100; y < 400; ++y)
        for (int x = 10; x < 500; ++x)
            if (gdi::red_of(gdi::GetPixel(dc, x, y)) > 200) ++red;
    EXPECT_GT(red, 500) << "the red text";
    EXPECT_EQ(gdi::GetPixel(dc, 600, 450), gdi::RGB(0, 0, 255));
}

TEST_F(Qx3ReaderTest, RawSampleShorterThanAPictureShowsTheCorruptedFrame) {
    // Not "IJL" or "JPEG": the data would be raw pixels, but 4000 bytes hold no 64 x 48
    // picture, so nothing past the record is read.
    const std::string header = replace_all(header_text(1), "<RGB_fourcc>IJL", "<RGB_fourcc>MJPG");
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(write("mjpg.qx3", header, {{1000, red_, -1, kRoom, 1}})));
    platform::PictureBox box("Picture_large");
    f.Draw_RGB_Field(1, box);
    EXPECT_EQ(gdi::GetPixel(*f.frame_picture().hDC(), 2, 2), gdi::RGB(0, 0, 255));
}

TEST_F(Qx3ReaderTest, HeaderThatCannotBeReadWithoutRecordsIsNeverWrittenBack) {
    kw::test::set_run_mode(kw::test::RunMode::development);  // written for that run
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(three_frames("good.qx3")));
    f.Close_File();
    const std::string zero_length = (temp_dir() / "zero.qx3").string();
    write_file(zero_length, header_block(header_text(3), 0) + std::string(100, '\0'));
    // No whole record either: a damaged header with nothing to show.
    const std::string broken = write("broken.qx3", "<QXZ_header><file_data>", {});
    for (const std::string& p : {zero_length, broken}) {
        SCOPED_TRACE(p);
        const std::string before = read_file(p);
        dialogs.answer_msgbox();
        if (p == broken) dialogs.answer_msgbox();  // the header's own parse warning
        EXPECT_TRUE(f.Open_File(p));
        EXPECT_EQ(dialogs.messages().back(),
                  p + "\r\nThe header of this file is damaged, and the file holds no whole frame!");
        EXPECT_TRUE(f.header_damaged());
        EXPECT_TRUE(f.Read_only());
        EXPECT_EQ(f.Num_Frames(), 0);
        EXPECT_FALSE(f.header_writable()) << "the good file's header is not kept for this one";
        f.File_name(p);
        EXPECT_THROW(f.Write_XML_Header(), platform::VbError);
        f.Close_File();
        EXPECT_EQ(read_file(p), before);
    }
}

TEST_F(Qx3ReaderTest, ReadOnlyRecordingOpensForReading) {
    kw::test::set_run_mode(kw::test::RunMode::development);  // written for that run
    const std::string p = three_frames("archive.qx3");
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    const std::string before = read_file(p);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(p));
    EXPECT_TRUE(f.Read_only());
    platform::PictureBox box("Picture_large");
    f.Draw_RGB_Field(3, box);
    EXPECT_TRUE(near_colour(f.Get_Field_Pixel(10, 10), 0, 255, 0));
    EXPECT_THROW(f.Lane_count(4), platform::VbError) << "the rewrite is refused";
    f.Close_File();
    EXPECT_EQ(read_file(p), before);
    ::chmod(p.c_str(), 0644);
}

TEST_F(Qx3ReaderTest, OpenFileAnswersByFormat) {
    cls_VideoFile_handler f;
    EXPECT_FALSE(f.Open_File((temp_dir() / "missing.qx3").string()));

    const std::string tiny = (temp_dir() / "tiny.qx3").string();
    write_file(tiny, std::string(50, 'x'));
    g_Error_Trapping = true;
    dialogs.answer_msgbox();
    EXPECT_FALSE(f.Open_File(tiny));
    EXPECT_EQ(dialogs.messages().back(), "Corrupt file, (Invalid file length)");

    const std::string txt = (temp_dir() / "notes.txt").string();
    write_file(txt, std::string(500, 'x'));
    dialogs.answer_msgbox();
    EXPECT_FALSE(f.Open_File(txt));
    EXPECT_EQ(dialogs.messages().back(), "cls_AVI_handler can't open this file type! " + txt);

    const std::string avi = (temp_dir() / "clip.avi").string();
    write_file(avi, std::string(500, 'x'));
    EXPECT_FALSE(f.Open_File(avi));
    EXPECT_EQ(f.Clip_length(), 0);

    // A known suffix in another case passes the test but sets up no format.
    EXPECT_FALSE(f.Open_File(three_frames("UPPER.QX3")));
    EXPECT_FALSE(f.File_open());
    EXPECT_EQ(f.Num_Frames(), 0);
}

TEST_F(Qx3ReaderTest, RenameAnswersTheTruth) {
    const std::string p = three_frames("heat.qx3");
    three_frames("taken.qx3");
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(p));

    dialogs.answer_msgbox();
    EXPECT_FALSE(f.rename_file("taken.qx3"));
    EXPECT_EQ(dialogs.messages().back(), "New file already exists!");
    EXPECT_EQ(f.File_name(), p);
    EXPECT_TRUE(f.File_open());

    for (const char* bad : {"../escape.qx3", "sub/x.qx3", ""}) {
        dialogs.answer_msgbox();
        EXPECT_FALSE(f.rename_file(bad)) << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(temp_dir().parent_path() / "escape.qx3"));

    ASSERT_TRUE(f.rename_file("heat_final.qx3"));
    EXPECT_EQ(f.File_name(), (temp_dir() / "heat_final.qx3").string());
    EXPECT_TRUE(f.File_open());
    EXPECT_FALSE(std::filesystem::exists(p));

    // Renamed to a name the object cannot open: moved, but not open.
    dialogs.answer_msgbox();
    EXPECT_FALSE(f.rename_file("heat_final.txt"));
    EXPECT_FALSE(f.File_open());
}

TEST_F(Qx3ReaderTest, RotatedRecordingIsDrawnTurned) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(
        write("rot.qx3", header_text(1, true, kRecord, true), {{1000, red_, -1, kRoom, 1}})));
    platform::PictureBox box("Picture_large");
    f.Draw_RGB_Field(1, box);
    EXPECT_EQ(f.rotation_target().Width(), 48);
    EXPECT_EQ(f.rotation_target().Height(), 64);
    EXPECT_EQ(f.DEint_HDC(), f.field_picture().hDC());
    f.Set_Field_Pixel(47, 63, gdi::RGB(1, 2, 3));
    EXPECT_EQ(gdi::GetPixel(*f.Rotated_HDC(), 47, 63), gdi::RGB(1, 2, 3))
        << "pixels of the turned picture";
}

// A recording made on its side with a crop of any size is drawn turned: also when a side
// x 3 is no multiple of 4, so that the turned picture's padded rows differ in size.
TEST_F(Qx3ReaderTest, RotatedRecordingsOfEveryCropAreDrawnTurned) {
    struct Crop {
        int32_t width, height;  // as shown, upright
    };
    for (const Crop c : {Crop{442, 1200}, Crop{441, 1199}, Crop{440, 1080}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string p = (temp_dir() / "side.qx3").string();
        std::filesystem::remove(p);
        kw::test::RecordingSpec spec;
        spec.width = c.height;  // stored as the camera gives it
        spec.height = c.width;
        spec.rotated = true;
        spec.frames = 1;
        spec.room = 60000;
        kw::test::make_recording(p, spec);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(p));
        ASSERT_TRUE(f.RGB_Rotated());
        const size_t before = dialogs.messages().size();
        platform::PictureBox box("Picture_large");
        box.set_image_size(c.width, c.height);
        f.Draw_RGB_Field(1, box);
        EXPECT_EQ(dialogs.messages().size(), before) << "no size mismatch";
        EXPECT_EQ(f.rotation_target().Width(), c.width);
        EXPECT_EQ(f.rotation_target().Height(), c.height);
        EXPECT_TRUE(near_colour(box.image().pixel(c.width / 2, c.height / 2), 0x10, 0x10, 0x10))
            << "the field is drawn";
        f.Set_Field_Pixel(c.width - 1, c.height - 1, gdi::RGB(1, 2, 3));
        EXPECT_EQ(gdi::GetPixel(*f.Rotated_HDC(), c.width - 1, c.height - 1), gdi::RGB(1, 2, 3));
        f.Close_File();
    }
}

// A JPEG whose every row and column differs, so that a wrong row or column shows.
std::vector<uint8_t> patterned_jpeg(int32_t width, int32_t height, int seed) {
    cDIBSection pic;
    pic.Create(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = pic.DIBSectionBitsPtr() + static_cast<size_t>(y) * pic.BytesPerScanLine();
        for (int32_t x = 0; x < width * 3; ++x)
            p[x] = static_cast<uint8_t>(x * 7 + y * 29 + seed * 50 + ((y % 2) ? 120 : 0));
    }
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3 + 4096);
    const kw::JpegResult r =
        kw::shared_jpeg_codec().encode(pic, out.data(), static_cast<int32_t>(out.size()), 95);
    EXPECT_TRUE(r) << r.text;
    out.resize(static_cast<size_t>(r.size));
    return out;
}

// The field as it was always drawn: the frame de-interlaced into a field picture (turned
// for a recording on its side) and that picture stretched with StretchBlt.
QImage drawn_the_old_way(cls_VideoFile_handler& f, int32_t field, int w, int h) {
    EXPECT_TRUE(f.prepare_field(field));
    cDIBSection& pic = f.field_picture();
    cDIBSection turned;
    if (f.RGB_Rotated()) {
        turned.Create(pic.Height(), pic.Width());
        platform::graphics::Rotate90(pic.DIBSectionBitsPtr(), turned.DIBSectionBitsPtr(),
                                     pic.Width(), pic.Height());
    }
    auto dc = gdi::Surface::memory(w, h, gdi::RGB(0, 255, 0));
    const gdi::Surface& src = *(f.RGB_Rotated() ? turned : pic).hDC();
    gdi::StretchBlt(*dc, 0, 0, w, h, src, 0, 0, src.width(), src.height());
    return dc->image().copy();
}

// Drawing a field draws it from the rows of its frame: both fields, on a surface of the
// field's size, on ones that enlarge and shrink it, and turned; the field picture is
// made only when asked for, and is still the drawn field's after another frame was
// decoded. (A turned picture needs sides whose padded sizes match.)
TEST_F(Qx3ReaderTest, FieldIsDrawnAsItsDeinterlacedPictureWouldBe) {
    for (const bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "turned" : "upright");
        const int32_t width = rotated ? 44 : 45, height = rotated ? 36 : 37;
        const std::string p =
            (temp_dir() / (rotated ? "pattern_turned.qx3" : "pattern.qx3")).string();
        {
            cls_VideoFile_handler w;
            kw::test::new_recording(w, p, width, height, rotated, true);
            w.Set_JPG_Maxsize(20000);
            std::vector<kw::test::CapturedFrame> frames(2);
            for (int i = 0; i < 2; ++i) {
                frames[static_cast<size_t>(i)].capture_mill = 1000 + 40 * i;
                frames[static_cast<size_t>(i)].jpeg = patterned_jpeg(width, height, i);
            }
            kw::test::capture_segment(w, frames);
        }
        cls_VideoFile_handler f, old;
        ASSERT_TRUE(f.Open_File(p));
        ASSERT_TRUE(old.Open_File(p));
        const int sides[][2] = {{width, height}, {height, width}, {83, 61}, {20, 15}};
        for (const auto& side : sides)
            for (const int32_t field : {1, 2, 3, 4}) {
                SCOPED_TRACE(std::to_string(side[0]) + "x" + std::to_string(side[1]) + " field " +
                             std::to_string(field));
                auto dc = gdi::Surface::memory(side[0], side[1], gdi::RGB(0, 255, 0));
                f.Draw_RGB_Field(field, *dc);
                EXPECT_EQ(dc->image(), drawn_the_old_way(old, field, side[0], side[1]));
            }

        // Field 2 drawn, then frame 1 decoded: the field picture is field 2's.
        f.Draw_RGB_Field(4, *gdi::Surface::memory(width, height));
        f.Read_RGB_sample(1, true);
        ASSERT_TRUE(old.prepare_field(4));
        if (!rotated) {
            EXPECT_EQ(f.Get_Field_Pixel(3, 5), old.Get_Field_Pixel(3, 5));
        }
        EXPECT_EQ(f.field_picture().hDC()->image(), old.field_picture().hDC()->image());
    }
}

}  // namespace
