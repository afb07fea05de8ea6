// The results window's frame "Results export": format, export folder and its drive, the
// Export button, the CSV and XML writers and the export message.
#include <pugixml.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "core/build_info.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/step_job.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "core/window_utils.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "race/result_export.h"
#include "race/result_xml.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "viewer/replay_window.h"

using kw::viewer::Judge_Notice;
using platform::place;
namespace settings = kw::settings;
using kw::results::ExportRow;

namespace {

bool file_open() {
    return obj_QX3_Player && obj_QX3_Player->File_open();
}

std::string trim(const std::string& s) {
    // Only blanks are cut, not tabs or line ends. For "  12 " the first kept position is 2 and the
    // last 3, giving a length of 3 - 2 + 1 = 2; a text of blanks alone gives an empty string.
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A file error that the judge can mend by choosing another folder, rather than a fault.
bool folder_error(const platform::VbError& e) {
    // The CSV and new XML exports show the judge a notice for these numbers and throw any other
    // error on to the enclosing kw::trapped.
    return e.number() == 75 || e.number() == 76 || e.number() == 52;
}

}  // namespace

// Positions are in twips and relative to the parent frame. The message frame gets no place here,
// because its width follows the window's; place_export_message sets it once that width is known.
void Frm_results::build_export_controls() {
    QWidget* c = &client();
    Frm_export = new QGroupBox("Results export", c);
    place(Frm_export, 2400, 7080, 1935, 5295);
    Frm_export_format = new QGroupBox("Export format", Frm_export);
    place(Frm_export_format, 120, 240, 1695, 1095);
    const char* captions[] = {"", "CSV", "XML"};
    // Counting from 1 makes the button index equal to the number stored in the settings, so slot 0
    // is never filled here.
    for (int i = 1; i <= 2; ++i) {
        Opt_exp_format[i] = new QRadioButton(captions[i], Frm_export_format);
        Opt_exp_format[i]->setObjectName(QString("Opt_exp_format_%1").arg(i));
        Opt_exp_format[i]->setFont(kw::window_font("MS Sans Serif", 9.75, true));
        place(Opt_exp_format[i], 240, i == 1 ? 240 : 600, 1095, 300);
        connect(Opt_exp_format[i], &QRadioButton::clicked, this,
                [this, i] { Opt_exp_format_Click(i); });
    }
    // setChecked does not raise clicked, so this default is not written over the format saved in
    // the settings.
    Opt_exp_format[1]->setChecked(true);
    Frm_export_folder = new QGroupBox("Export target", Frm_export);
    place(Frm_export_folder, 120, 1440, 1695, 2415);
    Label = new QLabel("Folder", Frm_export_folder);
    place(Label, 120, 240, 615, 255);
    Pict_export_folder = new platform::PictureBox("Pict_export_folder", Frm_export_folder);
    place(Pict_export_folder, 60, 480, 1560, 855);
    Pict_export_folder->Click = [this] { Pict_export_folder_Click(); };
    Label1 = new QLabel("Share name", Frm_export_folder);
    place(Label1, 120, 1440, 1095, 225);
    Pict_remote = new platform::PictureBox("Pict_remote", Frm_export_folder);
    place(Pict_remote, 60, 1680, 1560, 495);
    Cmd_export = new QPushButton("Export", Frm_export);
    Cmd_export->setObjectName("Cmd_export");
    Cmd_export->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    place(Cmd_export, 240, 3960, 1455, 375);
    connect(Cmd_export, &QPushButton::clicked, this, [this] { Cmd_export_Click(); });
    Label_test = new QLabel(Frm_export);
    Label_test->setFrameShape(QFrame::Box);
    place(Label_test, 120, 4560, 1455, 375);

    Frm_export_mess = new QGroupBox(&client());
    Frm_export_mess->setObjectName("Frm_export_mess");
    Frm_export_mess->hide();
    Text_export_mess = new QPlainTextEdit(Frm_export_mess);
    Text_export_mess->setObjectName("Text_export_mess");
    Text_export_mess->setEnabled(false);
    Text_export_mess->setStyleSheet("background: yellow; color: black;");
    Cmd_result_export_OK = new QPushButton("OK", Frm_export_mess);
    Cmd_result_export_OK->setObjectName("Cmd_result_export_OK");
    connect(Cmd_result_export_OK, &QPushButton::clicked, this,
            [this] { Cmd_result_export_OK_Click(); });
    // Return and Esc answer it as a message box's OK (Space is the button's own).
    Cmd_result_export_OK->installEventFilter(this);
}

void Frm_results::place_export_message() {
    const int width = Width() - 200;
    place(Frm_export_mess, 50, 3480, width, 3015);
    place(Text_export_mess, 100, 240, width - 200, 2100);
    // Centres the button: in a frame 5800 wide it starts at 2900 - 607 = 2293, which leaves 2292
    // on its right. Call this again whenever the window's width changes.
    place(Cmd_result_export_OK, width / 2 - 1215 / 2, 2460, 1215, 375);
}

// --- format and folder --------------------------------------------------------------

void Frm_results::Load_Export_format() {
    kw::trapped("Load_Export_format of Form Frm_results", [&] {
        const std::string v = settings::read(settings::expformat);
        // A damaged choice is named with its default, which is then used.
        std::vector<int32_t> n;
        // A damaged value is left as it is: the design's choice, CSV, stays selected.
        if (!settings::numbers(settings::expformat, v, 1, 1, 2, n)) {
            Opt_exp_format[1]->setChecked(true);
            return;
        }
        // n[0] is used directly as an array index, so it relies on the range 1 to 2 demanded
        // above.
        Opt_exp_format[n[0]]->setChecked(true);
        // Checking the button from code raises no clicked signal, so the handler is called by
        // hand. It stores the same number again and hands the focus to the replay window if that
        // is loaded.
        Opt_exp_format_Click(n[0]);
    });
}

void Frm_results::Opt_exp_format_Click(int index) {
    // Only remembers the choice for the next start of the window; Cmd_export_Click looks at the
    // buttons themselves.
    settings::write(settings::expformat, std::to_string(index));
    if (platform::forms::IsLoaded("Frm_vazad_2")) platform::form<Frm_vazad_2>().Set_Focus();
}

void Frm_results::Load_Export_Folder() {
    kw::trapped("Load_Export_Folder of Form Frm_results", [&] {
        // The settings are the source here, and the global that the exports use is overwritten
        // with what they hold.
        g_Export_Folder = settings::read(settings::export_folder);
        Trace_String("*Temp_folder = " + g_Export_Folder);
        Print_Wrapped_Text(*Pict_export_folder, g_Export_Folder);
        Pict_export_folder->setToolTip(QString::fromStdString(g_Export_Folder));
        Update_capture_folder_Remote();
    });
}

void Frm_results::Update_capture_folder_Remote() {
    // A folder whose drive cannot be told leaves the box as it was.
    try {
        // An empty answer counts like a thrown error: both the box and remote_text_ keep their
        // earlier text.
        if (const auto text = kw::results::drive_text(g_Export_Folder)) {
            Print_Wrapped_Text(*Pict_remote, *text);
            remote_text_ = *text;
        }
    } catch (...) {
    }
}

void Frm_results::Cmd_result_export_OK_Click() {
    Frm_export_mess->hide();
    // The notice answered, the judge goes on in the replay window.
    kw::viewer::Keys_Back_To_Judge();
}

void Frm_results::Pict_export_folder_Click() {
    kw::trapped("Pict_export_folder_Click of Form Frm_results", [&] {
        const kw::WaitGuard guard(this);
        const platform::dialogs::KeysAfterBox to(kw::viewer::judge_keys());
        const std::string folder =
            platform::dialogs::browse_folder("Result export folder", g_Export_Folder);
        // The dialog may stay open for long, so the guard taken before it is asked before any
        // member of this window is touched again.
        if (!guard.holds()) return;
        if (!folder.empty()) {
            g_Export_Folder = folder;
            // Has to come before Load_Export_Folder, which reads the folder back from the settings
            // and would otherwise bring the old one back.
            settings::write(settings::export_folder, folder);
            Load_Export_Folder();
        }
        // Also reached when no folder was chosen, so the share text is worked out afresh for the
        // folder that is kept.
        Update_capture_folder_Remote();
        kw::viewer::Keys_Back_To_Judge();
    });
}

bool Frm_results::Check_Export_Folder() {
    if (FolderExists(g_Export_Folder)) return true;
    Judge_Notice("Result export folder not found!");
    return false;
}

// --- export ------------------------------------------------------------------------

void Frm_results::Cmd_export_Click() {
    kw::trapped("Cmd_export_Click of Form Frm_results", [&] {
        // Alt held during the click asks for a file name first, suggesting "Heat12" for heat 12.
        // The CSV and LIF exports take the name from alternative_name_; the XML names are built
        // from the recording's file name and heat.
        if (kw::held_at_click() & Qt::AltModifier)
            alternative_name_ = platform::dialogs::InputBox("Give alternative export file name",
                                                            "Enter filename", "Heat" + shown_heat_);
        if (!Check_Export_Folder()) return;
        if (Opt_exp_format[1]->isChecked())
            Export_CSV_file();
        else if (Opt_exp_format[2]->isChecked())
            Export_New_XML_File();
    });
}

std::vector<ExportRow> Frm_results::shown_rows() const {
    std::vector<ExportRow> rows;
    for (const kw::results::ExportRow& row : shown_rows_) {
        // The array has a fixed number of rows, filled from the top, and the first one without a
        // place ends the list: places "1", "2", "" give two rows.
        if (row.place.empty()) break;
        rows.push_back(row);
    }
    return rows;
}

void Frm_results::Export_CSV_file() {
    kw::trapped("Export_CSV_file of Form Frm_results", [&] {
        if (!FolderExists(g_Export_Folder)) {
            Judge_Notice("Can't find export folder!");
            return;
        }
        const std::vector<ExportRow> rows = shown_rows();
        if (rows.empty() || !file_open()) {
            Judge_Notice("Nothing to export!");
            return;
        }
        // The typed name serves this one export.
        const std::string alternative = std::exchange(alternative_name_, std::string());
        // The pointer is known to be set, since file_open() has tested it above.
        cls_VideoFile_handler& f = *obj_QX3_Player;
        try {
            // Kept in a global because Show_Export_Mess later names the file from it.
            g_Export_File = kw::results::csv_path(g_Export_Folder, shown_heat_, alternative);
            if (kw::results::write_protected(g_Export_File)) {
                Judge_Notice("A write-protected file already exists!");
                return;
            }
            // The file names the recording's event; the program's own name (the capture
            // window's, which new recordings take) stays as the official set it.
            kw::results::CsvHeader h;
            h.event_name = f.Event_name();
            h.heat = shown_heat_;
            h.creation_date = kw::results::full_creation_date(f.Creation_date());
            h.heat_start = kw::results::clock_text(f.Start_local_Mill_Time(1));
            h.last_capture = kw::results::last_capture_text(f.Last_Capture_time());
            h.computer = Get_Computer_Name();
            // The whole text first: a failure on the way leaves an earlier file alone.
            const std::string text = kw::results::csv_text(h, rows);
            // The text is UTF-8 until here. The conversion turns a letter such as é from two bytes
            // into one, so it must be done once, on the finished text.
            kw::results::write_file_whole(g_Export_File, platform::cp1252::from_utf8(text));
        } catch (const platform::VbError& e) {
            if (!folder_error(e)) throw;
            Judge_Notice("Check export folder, getting error: " + e.description());
            return;
        }
        // Reached only after the file is written; each refusal above returns first.
        Show_Export_Mess();
    });
}

void Frm_results::Export_New_XML_File() {
    kw::trapped("Export_New_XML_File of Form Frm_results", [&] {
        // Rows are not required here, unlike in the CSV export: an open recording without results
        // gives a heat with no competitors.
        if (!file_open()) {
            Judge_Notice("Nothing to export!");
            return;
        }
        cls_VideoFile_handler& f = *obj_QX3_Player;
        Class_Kelpwave_result_XML x;
        x.Initialize_DOM();
        x.Set_Comment("XML file containing Kelpwave result data for course race. Produced by : " +
                      g_Program_Name + " " + g_Program_Version +
                      " Compiled at : " + kw::build_info::build_stamp);
        try {
            g_Export_File = kw::results::xml_path(g_Export_Folder, f.File_name(), f.heat_id(1));
        } catch (const platform::VbError& e) {
            if (!folder_error(e)) throw;
            Judge_Notice("Check export folder, getting error: " + e.description());
            return;
        }
        // The rename would replace a write-protected file without asking.
        if (kw::results::write_protected(g_Export_File)) {
            Judge_Notice("A write-protected file already exists!");
            return;
        }
        x.XML_Filename(g_Export_File);
        // This host is the computer doing the export, while Capture_Host names the one stored in
        // the recording. The two differ when a recording is exported elsewhere.
        x.Backoffice_Host(g_Computer_Name.empty() ? Get_Computer_Name() : g_Computer_Name);
        x.Capture_Host(f.Computer_name());
        x.EventName(f.Event_name());
        x.RaceType("course");
        x.Video_Initiated(kw::results::full_creation_date(f.Creation_date()));
        const std::string start = kw::results::clock_text(f.Start_local_Mill_Time(1));
        x.Heat_Started(start);
        x.Last_Capture(kw::results::last_capture_text(f.Last_Capture_time()));
        x.lastFile("True");
        // The heat comes from the recording, not from shown_heat_ as in the CSV file. The same
        // string goes to the heat, result and competitor nodes, which ties them together.
        const std::string heat = f.heat_id(1);
        x.Create_Heat_node(heat, f.Heat_comment(1), trim(start));
        x.Create_Result_Node(heat);
        for (const ExportRow& r : shown_rows())
            x.Create_Competitor_Node(heat, trim(r.lane), trim(r.time), trim(r.delta), trim(r.place),
                                     "", "");
        // A failed Serialize shows no success message.
        if (x.Serialize()) Show_Export_Mess();
    });
}

void Frm_results::Export_XML_file() {
    kw::trapped("Export_XML_file of Form Frm_results", [&] {
        if (!file_open()) return;
        cls_VideoFile_handler& f = *obj_QX3_Player;
        pugi::xml_document doc;
        pugi::xml_node decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        // Must agree with the encoding passed to doc.save below, or readers would misread letters
        // beyond ASCII.
        decl.append_attribute("encoding") = "iso-8859-1";
        doc.append_child(pugi::node_comment)
            .set_value(
                "XML file containing Kelpwave course race results - https://kelpwave.example");
        g_Export_File = kw::results::xml_path(g_Export_Folder, f.File_name(), f.heat_id(1));
        pugi::xml_node root = doc.append_child("heat_result");
        root.append_attribute("Event") = f.Event_name().c_str();
        root.append_attribute("heatID") = shown_heat_.c_str();
        // The temporary string lives until the end of the statement, and pugixml copies the value,
        // so no dangling pointer is left.
        root.append_attribute("CaptureTime") = std::to_string(f.Capture_mill_time()).c_str();
        root.append_attribute("ComputerName") = Get_Computer_Name().c_str();
        // The line breaks and tabs are added as text nodes because format_raw writes no layout of
        // its own.
        root.append_child(pugi::node_pcdata).set_value("\r\n\t");
        for (const ExportRow& r : shown_rows()) {
            root.append_child(pugi::node_pcdata).set_value("\r\n\t");
            pugi::xml_node e = root.append_child("result");
            e.append_attribute("pos") = r.place.c_str();
            e.append_attribute("lane") = r.lane.c_str();
            e.append_attribute("elapsed_time") = r.time.c_str();
            // A row without a delta gets no attribute at all, rather than an empty one.
            if (!r.delta.empty()) e.append_attribute("delta_time") = r.delta.c_str();
        }
        root.append_child(pugi::node_pcdata).set_value("\r\n");
        std::ostringstream out;
        // Saved to memory first, so the file is written in one go from complete text. A character
        // outside Latin-1 comes out as a question mark.
        doc.save(out, "", pugi::format_raw, pugi::encoding_latin1);
        kw::results::write_file_whole(g_Export_File, out.str());
        Show_Export_Mess();
    });
}

void Frm_results::Export_LIF_file() {
    kw::trapped("Export_LIF_file of Form Frm_results", [&] {
        if (!FolderExists(g_Export_Folder)) {
            Judge_Notice("Can't find export folder!");
            return;
        }
        const std::vector<ExportRow> rows = shown_rows();
        if (rows.empty()) {
            Judge_Notice("Nothing to export!");
            return;
        }
        const std::string alternative = std::exchange(alternative_name_, std::string());
        // Heat 12 gives "KW_Result_Heat12.lif". A typed name gets the ending appended, so it
        // should be given without one.
        const std::string name =
            alternative.empty() ? "KW_Result_Heat" + shown_heat_ + ".lif" : alternative + ".lif";
        g_Export_File = kw::results::export_path(g_Export_Folder, name, true);
        if (kw::results::write_protected(g_Export_File)) {
            Judge_Notice("A write-protected file already exists!");
            return;
        }
        // The comma separates fields in this file, so a decimal comma would split a value in two:
        // "1:02,35" becomes "1:02.35".
        auto dots = [](std::string s) {
            for (char& ch : s)
                if (ch == ',') ch = '.';
            return s;
        };
        std::string text = ",," + shown_heat_ + "\r\n";
        for (const ExportRow& r : rows) {
            // A time that is empty or all blanks yields npos, and substr(npos) would throw; the
            // test in the next statement writes an empty field instead.
            const size_t lead = r.time.find_first_not_of(' ');
            // Place is field 1, lane field 3, time field 7 and the delta, if there is one, field
            // 9: "1,,4,,,,1:02.35,,0.20". The empty fields between them hold those positions, so
            // the runs of commas must keep their length.
            text += r.place + ",," + r.lane + ",,,," +
                    dots(lead == std::string::npos ? "" : r.time.substr(lead)) + ",";
            if (!r.delta.empty()) text += "," + dots(r.delta);
            text += "\r\n";
        }
        kw::results::write_file_whole(g_Export_File, platform::cp1252::from_utf8(text));
        Show_Export_Mess();
    });
}

void Frm_results::Show_Export_Mess() {
    export_message_ = "Exported results to file:\r\n" + g_Export_File;
    Text_export_mess->setPlainText(QString::fromStdString(export_message_));
    Frm_export_mess->show();
    Frm_export_mess->raise();
    // Return, Enter and Esc are caught by the filter on this button, so they answer the message
    // only while it has the focus.
    Cmd_result_export_OK->setFocus();
}

void Frm_results::Show_Print_Mess(const std::string& pdf_path) {
    // Shares the frame and export_message_ with the export note, so whichever came last replaces
    // the other.
    export_message_ = "Printed to PDF file:\r\n" + pdf_path;
    Text_export_mess->setPlainText(QString::fromStdString(export_message_));
    Frm_export_mess->show();
    Frm_export_mess->raise();
    Cmd_result_export_OK->setFocus();
}
