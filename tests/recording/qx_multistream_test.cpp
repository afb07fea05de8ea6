// The older multi-stream recordings: files laid out by hand, opened, read frame by
// frame, their header rewritten in place.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/error_report.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "recording/dv_file.h"
#include "recording/dv_state.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

using kw::test::read_file;

// Defaults give an active, full 720 x 576 picture at position 1, so a plain {} in a test stands
// for an ordinary stream. The position is kept as text because it goes into the header
// unconverted. The edges are exclusive: width is right minus left, height is bottom minus top.
struct Stream {
    bool active = true;
    std::string pos = "1";
    int top = 0, bottom = 576, left = 0, right = 720;
};

// Builds one stream's entry of the stream table. Rotation, offset and selection are the same for
// every stream; a test that needs other values replaces the text afterwards, so these tags and
// their order are relied on by the property report test.
std::string stream_header(int id, const Stream& s) {
    auto f = [](const char* n, const std::string& t) {
        return std::string("<") + n + ">" + t + "</" + n + ">\r\n";
    };
    // The id is the stream number counted from 1, as header_text passes it.
    return "<stream_header id=\"" + std::to_string(id) + "\">\r\n" +
           f("b_stream_active", s.active ? "t" : "f") + f("b_stream_rotated", "f") +
           f("offset_fields", "0") + f("sel_start", "0") + f("sel_end", "0") +
           f("camera_pos", s.pos) + f("selrect_top", std::to_string(s.top)) +
           f("selrect_bottom", std::to_string(s.bottom)) +
           f("selrect_left", std::to_string(s.left)) + f("selrect_right", std::to_string(s.right)) +
           f("camera_ID", "000") + "</stream_header>";
}

// Both counts are written as given and are not derived from the vector or from the frames laid
// down later. This lets a test claim 30000 frames over a file of 3, or no streams at all. The
// update fields hold "old", so a rewrite of the header can be told from the original text.
std::string header_text(int num_streams, int frames, const std::vector<Stream>& streams) {
    std::string t =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<QXZ_header><file_data>"
        "<update_program>old</update_program><update_date>old</update_date>"
        "<num_streams>" +
        std::to_string(num_streams) + "</num_streams><num_frames>" + std::to_string(frames) +
        "</num_frames>";
    // The vector index starts at 0 and the stream ids at 1, so streams[0] becomes stream 1.
    for (size_t i = 0; i < streams.size(); ++i)
        t += stream_header(static_cast<int>(i + 1), streams[i]);
    return t + "</file_data></QXZ_header>\r\n";
}

// Stores the value low byte first in the four bytes from at. The shift works on the unsigned
// value, so a negative number such as -5 gives its two's complement bytes. The four bytes must
// already exist in s, since nothing here makes it longer.
void put32(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

// The container as laid out by the writer: fixed header, text, 100 zero bytes, the end
// mark at 99999 and the frames at 100005; each frame starts with its stream and number.
using FrameMaker = std::function<std::string(int stream, int frame)>;

// The length arguments exist to write headers that lie. INT32_MIN for text_length means "use the
// real size of the text"; any other value, -5 or 200000 for instance, goes in unchanged.
// header_length only changes the number stored at offset 4: the frames are laid down at 100005
// whatever it says.
std::string container(const std::string& text, int streams, int frames,
                      int32_t header_length = 100005, int32_t text_length = INT32_MIN,
                      const FrameMaker& make = {}) {
    // Filling with zeros supplies the padding after the text, and zero in the fixed header fields
    // that are not set below.
    std::string f(100005, '\0');
    std::memcpy(f.data(), "QXZ1", 4);
    put32(f, 4, header_length);
    put32(f, 12, text_length == INT32_MIN ? static_cast<int32_t>(text.size()) : text_length);
    // The text starts at 20 and has to end before 99999, or the end mark written next would cut
    // into it.
    std::memcpy(f.data() + 20, text.data(), text.size());
    // Six bytes from 99999 end at 100004, so the first frame follows the mark without a gap.
    std::memcpy(f.data() + 99999, "hdrend", 6);
    // Frames are interleaved: all streams of frame 1, then all of frame 2. Stream s of frame n
    // therefore lies at 100005 + 144000 * ((n - 1) * streams + s - 1). With three streams, stream
    // 2 of frame 3 is 7 frames in, at 1108005.
    for (int n = 1; n <= frames; ++n)
        for (int s = 1; s <= streams; ++s) {
            // A maker has to return exactly 144000 bytes, since the position of every later frame
            // counts on that size. An empty std::function tests false and leaves the numbered
            // blank frames.
            if (make) {
                f += make(s, n);
                continue;
            }
            std::string frame(144000, '\0');
            // These two bytes let a test tell from the frame buffer alone which frame was really
            // read.
            frame[0] = static_cast<char>(s);
            frame[1] = static_cast<char>(n);
            f += frame;
        }
    return f;
}

class QxMultiStreamTest : public kw::test::Fixture {
  protected:
    // The base fixture goes first, then the program name is set. The header rewrite test expects
    // this very name in update_program.
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
    }
    // Returns the full path for Open_File. Several loops pass the same name on each turn and so
    // work on one path again and again.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string p = (temp_dir() / name).string();
        kw::test::write_file(p, bytes);
        return p;
    }
    // Gives an empty string when no error form is up. A search for an expected message then fails
    // as it should, while a check that some word is absent also passes when nothing was reported.
    std::string report_text() {
        auto* r = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
        return r ? r->report_text() : std::string();
    }
};

TEST_F(QxMultiStreamTest, OpensReadsTheStreamTableAndFramesByPosition) {
    // Each stream differs in size, position or state, so a mixed-up table entry shows. The third
    // is inactive but still takes its place among the frames.
    const std::vector<Stream> streams = {
        {true, "1", 0, 576, 0, 360}, {true, "2", 10, 510, 20, 320}, {false, "5"}};
    for (const char* suffix : {"qx1", "qx2"}) {
        SCOPED_TRACE(suffix);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(
            write(std::string("three.") + suffix, container(header_text(3, 4, streams), 3, 4))));
        EXPECT_EQ(f.Num_Video_streams(), 3);
        EXPECT_EQ(f.Num_Frames(), 4);
        // Two fields to each of the 4 frames; the next count is 4 frames times 3 streams.
        EXPECT_EQ(f.Num_fields(), 8);
        EXPECT_EQ(f.num_Calculated_frames(), 12);
        // Milliseconds at 25 frames a second.
        EXPECT_EQ(f.frame_period(), 40);
        // 320 - 20 wide and, below, 510 - 10 high.
        EXPECT_EQ(f.stream_info(2).width, 300);
        EXPECT_EQ(f.stream_info(2).height, 500);
        EXPECT_EQ(f.stream_info(3).camera_pos, 5);
        // The composite is worked out on request, from the active streams only: 360 + 300 = 660,
        // with nothing for stream 3.
        f.Set_Multi_Stream_Size();
        EXPECT_EQ(f.Width(), 660);
        EXPECT_TRUE(f.Pos_In_File(1)) << "position 5 counts as 1";
        EXPECT_FALSE(f.Pos_In_File(3));
        EXPECT_EQ(f.stream_from_pos(2), 2);
        EXPECT_EQ(f.Active_Streams(), 2);
        // The frame number comes first, then the stream.
        f.Read_Frame(3, 2);
        // The position counts from 1, hence the last + 1. Two whole groups of three frames and
        // stream 1 of the third group come before it.
        EXPECT_EQ(f.last_frame_position(), 100005 + 144000 * (1 + 3 * 2) + 1);
        EXPECT_EQ(f.frame_buffer()[0], 2);
        EXPECT_EQ(f.frame_buffer()[1], 3);
        // The stream is kept while the frame number is lowered from 1000 to 4.
        f.Read_Frame(1000, 3);
        EXPECT_EQ(f.Frame_in_store(), 4) << "lowered to the frame count";
        EXPECT_EQ(f.frame_buffer()[1], 4);
    }
}

// Two active side views add their widths and take the greater height, and the cases below also
// cover a single view and an empty rectangle.
TEST_F(QxMultiStreamTest, CompositeSizeFollowsTheActiveSideViews) {
    struct Case {
        std::vector<Stream> streams;
        int w, h;
    };
    // The first case gives 360 + 300 by the greater of 576 and 500. With stream 1 off, the view
    // left at position 2 does not set the size and 720 x 576 results. A lone view at position 1
    // gives its own 200 x 400, and a rectangle of no size falls back to 720 x 576.
    const Case cases[] = {
        {{{true, "1", 0, 576, 0, 360}, {true, "2", 0, 500, 0, 300}}, 660, 576},
        {{{false, "1", 0, 576, 0, 360}, {true, "2", 0, 500, 0, 300}}, 720, 576},
        {{{true, "1", 0, 400, 0, 200}}, 200, 400},
        {{{true, "1", 0, 0, 0, 0}}, 720, 576},
    };
    for (const Case& c : cases) {
        cls_VideoFile_handler f;
        const int n = static_cast<int>(c.streams.size());
        ASSERT_TRUE(f.Open_File(write("c.qx2", container(header_text(n, 1, c.streams), n, 1))));
        // The stream table does not affect the size until Set_Multi_Stream_Size is called, so the
        // call has to follow the opening.
        EXPECT_EQ(f.Width(), 720) << "opening sets the DV picture size";
        f.Set_Multi_Stream_Size();
        EXPECT_EQ(f.Width(), c.w);
        EXPECT_EQ(f.Height(), c.h);
    }
    // An index error for a stream at position 0 or an active one at 7, reported as built.
    for (const char* pos : {"0", "7"}) {
        cls_VideoFile_handler f;
        ASSERT_TRUE(
            f.Open_File(write("bad.qx2", container(header_text(1, 1, {{true, pos}}), 1, 1))));
        // The error does not leave the method as an exception; it ends up in the error form, which
        // is where the test looks for it.
        f.Set_Multi_Stream_Size();
        EXPECT_NE(report_text().find("set_Multi_Stream_Size of Class Module cls_AVI_handler"),
                  std::string::npos)
            << pos;
        // Closes the form, so that the next turn cannot find this turn's report and pass on it.
        platform::unload_all();
    }
}

TEST_F(QxMultiStreamTest, WhatIsNoMultiStreamRecordingDoesNotOpen) {
    // A sound header of two streams and two frames. The length cases below reuse it and spoil one
    // number each, so only that number can be the ground for refusal.
    const std::string good = header_text(2, 2, {{}, {}});
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The usable room for text ends at 99999, so a length of 200000 runs past the mark. The count
    // of six comes with six full stream entries and frames, which leaves the number itself as the
    // only thing out of range.
    const Case cases[] = {
        {"no streams", container(header_text(0, 2, {}), 2, 2)},
        {"six streams", container(header_text(6, 1, {{}, {}, {}, {}, {}, {}}), 6, 1)},
        {"text length past the end mark", container(good, 2, 2, 100005, 200000)},
        {"negative text length", container(good, 2, 2, 100005, -5)},
        {"frames start past the file", container(good, 2, 2, 900000000)},
        {"header text not XML", container("not xml at all", 2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cls_VideoFile_handler f;
        // The answer has to be in place before Open_File, as a message box would come up inside
        // that call. The file without streams is opened with no answer prepared.
        if (std::string(c.what) != "no streams") dialogs.answer_msgbox();
        EXPECT_FALSE(f.Open_File(write("x.qx2", c.bytes)));
        EXPECT_FALSE(f.File_open());
        platform::unload_all();
    }
    // A count beyond the frames the file holds is cut to them.
    cls_VideoFile_handler f;
    // The header claims 30000 frames, while the bytes after 100005 hold three groups of two.
    ASSERT_TRUE(f.Open_File(write("short.qx2", container(header_text(2, 30000, {{}, {}}), 2, 3))));
    EXPECT_EQ(f.Num_Frames(), 3);
    // The frame number is lowered to the corrected count, so the read stays inside the file and
    // gives frame 3.
    f.Read_Frame(30000, 2);
    EXPECT_EQ(f.frame_buffer()[1], 3);
}

TEST_F(QxMultiStreamTest, HeaderRewriteStaysBeforeTheEndMark) {
    const std::string p = write("re.qx1", container(header_text(2, 2, {{}, {}}), 2, 2));
    // Taken from the end mark on, so one comparison covers the mark and the whole run of frames.
    const std::string frames_before = read_file(p).substr(99999);
    {
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(p));
        // Replaces the three characters "000", so the rewritten text is longer than the one on
        // disk and spreads into the padding.
        f.Camera_ID(1, std::string(500, 'c'));  // a longer text
        f.Write_XML_Header();
        f.Close_File();
    }
    const std::string after = read_file(p);
    EXPECT_EQ(after.substr(99999), frames_before) << "end mark and frames untouched";
    cls_VideoFile_handler g;
    // A second object reads everything back from disk, so values still held by the first cannot
    // make the checks pass.
    ASSERT_TRUE(g.Open_File(p));
    EXPECT_EQ(g.Camera_ID(1), std::string(500, 'c'));
    // The length stored in the fixed header has to follow the text; a stale one would cut off the
    // longer XML at the next opening.
    EXPECT_EQ(g.QXZ_header().text_length, static_cast<int32_t>(g.header().XML_string().size()));
    EXPECT_EQ(
        std::string(g.header().document().select_node("//update_program").node().text().get()),
        g_Program_Name);
    // A text that would reach the end mark is refused and the file kept as it was.
    const std::string before = read_file(p);
    // Between offset 20 and the mark at 99999 there are 99979 bytes, so this value alone is too
    // long.
    g.Camera_ID(1, std::string(100000, 'x'));
    g.Write_XML_Header();
    EXPECT_NE(report_text().find("does not fit before the end mark"), std::string::npos);
    g.Close_File();
    // Compared inside EXPECT_TRUE, which keeps the file's bytes out of the failure message.
    EXPECT_TRUE(read_file(p) == before);
}

// --- DV frames in the container ---------------------------------------------------

struct Rgb {
    // Wanted colour, each part from 0 to 255.
    int r, g, b;
};

::testing::AssertionResult near(platform::PictureBox& box, int x, int y, Rgb want) {
    // DV compression is lossy, so each channel may be off by up to 40. For pure red, 215 passes
    // and 214 does not. A failure prints the colour that was found.
    const QRgb c = box.image().pixel(x, y);
    if (std::abs(qRed(c) - want.r) <= 40 && std::abs(qGreen(c) - want.g) <= 40 &&
        std::abs(qBlue(c) - want.b) <= 40)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at " << x << "," << y << ": " << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
}

// Low byte first, cut to the given number of bytes. With 2 bytes, 111 gives 6F 00 and -222 gives
// 22 FF.
std::string le(int32_t v, int bytes) {
    std::string s(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)));
    return s;
}

// The extra data record the capture station put into each frame.
std::string extra(int32_t capture_mill, int16_t camera, int16_t goal_compensation) {
    namespace dv = kw::dv;
    // Fields not set below stay zero, and the record keeps its fixed size because each replace
    // puts in as many bytes as it takes out.
    std::string e(dv::kExtraSize, '\0');
    e.replace(0, 4, "SSCD");
    // One more than the capture time, so a reader that mixed up the two fields would be noticed.
    e.replace(dv::kExtraTimestamp, 4, le(capture_mill + 1, 4));
    e.replace(dv::kExtraCaptureMill, 4, le(capture_mill, 4));
    e.replace(dv::kExtraHeatStart, 4, le(100000, 4));
    e.replace(dv::kExtraCamera, 2, le(camera, 2));
    e.replace(dv::kExtraGoalCompensation, 2, le(goal_compensation, 2));
    return e;
}

// Adds a file with real DV pictures to the helpers above, for the tests that decode, draw or
// change frames.
class QxDvTest : public QxMultiStreamTest {
  protected:
    // Read while the test object is built, before SetUp runs. The pattern must hold at least two
    // frames of 144000 bytes, since SetUp cuts frames 1 and 2 out of it.
    std::string pal = read_file(data_file("testsrc_pal.dv"));
    std::string red = read_file(data_file("red_pal.dv"));
    // Two streams of two frames: the test pattern and the red frame, each with its
    // extra data record (capture times 1000 + 40 n, camera = stream).
    std::string path;
    void SetUp() override {
        QxMultiStreamTest::SetUp();
        // Stream 1 takes successive frames of the pattern, while stream 2 repeats the one red
        // frame, which must itself be 144000 bytes long. The differing pictures show by colour
        // which stream was drawn.
        const auto make = [&](int s, int n) {
            std::string f = s == 1 ? pal.substr(144000 * static_cast<size_t>(n - 1), 144000) : red;
            // The record overwrites part of the frame and leaves its length alone. Times are 1047
            // for frame 1 and 1087 for frame 2; the odd 7 ms keeps them off the grid, so that
            // rounding can be seen.
            f.replace(20000, kw::dv::kExtraSize,
                      extra(1000 + 40 * n + 7, static_cast<int16_t>(s), 25));
            return f;
        };
        // Written after the fixture made this test's own folder.
        path = write("dv.qx2", container(header_text(2, 2, {{}, {true, "2"}}), 2, 2, 100005,
                                         INT32_MIN, make));
    }
};

TEST_F(QxDvTest, FieldsDecodeTheirStreamsFramesAndTakeTheirExtraData) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path));
    EXPECT_TRUE(f.Has_DV_Header());
    platform::PictureBox box("Picture_large");
    box.set_image_size(720, 576);
    // Fields are numbered through the file, two to a frame, so a field belongs to frame (field +
    // 1) / 2.
    const std::pair<int32_t, int32_t> fields[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}};
    for (const auto& [field, frame] : fields) {
        SCOPED_TRACE(field);
        // The fourth argument is the stream, so all four fields are taken from the test pattern.
        f.Draw_field_3(field, box, false, 1, false);
        EXPECT_EQ(f.Frame_in_store(), frame);
        EXPECT_EQ(f.Field_To_Show(), field % 2 ? 1 : 2);
        EXPECT_EQ(f.Capture_mill_time(), 1000 + 40 * frame + 7);
        // 1047 becomes 1030 and 1087 becomes 1070.
        EXPECT_EQ(f.rounded_frame_time(), 1000 + 40 * frame - 10) << "on the 40 ms grid";
        EXPECT_EQ(f.Timestamp_long(), 1000 + 40 * frame + 8);
        // Grid time - heat start, + 20 for the second field, - the compensation.
        EXPECT_EQ(f.Multi_TimeStamp(), 1000 + 40 * frame - 10 - 100000 + (field % 2 ? 0 : 20) - 25);
    }
    // Four fields were drawn, but fields 1 and 2 share a decoded frame, as do 3 and 4.
    EXPECT_EQ(f.DV_decode_count(), 2) << "one decode a frame";
    EXPECT_TRUE(near(box, 100, 20, {255, 0, 0}));
    EXPECT_TRUE(near(box, 300, 20, {0, 0, 255}));
    EXPECT_EQ(f.Hond_Camera(), 1);
    // The number from the frame's record comes back as text.
    EXPECT_EQ(f.Hond_Goal_compensation(), "25") << "the header holds none";

    // Same field, other stream: the frame in store may not be reused just because its number fits.
    // The position shows the second frame of the file was read, again counted from 1.
    f.Draw_field_3(1, box, false, 2, false);
    EXPECT_TRUE(near(box, 660, 20, {255, 0, 0})) << "stream 2 is the red frame";
    EXPECT_EQ(f.Hond_Camera(), 2);
    EXPECT_EQ(f.last_frame_position(), 100005 + 144000 + 1);

    // Turned, the two streams share the box; single-stream fills it with one.
    box.set_image_size(400, 300);
    // Cleared once before both drawings, as the second has to leave the first one's part standing.
    box.Cls();
    f.Draw_field_3(1, box, false, 1, true);
    f.Draw_field_3(1, box, false, 2, true);
    EXPECT_TRUE(near(box, 193, 50, {255, 0, 0}));
    EXPECT_TRUE(near(box, 193, 275, {255, 255, 255}));
    EXPECT_TRUE(near(box, 395, 295, {255, 0, 0}));
}

TEST_F(QxDvTest, FramesHeldInMemoryDrawTheSame) {
    cls_VideoFile_handler f;
    // Set before the opening, and in_memory is checked after it, so the test cannot quietly run on
    // the file instead.
    f.Read_to_Memory(true);
    ASSERT_TRUE(f.Open_File(path));
    ASSERT_TRUE(f.in_memory());
    platform::PictureBox box("Picture_large");
    box.set_image_size(720, 576);
    f.Draw_field_3(3, box, false, 1, false);
    EXPECT_EQ(f.Frame_in_store(), 2);
    EXPECT_TRUE(near(box, 100, 20, {255, 0, 0}));
    // Field 3 lies in frame 2, whose record holds 1000 + 80 + 7. The extra data must therefore
    // come along with frames from memory too.
    EXPECT_EQ(f.Capture_mill_time(), 1087);
}

TEST_F(QxDvTest, ClearInStoreMakesTheNextDrawingDecodeAgain) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path));
    platform::PictureBox box("Picture_large");
    box.set_image_size(72, 58);
    // Drawn twice on purpose: the second call finds the frame in store and must not decode.
    f.Draw_field_3(1, box, false, 1, false);
    f.Draw_field_3(1, box, false, 1, false);
    EXPECT_EQ(f.DV_decode_count(), 1);
    f.Clear_in_Store();
    // Frame numbers start at 1, so 0 means that no frame is held.
    EXPECT_EQ(f.Frame_in_store(), 0);
    f.Draw_field_3(1, box, false, 1, false);
    EXPECT_EQ(f.DV_decode_count(), 2);
    EXPECT_EQ(f.Frame_in_store(), 1);
}

TEST_F(QxDvTest, TracePointsGoIntoTheirFrameAndNothingElse) {
    // The whole file is kept so that each byte outside the one record can be compared later.
    const std::string before = read_file(path);
    {
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(path));
        platform::PictureBox box("Picture_large");
        box.set_image_size(72, 58);
        // The drawing decides which frame and field the update goes to; Update_Trace_Data itself
        // is given only the point and its coordinates.
        f.Draw_field_3(4, box, false, 1, false);  // frame 2, field 2
        f.Update_Trace_Data(3, 111, -222);
        EXPECT_EQ(f.Trace_X(3), 111);
        EXPECT_EQ(f.Trace_Y(3), -222);
        // Point numbers run from 1 to 10, so both 11 and 0 are refused with an error.
        EXPECT_THROW(f.Update_Trace_Data(11, 1, 1), platform::VbError);
        EXPECT_THROW(f.Trace_X(0), platform::VbError);
        // Closed before the file is read back, so the bytes compared are those left on disk.
        f.Close_File();
    }
    const std::string after = read_file(path);
    ASSERT_EQ(after.size(), before.size());
    // Frame 2 of stream 1 is the third frame of the file.
    const size_t at = 100005 + 2 * 144000 + kw::dv::kTraceOffset;
    // The bytes before the record and, in the next check, those after it are unchanged, which
    // confines the write to kTraceSize bytes.
    EXPECT_EQ(after.substr(0, at), before.substr(0, at));
    EXPECT_EQ(after.substr(at + kw::dv::kTraceSize), before.substr(at + kw::dv::kTraceSize));
    EXPECT_EQ(after.substr(at, 4), "QXTD");
    // x(2, 3) at 8 + 4 * 2 + 2, y 40 bytes on.
    EXPECT_EQ(after.substr(at + 18, 2), le(111, 2));
    EXPECT_EQ(after.substr(at + 58, 2), le(-222, 2));

    cls_VideoFile_handler g;
    ASSERT_TRUE(g.Open_File(path));
    // Gathers the points from the frames of the file, so that they can be asked for by field
    // without reading each frame first.
    g.Read_Trace_Array();
    int16_t x = 0, y = 0;
    // Point first, then the field numbered through the file: field 4 is the second field of frame
    // 2, where the point was put.
    g.Trace_Array_Coords(3, 4, x, y);
    EXPECT_EQ(x, 111);
    EXPECT_EQ(y, -222);
    g.Trace_Array_Coords(3, 3, x, y);
    EXPECT_EQ(x, 0) << "the first field's point is unset";
    EXPECT_THROW(g.Trace_Array_Coords(3, 5, x, y), platform::VbError) << "no frame 3";
    // A frame read brings its record into the current one.
    g.Read_Frame(2, 1);
    g.Read_Trace_Data();
    // Counted from 1 within the frame, so one more than the offset.
    EXPECT_EQ(g.Trace_marker_position(), static_cast<int64_t>(kw::dv::kTraceOffset) + 1);
    // Sets the coordinates back to zero in the file as well, while the record itself remains
    // recognisable.
    g.Clear_all_Traces();
    g.Close_File();
    const std::string cleared = read_file(path);
    EXPECT_EQ(cleared.substr(at + 18, 2), le(0, 2));
    EXPECT_EQ(cleared.substr(at, 4), "QXTD") << "the mark stays";
}

TEST_F(QxDvTest, TracePointOfAReadOnlyRecordingChangesNothing) {
    const std::string before = read_file(path);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path));
    // Set after the opening, so the update has to look at this flag itself and cannot rely on how
    // the file was opened.
    f.Read_only(true);
    platform::PictureBox box("Picture_large");
    box.set_image_size(72, 58);
    f.Draw_field_3(1, box, false, 1, false);
    EXPECT_THROW(f.Update_Trace_Data(1, 5, 5), platform::VbError);
    // The refusal must come before the record in memory is changed; otherwise the object would
    // show a point that the file does not have.
    EXPECT_EQ(f.Trace_X(1), 0) << "the record stays as it was";
    f.Close_File();
    EXPECT_TRUE(read_file(path) == before);
}

TEST_F(QxDvTest, WholeFramesPanningOverlaysAndRefreshesDrawTheirPixels) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path));
    platform::PictureBox box("Picture_large");
    box.set_image_size(72, 58);
    // Paints the box black. It is repeated before later drawings, so a colour found afterwards
    // must come from the drawing under test.
    f.Fill_PBox(box);
    EXPECT_TRUE(near(box, 71, 57, {0, 0, 0}));

    f.Draw_Frame(1, &box, false, 2, nullptr, false);
    EXPECT_TRUE(near(box, 36, 29, {255, 0, 0})) << "stream 2's red frame";
    f.Fill_PBox(box);
    // Takes no new frame: what was read last, stream 2's red one, is drawn once more.
    f.Refresh_frame(0, box);
    EXPECT_TRUE(near(box, 36, 29, {255, 0, 0})) << "the frame just read again";

    // Unscaled from the pan point: the blue bar starts right of x 280 in the frame.
    f.Draw_Panned_frame(1, box, 290, 10);
    EXPECT_TRUE(near(box, 5, 5, {0, 0, 255}));
    EXPECT_TRUE(near(box, 60, 40, {0, 0, 255}));
    f.Draw_Panned_frame(1, box, 95, 10);
    EXPECT_TRUE(near(box, 5, 5, {255, 0, 0}));
    // Remembered to prove that the blit below does not touch the part outside its 36 pixels.
    const QRgb right = box.image().pixel(60, 40);

    // The 720 pixel width goes into 36, a factor of 20, so x 5 shows frame x 100 and x 15 shows
    // frame x 300.
    f.Blit_Frame(box.hDC(), 36, 58);
    EXPECT_TRUE(near(box, 5, 3, {255, 0, 0})) << "the test pattern squeezed into the left half";
    EXPECT_TRUE(near(box, 15, 3, {0, 0, 255}));
    EXPECT_EQ(box.image().pixel(60, 40), right) << "the right half is left alone";

    // Overlays: the stored target comes back over the box with the overlay on.
    f.Store_frame(2, "target");
    ASSERT_NE(f.DV_overlay_target(), nullptr);
    f.Store_frame(1, "elsewhere");
    f.Overlay(1);
    f.Fill_PBox(box);
    f.Refresh_frame(0, box);
    EXPECT_TRUE(near(box, 10, 5, {255, 0, 0}));
    EXPECT_TRUE(near(box, 30, 5, {0, 0, 255}));
    f.Draw_Frame(1, &box, false, 2, nullptr, false);  // frame 1: the red frame is the target
    EXPECT_TRUE(near(box, 30, 5, {255, 0, 0}));
    // Without this the red frame drawn just before would remain the target, and x 30 would stay
    // red.
    f.Restore_target(2);
    f.Fill_PBox(box);
    f.Refresh_frame(0, box);
    EXPECT_TRUE(near(box, 30, 5, {0, 0, 255})) << "the test pattern back as the target";
    f.Reset_Overlay(box);
    EXPECT_TRUE(near(box, 30, 5, {0, 0, 255})) << "frame 2 of stream 1 was read last";

    // The first frame becomes stream 1's field (field 1 of frame 2), though stream 2 was
    // drawn last.
    f.Draw_field_3(3, box, false, 1, false);
    f.Draw_field_3(1, box, false, 2, false);
    f.Store_OL_Source();
    const cDIBSection* first = f.DV_overlay_first();
    const cDIBSection* field = f.DV_field_picture(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(first->Height(), 576);
    // Equal sizes are asserted first, as memcmp reads the same number of bytes from both pictures.
    ASSERT_EQ(first->SizeImage(), field->SizeImage());
    EXPECT_EQ(std::memcmp(first->DIBSectionBitsPtr(), field->DIBSectionBitsPtr(),
                          static_cast<size_t>(field->SizeImage())),
              0);
}

TEST_F(QxDvTest, ConvertedCopyIsAOneStreamQx2TheReaderOpens) {
    // A copy under the qx1 name is needed because the converted file keeps the stem and changes
    // only the ending.
    const std::string source = write("conv.qx1", read_file(path));
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(source));
    const std::string target = f.Convert_TO_QX2();
    EXPECT_EQ(target, source.substr(0, source.size() - 3) + "qx2");
    // The first conversion has just made the target, so the same call now meets an existing file.
    EXPECT_THROW(f.Convert_TO_QX2(), platform::VbError) << "never over an existing file";
    f.Close_File();

    cls_VideoFile_handler g;
    ASSERT_TRUE(g.Open_File(target));
    EXPECT_EQ(g.Num_Video_streams(), 1);
    EXPECT_EQ(g.Num_Frames(), 2);
    const std::string bytes = read_file(target);
    // The header area and stream 1's two frames; stream 2's frames are left out.
    ASSERT_EQ(bytes.size(), 100005u + 2 * 144000);
    EXPECT_EQ(bytes.substr(99999, 6), "hdrend");
    // Stream 1's frames as they were, extra data included.
    const std::string src = read_file(source);
    EXPECT_TRUE(bytes.substr(100005, 144000) == src.substr(100005, 144000));
    // Stream 1's frame 2 is the third frame of the source but the second of the copy, as the
    // interleaving is gone.
    EXPECT_TRUE(bytes.substr(100005 + 144000) == src.substr(100005 + 2 * 144000, 144000));
    platform::PictureBox box("Picture_large");
    box.set_image_size(720, 576);
    g.Draw_field_3(3, box, false, 1, false);
    EXPECT_TRUE(near(box, 100, 20, {255, 0, 0}));
    EXPECT_EQ(g.Capture_mill_time(), 1087);
    // The timestamp field was written one above the capture time of 1087, which gives 1088.
    EXPECT_EQ(g.Timestamp_formatted(), Display_Mill_Time(1088, false));
}

TEST_F(QxMultiStreamTest, HeaderLengthFromThePositionAndFromThePadding) {
    const std::string p = write("pad.qx2", container(header_text(1, 1, {{}}), 1, 1, 100005));
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(p));
    const std::string before = read_file(p);
    f.Position_after_XML_header();
    // The rewrite changes the text through its update fields, so the position has to be sought
    // again afterwards and the expected length is computed only then.
    f.Write_XML_Header();  // notes where the text ends
    f.Position_after_XML_header();
    // Fixed header of 20 bytes, the text, then the 100 zero bytes.
    const int64_t after_text = 20 + static_cast<int64_t>(f.header().XML_string().size()) + 100;
    // Takes the current file position as the header length, so it depends on the positioning call
    // before it.
    f.Write_QXZ_header_len();
    EXPECT_EQ(f.QXZ_header().header_length, after_text);
    // The same number must stand in the file, low byte first at offset 4, and not only in the
    // object.
    EXPECT_EQ(read_file(p).substr(4, 4), [&] {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(after_text >> (8 * i));
        return s;
    }());
    // Brings the length back from the short value to 100005, where the frames really begin.
    // Without it the file would point readers into the padding.
    f.Add_Header_padding();
    EXPECT_EQ(f.QXZ_header().header_length, 100005);
    f.Close_File();
    const std::string after = read_file(p);
    EXPECT_EQ(after.substr(99999, 6), "hdrend");
    EXPECT_EQ(after.size(), before.size()) << "the padding writes inside the header area";
    EXPECT_TRUE(after.substr(100005) == before.substr(100005));
    cls_VideoFile_handler g;
    EXPECT_TRUE(g.Open_File(p)) << "the file opens as before";
}

}  // namespace

namespace {

// Appended DV frames go at the end, even after a read left the position among the
// frames, and the close counts them into the header.
TEST_F(QxMultiStreamTest, AppendedDvFramesGoAtTheEndAndAreCounted) {
    cls_VideoFile_handler f;
    const std::string path = write("app.qx2", container(header_text(1, 2, {{}}), 1, 2));
    ASSERT_TRUE(f.Open_File(path));
    // Leaves the file position just behind frame 1; an append that wrote there would overwrite
    // frame 2.
    ASSERT_TRUE(f.Read_Frame(1, 1));
    std::string frame(144000, '\0');
    // Marks the appended frame, as the frames laid down by container carry their stream number 1
    // in this byte.
    frame[0] = 9;
    f.Append_DV_frame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    EXPECT_EQ(f.DV_frames_appended(), 1);
    f.Close_File();
    const std::string got = read_file(path);
    ASSERT_EQ(got.size(), 100005u + 3 * 144000);
    EXPECT_EQ(got[100005], 1);  // frame 1 kept
    // The third frame starts two frames after 100005, directly behind the ones that were there.
    EXPECT_EQ(got[100005 + 2 * 144000], 9);
    // The same object opens the file again, so the count of 3 has to come from what the close
    // wrote.
    ASSERT_TRUE(f.Open_File(path));
    EXPECT_EQ(f.Num_Frames(), 3);
}

}  // namespace

namespace {

// The report's multi-stream block: frames times streams, stream 1 turned, the comments,
// a golf recording's swing fields, and stream 2's offset only when there are exactly two
// streams.
TEST_F(QxMultiStreamTest, PropertyReportBlockOfMultiStreamFiles) {
    std::string two = header_text(2, 4, {{}, {}});
    const std::string offset0 = "<offset_fields>0</offset_fields>";
    // Searching from the end finds stream 2's entry, and searching from the front, further down,
    // finds stream 1's. Old and new text have the same length.
    two.replace(two.rfind(offset0), offset0.size(), "<offset_fields>7</offset_fields>");
    const std::string straight = "<b_stream_rotated>f</b_stream_rotated>";
    two.replace(two.find(straight), straight.size(), "<b_stream_rotated>t</b_stream_rotated>");
    // Placed before the closing tag, so the new fields become part of file_data.
    two.insert(two.rfind("</file_data>"),
               "<file_comment2>second</file_comment2><subject_name>Anna</subject_name>"
               "<specapp1>golf</specapp1>"
               "<golf><top_field>12</top_field><impact_field>30</impact_field></golf>");
    cls_VideoFile_handler f;
    const std::string p2 = write("two.qx1", container(two, 2, 4));
    ASSERT_TRUE(f.Open_File(p2));
    // 100005 + 8 * 144000 = 1252005 bytes, shown as 1.2 mByte.
    const std::string head = "File name : " + p2 + "\r\nFile size= 1.2 mByte\r\n";
    // The whole block is compared, order and spacing included. Four frames at 25 a second last
    // 0.16 s, shown as 0.2.
    EXPECT_EQ(f.Property_String(),
              head +
                  "Num frames = 4*2\r\nNum streams = 2\r\nClip length = 0.2 sec\r\n"
                  "Dimensions w*h = 720 * 576 Rotated dimensions = 576 * 720\r\n"
                  "NTSC: False\r\nWide-screen = False\r\nRotated = True\r\nFourcc = dvsd\r\n"
                  "Fps = 25\r\nComment1= \r\nComment2= second\r\nComment3= \r\n"
                  "Subject name = Anna\r\nSelection start/end = 0/0\r\n"
                  "Special application =  golf\r\nSwing top at =  12\r\n"
                  "Swing impact at =  30\r\nStream 2 offset =  7\r\n");
    const std::string p3 = write("three.qx2", container(header_text(3, 4, {{}, {}, {}}), 3, 4));
    // Opened in the same object without a close between, so turning, swing fields and offset of
    // the first file must not show up in this report.
    ASSERT_TRUE(f.Open_File(p3));
    const std::string three = f.Property_String();
    EXPECT_NE(three.find("\r\nNum frames = 4*3\r\nNum streams = 3\r\n"), std::string::npos)
        << three;
    EXPECT_NE(three.find("Rotated = False\r\n"), std::string::npos) << three;
    EXPECT_EQ(three.find("Stream 2 offset"), std::string::npos) << three;
    EXPECT_EQ(three.find("Swing"), std::string::npos) << three;
}

// Nothing a file's frames carried answers for the next file: each reads as it does in a
// fresh object.
TEST_F(QxDvTest, ExtraDataOfOneRecordingIsNotReadForTheNext) {
    const std::string qx3 = (temp_dir() / "next.qx3").string();
    kw::test::make_recording(qx3);
    const std::string dv = write("next.dv", pal);
    struct Seen {
        int16_t camera, laps;
        int32_t capture_mill, heat_start, stamp;
    };
    // Collects the values that come from a frame's record, so both objects are asked in the same
    // way.
    const auto seen = [](cls_VideoFile_handler& f) {
        return Seen{f.Hond_Camera(), f.Lap_Count(), f.Capture_mill_time(), f.Old_HeatStart(),
                    f.Multi_TimeStamp()};
    };
    for (const std::string& next : {qx3, dv}) {
        SCOPED_TRACE(next);
        // The expected values are taken from an object that has never seen another file, so the
        // test needs no fixed numbers for either format.
        cls_VideoFile_handler fresh;
        ASSERT_TRUE(fresh.Open_File(next));
        fresh.Read_Frame(1, 1);
        const Seen want = seen(fresh);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(path));
        ASSERT_TRUE(f.Read_Frame(1, 1));
        // Makes sure the first recording really left something behind; without values to carry
        // over, the comparison would prove nothing.
        ASSERT_EQ(f.Hond_Camera(), 1);
        ASSERT_EQ(f.Hond_Goal_compensation(), "25");
        // No Close_File before it: opening the next file has to drop the old frame's data by
        // itself.
        ASSERT_TRUE(f.Open_File(next));
        f.Read_Frame(1, 1);
        const Seen got = seen(f);
        EXPECT_EQ(got.camera, want.camera);
        EXPECT_EQ(got.laps, want.laps);
        EXPECT_EQ(got.capture_mill, want.capture_mill);
        EXPECT_EQ(got.heat_start, want.heat_start);
        EXPECT_EQ(got.stamp, want.stamp);
        if (next == qx3) {
            EXPECT_EQ(f.Hond_Goal_compensation(), fresh.Hond_Goal_compensation());
        }
    }
}

// The count of streams to write goes into the header; the frames are still read by the
// file's own count.
TEST_F(QxMultiStreamTest, StreamsToWriteLeaveTheFilesStreamCount) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(write("two.qx2", container(header_text(2, 2, {{}, {}}), 2, 2))));
    // Changes the count in the header alone, as the two checks below show.
    f.Num_write_streams(1);
    EXPECT_EQ(f.header().Streams_no(), 1);
    EXPECT_EQ(f.Num_Video_streams(), 2);
    // Frame 2 of stream 1 is the telling pair. Read by the file's two streams it is the third
    // frame; by the header's count of one it would be the second, which belongs to stream 2.
    for (const auto& [frame, stream] : {std::pair{2, 1}, std::pair{1, 2}, std::pair{2, 2}}) {
        SCOPED_TRACE(std::to_string(frame) + "," + std::to_string(stream));
        ASSERT_TRUE(f.Read_Frame(frame, static_cast<int16_t>(stream)));
        EXPECT_EQ(f.frame_buffer()[0], stream);
        EXPECT_EQ(f.frame_buffer()[1], frame);
    }
}

// Frames appended to a multi-stream file the object opened itself count by frame group.
TEST_F(QxMultiStreamTest, DvFramesAppendedToAFileNotOpenedBeforeCountByGroup) {
    const std::string p = write("grow.qx2", container(header_text(2, 1, {{}, {}}), 2, 1));
    {
        cls_VideoFile_handler f;
        // Only the name is given, so the first append has to open the file and learn its stream
        // count.
        f.File_name(p);
        std::string frame(144000, '\0');
        // Four single frames make two groups of two streams. Counting them singly would give 5
        // frames in place of 3.
        for (int i = 0; i < 4; ++i) {
            frame[0] = static_cast<char>(10 + i);
            f.Append_DV_frame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
        }
        EXPECT_EQ(f.DV_frames_appended(), 4);
        f.Close_File();
    }
    // Three groups of two frames behind the header area.
    EXPECT_EQ(read_file(p).size(), 100005u + 3 * 2 * 144000);
    cls_VideoFile_handler g;
    ASSERT_TRUE(g.Open_File(p));
    EXPECT_EQ(g.header().Frames_count(), 3) << "one group before, two appended";
    EXPECT_EQ(g.Num_Frames(), 3);
}

// The frame count is 32-bit: frames appended to a file past 32767 frames are counted.
TEST_F(QxMultiStreamTest, FramesAppendedPastSixteenBitsAreCounted) {
    // The header claims 40000 frames but only one is laid down, which keeps the test file small
    // while the count is past the 16-bit limit of 32767.
    const std::string p = write("long.qx2", container(header_text(1, 40000, {{}}), 1, 1));
    {
        cls_VideoFile_handler f;
        f.File_name(p);
        std::string frame(144000, '\0');
        f.Append_DV_frame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
        f.Close_File();
        // The close has put the appended frames into the header, so the counter is back at zero
        // and they cannot be counted twice.
        EXPECT_EQ(f.DV_frames_appended(), 0);
    }
    EXPECT_EQ(report_text().find("Overflow"), std::string::npos) << report_text();
    // One is added to the header's own 40000; the count is not worked out from the file size.
    EXPECT_NE(read_file(p).find("<num_frames>40001</num_frames>"), std::string::npos);
}

// A trim re-reads the stream table from the header it was written into.
TEST_F(QxMultiStreamTest, ATrimReReadsTheStreamTable) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(
        write("trim.qx2", container(header_text(1, 4, {{true, "1", 0, 576, 0, 360}}), 1, 4))));
    ASSERT_EQ(f.stream_info(1).width, 360);
    // Moves the right edge in the header only. The stream table keeps its old width until the next
    // call reads it again.
    f.header().Selection_Rectangle(1, "r", 200);
    f.Calculate_Number_of_Fields();
    EXPECT_EQ(f.stream_info(1).width, 200);
    // Still 4 frames of two fields: the narrower rectangle changes nothing in the length.
    EXPECT_EQ(f.Num_fields(), 8);
    f.Close_File();
}

// Picture sizes past 16 bits are refused with an overflow, never wrapped.
TEST_F(QxMultiStreamTest, SizesPastSixteenBitsAreRefusedNotWrapped) {
    // Two side views 30000 wide: 60000 does not fit the composite width.
    {
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(write(
            "wide.qx2",
            container(
                header_text(2, 1, {{true, "1", 0, 500, 0, 30000}, {true, "2", 0, 500, 0, 30000}}),
                2, 1))));
        ASSERT_EQ(f.stream_info(1).width, 30000);
        // Each width fits 16 bits but the sum does not, so the error comes up here and not at the
        // opening.
        f.Set_Multi_Stream_Size();
        EXPECT_NE(report_text().find("Overflow"), std::string::npos);
        EXPECT_EQ(f.Width(), 720) << "kept as it was";
        // Removes the report, so that the "Overflow" looked for in the next block can only be its
        // own.
        platform::unload_all();
    }
    // One selection 40000 wide does not fit a stream's width.
    {
        cls_VideoFile_handler f;
        // The result of opening is not checked; what counts is the report and the table left
        // behind.
        f.Open_File(write("wider.qx2",
                          container(header_text(1, 1, {{true, "1", 0, 500, 0, 40000}}), 1, 1)));
        EXPECT_NE(report_text().find("Overflow"), std::string::npos);
        EXPECT_EQ(f.stream_info(1).width, 0) << "no width cut to 16 bits, none wrapped";
        EXPECT_EQ(f.stream_info(1).right, 0) << "a right edge past 16 bits is not taken";
        platform::unload_all();
    }
    // A composite of 30000 x 30000: the report's picture bytes need more than 32 bits.
    cls_VideoFile_handler f;
    // Both sides come to exactly 30000, 15000 + 15000 wide, and fit 16 bits each. Only their
    // product, needed for the picture's bytes, grows too large.
    ASSERT_TRUE(f.Open_File(write(
        "big.qx2",
        container(
            header_text(2, 1, {{true, "1", 0, 30000, 0, 15000}, {true, "2", 0, 30000, 0, 15000}}),
            2, 1))));
    f.Set_Multi_Stream_Size();
    ASSERT_EQ(f.Width(), 30000);
    ASSERT_EQ(f.Height(), 30000);
    // The report reads the fields of a recording header of today.
    const std::string qx3 = (temp_dir() / "today.qx3").string();
    kw::test::make_recording(qx3);
    cls_VideoFile_handler today;
    ASSERT_TRUE(today.Open_File(qx3));
    // Gives this object the fields the report asks for, while its 30000 x 30000 size stays as set
    // above.
    f.header().XML_string(today.header().XML_string());
    EXPECT_NE(f.QX3_Properties().find("Average compression ratio : 0%"), std::string::npos);
}

}  // namespace
