#include "marathon/settime_window.h"

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/build_info.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "marathon/registration_window.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "race/field_time.h"
#include "race/marathon_plan.h"
#include "race/xml_bytes.h"
#include "recording/video_file_handler.h"
#include "viewer/replay_window.h"

using platform::place;
using platform::dialogs::MsgBox;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kLockOutMs = 2000;

// A reason as a sentence of its own: it may end in its own full stop or bracket.
std::string as_sentence(std::string why) {
    while (!why.empty() && (why.back() == ' ' || why.back() == '.')) why.pop_back();
    return why.empty() ? std::string() : why + ".";
}

// The competitor entries a results file holds, counted in its bytes: a file that no
// longer parses still tells how many it kept.
size_t competitor_entries_in(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = 0;
    for (size_t at = bytes.find("<competitor"); at != std::string::npos;
         at = bytes.find("<competitor", at + 1)) {
        const char after = at + 11 < bytes.size() ? bytes[at + 11] : '\0';
        if (after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\r' ||
            after == '\n')
            ++n;
    }
    return n;
}

bool marathon_wanted() {
    return g_Marathon_Mode || g_File_Marathon_Mode;
}

std::string trim_left(const std::string& s) {
    const size_t i = s.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : s.substr(i);
}

bool recording_open() {
    return obj_QX3_Player && obj_QX3_Player->File_open();
}

// The field number as the replay window shows it (the shown field of the recording
// while that window is not loaded).
std::string field_number_label() {
    if (Frm_vazad_2* v = kw::viewer::replay_window_if_loaded()) {
        const std::optional<int32_t> shown = v->shown_field();
        return shown ? kw::viewer::field_number_text(*shown) : std::string();
    }
    return obj_QX3_Player ? kw::viewer::field_number_text(obj_QX3_Player->Field_To_Show())
                          : std::string();
}

using kw::marathon::free_name;
using kw::marathon::move_no_replace;

}  // namespace

// Keys reaching the Competitor box, and what the mouse may do to it. A click's press is
// handed to the program by the window manager after it has raised the window, so keys
// typed right behind the click can reach the box before the press does: a press that
// placed the cursor then would put the digits still coming in front of those typed.
class Frm_Kelpwave_Marathon_settime::CompetitorKeys : public QObject {
  public:
    explicit CompetitorKeys(QLineEdit& box) : QObject(&box), box_(box) {
        box.installEventFilter(this);
    }
    // Keys that have reached the box since the window was made.
    unsigned keys() const { return keys_; }
    // The text stands for the next number to replace, unless a key has reached the box
    // since `keys` was read.
    void select_for_next(unsigned keys) {
        if (keys != keys_) return;
        selected();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                // A modifier alone edits nothing.
                if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt &&
                    key != Qt::Key_Meta && key != Qt::Key_AltGr) {
                    ++keys_;
                    typed_ = true;
                    last_key_time_ = static_cast<QKeyEvent*>(event)->timestamp();
                }
                return false;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                const auto* me = static_cast<QMouseEvent*>(event);
                if (me->button() == Qt::RightButton) return false;  // the box's menu
                holding_ = true;
                box_.setFocus(Qt::OtherFocusReason);
                clicked_at(me->timestamp());
                return true;
            }
            case QEvent::MouseMove:
                return holding_;
            case QEvent::MouseButtonRelease:
                if (!holding_) return false;
                holding_ = false;
                return true;
            default:
                return false;
        }
    }

  private:
    void selected() {
        typed_ = false;
        box_.selectAll();
    }

    // A click into the box stands for a new number where every key that reached the box
    // since its text was last selected was pressed before the click (the server's times
    // order them, not the order they were handled in: keys typed at once after a click
    // reach the box before it when the window manager hands the press on only after
    // raising the window). Off X (no server times) a click selects only a text not typed
    // into since.
    void clicked_at(unsigned long press) {
        if (!typed_ || (press != 0 && last_key_time_ != 0 &&
                        static_cast<int32_t>(static_cast<uint32_t>(press - last_key_time_)) >= 0))
            selected();
    }

    QLineEdit& box_;
    unsigned keys_ = 0;
    unsigned long last_key_time_ = 0;  // server time of the last key that reached the box
    bool typed_ = false;              // a key has reached the box since its text was last selected
    bool holding_ = false;            // a press taken here: its moves and release place nothing
};

namespace kw::marathon {
Frm_Kelpwave_Marathon_settime* settime_window_if_loaded() {
    return static_cast<Frm_Kelpwave_Marathon_settime*>(
        platform::forms::find(std::type_index(typeid(Frm_Kelpwave_Marathon_settime))));
}
}  // namespace kw::marathon

// --- the finish-time window -----------------------------------------------------------------

Frm_Kelpwave_Marathon_settime::Frm_Kelpwave_Marathon_settime()
    : platform::Form("Frm_Kelpwave_Marathon_settime") {
    QWidget* c = &client();
    setFont(kw::window_font("MS Sans Serif", 8.25, false));
    auto framed = [c](const char* title, int left, int top, int width, int height, const char* text,
                      double points) {
        auto* frame = new QGroupBox(title, c);
        place(frame, left, top, width, height);
        auto* l = new QLabel(text, frame);
        l->setFont(kw::window_font("MS Sans Serif", points, true));
        l->setStyleSheet("color: blue;");
        place(l, 90, 210, width - 180, height - 270);
        return l;
    };
    Lbl_heatID = framed("Heat ID", 60, 0, 1095, 615, "123", 12);
    Lbl_heatname = framed("Heat name", 1200, 0, 4215, 615, "This is my long heat name", 12);
    Label_starttime = framed("Start time", 60, 660, 1695, 615, "11:22:33", 12);
    Label_heattime = framed("Heat time", 1800, 660, 1935, 615, "11:22:33,44", 12);
    Label_elapsed = framed("Elapsed time", 60, 1320, 2655, 735, "00:00:00,00", 18);
    auto* comp = new QGroupBox("Competitor", c);
    place(comp, 2760, 1320, 1335, 735);
    Text_kanoe_num = new QLineEdit(comp);
    Text_kanoe_num->setObjectName("Text_kanoe_num");
    Text_kanoe_num->setAlignment(Qt::AlignRight);
    Text_kanoe_num->setFont(kw::window_font("MS Sans Serif", 18, true));
    place(Text_kanoe_num, 90, 210, 1155, 465);
    competitor_keys_ = new CompetitorKeys(*Text_kanoe_num);
    // Text dropped into the box was never typed.
    Text_kanoe_num->setAcceptDrops(false);
    Command_XML = new QPushButton("Set time", c);
    place(Command_XML, 4140, 1380, 1275, 675);
    Command_find_heat = new QPushButton("Find Heat", c);
    place(Command_find_heat, 3780, 720, 1635, 495);
    Command_close = new QPushButton("Close(rename) temporary result file", c);
    Command_close->setToolTip("Closes the current result file");
    place(Command_close, 60, 2160, 3375, 495);
    Label_num_competitors =
        framed("Result file entries", 3480, 2100, 1935, 615, "234 entries", 8.25);
    // A click on a button leaves the keys in the Competitor box: keys typed behind a click
    // into the box reach it even when the click's press comes in after them.
    for (QPushButton* b : {Command_XML, Command_find_heat, Command_close})
        b->setFocusPolicy(Qt::TabFocus);
    connect(Command_XML, &QPushButton::clicked, this, [this] {
        kw::trapped("Command_XML_Click of Form Frm_Kelpwave_Marathon_settime",
                    [&] { Command_XML_Click(); });
    });
    connect(Command_find_heat, &QPushButton::clicked, this, [this] {
        kw::trapped("Command_find_heat_Click of Form Frm_Kelpwave_Marathon_settime",
                    [&] { Command_find_heat_Click(); });
    });
    connect(Command_close, &QPushButton::clicked, this, [this] {
        kw::trapped("Command_close_Click of Form Frm_Kelpwave_Marathon_settime",
                    [&] { Command_close_Click(); });
    });
    Caption("Kelpwave Marathon Set Time");
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(platform::twips_to_px(5505), platform::twips_to_px(3225));
}

void Frm_Kelpwave_Marathon_settime::Form_Load() {
    if (g_Exiting || !marathon_wanted()) return;
    for (QLabel* l : {Lbl_heatname, Lbl_heatID, Label_starttime, Label_heattime, Label_elapsed})
        l->clear();
    shown_heat_ = {};
    elapsed_.clear();
    Heattime_Local_mill = 0;
    field_time_known_ = false;
    Refresh();
    Temp_Result_File = (fs::path(g_Data_Folder) / "KelpwaveMarathon_Temp.xml").string();
    int32_t left = Left(), top = Top(), w = 0, h = 0;
    Get_Form_Pos(Name(), left, top, w, h);
    kw::place_window(*this, left, top);
    Remove_Close_Menu(*this);
    Check_For_Existing_Result_File();
    Update_Num_Entries();
    // A field shown before this window was loaded (a recording opened from the command
    // line, then Go!) is the field on screen: its time is the heat time.
    if (Frm_vazad_2* v = kw::viewer::replay_window_if_loaded();
        v && g_Marathon_Mode && v->shown_field() && recording_open()) {
        const int32_t local = v->field_time().capture_local;
        Set_Field_Time(Display_Mill_Time(local, false), local);
    }
    // Loaded again beside the registration window: it shows that window's heat at once.
    if (Form_Kelpwave_marathon* reg = kw::marathon::registration_window_if_loaded())
        reg->Hand_Heat_Over();
}

void Frm_Kelpwave_Marathon_settime::Form_QueryUnload(int& cancel, int unload_mode) {
    // The window has no close box: the title bar's close (a window manager may still
    // offer one) only leaves it where it is.
    if (unload_mode == platform::vbFormControlMenu && !g_Exiting) {
        cancel = 1;
        return;
    }
    if (isVisible()) Store_Form_Pos(Name(), Left(), Top(), 0, 0);
}

void Frm_Kelpwave_Marathon_settime::Set_Field_Time(const std::string& clock_text,
                                                   int32_t local_mill) {
    Label_heattime->setText(QString::fromStdString(clock_text));
    Set_Heattime_Local_mill(local_mill);
    Update_Elapsed_Time();
}

void Frm_Kelpwave_Marathon_settime::Update_Elapsed_Time() {
    const std::string& start = shown_heat_.start;
    if (start.empty() || !field_time_known_) {
        elapsed_.clear();
        Label_elapsed->clear();
        return;
    }
    // A start that is no time of day leaves no elapsed time to show.
    const std::string shown = kw::marathon::elapsed_text(start, Heattime_Local_mill);
    elapsed_ = trim_left(shown);
    Label_elapsed->setText(QString::fromStdString(shown));
}

void Frm_Kelpwave_Marathon_settime::Set_Heat(const std::string& id, const std::string& name,
                                             const std::string& start) {
    shown_heat_.id = id;
    shown_heat_.name = name;
    Lbl_heatID->setText(QString::fromStdString(id));
    Lbl_heatname->setText(QString::fromStdString(name));
    Set_Heat_Start_Time(start);
}

void Frm_Kelpwave_Marathon_settime::Set_Heat_Start_Time(const std::string& start) {
    shown_heat_.start = start;
    Label_starttime->setText(QString::fromStdString(start));
    // The elapsed time shown is always that of the heat shown, not of the one before.
    Update_Elapsed_Time();
}

std::string Frm_Kelpwave_Marathon_settime::competitor() const {
    return Text_kanoe_num->text().trimmed().toStdString();
}

void Frm_Kelpwave_Marathon_settime::Update_Num_Entries() {
    const int n = Result_XML.Count_Competitor_Nodes();
    Label_num_competitors->setText(QString::number(n) + (n == 1 ? " entry" : " entries"));
}

void Frm_Kelpwave_Marathon_settime::Initialize_Result_File() {
    Result_XML.Initialize_DOM();
    Result_XML.XML_Filename(Temp_Result_File);
    const bool open = recording_open();
    Result_XML.Capture_Host(open ? obj_QX3_Player->Computer_name() : std::string());
    Result_XML.Backoffice_Host(g_Computer_Name);
    Result_XML.EventName(open ? obj_QX3_Player->Event_name() : std::string());
    Result_XML.RaceType("marathon");
    Result_XML.Set_Comment(
        "XML file containg Kelpwave result data for marathon race. Produced by : " +
        g_Program_Name + " " + g_Program_Version + " Compiled at : " + kw::build_info::build_stamp);
    Result_XML.Serialize();
}

void Frm_Kelpwave_Marathon_settime::Check_For_Existing_Result_File() {
    std::error_code ec;
    if (!fs::exists(Temp_Result_File, ec)) {
        Initialize_Result_File();
        MsgBox("Created a new Marathon result file");
        return;
    }
    // The loader is the one judge: what it refuses goes aside, whatever the reason.
    std::string why;
    if (kw::marathon::Load_Results_File(Result_XML, Temp_Result_File, &why)) {
        Result_XML.XML_Filename(Temp_Result_File);
        MsgBox("Loaded existing Marathon results file\r\n" +
               std::to_string(Result_XML.Count_Competitor_Nodes()) + " Competitor entries");
        return;
    }
    // A damaged file keeps its entries for whoever can mend it: it goes aside under
    // its own name, and the entries start again in a new file.
    const fs::path temp(Temp_Result_File);
    const fs::path aside = free_name(
        temp.parent_path(),
        temp.stem().string() + "_damaged_" + kw::marathon::file_stamp(platform::clock::now()),
        ".xml");
    const size_t entries = competitor_entries_in(Temp_Result_File);
    const std::string held =
        std::to_string(entries) + (entries == 1 ? " Competitor entry" : " Competitor entries");
    const std::string cannot_read =
        "The Marathon results file " + Temp_Result_File + " cannot be read: " + as_sentence(why);
    std::string move_why;
    if (!move_no_replace(temp, aside, move_why)) {
        results_blocked_ = true;
        MsgBox(cannot_read + " It holds " + held + " and could not be moved aside: " +
                   as_sentence(move_why) + " No entries are saved until it is moved away.",
               platform::dialogs::vbExclamation);
        return;
    }
    Initialize_Result_File();
    MsgBox(cannot_read + " It was moved to " + aside.string() + " with its " + held +
               ".\r\nCreated a new Marathon result file",
           platform::dialogs::vbExclamation);
}

void Frm_Kelpwave_Marathon_settime::Command_XML_Click() {
    const unsigned keys = competitor_keys_->keys();
    const int32_t t = platform::clock::tick_ms();
    if (has_entry_ && platform::clock::tick_diff(t, Last_Entry_Tick) < kLockOutMs) {
        // The number stays in the box: the operator sees why and presses again.
        QApplication::beep();
        // The number is kept for a press here; the judge's keys go back to the field,
        // straight from the box: keys typed at once after its answer never reach this
        // window's box.
        const platform::dialogs::KeysAfterBox to(kw::viewer::judge_keys());
        MsgBox("Not entered: less than 2 seconds after the last entry!");
        if (Frm_vazad_2* viewer = kw::viewer::replay_window_if_loaded())
            viewer->Keys_Back_For_Judge();
        return;
    }
    if (competitor().empty()) {
        retype_competitor("No competitor entered!", keys);
        return;
    }
    Form_Kelpwave_marathon* reg = kw::marathon::registration_window_if_loaded();
    if (shown_heat_.id.empty() || (reg && reg->last_Selected_Heat == 0)) {
        MsgBox("No heat selected!");
        return;
    }
    // Filed only under the heat the plan puts the number in.
    if (reg) {
        const std::string why = reg->Why_Not_In_Heat(shown_heat_.id, competitor());
        if (!why.empty()) {
            QApplication::beep();
            retype_competitor(why, keys);
            return;
        }
    }
    if (!recording_open()) {
        MsgBox("No file open!");
        return;
    }
    if (results_blocked_) {
        MsgBox("No Marathon results file!");
        return;
    }
    // The keys go back to the replay window through its one owner: the program's own
    // request alone is refused right after the official's click here.
    if (Frm_vazad_2* viewer = kw::viewer::replay_window_if_loaded()) viewer->Keys_Back_For_Judge();
    // The entry takes the start of the heat shown, whatever field was shown before.
    Update_Elapsed_Time();
    std::string file;
    int32_t frame = 0;
    Result_XML.Read_Competitor_node(shown_heat_.id, competitor(), file, frame);
    if (!file.empty()) {
        Previous_Video_File = file;
        Previous_Video_Frame = frame;
        // Each duplicate starts from the position on screen: a state left from the last one
        // would show, and store, a recording this duplicate never showed.
        Current_Video_File.clear();
        Current_Video_Frame = 0;
        frm_dualentry& dual = platform::form<frm_dualentry>();
        dual.Command_show_old->setEnabled(true);
        dual.Command_show_current->setEnabled(false);
        // Enter answers the safe way: the earlier entry stays.
        dual.CancelButton->setFocus(Qt::OtherFocusReason);
        {
            // The judge goes on in the replay window, straight from the dialog: keys typed
            // at once after its answer never reach this window's box.
            const platform::dialogs::KeysAfterBox to(kw::viewer::judge_keys());
            dual.Show(platform::vbModal);
        }
        if (Frm_vazad_2* viewer = kw::viewer::replay_window_if_loaded())
            viewer->Keys_Back_For_Judge();
        // However the dialog ended, the next number replaces this one, as after any entry.
        entry_done(keys);
        return;
    }
    // The entry counts (in the count and the duplicate check) only once it is on disk.
    std::string why;
    const bool saved = Result_XML.Change_And_Save([&] { Add_Marathon_XML(); }, &why);
    Update_Num_Entries();
    if (!saved) {
        MsgBox("Competitor " + competitor() + " is not entered: the results file " +
                   Temp_Result_File + " could not be written (" + why +
                   ").\r\nMake room on the disk and press Set time again.",
               platform::dialogs::vbExclamation);
        return;
    }
    Last_Entry_Tick = t;
    has_entry_ = true;
    entry_done(keys);
    // The entry stays (its field number lets the time be rebuilt); the official learns
    // why it has no time, once for each heat.
    if (elapsed_.empty() && told_no_time_.insert(shown_heat_.id).second)
        MsgBox("Entry saved without an elapsed time: " + why_no_elapsed_time() +
                   "\r\nThe entry keeps its field number, so the time can be set later. This is "
                   "said once for heat " +
                   shown_heat_.id + ".",
               platform::dialogs::vbExclamation);
}

std::string Frm_Kelpwave_Marathon_settime::why_no_elapsed_time() const {
    const std::string& start = shown_heat_.start;
    if (start.find_first_not_of(' ') == std::string::npos)
        return "heat " + shown_heat_.id + " has no registered start time.";
    if (!field_time_known_) return "no field has been shown yet.";
    return "the start time " + start + " of heat " + shown_heat_.id + " cannot be read.";
}

void Frm_Kelpwave_Marathon_settime::Add_Marathon_XML() {
    const std::string& id = shown_heat_.id;
    Result_XML.Create_Heat_node(id, shown_heat_.name, trim_left(shown_heat_.start));
    Result_XML.Create_Result_Node(id);
    Result_XML.Create_Competitor_Node(id, competitor(), elapsed_, "", "",
                                      obj_QX3_Player->File_name(), field_number_label());
    // The heat keeps the start of its first entry; an entry measured from a start changed
    // since then says which.
    Result_XML.Competitor_Start(id, competitor(), trim_left(shown_heat_.start));
}

void append_Marathon_result(const std::string& text) {
    kw::trapped("append_Marathon_result of Module Module_Kelpwave", [&] {
        std::ofstream out(g_Marathon_CSV_Path, std::ios::binary | std::ios::app);
        out << platform::cp1252::from_utf8(text) << "\r\n";
        out.close();
        if (!out) throw platform::VbError(75, "Kelpwave", "Path/File access error");
    });
}

void Frm_Kelpwave_Marathon_settime::Append_Marathon_CSV_Line() {
    if (competitor().empty()) {
        retype_competitor("No competitor entered!", competitor_keys_->keys());
        return;
    }
    if (!recording_open()) {
        MsgBox("No file open!");
        return;
    }
    Frm_vazad_2* viewer = kw::viewer::replay_window_if_loaded();
    const int32_t frame = viewer ? viewer->Slider_play->value() : 0;
    const std::string shown =
        shown_heat_.start.empty()
            ? std::string()
            : kw::marathon::elapsed_text(shown_heat_.start, Heattime_Local_mill);
    append_Marathon_result(shown_heat_.id + "," + shown_heat_.name + "," + competitor() + "," +
                           shown + "," + obj_QX3_Player->File_name() + "," + std::to_string(frame) +
                           "," + Now_Time_Text());
    if (viewer) viewer->Keys_Back_For_Judge();
}

void Frm_Kelpwave_Marathon_settime::Add_Marathon_Result() {
    kw::trapped("Add_Marathon_Result of Form Frm_Kelpwave_Marathon_settime", [&] {
        pugi::xml_document doc;
        std::error_code ec;
        if (std::filesystem::exists(g_Marathon_Results_XML_Path, ec)) {
            std::ifstream in(g_Marathon_Results_XML_Path, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            // The CR LF before each entry stays as it was written.
            const unsigned flags = (pugi::parse_default & ~pugi::parse_eol) |
                                   pugi::parse_declaration | pugi::parse_comments |
                                   pugi::parse_ws_pcdata;
            if (!kw::xml_bytes::load(doc, bytes.str(), flags))
                throw platform::VbError(5, "Kelpwave", "marathon_results.xml does not parse");
        } else {
            pugi::xml_node decl = doc.append_child(pugi::node_declaration);
            decl.append_attribute("version") = "1.0";
            decl.append_attribute("encoding") = "iso-8859-1";
            pugi::xml_node root = doc.append_child("Marathon_results");
            root.append_attribute("Event") = g_Event_Name.c_str();
            root.append_attribute("File_initiated_at") = Now_Date_Time_Text().c_str();
            root.append_attribute("Computer") = g_Computer_Name.c_str();
            root.append_child(pugi::node_comment)
                .set_value(
                    "XML file containing Kelpwave marathon results - https://kelpwave.example");
        }
        pugi::xml_node root = doc.child("Marathon_results");
        if (!root) throw platform::VbError(91, "Kelpwave", "Object variable not set");
        Frm_vazad_2* viewer = kw::viewer::replay_window_if_loaded();
        const std::string shown =
            shown_heat_.start.empty()
                ? std::string()
                : kw::marathon::elapsed_text(shown_heat_.start, Heattime_Local_mill);
        root.append_child(pugi::node_pcdata).set_value("\r\n\t");
        pugi::xml_node r = root.append_child("Marathon_result");
        r.append_attribute("heat_ID") = shown_heat_.id.c_str();
        r.append_attribute("heat_name") = shown_heat_.name.c_str();
        r.append_attribute("participant_nbr") = competitor().c_str();
        r.append_attribute("elapsed_time") = shown.c_str();
        r.append_attribute("video_file") =
            recording_open() ? obj_QX3_Player->File_name().c_str() : "";
        r.append_attribute("video_frame") =
            std::to_string(viewer ? viewer->Slider_play->value() : 0).c_str();
        r.append_attribute("set_time") = Now_Time_Text().c_str();
        std::ofstream file(g_Marathon_Results_XML_Path, std::ios::binary | std::ios::trunc);
        file << kw::xml_bytes::save(doc, pugi::format_raw);
        file.close();
        if (!file) throw platform::VbError(75, "Kelpwave", "Path/File access error");
    });
}

void Frm_Kelpwave_Marathon_settime::Command_find_heat_Click() {
    Form_Kelpwave_marathon* reg = kw::marathon::registration_window_if_loaded();
    if (!reg) return;
    const unsigned keys = competitor_keys_->keys();
    const std::string number = competitor();
    const int16_t n = reg->Find_Heat_from_Competitor(number);
    // Heats above 30 have no row to select.
    if (n >= 1 && n <= Form_Kelpwave_marathon::kRows) {
        reg->Text_heat_Click(n);
        return;
    }
    QApplication::beep();
    retype_competitor(n == 0 || n > kw::marathon::kPlanHeats
                          ? "No heat found for competitor " + number + "!"
                          : "Competitor " + number + " belongs to heat " + std::to_string(n) +
                                ", which has no row in the registration window!",
                      keys);
}

void Frm_Kelpwave_Marathon_settime::retype_competitor(const std::string& why, unsigned keys) {
    // The box gives the keys back to the control that had them when it was asked: the
    // number is typed again there, not into the button just pressed. Keys already typed
    // since the press stay as typed.
    Text_kanoe_num->setFocus(Qt::OtherFocusReason);
    competitor_keys_->select_for_next(keys);
    MsgBox(why);
    // Whatever moved the focus while the box was up: with no key in the box since the
    // press, the number typed next replaces this one. Keys typed after the answer come
    // after this.
    competitor_keys_->select_for_next(keys);
}

void Frm_Kelpwave_Marathon_settime::entry_done(unsigned keys) {
    competitor_keys_->select_for_next(keys);
}

void Frm_Kelpwave_Marathon_settime::Command_close_Click() {
    if (results_blocked_) {
        MsgBox("No Marathon results file!");
        return;
    }
    // Closed only once the file says so on disk; else the open file keeps "false".
    std::string why;
    if (!Result_XML.Change_And_Save([&] { Result_XML.lastFile("true"); }, &why)) {
        MsgBox("The result file could not be closed: " + why, platform::dialogs::vbExclamation);
        return;
    }
    const fs::path temp(Temp_Result_File);
    std::string base = kw::marathon::closed_results_name(platform::clock::now());
    base.erase(base.size() - 5);  // " .xml"
    // An earlier closed file of the same second is never replaced.
    const fs::path target = free_name(temp.parent_path(), base, " .xml");
    if (!move_no_replace(temp, target, why)) {
        // Still the open file: it says so again.
        Result_XML.Change_And_Save([&] { Result_XML.lastFile("false"); });
        MsgBox("The result file could not be closed: " + why, platform::dialogs::vbExclamation);
        return;
    }
    Initialize_Result_File();
    Update_Num_Entries();
    // The next file's heats take their start from this window: it is the plan's.
    if (Form_Kelpwave_marathon* reg = kw::marathon::registration_window_if_loaded())
        reg->Hand_Heat_Over();
    MsgBox("The result file is now closed");
}

// --- the duplicate-entry dialog ---------------------------------------------------------------

frm_dualentry::frm_dualentry() : platform::Form("frm_dualentry") {
    QWidget* c = &client();
    setFont(kw::window_font("MS Sans Serif", 9.75, true));
    Label_errormsg = new QLabel("This Heat/Competitor has already been assigned a time!", c);
    Label_errormsg->setAlignment(Qt::AlignCenter);
    Label_errormsg->setStyleSheet("background: white;");
    place(Label_errormsg, 120, 120, 5655, 495);
    Override = new QPushButton("Override old entry", c);
    Override->setToolTip("Replace earlier entry with this one");
    place(Override, 120, 780, 2775, 495);
    CancelButton = new QPushButton("Do nothing", c);
    CancelButton->setAutoDefault(true);
    place(CancelButton, 3000, 780, 2775, 495);
    Command_show_old = new QPushButton("Show earlier entry", c);
    Command_show_old->setToolTip("Shows the video frame for the earlier entry");
    place(Command_show_old, 120, 1380, 2775, 495);
    Command_show_current = new QPushButton("Show current position", c);
    Command_show_current->setToolTip("Shows the current video frame");
    Command_show_current->setEnabled(false);
    place(Command_show_current, 3000, 1380, 2775, 495);
    auto trap = [this](const char* place, void (frm_dualentry::*handler)()) {
        return [this, place, handler] { kw::trapped(place, [&] { (this->*handler)(); }); };
    };
    connect(Override, &QPushButton::clicked, this,
            trap("Override_Click of Form frm_dualentry", &frm_dualentry::Override_Click));
    connect(CancelButton, &QPushButton::clicked, this, [this] { Hide(); });
    connect(Command_show_old, &QPushButton::clicked, this,
            trap("Command_show_old_Click of Form frm_dualentry",
                 &frm_dualentry::Command_show_old_Click));
    connect(Command_show_current, &QPushButton::clicked, this,
            trap("Command_show_current_Click of Form frm_dualentry",
                 &frm_dualentry::Command_show_current_Click));
    Caption("Kelpwave/Marathon Duplicate entry");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(platform::twips_to_px(6000), platform::twips_to_px(2100));
}

void frm_dualentry::Form_Load() {
    if (!g_Exiting && marathon_wanted()) Remove_Close_Menu(*this);
}

void frm_dualentry::Form_QueryUnload(int&, int) {
    if (!g_Exiting) Open_Current();
}

namespace {

void show_field_of(const std::string& file, int32_t field) {
    if (file.empty()) return;
    Frm_vazad_2* v = kw::viewer::replay_window_if_loaded();
    if (!v) {
        if (!FileExists(file)) {
            MsgBox("File does not exist!\r\n" + file);
            return;
        }
        if (obj_QX3_Player) obj_QX3_Player->Open_File(file, 0);
        return;
    }
    // Opened by the replay window, the slider takes this recording's range: else the
    // field would be clamped to the range of the one shown before. A file it refuses (one
    // gone meanwhile) leaves the recording on screen: an override then still stores what
    // is shown.
    v->Handle_Open_File(file);
    if (v->current_file() != file) return;
    v->Slider_play->setValue(field);
    v->Slider_play_Scroll();
}

}  // namespace

void frm_dualentry::Command_show_old_Click() {
    Command_show_old->setEnabled(false);
    Command_show_current->setEnabled(true);
    Frm_Kelpwave_Marathon_settime& st = platform::form<Frm_Kelpwave_Marathon_settime>();
    st.Current_Video_File = obj_QX3_Player ? obj_QX3_Player->File_name() : std::string();
    st.Current_Video_Frame = std::atoi(field_number_label().c_str());
    show_field_of(st.Previous_Video_File, st.Previous_Video_Frame);
}

void frm_dualentry::Command_show_current_Click() {
    Command_show_old->setEnabled(true);
    Command_show_current->setEnabled(false);
    Open_Current();
}

void frm_dualentry::Open_Current() {
    if (g_Exiting) return;
    Frm_Kelpwave_Marathon_settime* st = kw::marathon::settime_window_if_loaded();
    // Nothing was left to come back to before "Show earlier entry" was pressed.
    if (!st || st->Current_Video_File.empty()) return;
    show_field_of(st->Current_Video_File, st->Current_Video_Frame);
}

void frm_dualentry::Override_Click() {
    // The dialog goes in every case, so that Set time does not stay waiting for it.
    struct HideAtEnd {
        frm_dualentry* d;
        ~HideAtEnd() { d->Hide(); }
    } hide_at_end{this};
    Frm_Kelpwave_Marathon_settime& st = platform::form<Frm_Kelpwave_Marathon_settime>();
    // The earlier entry's recording failed to open: no recording is on screen, and an entry
    // without one would no longer count as a duplicate.
    if (!obj_QX3_Player || !obj_QX3_Player->File_open()) {
        MsgBox("No file open!");
        return;
    }
    // Stored as a new entry stores it, without the label's leading blank. Not on disk,
    // the earlier entry stays, in the file and in the document alike.
    std::string why;
    const std::string start = trim_left(st.shown_heat().start);
    if (st.Result_XML.Override_Competitor_Node(
            st.shown_heat().id, st.competitor(), st.elapsed(), "", "",
            obj_QX3_Player ? obj_QX3_Player->File_name() : std::string(), field_number_label(),
            &why, &start))
        MsgBox("New result saved");
    else if (!why.empty())
        MsgBox("The earlier entry of competitor " + st.competitor() + " stays: the results file " +
                   st.Temp_Result_File + " could not be written (" + why + ").",
               platform::dialogs::vbExclamation);
}
