// The start window, the settings window and the older options window, driven as the
// operator drives them: the parameters shown, crop, mode and quality choices, the
// custom crop, "Go!", and the older window's load and speed report.
#include <QClipboard>
#include <QGuiApplication>
#include <filesystem>

#include "capture/capture_hdmi.h"
#include "capture/jpeg_bench.h"
#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/window_utils.h"
#include "platform/form.h"
#include "recording/video_file_handler.h"
#include "shell/options_window.h"
#include "shell/settings_window.h"
#include "shell/shutdown.h"
#include "shell/start_window.h"
#include "shell/startup.h"
#include "shell/wiring.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
using platform::dialogs::Kind;

namespace {

// A task bar whose state a test sets through bits before it loads a window. With the default 1 the
// older options window loads without its auto-hide advice; the values 3 and -1 bring the advice
// up.
struct StateTaskbar : TaskbarBackend {
    int bits = 1;
    bool found() override { return true; }
    void show(bool) override {}
    int state() override { return bits; }
};

// A bare form under the name that platform::forms::IsLoaded looks up, so the start window's Go!
// can be tested without a real marathon window.
struct MarathonWindow : platform::Form {
    MarathonWindow() : Form("Form_Kelpwave_marathon") {}
};
struct SetTimeWindow : platform::Form {
    SetTimeWindow() : Form("Frm_Kelpwave_Marathon_settime") {}
};

// Gives each test an empty settings file, the wired program and a task bar it controls. The
// settings path is set before wire_program(), and TearDown undoes the wiring before the base
// fixture is taken down.
class CoreWindows : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        set_taskbar_backend(&taskbar);
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        g_Ini_file_path = ini().string();
        kw::test::write_file(ini(), "");
        // The start-up has run: these windows are what remains to test.
        g_Init_Done = true;
        g_Program_Version = "1.0.0";
        // This pair stands for no video source chosen yet: the name appears as it is in the start
        // window's text, together with the "NB!" line asking for a choice.
        m_saved_Friendly_name = "Not saved";
        m_saved_Video_prop_num = "-1";
        kw::wire_program();
    }
    void TearDown() override {
        // Asks for the capture window without loading it, so a test that had no use for it does
        // not create one here just to stop its capture object.
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
        kw::release_instance_lock();
        kw::unwire_program();
        Fixture::TearDown();
        // The backend is a member of this test object, so the pointer has to be dropped before the
        // object is destroyed.
        set_taskbar_backend(nullptr);
    }
    fs::path ini() const { return xdg_data_home() / "Kelpwave" / "Kelpwave_HDMI.ini"; }
    std::string setting(const char* section, const char* key) {
        return Read_Ini_Value(section, key, g_Ini_file_path, "<none>");
    }

    StateTaskbar taskbar;
    // The crop of the capture object as the last crop set-up left it ("" when none).
    static std::string capture_crop() {
        // Empty text covers both a capture window that is not loaded and a loaded one without a
        // capture object. A turned crop reads as displayed, for example "400*1400 rotated", while
        // the capture globals hold 1400 and 400.
        cls_Capture_HDMI* c = (kw::station::capture_window_if_loaded()
                                   ? kw::station::capture_window_if_loaded()->obj_Capture_HDMI()
                                   : nullptr);
        if (!c) return "";
        return c->Current_crop() + (c->Capture_Rotate_RGB() ? " rotated" : "");
    }
};

// Tests written with TEST_P on this class run both as built and as a development run; as_built()
// tells the test which of the two it is in.
class CoreWindowsModes : public kw::test::RunModes<CoreWindows> {};
KW_RUN_MODES(CoreWindowsModes);

TEST_P(CoreWindowsModes, DefaultParametersOnAFirstStart) {
    auto& start = platform::form<Form_HDMI_marathon_Startup>();
    EXPECT_EQ(start.Caption(),
              as_built() ? "Kelpwave/HDMI Start Form 1.0.0" : "Kelpwave/HDMI Start Form IDE 1.0.0");
    // The start window hides its Debug menu in both modes, unlike the older options window, which
    // keeps it in a development run.
    EXPECT_FALSE(start.menu_debug->menuAction()->isVisible());

    // With nothing saved, this call falls back to crop choice 2 and Sprint. It also writes both to
    // the file, which is why the settings are read back below.
    start.Display_Settings();
    EXPECT_EQ(start.saved_params_text(),
              "Cropping: 440*1080\r\nOperating mode = Sprint\r\n\r\n"
              "Video capture source : Not saved\r\n"
              "NB! You need to select Video capture source! ");
    // isVisibleTo asks whether the frame would be seen if the start window were shown, so it can
    // be true although the test never shows the window. isVisible would be false here.
    EXPECT_TRUE(start.Frame_save_params->isVisibleTo(&start));
    EXPECT_EQ(setting("settings", "cropsizeindex"), "2");
    EXPECT_EQ(setting("settings", "operatingmode"), "Sprint");
    EXPECT_EQ(g_Capture_Crop_Width, 440);
    EXPECT_EQ(g_Capture_Crop_Height, 1080);
    EXPECT_FALSE(g_Capture_Rotated);
    EXPECT_FALSE(g_Marathon_Mode);
    // The settings window was created hidden.
    EXPECT_FALSE(platform::form<Form_Kelpwave_settings>().isVisible());
}

// "Restart program" loads the start window again: its caption names the version once.
// The replay window loaded again keeps the settings' crop, which the live preview shows.
TEST_P(CoreWindowsModes, RestartProgramNamesTheVersionOnce) {
    const std::string caption = platform::form<Form_HDMI_marathon_Startup>().Caption();
    // The second round restarts from a window that was itself loaded by a restart, so a version
    // text added on each load would show up in the caption.
    for (int k = 0; k < 2; ++k) {
        g_Display_Crop_Width = 440, g_Display_Crop_Height = 1400;  // the settings' crop
        platform::form<Frm_vazad_2>().item_restart->trigger();
        EXPECT_EQ(platform::form<Form_HDMI_marathon_Startup>().Caption(), caption) << k;
        // Asks for the replay window again after the restart, so that its load has run before the
        // crop is compared. A load that put its own crop in place would be caught here.
        platform::form<Frm_vazad_2>();
        EXPECT_EQ(g_Display_Crop_Width, 440) << k;
        EXPECT_EQ(g_Display_Crop_Height, 1400) << k;
    }
}

TEST_F(CoreWindows, RotatedPresetNeedsATurnedCamera) {
    // The simulated camera is always connected.
    kw::test::write_file(ini(),
                         "[settings]\r\ncropsizeindex=4\r\noperatingmode=Marathon\r\n"
                         "[capturesettings]\r\nfriendlyname=Simulated finish camera\r\n");
    // SetUp left "Not saved" in this global, so it is set along with the file. With a name in
    // place the text ends at the camera and has no "NB!" line.
    m_saved_Friendly_name = "Simulated finish camera";
    auto& start = platform::form<Form_HDMI_marathon_Startup>();
    start.Display_Settings();
    EXPECT_EQ(start.saved_params_text(),
              "Cropping: 600*1600 (Needs rotated camera!)\r\nOperating mode = Marathon\r\n\r\n"
              "Video capture source : Simulated finish camera");
    EXPECT_TRUE(g_Capture_Rotated);
    EXPECT_TRUE(g_Marathon_Mode);
    // The preset is 600 wide and 1600 high, more than the 1080 lines of the camera picture. The
    // capture crop therefore has its sides exchanged, 1600 by 600, while the display crop keeps
    // 600 by 1600.
    EXPECT_EQ(g_Capture_Crop_Width, 1600);
    EXPECT_EQ(g_Capture_Crop_Height, 600);
    EXPECT_EQ(g_Display_Crop_Width, 600);
    EXPECT_EQ(g_Display_Crop_Height, 1600);
    EXPECT_EQ(capture_crop(), "600*1600 rotated");  // as displayed
    // The rotate switch ends false after every crop choice.
    EXPECT_FALSE(platform::form<Form_capture_multi_file>().capture_rotate());
}

TEST_F(CoreWindows, PresetClickWritesTheSettingAndSetsTheCrop) {
    auto& settings = platform::form<Form_Kelpwave_settings>();
    settings.Load_Kelpwave_Settings();

    settings.Option_crop[6]->click();
    EXPECT_EQ(setting("Settings", "cropsizeindex"), "6");
    // Choice 6 is 1080*440. Its height fits within 1080 lines, so the sides are not exchanged and
    // the rotation label stays hidden.
    EXPECT_EQ(g_Capture_Crop_Width, 1080);
    EXPECT_EQ(g_Capture_Crop_Height, 440);
    EXPECT_TRUE(settings.Label_ROTATED->isHidden());
    EXPECT_EQ(capture_crop(), "1080*440");

    settings.Option_crop[3]->click();
    EXPECT_EQ(setting("Settings", "cropsizeindex"), "3");
    EXPECT_FALSE(settings.Label_ROTATED->isHidden());
    // Choice 3 is 400*1400. As 1400 is more than 1080, the camera must be turned and the capture
    // crop becomes 1400 by 400.
    EXPECT_EQ(g_Capture_Crop_Width, 1400);
    EXPECT_EQ(g_Capture_Crop_Height, 400);
    EXPECT_FALSE(settings.Option_crop[6]->isChecked());
    EXPECT_EQ(capture_crop(), "400*1400 rotated");
    // Clicking the chosen option again changes nothing.
    g_Capture_Crop_Width = 1;
    // The width 1 set just before is a marker: had this click run the crop's set-up again, the
    // width would be back at 1400.
    settings.Option_crop[3]->click();
    EXPECT_EQ(g_Capture_Crop_Width, 1);
}

TEST_F(CoreWindows, CustomCropIsCheckedAndTakesEffectWhenChosen) {
    auto& settings = platform::form<Form_Kelpwave_settings>();
    settings.Load_Kelpwave_Settings();

    // Refused sizes say why and change nothing; Cancel keeps what was there.
    for (const char* bad : {"500x1200", "1200*1200", "2000*800"}) {
        // Both answers are queued before the click, because the input box and the refusal message
        // come up while the click is being handled. The first size lacks the "*"; 1200*1200 is
        // over 1080 whichever way it is turned, and 2000 is more than the camera's 1920.
        dialogs.answer_input(bad);
        dialogs.answer_msgbox();
        settings.Command_custom->click();
        // rfind with position 0 tests only how the message begins, so the reason given after the
        // colon is left open.
        EXPECT_EQ(dialogs.messages().back().rfind(
                      std::string("The crop size \"") + bad + "\" cannot be used: ", 0),
                  0u)
            << bad;
    }
    // An empty answer stands for Cancel. The button keeps its text and no customcrop key is
    // written.
    dialogs.answer_input("");
    settings.Command_custom->click();
    EXPECT_EQ(settings.Option_crop[7]->text(), "440*1080");
    EXPECT_EQ(setting("settings", "customcrop"), "<none>");

    dialogs.answer_input("500*1200");
    settings.Command_custom->click();
    const auto& asked = dialogs.shown().back();
    EXPECT_EQ(asked.prompt, "Enter crop size!");
    EXPECT_EQ(asked.title, "Custom crop size");
    // The input box offers the button's present text. The refused sizes left it at 440*1080, which
    // would not hold if one of them had been stored.
    EXPECT_EQ(asked.initial, "440*1080");
    EXPECT_EQ(settings.Option_crop[7]->text(), "500*1200");
    EXPECT_EQ(setting("settings", "customcrop"), "500*1200");
    // Entering it does not apply it.
    EXPECT_EQ(g_Capture_Crop_Width, 440);

    settings.Option_crop[7]->click();
    // 1200 is more than 1080, so 500*1200 counts as turned and is captured as 1200 by 500.
    EXPECT_TRUE(g_Capture_Rotated);
    EXPECT_EQ(g_Capture_Crop_Width, 1200);
    EXPECT_EQ(g_Capture_Crop_Height, 500);
    EXPECT_EQ(setting("settings", "cropsizeindex"), "7");
    // A turned crop is centred in the camera's 1920 x 1080 picture, halves to even; an
    // upright one leaves the offsets as they were.
    const auto& capture = platform::form<Form_capture_multi_file>();
    // (1920 - 1200) / 2 = 360 and (1080 - 500) / 2 = 290, worked out from the exchanged sides.
    EXPECT_EQ(capture.centre_offset_x(), 360);
    EXPECT_EQ(capture.centre_offset_y(), 290);
    // 440*1080 is upright. Centring it would give (1920 - 440) / 2 = 740, so the 360 that remains
    // shows that the offset was not worked out again.
    settings.Option_crop[2]->click();
    EXPECT_EQ(capture.centre_offset_x(), 360);
    dialogs.answer_input("503*1203");
    settings.Command_custom->click();
    settings.Option_crop[7]->click();
    // (1920 - 1203) / 2 = 358.5 and (1080 - 503) / 2 = 288.5. Both go to the even number below;
    // rounding halves up would give 359 and 289.
    EXPECT_EQ(capture.centre_offset_x(), 358);  // 358.5
    EXPECT_EQ(capture.centre_offset_y(), 288);  // 288.5
}

TEST_F(CoreWindows, DamagedCropSettingsFallBackWithAMessage) {
    kw::test::write_file(ini(), "[settings]\r\ncropsizeindex=9\r\n");
    auto& settings = platform::form<Form_Kelpwave_settings>();
    dialogs.answer_msgbox();
    settings.Load_Kelpwave_Settings();
    EXPECT_EQ(dialogs.messages().back(),
              "The saved crop choice \"9\" is not valid; the crop 440*1080 is used.");
    // The bad index is replaced in the file as well, so the next load finds a valid choice.
    EXPECT_EQ(setting("settings", "cropsizeindex"), "2");
    EXPECT_EQ(g_Capture_Crop_Width, 440);

    // Here the index is valid but the custom size it points to is not. The custom text stays in
    // the file as it was, and the crop in use is again 440*1080.
    kw::test::write_file(ini(), "[settings]\r\ncropsizeindex=7\r\ncustomcrop=500x1200\r\n");
    dialogs.answer_msgbox();
    settings.Load_Kelpwave_Settings();
    EXPECT_NE(dialogs.messages().back().find("\"500x1200\" cannot be used"), std::string::npos);
    EXPECT_EQ(setting("settings", "customcrop"), "500x1200");
    EXPECT_EQ(g_Capture_Crop_Height, 1080);

    // Choosing that custom crop after all is a failure of the crop's set-up, reported
    // with its place; the crop in use stays.
    const size_t shown = dialogs.messages().size();
    // No message box answer is queued, and the number of messages was noted before the click: this
    // failure goes to the error form, not to a message box.
    settings.Option_crop[7]->click();
    // The cast gives null both when no such form is loaded and when it is of another type, so the
    // ASSERT has to come before the report is read.
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    ASSERT_NE(report, nullptr);
    EXPECT_NE(report->report_text().find("Set_My_Crop of Form Form_Kelpwave_Full_Startup"),
              std::string::npos);
    EXPECT_NE(report->report_text().find("\"500x1200\" cannot be used"), std::string::npos);
    EXPECT_EQ(dialogs.messages().size(), shown);
    EXPECT_EQ(g_Capture_Crop_Width, 440);
    EXPECT_EQ(g_Capture_Crop_Height, 1080);
}

TEST_F(CoreWindows, ModeAndQualityChoices) {
    kw::test::write_file(ini(), "[settings]\r\ninitial_q=90\r\noperatingmode=marathon\r\n");
    auto& settings = platform::form<Form_Kelpwave_settings>();
    settings.Load_Kelpwave_Settings();
    // A mode text of another case matches no option and is shown as it stands.
    EXPECT_FALSE(g_Marathon_Mode);
    EXPECT_NE(settings.Get_Saved_Settings().find("Operating mode = marathon\r\n"),
              std::string::npos);
    // The saved quality is shown, so 80 can be chosen again.
    EXPECT_TRUE(settings.Option_quality[3]->isChecked());
    // A click on a button already checked makes no choice. With 90 read from the file, button 3 is
    // the checked one, and this click on button 1 counts.
    settings.Option_quality[1]->click();
    EXPECT_EQ(setting("settings", "initial_q"), "80");
    EXPECT_EQ(g_JPG_Quality, 80);
    // Button 1 means 80 in both windows, and the older window shows the choice made in this one.
    EXPECT_TRUE(platform::form<Form_Kelpwave_Full_Startup>().Option_quality[1]->isChecked());
    settings.Option_quality[3]->click();
    EXPECT_EQ(g_JPG_Quality, 90);

    settings.Option_mode[1]->click();
    EXPECT_EQ(setting("settings", "operatingmode"), "Marathon");
    EXPECT_TRUE(g_Marathon_Mode);
    settings.Option_mode[0]->click();
    EXPECT_FALSE(g_Marathon_Mode);
    // The menu item changes the mode in force but not the buttons: button 0 stays checked while
    // g_Marathon_Mode is true. Read the mode from the global, not from the buttons.
    settings.item_option_click->trigger();
    EXPECT_TRUE(g_Marathon_Mode);
    EXPECT_TRUE(settings.Option_mode[0]->isChecked());
}

TEST_F(CoreWindows, HelpTextsAndClose) {
    auto& settings = platform::form<Form_Kelpwave_settings>();
    // One answer for each of the two clicks below, queued before either message appears.
    dialogs.answer_msgbox();
    dialogs.answer_msgbox();
    settings.What2->click();
    settings.Command_what1->click();
    const auto messages = dialogs.messages();
    // An ASSERT rather than an EXPECT, since the lines below index both messages.
    ASSERT_EQ(messages.size(), 2u);
    // Every line as the program has always said it, typing errors included.
    EXPECT_EQ(messages[0],
              "The HD cameras used for Kelpwave has an image size of 1920*1080 pixels.\r\n"
              "This full image size is too much for Kelpwave to handle.\r\n"
              "Therefore, the image received from the camera is \"cropped\" to a size that can "
              "be handled by Kelpwave.\r\n"
              "Kelpwave must be able to perform video compression on the chosen image size in "
              "real-time.\r\n"
              "You can choose between a number of pre-set sizes.\r\n"
              "If you choose a crop size with a height that is larger than 1080, this implies "
              "that the video camera\r\n"
              "must be mounted rotated 90 degrees with the fold-out display pointing "
              "downwards!\r\n"
              "\r\n"
              "It is assumed that croppings with a vertical (\"portrait\") orientation are used "
              "for sprint operating.\r\n"
              "Horizontal (\"landscape\") orientation is intended for Marathon operation.\r\n"
              "\r\n");
    EXPECT_EQ(messages[1],
              "Kelpwave uses video compression (JPEG) to keep data volumes resaonable.\r\n"
              "For the codec used, it is possible to specify the desired quality, \r\n"
              "expressed as a number.\r\n"
              "80 gives a compression of about 90% with good image quality.\r\n"
              "This is the compression quality used as default by Kelpwave.\r\n"
              "If you want to experiment you can choose another quality.\r\n"
              "A higher number gives better image quality but bigger files.\r\n"
              "A lower quality gives of course the opposite results.\r\n"
              "\r\n");

    // The window must be on screen first, or its being hidden after Close would prove nothing.
    settings.Show();
    settings.Command_settings_Close->click();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_TRUE(platform::form<Form_HDMI_marathon_Startup>().Frame_save_params->isVisibleTo(
        &platform::form<Form_HDMI_marathon_Startup>()));
}

TEST_F(CoreWindows, StartPictureZoomsToTheWindowWidthAndFades) {
    auto& start = platform::form<Form_HDMI_marathon_Startup>();
    const int32_t before = clock.tick_ms();
    start.Show_Startup_Pic();
    // Which of the four pictures is shown is left open, so the checks that follow rely on the size
    // they share, 900 by 600.
    EXPECT_GE(start.shown_picture(), 1);
    EXPECT_LE(start.shown_picture(), 4);
    EXPECT_EQ(start.obj_dib().Width(), 900);
    EXPECT_EQ(start.obj_dib().Height(), 600);
    // The zoom stops at the last step narrower than the window's inner width.
    const int limit = start.centralWidget()->width();
    // Repeats the zoom in steps of one percent of 904 by 604, the picture size plus 4. With a
    // limit of 800, step 88 gives 796 and step 89 gives 805, so it stops at 88 and the height is
    // 532.
    int a = 1;
    while (a < 100 && static_cast<int>(kw::round_half_even((a + 1) * 904 / 100.0)) < limit) ++a;
    EXPECT_EQ(start.Picture1->width(), kw::round_half_even(a * 904 / 100.0));
    EXPECT_EQ(start.Picture1->height(), kw::round_half_even(a * 604 / 100.0));
    // Plain waits: 59 ms down to 1 ms of fading, then half a second (the waits
    // measure in steps of 10 ms).
    EXPECT_GE(platform::clock::tick_diff(clock.tick_ms(), before), 1770 + 500);
    EXPECT_TRUE(start.Frame_save_params->isVisibleTo(&start));
    // The parameter frame ends 20 above the lower edge of the picture.
    EXPECT_EQ(start.Frame_save_params->y(),
              start.Picture1->ScaleHeight() - start.Frame_save_params->height() - 20);
    // The picture is drawn: its centre is not the cleared background.
    const QColor centre = start.Picture1->image().pixelColor(start.Picture1->width() / 2,
                                                             start.Picture1->height() / 2);
    EXPECT_NE(centre, QColor(0xF0, 0xF0, 0xF0));
}

TEST_F(CoreWindows, GoShowsTheReplayWindowAndInMarathonModeTheMarathonWindows) {
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    auto& start = platform::form<Form_HDMI_marathon_Startup>();
    start.Show();
    start.Command_Go->click();
    EXPECT_TRUE(platform::form<Frm_vazad_2>().isVisible());
    EXPECT_FALSE(start.isVisible());
    EXPECT_FALSE(platform::forms::IsLoaded("Form_Kelpwave_marathon"));

    // In marathon mode the replay window's show brings the marathon windows.
    kw::part_hooks().marathon_form.connect([] { return &platform::form<MarathonWindow>(); });
    // The hooks make their windows on demand. Neither is loaded until the replay window asks for
    // it, so a window found visible below was brought up by Go!.
    kw::part_hooks().marathon_settime_form.connect([] { return &platform::form<SetTimeWindow>(); });
    g_Marathon_Mode = true;
    start.Show();
    start.Command_Go->click();
    // Once Go! is done (the replay window's marathon size first).
    EXPECT_TRUE(kw::test::pump_until([] {
        // The marathon windows appear after the click has returned, so events have to be pumped
        // until both are there; a direct check could come too early.
        return platform::form<MarathonWindow>().isVisible() &&
               platform::form<SetTimeWindow>().isVisible();
    }));
    kw::release_instance_lock();
}

TEST_P(CoreWindowsModes, OlderOptionsWindowLoad) {
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    platform::form<Frm_vazad_2>().Show();
    taskbar.bits = 3;  // auto-hide and always on top: still advised
    dialogs.answer_msgbox();
    auto& options = platform::form<Form_Kelpwave_Full_Startup>();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Taskbar in auto-hide mode is recommended!"});
    EXPECT_EQ(dialogs.shown().back().title, "TaskBar mode");
    // The load itself switches direct compression on and hides the replay window shown above; the
    // options window stays hidden until it is asked to show.
    EXPECT_TRUE(g_Direct_Compression);
    EXPECT_FALSE(platform::form<Frm_vazad_2>().isVisible());
    // A development run keeps the Debug menu and shows the red circle, and measures
    // nothing; as built the menu and the circle are hidden and the speed is measured.
    EXPECT_EQ(options.Menu_debug->menuAction()->isVisible(), !as_built());
    EXPECT_EQ(options.Shape_circle->isHidden(), as_built());
    EXPECT_EQ(options.JPEG_Bench_mess.empty(), !as_built());
    EXPECT_FALSE(options.isVisible());

    // A desktop that tells no task bar state is advised too.
    platform::Unload(options);
    taskbar.bits = -1;
    // Clears the first advice, so that the comparison below sees the message of this load alone.
    dialogs.clear();
    dialogs.answer_msgbox();
    platform::form<Form_Kelpwave_Full_Startup>();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Taskbar in auto-hide mode is recommended!"});

    // Loaded while shutting down: nothing at all.
    platform::Unload(platform::form<Form_Kelpwave_Full_Startup>());
    // The earlier loads left this true. Set to false, it shows whether the load skipped its work,
    // and no answer is queued because no message may appear.
    g_Direct_Compression = false;
    g_Exiting = true;
    platform::form<Form_Kelpwave_Full_Startup>();
    EXPECT_FALSE(g_Direct_Compression);
}

TEST_F(CoreWindows, HeaderTestGivesItsRecordingTheReplayWindowsDeviceContext) {
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    auto& options = platform::form<Form_Kelpwave_Full_Startup>();
    const fs::path test_file = xdg_data_home() / "Kelpwave" / "testfile.qx3";
    // The file exists beforehand with content that is no recording, so the test also covers
    // replacing an old file.
    kw::test::write_file(test_file, "an old test file");
    options.item_qx3_header_test->trigger();
    // Compares addresses: the recording must use the replay window's own device context, not one
    // that merely looks the same.
    EXPECT_EQ(options.last_header_test.screen_dc, &platform::form<Frm_vazad_2>().hDC());
    EXPECT_TRUE(options.last_header_test.created);
    EXPECT_TRUE(options.last_header_test.reopened);
    EXPECT_TRUE(dialogs.shown().empty()) << "the test shows nothing";
    // The old file was replaced by a new, empty recording.
    cls_VideoFile_handler made;
    made.File_name(test_file.string());
    // A separate handler reads the file from disk, so the result does not rest on the state of the
    // one that wrote it. The frame count means nothing unless the open succeeded, hence the
    // ASSERT.
    ASSERT_TRUE(made.Open_RGB_File());
    EXPECT_EQ(made.Num_Frames(), 0);
}

TEST_F(CoreWindows, QualitySettingSelectsTheOlderWindowsButton) {
    kw::test::write_file(ini(), "[settings]\r\ninitial_q=85\r\n");
    // Runs before the older window is loaded, so the window has to pick up the saved 85, its
    // button 2, while loading. The file keeps its value.
    Load_Quality_Setting();
    auto& options = platform::form<Form_Kelpwave_Full_Startup>();
    EXPECT_TRUE(options.Option_quality[2]->isChecked());
    EXPECT_EQ(setting("settings", "initial_q"), "85");
    EXPECT_EQ(g_JPG_Quality, 85);
}

TEST_F(CoreWindows, JpegSpeedReportWithAFakeClock) {
    platform::clock::DateTime dt;
    dt.year = 2026, dt.month = 5, dt.day = 17, dt.hour = 9, dt.minute = 30, dt.second = 5;
    // The time has to be set before the window is loaded, because the load writes the report with
    // its date line.
    clock.set_now(dt);
    g_Computer_Name = "RACE-PC";
    g_CPU_Text = "CPU= 586 4 core 3.4GHz";
    // As built (the default), the load measures the speed (the fake clock stands still:
    // 0 ms each).
    auto& options = platform::form<Form_Kelpwave_Full_Startup>();
    // 440*1080 is expected twice: the sizes are reported in their order and repeats are kept.
    const std::string report =
        "JPG compression benchmark at: " + kw::short_date_long_time(dt) +
        "\r\n"
        "Computer name = RACE-PC\r\n"
        "CPU info: CPU= 586 4 core 3.4GHz \r\n"
        "\r\n332*756 =  0ms\r\n332*880 =  0ms\r\n440*1080 =  0ms\r\n400*1400 =  0ms"
        "\r\n600*1600 =  0ms\r\n440*1080 =  0ms\r\n---Report end---";
    EXPECT_EQ(options.JPEG_Bench_mess, report);
    EXPECT_EQ(g_JPG_Bench_Text, report) << "what New file stores, to its end line";
    EXPECT_FALSE(options.Menu_debug->menuAction()->isVisible());

    dialogs.answer_msgbox();
    options.item_jpg_benchmark->trigger();
    EXPECT_EQ(dialogs.shown().back().title, "Kelpwave HDMI JPEG compression timings");
    // With the clock standing still the measured part is the same text as before, and the menu
    // item adds the clipboard note after the end line.
    EXPECT_EQ(options.JPEG_Bench_mess, report +
                                           "\r\n\r\nThis data is also in the Clipboard!\r\n"
                                           "(To be pasted into report or mail...)");
    EXPECT_EQ(g_JPG_Bench_Text, options.JPEG_Bench_mess);
    // The clipboard gets the report up to its end line, so neither that line nor the note about
    // the clipboard is pasted.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              report.substr(0, report.find("---Report")));
}

TEST_F(CoreWindows, JpegSpeedReportTimesEachEncode) {
    // The report runs the real bench: ten encodes between two tick readings 235 ms
    // apart give 23 ms each.
    class SteppingClock : public platform::clock::FakeClock {
      public:
        // Each reading is 235 ms after the last, however long the encoding really takes. 235 / 10
        // = 23.5 is reported as 23, so the fraction is dropped; rounding half to even would give
        // 24.
        int32_t tick_ms() override { return next_ += 235; }

      private:
        int32_t next_ = 5000;
    } stepping;
    platform::clock::set_source(&stepping);
    Class_JPG_Bench bench;
    const std::string r =
        kw::jpeg_bench_report("d", "c", "p", {"440*1080", "22*22"},
                              [&](int16_t w, int16_t h) { return bench.JPG_Bench(w, h); });
    // The stepping clock is local to this test, so the fixture's clock is put back before it goes
    // out of scope.
    platform::clock::set_source(&clock);
    EXPECT_NE(r.find("\r\n440*1080 =  23ms\r\n22*22 =  23ms\r\n---Report end---"),
              std::string::npos)
        << r;
}

TEST_F(CoreWindows, OlderGoWithoutASavedFormatAsksForASource) {
    auto& options = platform::form<Form_Kelpwave_Full_Startup>();
    // Type 1 takes its picture from a camera and so enables the camera options. SetUp left no
    // saved format, which Go then has to ask for.
    options.Option_capture_type[1]->click();
    EXPECT_EQ(setting("Dedoz", "capture_type"), "1");
    EXPECT_TRUE(options.Frame_camera_options->isEnabled());
    dialogs.answer_msgbox();
    options.Command_go->click();
    EXPECT_EQ(dialogs.messages().back(),
              "Please select Video Source & Property on the form shown!\r\nThen restart program!");
    // Go opens the source selection and leaves the options window loaded, as the choice is still
    // to be made.
    EXPECT_TRUE(platform::forms::IsLoaded("Form_select_Video"));
    EXPECT_TRUE(platform::forms::IsLoaded("Form_Kelpwave_Full_Startup"));

    options.Option_capture_type[2]->click();
    EXPECT_FALSE(options.Frame_camera_options->isEnabled());
    // With type 2 Go asks for nothing and unloads the window. The options reference must not be
    // used after this, so the check goes by the form's name.
    options.Command_go->click();
    EXPECT_FALSE(platform::forms::IsLoaded("Form_Kelpwave_Full_Startup"));
}

}  // namespace
