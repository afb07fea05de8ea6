// The older multi-stream recordings: files laid out by hand, opened, read frame by
// frame, their header rewritten in place.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/error_report.h"
#include "core/globals.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::read_file;

struct Stream {
    bool active = true;
    std::string pos = "1";
    int top = 0, bottom = 576, left = 0, right = 720;
};

std::string stream_header(int id, const Stream& s) {
    auto f = [](const char* n, const std::string& t) {
        return std::string("<") + n + ">" + t + "</" + n + ">\r\n";
    };
    return "<stream_header id=\"" + std::to_string(id) + "\">\r\n" +
           f("b_stream_active", s.active ? "t" : "f") + f("b_stream_rotated", "f") +
           f("offset_fields", "0") + f("sel_start", "0") + f("sel_end", "0") +
           f("camera_pos", s.pos) + f("selrect_top", std::to_string(s.top)) +
           f("selrect_bottom", std::to_string(s.bottom)) +
           f("selrect_left", std::to_string(s.left)) + f("selrect_right", std::to_string(s.right)) +
           f("camera_ID", "000") + "</stream_header>";
}

std::string header_text(int num_streams, int frames, const std::vector<Stream>& streams) {
    std::string t =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<QXZ_header><file_data>"
        "<update_program>old</update_program><update_date>old</update_date>"
        "<num_streams>" +
        std::to_string(num_streams) + "</num_streams><num_frames>" + std::to_string(frames) +
        "</num_frames>";
    for (size_t i = 0; i < streams.size(); ++i)
        t += stream_header(static_cast<int>(i + 1), streams[i]);
    return t + "</file_data></QXZ_header>\r\n";
}

void put32(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

// The container as laid out by the writer: fixed header, text, 100 zero bytes, the end
// mark at 99999 and the frames at 100005; each frame starts with its stream and number.
std::string container(const std::string& text, int streams, int frames,
                      int32_t header_length = 100005, int32_t text_length = INT32_MIN) {
    std::string f(100005, '\0');
    std::memcpy(f.data(), "QXZ1", 4);
    put32(f, 4, header_length);
    put32(f, 12, text_length == INT32_MIN ? static_cast<int32_t>(text.size()) : text_length);
    std::memcpy(f.data() + 20, text.data(), text.size());
    std::memcpy(f.data() + 99999, "hdrend", 6);
    for (int n = 1; n <= frames; ++n)
        for (int s = 1; s <= streams; ++s) {
            std::string frame(144000, '\0');
            frame[0] = static_cast<char>(s);
            frame[1] = static_cast<char>(n);
            f += frame;
        }
    return f;
}

class QxMultiStreamTest : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string p = (temp_dir() / name).string();
        kw::test::write_file(p, bytes);
        return p;
    }
    std::string report_text() {
        auto* r = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
        return r ? r->report_text() : std::string();
    }
};

TEST_F(QxMultiStreamTest, OpensReadsTheStreamTableAndFramesByPosition) {
    const std::vector<Stream> streams = {
        {true, "1", 0, 576, 0, 360}, {true, "2", 10, 510, 20, 320}, {false, "5"}};
    for (const char* suffix : {"qx1", "qx2"}) {
        SCOPED_TRACE(suffix);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(
            write(std::string("three.") + suffix, container(header_text(3, 4, streams), 3, 4))));
        EXPECT_EQ(f.Num_Video_streams(), 3);
        EXPECT_EQ(f.Num_Frames(), 4);
        EXPECT_EQ(f.Num_fields(), 8);
        EXPECT_EQ(f.num_Calculated_frames(), 12);
        EXPECT_EQ(f.frame_period(), 40);
        EXPECT_EQ(f.stream_info(2).width, 300);
        EXPECT_EQ(f.stream_info(2).height, 500);
        EXPECT_EQ(f.stream_info(3).camera_pos, 5);
        f.Set_Multi_Stream_Size();
        EXPECT_EQ(f.Width(), 660);
        EXPECT_TRUE(f.Pos_In_File(1)) << "position 5 counts as 1";
        EXPECT_FALSE(f.Pos_In_File(3));
        EXPECT_EQ(f.stream_from_pos(2), 2);
        EXPECT_EQ(f.Active_Streams(), 2);
        f.Read_Frame(3, 2);
        EXPECT_EQ(f.last_frame_position(), 100005 + 144000 * (1 + 3 * 2) + 1);
        EXPECT_EQ(f.frame_buffer()[0], 2);
        EXPECT_EQ(f.frame_buffer()[1], 3);
        f.Read_Frame(1000, 3);
        EXPECT_EQ(f.Frame_in_store(), 4) << "lowered to the frame count";
        EXPECT_EQ(f.frame_buffer()[1], 4);
    }
}

TEST_F(QxMultiStreamTest, CompositeSizeFollowsTheActiveSideViews) {
    struct Case {
        std::vector<Stream> streams;
        int w, h;
    };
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
        f.Set_Multi_Stream_Size();
        EXPECT_NE(report_text().find("set_Multi_Stream_Size of Class Module cls_AVI_handler"),
                  std::string::npos)
            << pos;
        platform::unload_all();
    }
}

TEST_F(QxMultiStreamTest, WhatIsNoMultiStreamRecordingDoesNotOpen) {
    const std::string good = header_text(2, 2, {{}, {}});
    struct Case {
        const char* what;
        std::string bytes;
    };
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
        if (std::string(c.what) != "no streams") dialogs.answer_msgbox();
        EXPECT_FALSE(f.Open_File(write("x.qx2", c.bytes)));
        EXPECT_FALSE(f.File_open());
        platform::unload_all();
    }
    // A count beyond the frames the file holds is cut to them.
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(write("short.qx2", container(header_text(2, 30000, {{}, {}}), 2, 3))));
    EXPECT_EQ(f.Num_Frames(), 3);
    f.Read_Frame(30000, 2);
    EXPECT_EQ(f.frame_buffer()[1], 3);
}

TEST_F(QxMultiStreamTest, HeaderRewriteStaysBeforeTheEndMark) {
    const std::string p = write("re.qx1", container(header_text(2, 2, {{}, {}}), 2, 2));
    const std::string frames_before = read_file(p).substr(99999);
    {
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(p));
        f.Camera_ID(1, std::string(500, 'c'));  // a longer text
        f.Write_XML_Header();
        f.Close_File();
    }
    const std::string after = read_file(p);
    EXPECT_EQ(after.substr(99999), frames_before) << "end mark and frames untouched";
    cls_VideoFile_handler g;
    ASSERT_TRUE(g.Open_File(p));
    EXPECT_EQ(g.Camera_ID(1), std::string(500, 'c'));
    EXPECT_EQ(g.QXZ_header().text_length, static_cast<int32_t>(g.header().XML_string().size()));
    EXPECT_EQ(
        std::string(g.header().document().select_node("//update_program").node().text().get()),
        g_Program_Name);
    // A text that would reach the end mark is refused and the file kept as it was.
    const std::string before = read_file(p);
    g.Camera_ID(1, std::string(100000, 'x'));
    g.Write_XML_Header();
    EXPECT_NE(report_text().find("does not fit before the end mark"), std::string::npos);
    g.Close_File();
    EXPECT_TRUE(read_file(p) == before);
}

TEST_F(QxMultiStreamTest, DrawingAFieldReadsItsFrameAndRefusesTheDvDecode) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(write("d.qx2", container(header_text(2, 3, {{}, {}}), 2, 3))));
    platform::PictureBox box("Picture_large");
    const std::pair<int32_t, int32_t> fields[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {6, 3}};
    for (const auto& [field, frame] : fields) {
        f.Draw_field_3(field, box, false, 2, false);
        EXPECT_EQ(f.Frame_in_store(), frame) << field;
        EXPECT_EQ(f.Field_To_Show(), field % 2 ? 1 : 2);
        EXPECT_NE(report_text().find("DV frames are not supported yet"), std::string::npos);
        platform::unload_all();
    }
}

}  // namespace
