// The capture object's source and format: the saved camera found by name with its format
// applied, the format texts, and the crop's set-up.
#include "tests/capture/capture_hdmi_fixture.h"

using namespace platform::video;
using kw::test::CaptureHdmi;

namespace {

constexpr const char* kNotFound =
    "Could not find the saved Video source! Please re-select Video source!";

}  // namespace

TEST_F(CaptureHdmi, SavedSourceIsFoundByNameAndItsFormatApplied) {
    save_source("Cam", "1");
    cls_Capture_HDMI c;
    EXPECT_TRUE(c.Set_Source_from_Saved());
    EXPECT_TRUE(c.SourcePropFound());
    EXPECT_EQ(c.Source(), 0) << "only choosing a source by number sets it";
    EXPECT_EQ(c.Current_FriendlyName(), "Cam");
    EXPECT_EQ(c.Current_PropertyString(), "1920*1080/50");
    EXPECT_EQ(c.FriendlyName(), "Cam");
    EXPECT_EQ(c.DevicePath(), "/dev/fake-Cam");
    EXPECT_TRUE(dialogs.messages().empty());

    // The simulated camera can be the saved source as well.
    save_source("Simulated finish camera", "2");
    EXPECT_TRUE(c.Set_Source_from_Saved());
    EXPECT_EQ(c.Current_PropertyString(), "1920*1080/59.9");
}

TEST_F(CaptureHdmi, SavedSourceMissingGivesTheMessage) {
    save_source("cam", "0");  // names compare with case
    cls_Capture_HDMI c;
    EXPECT_FALSE(c.Find_Friendly_Name());
    EXPECT_TRUE(dialogs.messages().empty());
    dialogs.answer_msgbox();
    EXPECT_FALSE(c.Set_Source_from_Saved());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kNotFound});
    EXPECT_FALSE(c.SourcePropFound());

    // Nothing saved at all: the default name matches nothing either.
    std::filesystem::remove(g_Ini_file_path);
    EXPECT_FALSE(c.Find_Friendly_Name());
    EXPECT_EQ(m_saved_Friendly_name, "noname");
    EXPECT_EQ(m_saved_Video_prop_num, "-1");
    // A saved name without its format: the component refuses the format as an error
    // for the caller to report, and nothing ends the program.
    platform::profile::write("capturesettings", "friendlyname", "Cam", g_Ini_file_path);
    EXPECT_TRUE(c.Find_Friendly_Name());
    EXPECT_THROW(c.Set_Source_from_Saved(), platform::VbError);
}

TEST_F(CaptureHdmi, ProcessAmtTable) {
    const std::vector<std::pair<int64_t, std::string>> table = {
        {400000, "1920*1080/25"}, {333667, "1920*1080/30"}, {166833, "1920*1080/59.9"},
        {200000, "1920*1080/50"}, {417083, "1920*1080/24"}, {1000000, "1920*1080/10"}};
    for (const auto& [duration, text] : table) {
        VideoInfoHeader v = video_info_header_of({1920, 1080, duration, FOURCC_YUYV});
        MediaType mt;
        mt.pbFormat = &v;
        EXPECT_EQ(Process_AMT(&mt), text) << duration;
    }
    MediaType no_format;
    EXPECT_EQ(Process_AMT(&no_format), "Corrupt data!");
    VideoInfoHeader zero = video_info_header_of({1920, 1080, 0, FOURCC_YUYV});
    MediaType mt;
    mt.pbFormat = &zero;
    EXPECT_EQ(Process_AMT(&mt), "");
    EXPECT_NE(report().find("Process_AMT of Module Module_HDMI_Support"), std::string::npos);
}

TEST_F(CaptureHdmi, CropSetUpMakesBitmapsAndBuffer) {
    cls_Capture_HDMI c;
    c.Capture_Rotate_RGB(true);
    c.Set_HDMI_resize(0.5f);
    c.set_HDMI_Crop(1600, 600);
    EXPECT_EQ(c.crop_bitmap().Width(), 1600);
    EXPECT_EQ(c.crop_bitmap().Height(), 600);
    EXPECT_EQ(c.rotated_bitmap().Width(), 600);
    EXPECT_EQ(c.rotated_bitmap().Height(), 1600);
    EXPECT_EQ(c.resized_bitmap().Width(), 800);
    EXPECT_EQ(c.rotated_resized_bitmap().Width(), 300);
    EXPECT_EQ(c.Video_Buff_len(), 2880000);
    EXPECT_EQ(c.jpeg_capacity(), 2880000);
    EXPECT_NE(c.Last_JPG_addr(), nullptr);
    EXPECT_EQ(c.Current_crop(), "600*1600");
    EXPECT_THROW(c.RGB_size(), platform::VbError);
    // After the set-up the compression starts over in free mode.
    EXPECT_EQ(c.Smallest_Compressed_Size(), 999999);
    EXPECT_EQ(c.Max_Seen_Compressed_Size(), 0);
    EXPECT_EQ(c.JPG_Compression_Threshold(), 0);
    c.Capture_Rotate_RGB(false);
    c.set_HDMI_Crop(100, 50);
    EXPECT_EQ(c.Current_crop(), "100*50");
    EXPECT_EQ(c.RGB_size(), 15000);
}
