// Raw DV and SDV recordings: the pack parser, the libdv decoder, opening, frame reads,
// drawing and the bounded rewrites of the SDV header and the frames' extra data. The
// DV frames are a real encoder's (testsrc and a red frame, 625/50 and 525/60).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/dib_section.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "recording/dv_decoder.h"
#include "recording/dv_file.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::read_file;
using kw::test::write_file;
namespace dv = kw::dv;

// The raw DV tests below expect these as 144000 and 120000 bytes; the frame size is what tells
// where the next frame or stream starts.
constexpr size_t kPal = dv::kPalFrameSize;
constexpr size_t kNtsc = dv::kNtscFrameSize;

struct Rgb {
    int r, g, b;
};

// Takes y from the top, while the section stores its rows bottom up, each padded to a multiple of
// 4 bytes, with blue first. At 720 by 576 a row is 2160 bytes and y 20 is stored row 555. Nothing
// checks the bounds, so x and y must lie inside the picture.
Rgb pixel(const cDIBSection& pic, int x, int y) {
    const auto stride = static_cast<size_t>((pic.Width() * 3 + 3) & ~3);
    const uint8_t* p = pic.DIBSectionBitsPtr() + (pic.Height() - 1 - y) * stride + x * 3;
    return {p[2], p[1], p[0]};
}

// The box's image already counts its rows from the top, so there is no flip here as there is in
// pixel().
Rgb box_pixel(platform::PictureBox& box, int x, int y) {
    const QRgb c = box.image().pixel(x, y);
    return {qRed(c), qGreen(c), qBlue(c)};
}

::testing::AssertionResult near(Rgb got, Rgb want, int tol = 40) {
    // DV is lossy, so colours are compared channel by channel with room to spare: with the default
    // of 40, a red of 215 still passes for 255 and 214 does not.
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol &&
        std::abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.r << "," << got.g << "," << got.b
                                         << " want " << want.r << "," << want.g << "," << want.b;
}

// Uses the same put32 as the recording code's own helpers, so the bytes do not depend on how the
// host stores integers.
std::string le32(int32_t v) {
    std::string s(4, '\0');
    dv::put32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

std::string le16(int16_t v) {
    std::string s(2, '\0');
    dv::put16(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

class DvTest : public kw::test::Fixture {
  protected:
    // The two test patterns hold two frames each and the red file one. They are read anew for each
    // test, so a test may change its copy.
    std::string pal = read_file(data_file("testsrc_pal.dv"));
    std::string ntsc = read_file(data_file("testsrc_ntsc.dv"));
    std::string red = read_file(data_file("red_pal.dv"));

    // Here n counts from 0, while the handler counts frames from 1: frame(pal, kPal, 1) is what
    // Read_Frame(2, 1) delivers.
    std::string frame(const std::string& file, size_t size, int n) const {
        return file.substr(size * n, size);
    }
    // Writing again under the same name replaces the file, which the loops below use to give each
    // case its own contents.
    std::filesystem::path put(const std::string& name, const std::string& bytes) {
        const auto p = temp_dir() / name;
        write_file(p, bytes);
        return p;
    }
    // An SDV record with its fields, followed by the frame groups.
    static std::string sdv_record(int32_t data_offset, int32_t streams, int32_t frames,
                                  int16_t sel_start = 0, bool model = false) {
        // Each replace puts in as many bytes as it takes out, so the record keeps its size and
        // later fields stay at their offsets. The selection end is fixed at 7, which the selection
        // test reads back. Flags are stored as -1 for true.
        std::string h(dv::kSdvHeaderSize, '\0');
        h.replace(0, 4, "ZKDV");
        h.replace(dv::kSdvDataOffset, 4, le32(data_offset));
        h.replace(dv::kSdvStreamCount, 4, le32(streams));
        h.replace(dv::kSdvFrameCount, 4, le32(frames));
        h.replace(dv::kSdvHasModel, 2, le16(model ? -1 : 0));
        h.replace(dv::kSdvSelectionStart, 2, le16(sel_start));
        h.replace(dv::kSdvSelectionEnd, 2, le16(7));
        return h;
    }
};

// --- pack parser --------------------------------------------------------------------

TEST_F(DvTest, PacksOfEncodedFramesGiveTheirRateDateTimeAndTimecode) {
    struct Case {
        const std::string* file;
        size_t size;
        int rate;
        const char* date;
        const char* timecode;
        int32_t tc_frame;
    };
    // The first frame number is 37230 seconds * 25 = 930750. The second is (3600 + 2 * 60 + 3) *
    // 25 + 4 = 93079: the count takes 25 frames to the second for the 525/60 file too.
    const Case cases[] = {
        {&pal, kPal, 50, "2021-06-15 14:25:36", "10:20:30 frame: 0",
         (10 * 3600 + 20 * 60 + 30) * 25},
        {&ntsc, kNtsc, 60, "1998-12-31 23:59:58", "01:02:03 frame: 4", 93079},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string f = frame(*c.file, c.size, 0);
        const auto* p = reinterpret_cast<const uint8_t*>(f.data());
        // The rate is asked for twice, by two routes: header_field_rate takes it from the frame's
        // header, DV_Field_Rate from the packs of the last parse. The module keeps that parse, so
        // the getters must follow DV_Header_Parse for the same frame.
        EXPECT_EQ(dv::header_field_rate(p, f.size()), c.rate);
        DV_Timecode_module::DV_Header_Parse(p, f.size());
        EXPECT_EQ(DV_Timecode_module::DV_Field_Rate(), c.rate);
        EXPECT_EQ(DV_Timecode_module::DV_Rec_Date_string(), c.date);
        EXPECT_EQ(DV_Timecode_module::DV_Timecode_string(), c.timecode);
        EXPECT_EQ(DV_Timecode_module::DV_Timecode_Frame(), c.tc_frame);
    }
}

// A frame of 0xFF bytes (no packs) with the packs given laid in VAUX block 1 and one
// timecode pack in subcode block 1.
std::string pack_frame(std::initializer_list<std::array<uint8_t, 5>> packs,
                       std::array<uint8_t, 5> tc = {0x13, 0x04, 0x03, 0x02, 0x01}) {
    // DIF blocks are 80 bytes long. Block 3 is the first VAUX block, and its packs begin after 3
    // id bytes, at 3 * 80 + 3 = 243. The timecode pack sits in block 1 after 3 block id and 3 sync
    // id bytes, at 80 + 6 = 86. A block holds 15 packs; more than that would run into the next
    // block's id.
    std::string f(kPal, '\xFF');
    f[0] = 0x1F;
    f[1] = 0x07;
    size_t at = 243;
    for (const auto& p : packs) {
        // Overwrites five bytes with five, the id and its four data bytes, so the frame keeps its
        // length.
        f.replace(at, 5, reinterpret_cast<const char*>(p.data()), 5);
        at += 5;
    }
    f.replace(86, 5, reinterpret_cast<const char*>(tc.data()), 5);
    return f;
}

TEST_F(DvTest, PackFieldsFromTheirBits) {
    namespace m = DV_Timecode_module;
    auto parse = [](const std::string& f) {
        m::DV_Header_Parse(reinterpret_cast<const uint8_t*>(f.data()), f.size());
    };
    // Bit 0x20 of the third data byte tells the systems apart: 0xC0 has it clear and gives 60
    // fields, 0xE0 has it set and gives 50. Without a 0x60 pack the rate is 0, not the one parsed
    // before.
    parse(pack_frame({{0x60, 0xFF, 0xFF, 0xC0, 0xFF}}));
    EXPECT_EQ(m::DV_Field_Rate(), 60);
    EXPECT_EQ(m::DV_Timecode_Frame(), 93079) << "01:02:03 frame 04";
    parse(pack_frame({{0x60, 0xFF, 0xFF, 0xE0, 0xFF}}));
    EXPECT_EQ(m::DV_Field_Rate(), 50);
    parse(pack_frame({}));
    EXPECT_EQ(m::DV_Field_Rate(), 0);

    // The year is two decimal digits held in the last byte, and the century turns between these
    // two cases: 39 is taken as 2039, 40 as 1940.
    parse(pack_frame({{0x62, 0xFF, 0x01, 0x01, 0x39}}));
    EXPECT_EQ(m::last_parse().rec_year, 2039);
    parse(pack_frame({{0x62, 0xFF, 0x01, 0x01, 0x40}}));
    EXPECT_EQ(m::last_parse().rec_year, 1940);

    // The data bytes are frames, seconds, minutes and hours, two decimal digits each. An hour of
    // 25 is no time of day, so the text says so and the frame number falls back to 0.
    parse(pack_frame({}, {0x13, 0x00, 0x00, 0x00, 0x25}));
    EXPECT_EQ(m::DV_Timecode_string(), "No information");
    EXPECT_EQ(m::DV_Timecode_Frame(), 0);

    // Several fields share a byte. In 0x2A the upper four bits are 2, the exposure mode, and the
    // lower four are 10, the gain. In 0xE4 the upper three bits are all set, no mode known, and
    // the lower five are 4, sunlight. The low bits 0x07 in the 0x61 pack mean wide screen.
    parse(pack_frame({{0x70, 0x10, 0x2A, 0xE4, 0xFF},
                      {0x71, 0xFF, 0xFF, 0xFF, 0xFF},
                      {0x61, 0xFF, 0x07, 0, 0}}));
    EXPECT_EQ(m::DV_AE_Mode_string(), "Shutter priority");
    EXPECT_EQ(m::DV_AGC_string(), "10");
    EXPECT_EQ(m::DV_WB_string(), "Wb mode = No Information ,Wb = Sunlight");
    EXPECT_EQ(m::DV_Iris_string(), "4") << "2 to the power 16 / 8";
    EXPECT_EQ(m::DV_Focal_Length_string(), "No info");
    EXPECT_TRUE(m::DV_Wide_Screen());
}

// A shutter value of 0 has no speed: that is reported, and the frame's timecode is still
// read. The wide value stays until a frame holds a pack of it; the timecode of a frame
// without one is none, not partly the frame before's.
TEST_F(DvTest, ShutterValueZeroIsReportedAndTheWideValueOutlivesAFrameWithoutIt) {
    namespace m = DV_Timecode_module;
    // The 0x7F pack's own data stays 0 through both parses; the shutter value follows bytes 256
    // and 257 of the frame. Putting 100 into byte 256 is all it takes to turn 1/0 into 1/150
    // below.
    std::string f = pack_frame({{0x7F, 0, 0, 0, 0}, {0x61, 0xFF, 0x07, 0, 0}});
    f[256] = 0;
    f[257] = 0;
    m::DV_Header_Parse(reinterpret_cast<const uint8_t*>(f.data()), f.size());
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    ASSERT_NE(report, nullptr) << "a shutter of 0 is reported";
    EXPECT_NE(report->report_text().find("DV_Header_Parse of Module Timecode_module"),
              std::string::npos)
        << report->report_text();
    // Closes the report form, so that finding one after the second parse could only mean a new
    // error.
    platform::unload_all();
    EXPECT_EQ(m::DV_Timecode_string(), "01:02:03 frame: 4");
    EXPECT_EQ(m::DV_Shutter_string(), "1/0");
    EXPECT_TRUE(m::DV_Wide_Screen());
    f[256] = 100;
    m::DV_Header_Parse(reinterpret_cast<const uint8_t*>(f.data()), f.size());
    EXPECT_EQ(m::DV_Shutter_string(), "1/150");
    EXPECT_EQ(platform::forms::find("QXZ_error_form"), nullptr);

    // With 0xFF in place of the 0x13 id there is no timecode pack in the frame, nor a 0x61 pack,
    // so the two kinds of value can be told apart: the timecode is cleared and the wide value is
    // kept.
    const std::string bare = pack_frame({}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    m::DV_Header_Parse(reinterpret_cast<const uint8_t*>(bare.data()), bare.size());
    EXPECT_FALSE(m::last_parse().timecode_found);
    EXPECT_EQ(m::DV_Timecode_string(), "00:00:00 frame: 0")
        << "no minutes left from the frame before";
    EXPECT_TRUE(m::DV_Wide_Screen()) << "the camera's wide value stays";
    // The temporary string lives until the end of the whole statement, so its data is still there
    // during the call.
    m::DV_Header_Parse(reinterpret_cast<const uint8_t*>(pack_frame({{0x61, 0xFF, 0, 0, 0}}).data()),
                       kPal);
    EXPECT_FALSE(m::DV_Wide_Screen());
}

TEST_F(DvTest, ShortBuffersAreParsedOnlyAsFarAsTheyGo) {
    const std::string f = frame(pal, kPal, 0);
    for (size_t size : {size_t{0}, size_t{1}, size_t{90}, size_t{250}, size_t{300}, size_t{479}}) {
        SCOPED_TRACE(size);
        // A copy of exactly this size gives a memory checker the chance to catch a read past the
        // end, which the full frame would hide. The timecode pack fills bytes 86 to 90, so 91
        // bytes are the least that can hold it: size 90 finds none, size 250 does.
        std::vector<uint8_t> exact(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(size));
        const auto packs = dv::parse_dv_packs(exact.data(), exact.size());
        EXPECT_EQ(packs.timecode_found, size >= 91);
    }
}

// --- decoder ------------------------------------------------------------------------

TEST_F(DvTest, DecoderGivesTheTestPatternColoursBottomUp) {
    const Rgb bars[] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
    // One x inside each of the red, blue, green and white bars. Both systems are 720 wide, so the
    // same positions serve for both heights. Row 20 is near the top; a picture decoded upside down
    // would be read near its lower edge instead.
    const int xs[] = {100, 300, 460, 660};
    for (const auto& [file, size, height] :
         {std::tuple{&pal, kPal, 576}, std::tuple{&ntsc, kNtsc, 480}}) {
        SCOPED_TRACE(height);
        cDIBSection pic;
        const std::string f = frame(*file, size, 0);
        ASSERT_TRUE(dv::decode_dv_frame(reinterpret_cast<const uint8_t*>(f.data()), f.size(), pic));
        EXPECT_EQ(pic.Width(), 720);
        EXPECT_EQ(pic.Height(), height);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(pixel(pic, xs[i], 20), bars[i])) << xs[i];
    }
    cDIBSection pic;
    ASSERT_TRUE(dv::decode_dv_frame(reinterpret_cast<const uint8_t*>(red.data()), red.size(), pic));
    EXPECT_TRUE(near(pixel(pic, 360, 288), {255, 0, 0}));
}

// Refusals must come before the target is touched. The 4 by 4 picture made here would have changed
// its width if a refused frame had already resized it. The second case has an intact header that
// asks for 144000 bytes while only 120000 are given.
TEST_F(DvTest, DecoderRefusesWhatIsNoWholeFrame) {
    cDIBSection pic;
    pic.Create(4, 4);
    const std::string f = frame(pal, kPal, 0);
    const auto* p = reinterpret_cast<const uint8_t*>(f.data());
    EXPECT_FALSE(dv::decode_dv_frame(p, kPal - 1, pic)) << "cut off";
    EXPECT_FALSE(dv::decode_dv_frame(p, kNtsc, pic)) << "a PAL header over NTSC bytes";
    const std::string zero(kPal, '\0');
    EXPECT_FALSE(
        dv::decode_dv_frame(reinterpret_cast<const uint8_t*>(zero.data()), zero.size(), pic));
    EXPECT_FALSE(dv::decode_dv_frame(nullptr, 0, pic));
    EXPECT_EQ(pic.Width(), 4) << "the picture is left alone";
}

// --- raw DV -------------------------------------------------------------------------

TEST_F(DvTest, RawDvOpensAtItsOwnRate) {
    struct Case {
        const std::string* file;
        int32_t frame_size, height, period, field_period, fps;
        bool ntsc;
    };
    // Periods are whole milliseconds with the fraction dropped: 1000 / 30 gives 33, and half of
    // that 16. The clip length is built from the rounded period, so two 525/60 frames last 66 ms.
    // With the half frame added, the 625/50 file has 360000 bytes, 2.5 frames, and counts 2.
    const Case cases[] = {{&pal, 144000, 576, 40, 20, 25, false},
                          {&ntsc, 120000, 480, 33, 16, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // Half a frame more: only whole frames count.
        const auto path = put("clip.dv", *c.file + c.file->substr(0, c.frame_size / 2));
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(path.string()));
        EXPECT_TRUE(f.is_raw_DV());
        EXPECT_EQ(f.Frame_Size(), c.frame_size);
        EXPECT_EQ(f.Width(), 720);
        EXPECT_EQ(f.Height(), c.height);
        EXPECT_EQ(f.frame_period(), c.period);
        EXPECT_EQ(f.field_period(), c.field_period);
        EXPECT_EQ(f.Frame_Rate(), c.fps);
        EXPECT_EQ(f.NTSC(), c.ntsc) << "from the frame's own rate";
        EXPECT_EQ(f.Num_Frames(), 2);
        EXPECT_EQ(f.Num_fields(), 4);
        EXPECT_EQ(f.Clip_length(), 2 * c.period);
        EXPECT_FALSE(f.Has_DV_Header());
        f.Close_File();
    }
}

// A raw DV file's codec text is the program's DV codec text, which nothing sets; it
// counts as no DV recording of its own (is_DV: the multi-stream files and DV AVI files),
// and asked for, its frames come from the copy read into memory at opening, as for an
// SDV file, and the opening spelt in another case is no opening.
TEST_F(DvTest, RawDvCodecDvTestAndFramesFromMemory) {
    for (const char* name : {"clip.dv", "clip.sdv"}) {
        SCOPED_TRACE(name);
        const bool sdv = std::string(name) == "clip.sdv";
        const std::string bytes = sdv ? sdv_record(21974, 1, 2) + pal : pal;
        const auto path = put(name, bytes);
        cls_VideoFile_handler f;
        f.Read_to_Memory(true);
        ASSERT_TRUE(f.Open_File(path.string()));
        EXPECT_EQ(f.video_codec(), sdv ? "CDVC" : "");
        EXPECT_EQ(f.is_DV(), sdv);
        EXPECT_EQ(f.is_raw_DV(), !sdv);
        ASSERT_TRUE(f.in_memory());
        // Zeros of the same length leave the file's size as it was, so a read that went to the
        // disk would succeed and show itself by its contents.
        write_file(path, std::string(bytes.size(), '\0'));  // the disk changes meanwhile
        ASSERT_TRUE(f.Read_Frame(2, 1));
        ASSERT_EQ(f.Frame_bytes(), kPal);
        // Frame 2 begins one whole frame into the data, since frames count from 1.
        EXPECT_EQ(std::memcmp(f.Frame_address(), pal.data() + kPal, kPal), 0)
            << "read from the copy in memory";
        f.Close_File();
    }
    const auto upper = put("CLIP.DV", pal);
    cls_VideoFile_handler f;
    EXPECT_FALSE(f.Open_File(upper.string()));
    EXPECT_FALSE(f.File_open());
}

// A_Blend lays the moving parts of the frame just read over the overlay's still first
// frame: a raw DV file (no DV recording of its own) first takes the frame into the
// field picture.
TEST_F(DvTest, ABlendLaysTheFrameJustReadOverTheFirstFrame) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(put("clip.dv", red + red).string()));
    ASSERT_TRUE(f.Read_Frame(2, 1));
    // The factor is how far a pixel must differ from the still frame to count as moving; red
    // against black is far beyond 10.
    f.Blend_faktor(10);
    platform::PictureBox box("Picture_large");
    box.set_image_size(72, 58);
    f.A_Blend(&box);
    ASSERT_NE(f.DV_overlay_target(), nullptr);
    EXPECT_EQ(f.field_picture().Width(), 720);
    EXPECT_EQ(f.field_picture().Height(), 576);
    // The target is read here at full-frame coordinates, although the box is only 72 by 58; the
    // box is then checked at about its middle.
    EXPECT_TRUE(near(pixel(*f.DV_overlay_target(), 300, 300), {255, 0, 0}))
        << "the red frame differs from the black first frame";
    EXPECT_TRUE(near(box_pixel(box, 36, 29), {255, 0, 0}));
}

TEST_F(DvTest, RawDvRateComesFromTheDifHeaderNotThePack) {
    // Steps of 5 stay in line with the packs across the three VAUX blocks, because a block of 80
    // bytes is exactly 16 steps: 243 + 80 = 323 is again 3 bytes into a block. Were the changed
    // rate believed, the frame size would be 120000 and the file would no longer divide into two
    // frames.
    std::string file = pal;
    // Every 0x60 pack of the first frame claims 60 fields; the DIF header says 625/50.
    for (size_t at = 243; at < 480; at += 5)
        if (static_cast<uint8_t>(file[at]) == 0x60) file[at + 3] = static_cast<char>(0xC0);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(put("clip.dv", file).string()));
    EXPECT_EQ(f.Frame_Size(), 144000);
    EXPECT_FALSE(f.NTSC());
    EXPECT_EQ(f.Num_Frames(), 2);
}

TEST_F(DvTest, RawDvWithoutDataInItsFirstBytesIsAnOpenError) {
    cls_VideoFile_handler f;
    // The open error shows a message box, so its answer has to be waiting before Open_File is
    // called.
    dialogs.answer_msgbox();
    EXPECT_FALSE(f.Open_File(put("zero.dv", std::string(2000, '\0')).string()));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("Open error!"), std::string::npos);
    EXPECT_FALSE(f.File_open());
}

TEST_F(DvTest, RawDvFieldsReadTheirFramesAndDrawTheirPicture) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(put("clip.dv", pal).string()));
    platform::PictureBox box("Picture_large");
    box.set_image_size(720, 576);
    // Two fields belong to each frame: field 3 is the first of frame 2. The time is that of the
    // field's start, so field 4 at 20 ms a field stands at 60 ms.
    const int32_t frames[] = {1, 1, 2, 2};
    for (int field = 1; field <= 4; ++field) {
        SCOPED_TRACE(field);
        f.Draw_field_3(field, box, false, 1, false);
        EXPECT_EQ(f.eff_frameno(), frames[field - 1]);
        EXPECT_EQ(f.Field_To_Show(), field % 2 ? 1 : 2);
        EXPECT_EQ(f.Frame_in_store(), frames[field - 1]);
        EXPECT_FLOAT_EQ(f.Player_Effective_Time(), static_cast<float>((field - 1) * 20));
    }
    EXPECT_TRUE(near(box_pixel(box, 100, 20), {255, 0, 0}));
    EXPECT_TRUE(near(box_pixel(box, 300, 20), {0, 0, 255}));
    // Fields 1 and 2 share one decoded picture, as do 3 and 4; four draws that cost four decodes
    // would mean the picture is not kept.
    EXPECT_EQ(f.DV_decode_count(), 2) << "one decode a frame";

    f.Draw_field_3(4, box, false, 1, false);
    EXPECT_EQ(f.DV_decode_count(), 2) << "the same field again is painted, not decoded";
    // Field 3 lies in frame 2, which is already in store, so without this call the next draw would
    // not have to decode.
    f.Force_Reread_Frame();
    f.Draw_field_3(3, box, false, 1, false);
    EXPECT_EQ(f.DV_decode_count(), 3);

    // The frame in store is the second one, hence timecode frame 1 where the first frame of the
    // file carries 0. The 14 below is the hour of the recording time, not of the timecode.
    const std::string report = f.Timecode_string();
    EXPECT_NE(report.find("\r\nRec. date 2021-06-15 14:25:36\r\nTimecode: 10:20:30 frame: 1"),
              std::string::npos)
        << report;
    EXPECT_FALSE(f.Wide_Screen());
    EXPECT_EQ(f.DV_data_hours(), 14);
}

TEST_F(DvTest, DrawFrameAndLineDoublingShowThePicture) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(put("clip.dv", ntsc).string()));
    platform::PictureBox box("Picture_large");
    box.set_image_size(360, 240);
    // Frame 0 does not exist and is brought up to 1. The box is half the frame's size each way, so
    // box position 50, 10 shows what lies at 100, 20 in the frame.
    f.Draw_Frame(0, &box, false, 1, nullptr, false);
    EXPECT_EQ(f.Frame_in_store(), 1);
    EXPECT_TRUE(near(box_pixel(box, 50, 10), {255, 0, 0}));

    box.Cls();
    f.Draw_Frame(1, &box, true, 1, nullptr, false);
    // The red bar seen at x 50 before must now lie as far from the right edge: 360 - 1 - 50 = 309.
    EXPECT_TRUE(near(box_pixel(box, 360 - 1 - 50, 10), {255, 0, 0})) << "mirrored";
}

// Line doubling at the frame's own size: each row of the field goes to its own row and
// the one below; row 0 is never written (nor row 1 for the second field).
TEST_F(DvTest, LineDoublingCopiesEachFieldRowOverTheRowBelow) {
    // Samples each seventh pixel of a row, 103 in all, enough to tell rows apart without comparing
    // whole lines.
    const auto row = [](platform::PictureBox& box, int y) {
        std::vector<QRgb> r;
        for (int x = 0; x < 720; x += 7) r.push_back(box.image().pixel(x, y));
        return r;
    };
    struct Case {
        int32_t field;
        bool reversed;
        int first;  // first row of the field, counted from the top
    };
    // Reversing the field order swaps the starting rows: field 1 reversed begins where field 2
    // normally does.
    for (const Case c :
         {Case{1, false, 1}, Case{2, false, 2}, Case{1, true, 2}, Case{2, true, 1}}) {
        SCOPED_TRACE(c.field * 10 + c.reversed);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(put("clip.dv", ntsc).string()));
        platform::PictureBox box("Picture_large");
        box.set_image_size(720, 480);
        f.Draw_Field(c.field, box, c.reversed, 1);
        // Shows first that a picture was drawn at all; the black rows checked next would also be
        // found in an empty box.
        EXPECT_TRUE(near(box_pixel(box, 300, 20), {0, 0, 255}));
        for (int y = 0; y < c.first; ++y)
            EXPECT_EQ(row(box, y), std::vector<QRgb>(row(box, y).size(), qRgb(0, 0, 0)))
                << "row " << y << " is not written";
        // Pairs of equal rows would also be found in a picture of one colour, so at least one
        // field row must differ from the next for the test to mean anything.
        bool differ = false;  // the field's own rows do differ somewhere
        for (int y = c.first; y + 1 < 480; y += 2) {
            ASSERT_EQ(row(box, y + 1), row(box, y)) << "row " << y;
            if (y + 2 < 480) differ = differ || row(box, y + 2) != row(box, y);
        }
        EXPECT_TRUE(differ);
    }
}

// Whole frames from the bitmaps loaded once: no decode until the file is closed.
TEST_F(DvTest, LoadedBitmapsPaintWholeFramesWithoutDecoding) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(
        f.Open_File(put("clip.dv", frame(ntsc, kNtsc, 0) + frame(ntsc, kNtsc, 0)).string()));
    f.Read_In_Bitmaps();
    EXPECT_TRUE(f.Bitmaps_loaded());
    EXPECT_EQ(f.Bitmaps_count(), 2);
    const int32_t decodes = f.DV_decode_count();
    EXPECT_EQ(decodes, 2);
    platform::PictureBox box("Picture_large");
    // Larger than the 720 by 480 picture, so a picture stretched to the box would reach the pixel
    // at 760, 490, while one painted at its own size leaves it alone.
    box.set_image_size(800, 500);
    const QRgb outside = box.image().pixel(760, 490);
    f.Draw_Frame(2, &box, false, 1, nullptr, false);
    EXPECT_EQ(f.DV_decode_count(), decodes);
    EXPECT_TRUE(near(box_pixel(box, 100, 20), {255, 0, 0}));
    EXPECT_TRUE(near(box_pixel(box, 300, 20), {0, 0, 255}));
    EXPECT_EQ(box.image().pixel(760, 490), outside) << "at its own size";
    f.Clear_Bitmaps();
    EXPECT_EQ(f.Bitmaps_count(), 0);
    // Loads the bitmaps again after they were cleared, so that closing the file has something to
    // drop.
    f.Read_In_Bitmaps();
    f.Close_File();
    EXPECT_FALSE(f.Bitmaps_loaded());
}

// Overlays over stream 1 of a two-stream SDV file (test pattern), with stream 2's red
// frame drawn after it: each mode's blend, in pictures of the box's size.
TEST_F(DvTest, OverlayModesBlendTheNextFrameIntoTheTarget) {
    // An SDV file keeps the streams of one frame together: stream 1 of frame 1, stream 2 of frame
    // 1, then both of frame 2. The data offset of 21974 equals the length of the header record, so
    // the first group follows it directly.
    const std::string file =
        sdv_record(21974, 2, 2) + frame(pal, kPal, 0) + red + frame(pal, kPal, 1) + red;
    struct Case {
        int16_t mode, factor;
        Rgb blue_bar;  // where the pattern is blue
    };
    // Red drawn over the blue bar tells the modes apart. Mode 1 keeps blue, mode 2 shows both
    // colours, mode 3 only what they have in common, which is black. Mode 4 takes the new pixel
    // where it differs by more than the factor: 255 passes 10, but no difference can exceed 255,
    // so there the first frame stays.
    const Case cases[] = {{1, 0, {0, 0, 255}},
                          {2, 0, {255, 0, 255}},
                          {3, 0, {0, 0, 0}},
                          {4, 10, {255, 0, 0}},
                          {4, 255, {0, 0, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 1000 + c.factor);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(put("clip.sdv", file).string()));
        f.Overlay(c.mode);
        f.Blend_faktor(c.factor);
        platform::PictureBox box("Picture_large");
        box.set_image_size(72, 58);
        f.Draw_Frame(1, &box, false, 1, nullptr, false);
        ASSERT_NE(f.DV_overlay_target(), nullptr);
        EXPECT_EQ(f.DV_overlay_target()->Width(), 72);
        EXPECT_EQ(f.DV_overlay_first()->Height(), 58);
        EXPECT_TRUE(near(box_pixel(box, 30, 5), {0, 0, 255}));
        f.Draw_Frame(2, &box, false, 2, nullptr, false);
        EXPECT_TRUE(near(box_pixel(box, 30, 5), c.blue_bar));
        // The pattern is red here as well, so both pictures agree and each mode must give red.
        EXPECT_TRUE(near(box_pixel(box, 10, 5), {255, 0, 0}));
        // The still first frame must come through the second draw unchanged, as later blends are
        // measured against it.
        EXPECT_TRUE(near(pixel(*f.DV_overlay_first(), 30, 5), {0, 0, 255}));
    }
    // Frame 1 of another stream: the still first frame is stream 1's.
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(put("clip.sdv", file).string()));
    f.Overlay(4);
    platform::PictureBox box("Picture_large");
    box.set_image_size(72, 58);
    // Stream 2 is drawn without stream 1 having been shown, yet the still frame is the blue
    // pattern: it has to be fetched separately from the frame being painted.
    f.Draw_Frame(1, &box, false, 2, nullptr, false);
    EXPECT_TRUE(near(box_pixel(box, 30, 5), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(*f.DV_overlay_first(), 30, 5), {0, 0, 255}));
}

// --- SDV ----------------------------------------------------------------------------

TEST_F(DvTest, SdvOpensFromItsHeaderAndBoundsItsCounts) {
    const std::string group = frame(pal, kPal, 0) + red;
    // The header says 50 frames; the file holds 2 groups.
    const auto path = put("clip.sdv", sdv_record(21974, 2, 50, 3, true) + group + group);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path.string()));
    EXPECT_TRUE(f.Multi_Stream());
    EXPECT_FALSE(f.is_raw_DV());
    EXPECT_TRUE(f.Has_DV_Header());
    EXPECT_TRUE(f.Has_Model());
    EXPECT_EQ(f.Streams(), 2);
    // The count comes from what the file holds: behind the header are 576000 bytes, and a group of
    // two 144000-byte frames takes 288000, which makes 2. The fields and the highest frame that
    // can be read follow from this lower count.
    EXPECT_EQ(f.Num_Frames(), 2);
    EXPECT_EQ(f.Num_fields(), 4);
    EXPECT_EQ(f.video_codec(), "CDVC");
    EXPECT_EQ(f.Height(), 576);
    EXPECT_FALSE(f.NTSC());
    // Frame 9 is past the end, and the read settles on the last frame instead of failing.
    ASSERT_TRUE(f.Read_Frame(9, 2));
    EXPECT_EQ(f.Frame_in_store(), 2);
    EXPECT_EQ(f.Selection_Start(), 3);
    EXPECT_EQ(f.Trimmed_Start(), 3);
}

TEST_F(DvTest, SdvWithImpossibleHeaderFieldsIsRefused) {
    const std::string group = frame(pal, kPal, 0);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The whole file is 165974 bytes, so an offset of 9000000 points far behind it. 30000 streams
    // would make a group of 4320000000 bytes, more than a 32-bit integer holds, so the stream
    // count has to be limited before it is multiplied.
    const Case cases[] = {
        {"data offset past the end", sdv_record(9'000'000, 1, 1) + group},
        {"negative data offset", sdv_record(-5, 1, 1) + group},
        {"no streams", sdv_record(21974, 0, 1) + group},
        {"too many streams", sdv_record(21974, 30000, 1) + group},
        {"cut-off header", sdv_record(21974, 1, 1).substr(0, 30) + std::string(100, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.answer_msgbox();
        cls_VideoFile_handler f;
        EXPECT_FALSE(f.Open_File(put("bad.sdv", c.bytes).string()));
        EXPECT_FALSE(f.File_open());
        // The queued answer must be used up, which shows that the refusal was told to the user and
        // was not silent.
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

TEST_F(DvTest, SdvStreamsShowTheirOwnFramesSideBySideWhenTurned) {
    const auto path = put("clip.sdv", sdv_record(21974, 2, 1) + frame(pal, kPal, 0) + red);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path.string()));
    platform::PictureBox box("Picture_large");
    // Upright, each stream fills the whole box, so the second draw covers the first; x 660, white
    // in stream 1, turns red.
    box.set_image_size(720, 576);
    f.Draw_field_3(1, box, false, 2, false);
    EXPECT_TRUE(near(box_pixel(box, 100, 20), {255, 0, 0}));
    EXPECT_TRUE(near(box_pixel(box, 660, 20), {255, 0, 0})) << "stream 2 is the red frame";

    // Each turned stream gets a half 200 pixels wide. Frame x becomes box y: 120 * 300 / 720 = 50
    // and 660 * 300 / 720 = 275. Frame rows run from the right edge of the half: column 193 lies 7
    // from it, and 7 * 576 / 200 is about row 20, inside the bars.
    box.set_image_size(400, 300);
    box.Cls();
    f.Draw_field_3(1, box, false, 1, true);
    f.Draw_field_3(1, box, false, 2, true);
    // Turned clockwise: the top rows (bars red at x 120, white at x 660) are the right
    // columns of the left half, from its top; the right half is all red.
    EXPECT_TRUE(near(box_pixel(box, 193, 50), {255, 0, 0}));
    EXPECT_TRUE(near(box_pixel(box, 193, 275), {255, 255, 255}));
    EXPECT_TRUE(near(box_pixel(box, 205, 150), {255, 0, 0}));
    EXPECT_TRUE(near(box_pixel(box, 395, 295), {255, 0, 0}));

    f.Show_Single_Stream(true);
    box.Cls();
    f.Draw_field_3(3, box, false, 2, true);
    // Position x 5 belongs to the left half, where stream 2 did not reach before. Red there, after
    // clearing the box and drawing stream 2 alone, means that the halves are no longer used.
    EXPECT_TRUE(near(box_pixel(box, 5, 150), {255, 0, 0})) << "one stream fills the box";
}

// Runs its tests in more than one error mode, which as_built() tells apart: in one the error
// reaches the caller as an exception, in the other the method catches it and shows the report
// form.
class DvRunModes : public kw::test::RunModes<DvTest> {};

TEST_P(DvRunModes, DrawField3RefusesAStreamOutsideOneToThree) {
    const auto path = put("clip.sdv", sdv_record(21974, 1, 1) + frame(pal, kPal, 0));
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path.string()));
    platform::PictureBox box("Picture_large");
    box.set_image_size(64, 48);
    if (!as_built()) {
        EXPECT_THROW(f.Draw_field_3(1, box, false, 4, false), platform::VbError);
        return;
    }
    f.Draw_field_3(1, box, false, 4, false);
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    ASSERT_NE(report, nullptr);
    EXPECT_NE(report->report_text().find("Draw_field_3 of Class Module cls_AVI_handler"),
              std::string::npos);
}

// A TEST_P test has no runs until its suite is instantiated, so this line is what makes the test
// above run.
KW_RUN_MODES(DvRunModes);

// A group whose second stream's frame carries an extra data record at `at`.
std::string extra_record(int32_t capture_mill) {
    // Starting from zeros leaves a zero byte after the five letters of the comment, so it reads
    // back as "hello" without filler.
    std::string e(dv::kExtraSize, '\0');
    e.replace(0, 4, "SSCD");
    e.replace(dv::kExtraTimestamp, 4, le32(777));
    e.replace(dv::kExtraCaptureMill, 4, le32(capture_mill));
    e.replace(dv::kExtraHeatStart, 4, le32(1000));
    e.replace(dv::kExtraComment, 5, "hello");
    e.replace(dv::kExtraLapCount, 2, le16(4));
    return e;
}

TEST_F(DvTest, ExtraDataIsFoundByItsSignatureAndItsCommentRewrittenInPlace) {
    std::string group = frame(pal, kPal, 0);
    // Overwrites part of the frame, so the group keeps its length. The record may lie in the
    // middle of a frame, which is why it has to be searched for.
    group.replace(20000, dv::kExtraSize, extra_record(123456));
    const std::string file = sdv_record(21974, 1, 1) + group;
    const auto path = put("clip.sdv", file);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path.string()));
    ASSERT_TRUE(f.Read_Frame(1, 1));
    f.Do_Read_DV_extra_data();
    ASSERT_TRUE(f.Has_extra_data());
    ASSERT_NE(f.Extra_Data_Addr(), nullptr);
    // Extra_Data_Addr is the start of the searched data, not of the record; the record's own
    // position, 20000, has to be added.
    EXPECT_EQ(std::memcmp(f.Extra_Data_Addr() + 20000, "SSCD", 4), 0);
    EXPECT_EQ(f.Capture_mill_time(), 123456);
    EXPECT_EQ(f.Old_HeatStart(), 1000);
    EXPECT_EQ(f.Lap_Count(), 4);
    EXPECT_EQ(f.Read_Comment(), "hello");
    EXPECT_EQ(f.Timestamp_string(), "\r\nDV frame timestamp = 777");

    // The comment field takes 80 characters; the other 20 are dropped and must not spill into the
    // fields behind it.
    f.Write_comment(std::string(100, 'c'));
    EXPECT_EQ(f.Read_Comment(), std::string(80, 'c'));
    const std::string after = read_file(path);
    ASSERT_EQ(after.size(), file.size());
    // In the file the record lies behind the header: 21974 + 20000 = 41974. The bytes before and
    // after it are compared separately, so that only the record itself may change.
    const size_t at = 21974 + 20000;
    EXPECT_EQ(after.substr(at + dv::kExtraComment, 80), std::string(80, 'c'));
    EXPECT_EQ(after.substr(0, at), file.substr(0, at));
    EXPECT_EQ(after.substr(at + dv::kExtraSize), file.substr(at + dv::kExtraSize))
        << "nothing past the record";
}

// The first read of a file takes the record wherever the search finds it, past index
// 15000 too, so that the first frame shown carries its own times, not the ones before.
TEST_F(DvTest, ExtraDataFoundAnywhereInTheSearchIsTakenOnTheFirstRead) {
    for (const size_t at :
         {size_t{0}, size_t{15000}, size_t{15001}, size_t{30000}, size_t{30001}}) {
        SCOPED_TRACE(at);
        std::string group = frame(pal, kPal, 0);
        group.replace(at, dv::kExtraSize, extra_record(123456));
        // A new handler for each position makes every read a first read, and its capture time
        // starts at 0, so a record beyond the search limit shows as 0 and not as the time of the
        // case before.
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(put("clip.sdv", sdv_record(21974, 1, 1) + group).string()));
        ASSERT_TRUE(f.Read_Frame(1, 1));
        f.Do_Read_DV_extra_data();
        const bool searched = at <= dv::kExtraSearchLast;
        EXPECT_EQ(f.Has_extra_data(), searched);
        EXPECT_EQ(f.Capture_mill_time(), searched ? 123456 : 0);
    }
}

TEST_F(DvTest, ExtraDataWithoutSignatureOrCutOffIsNeitherTakenNorWritten) {
    struct Case {
        const char* what;
        std::string group;
    };
    // The cut group is 29100 bytes long: the signature is there to be found, but the record is not
    // complete. Accepting it on the signature alone would let a rewritten comment make the file
    // longer.
    std::string cut = frame(pal, kPal, 0);
    // The file ends 100 bytes into the record.
    cut = cut.substr(0, 29000) + extra_record(5).substr(0, 100);
    const Case cases[] = {{"no signature", frame(pal, kPal, 0)}, {"cut off", cut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = sdv_record(21974, 1, 1) + c.group;
        const auto path = put("clip.sdv", file);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(path.string()));
        // The result is not checked, because the cut-off file does not hold one whole frame.
        f.Read_Frame(1, 1);
        f.Do_Read_DV_extra_data();
        EXPECT_THROW(f.Write_comment("new"), platform::VbError);
        EXPECT_EQ(f.Read_Comment(), "") << "the record stays as it was";
        f.Close_File();
        EXPECT_EQ(read_file(path), file);
    }
}

TEST_F(DvTest, SdvHeaderRewriteStaysInsideTheHeaderArea) {
    const std::string group = frame(pal, kPal, 0);
    // A header area of 21974 bytes, and one of 4000 bytes: the record's tail is frame data.
    for (int32_t offset : {21974, 4000}) {
        SCOPED_TRACE(offset);
        // With an offset of 4000 the record is cut there and the frames start at once. Writing
        // back a whole record of 21974 bytes would destroy the first 17974 bytes of the frame.
        const std::string file =
            sdv_record(offset, 1, 1).substr(0, static_cast<size_t>(offset)) + group;
        const auto path = put("clip.sdv", file);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(path.string()));
        EXPECT_EQ(f.Num_Frames(), 1);
        f.Selection_Start(9);
        f.Rewrite_DV_header();
        f.Close_File();
        const std::string after = read_file(path);
        ASSERT_EQ(after.size(), file.size());
        EXPECT_EQ(
            dv::get16(reinterpret_cast<const uint8_t*>(after.data()) + dv::kSdvSelectionStart), 9);
        EXPECT_EQ(after.substr(static_cast<size_t>(offset)), group) << "the frames are untouched";
    }
    // Offset 40: the selection fields lie in the frames and are not written.
    const std::string file = sdv_record(40, 1, 1).substr(0, 40) + group;
    const auto path = put("clip.sdv", file);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path.string()));
    f.Selection_Start(9);
    // Nothing at all may change here: with only 40 header bytes, writing the selection would put
    // it into picture data.
    f.Rewrite_DV_header();
    f.Close_File();
    EXPECT_EQ(read_file(path), file);
}

// The selection of an SDV file is its header record's: read from it, and a let rewrites it.
TEST_F(DvTest, SelectionOfAnSdvFileIsItsHeaderRecords) {
    const std::string group = frame(pal, kPal, 0);
    const auto path = put("clip.sdv", sdv_record(21974, 1, 1, 3) + group);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path.string()));
    EXPECT_EQ(f.Selection_start(), 3);
    EXPECT_EQ(f.Selection_end(), 7);
    // These lets differ from Selection_Start by the case of one letter only, and they behave
    // differently: they write the header at once, while Selection_Start(9) in the tests around
    // needs Rewrite_DV_header to reach the file.
    f.Selection_start(9);
    f.Selection_end(11);
    EXPECT_EQ(dialogs.messages().size(), 0u);
    EXPECT_EQ(f.Selection_start(), 9);
    f.Close_File();
    const std::string after = read_file(path);
    const auto* h = reinterpret_cast<const uint8_t*>(after.data());
    EXPECT_EQ(dv::get16(h + dv::kSdvSelectionStart), 9);
    EXPECT_EQ(dv::get16(h + dv::kSdvSelectionEnd), 11);
    EXPECT_EQ(after.substr(21974), group);
}

TEST_F(DvTest, SdvHeaderRewriteOfAReadOnlyFileIsReportedAndChangesNothing) {
    const std::string file = sdv_record(21974, 1, 1) + frame(pal, kPal, 0);
    // Mode 0444 takes away the right to write but not to read, so opening must still work and only
    // the rewrite fails. The test needs an ordinary user, since root may write in spite of the
    // mode.
    const auto path = put("clip.sdv", file);
    ::chmod(path.c_str(), 0444);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(path.string()));
    f.Selection_Start(9);
    // Queued only after opening, as the one message expected is the rewrite's.
    dialogs.answer_msgbox();
    f.Rewrite_DV_header();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].rfind("Error rewrite DV header", 0), 0u);
    EXPECT_EQ(read_file(path), file);
}

TEST_F(DvTest, WriteXmlHeaderLeavesDvRecordingsAsTheyAre) {
    const std::string sdv = sdv_record(21974, 1, 1) + frame(pal, kPal, 0);
    // Both kinds are tried because a raw DV file has no header at all, so anything written at its
    // start would damage the first frame, while an SDV file has a header of its own in that place.
    for (const auto& [name, bytes] : {std::pair{"clip.dv", pal}, std::pair{"clip.sdv", sdv}}) {
        SCOPED_TRACE(name);
        const auto path = put(name, bytes);
        cls_VideoFile_handler f;
        ASSERT_TRUE(f.Open_File(path.string()));
        f.Write_XML_Header();
        f.Close_File();
        EXPECT_EQ(read_file(path), bytes);
    }
}

}  // namespace
