#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/globals.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

class FileToolsTest : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Kelpwave_Mode = true;
        g_JPG_Quality = 80;
    }

    // A recording of frames records with a room of 100 bytes.
    std::string recording(int frames) {
        const std::string p = (temp_dir() / "heat.qx3").string();
        cls_VideoFile_handler f;
        kw::test::new_recording(f, p);
        f.Set_JPG_Maxsize(100);
        kw::test::capture_segment(
            f, kw::test::filler_frames(std::vector<int32_t>(static_cast<size_t>(frames), 50), 40));
        return p;
    }
};

TEST_F(FileToolsTest, AnalyzeSampleLengthAgreesWithAGoodHeaderAndFlagsAWrongOne) {
    const std::string p = recording(3);
    cls_VideoFile_handler f;
    f.Analyze_Sample_Length(p);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(f.File_open());

    // The header claims another record length.
    cls_VideoFile_handler w;
    w.File_name(p);
    w.Open_qx3_for_Append();
    w.header().RGB_Sample_Size(999);
    w.Write_XML_Header();
    w.Close_File();
    dialogs.answer_msgbox();
    f.Analyze_Sample_Length(p);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"sample size missmatch!"});
}

TEST_F(FileToolsTest, AnalyzeSampleLengthNeedsTwoRecords) {
    const std::string p = recording(1);
    cls_VideoFile_handler f;
    try {
        f.Analyze_Sample_Length(p);
        FAIL() << "one record cannot give a distance";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 9);
    }
    EXPECT_FALSE(f.File_open()) << "the file is closed again";
}

TEST_F(FileToolsTest, WholeFileReadsAndPreread) {
    const std::string p = recording(2);
    cls_VideoFile_handler f;
    f.Read_to_Memory(true);
    int started = 0, ended = 0;
    f.StartPreread = [&] { ++started; };
    f.EndPreread = [&] { ++ended; };
    ASSERT_TRUE(f.Open_File(p));
    EXPECT_TRUE(f.in_memory());
    const std::string bytes = kw::test::read_file(p);
    EXPECT_EQ(f.memory_copy(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 1);

    std::vector<int16_t> percents;
    f.Prereadpct = [&](int16_t pct) { percents.push_back(pct); };
    f.Preread_File();
    // From where the opening left the file: one block (less than 1 MiB), then the end.
    ASSERT_EQ(percents.size(), 2u);
    EXPECT_EQ(percents.back(), -1) << "the end is always announced";

    // The copy in memory goes with the file it was read from.
    f.Read_to_Memory(false);
    ASSERT_TRUE(f.Open_File(p));
    EXPECT_FALSE(f.in_memory());
    EXPECT_TRUE(f.memory_copy().empty());
    f.Close_File();
}

TEST_F(FileToolsTest, OpeningPrereadsTheRecordingOnlyWhenSwitchedOn) {
    const std::string p = recording(3);
    std::vector<int16_t> percents;
    cls_VideoFile_handler f;
    f.Prereadpct = [&](int16_t pct) { percents.push_back(pct); };
    ASSERT_TRUE(f.Open_File(p));
    f.Read_RGB_sample(2, false);
    const int32_t second = f.QX3_Capture_mill();
    f.Close_File();
    EXPECT_TRUE(percents.empty());

    g_Preread_Files = true;
    ASSERT_TRUE(f.Open_File(p));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), -1);
    // The samples are read where they are, wherever the read through left the file.
    f.Read_RGB_sample(2, false);
    EXPECT_EQ(f.QX3_Capture_mill(), second);
    EXPECT_EQ(f.Num_Frames(), 3);
    f.Close_File();
}

// Each 1 MiB block says how far the read has come, in percent made whole with halves to
// the even neighbour (28.8 gives 29, 12.5 gives 12, 37.5 gives 38), then -1.
TEST_F(FileToolsTest, PrereadSaysItsPercentsRoundedHalfToEven) {
    const struct {
        size_t size;
        std::vector<int16_t> percents;
    } cases[] = {{3635496, {29, 58, 87, 100, -1}},
                 {8388608, {12, 25, 38, 50, 62, 75, 88, 100, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto p = temp_dir() / "big.bin";
        kw::test::write_file(p, std::string(c.size, 'x'));
        cls_VideoFile_handler f;
        f.File_name(p.string());
        f.Open_File_Clean();
        ASSERT_TRUE(f.File_open());
        std::vector<int16_t> percents;
        f.Prereadpct = [&](int16_t pct) { percents.push_back(pct); };
        f.Preread_File();
        EXPECT_EQ(percents, c.percents);
        f.Close_File_clean();
    }
}

// Members offered for the work pictures: their sizes before any recording (720 x 576,
// as they are made), and the writing of bitmaps to files, which does nothing.
TEST_F(FileToolsTest, WorkPictureSizesOfANewObjectAndDibToFile) {
    cls_VideoFile_handler f;
    EXPECT_EQ(f.DIB_sizes(), "720,576 720,576");
    cDIBSection pic;
    pic.Create(8, 8);
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(temp_dir()))
            names.push_back(e.path().filename().string());
        return names;
    };
    const auto before = entries();
    f.DIB_to_File(true, {&pic}, 1);
    EXPECT_EQ(entries(), before) << "no file written";
    EXPECT_EQ(f.DIB_sizes(), "720,576 720,576");
}

// The earlier header reader reads the header block as the current one: the document is
// the file's again and every record stays where it is.
TEST_F(FileToolsTest, EarlierHeaderReaderReadsTheHeaderBlock) {
    const std::string p = recording(3);
    cls_VideoFile_handler f;
    ASSERT_TRUE(f.Open_File(p));
    const std::string heat = f.header().heat_id(1);
    f.header().heat_id(1, "changed in memory");
    f.Read_RGB_Headers();
    EXPECT_EQ(f.header().heat_id(1), heat);
    EXPECT_EQ(f.header().Frames_no(), 3);
    f.Read_RGB_sample(2, false);
    EXPECT_EQ(f.QX3_Capture_mill(), 40 + 40) << "the second record's own time";
    f.Close_File();
}

TEST_F(FileToolsTest, FileInUse) {
    const std::string p = recording(1);
    cls_VideoFile_handler f;
    EXPECT_EQ(f.IsFileInUse((temp_dir() / "missing.qx3").string()), -999);
    EXPECT_EQ(f.IsFileInUse(p), 0) << "only this process knows it";
    // The child says when it holds the file, however long a loaded machine takes.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const int fd = ::open(p.c_str(), O_RDONLY);
        const char held = fd < 0 ? 'n' : 'y';
        if (::write(ready[1], &held, 1) != 1) ::_exit(1);
        ::close(ready[1]);
        ::execl("/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');
    EXPECT_EQ(f.IsFileInUse(p), -1) << "another process holds it";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
