// The capture window's menu bar, its clock and timer, the event name box and its unload,
// driven through the menu items as the operator chooses them.
#include <QFile>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>

#include "capture/diagnostics_windows.h"
#include "capture/source_selection_window.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/resources.h"
#include "core/settings_file.h"
#include "platform/keys.h"
#include "platform/sound.h"
#include "platform/vb_error.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "race/heat_status_file.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/menu_title.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace video = platform::video;
namespace settings = kw::settings;

namespace {

// Drives the capture window through its menu items against a simulated camera, a test clock and
// scripted dialogs, then checks the labels, globals, files and other windows that result. SetUp
// writes the settings file and sets the camera format and crop, and must be done before a test
// calls open, which loads the window and starts the camera. The clock and the frames move only
// when a test asks, while the window's own Qt timer runs in real time. A test therefore sets the
// time first, queues any dialog answer next and triggers the item last.
class CaptureMenus : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        folder = xdg_data_home() / "Kelpwave";
        fs::create_directories(folder);
        g_Data_Folder = folder.string();
        g_Ini_file_path = (folder / "Kelpwave_HDMI.ini").string();
        capture = temp_dir() / "capture";
        fs::create_directories(capture);
        // Written before any window loads, since the load reads the save folder and the camera
        // from it. The friendly name comes back in the performance window's caption, so the two
        // texts have to stay alike.
        kw::test::write_file(g_Ini_file_path,
                             "[Dedoz]\r\nsave_folder1=" + capture.string() +
                                 "\r\n[capturesettings]\r\nfriendlyname=Simulated finish "
                                 "camera\r\nvideoproperty=0\r\n");
        g_Init_Done = true;
        g_Kelpwave_Mode = true;
        g_Direct_Compression = true;
        g_Capture_Crop_Width = 80;
        g_Capture_Crop_Height = 240;
        g_JPG_Quality = 80;
        at(10, 20, 30);
        video::set_device_provider([] { return video::SourceList{}; });
        // The interval 200000 is in units of 100 ns, so 20 ms a frame or 50 frames a second. The
        // step in frames() has to match it, or the measured rates the tests expect no longer hold.
        video::set_simulated_formats({{320, 240, 200000, video::FOURCC_SIM}});
        // With manual simulation a frame comes only from simulate_frames, so the frame counts in
        // the tests are exact.
        video::set_simulation_manual(true);
        // The lambda looks the window up at each call and holds no pointer to it, so a stop that
        // comes after the unload does nothing.
        shell.on_stop_capture = [] {
            if (auto* cw = kw::station::capture_window_if_loaded()) cw->Stop_Capture();
        };
        platform::sound::set_player(&player);
    }
    void TearDown() override {
        // Found by lookup and not through w, because the unload test has already removed the
        // window by now. The camera object goes first, while the simulation it was started with is
        // still in place.
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
        // SmallDebugItems connects a lambda that refers to a local counter of that test. Left
        // connected, the hook would later write to a variable that no longer exists.
        kw::part_hooks().show_about.disconnect();
        kw::release_instance_lock();  // the replay window's, taken in this test's data folder
        // The player is a member of this fixture, so the global pointer to it has to be cleared
        // before the fixture is destroyed.
        platform::sound::set_player(nullptr);
        video::set_simulation_manual(false);
        video::set_simulated_formats({});
        video::set_device_provider(nullptr);
        Fixture::TearDown();
    }
    // The time comes first and the date last, with 1 June 2024 as the default date: at(20, 22, 24,
    // 2026, 12, 13) is 20:22:24 on 13 December 2026.
    void at(int h, int m, int s, int y = 2024, int mo = 6, int d = 1) {
        platform::clock::DateTime dt;
        dt.year = y, dt.month = mo, dt.day = d, dt.hour = h, dt.minute = m, dt.second = s;
        clock.set_now(dt);
    }
    // The window loaded and activated: the camera runs.
    Form_capture_multi_file& open() {
        // w is null until this has run, and the menu helpers use it unchecked, so a test calls
        // open before them. After an unload w must not be used again.
        w = &platform::form<Form_capture_multi_file>();
        kw::test::activate(*w);
        return *w;
    }
    // The clock moves before each single frame, so that successive frames lie one period apart.
    // Asking for n frames in one call would give them all the same tick. frames(40) thus covers
    // 800 ms.
    void frames(int n) {
        for (int k = 0; k < n; ++k) {
            clock.advance(20);
            video::simulate_frames(1);
        }
    }
    // Opens a menu from the menu bar as a click on its title does, then closes it.
    void open_menu(QMenu* menu) {
        // Making the title active pops the menu up, which lets the window's handler for an opening
        // menu run. No key modifier is involved, so this helper stands for a click without Alt.
        w->menuBar()->setActiveAction(menu->menuAction());
        QApplication::processEvents();
        menu->hide();
        w->menuBar()->setActiveAction(nullptr);
        QApplication::processEvents();
    }
    // Only visible titles are returned, in bar order, so a hidden menu shows as a gap and the
    // whole bar can be compared with one list.
    std::vector<std::string> titles() const {
        std::vector<std::string> t;
        for (QAction* a : w->menuBar()->actions())
            if (a->isVisible()) t.push_back(a->text().toStdString());
        return t;
    }
    // Looks the error window up without loading it, so a null result means that nothing has been
    // reported.
    QXZ_error_form* report() {
        return dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    }
    std::string status_file() { return kw::test::read_file(folder / "Kelpwave_Heat_status.xml"); }

    fs::path folder, capture;
    Form_capture_multi_file* w = nullptr;
    kw::test::FakeShell shell;
    platform::sound::RecordingPlayer player;
};

TEST_F(CaptureMenus, TheMenuBarHoldsEveryItemInItsOrder) {
    open();
    struct Item {
        const char* text;
        const char* shortcut;
        bool visible;
    };
    // The list is the whole bar in its order, hidden menus and items included: "View recording"
    // and "CPU Usage" are never seen but still hold a place. "Pause camera" stands in two menus,
    // and only the one under Debug has a shortcut.
    const std::vector<std::pair<QMenu*, std::vector<Item>>> bar = {
        {w->menu_form,
         {{"Video preview", "Ctrl+V", true},
          {"Test Control Box", "Ctrl+B", true},
          {"View recording", "", false},
          {"View last Finished heat", "Ctrl+L", true},
          {"Stop Camera", "", true},
          {"Restart camera", "", true},
          {"Select Video Source", "", true},
          {"Exit", "Ctrl+X", true}}},
        {w->menu_settings, {{"Allow preview while capturing", "", true}}},
        {w->menu_diagnostics, {{"HDMI Performance", "Ctrl+H", true}, {"CPU Usage", "", false}}},
        {w->menu_construction, {{"Activate tcp", "", true}}},
        {w->menu_specials, {{"Pause camera", "", true}, {"Timing correction", "", true}}},
        {w->menu_help, {{"About", "", true}}},
        {w->Menu_debug,
         {{"Ring", "", true},
          {"Test_heatstatus", "", true},
          {"Update heatstatus", "", true},
          {"Start Winsock", "", true},
          {"Measured FPS", "", true},
          {"Pause camera", "Ctrl+P", true},
          {"Direct Compress", "Ctrl+D", true},
          {"Direct write compressed", "", true},
          {"Direct compress results", "", true},
          {"Debug_form", "", true},
          {"Show my size", "", true},
          {"Playpop", "", true},
          {"Show active control", "", true}}},
    };
    // Asserted and not just expected, because the loops below index both lists by the same number
    // and would run past the end of a shorter one.
    ASSERT_EQ(w->menuBar()->actions().size(), bar.size());
    for (size_t m = 0; m < bar.size(); ++m) {
        // Compared by the menu's action and not by its title, so a menu hidden in this run still
        // has to be at its position.
        EXPECT_EQ(w->menuBar()->actions()[static_cast<qsizetype>(m)], bar[m].first->menuAction());
        const auto items = bar[m].first->actions();
        ASSERT_EQ(static_cast<size_t>(items.size()), bar[m].second.size()) << m;
        for (size_t i = 0; i < bar[m].second.size(); ++i) {
            const Item& e = bar[m].second[i];
            QAction* a = items[static_cast<qsizetype>(i)];
            EXPECT_EQ(a->text().toStdString(), e.text);
            EXPECT_EQ(a->shortcut().toString().toStdString(), e.shortcut) << e.text;
            EXPECT_EQ(a->isVisible(), e.visible) << e.text;
        }
    }
}

// As built the Debug and Specials menus are hidden; a development run shows them and
// the red circle. Opening "Form" with Alt held toggles both; opening "Debug" with Alt
// held hides it.
class CaptureMenusModes : public kw::test::RunModes<CaptureMenus> {};
KW_RUN_MODES(CaptureMenusModes);

TEST_P(CaptureMenusModes, DebugAndSpecialsShowInADevelopmentRunAndWithAlt) {
    open();
    const std::vector<std::string> built = {"Form", "Settings", "Diagnostics", "Under construction",
                                            "Help"};
    const std::vector<std::string> all = {
        "Form", "Settings", "Diagnostics", "Under construction", "Specials", "Help", "Debug"};
    EXPECT_EQ(titles(), as_built() ? built : all);
    EXPECT_EQ(w->Shape_circle->isVisibleTo(w), !as_built());

    open_menu(w->menu_form);  // without Alt nothing changes
    EXPECT_EQ(titles(), as_built() ? built : all);
    // A real click on the title is needed here, since the handler has to see Alt held while the
    // menu opens.
    kw::test::click_menu_title(*w, w->menu_form, Qt::AltModifier);
    EXPECT_EQ(titles(), as_built() ? all : built);
    // Only the as-built run has the Debug title on the bar at this point; in a development run the
    // click above has just hidden it. Alt on Debug hides that menu alone, so Specials stays.
    if (as_built()) {
        kw::test::click_menu_title(*w, w->Menu_debug, Qt::AltModifier);
        EXPECT_FALSE(w->Menu_debug->menuAction()->isVisible());
        EXPECT_TRUE(w->menu_specials->menuAction()->isVisible());
    }
}

// "Test_heatstatus" writes heat H55 "Initialized" next to the settings file; "Update
// heatstatus" rewrites the whole file with "Started" at its own time.
TEST_F(CaptureMenus, HeatStatusItemsWriteTheFileByteForByte) {
    // The expected files are the heat status file's own fixtures.
    const fs::path expected = fs::path(KW_TESTS_DIR) / "race/data";
    open();
    EXPECT_FALSE(w->has_heat_status_file());
    // The time is fixed before each item is triggered because it goes into the file, and the
    // comparison is byte for byte.
    at(20, 22, 24, 2026, 12, 13);
    w->item_test_heatstatus->trigger();
    EXPECT_EQ(status_file(), kw::test::read_file(expected / "heat_status_initialized.xml"));
    EXPECT_EQ(fs::path(w->heat_status_file().File_path()).parent_path(),
              fs::path(g_Ini_file_path).parent_path());
    at(8, 5, 9, 2027, 1, 2);
    w->item_update_heatstatus->trigger();
    EXPECT_EQ(status_file(), kw::test::read_file(expected / "heat_status_started.xml"));
    EXPECT_EQ(report(), nullptr);
}

// A data folder that cannot be written: as built the error report names the item and the
// earlier file stays; a development run raises where it happens.
TEST_P(CaptureMenusModes, AHeatStatusFileThatCannotBeWrittenIsReported) {
    open();
    at(20, 22, 24, 2026, 12, 13);
    w->item_test_heatstatus->trigger();
    const std::string before = status_file();
    // The status file's own folder refuses the write; the settings file and the error
    // log live elsewhere for this case.
    const fs::path elsewhere = temp_dir() / "settings";
    fs::create_directories(elsewhere);
    // Moved only after the first item has run. The status file got its place next to the settings
    // file then and keeps it, so the second write still goes to the folder locked below.
    g_Ini_file_path = (elsewhere / "Kelpwave_HDMI.ini").string();
    {
        // Read and execute without write: the file already there can still be read, but nothing
        // can be created, renamed or removed in the folder.
        kw::test::NoAccess locked(folder, fs::perms::owner_read | fs::perms::owner_exec);
        if (as_built()) {
            w->item_update_heatstatus->trigger();
        } else {
            // Called as the item calls it: an exception must not unwind through the
            // toolkit's signal.
            EXPECT_THROW(w->item_update_heatstatus_Click(), platform::VbError);
        }
    }
    if (as_built()) {
        ASSERT_NE(report(), nullptr);
        // The report names the handler's method and not the menu text, so renaming the method
        // means changing this check.
        EXPECT_NE(report()->report_text().find("item_update_heatstatus_Click"), std::string::npos);
        platform::Unload(*report());
    }
    EXPECT_EQ(status_file(), before);
}

TEST_F(CaptureMenus, TheClockShowsTheLoadTimeUntilTheTimerTicks) {
    open();
    EXPECT_EQ(w->Timer1->interval(), 5000);
    EXPECT_TRUE(w->Timer1->isActive());
    // The load took the time 10:20:30 set in SetUp; the label drops the seconds.
    EXPECT_EQ(w->Label_PC_Time->text(), "10:20");
    frames(100);  // a running rate for the timer to show
    at(13, 5, 0);
    // Setting the clock does not touch the label, which changes only when Timer1 ticks. The frame
    // rate stays hidden until that first tick as well.
    EXPECT_EQ(w->Label_PC_Time->text(), "10:20");
    EXPECT_FALSE(w->Label_running_FPS->isVisibleTo(w));
    w->Timer1->setInterval(1);  // the next tick now rather than in five seconds
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->Label_PC_Time->text() == "13:05"; }, 5000));
    EXPECT_TRUE(w->Label_running_FPS->isVisibleTo(w));
    EXPECT_EQ(w->Label_running_FPS->text(), "50 f/s");
}

TEST_F(CaptureMenus, PanelsAreCaptionedAndAClickOnAFrameSelectsItsHeat) {
    open();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w->panel[static_cast<size_t>(i)].Frame_capture->title(),
                  QString("Heat ") + QChar('A' + i));
        EXPECT_EQ(w->panel[static_cast<size_t>(i)].Label_file_size->text(), "0 MB");
    }
    EXPECT_EQ(w->active_heat(), 0);
    // The press alone selects the heat; no release is sent. Index 2 is the panel titled "Heat C".
    QTest::mousePress(w->panel[2].Frame_capture, Qt::LeftButton, {}, QPoint(400, 180));
    EXPECT_EQ(w->active_heat(), 2);
    EXPECT_EQ(w->active_start_heat(), 2);
}

TEST_F(CaptureMenus, TheEventNameIsSavedWhenTheBoxLosesTheFocus) {
    open();
    EXPECT_EQ(w->Text_Event_name->text(), "NOEVENT");
    EXPECT_EQ(g_Event_Name, "NOEVENT");
    // The focus event is sent straight to the box, so the test does not depend on the window
    // system moving the focus. sendEvent returns after the handler has run, and the results can be
    // checked at once.
    const auto leave_box = [&](const char* text) {
        w->Text_Event_name->setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(w->Text_Event_name, &out);
    };
    leave_box("Regatta 2024");
    EXPECT_EQ(settings::read(settings::event_name), "Regatta 2024");
    EXPECT_EQ(g_Event_Name, "Regatta 2024");
    // An emptied box stores the empty name, which reads back as the default.
    leave_box("");
    EXPECT_EQ(Read_Ini_Value("Dedoz", "event_name", g_Ini_file_path, "<none>"), "<none>");
    EXPECT_EQ(w->Text_Event_name->text(), "NOEVENT");
    EXPECT_EQ(g_Event_Name, "NOEVENT");
}

// The replay window's title shows the event name the capture window stores.
TEST_F(CaptureMenus, TheReplayTitleFollowsTheEventNameOfTheCaptureWindow) {
    open();
    // Loaded before the name changes, so the new caption has to come from an update of the open
    // window and not from its load.
    Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
    ASSERT_EQ(replay.Caption(), "Kelpwave Video Replay NOEVENT");
    w->Text_Event_name->setText("Regatta 2024");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w->Text_Event_name, &out);
    EXPECT_EQ(replay.Caption(), "Kelpwave Video Replay Regatta 2024");
}

// A number is stored and saved; a text that is no number is reported and changes
// nothing; Cancel changes nothing and reports nothing.
TEST_F(CaptureMenus, TimingCorrection) {
    open();
    g_Timing_Correction = 40;
    // The cases build on each other: a refused answer must leave the value of the case before it.
    // " 12.5 " is accepted with its spaces and stored as 12. "3000000000" is a number but exceeds
    // the 32-bit limit of 2147483647, so it is reported and 12 stays. The empty answer stands for
    // Cancel.
    struct Case {
        const char* answer;
        int32_t stored;
        bool reported;
    } cases[] = {{"-120", -120, false},
                 {" 12.5 ", 12, false},
                 {"abc", 12, true},
                 {"3000000000", 12, true},
                 {"", 12, false}};
    for (const Case& c : cases) {
        // Cleared for each case so that the count of one below covers this case's dialog alone.
        dialogs.clear();
        dialogs.answer_input(c.answer);
        w->item_timing_correction->trigger();
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].prompt, "Enter new timing correction");
        EXPECT_EQ(dialogs.shown()[0].title, "Kelpwave timing");
        EXPECT_EQ(g_Timing_Correction, c.stored) << c.answer;
        EXPECT_EQ(settings::read(settings::timingcorrection),
                  std::to_string(c.stored == 40 ? 0 : c.stored));
        EXPECT_EQ(report() != nullptr, c.reported) << c.answer;
        // Unloaded so that the next case starts without a report; otherwise the Cancel case would
        // find the one left by "3000000000".
        if (report()) platform::Unload(*report());
    }
    // Asked once more only for the initial text: the box offers the value in force, still 12 after
    // the refused and cancelled answers.
    dialogs.answer_input("");
    w->item_timing_correction->trigger();
    EXPECT_EQ(dialogs.shown().back().initial, "12");
}

TEST_F(CaptureMenus, HdmiPerformanceNeedsFramesAndFollowsItsCheckMark) {
    open();
    // The answer is queued before the trigger, because the message box is answered while the
    // item's handler is still running.
    dialogs.answer_msgbox();
    // The trigger sets the check mark by itself, so the handler has to take it back when it
    // refuses to open the window.
    w->item_HDMI_performance->trigger();
    EXPECT_EQ(dialogs.messages().back(), "No active HDMI source!");
    EXPECT_FALSE(w->item_HDMI_performance->isChecked());
    EXPECT_FALSE(platform::forms::IsLoaded("Form_HDMI_performance"));

    frames(40);  // ten frame periods of 20 ms measured
    w->item_HDMI_performance->trigger();
    EXPECT_TRUE(w->item_HDMI_performance->isChecked());
    auto& perf = platform::form<Form_HDMI_performance>();
    EXPECT_TRUE(perf.Visible());
    EXPECT_TRUE(perf.TopMost());
    EXPECT_EQ(perf.Label_prop->text().toStdString(),
              "Simulated finish camera / " + w->obj_Capture_HDMI()->Current_PropertyString());
    EXPECT_EQ(perf.Label_HDMI_dimensions->text(), "320*240, 50 fps");
    // The count starts with the window: the 40 frames delivered before it opened are not in it.
    frames(3);  // each frame reaches the window
    EXPECT_EQ(perf.frame_count(), 3);

    // The window's own button only hides it, so perf stays valid for the checks that follow, but
    // the menu's check mark has to be cleared along with it.
    perf.Command_Hide_Me->click();
    EXPECT_FALSE(w->item_HDMI_performance->isChecked());
    EXPECT_FALSE(perf.Visible());
    frames(2);
    EXPECT_EQ(perf.frame_count(), 3) << "a hidden window gets no frames";
    // Shown again the window counts from 0, not from the 3 it had reached before it was hidden.
    w->item_HDMI_performance->trigger();
    EXPECT_TRUE(perf.Visible());
    EXPECT_EQ(perf.frame_count(), 0);
    // Unchecking the item unloads the window, unlike the button, so perf must not be used after
    // this.
    w->item_HDMI_performance->trigger();
    EXPECT_FALSE(platform::forms::IsLoaded("Form_HDMI_performance"));
}

TEST_F(CaptureMenus, DebugItemsOfTheCamera) {
    open();
    cls_Capture_HDMI& cam = *w->obj_Capture_HDMI();
    // 140 frames cover 2800 ms of clock time, from which the item below reports 50 frames a
    // second.
    frames(140);
    dialogs.answer_msgbox();
    w->item_measured_fps->trigger();
    EXPECT_EQ(dialogs.messages().back(), "50");

    // One item both pauses and resumes, so it is triggered twice; the camera counts as running
    // again after the second.
    w->Item_pausecam->trigger();
    EXPECT_TRUE(cam.Paused());
    w->Item_pausecam->trigger();
    EXPECT_FALSE(cam.Paused());
    EXPECT_TRUE(cam.Running());

    w->item_direct_compress->trigger();
    EXPECT_NE(g_Store_Compressed, 0);
    w->item_direct_compress->trigger();
    EXPECT_EQ(g_Store_Compressed, 0);

    dialogs.answer_msgbox();
    w->item_direct_compress_results->trigger();
    // The expected text is made from the camera object's own counters, so the test fixes the
    // wording but not how many frames were compressed.
    EXPECT_EQ(
        dialogs.messages().back(),
        "Number Direct Compress = " + std::to_string(cam.Direct_Compressed_Num()) +
            "\r\nMax Direct compress size = " + std::to_string(cam.Max_Direct_Compressed_size()));

    w->item_debug_form->trigger();
    auto& debug = platform::form<Form_Kelpwave_HDMI_debug>();
    EXPECT_TRUE(debug.Visible());
    EXPECT_TRUE(debug.TopMost());
    // The second trigger hides the window without unloading it, which is why debug can still be
    // read below.
    w->item_debug_form->trigger();
    EXPECT_FALSE(debug.Visible());
    EXPECT_FALSE(w->item_debug_form->isChecked());
}

TEST_F(CaptureMenus, SmallDebugItems) {
    // Needed before the resource file is opened, since the path under ":/" is found only once the
    // resources are registered.
    kw::init_resources();
    QFile click(":/sounds/click.wav");
    ASSERT_TRUE(click.open(QIODevice::ReadOnly));
    const QByteArray wav = click.readAll();
    g_Pop_Sound.assign(wav.begin(), wav.end());
    open();
    w->item_playpop->trigger();
    ASSERT_EQ(player.played.size(), 1u);
    // An asynchronous play returns at once, so the sound does not hold up the window thread.
    EXPECT_FALSE(player.played[0].synchronous);

    w->activateWindow();
    w->panel[1].Text_Heat_ID->setFocus();
    dialogs.answer_msgbox();
    w->item_show_active_control->trigger();
    // The window system may not grant the focus, so the expected name follows the widget that
    // really has it: "Text_Heat_ID_1" for the box of panel 1, otherwise an empty text.
    const std::string focused =
        QApplication::focusWidget() == w->panel[1].Text_Heat_ID ? "Text_Heat_ID_1" : "";
    EXPECT_EQ(dialogs.messages().back(), focused);

    dialogs.answer_msgbox();
    w->item_show_my_size->trigger();
    // Size, then twips per pixel in x and y and the screen in twips, a value a line.
    const QSize screen = w->screen()->geometry().size();
    // An inch has 1440 twips, and at 96 pixels an inch that makes 15 a pixel; a screen 1920 pixels
    // wide is written as 28800.
    EXPECT_EQ(dialogs.messages().back(), "My size is: " + std::to_string(w->width()) + "*" +
                                             std::to_string(w->height()) + "\r\n15\r\n15\r\n" +
                                             std::to_string(screen.width() * 15) + "\r\n" +
                                             std::to_string(screen.height() * 15));

    dialogs.answer_msgbox();
    // The item is hidden in its menu but still acts when triggered. The load differs from run to
    // run, so only the start and the percent sign are checked.
    w->item_cpu_usage->trigger();
    const std::string cpu = dialogs.messages().back();
    EXPECT_EQ(cpu.rfind("CPU Usage = ", 0), 0u);
    EXPECT_EQ(cpu.back(), '%');

    int abouts = 0;
    kw::part_hooks().show_about.connect([&] { ++abouts; });
    w->item_about->trigger();
    EXPECT_EQ(abouts, 1);

    dialogs.answer_msgbox();
    w->item_allow_preview->trigger();
    EXPECT_TRUE(w->item_allow_preview->isChecked());
    EXPECT_EQ(dialogs.messages().back(),
              "Please be aware that video preview is CPU intensive,\r\n"
              "and when capturing can cause lost frames and possible timing errors!");
    // Counted before the second trigger, as an unchanged count is the only sign that no dialog was
    // shown.
    const size_t shown = dialogs.shown().size();
    w->item_allow_preview->trigger();  // unchecking says nothing
    EXPECT_FALSE(w->item_allow_preview->isChecked());
    EXPECT_EQ(dialogs.shown().size(), shown);
}

TEST_F(CaptureMenus, CameraItemsOfTheFormMenu) {
    open();
    cls_Capture_HDMI* cam = w->obj_Capture_HDMI();
    w->item_stop_camera->trigger();
    EXPECT_FALSE(cam->Running());
    EXPECT_FALSE(g_Capture_Running);
    w->item_restart_camera->trigger();
    // Fetched from the window again and not through cam, so the check holds whether the restart
    // keeps the capture object or replaces it.
    EXPECT_TRUE(w->obj_Capture_HDMI()->Running());
    EXPECT_TRUE(g_Capture_Running);

    w->item_select_video->trigger();
    EXPECT_TRUE(platform::form<Form_select_Video>().Visible());

    w->item_exit->trigger();
    // The fake shell only records the request, which lets the test go on after Exit.
    EXPECT_EQ(shell.calls.back(), "exit");
}

TEST_F(CaptureMenus, ViewLastFinishedHeatGoesToTheReplayWindow) {
    open();
    dialogs.answer_msgbox();
    w->item_view_last->trigger();
    // The window is hidden but stays loaded, so its camera can still be read below. Both other
    // windows open even though there is no last heat to show, and the message says so.
    EXPECT_FALSE(w->Visible());
    EXPECT_TRUE(platform::form<Frm_vazad_2>().Visible());
    EXPECT_TRUE(platform::form<Frm_results>().Visible());
    EXPECT_EQ(dialogs.messages().back(), "No last file known!");
    EXPECT_FALSE(w->obj_Capture_HDMI()->Running()) << "the camera stops first";
}

// The unload releases the camera, ends a capture that is still on so that the
// recording's header counts its frames, and stores the position even when unmoved.
TEST_F(CaptureMenus, UnloadEndsACaptureAndStoresThePosition) {
    open();
    frames(3);
    clock.advance(2500);
    w->panel[0].Text_Heat_ID->setText("9");
    QTest::mouseClick(w->panel[0].Command_newFile, Qt::LeftButton);
    QTest::mouseClick(w->panel[0].Command_start, Qt::LeftButton);
    // The path and the position further down are read now because the window that holds them is
    // gone after the unload.
    const std::string path = w->file_name_text(0);
    w->Handle_Capture_Start(0);  // the control box's capture switch
    // These four frames are the ones the header must count; the three delivered before the capture
    // are not part of the recording.
    frames(4);
    const std::string pos = std::to_string(w->Left()) + "," + std::to_string(w->Top()) + ",0,0";
    // A QPointer turns null when the timer is deleted, so the check after the unload can be made
    // whether the timer was destroyed or only stopped.
    QPointer<QTimer> timer = w->Timer1;
    ASSERT_TRUE(platform::Unload(*w));
    EXPECT_TRUE(!timer || !timer->isActive());
    EXPECT_EQ(kw::station::capture_window_if_loaded(), nullptr);
    EXPECT_EQ(Read_Ini_Value("windowpos", "Form_capture_multi_file", g_Ini_file_path), pos);

    // The header text: its length at 8, the text from 12.
    const std::string bytes = kw::test::read_file(path);
    // Checked before the fixed offsets are read, so that a short file ends the test here and
    // memcpy does not read past its end.
    ASSERT_GE(bytes.size(), 32016u);
    int32_t len = 0;
    // The length is a 32-bit number in the machine's byte order; with a length of 500, the text
    // would be bytes 12 to 511.
    std::memcpy(&len, bytes.data() + 8, 4);
    pugi::xml_document header;
    ASSERT_TRUE(header.load_string(bytes.substr(12, static_cast<size_t>(len)).c_str()));
    // The count is right only if the unload has ended the capture and completed the header. A
    // missing node gives an empty text in pugixml, so it fails the comparison and does not crash.
    EXPECT_STREQ(header.select_node("//num_frames").node().child_value(), "4");
    EXPECT_STREQ(header.select_node("//num_segments").node().child_value(), "1");
}

}  // namespace
