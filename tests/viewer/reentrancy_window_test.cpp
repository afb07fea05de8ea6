// Every wait that lets events through, with every intrusion a user can make during it:
// the run may end early, but it must not touch a window or a recording that went or
// changed, and it stores nothing that the plain run would not store. Run under the
// sanitizers too (the build-asan tree), where a use after free fails the program.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/printer.h"
#include "race/lane_results.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"
#include "viewer/auto_detect_window.h"
#include "viewer/diagnostics_windows.h"
#include "viewer/replay_window.h"

namespace {

namespace fs = std::filesystem;
// Runs one pair of a wait and an intrusion per test and compares what each run leaves on disk. The
// test first makes a plain run: prepare() opens the recording and the wait's window, run() presses
// the button and pumps events, and stored() reads the outcome back as a set of strings.
// clean_slate() then resets windows, flags, folders and recordings, and the same steps run again
// with intrude() called once in mid-wait. The second set must lie within the first. Waits that run
// on events are caught by a polling timer that asks during(); waits on a question are entered
// through a hook on the next dialog.
constexpr kw::settings::Key kTopDelim{"settings", "topdelim", "N/A"};

// What happens in mid-wait; intrude() carries each value out. A new value needs a case in name()
// and in intrude(), and a place in the list at the end of the file, or no test uses it.
enum class Intrusion {
    close_window,
    press_again,
    open_other,
    close_recording,
    restart,
    exit,
    message_box,
    capture_switch
};
// The text becomes half of a test's name as well as part of the failure messages, so it may hold
// only letters, digits and underscores, which is what the test framework accepts there.
const char* name(Intrusion i) {
    switch (i) {
        case Intrusion::close_window:
            return "close_window";
        case Intrusion::press_again:
            return "press_again";
        case Intrusion::open_other:
            return "open_other";
        case Intrusion::close_recording:
            return "close_recording";
        case Intrusion::restart:
            return "restart";
        case Intrusion::exit:
            return "exit";
        case Intrusion::message_box:
            return "message_box";
        case Intrusion::capture_switch:
            return "capture_switch";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // warns about unhandled enum values can point out a forgotten case.
    return "?";
}

// The waits fall into two groups. Scan, playback, export, the prints, the copy and the held
// correction button go on while events run, so busy() and during() can observe them. The override,
// open, delete, rename and open-message waits are a dialog on screen, and run() gets inside them
// through the dialog hook.
enum class Wait {
    scan,
    override_question,
    playback,
    frame_export,
    timing_print,
    properties_print,
    open_dialog,
    correction_hold,
    test_copy,
    delete_question,
    rename_question,
    open_message
};
// Forms the first half of the test's name, under the same limits on characters as the names of the
// intrusions.
const char* name(Wait w) {
    switch (w) {
        case Wait::scan:
            return "scan";
        case Wait::override_question:
            return "override_question";
        case Wait::playback:
            return "playback";
        case Wait::frame_export:
            return "frame_export";
        case Wait::timing_print:
            return "timing_print";
        case Wait::properties_print:
            return "properties_print";
        case Wait::open_dialog:
            return "open_dialog";
        case Wait::correction_hold:
            return "correction_hold";
        case Wait::test_copy:
            return "test_copy";
        case Wait::delete_question:
            return "delete_question";
        case Wait::rename_question:
            return "rename_question";
        case Wait::open_message:
            return "open_message";
    }
    return "?";
}

// Holds the recordings, the windows' lookups and the steps of a run. Its parameter is the pair of
// wait and intrusion, so each pair gets a fixture of its own and nothing carries over between
// pairs except globals, which TearDown() resets.
class Reentrancy : public kw::test::ReplayFixture,
                   public ::testing::WithParamInterface<std::tuple<Wait, Intrusion>> {
  protected:
    // The base fixture goes first because the folders used here come from it. Prints are sent to a
    // folder as PDF files, which lets stored() count them.
    void SetUp() override {
        ReplayFixture::SetUp();
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        fs::create_directories(g_Data_Folder);
        platform::printer::set_pdf_only(true);
        platform::printer::set_pdf_folder((temp_dir() / "prints").string());
    }
    // The flags and the capture go before the windows, so that unloading runs as in an ordinary
    // session. The deferred deletes are then sent by hand: no event loop is sure to run again in
    // this test, and a widget waiting for deletion would otherwise outlive the fixture's state.
    void TearDown() override {
        g_Exiting = false;
        g_Capture_Running = false;
        capture_.reset();
        platform::unload_all();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::printer::set_pdf_only(false);
        ReplayFixture::TearDown();
    }

    // The description of the simulated race. make_recordings() takes the lane and goal line
    // positions from the same object that draws the race, so the markers fit the picture.
    kw::test::SimulatedHeat heat;
    std::string race() const { return (temp_dir() / "Heat7_race.qx3").string(); }
    std::string other() const { return (temp_dir() / "Heat8_other.qx3").string(); }
    std::string renamed() const { return (temp_dir() / "Heat7_renamed.qx3").string(); }
    // A recording whose header is damaged: its open says so in a message box.
    std::string damaged() const { return (temp_dir() / "Heat6_damaged.qx3").string(); }
    // Exists only for the copy wait, where prepare() creates it. For the other waits files() and
    // stored() meet a missing folder and find nothing in it.
    fs::path copies() const { return temp_dir() / "copies"; }
    // The capture the capture switch starts: into the recording on show, as into a heat
    // just started.
    std::unique_ptr<cls_VideoFile_handler> capture_;

    // Gives null when the window is not loaded. The helpers below use it in place of
    // platform::form, which would load the window again and hide that an intrusion had unloaded
    // it.
    static Frm_vazad_2* replay() { return kw::viewer::replay_window_if_loaded(); }
    template <class T>
    static T* loaded(const char* form) {
        // A form that is not loaded and a form of another type both give null, so callers need a
        // single check.
        return dynamic_cast<T*>(platform::forms::find(form));
    }

    // Fresh recordings: the simulated race with its lane markers and goal line, and a
    // short one of three frames.
    void make_recordings() {
        // The upper edge of the lanes goes into the settings as 12 percent of the picture's
        // height, the same value as y0 below, so that settings and lane markers agree.
        kw::settings::write(kTopDelim, "0," + std::to_string(heat.camera_height * 12 / 100));
        kw::test::make_simulated_heat(race(), heat);
        cls_VideoFile_handler f;
        f.File_name(race());
        ASSERT_TRUE(f.Open_RGB_File());
        const int y0 = heat.camera_height * 12 / 100;
        // The lanes share what is left between 12 percent at the top and 2 percent at the bottom.
        // With a height of 1000, y0 is 120 and each lane (1000 - 20 - 120) / 8 = 107 rows; the
        // first marker lies at 120 + 107 - 1 = 226 and the eighth at 975.
        const int lh = (heat.camera_height - heat.camera_height * 2 / 100 - y0) / 8;
        f.Num_Lanes(8);
        for (int16_t k = 0; k < 8; ++k) f.File_Lane_Pos(k + 1, 20, y0 + (k + 1) * lh - 1);
        const auto col = static_cast<int16_t>(heat.finish_column());
        // Both ends have the same column, so the goal line is vertical, from row 0 to the last row
        // of the picture.
        f.Set_Goal_Line(col, 0, col, static_cast<int16_t>(heat.camera_height - 1));
        f.Show_goalline(true);
        f.Lanes_locked(true);
        // Closed before any window opens the file, so the viewer starts from what is on disk and
        // not from this handler's state.
        f.Close_File();
        kw::test::RecordingSpec spec;
        // Much shorter than the race, so a position kept from the race would lie past its end. The
        // check of the displayed frame in the test relies on this.
        spec.frames = 3;
        spec.width = 40;
        spec.height = 80;
        kw::test::make_recording(other(), spec);
        std::string bytes = kw::test::read_file(other());
        // Zeroes the first 4096 bytes in place. The rest of the file stays as it was, so the
        // damage is confined to the start.
        bytes.replace(0, 4096, 4096, '\0');
        kw::test::write_file(damaged(), bytes);
    }
    // The answer is queued before the command is triggered, because the dialog asks for it while
    // trigger() is still running.
    void open(const std::string& path) {
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        dialogs.answer_open_file(path);
        w.item_open->trigger();
    }
    Form_Auto_detect& detect_window() {
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        // Triggering a checkable item toggles it, so it is triggered only while unchecked. A
        // second call of this method would otherwise turn the detection off. The checkbox below
        // follows the same rule.
        if (!w.item("item_auto_detect")->isChecked()) w.item("item_auto_detect")->trigger();
        Form_Auto_detect& d = platform::form<Form_Auto_detect>();
        d.Show();
        if (!d.Check_set_times_auto->isChecked()) d.Check_set_times_auto->click();
        // Yellow and orange: the boats of lanes 2 and 6.
        const std::pair<QSpinBox*, int> limits[] = {{d.UpDown_hue_min, 25},
                                                    {d.UpDown_hue_max, 70},
                                                    {d.UpDown_Sat_min, 40},
                                                    {d.UpDown_lum_min, 50}};
        // The limits are typed as a user would: selecting all first makes the digits replace the
        // old value, and Enter commits it.
        for (const auto& [box, value] : limits) {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, QString::number(value));
            QTest::keyClick(box, Qt::Key_Enter);
        }
        return d;
    }

    // Sets the wait up (its window shown, its recording open).
    void prepare(Wait wait) {
        // Every wait starts with the race on show, also those whose work concerns another file.
        // open_other and close_recording thus have a recording to replace or close.
        open(race());
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        switch (wait) {
            case Wait::scan:
                detect_window();
                break;
            case Wait::override_question:
                // A first scan stores the lanes; the second asks before each override.
                detect_window().Command_start_Auto->click();
                // The first scan must have ended, or the press in run() would meet a scan still at
                // work instead of the override question. The limit is 120000 ms, two minutes.
                ASSERT_TRUE(kw::test::pump_until([] { return !busy(Wait::scan); }, 120000));
                break;
            case Wait::playback:
                break;
            case Wait::frame_export: {
                w.item("item_export_form")->trigger();
                Frm_export& e = platform::form<Frm_export>();
                // Marks frames 3 to 30 for export. Counting both ends that is 30 - 3 + 1 = 28
                // fields, the number the closed export is later required to stay under.
                w.Slider_play->setValue(3);
                QTest::mouseClick(e.Lbl_inpoint, Qt::LeftButton);
                w.Slider_play->setValue(30);
                QTest::mouseClick(e.Lbl_outpoint, Qt::LeftButton);
                break;
            }
            case Wait::timing_print:
                w.item("item_timing_analyze")->trigger();
                break;
            case Wait::properties_print:
                w.item("item_file_properties")->trigger();
                break;
            case Wait::open_dialog:
            case Wait::delete_question:
            case Wait::rename_question:
            case Wait::open_message:
                break;
            case Wait::test_copy:
                // Six MiB: six steps of the copy.
                fs::create_directories(copies());
                kw::settings::write(kw::settings::copy_folder, copies().string());
                g_Last_Captured_File = (temp_dir() / "Heat9_last.qx3").string();
                // 6 << 20 is 6291456 bytes. The size has to span several steps, since a copy done
                // in one step would leave no moment for the intrusion.
                kw::test::write_file(g_Last_Captured_File, std::string(6 << 20, 'r'));
                break;
            case Wait::correction_hold: {
                Frm_results& r = platform::form<Frm_results>();
                r.Show();
                // Chooses the unit that the held button changes. Only the choice is made here; the
                // button itself is pressed in press().
                QTest::mouseClick(r.Lbl_hms_correction[2], Qt::LeftButton);  // seconds
                break;
            }
        }
    }
    // Presses the button whose handler waits.
    void press(Wait wait) {
        // Each window is looked up again and skipped when it is gone. This matters because
        // press_again calls this method from inside a wait, where an earlier event may have
        // unloaded the window.
        switch (wait) {
            case Wait::scan:
            case Wait::override_question:
                if (auto* d = loaded<Form_Auto_detect>("Form_Auto_detect"))
                    d->Command_start_Auto->click();
                break;
            case Wait::playback:
                if (Frm_vazad_2* w = replay()) w->Cmd_play->click();
                break;
            case Wait::frame_export:
                if (auto* e = loaded<Frm_export>("Frm_export")) e->Cmd_export->click();
                break;
            case Wait::timing_print:
                if (auto* t = loaded<Form_QX3_Timing>("Form_QX3_Timing")) t->Command_Print->click();
                break;
            case Wait::properties_print:
                if (auto* p = loaded<Form_properties>("Form_properties")) p->Command_Print->click();
                break;
            case Wait::open_dialog:
                if (Frm_vazad_2* w = replay()) w->item_open->trigger();
                break;
            case Wait::correction_hold:
                // Presses without releasing, since the wait lasts as long as the button is held.
                // The timer in run() lets it go.
                if (auto* r = loaded<Frm_results>("Frm_results"))
                    QTest::mousePress(r->Cmd_time[0], Qt::LeftButton);
                break;
            case Wait::test_copy:
                if (Frm_vazad_2* w = replay()) w->item("item_test_copy")->trigger();
                break;
            case Wait::delete_question:
                if (Frm_vazad_2* w = replay()) w->item("item_delete_file")->trigger();
                break;
            case Wait::rename_question:
                if (Frm_vazad_2* w = replay()) w->item("item_rename_file")->trigger();
                break;
            case Wait::open_message:
                // As a drop or the recent-files list opens it.
                if (Frm_vazad_2* w = replay()) w->Handle_Open_File(damaged());
                break;
        }
    }
    static void close_window(Wait wait) {
        // Closes the window that owns the wait, by the means each one offers: close() for some,
        // their own button for the print windows. The waits begun from the replay window's menus
        // close the replay window itself.
        switch (wait) {
            case Wait::scan:
            case Wait::override_question:
                if (auto* d = loaded<Form_Auto_detect>("Form_Auto_detect")) d->close();
                break;
            case Wait::playback:
            case Wait::open_dialog:
            case Wait::test_copy:
            case Wait::delete_question:
            case Wait::rename_question:
            case Wait::open_message:
                if (Frm_vazad_2* w = replay()) w->close();
                break;
            case Wait::frame_export:
                if (auto* e = loaded<Frm_export>("Frm_export")) e->close();
                break;
            case Wait::timing_print:
                if (auto* t = loaded<Form_QX3_Timing>("Form_QX3_Timing"))
                    t->Command_HIde_Form->click();
                break;
            case Wait::properties_print:
                if (auto* p = loaded<Form_properties>("Form_properties")) p->Command_OK->click();
                break;
            case Wait::correction_hold:
                if (auto* r = loaded<Frm_results>("Frm_results")) r->close();
                break;
        }
    }
    // The work of the wait still runs.
    static bool busy(Wait wait) {
        // Asks the window that does the work. A window that is gone counts as finished, so the
        // pump in run() also ends when an intrusion unloaded it.
        switch (wait) {
            case Wait::scan:
            case Wait::override_question: {
                auto* d = loaded<Form_Auto_detect>("Form_Auto_detect");
                return d && d->scan_job().running();
            }
            case Wait::playback:
                return replay() && replay()->playing();
            case Wait::frame_export: {
                auto* e = loaded<Frm_export>("Frm_export");
                return e && e->exporting();
            }
            case Wait::timing_print: {
                auto* t = loaded<Form_QX3_Timing>("Form_QX3_Timing");
                return t && t->printing();
            }
            case Wait::properties_print: {
                auto* p = loaded<Form_properties>("Form_properties");
                return p && p->printing();
            }
            case Wait::test_copy:
                return replay() && replay()->copying();
            case Wait::open_dialog:
            case Wait::delete_question:
            case Wait::rename_question:
            case Wait::open_message:
                // These waits are over once the press has returned, as the dialog runs inside the
                // handler. Nothing is left to pump for.
                return false;
            case Wait::correction_hold: {
                auto* r = loaded<Frm_results>("Frm_results");
                return r && r->repeating();
            }
        }
        return false;
    }
    // The moment the wait is under way.
    bool during(Wait wait) const {
        // The states are chosen to lie inside the work: late enough that it has begun, early
        // enough that some of it is still to do.
        switch (wait) {
            case Wait::scan:
                // The detector has found a boat, so the scan has a result in hand when the
                // intrusion comes.
                return kw::judging::auto_detector().hit();
            case Wait::override_question:
            case Wait::open_dialog:
            case Wait::delete_question:
            case Wait::rename_question:
            case Wait::open_message:
                return false;  // the question or the dialog itself
            case Wait::playback:
                return replay() && replay()->Slider_play->value() >= 10;
            case Wait::frame_export:
                // With three of 28 fields written, the export has shown that it works and still
                // has most of its range ahead.
                return files(kw::viewer::export_folder()) >= 3;
            case Wait::timing_print:
                // The picture on the clipboard is the sign that the print has begun. clean_slate()
                // empties the clipboard, or the image from the plain run would set off the
                // intrusion at once.
                return !QGuiApplication::clipboard()->image().isNull();
            case Wait::properties_print:
                // IsLoaded is asked first because platform::form would load the progress window
                // just by being asked for it.
                return platform::forms::IsLoaded("Frm_progress") &&
                       platform::form<Frm_progress>().Visible();
            case Wait::correction_hold:
                return busy(wait);
            case Wait::test_copy:
                // The copy is written under a name ending in .copying, so this file exists only
                // while the copy is in progress.
                return fs::exists(copies() / "Heat9_last.qx3.copying");
        }
        return false;
    }
    void intrude(Wait wait, Intrusion i) {
        switch (i) {
            case Intrusion::close_window:
                close_window(wait);
                break;
            case Intrusion::press_again:
                // A second press can bring a second dialog, and its answer has to be queued before
                // the press. The other waits need none here.
                if (wait == Wait::override_question) dialogs.answer_msgbox(platform::dialogs::vbOK);
                if (wait == Wait::open_dialog) dialogs.answer_open_file(other());
                if (wait == Wait::open_message) dialogs.answer_msgbox();
                press(wait);
                break;
            case Intrusion::open_other:
                // As a drop or the recent-files list opens it: no dialog of its own.
                if (Frm_vazad_2* w = replay()) w->Handle_Open_File(other());
                break;
            case Intrusion::close_recording:
                if (Frm_vazad_2* w = replay()) w->item_close->trigger();
                break;
            case Intrusion::restart:
                platform::unload_all();
                break;
            case Intrusion::exit:
                // The flag is set before the unload, so the windows' closing code already sees
                // that the program is ending. Apart from that flag this equals restart.
                g_Exiting = true;
                platform::unload_all();
                break;
            case Intrusion::message_box:
                // The message box opens on top of the wait and must find its answer waiting, so
                // the answer is queued first.
                dialogs.answer_msgbox();
                platform::dialogs::MsgBox("Heat 9 started");
                break;
            case Intrusion::capture_switch:
                g_Capture_Running = true;
                // A second handler opens the file that is on show and marks it as being captured.
                // It is kept in capture_ so that the file stays open until clean_slate() or
                // TearDown() drops it.
                capture_ = std::make_unique<cls_VideoFile_handler>();
                capture_->File_name(race());
                ASSERT_TRUE(capture_->Open_RGB_File());
                capture_->Capturing(true);
                break;
        }
    }

    static size_t files(const fs::path& folder) {
        std::error_code ec;
        size_t n = 0;
        // The error code form does not throw, so a folder that does not exist yet counts as 0
        // files. during() depends on this while an export has not written anything.
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             ++it)
            ++n;
        return n;
    }
    // What the run left stored: the lanes' times and fields of both recordings, the
    // exported fields, the prints and the copies.
    std::set<std::string> stored() const {
        // Everything is read back from disk with a fresh handler, not from the shared player, so
        // only what was really stored counts. Each entry carries its value, so a changed time
        // shows up as a new string that the plain run lacks.
        std::set<std::string> out;
        for (const std::string& path : {race(), other()}) {
            cls_VideoFile_handler f;
            f.File_name(path);
            // A recording that was deleted or renamed cannot be opened and simply adds no entries.
            if (!f.Open_RGB_File()) continue;
            for (int16_t lane = 0; lane <= 9; ++lane) {
                const int32_t t = f.Heat_time(1, lane);
                // Zero and Result_None both stand for a lane without a time, and such lanes add
                // nothing to the set.
                if (t != 0 && t != Result_None)
                    out.insert(fs::path(path).filename().string() + " lane " +
                               std::to_string(lane) + " " + std::to_string(t) + " ms field " +
                               std::to_string(f.Heat_Goalfield(1, lane)));
            }
            if (const int32_t c = f.Heat_Start_Correction(1))
                out.insert(fs::path(path).filename().string() + " correction " + std::to_string(c));
            f.Close_File();
        }
        std::error_code ec;
        for (auto it = fs::directory_iterator(kw::viewer::export_folder(), ec);
             !ec && it != fs::directory_iterator(); ++it)
            out.insert("export " + it->path().filename().string());
        const size_t prints = files(temp_dir() / "prints");
        // Prints enter by number, not by file name. If the plain run made one print the set holds
        // "print 1", and an intruded run with two adds "print 2", which the comparison reports;
        // fewer prints pass.
        for (size_t i = 1; i <= prints; ++i) out.insert("print " + std::to_string(i));
        // The size is part of the entry, so a copy cut short differs from the plain run's, and a
        // leftover .copying file appears under its own name.
        for (auto it = fs::directory_iterator(copies(), ec); !ec && it != fs::directory_iterator();
             ++it)
            out.insert("copy " + it->path().filename().string() + " " +
                       std::to_string(fs::file_size(it->path())));
        return out;
    }
    // Brings the second run to the same starting point as the first. Windows are unloaded and
    // deleted before the player closes its file, and the files are replaced last, when nothing
    // holds them open any more.
    void clean_slate() {
        g_Exiting = false;
        g_Capture_Running = false;
        capture_.reset();
        platform::unload_all();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (obj_QX3_Player) obj_QX3_Player->Close_File();
        std::error_code ec;
        fs::remove_all(kw::viewer::export_folder(), ec);
        fs::remove_all(temp_dir() / "prints", ec);
        fs::remove_all(copies(), ec);
        fs::remove(renamed(), ec);
        QGuiApplication::clipboard()->clear();
        make_recordings();
    }
    void answer_file_question(Wait wait) {
        if (wait == Wait::delete_question)
            dialogs.answer_msgbox(platform::dialogs::vbOK);
        else
            dialogs.answer_input(renamed());
    }
    // Presses the wait's button and lets the events run until its work ended, the
    // intrusion made once at its moment (or inside its question).
    bool run(Wait wait, std::optional<Intrusion> intrusion) {
        // Set in the callbacks below, at the latest just before the intrusion is made. It keeps
        // the intrusion to a single time and tells the caller at the end whether the moment ever
        // came.
        bool intruded = false;
        QTimer watch;
        if (intrusion && wait == Wait::override_question) {
            dialogs.during_next([&] {
                intruded = true;
                intrude(wait, *intrusion);
            });
            // One answer for each of the two lanes that the detection limits pick out, since each
            // override is asked for separately.
            dialogs.answer_msgbox(platform::dialogs::vbOK);
            dialogs.answer_msgbox(platform::dialogs::vbOK);
        } else if (intrusion && wait == Wait::open_dialog) {
            // The answer of the outer dialog is queued after the intrusion. A dialog opened by the
            // intrusion itself has then used its own answer first and cannot take this one.
            dialogs.during_next([&] {
                intruded = true;
                intrude(wait, *intrusion);
                dialogs.answer_open_file(other());
            });
        } else if (intrusion && (wait == Wait::delete_question || wait == Wait::rename_question)) {
            dialogs.during_next([&] {
                intruded = true;
                intrude(wait, *intrusion);
                answer_file_question(wait);
                // A recording being captured is refused, and said so.
                if (*intrusion == Intrusion::capture_switch) dialogs.answer_msgbox();
            });
        } else if (intrusion && wait == Wait::open_message) {
            dialogs.during_next([&] {
                intruded = true;
                intrude(wait, *intrusion);
                dialogs.answer_msgbox();
            });
        } else if (intrusion) {
            // An interval of 0 makes the timer fire on every pass of the event loop, so the
            // intrusion is made from within the very event processing that the wait lets through.
            watch.setInterval(0);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                // The mark is set before intrude() because the intrusion may run events itself,
                // for example with a message box, and this callback could then fire again inside
                // it.
                if (intruded || !during(wait)) return;
                intruded = true;
                intrude(wait, *intrusion);
            });
            watch.start();
        } else if (wait == Wait::override_question) {
            dialogs.answer_msgbox(platform::dialogs::vbOK);
            dialogs.answer_msgbox(platform::dialogs::vbOK);
        } else if (wait == Wait::open_dialog) {
            dialogs.answer_open_file(other());
        } else if (wait == Wait::delete_question || wait == Wait::rename_question) {
            answer_file_question(wait);
        } else if (wait == Wait::open_message) {
            dialogs.answer_msgbox();
        }
        if (wait == Wait::timing_print || wait == Wait::properties_print) dialogs.answer_msgbox();
        // The held button is let go once the intrusion was made (at once in the plain run).
        QTimer release;
        if (wait == Wait::correction_hold) {
            release.setInterval(0);
            QObject::connect(&release, &QTimer::timeout, [&] {
                if (intrusion && !intruded) return;
                release.stop();
                // The window is looked up at the moment of release, as the intrusion may have
                // unloaded it since the press.
                if (auto* r = loaded<Frm_results>("Frm_results"))
                    QTest::mouseRelease(r->Cmd_time[0], Qt::LeftButton);
            });
            release.start();
        }
        press(wait);
        // For a wait on a dialog this returns at once. For the others it lets the work run to its
        // end or to its early stop, with two minutes as the limit.
        EXPECT_TRUE(kw::test::pump_until([&] { return !busy(wait); }, 120000));
        watch.stop();
        release.stop();
        // Deletions asked for during the run are carried out now, followed by events still queued.
        // A late access to a deleted window thus happens inside the test, where the sanitizers can
        // see it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Answers the run did not need (a print ended before its message) are dropped.
        dialogs.clear();
        // False means that the intrusion was never made. The caller asserts on this, so a wait
        // that ended too soon fails instead of passing without having tested anything.
        return !intrusion || intruded;
    }
};

TEST_P(Reentrancy, NothingStoredThatThePlainRunWouldNotStore) {
    const auto [wait, intrusion] = GetParam();
    make_recordings();
    prepare(wait);
    ASSERT_TRUE(run(wait, std::nullopt));
    const std::set<std::string> plain = stored();
    const bool file_command = wait == Wait::delete_question || wait == Wait::rename_question;
    // Guards the comparison: if the plain run stored nothing, the check would have no reference.
    // The waits named here are exempt because they have no such output; the next blocks check
    // their visible effect instead.
    ASSERT_FALSE(plain.empty() && wait != Wait::playback && wait != Wait::open_dialog &&
                 wait != Wait::open_message && !file_command)
        << "the plain run stores something";
    const auto shows = [](const std::string& path) {
        return obj_QX3_Player && obj_QX3_Player->File_open() && obj_QX3_Player->File_name() == path;
    };
    if (wait == Wait::open_dialog) {
        ASSERT_TRUE(shows(other())) << "the plain run opens the answer";
    }
    if (wait == Wait::open_message) {
        ASSERT_TRUE(shows(damaged())) << "the plain run opens the damaged recording";
        ASSERT_EQ(replay()->current_file(), damaged());
    }
    if (file_command) {
        // For a file command the plain run's effect is that the old name is gone. This proves that
        // the later check, that the file still exists, could fail.
        ASSERT_FALSE(fs::exists(race())) << "the plain run deletes or renames the recording";
        if (wait == Wait::rename_question) {
            ASSERT_TRUE(shows(renamed()));
        }
    }

    clean_slate();
    prepare(wait);
    ASSERT_TRUE(run(wait, intrusion)) << "the intrusion was made during the wait";
    // The second set may be smaller, since a run that was interrupted is allowed to stop early.
    // Only an entry that the plain run lacks is an error.
    for (const std::string& s : stored())
        EXPECT_TRUE(plain.count(s)) << name(wait) << " + " << name(intrusion) << " stored " << s;
    // The shared recording object never shows a frame of another recording's length.
    if (obj_QX3_Player && obj_QX3_Player->File_open()) {
        // If the player went from the long race to the three-frame recording, a frame number kept
        // from the race would exceed the new length.
        EXPECT_LE(obj_QX3_Player->QX3_Displayed_Frame(), obj_QX3_Player->Num_Frames());
    }
    // A window closed ends its work there: a closed export writes no more fields.
    if (wait == Wait::frame_export && intrusion == Intrusion::close_window) {
        // The intrusion came with about three fields written, so a full 28 would mean that the
        // export went on after its window had closed.
        EXPECT_LT(files(kw::viewer::export_folder()), 28u);
        ASSERT_NE(replay(), nullptr);
        EXPECT_FALSE(replay()->item("item_export_form")->isChecked())
            << "the next click shows the export window again";
    }
    // A window unloaded while its Open dialog or its name box was up opens nothing, and
    // does not come back.
    const bool unloaded = intrusion == Intrusion::restart || intrusion == Intrusion::exit;
    // Looked up without loading, so a window that is found here was brought back by the dialog's
    // handler after the unload.
    if ((wait == Wait::open_dialog || wait == Wait::rename_question) && unloaded) {
        EXPECT_EQ(replay(), nullptr) << "the window unloaded during its dialog is back";
        EXPECT_FALSE(shows(other())) << "opened by a window unloaded during its dialog";
        EXPECT_FALSE(shows(renamed())) << "opened by a window unloaded during its dialog";
    }
    // The window unloaded during a message of the open goes no further with it: nothing
    // of it is shown, no window loaded again. Another open begun meanwhile is the one shown.
    if (wait == Wait::open_message && unloaded) {
        EXPECT_EQ(replay(), nullptr);
        EXPECT_FALSE(platform::forms::IsLoaded("Frm_results")) << "loaded after the unload";
    }
    if (wait == Wait::open_message && intrusion == Intrusion::open_other) {
        ASSERT_NE(replay(), nullptr);
        // The inner open came later than the one whose message was up. When the outer one resumes,
        // it must not put its own file name or recording back.
        EXPECT_EQ(replay()->current_file(), other());
        EXPECT_TRUE(shows(other()));
    }
    // A recording being captured is neither deleted nor moved; nor is one whose window
    // was unloaded or that another recording replaced while the question was up.
    if (intrusion == Intrusion::capture_switch ||
        (file_command && (unloaded || intrusion == Intrusion::open_other))) {
        // Both names are checked, as a rename leaves the old name missing and the new one present,
        // while a delete only removes the old.
        EXPECT_TRUE(fs::exists(race())) << name(wait) << " + " << name(intrusion);
        EXPECT_FALSE(fs::exists(renamed())) << name(wait) << " + " << name(intrusion);
    }
}

// Combines 12 waits with 8 intrusions into 96 tests. The values are listed by hand, so a new enum
// value has to be added here too.
INSTANTIATE_TEST_SUITE_P(
    EveryWait, Reentrancy,
    ::testing::Combine(
        ::testing::Values(Wait::scan, Wait::override_question, Wait::playback, Wait::frame_export,
                          Wait::timing_print, Wait::properties_print, Wait::open_dialog,
                          Wait::correction_hold, Wait::test_copy, Wait::delete_question,
                          Wait::rename_question, Wait::open_message),
        ::testing::Values(Intrusion::close_window, Intrusion::press_again, Intrusion::open_other,
                          Intrusion::close_recording, Intrusion::restart, Intrusion::exit,
                          Intrusion::message_box, Intrusion::capture_switch)),
    [](const auto& info) {
        // Gives names such as scan_close_window, which allow a single pair to be picked with a
        // test filter.
        return std::string(name(std::get<0>(info.param))) + "_" + name(std::get<1>(info.param));
    });

}  // namespace
