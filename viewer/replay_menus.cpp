// The replay window's menus and the commands that live only there.
#include <QMenuBar>
#include <filesystem>
#include <string>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/program_shell.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

// Besides adding the action to the menu, this files it in items_ under its name, which is how
// item() finds it later. A name used twice keeps only the later action, so names must be unique
// across all menus. A null shortcut means none.
QAction* Frm_vazad_2::add_item(QMenu* menu, const char* name, const char* caption,
                               const char* shortcut, bool checkable) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (shortcut) a->setShortcut(QKeySequence(shortcut));
    a->setCheckable(checkable);
    items_[name] = a;
    return a;
}

// An unknown name gives null. The callers in build_menus and Misbehave_On_Ctrl use the result
// directly, so a name asked for must match the one given to add_item letter by letter.
QAction* Frm_vazad_2::item(const std::string& name) const {
    auto it = items_.find(name);
    return it == items_.end() ? nullptr : it->second;
}

// Builds the whole menu bar and fills items_. It has to run before Form_Load, which uses the menu
// and item pointers set here. Within it, an item must be added before item() is asked for it, so
// each lookup stands after the table that creates its item.
void Frm_vazad_2::build_menus() {
    // The window is the context object, so the connections end with it. The triggered signal comes
    // from a pick or from trigger(), not from setChecked(), so code that sets a check mark does
    // not run the handler. For a checkable item the mark has already changed when the handler
    // runs.
    auto on = [this](QAction* a, auto handler) { connect(a, &QAction::triggered, this, handler); };
    QMenuBar* bar = menuBar();

    menu_form = bar->addMenu("Form");
    item_open = add_item(menu_form, "item_open", "Open File", "Ctrl+O");
    menu_open_newest = menu_form->addMenu("Open Newest File");
    menu_open_newest->menuAction()->setObjectName("item_Open_Newest_Root");
    // The four entries match the index range 0 to 3 that item_Open_Newest_Click accepts. They
    // start with the caption "-", which that method takes as no file; any other caption is used as
    // a file name within m_Recent_Folder.
    for (int i = 0; i < 4; ++i) {
        // The empty name files each action under the key "" for a moment, each pass replacing the
        // one before. The numbered key set below is the one that stays, such as
        // item_Open_Newest_0.
        item_Open_Newest[i] = add_item(menu_open_newest, "", "-");
        item_Open_Newest[i]->setObjectName(QString("item_Open_Newest_%1").arg(i));
        items_["item_Open_Newest_" + std::to_string(i)] = item_Open_Newest[i];
        on(item_Open_Newest[i], [this, i] { item_Open_Newest_Click(i); });
    }
    // Drops the leftover placeholder, which would otherwise still point to the last of the four.
    items_.erase("");
    item_open_last = add_item(menu_form, "item_open_last", "Open last Finished heat", "Ctrl+L");
    item_close = add_item(menu_form, "item_close", "Close File", "Ctrl+F4");
    item_zoom = add_item(menu_form, "item_zoom", "Zoom", "Ctrl+Z", true);
    menu_x_stretch = menu_form->addMenu("X-Stretch");
    const char* stretches[] = {"1/1", "1/1,5", "1/2"};
    for (int i = 0; i < 3; ++i) {
        Item_extension[i] = add_item(menu_x_stretch, "", stretches[i], nullptr, true);
        // Same placeholder as above, dropped on each pass before the numbered key is set.
        items_.erase("");
        items_["Item_extension_" + std::to_string(i)] = Item_extension[i];
    }
    // Marks the unstretched width as the starting choice without running Item_extension_Click. No
    // action group joins the three, so checking one does not clear the others by itself.
    Item_extension[0]->setChecked(true);
    for (int i = 0; i < 3; ++i) on(Item_extension[i], [this, i] { Item_extension_Click(i); });
    // The signal comes just before the submenu appears, so Update_Recent_Files runs in time for
    // each opening.
    connect(menu_open_newest, &QMenu::aboutToShow, this, [this] { item_Open_Newest_Root_Click(); });
    item_play = add_item(menu_form, "item_play", "Play", "Ctrl+P");
    item_video_capture = add_item(menu_form, "item_video_capture", "Video Capture", "Ctrl+K");
    item_exit = add_item(menu_form, "item_exit", "Exit", "Ctrl+X");
    on(item_open, [this] { item_open_Click(); });
    on(item_open_last, [this] { item_open_last_Click(); });
    on(item_close, [this] { item_close_Click(); });
    on(item_play, [this] { item_play_Click(); });
    on(item_video_capture, [this] { item_video_capture_Click(); });
    on(item_exit, [this] { item_exit_Click(); });
    // Runs at each opening of the Form menu, where menu_form_Click looks for a held Alt key.
    connect(menu_form, &QMenu::aboutToShow, this, [this] { menu_form_Click(); });

    menu_settings = bar->addMenu("Settings");
    item_ange_match = add_item(menu_settings, "item_ange_match", "Give event name");
    on(item_ange_match, [this] { Enter_Event_name(); });
    add_item(menu_settings, "item_logo", "Select Logo file");
    menu_timing = menu_settings->addMenu("Timing calculation method");
    item_timing_framecount =
        add_item(menu_timing, "item_timing_framecount", "Frame count", nullptr, true);
    item_timing_frametimestamp =
        add_item(menu_timing, "item_timing_frametimestamp", "Frame timestamp", nullptr, true);
    on(item_timing_framecount, [this] { item_timing_framecount_Click(); });
    on(item_timing_frametimestamp, [this] { item_timing_frametimestamp_Click(); });
    item_use_size =
        add_item(menu_settings, "item_use_size", "Use this size/position", nullptr, true);
    // Form_Load sets this mark itself; as that is no trigger, item_dock_results_Click does not run
    // then.
    item_dock_results =
        add_item(menu_settings, "item_dock_results", "Dock Results form", nullptr, true);
    add_item(menu_settings, "item_lane_line_length", "Lane line length");
    item_mousewheel =
        add_item(menu_settings, "item_mousewheel", "Handle Mouse wheel events", nullptr, true);
    // Hidden, but it stays in the menu: it is the anchor in front of which item_save_lanes is
    // inserted further down, so it must not be removed or created later than that.
    item_mousewheel->setVisible(false);
    on(item_use_size, [this] { item_use_size_Click(); });
    on(item_dock_results, [this] { item_dock_results_Click(); });
    on(item_mousewheel, [this] { item_mousewheel_Click(); });

    menu_diagnostics = bar->addMenu("Diagnostics");
    add_item(menu_diagnostics, "item_timing_analyze", "File timing analyze");
    menu_construction = bar->addMenu("Under construction");
    add_item(menu_construction, "item_auto_detect", "Auto detect");
    item_restart = add_item(menu_construction, "item_restart", "Restart program");
    on(item_restart, [this] { item_restart_Click(); });

    menu_extras = bar->addMenu("Extras");
    item_display_sample_data =
        add_item(menu_extras, "item_display_sample_data", "Display sample data", nullptr, true);
    add_item(menu_extras, "item_file_properties", "File properties");
    item_check_timing = add_item(menu_extras, "item_check_timing", "Check_Timing", nullptr, true);
    add_item(menu_extras, "item_misbehave", "Misbehave (trapped)");
    add_item(menu_extras, "item_misbehave_uncaptured", "Misbehave (untrapped)");
    on(add_item(menu_extras, "item_take_max_height", "Take max Height"),
       [this] { item_take_max_height_Click(); });

    menu_debug = bar->addMenu("Debug");
    // One row of the Debug menu. A null name marks a submenu instead of an item.
    struct DebugItem {
        const char* name;
        const char* caption;
        bool checkable;
    };
    static const DebugItem debug_items[] = {
        {"item_display_mode", "Display mode", false},
        {"item_display_time", "Display time", false},
        {"item_marathon_options", "Marathon_options", false},
        {"item_redraw_field", "Redraw_field", false},
        {"item_wheelhook", "WheelHook", false},
        {"item_wheelunhook", "WheelUnhook", false},
        {"item_induce_crash", "Induce_crash", false},
        {"item_activate_trace", "Activate trace", false},
        {"item_do_trace", "Do trace", false},
        {"item_test_auto_lanes", "Test auto lanes", false},
        {"item_auto_for_frame", "Test Auto for frame", true},
        {"item_run_auto_detect", "Auto Detect", false},
        {"item_setup_auto", "Setup_auto", false},
        {"item_computer_model", "Computer_model", false},
        {"item_display_jpeg_bench", "Display Jpeg Bench", false},
        {"item_display_HSL", "Display HSL", false},
        {"item_Test_Line", "Test_line", false},
        {"item_Goal_HSL", "Goal_HSL", false},
        {"item_timing_method", "Timing_method_analyze", false},
        {"item_timing_increment_analyze", "Timing Increment analyze", false},
        {"item_dump_xml_header", "Dump_XML_header", false},
        {"item_sizes", "Sizes", false},
        {"item_run_intro", "Run intro", false},
        {"item_test_trace", "Test tracing", false},
        {"item_rotated", "Rotated", true},
        {"item_load_new_result_form", "Load new result form", false},
        {"item_test_direct_write", "Test Direct write", false},
        {"item_analyze_file", "Analyze file", false},
        {"item_taskbar", "Taskbar", true},
        {"item_debug_stop", "Debug_Stop", false},
        {"item_display_positions", "Display positions", false},
        {"item_test_copy", "Test Copy", false},
        {"item_export_form", "Export form", true},
        {"item_test_xml", "Test XML", false},
        {nullptr, "Set rotated", false},
        {"item_update_event", "Update event name", false},
        {"item_play_deinterlaced", "Play deinterlaced", false},
        {"item_assert_false", "Assert False", false},
        {"item_show_frame", "Show frame", false},
        {"item_hide_large_icture", "Hide large_picture", false},
        {"item_rename_file", "Rename File", false},
        {"item_large", "plarge", false},
        {"item_disp_xy", "Display X,Y", true},
        {"item_step_forward", "Step forward", false},
        {"item_read_lanemarks", "Read lanemarks", false},
        {"item_clear_ranks", "Clear ranks", false},
        {"item_load_ranks", "Load ranks", false},
        {"item_test_array", "Test array", false},
        {"item_refresh", "Refresh", false},
        {"item_fullscreen", "Fullscreen", true},
        {"item_save_jpeg", "Save JPEG", false},
        {"item_browse_for_folder", "Browse for folder", false},
    };
    // The rows are added in table order, so a row's place in the table is its place in the menu.
    for (const auto& d : debug_items) {
        // The one row without a name becomes the "Set rotated" submenu at its place in the list.
        // Its two entries are filed under names of their own, and both lead to one handler with
        // the value as argument.
        if (!d.name) {
            menu_set_rotated = menu_debug->addMenu(d.caption);
            QAction* t = add_item(menu_set_rotated, "item_set_rotated_true", "True");
            QAction* f = add_item(menu_set_rotated, "item_set_rotated_false", "False");
            on(t, [this] { item_set_rotated_Click(true); });
            on(f, [this] { item_set_rotated_Click(false); });
            continue;
        }
        add_item(menu_debug, d.name, d.caption, nullptr, d.checkable);
    }
    // Kept as members for direct use. Before the loop above has run these lookups would give null.
    item_auto_for_frame = item("item_auto_for_frame");
    item_disp_xy = item("item_disp_xy");
    item_rotated = item("item_rotated");
    on(item("item_marathon_options"), [this] { Marathon_Options(); });
    on(item("item_redraw_field"), [this] { item_redraw_field_Click(); });
    on(item("item_wheelhook"), [this] { Hook_Mouse_Wheel(); });
    on(item("item_wheelunhook"), [this] { Unhook_Mouse_Wheel(); });
    on(item("item_activate_trace"), [this] { item_activate_trace_Click(); });
    on(item_rotated, [this] { item_rotated_Click(); });
    on(item("item_play_deinterlaced"), [this] { item_play_deinterlaced_Click(); });
    on(item("item_step_forward"), [this] { item_step_forward_Click(); });
    on(item("item_refresh"), [this] { item_refresh_Click(); });
    on(item("item_taskbar"), [this] { item_taskbar_Click(); });
    on(item("item_fullscreen"), [this] { item_fullscreen_Click(); });
    on(item("item_run_intro"), [this] { Run_Intro(); });
    on(item("item_rename_file"), [this] { item_rename_file_Click(); });
    on(item("item_test_copy"), [this] { File_Copy(); });

    menu_help = bar->addMenu("Help");
    item_about = add_item(menu_help, "item_about", "About", "Ctrl+A");
    on(item_about, [this] { item_about_Click(); });
    // Opening Help with Ctrl held brings up the Specials menu, through menu_help_Click.
    connect(menu_help, &QMenu::aboutToShow, this, [this] { menu_help_Click(); });

    menu_specials = bar->addMenu("Specials");
    const char* specials[][2] = {
        {"item_rename_ini", "Rename ini file"},
        {"item_printer_test", "printer test"},
        {"item_set_lanenums", "Set lanenums"},
        {"item_save_lanes", "Save lanes"},
        {"itemLocalheatstart", "Set Local heat start"},
        {"item_heat_start", "Set Heat start"},
        {"item_set_heat_id", "Set heat ID"},
        {"item_set_event", "Set event"},
        {"item_calibrate", "Calibrate clock"},
        {"item_timer_test", "Timer test"},
        {"item_set_event_name", "Set event name"},
        {"item_delete_file", "Delete file"},
        {"item_disk_perf", "Disk performance"},
    };
    // Adding these first lets item_save_lanes be found for the Settings menu below. The same
    // action then stands in both menus, and hiding Specials hides only that menu's title, so the
    // Settings entry stays in reach.
    for (const auto& s : specials) add_item(menu_specials, s[0], s[1]);
    // Reachable as built too: a heat made before the lane set-up was saved needs it.
    menu_settings->insertAction(item_mousewheel, item("item_save_lanes"));
    on(item("item_rename_ini"), [this] { item_rename_ini_Click(); });
    on(item("item_delete_file"), [this] { item_Delete_File_Click(); });

    menu_Result = bar->addMenu("Result");
    const char* results[][2] = {
        {"item_set_time", "Set time"},
        {"item_set_disq", "Disqualified"},
        {"item_set_did_not_finish", "Did not finish"},
        {"item_set_did_not_start", "Did not start"},
        {"item_set_time_plus", "Set time + 1/100"},
        {"item_clear_lane", "Clear this lane"},
    };
    // These entries are only created and filed here; Form_Load hides the menu's title in the bar.
    for (const auto& r : results) add_item(menu_Result, r[0], r[1]);
    // Called last, when every menu above is built and its names can be looked up.
    connect_diagnostics();
}

void Frm_vazad_2::item_Open_Newest_Root_Click() {
    Update_Recent_Files();
}

void Frm_vazad_2::item_play_Click() {
    Cmd_play_Click();
}

void Frm_vazad_2::item_redraw_field_Click() {
    Redraw_Field();
}

void Frm_vazad_2::item_refresh_Click() {
    P_Large_refresh();
}

// With Ctrl down, runs whatever is connected to item_misbehave, as if it had been picked from the
// Extras menu.
void Frm_vazad_2::Misbehave_On_Ctrl() {
    if (Ctrl_Is_Down()) item("item_misbehave")->trigger();
}

// Each menu is inverted from its own state. With error trapping on, Form_Load hides both, so one
// opening with Alt shows them and the next hides them again. If only one is visible, they swap.
void Frm_vazad_2::menu_form_Click() {
    if (!(kw::held_at_click() & Qt::AltModifier)) return;
    QAction* extras = menu_extras->menuAction();
    QAction* debug = menu_debug->menuAction();
    extras->setVisible(!extras->isVisible());
    debug->setVisible(!debug->isVisible());
}

// This only ever shows the menu; opening Help again does not hide it.
void Frm_vazad_2::menu_help_Click() {
    if (kw::held_at_click() & Qt::ControlModifier) menu_specials->menuAction()->setVisible(true);
}

// The recording is closed while this window is still visible, because item_close_Click draws its
// what-to-do text only then. The results window is hidden after that, since item_close_Click
// itself fetches it. The capture window comes last, when both are out of the way.
void Frm_vazad_2::item_video_capture_Click() {
    Trace_String("item_video_capture_Click");
    item_close_Click();
    Hide();
    if (platform::forms::IsLoaded("Frm_results")) platform::form<Frm_results>().Hide();
    kw::station::show_capture_window();
}

void Frm_vazad_2::item_exit_Click() {
    kw::trapped("item_exit_click of Form Frm_vazad_2", [] { kw::program_shell().exit(); });
}

void Frm_vazad_2::item_restart_Click() {
    kw::program_shell().restart();
}

void Frm_vazad_2::item_about_Click() {
    kw::part_hooks().show_about();
}

// Works out the new name first, so that the refusal can show it, and then renames only if the
// settings file exists and the new name is free.
void Frm_vazad_2::item_rename_ini_Click() {
    // Only the file's suffix changes: a folder named with "ini" stays as it is.
    std::filesystem::path target(g_Ini_file_path);
    // The suffix is compared with its case: "race.ini" becomes "race.inx", while "race.INI" or
    // "race.cfg" gets the suffix added, as in "race.cfg.inx".
    if (target.extension() == ".ini")
        target.replace_extension(".inx");
    else
        target += ".inx";
    const std::string renamed = target.string();
    std::error_code ec;
    // An existing target is refused because std::filesystem::rename would replace it without
    // asking. The empty path is tested first, so the file system is not asked about it.
    if (g_Ini_file_path.empty() || !std::filesystem::exists(g_Ini_file_path) ||
        std::filesystem::exists(renamed)) {
        platform::dialogs::MsgBox("The settings file could not be renamed to " + renamed);
        return;
    }
    // With the error code passed in, a failed rename comes back in ec and is shown in a box.
    // Without it the call would throw, and no kw::trapped stands around this handler.
    std::filesystem::rename(g_Ini_file_path, renamed, ec);
    if (ec) platform::dialogs::MsgBox("The settings file could not be renamed: " + ec.message());
}

// The check mark has already changed here, so it is the new layout. This rearranges the window
// only; the recording's own setting is changed by item_set_rotated_Click.
void Frm_vazad_2::item_rotated_Click() {
    Rotated_Layout = item_rotated->isChecked();
    Arrange_Layout(Rotated_Layout);
}

// Sets the value on the open file object and then reads the header again from it, so that the
// window's data follow. Without a file object there is nothing to set, and header_edit_refused is
// asked before anything changes.
void Frm_vazad_2::item_set_rotated_Click(bool rotated) {
    if (!obj_QX3_Player) return;
    if (kw::judging::header_edit_refused()) return;
    kw::trapped("item_set_rotated_Click of Form frm_vazad_2", [&] {
        obj_QX3_Player->rotated(rotated);
        kw::judging::Reload_Header_From_File(*obj_QX3_Player);
    });
}

void Frm_vazad_2::item_activate_trace_Click() {
    Reset_Trace_Window_Search();
}
