// The replay window's layout, its file commands, the intro and the keep-awake timer,
// driven through the window's menus and controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <vector>

#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/form.h"
#include "platform/keep_awake.h"
#include "platform/screens.h"
#include "race/layout.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"
#include "viewer/replay_window.h"

namespace {

namespace fs = std::filesystem;
namespace dlg = platform::dialogs;

QRect g_screen(0, 0, 1920, 1080);
QRect g_available(0, 0, 1920, 1040);  // a 40 px panel at the bottom
// Ignores the widget and reports the two globals, so the layout sees the same monitor wherever the
// window lies. It is a plain function because it is handed over as a pointer, which is why its
// data are globals.
platform::ScreenArea fake_screen(const QWidget&) {
    return {g_screen, g_available};
}

// Counts the calls instead of reaching the desktop, so a test can tell that the timer poked and
// that the unload released.
class CountingKeepAwake : public platform::keep_awake::Backend {
  public:
    void poke(const std::string&) override { ++pokes; }
    void release() override { ++releases; }
    int pokes = 0, releases = 0;
};

// Puts the simulated monitor and the counting backend in place around each test, and holds the
// helpers that make a recording, open it and look for overlapping controls.
class ReplayLayout : public kw::test::ReplayFixture {
  protected:
    CountingKeepAwake keep_awake;
    void SetUp() override {
        ReplayFixture::SetUp();
        // The globals keep their values between tests, so the standard monitor is set again each
        // time; one test below switches to a larger one.
        set_screen(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040));
        platform::set_screen_area_source(fake_screen);
        platform::keep_awake::set_backend(&keep_awake);
    }
    void TearDown() override {
        // The keep-awake backend is a member of this fixture. Its registration must end before the
        // object does, or a later call would go through a dangling pointer.
        platform::set_screen_area_source(nullptr);
        platform::keep_awake::set_backend(nullptr);
        ReplayFixture::TearDown();
    }
    static void set_screen(QRect screen, QRect available) {
        g_screen = screen;
        g_available = available;
    }
    Frm_vazad_2& window() { return platform::form<Frm_vazad_2>(); }
    std::string path(const std::string& name = "heat.qx3") const {
        return (temp_dir() / name).string();
    }
    // Only the picture's size matters to most tests. room adds bytes to the recording, for the
    // test that needs files above a certain size.
    void record(const std::string& file, int width, int height, int room = 20000) {
        kw::test::RecordingSpec spec;
        spec.width = width;
        spec.height = height;
        spec.room = room;
        kw::test::make_recording(file, spec);
    }
    // Shown, then opened through "Open File" as the judge opens it.
    Frm_vazad_2& open(const std::string& file) {
        Frm_vazad_2& w = window();
        w.Show();
        dialogs.answer_open_file(file);
        w.item_open->trigger();
        // Lets pending resize and show events arrive, so that the caller reads the geometry after
        // the layout has settled.
        QApplication::processEvents();
        return w;
    }
    static std::string name_of(const QWidget* w) {
        // Falls back to the class name, so a failure message still says something about a control
        // that was given no object name.
        return w->objectName().isEmpty() ? w->metaObject()->className()
                                         : w->objectName().toStdString();
    }
    // Every pair of visible controls side by side under parent that overlap.
    static void overlaps(const QWidget* parent, std::vector<std::string>& found) {
        // Only direct children are collected, as controls under different parents have coordinates
        // that cannot be compared. Hidden controls and separate windows take no room and are left
        // out.
        std::vector<const QWidget*> kids;
        for (const QWidget* k : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (k->isVisibleTo(parent) && !k->isWindow()) kids.push_back(k);
        for (size_t i = 0; i < kids.size(); ++i) {
            // Starting at i + 1 compares each pair once and no control with itself.
            for (size_t j = i + 1; j < kids.size(); ++j)
                if (kids[i]->geometry().intersects(kids[j]->geometry()))
                    found.push_back(name_of(kids[i]) + " covers " + name_of(kids[j]));
            // Goes down into each visible control, where the children share a coordinate system
            // again.
            overlaps(kids[i], found);
        }
    }
};

TEST_F(ReplayLayout, ATallRecordingFitsTheScreenAndNoControlCoversAnother) {
    // Turns on one more visible mark, so the check for overlaps covers the window at its fullest.
    g_Error_Trapping = true;  // the error-trapping mark shows
    record(path(), 440, 1080);
    Frm_vazad_2& w = open(path());
    ASSERT_TRUE(obj_QX3_Player->File_open());
    const QRect outer = w.frameGeometry();
    EXPECT_TRUE(g_available.contains(outer)) << outer.height() << " px high";
    const int inner = w.client().height();
    EXPECT_EQ(w.Picture_large->height(), inner);
    EXPECT_EQ(w.Picture_large->ScaleHeight(), inner);
    EXPECT_NEAR(w.Picture_Scale(), inner / 1080.0, 1e-6);
    // The width follows the same factor as the height, cut to whole pixels. If the client area
    // were 1000 high, the factor would be 1000 / 1080 and the width 440 * 1000 / 1080 = 407.
    EXPECT_EQ(w.Picture_large->width(), static_cast<int>(440.0 * inner / 1080.0));
    EXPECT_EQ(w.Frame_Controls->x(), w.Picture_large->x() + w.Picture_large->width() + 10);
    EXPECT_EQ(g_Max_Picture_Height, inner);

    ASSERT_TRUE(w.Shape_circle->isVisible());
    // The circle and the file size are compared directly first, so a clash between these two fails
    // under its own name before the general search.
    EXPECT_FALSE(w.Shape_circle->geometry().intersects(w.Lbl_filesize->geometry()));
    std::vector<std::string> found;
    overlaps(&w.client(), found);
    EXPECT_TRUE(found.empty()) << found.front();
    // The marathon arrangement keeps them apart as well.
    w.item("item_marathon_options")->trigger();
    // The list is emptied because overlaps() appends to it; finds from the first arrangement would
    // otherwise count again.
    found.clear();
    overlaps(&w.client(), found);
    EXPECT_TRUE(found.empty()) << found.front();
}

TEST_F(ReplayLayout, AFrameLowerThanTheScreenIsShownAsItIsAndStretched) {
    // 800 rows fit below the 1040 available, so no scaling is needed and the scale must be exactly
    // 1.
    record(path(), 400, 800);
    Frm_vazad_2& w = open(path());
    EXPECT_EQ(w.Picture_large->width(), 400);
    EXPECT_EQ(w.Picture_large->height(), 800);
    EXPECT_FLOAT_EQ(w.Picture_Scale(), 1.0f);
    // Read before stretching. The controls keep this width, which the expected window width below
    // relies on.
    const int column = w.Frame_Controls->width();

    w.Item_extension[2]->trigger();  // "1/2"
    QApplication::processEvents();
    EXPECT_TRUE(w.Item_extension[2]->isChecked());
    EXPECT_FALSE(w.Item_extension[0]->isChecked());
    // The item stretches the width only: 400 * 2 = 800, while the height stays at 800. The "1/1,5"
    // item gives 400 * 1.5 = 600 in the same way.
    EXPECT_EQ(w.Picture_large->width(), 800);
    EXPECT_EQ(w.Picture_large->height(), 800);
    // The window grows with the picture: its left edge, the 800 px picture, a gap of 10, the
    // column of controls and a margin of 20.
    EXPECT_EQ(w.client().width(), w.Picture_large->x() + 800 + 10 + column + 20);
    w.Item_extension[1]->trigger();  // "1/1,5"
    EXPECT_EQ(w.Picture_large->width(), 600);
    w.Item_extension[0]->trigger();
    EXPECT_EQ(w.Picture_large->width(), 400);
}

TEST_F(ReplayLayout, TheResultsWindowIsDockedAtTheRightAndFollowsTheWindowState) {
    record(path(), 400, 800);
    Frm_vazad_2& w = open(path());
    Frm_results& results = platform::form<Frm_results>();
    ASSERT_TRUE(results.isVisible());
    // QRect::right() is the last column inside the rectangle, hence the + 1. The rest is twice the
    // side border: with a frame 1010 wide around a window of 1000 the border is 5, and the results
    // window starts 10 px further right.
    EXPECT_EQ(results.x(),
              w.frameGeometry().right() + 1 + 2 * ((w.frameGeometry().width() - w.width()) / 2));
    EXPECT_EQ(results.y(), w.frameGeometry().top());
    EXPECT_LE(results.frameGeometry().right(), g_available.right()) << "the pair fits the screen";

    // Each trigger toggles docking and writes the new state to the ini file at once, so both
    // directions can be read back.
    w.item_dock_results->trigger();
    EXPECT_EQ(Read_Ini_Value("settings", "resultsdocked", g_Ini_file_path, ""), "False");
    w.item_dock_results->trigger();
    EXPECT_EQ(Read_Ini_Value("settings", "resultsdocked", g_Ini_file_path, ""), "True");

    // Minimised, the results window goes and the window is left alone.
    const QSize size = w.size();
    // Minimising also sends size events. If the layout answered them, the window would come back
    // with another size, which the comparison with the saved size rules out.
    w.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(results.isVisible());
    EXPECT_EQ(w.size(), size);
    w.showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(results.isVisible());
}

TEST_F(ReplayLayout, AWideWindowStoresItsWidthIn32Bits) {
    set_screen(QRect(0, 0, 3840, 2160), QRect(0, 0, 3840, 2160));
    record(path(), 2400, 100);
    Frm_vazad_2& w = open(path());
    const int width = w.Width();
    // Width() does not count pixels, as it passes 32767 on a monitor 3840 px wide. 32767 is the
    // largest signed 16-bit number, so the stored value would be wrong if it went through such a
    // type.
    ASSERT_GT(width, 32767);
    platform::Unload(w);
    const std::string stored = Read_Ini_Value("windowpos", "Frm_vazad_2", g_Ini_file_path, "");
    // The commas on both sides make the search match the whole number and not a part of a longer
    // one.
    EXPECT_NE(stored.find("," + std::to_string(width) + ","), std::string::npos) << stored;
}

TEST_F(ReplayLayout, TakeMaxHeightAndFullScreenUseTheWindowsMonitor) {
    record(path(), 440, 1080);
    Frm_vazad_2& w = open(path());
    // The command reports in a message box, so an answer has to be ready before it is triggered.
    dialogs.answer_msgbox();
    w.item("item_take_max_height")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(dialogs.messages().back(), "0,1080,1080");
    EXPECT_EQ(w.frameGeometry().top(), 0);
    // As high as the monitor, with the title bar the window system adds.
    EXPECT_LE(kw::outer_rect(w).height(), 1080);
    // Allows for a title bar that the window system may not report: the outer height may fall
    // short of the monitor by at most the assumed bar.
    EXPECT_GE(kw::outer_rect(w).height(), 1080 - kw::kAssumedTitleBar);

    QAction* full = w.item("item_fullscreen");
    full->trigger();
    QApplication::processEvents();
    // Full screen removes the frame through a window flag, so the client area itself starts at 0,
    // 0 and fills all 1080 rows, panel included.
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(w.geometry().height(), 1080);
    full->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The frames arranged again at the height full screen left: the monitor's.
    EXPECT_TRUE(g_screen.contains(w.frameGeometry()));
    EXPECT_EQ(w.Frame_Controls->x(), w.Picture_large->x() + w.Picture_large->width() + 10);
}

TEST_F(ReplayLayout, NewestFilesAreListedWithoutTouchingTheCaptureFolder) {
    const fs::path races = temp_dir() / "races";
    fs::create_directories(races);
    // Over 1 MiB each: 3 records of 400000 bytes.
    record((races / "heat1.qx3").string(), 440, 1080, 400000);
    record((races / "heat2.qx3").string(), 440, 1080, 400000);
    // The two files are written one right after the other and could carry nearly equal times.
    // Setting heat1 five minutes back fixes the order, newest first.
    fs::last_write_time(races / "heat1.qx3",
                        fs::last_write_time(races / "heat2.qx3") - std::chrono::minutes(5));
    // Has the right suffix but only four bytes. It must not appear in the list, which leaves out
    // small files.
    kw::test::write_file(races / "small.qx3", "tiny");
    Write_Ini_Value("Dedoz", "last_dir", races.string(), g_Ini_file_path);
    // Names a folder that differs from the one being listed, so the check below would notice if
    // building the list wrote its own folder here.
    Write_Ini_Value("Dedoz", "save_folder1", "/capture/here", g_Ini_file_path);

    Frm_vazad_2& w = window();
    // Showing the menu is what fills it, so it is popped up and hidden again at once. The entries
    // keep their captions afterwards.
    w.menu_open_newest->popup(QPoint(0, 0));
    w.menu_open_newest->hide();
    std::vector<std::string> captions;
    for (QAction* a : w.item_Open_Newest)
        if (a->isVisible()) captions.push_back(a->text().toStdString());
    // The empty string at the end is an entry that is visible but has no caption, after the two
    // recordings.
    EXPECT_EQ(captions, (std::vector<std::string>{"heat2.qx3", "heat1.qx3", ""}));
    EXPECT_EQ(Read_Ini_Value("Dedoz", "save_folder1", g_Ini_file_path, ""), "/capture/here");

    w.item_Open_Newest[1]->trigger();
    EXPECT_EQ(w.current_file(), (races / "heat1.qx3").string());

    // Points the list at a folder that does not exist. The first entry then carries the notice and
    // the one after it is hidden, so no old name can still be chosen.
    Write_Ini_Value("Dedoz", "last_dir", (temp_dir() / "gone").string(), g_Ini_file_path);
    w.menu_open_newest->popup(QPoint(0, 0));
    w.menu_open_newest->hide();
    EXPECT_EQ(w.item_Open_Newest[0]->text().toStdString(), "[no files]");
    EXPECT_FALSE(w.item_Open_Newest[1]->isVisible());
}

TEST_F(ReplayLayout, RenameClosesTheFileAndShowsTheRecordingUnderItsNewName) {
    record(path("heat1.qx3"), 40, 80);
    Frm_vazad_2& w = open(path("heat1.qx3"));

    // The answer has neither folder nor suffix. The checks below show that both are taken from the
    // old name: heat7 becomes heat7.qx3 beside the old file.
    dialogs.answer_input("heat7");
    w.item("item_rename_file")->trigger();
    EXPECT_EQ(dialogs.shown().back().prompt, "New filename?");
    EXPECT_EQ(dialogs.shown().back().title, "Name change");
    EXPECT_EQ(dialogs.shown().back().initial, path("heat1.qx3"));
    EXPECT_FALSE(fs::exists(path("heat1.qx3")));
    ASSERT_TRUE(fs::exists(path("heat7.qx3")));
    EXPECT_TRUE(obj_QX3_Player->File_open());
    EXPECT_EQ(obj_QX3_Player->File_name(), path("heat7.qx3"));
    EXPECT_EQ(w.current_file(), path("heat7.qx3"));
    EXPECT_EQ(w.Caption(), "Kelpwave Video Replay heat7.qx3");

    // Cancelled: the file keeps its name and is shown again.
    dialogs.answer_input("");
    w.item("item_rename_file")->trigger();
    EXPECT_TRUE(fs::exists(path("heat7.qx3")));
    EXPECT_EQ(w.current_file(), path("heat7.qx3"));

    // A name that is taken is refused and reported; nothing is overwritten.
    kw::test::write_file(path("taken.qx3"), "other");
    dialogs.answer_input("taken.qx3");
    w.item("item_rename_file")->trigger();
    EXPECT_TRUE(platform::form<QXZ_error_form>().Visible());
    EXPECT_EQ(kw::test::read_file(path("taken.qx3")), "other");
    EXPECT_EQ(w.current_file(), path("heat7.qx3"));
    // The error window was loaded by the refused rename and is put away here, so it does not stay
    // open into the teardown.
    platform::Unload(platform::form<QXZ_error_form>());
}

TEST_F(ReplayLayout, DeleteAsksWithCancelAsTheDefault) {
    record(path(), 40, 80);
    // Without write permission the question has to mention it, which the search for "read-only"
    // confirms. The second half shows that OK deletes such a file all the same.
    fs::permissions(path(), fs::perms::owner_read | fs::perms::group_read);
    Frm_vazad_2& w = open(path());

    dialogs.answer_msgbox(dlg::vbCancel);
    w.item("item_delete_file")->trigger();
    const auto& asked = dialogs.shown().back();
    // The style is a sum of bits, so each one is masked out on its own: the pair of buttons first,
    // then the second button, Cancel, as the default.
    EXPECT_EQ(asked.style & dlg::vbOKCancel, dlg::vbOKCancel);
    EXPECT_EQ(asked.style & dlg::vbDefaultButton2, dlg::vbDefaultButton2);
    EXPECT_NE(asked.prompt.find("read-only"), std::string::npos);
    EXPECT_TRUE(fs::exists(path()));
    EXPECT_TRUE(obj_QX3_Player->File_open()) << "Cancel keeps the recording on show";

    dialogs.answer_msgbox(dlg::vbOK);
    w.item("item_delete_file")->trigger();
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_FALSE(obj_QX3_Player->File_open());
    EXPECT_EQ(w.current_file(), "");
}

TEST_F(ReplayLayout, RenameIniFileChangesOnlyTheSuffix) {
    const fs::path folder = temp_dir() / "inifiles";
    fs::create_directories(folder);
    // Points the program at an ini file made for this test, so the rename does not touch the one
    // the fixture set up.
    g_Ini_file_path = (folder / "Kelpwave_HDMI.ini").string();
    kw::test::write_file(g_Ini_file_path, "[settings]\r\n");
    Frm_vazad_2& w = window();
    w.item("item_rename_ini")->trigger();
    // The part of the name before the suffix, _HDMI included, is kept, and the old name is gone
    // because the file was moved and not copied.
    EXPECT_TRUE(fs::exists(folder / "Kelpwave_HDMI.inx"));
    EXPECT_FALSE(fs::exists(folder / "Kelpwave_HDMI.ini"));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ReplayLayout, TestCopyShowsItsProgressAndNeedsADestination) {
    Frm_vazad_2& w = window();
    // The file to copy is known but no destination is set yet, so the first trigger has to end in
    // the message and start no copy.
    g_Last_Captured_File = path("last.qx3");
    kw::test::write_file(g_Last_Captured_File, std::string(3 * 1048576, 'r'));
    dialogs.answer_msgbox();
    w.item("item_test_copy")->trigger();
    EXPECT_EQ(dialogs.messages().back(), "Can't find destination folder for file copy!");

    const fs::path dest = temp_dir() / "copies";
    fs::create_directories(dest);
    Write_Ini_Value("Dedoz", "copy_folder", dest.string(), g_Ini_file_path);
    std::vector<int> values;
    int32_t copied_at = 0, back_at = 0;
    // Records each step of the progress bar and the clock's time when it reaches 100. The handler
    // below notes when the command comes back, and the two times are compared at the end.
    QObject::connect(w.Progress_copy, &QProgressBar::valueChanged, [&](int v) {
        values.push_back(v);
        if (v == 100) copied_at = clock.tick_ms();
    });
    QObject::connect(w.item("item_test_copy"), &QAction::enabledChanged, [&](bool on) {
        if (on) back_at = clock.tick_ms();
    });
    w.Show();
    w.item("item_test_copy")->trigger();
    // A job of the window: the command is off from the start.
    EXPECT_FALSE(w.item("item_test_copy")->isEnabled());
    EXPECT_TRUE(w.Progress_copy->isVisible());
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.copying(); }));
    // The 3 MiB file is copied in steps of 1 MiB, and the percentages are cut to whole numbers:
    // 1/3 gives 33, 2/3 gives 66.
    EXPECT_EQ(values, (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(fs::file_size(dest / "last.qx3"), 3u * 1048576);
    // Then two seconds on the program's clock before the command is back and the
    // progress gone.
    EXPECT_TRUE(w.item("item_test_copy")->isEnabled());
    EXPECT_FALSE(w.Progress_copy->isVisible());
    // An exact match is possible because both times come from the fixture's clock and not from the
    // system's.
    EXPECT_EQ(back_at - copied_at, 2000);
    EXPECT_EQ(dialogs.messages().size(), 1u) << "no \"Copy Failed\"";
}

TEST_F(ReplayLayout, TheIntroGrowsTypesItsLineAndHides) {
    Frm_vazad_2& w = window();
    w.Show();
    const int32_t before = clock.tick_ms();
    // The window's events run between the intro's steps (a capture's frames are
    // appended meanwhile); a second "Run intro" then is refused.
    int events_during = 0;
    QTimer events;
    events.setInterval(0);
    QObject::connect(&events, &QTimer::timeout, [&] {
        if (!w.Picture_intro->isVisible()) return;
        // Only the first event during the intro triggers the command again. A second intro would
        // lengthen the total time, which the exact sum below would show.
        if (++events_during == 1) w.item("item_run_intro")->trigger();
    });
    events.start();
    w.item("item_run_intro")->trigger();
    // Both conditions are needed: the picture is also hidden before the intro begins, so the
    // elapsed time must have reached 1800 + 1680 + 1000 = 4480 ms as well.
    ASSERT_TRUE(kw::test::pump_until(
        [&] { return clock.tick_ms() - before >= 4480 && !w.Picture_intro->isVisible(); }));
    events.stop();
    EXPECT_GT(events_during, 0);
    // 30 growing steps and 28 letters of 60 ms, then a second: one intro.
    EXPECT_EQ(clock.tick_ms() - before, 30 * 60 + 28 * 60 + 1000);
    EXPECT_FALSE(w.Picture_intro->isVisible());
    // The last of the 30 growing steps leaves 30/35 of 900, which is 771 in whole pixels. The
    // picture grows around its centre, as the next line checks.
    EXPECT_EQ(w.Picture_intro->width(), 900 * 30 / 35);
    EXPECT_EQ(w.Picture_intro->x() + w.Picture_intro->width() / 2, w.Intro_Centre_X);
    int blue = 0;
    const QImage& shown = w.Picture_intro->image();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == qRgb(0, 0, 255)) ++blue;
    EXPECT_GT(blue, 100) << "the product name and the typed line";

    // The arm's step goes round after 361 calls, so the counter must be back at 0 and not run on
    // without end.
    for (int i = 0; i < 361; ++i) w.Draw_waiting_arm(*w.Pict_temp);
    EXPECT_EQ(w.arm_angle_step(), 0);
}

TEST_F(ReplayLayout, TheKeepAwakeTimerPokesEveryMinuteUntilUnload) {
    Frm_vazad_2& w = window();
    EXPECT_TRUE(w.Timer_keyb_event->isActive());
    EXPECT_EQ(w.Timer_keyb_event->interval(), 60000);
    w.Timer_keyb_event->setInterval(5);  // a minute is too long to wait here
    EXPECT_TRUE(kw::test::pump_until([&] { return keep_awake.pokes >= 1; }))
        << "also while the window is hidden";
    platform::Unload(w);
    // The unload gives the request to stay awake back exactly once; a second release or none would
    // both fail here.
    EXPECT_EQ(keep_awake.releases, 1);
}

// A tall recording is scaled down: the scale is printed on the picture in blue, in the
// lower part from 30 % of its width.
TEST_F(ReplayLayout, TheScaleOfAScaledPictureIsPrintedOnIt) {
    record(path(), 440, 1080);
    Frm_vazad_2& w = open(path());
    ASSERT_LT(w.Picture_Scale(), 1.0f);
    // Chooses the extension that is already in use, so the width stays the same but the layout
    // runs again. The scale must still be on the picture afterwards.
    w.Item_extension[0]->trigger();  // a resize of the layout's own
    const QImage& p = w.Picture_large->image();
    int blue = 0, above = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if ((p.pixel(x, y) & 0xFFFFFF) == 0x0000FF) {
                // The mask leaves out the alpha byte, so only red, green and blue are compared.
                // The second counter takes blue pixels outside the allowed part, to the left of it
                // as well as above it.
                ++blue;
                if (y < static_cast<int>(0.9 * p.height()) || x < static_cast<int>(0.3 * p.width()))
                    ++above;
            }
    EXPECT_GT(blue, 50);
    EXPECT_EQ(above, 0) << "from 30 % of the width and 90 % of the height";
    // The printed percentage is cut, not rounded: a picture 1000 high gives 100 * 1000 / 1080 =
    // 92.
    EXPECT_EQ(kw::viewer::scale_percent(w.Picture_Scale()),
              static_cast<int>(100.0 * w.Picture_large->height() / 1080));
}

// "Use this size/position" stores top, left and height when checked; a recording opened
// while it is checked takes them back.
TEST_F(ReplayLayout, UseThisSizeStoresThePlaceAndOpeningTakesItBack) {
    record(path(), 400, 300);
    Frm_vazad_2& w = open(path());
    w.Move(1500, 900);
    QApplication::processEvents();
    w.item_use_size->trigger();
    ASSERT_TRUE(w.item_use_size->isChecked());
    const std::string stored = Read_Ini_Value("Settings", "lastformpos", g_Ini_file_path, "");
    // The stored order is top, left, height, while Move() takes left before top.
    EXPECT_EQ(stored, std::to_string(w.Top()) + "," + std::to_string(w.Left()) + "," +
                          std::to_string(w.Height()));
    const int top = w.Top(), left = w.Left();
    // Moves the window away from the stored place, so finding it there again proves that opening
    // the recording moved it back.
    w.Move(300, 300);
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    QApplication::processEvents();
    EXPECT_EQ(w.Top(), top);
    EXPECT_EQ(w.Left(), left);
    // Unchecked: nothing stored, nothing taken.
    w.item_use_size->trigger();
    // Unchecking leaves the old entry in the ini file. The item's state, not the presence of the
    // entry, therefore decides whether an opening uses the place.
    EXPECT_EQ(Read_Ini_Value("Settings", "lastformpos", g_Ini_file_path, ""), stored);
    w.Move(600, 600);
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    EXPECT_EQ(w.Left(), 600);
}

// Reports that a task bar exists, so the command goes through, and keeps the requested states in
// order.
struct CountingTaskbar : TaskbarBackend {
    std::vector<bool> shown;
    bool found() override { return true; }
    void show(bool visible) override { shown.push_back(visible); }
    int state() override { return 0; }
};

// "Taskbar" hides and shows the desktop's task bar; the mouse-wheel item says who handles
// the wheel.
TEST_F(ReplayLayout, TaskbarAndMouseWheelItems) {
    CountingTaskbar bar;
    set_taskbar_backend(&bar);
    Frm_vazad_2& w = window();
    QAction* taskbar = w.item("item_taskbar");
    taskbar->trigger();  // checked: shown
    taskbar->trigger();  // unchecked: hidden
    EXPECT_EQ(bar.shown, (std::vector<bool>{true, false}));
    EXPECT_TRUE(g_Taskbar_Hidden);
    // The backend is a local object of this test, so it is taken out of use before it goes out of
    // scope.
    set_taskbar_backend(nullptr);

    dialogs.answer_msgbox();
    w.item_mousewheel->trigger();
    // The command toggles who handles the wheel and announces it each time, so each trigger needs
    // its own queued answer.
    EXPECT_TRUE(w.wheel_hooked());
    dialogs.answer_msgbox();
    w.item_mousewheel->trigger();
    EXPECT_FALSE(w.wheel_hooked());
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"Mousewheel events now handled by Kelpwave!",
                                        "Mousewheel events now handled by Windows!"}));
}

// In marathon mode "Go!" sizes the window's height to its contents.
TEST_F(ReplayLayout, MarathonStartSizeFitsTheContents) {
    g_Marathon_Mode = true;
    Frm_vazad_2& w = window();
    w.Show();
    // Makes the window 1000 px high first, so that fitting it to the contents has something to
    // change.
    w.resize(w.width(), 1000);
    QApplication::processEvents();
    w.Set_Marathon_Start_Size();
    QApplication::processEvents();
    // The contents end at the lower of two edges, that of the picture or that of the controls,
    // whichever reaches further down.
    const int content = std::max(w.Picture_large->y() + w.Picture_large->height(),
                                 w.Frame_Controls->y() + w.Frame_Controls->height());
    EXPECT_EQ(w.client().height(), content);
    // IsLoaded stands first so that the check itself does not load the results window.
    EXPECT_FALSE(platform::forms::IsLoaded("Frm_results") &&
                 platform::form<Frm_results>().isVisible())
        << "no results window in marathon mode";
}

}  // namespace

TEST_F(ReplayLayout, AClickOnTheWindowItselfRedoesTheLayoutAndFocusesTheSlider) {
    record(path(), 400, 800);
    Frm_vazad_2& w = open(path());
    kw::test::activate(w);
    const QPoint controls = w.Frame_Controls->pos();
    // Moves the controls out of place on purpose. Finding them back at the saved position is the
    // sign that the click ran the layout.
    w.Frame_Controls->move(0, 0);
    // A spot of the window itself, where no control lies (a click on one is the control's).
    QPoint bare(-1, -1);
    // Looks at every fourth pixel in both directions until no child lies under the point. The
    // inner break leaves only the row; the outer loop ends because bare.x() is then no longer
    // negative.
    for (int y = 0; y < w.client().height() && bare.x() < 0; y += 4)
        for (int x = 0; x < w.client().width(); x += 4)
            if (!w.client().childAt(x, y)) {
                bare = QPoint(x, y);
                break;
            }
    ASSERT_GE(bare.x(), 0) << "no bare spot on the window";
    // Puts the focus on another control first, so the slider can only have it afterwards through
    // the click.
    w.Cmd_play->setFocus();
    QTest::mouseClick(&w.client(), Qt::LeftButton, {}, bare);
    EXPECT_EQ(w.Frame_Controls->pos(), controls) << "the release re-ran the layout";
    EXPECT_TRUE(w.Slider_play->hasFocus());
}

TEST_F(ReplayLayout, TheResultsWindowIsFoundAndShownByItsHeatLetter) {
    record(path(), 400, 800);
    Frm_vazad_2& w = open(path());
    Frm_results& results = platform::form<Frm_results>();
    results.Set_Heat_Letter("B");
    EXPECT_TRUE(w.Result_Form_Exists("B"));
    EXPECT_FALSE(w.Result_Form_Exists("A"));
    results.hide();
    // The letter does not match the loaded window, so the call must leave it hidden. Only the
    // matching letter brings it back.
    w.Result_Form_Show("A");
    EXPECT_FALSE(results.isVisible());
    w.Result_Form_Show("B");
    EXPECT_TRUE(results.isVisible());
    platform::Unload(results);
    // The letter is that of a loaded window, so it is no longer found once the window has been
    // unloaded.
    EXPECT_FALSE(w.Result_Form_Exists("B"));
}
