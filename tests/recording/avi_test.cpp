// AVI files: the information reader on files of a real encoder (DV in AVI type 2 with
// PCM audio, MJPEG, both with INFO tags) and on hand-made heads, and the container
// members of the recording file object: indexes, frame reads, the program's own chunks,
// the text stream and the writes, each bounded by its chunk and the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/dib_section.h"
#include "core/globals.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "recording/avi_info.h"
#include "recording/dv_file.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

using kw::test::read_file;
using kw::test::write_file;

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

std::string chunk(const std::string& id, const std::string& data) {
    std::string c = id + le32(static_cast<uint32_t>(data.size())) + data;
    if (data.size() & 1) c += '\0';
    return c;
}

std::string list(const std::string& type, const std::string& body) {
    return "LIST" + le32(static_cast<uint32_t>(body.size() + 4)) + type + body;
}

// A head of a one-stream AVI file: main header with the frame period, frames, streams
// and size, then a video stream header and format.
std::string avih(uint32_t usec, uint32_t frames, uint32_t streams, uint32_t w, uint32_t h,
                 uint32_t buffer = 0) {
    std::string m = le32(usec) + le32(0) + le32(0) + le32(0) + le32(frames) + le32(0) +
                    le32(streams) + le32(buffer) + le32(w) + le32(h) + std::string(16, '\0');
    return chunk("avih", m);
}

std::string vids(const std::string& type, const std::string& handler, const std::string& bmi) {
    std::string strh = type + handler + std::string(40, '\0');
    return list("strl", chunk("strh", strh) + chunk("strf", bmi));
}

std::string bmi(uint32_t w, uint32_t h, uint16_t bits, const std::string& compression,
                uint32_t used = 0) {
    std::string b = le32(40) + le32(w) + le32(h) + std::string("\x01\x00", 2) +
                    std::string(1, static_cast<char>(bits)) + std::string(1, '\0') + compression +
                    le32(w * h) + le32(0) + le32(0) + le32(used) + le32(0);
    return b;
}

std::string riff(const std::string& body) {
    return "RIFF" + le32(static_cast<uint32_t>(body.size() + 4)) + "AVI " + body;
}

// A small AVI with n "00dc" frames of the given bytes, an idx1 of them (offsets from the
// movie list, or absolute) and extra top-level chunks after the index.
std::string small_avi(int n, const std::string& frame, bool absolute = false,
                      const std::string& after = "", const std::string& extra_entries = "") {
    const std::string head =
        list("hdrl", avih(40000, n, 1, 8, 8) + vids("vids", "MJPG", bmi(8, 8, 24, "MJPG")));
    std::string movi_body;
    std::string idx;
    const size_t movi_at = 12 + head.size() + 8;  // offset of "movi"
    for (int i = 0; i < n; ++i) {
        const size_t rel = 4 + movi_body.size();
        idx += "00dc" + le32(0x10) + le32(static_cast<uint32_t>(absolute ? movi_at + rel : rel)) +
               le32(static_cast<uint32_t>(frame.size()));
        movi_body += chunk("00dc", frame);
    }
    return riff(head + list("movi", movi_body) + chunk("idx1", idx + extra_entries) + after);
}

class AviTest : public kw::test::Fixture {
  protected:
    std::filesystem::path put(const std::string& name, const std::string& bytes) {
        const auto p = temp_dir() / name;
        write_file(p, bytes);
        return p;
    }
    std::filesystem::path copy_of(const std::string& fixture) {
        return put(fixture, read_file(data_file(fixture)));
    }
};

TEST_F(AviTest, ReaderTakesSizeRatesStreamsAndTagsOfEncodedFiles) {
    struct Case {
        const char* file;
        int32_t width, height, rate, frames;
        int16_t streams;
        const char* codec;
        bool audio;
        int32_t movie;
        const char* title;
        const char* comment;
    } cases[] = {
        {"dv_type2.avi", 720, 576, 25, 2, 2, "dvsd", true, 10022, "Heat 3 final", "Kelpwave test"},
        {"mjpeg.avi", 64, 48, 25, 3, 1, "MJPG", false, 5792, "Tiny MJPEG", "three frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        clsAVIInfo info;
        ASSERT_TRUE(info.ReadFile(data_file(c.file).string()));
        EXPECT_TRUE(info.AVI_valid());
        EXPECT_EQ(info.Width(), c.width);
        EXPECT_EQ(info.Height(), c.height);
        EXPECT_EQ(info.FrameRate(), c.rate);
        EXPECT_EQ(info.NumFrames(), c.frames);
        EXPECT_EQ(info.NumStreams(), c.streams);
        EXPECT_EQ(info.VideoCodec(), c.codec);
        EXPECT_EQ(info.HasAudio(), c.audio);
        EXPECT_EQ(info.BitDepth(), 24);
        EXPECT_EQ(info.MovieOffset(), c.movie);
        EXPECT_GT(info.IndexOffset(), c.movie);
        EXPECT_EQ(info.RIFFsize() + 8,
                  static_cast<int32_t>(std::filesystem::file_size(data_file(c.file))));
        EXPECT_EQ(info.QueryInfo(clsAVIInfo::FourCCToLong("INAM")), c.title);
        EXPECT_EQ(info.QueryInfo(clsAVIInfo::FourCCToLong("ICMT")), c.comment);
        std::vector<int32_t> keys;
        EXPECT_EQ(info.GetInfoList(keys), 3);
        EXPECT_EQ(clsAVIInfo::LongToFourCC(keys[0]), "ICMT");
        EXPECT_GT(info.PadBytes(), 1000);
        ASSERT_NE(info.bmi_address(), nullptr);
    }
    clsAVIInfo info;
    ASSERT_TRUE(info.ReadFile(data_file("dv_type2.avi").string()));
    EXPECT_EQ(info.AudioFormat(), "Microsoft PCM");
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.SamplesPerSec(), 48000);
    EXPECT_EQ(info.BytePerSec(), 192000);
}

TEST_F(AviTest, ReaderRefusesOtherFilesAndClearsWithoutMovieList) {
    clsAVIInfo info;
    ASSERT_TRUE(info.ReadFile(data_file("mjpeg.avi").string()));
    // No movie list: everything cleared, no event.
    const std::string no_movi =
        riff(list("hdrl", avih(40000, 1, 1, 8, 8) + vids("vids", "MJPG", bmi(8, 8, 24, "MJPG"))));
    EXPECT_FALSE(info.ReadFile(put("a.avi", no_movi).string()));
    EXPECT_FALSE(info.AVI_valid());
    EXPECT_EQ(info.Width(), 0);
    EXPECT_EQ(info.last_read_error(), "");
    // A WAVE file and a head without "avih" first.
    std::string wave = no_movi;
    wave.replace(8, 4, "WAVE");
    EXPECT_FALSE(info.ReadFile(put("b.avi", wave).string()));
    EXPECT_EQ(info.last_read_error(), "Incorrect AVI header");
    EXPECT_FALSE(info.AVI_valid());
    EXPECT_FALSE(info.ReadFile(put("c.avi", "").string()));
    EXPECT_EQ(info.last_read_error(), "File not found or contains no data!");
}

TEST_F(AviTest, ReaderBoundsSizesAndCountsFromTheFile) {
    // A tag claiming 2 GiB, a palette of 2^31 colours: the reader reads what the chunks
    // hold and ends.
    const auto head_of = [](uint32_t usec) {
        return list("hdrl", avih(usec, 5, 1, 8, 8) +
                                vids("vids", std::string(4, '\0'),
                                     bmi(8, 8, 8, "MJPG", 0x80000000u) + le32(0xFF0000)));
    };
    const std::string info_list = "LIST" + le32(40) + "INFO" + "INAM" + le32(0x7FFFFFF0) + "x";
    const std::string body = list("movi", chunk("00dc", "ab")) + info_list;
    const std::string file = riff(head_of(40000) + body);
    clsAVIInfo info;
    EXPECT_TRUE(info.ReadFile(put("big.avi", file).string()));
    EXPECT_EQ(info.FrameRate(), 25);
    EXPECT_EQ(info.PlayLength(), 0);
    EXPECT_EQ(info.VideoCodec(), "MJPG");  // from the compression field
    EXPECT_EQ(info.palette().size(), 1u);
    EXPECT_EQ(info.QueryInfo(clsAVIInfo::FourCCToLong("INAM")), "x");

    // A main header of 0 microseconds per frame gives no rate: the division fails, it is
    // said, and the file is not read (passed on in a development run).
    dialogs.answer_msgbox();
    EXPECT_FALSE(info.ReadFile(put("still.avi", riff(head_of(0) + body)).string()));
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Division by zero110ReadFile of Class Module clsAVIInfo"});
    g_Error_Trapping = false;
    EXPECT_THROW(info.ReadFile(put("still.avi", riff(head_of(0) + body)).string()),
                 platform::VbError);
}

TEST_F(AviTest, ReaderTakesDvType1SizeFromTheBufferSize) {
    const std::string head =
        list("hdrl", avih(33367, 7, 1, 0, 0, 120000) +
                         list("strl", chunk("strh", "iavsdvsd" + std::string(40, '\0')) +
                                          chunk("strf", std::string(32, '\0'))));
    clsAVIInfo info;
    ASSERT_TRUE(
        info.ReadFile(put("t1.avi", riff(head + list("movi", chunk("00__", "dv")))).string()));
    EXPECT_TRUE(info.iavs());
    EXPECT_EQ(info.Width(), 720);
    EXPECT_EQ(info.Height(), 480);
    EXPECT_EQ(info.FrameRate(), 29);
    EXPECT_EQ(info.VideoCodec(), "dvsd");
    EXPECT_EQ(info.NumFrames(), 7);
    EXPECT_EQ(info.PlayLength(), 0);
    EXPECT_EQ(info.bmi_address(), nullptr);
    ASSERT_TRUE(info.ReadFile(data_file("mjpeg.avi").string()));
    EXPECT_EQ(info.Width(), 64);
    EXPECT_EQ(info.FrameRate(), 25);
}

class AviRunModes : public kw::test::RunModes<AviTest> {};

TEST_P(AviRunModes, MissingFileIsReportedOrPassedOn) {
    clsAVIInfo info;
    const std::string missing = (temp_dir() / "none.avi").string();
    if (as_built()) {
        dialogs.answer_msgbox();
        EXPECT_FALSE(info.ReadFile(missing));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0], "File not found530ReadFile of Class Module clsAVIInfo");
    } else {
        EXPECT_THROW(info.ReadFile(missing), platform::VbError);
    }
}

KW_RUN_MODES(AviRunModes);

TEST_F(AviTest, CodecNamesTimesAndTagNames) {
    clsAVIInfo info;
    const std::pair<std::string, std::string> codecs[] = {
        {std::string(4, '\0'), "Uncompressed"},
        {"dvsd", "Pinacle systems DV"},
        {"MJPG", "IBM Motion JPEG including Huffman Tables"},
        {"IV32", "Ligos Indeo 3"},
        {"RLE ", "Microsoft RLE"},
        {"H263", "Intel ITU H.26n"},
        {"MJP", ""},
        {"ZZZZ", "Unknown"},
    };
    for (const auto& [code, name] : codecs) EXPECT_EQ(info.CodecToName(code), name) << code;
    EXPECT_EQ(info.NumCodecs(), 236);
    const std::pair<int32_t, std::string> times[] = {
        {59, "00:59"}, {3725, "1:02:05"}, {90061, "1:01:01:01"}, {86400, "1:00:00"}};
    for (const auto& [t, text] : times) EXPECT_EQ(clsAVIInfo::FormatTime(t), text);
    EXPECT_EQ(clsAVIInfo::GetInfoName(clsAVIInfo::FourCCToLong("INAM")), "Name/Title");
    EXPECT_EQ(clsAVIInfo::GetInfoName(clsAVIInfo::FourCCToLong("IXYZ")), "XYZ");
    EXPECT_EQ(clsAVIInfo::GetInfoName(1684234849), "1684234849");
    EXPECT_EQ(clsAVIInfo::FourCCToLong("abc"), 0);
    EXPECT_EQ(clsAVIInfo::AudiCodecFromFormat(85), "MPEG Layer-3");
    EXPECT_EQ(clsAVIInfo::AudiCodecFromFormat(12345), "Unknown audio format");
}

TEST_F(AviTest, EncodedFramesReadWholeFromTheIndex) {
    const std::string dv = read_file(data_file("dv_type2.avi"));
    const std::string mj = read_file(data_file("mjpeg.avi"));
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_AVI_container(copy_of("dv_type2.avi").string()));
    EXPECT_EQ(f.video_index().size(), 2u);  // the audio entry is not a frame
    EXPECT_TRUE(f.index_usable());
    EXPECT_TRUE(f.relative_offsets());
    EXPECT_TRUE(f.is_DV());
    ASSERT_TRUE(f.Read_Frame(2, 1));
    ASSERT_EQ(f.Frame_bytes(), kw::dv::kPalFrameSize);
    // The whole frame, to its last byte (the second frame's data starts at 158146).
    EXPECT_EQ(std::memcmp(f.Frame_address(), dv.data() + 158146, kw::dv::kPalFrameSize), 0);
    EXPECT_EQ(f.Frame_address()[0], 0x1F);
    EXPECT_EQ(f.Index_flag(1), 0x10);
    EXPECT_THROW(f.Index_flag(3), platform::VbError);
    // Written back over itself, the file is unchanged.
    f.Rewrite_DV_frame();
    int32_t length = 0;
    const uint8_t* at = nullptr;
    ASSERT_TRUE(f.Get_Frame(9, length, at));  // lowered to the last frame
    EXPECT_EQ(length, 144000);
    f.Close_File();
    EXPECT_EQ(read_file(temp_dir() / "dv_type2.avi"), dv);
    EXPECT_FALSE(f.is_DV());

    ASSERT_TRUE(f.Open_AVI_container(copy_of("mjpeg.avi").string()));
    EXPECT_FALSE(f.is_DV());
    EXPECT_EQ(f.Num_Frames(), 3);
    ASSERT_TRUE(f.Read_Frame(3, 1));
    EXPECT_EQ(f.Frame_bytes(), 1280u);
    EXPECT_EQ(std::memcmp(f.Frame_address(), mj.data() + 8378, 1280), 0);
    EXPECT_FALSE(f.Has_XML_header());
    EXPECT_FALSE(f.Has_DV_Header());
}

// Lit pixels of a picture, and of a picture box.
int lit(const cDIBSection& pic) {
    const auto stride = static_cast<size_t>((pic.Width() * 3 + 3) & ~3);
    int n = 0;
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x) {
            const uint8_t* p = pic.DIBSectionBitsPtr() + y * stride + x * 3;
            if (p[0] || p[1] || p[2]) ++n;
        }
    return n;
}

int lit(platform::PictureBox& box) {
    int n = 0;
    for (int y = 0; y < box.ScaleHeight(); ++y)
        for (int x = 0; x < box.ScaleWidth(); ++x)
            if (box.image().pixel(x, y) & 0xFFFFFF) ++n;
    return n;
}

// A DV frame of an AVI file is drawn as the frames of the DV formats are: every drawing
// member decodes the frame chunk just read.
TEST_F(AviTest, DvFramesOfAnAviAreDrawnByEveryDrawingMember) {
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_AVI_container(copy_of("dv_type2.avi").string()));
    const int all = 720 * 576;
    cDIBSection pic;
    ASSERT_TRUE(pic.Create(720, 576));
    f.Draw_Frame(1, nullptr, false, 1, pic.hDC(), false);
    EXPECT_GT(lit(pic), all / 2) << "Draw_Frame";

    pic.Fill_with_RGB(0);
    f.Blit_Frame(*pic.hDC(), 720, 576);
    EXPECT_GT(lit(pic), all / 2) << "Blit_Frame";

    platform::PictureBox box("Picture_large");
    box.set_image_size(360, 288);
    f.Refresh_frame(1, &box);
    EXPECT_GT(lit(box), 360 * 288 / 2) << "Refresh_frame";

    box.Cls();
    f.Draw_field_3(3, &box, false, 1, false);
    ASSERT_NE(f.DV_field_picture(1), nullptr);
    EXPECT_GT(lit(*f.DV_field_picture(1)), all / 4) << "Draw_field_3";
    EXPECT_GT(lit(box), 360 * 288 / 2) << "Draw_field_3";

    box.Cls();
    f.Draw_Field(3, &box, false, 1);
    EXPECT_GT(lit(box), 360 * 288 / 2) << "Draw_Field";

    f.Overlay(1);
    f.Store_frame(2, "target");
    box.Cls();
    f.Refresh_frame(1, &box);
    EXPECT_GT(lit(box), 360 * 288 / 2) << "overlay target";
}

// A member of one format refuses while a file of another is open; the open file's reader
// stays and reads on.
TEST_F(AviTest, MembersOfAnotherFormatRefuseAndLeaveTheOpenReader) {
    const std::string qx3 = (temp_dir() / "heat.qx3").string();
    kw::test::RecordingSpec spec;
    spec.width = 64;
    spec.height = 48;
    kw::test::make_recording(qx3, spec);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(qx3));
    EXPECT_THROW(f.Get_QXZ_header(), platform::VbError);
    EXPECT_THROW(f.find_DV_offset(qx3), platform::VbError);
    EXPECT_THROW(f.Read_Headers(), platform::VbError);
    f.Read_RGB_sample(2, true);
    EXPECT_FALSE(g_Sample_Read_Failed);
    EXPECT_EQ(f.QX3_Capture_mill(), 80);
    EXPECT_EQ(f.Num_Frames(), 3);

    ASSERT_TRUE(f.Open_AVI_container(copy_of("dv_type2.avi").string()));
    EXPECT_THROW(f.Get_QXZ_header(), platform::VbError);
    EXPECT_THROW(f.find_DV_offset(qx3), platform::VbError);
    f.Read_RGB_sample(1, false);  // reported, the AVI reader kept
    ASSERT_TRUE(f.Read_Frame(2, 1));
    EXPECT_EQ(f.Frame_bytes(), kw::dv::kPalFrameSize);
    EXPECT_TRUE(f.is_DV());

    ASSERT_TRUE(f.Open_File(copy_of("red_pal.dv").string()));
    std::vector<uint8_t> text;
    EXPECT_THROW(f.Get_Text_buffer(1, text), platform::VbError);
    EXPECT_THROW(f.Get_QXZ_header(), platform::VbError);
    ASSERT_TRUE(f.Read_Frame(1, 1));
    EXPECT_TRUE(f.is_raw_DV());
}

TEST_F(AviTest, IndexCountsAndOffsetKinds) {
    cls_VideoFile_handler f;
    // Absolute offsets: the relative probe misses, the absolute one matches.
    ASSERT_TRUE(f.Open_AVI_container(put("abs.AVI", small_avi(2, "abcd", true)).string()));
    EXPECT_EQ(f.Trimmed_Start(), 1) << "an AVI file starts at its first frame";
    EXPECT_TRUE(f.index_usable());
    EXPECT_FALSE(f.relative_offsets());
    ASSERT_TRUE(f.Read_Frame(2, 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Frame_address()), 4), "abcd");
    // Absolute offsets whose relative probe lands on zero bytes (inside a frame's data),
    // or on a code cut short by a zero byte: four bytes are compared as four bytes.
    for (const std::string& landing : {std::string(4, '\0'), std::string("0\0\0\0", 4)}) {
        const std::string data = "FRM1" + std::string(400, 'x');
        std::string file = small_avi(1, data, true);
        const size_t movi = file.find("movi");
        const size_t o = get32(file, file.rfind("idx1") + 16);
        ASSERT_GT(o + movi, file.find("FRM1") + 4);
        ASSERT_LT(o + movi + 4, file.find("FRM1") + data.size());
        file.replace(o + movi, 4, landing);
        ASSERT_TRUE(f.Open_AVI_container(put("zeros.avi", file).string()));
        EXPECT_TRUE(f.index_usable());
        EXPECT_FALSE(f.relative_offsets());
        ASSERT_TRUE(f.Read_Frame(1, 1));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Frame_address()), 4), "FRM1");
    }
    // An index claiming 150001 entries is refused without a message; one claiming more
    // entries than the file holds reads those it holds.
    std::string file = small_avi(1, "abcd");
    const size_t idx = file.rfind("idx1");
    file.replace(idx + 4, 4, le32(2400016));
    ASSERT_TRUE(f.Open_AVI_container(put("many.avi", file).string()));
    EXPECT_FALSE(f.Get_AVI_indexes("many.avi"));
    EXPECT_TRUE(f.video_index().empty());
    file.replace(idx + 4, 4, le32(16 * 1000));
    ASSERT_TRUE(f.Open_AVI_container(put("more.avi", file).string()));
    EXPECT_EQ(f.video_index().size(), 1u);
    EXPECT_TRUE(dialogs.messages().empty());
    // Audio entries only: no frame index.
    std::string audio = small_avi(1, "abcd");
    audio.replace(audio.rfind("00dc"), 4, "01wb");
    dialogs.answer_msgbox();
    f.Open_AVI_container(put("audio.avi", audio).string());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("  found no AVI index! "), std::string::npos);
    // An entry whose chunk runs past the file is not read.
    std::string past = small_avi(1, "abcd");
    past.replace(past.rfind("idx1") + 20, 4, le32(100000));
    ASSERT_TRUE(f.Open_AVI_container(put("past.avi", past).string()));
    EXPECT_THROW(f.Read_Frame(1, 1), platform::VbError);
}

// The two other ways to frames: a DV type-1 index whose offsets point 4 bytes before
// the chunks, and an OpenDML standard index "ix00" when "idx1" cannot be used.
TEST_F(AviTest, DvType1IndexAndStandardIndexPlaceTheirFrames) {
    cls_VideoFile_handler f;
    const auto frame_text = [&] {
        return std::string(reinterpret_cast<const char*>(f.Frame_address()), 4);
    };
    const std::string head =
        list("hdrl", avih(40000, 2, 1, 0, 0, 144000) +
                         list("strl", chunk("strh", "iavsdvsd" + std::string(40, '\0')) +
                                          chunk("strf", std::string(32, '\0'))));
    const std::string movi_body = chunk("00__", "FRM1") + chunk("00__", "FRM2");
    // Chunk n's header lies at 4 + 12 (n - 1) from "movi"; its entry says 4 less.
    const std::string idx =
        "00__" + le32(0x10) + le32(0) + le32(4) + "00__" + le32(0x10) + le32(12) + le32(4);
    ASSERT_TRUE(f.Open_AVI_container(
        put("t1.avi", riff(head + list("movi", movi_body) + chunk("idx1", idx))).string()));
    EXPECT_TRUE(f.dv_index());
    EXPECT_FALSE(f.index_usable());
    EXPECT_FALSE(f.relative_offsets());
    ASSERT_TRUE(f.Read_Frame(2, 1));
    EXPECT_EQ(frame_text(), "FRM2");
    ASSERT_TRUE(f.Read_Frame(1, 1));
    EXPECT_EQ(frame_text(), "FRM1");

    // An "idx1" whose offsets match no chunk either way; an "ix00" after it gives the
    // frames' data from its base offset, sizes without the key-frame bit.
    const auto ix00 = [](uint32_t data1, uint32_t data2) {
        return "ix00" + le32(24 + 16) + std::string("\x02\x00\x00\x01", 4) + le32(2) + "00dc" +
               le32(100) + le32(0) + le32(0) + le32(data1 - 100) + le32(4) + le32(data2 - 100) +
               le32(0x80000004u);
    };
    std::string file = small_avi(2, "FRMx", false, ix00(100, 100));
    const size_t at1 = file.find("FRMx"), at2 = file.find("FRMx", at1 + 4);
    file.replace(at1, 4, "FRM1");
    file.replace(at2, 4, "FRM2");
    const size_t idx1 = file.rfind("idx1");
    for (size_t e = 0; e < 2; ++e) file.replace(idx1 + 8 + 16 * e + 8, 4, le32(0x7FFFFF00));
    const std::string index = ix00(static_cast<uint32_t>(at1), static_cast<uint32_t>(at2));
    file.replace(file.rfind("ix00"), index.size(), index);
    ASSERT_TRUE(f.Open_AVI_container(put("std.avi", file).string()));
    EXPECT_FALSE(f.index_usable());
    EXPECT_FALSE(f.dv_index());
    EXPECT_FALSE(f.Read_Frame(1, 1)) << "no index to read by yet";
    f.Read_Headers();  // the search starts after the stream header
    ASSERT_TRUE(f.Get_ix00_index());
    ASSERT_EQ(f.std_index().size(), 3u);
    EXPECT_EQ(f.std_index()[1].position, static_cast<int64_t>(at1) - 8);
    EXPECT_EQ(f.std_index()[2].position, static_cast<int64_t>(at2) - 8);
    EXPECT_EQ(f.std_index()[2].size, 4);
    ASSERT_TRUE(f.Read_Frame(2, 1));
    EXPECT_EQ(frame_text(), "FRM2");
    ASSERT_TRUE(f.Read_Frame(1, 1));
    EXPECT_EQ(frame_text(), "FRM1");
    // Without "ix00" in the ten blocks searched: none.
    ASSERT_TRUE(f.Open_AVI_container(put("none.avi", small_avi(2, "FRMx")).string()));
    f.Read_Headers();
    EXPECT_FALSE(f.Get_ix00_index());
}

// The report's AVI block; a file with no frame period and no frames has no rate lines.
TEST_F(AviTest, PropertyReportBlockOfAviFiles) {
    cls_VideoFile_handler f;
    const auto path = copy_of("mjpeg.avi");
    ASSERT_TRUE(f.Open_AVI_container(path.string()));
    const std::string head = "File name : " + path.string() + "\r\nFile size= 0 mByte\r\n";
    EXPECT_EQ(f.Property_String(),
              head +
                  "Num frames = 3\r\nDimensions w*h = 64 * 48\r\nNTSC: False\r\n"
                  "Fourcc = MJPG\r\nFps = 25\r\nkByte/frame =   3\r\n"
                  "Has XML chunk = False\r\n");
    // A file of 0 microseconds per frame is not opened at all.
    const std::string still =
        riff(list("hdrl", avih(0, 0, 1, 8, 8) + vids("vids", "MJPG", bmi(8, 8, 24, "MJPG"))) +
             list("movi", ""));
    const auto still_path = put("still.avi", still);
    dialogs.answer_msgbox();  // the division by zero
    EXPECT_FALSE(f.Open_AVI_container(still_path.string()));
}

TEST_F(AviTest, RecordingHeaderChunkAppendedReadAndRewrittenInsideItself) {
    const auto path = copy_of("mjpeg.avi");
    const std::string before = read_file(path);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_AVI_container(path.string()));
    f.Append_XML_header();
    const std::string after = read_file(path);
    ASSERT_EQ(after.size(), before.size() + 30008);
    EXPECT_EQ(get32(after, 4) + 8, after.size());
    EXPECT_EQ(after.substr(before.size(), 4), "QXXM");
    EXPECT_EQ(f.AVI_header_chunk_pos(), static_cast<int64_t>(before.size()) + 1);
    EXPECT_TRUE(f.Has_XML_header());
    EXPECT_TRUE(f.header().valid());
    // A second header chunk would hide the first.
    EXPECT_THROW(f.Append_XML_header(), platform::VbError);
    f.header().Capture_source("Heat 7");
    f.Write_XML_Header();
    f.Close_File();
    cls_VideoFile_handler g;
    ASSERT_TRUE(g.Open_AVI_container(path.string()));
    EXPECT_EQ(g.header().Capture_source(), "Heat 7");
    EXPECT_EQ(get32(read_file(path), 4) + 8, after.size());
    g.Close_File();

    // A header chunk smaller than the text: the rewrite is refused, the file kept.
    std::string small = small_avi(1, "abcd", false, chunk("QXXM", "<x/>" + std::string(60, '\0')));
    const auto p2 = put("small.avi", small);
    g_Error_Trapping = false;
    ASSERT_TRUE(g.Open_AVI_container(p2.string()));
    EXPECT_TRUE(g.Has_XML_header());
    g.header().Create_Header({});
    EXPECT_THROW(g.Write_XML_Header(), platform::VbError);
    EXPECT_EQ(read_file(p2), small);
}

TEST_F(AviTest, AppendsGoOnlyWhereTheFormEndsTheFile) {
    // Bytes past the RIFF form (another form): nothing is appended, the file is kept.
    std::string file = small_avi(1, "abcd") + "RIFF" + le32(4) + "AVIX";
    const auto path = put("x.avi", file);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_AVI_container(path.string()));
    EXPECT_THROW(f.Append_XML_header(), platform::VbError);
    EXPECT_THROW(f.Append_DV_header(), platform::VbError);
    EXPECT_EQ(read_file(path), file);
    // The DV header chunk ends at the file's new end and is found.
    const auto p2 = put("y.avi", small_avi(1, "abcd"));
    ASSERT_TRUE(f.Open_AVI_container(p2.string()));
    EXPECT_FALSE(f.Has_DV_Header());
    f.Append_DV_header();
    const std::string got = read_file(p2);
    EXPECT_EQ(got.substr(got.size() - 21982, 4), "ZKHD");
    EXPECT_EQ(get32(got, got.size() - 21978), 21974u);
    EXPECT_EQ(got.substr(got.size() - 21974, 4), "ZKDV");
    EXPECT_EQ(get32(got, got.size() - 21970), 21974u);
    EXPECT_EQ(get32(got, 4) + 8, got.size());
    EXPECT_TRUE(f.Has_DV_Header());
}

// Chunks start on even offsets: a form that ends on an odd one gets its pad byte before
// an appended chunk, which the walk over the chunks then finds.
TEST_F(AviTest, AChunkAppendedToAFormOfOddLengthStartsAfterItsPadByte) {
    std::string file = small_avi(1, "abcd", false, chunk("JUNK", "odd"));
    file.resize(file.size() - 1);  // the odd chunk without its pad byte ends the form
    file.replace(4, 4, le32(static_cast<uint32_t>(file.size() - 8)));
    const auto path = put("odd.avi", file);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_AVI_container(path.string()));
    f.Append_DV_header();
    const std::string got = read_file(path);
    EXPECT_EQ(got.substr(file.size(), 1), std::string(1, '\0')) << "the pad byte";
    EXPECT_EQ(got.substr(file.size() + 1, 4), "ZKHD");
    EXPECT_EQ(get32(got, 4) + 8, got.size());
    f.Close_File();
    cls_VideoFile_handler g;
    ASSERT_TRUE(g.Open_AVI_container(path.string()));
    EXPECT_TRUE(g.Has_DV_Header());
    EXPECT_EQ(g.DV_header_chunk_pos(), static_cast<int64_t>(file.size()) + 2);
}

TEST_F(AviTest, OwnChunksChannelNamesAndFrameRate) {
    std::string zka3 = std::string("Paddle 1") + std::string(32, ' ') + std::string(40, ' ');
    const std::string extra = chunk("UNKJ", "pad!") + chunk("ZKA3", zka3);
    const auto path = put("c.avi", small_avi(1, "abcd", false, extra));
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_AVI_container(path.string()));
    EXPECT_GT(f.JUNK_pos(), 0);
    EXPECT_GT(f.ZKA_chunk_pos(3), 0);
    EXPECT_EQ(f.Data_Channel_Name(1), "Paddle 1");
    f.Write_channel_name(2, std::string(45, 'n'));
    EXPECT_EQ(f.Data_Channel_Name(2), std::string(40, 'n'));
    const std::string before = read_file(path);
    EXPECT_THROW(f.Write_channel_name(3, "past the chunk"), platform::VbError);
    EXPECT_EQ(read_file(path), before);

    f.Force_Framerate(30);
    EXPECT_EQ(get32(read_file(path), 32), 33333u);
    EXPECT_THROW(f.Force_Framerate(0), platform::VbError);
    f.Close_File();
    EXPECT_GT(f.JUNK_pos(), 0);  // kept over a close
    EXPECT_EQ(f.ZKA_chunk_pos(3), 0);
}

TEST_F(AviTest, TextStreamWritesStayInTheirChunk) {
    const std::string text_entry = "01db" + le32(0) + le32(4 + 8 + 4) + le32(16);
    // The text chunk follows the frame chunk ("abcd": 8 + 4 bytes) in the movie list.
    std::string file = small_avi(1, "abcd", false, "", text_entry);
    const size_t idx = file.rfind("idx1");
    // Put a text chunk of 16 bytes at the end of the movie list.
    const std::string text_chunk = chunk("01db", std::string(16, 't'));
    file.insert(idx, text_chunk);
    // Grow the movie list and the form by the chunk.
    const size_t movi = file.find("movi") - 8;
    file.replace(movi + 4, 4,
                 le32(get32(file, movi + 4) + static_cast<uint32_t>(text_chunk.size())));
    file.replace(4, 4, le32(static_cast<uint32_t>(file.size() - 8)));
    const auto path = put("t.avi", file);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_AVI_container(path.string()));
    ASSERT_TRUE(f.Has_Text_Stream());
    EXPECT_EQ(f.Text_Length(), 16);
    ASSERT_TRUE(f.Read_Frame(1, 1));
    EXPECT_EQ(f.text_buffer(), std::vector<uint8_t>(16, 't'));
    const std::string before = read_file(path);
    const uint8_t four[] = {'w', 'x', 'y', 'z'};
    f.Put_Text_buffer(four, 0);
    EXPECT_EQ(read_file(path), before);
    dialogs.answer_msgbox();
    f.Put_Text_buffer(four, 5);  // 5 + 12 > 16
    EXPECT_EQ(dialogs.messages().back(), "Text buffer overflow at rewrite!");
    EXPECT_EQ(read_file(path), before);
    f.Put_Text_buffer(four, 4);
    EXPECT_EQ(read_file(path).substr(before.find("01db", movi) + 12, 4), "wxyz");
    f.text_buffer().assign(16, 'u');
    f.Rewrite_Text_Buffer(1);
    std::vector<uint8_t> got;
    EXPECT_EQ(f.Get_Text_buffer(1, got), 16);
    EXPECT_EQ(std::string(got.begin() + 8, got.end()), std::string(8, 'u'));
    f.text_buffer().assign(17, 'v');  // longer than its chunk: not written
    const std::string kept = read_file(path);
    f.Rewrite_Text_Buffer(1);
    EXPECT_EQ(read_file(path), kept);
}

TEST_F(AviTest, DvFrameWritersAppendWholeFramesOrNothing) {
    const std::string dv = read_file(data_file("testsrc_pal.dv"));
    const auto* frame = reinterpret_cast<const uint8_t*>(dv.data());
    const auto path = put("w.avi", small_avi(1, "abcd"));
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_AVI_container(path.string()));
    const auto size0 = std::filesystem::file_size(path);
    f.Append_DV_frame_asynch(frame, 144000);
    EXPECT_EQ(std::filesystem::file_size(path), size0 + 144000);
    EXPECT_EQ(f.DV_frames_appended(), 1);
    EXPECT_THROW(f.Append_DV_frame_asynch(frame, 1000), platform::VbError);
    EXPECT_EQ(std::filesystem::file_size(path), size0 + 144000);
    // Appending DV frames is for QX1/QX2 files.
    g_Error_Trapping = false;
    EXPECT_THROW(f.Append_DV_frame(frame, 144000), platform::VbError);
    EXPECT_EQ(std::filesystem::file_size(path), size0 + 144000);
    f.Close_File();
    EXPECT_EQ(f.DV_frames_appended(), 0);
}

}  // namespace
