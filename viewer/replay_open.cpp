// Opening and closing recordings in the replay window.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/step_job.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "header/xml_header.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "race/field_time.h"
#include "race/lane_results.h"
#include "race/lane_setup.h"
#include "race/overlay.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "viewer/auto_detect_window.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace keys = kw::settings;
using platform::dialogs::MsgBox;

namespace {

// Field numbers are 16-bit: two fields a frame.
constexpr int32_t kMaxFrames = 16383;

cls_VideoFile_handler& player() {
    if (!obj_QX3_Player) obj_QX3_Player = std::make_shared<cls_VideoFile_handler>();
    return *obj_QX3_Player;
}

enum class Identification { ours, other_product, unread };

// What the header block of a file says it is. A file that cannot be read, or holds
// nothing, is left to the recording reader, which tells why.
Identification header_identification(const std::string& path) {
    // Only a regular file is opened: a named pipe would wait for a writer.
    if (!FileExists(path)) return Identification::unread;
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Identification::unread;
    std::vector<uint8_t> block(kw::qx3::kHeaderBlockSize);
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    if (got == 0) return Identification::unread;
    kw::qx3::HeaderBlock parsed;
    std::string_view text;
    if (kw::qx3::parse_header_block(block.data(), got, parsed)) {
        text = parsed.text;
    } else if (got > kw::qx3::kTextOffset) {
        // A damaged length field or a cut-off block: the text area up to its first zero.
        const auto* area = reinterpret_cast<const char*>(block.data()) + kw::qx3::kTextOffset;
        const size_t room = std::min(got - kw::qx3::kTextOffset, kw::qx3::kTextAreaSize);
        text = std::string_view(area, ::strnlen(area, room));
    }
    if (Cls_XML_header::names_Kelpwave(text)) return Identification::ours;
    // A whole header document of another product is that product's. A header that
    // cannot be read (zeroed by a crash, cut, overwritten) says nothing: whole records
    // of our layout make the file one of ours, shown from its records.
    if (Cls_XML_header::is_document(text)) return Identification::other_product;
    const auto length = static_cast<int64_t>(std::filesystem::file_size(path, ec));
    const auto read_at = [&](int64_t offset, uint8_t* into, size_t size) -> size_t {
        in.clear();
        in.seekg(offset);
        in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
        return static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    };
    // The tags of our header block, or the start of a record of ours after it (cut short
    // before it was whole), make it ours too: its header is damaged.
    const size_t end_tag = kw::qx3::kHeaderBlockSize - 4;
    uint8_t record_tag[4] = {};
    if ((got >= 4 && std::memcmp(block.data(), "QXZ3", 4) == 0) ||
        (got == block.size() && std::memcmp(block.data() + end_tag, "QXZX", 4) == 0) ||
        (read_at(static_cast<int64_t>(kw::qx3::kHeaderBlockSize), record_tag, 4) == 4 &&
         std::memcmp(record_tag, "RGBS", 4) == 0))
        return Identification::ours;
    return !ec && kw::qx3::records_own_length(read_at, length) > 0 ? Identification::ours
                                                                   : Identification::other_product;
}

// Why a file object's open recording is not one to show here: the message (empty where
// the reader said it as it opened); nullopt when it is.
std::optional<std::string> refusal_of(cls_VideoFile_handler& f, const std::string& path) {
    // A damaged header was read from the records of our own format: its frames are shown.
    // A header naming this product without holding its section is not one either.
    if ((!f.is_Kelpwave() || !f.holds_kelpwave_section()) && !f.header_damaged())
        return std::string("Not a valid kelpWave file!");
    if (f.Num_Frames() > kMaxFrames)
        return path + "\r\nToo many video frames in this file! At most " +
               std::to_string(kMaxFrames) + " can be shown.";
    // A damaged header without a whole frame was said so as it opened.
    if (f.Num_Frames() == 0)
        return f.header_damaged() ? std::string() : path + "\r\nNo video frames in this file!";
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> Frm_vazad_2::Open_Refused(const std::string& path) {
    if (!FileExists(path)) {
        // A pipe or a device would block the open: it is named, not opened.
        const std::string kind = kw::not_a_file_kind(path);
        return std::vector<std::string>{kind.empty()
                                            ? "File does not exist!\r\n" + path
                                            : path + "\r\nis " + kind + ", not a recording file!"};
    }
    if (header_identification(path) == Identification::other_product)
        return std::vector<std::string>{"Not a valid kelpWave file!"};
    // Read as the open reads it, on an object of its own: what the reader says is kept
    // until the verdict, and said only when the file is refused (an open says it again).
    cls_VideoFile_handler check;
    check.ID_string("Open_check");
    check.File_name(path);
    std::optional<std::string> why;
    std::vector<std::string> said;
    {
        platform::dialogs::HeldMessages held;
        const bool opened = check.Open_RGB_File();
        said = held.take();
        // Not opened: the reader said why, or the error report did.
        why = opened && check.File_open() ? refusal_of(check, path) : std::string();
    }
    check.Close_File();
    if (!why) return std::nullopt;
    if (!why->empty()) said.push_back(*why);
    return said;
}

void Frm_vazad_2::Tell_Open_Refused(const std::vector<std::string>& said) {
    // As after an open: Ctrl held at the redraws of the command that asked (Ctrl+Finish,
    // Ctrl+L) is no stepping, and the judge's next arrow moves one field.
    Slider_play->setSingleStep(1);
    // The boxes let events through: a window unloaded meanwhile (the program ending) is
    // touched no more, and an open begun meanwhile is not this refusal's to draw over. A
    // window not shown yet (the command line, before Go!) says it at its show.
    const kw::WaitGuard guard(this);
    for (const std::string& message : said) {
        MsgBox(message);
        if (!guard.holds()) return;
    }
    if (file_open()) return;
    what_to_do_ = kWhatToDo;
    if (isVisible()) show_what_to_do();
}

void Frm_vazad_2::show_what_to_do() {
    if (what_to_do_.empty()) return;
    Picture_large->Picture(QImage());
    Picture_large->Cls();
    Picture_large->grow_to_box();
    QPainter p(&Picture_large->image());
    QFont font("Microsoft Sans Serif");
    font.setPointSize(12);
    p.setFont(font);
    p.setPen(QColor(0, 0, 128));
    const QRect room = Picture_large->image().rect().adjusted(10, 20, -10, -10);
    p.drawText(room, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
               QString::fromStdString(what_to_do_));
    p.end();
    Picture_large->Refresh();
}

void Frm_vazad_2::Handle_Open_File(const std::string& filename) {
    Trace_String("*Handle_Open_File, filename = " + filename);
    player();  // the shared object the other windows read, also after a refusal
    std::string file = filename;
    if (file.empty()) {
        // Before the first open: the capture folder, else the data folder.
        std::string start = keys::read(keys::last_dir);
        if (start == "N/A") start = kw::settings::start_folder();
        // The dialog lets events through: a window closed meanwhile opens nothing.
        const kw::WaitGuard guard(this);
        file = platform::dialogs::open_file("Open", start, "Kelpwave Files (*.qx3)|*.qx3");
        if (!guard.holds()) return;
        Trace_String("*FK2 CommonDialog, filename = " + file);
        // Cancelled: the recording shown stays.
        if (file.empty()) {
            Tell_Open_Refused({});
            return;
        }
    }
    // Judged before anything closes: a refused open leaves the heat shown as it was.
    std::optional<std::vector<std::string>> refused;
    try {
        refused = Open_Refused(file);
        if (FileExists(file)) keys::write(keys::last_dir, ParsePath(file, 16, true));
    } catch (...) {
        kw::report_or_rethrow("Handle_Open_File of Form frm_vazad_2");
        return;
    }
    if (refused) {
        Tell_Open_Refused(*refused);
        return;
    }
    std::exception_ptr failure;
    try {
        Close_File();
        Picture_large->Picture(QImage());
        Picture_large->Cls();
        kw::judging::Clear_Results();
        Picture_large->Refresh();
        m_Current_File = file;
        // The message boxes of the open let events through: a window unloaded meanwhile,
        // or one that began another open, touches nothing more of this one.
        const kw::WaitGuard guard(this);
        const auto still_mine = [&](uint64_t opens) {
            return guard.holds() && opens_begun_ == opens;
        };
        const uint64_t opens = opens_begun_ + 1;  // the one Open_multi_file begins
        Open_multi_file(m_Current_File);
        if (!still_mine(opens)) return;
        cls_VideoFile_handler& f = player();
        if (!f.File_open()) {
            // Changed on disk since it was judged: refused (and said) as it opened.
            m_Current_File.clear();
            Update_Form_Caption();
            Tell_Open_Refused({});
            return;
        }
        what_to_do_.clear();

        g_Run_Mode = 10;
        // A header without lanes keeps the count drawn so far: the settings' markers shown
        // after the recording closes are drawn by it.
        if (const int16_t lanes = f.Lane_count(); lanes > 0) g_Lanes_Drawn = lanes;
        g_File_Marathon_Mode = f.Marathon_mode() == "y";
        // A damaged header has no lanes of its own: the settings file's stay.
        if (!g_File_Marathon_Mode && !f.header_damaged())
            kw::judging::Load_Lanes_from_File(f);
        else
            Chk_Show_lanemarks->setChecked(false);

        m_Delta_Reference_mill = 0;
        Set_Focus();
        Rotated_Layout = f.RGB_Rotated();

        Chk_Show_Goalline->setChecked(f.Show_goalline());
        Chk_Flip_Lanemarks->setChecked(f.Lanes_flipped());
        Chk_Show_lanemarks->setChecked(f.Lanes_Visible());
        g_Show_Goalline = Chk_Show_Goalline->isChecked();
        g_Show_Lanes = Chk_Show_lanemarks->isChecked();

        // Without its header the heat's ID and start are unknown: nothing is made up.
        const bool heat_known = !f.header_damaged();
        Label_heatID->setText(heat_known ? QString::fromStdString(f.heat_id(1)) : QString());
        Label_heatID->setToolTip(QString::fromStdString(m_Current_File));
        const int32_t start_local = f.Start_local_Mill_Time(1);
        Label_start_time->setText(
            heat_known ? QString::fromStdString(kw::viewer::start_time_text(start_local))
                       : QString());
        Frm_results& results = platform::form<Frm_results>();
        results.orig_Start_Local_Time = start_local;

        if (!g_File_Marathon_Mode) {
            kw::judging::Complete_Result_Array(*this);
            results.Display_Original_Start_Time();
            Set_Captions();
        }
        kw::judging::Clear_Graphics();
        kw::judging::New_Graphics(*this);

        set_slider(1);
        Slider_play_Scroll();
        results.GoTo_Field(0);
        // Ctrl held at these redraws is the command's that opened the recording (Ctrl+Finish),
        // no stepping: the judge's first arrow moves one field.
        Slider_play->setSingleStep(1);
        Lbl_delta_time_Click();

        if (item_use_size->isChecked()) {
            const std::string pos = keys::read(keys::lastformpos);
            if (pos != "N/A") {
                const QStringList parts = QString::fromStdString(pos).split(',');
                if (parts.size() >= 3) {
                    bool ok_t = false, ok_l = false, ok_h = false;
                    const double t = parts[0].toDouble(&ok_t);
                    const double l = parts[1].toDouble(&ok_l);
                    const double h = parts[2].toDouble(&ok_h);
                    if (ok_t && ok_l && ok_h) {
                        Top(static_cast<int>(std::floor(t)));
                        Left(static_cast<int>(std::floor(l)));
                        Height(static_cast<int>(std::floor(h)));
                    }
                }
            }
        }
        kw::judging::Initialize_Obj_Line(*this);
        // The judge's stored size is kept, within the screen; the layout follows it.
        if (item_use_size->isChecked()) Do_Resize();
        if (g_Marathon_Mode && platform::forms::IsLoaded("Frm_results"))
            platform::form<Frm_results>().Hide();
        if (g_File_Marathon_Mode && !g_Marathon_Mode) {
            // No lanes to judge: an empty results window and lane keys doing nothing would
            // leave the judge guessing. The fields step as in any recording.
            if (platform::forms::IsLoaded("Frm_results")) platform::form<Frm_results>().Hide();
            results_away_for_marathon_file_ = true;
            MsgBox(m_Current_File +
                   "\r\nis a marathon recording: it has no lanes to judge, and its finish "
                   "times are not set here.\r\nTo set them, choose \"Marathon\" in the "
                   "settings (\"Change parameters\") and start Kelpwave again.");
        } else if (std::exchange(results_away_for_marathon_file_, false)) {
            Dock_Results();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) return;
    // A failed open leaves nothing half open: no file, no range or picture of the
    // recording shown before.
    try {
        Close_File();  // lane results, markers and goal line back to the settings file's
    } catch (...) {
    }
    if (obj_QX3_Player) {
        try {
            obj_QX3_Player->Close_File();
        } catch (...) {
        }
        obj_QX3_Player->File_name("");
    }
    m_Current_File.clear();
    set_slider(1);
    Slider_play->setMaximum(1);
    Lbl_Frame_size->setText("");
    Lbl_filesize->setText("");
    Label_heatID->setText("");
    Label_heatID->setToolTip("");
    Label_start_time->setText("");
    Picture_large->Cls();
    Picture_large->Refresh();
    kw::judging::Clear_Graphics();
    Update_Form_Caption();
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        kw::report_or_rethrow("Handle_Open_File of Form frm_vazad_2");
    }
}

void Frm_vazad_2::Open_multi_file(const std::string& filename) {
    const uint64_t opens = ++opens_begun_;
    if (filename.empty()) return;
    cls_VideoFile_handler& f = player();
    f.Close_File();
    g_File_Goalline_X1 = g_File_Goalline_Y1 = g_File_Goalline_X2 = g_File_Goalline_Y2 = 0;
    // The product test reads the header's identification first: a recording of another
    // product is refused with a message in every mode, while any failure reading one of
    // ours is a fault of that file and reported (or rethrown in a development run).
    if (header_identification(filename) == Identification::other_product) {
        f.File_name("");
        MsgBox("Not a valid kelpWave file!");
        return;
    }
    f.Set_Screen_HDC(&hDC());
    f.File_name(filename);
    // A refused open may leave another's file open on the object (a capture started while
    // its message was shown): that file is not this one's to check or close. Nor is it
    // when the window was unloaded or began another open during a message of the open.
    const kw::WaitGuard guard(this);
    kw::judging::Set_Shown_Frame_Size({});  // until this recording's size is known
    const bool opened = f.Open_RGB_File();
    if (!guard.holds() || opens_begun_ != opens) return;
    if (!opened || !f.File_open()) return;
    if (const auto why = refusal_of(f, filename)) {
        f.Close_File();
        f.File_name("");
        if (!why->empty()) MsgBox(*why);
        return;
    }
    // Damaged records under a whole header are said once; their fields take no finish.
    // A read-only open has said its damage and takes no finish anywhere.
    if (const int32_t bad = f.Scan_Records(); bad > 0 && f.header_editable()) {
        MsgBox(filename + "\r\n" + std::to_string(bad) + " of the " +
               std::to_string(f.Num_Frames()) +
               " frame records of this recording are damaged (their sizes, their picture or "
               "their capture time): no finish is set on their fields.");
        if (!guard.holds() || opens_begun_ != opens || !f.File_open()) return;
    }
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    f.Get_Goalline(x1, y1, x2, y2);
    if (x1 > 0 && y1 > 0) {
        g_File_Goalline_X1 = x1;
        g_File_Goalline_Y1 = y1;
        g_File_Goalline_X2 = x2;
        g_File_Goalline_Y2 = y2;
    }
    g_Recording_Frame_Width = f.Width();
    g_Recording_Frame_Height = f.Height();
    const bool rotated = f.RGB_Rotated();
    g_Display_Crop_Width = rotated ? f.Height() : f.Width();
    g_Display_Crop_Height = rotated ? f.Width() : f.Height();
    // The shown geometry's one hand-over: the display crop is the settings' too.
    kw::judging::Set_Shown_Frame_Size(QSize(g_Display_Crop_Width, g_Display_Crop_Height));
    kw::judging::Create_obj_Graphics();

    Slider_play->setMinimum(1);
    Set_Picture_Size();
    const int32_t fields = f.QX3_Num_fields();
    setting_slider_ = true;
    Slider_play->setMaximum(std::max<int32_t>(1, f.Num_fields() > 1 ? fields : 1));
    Slider_play->setValue(1);
    setting_slider_ = false;

    Lbl_Frame_size->setText(QString::fromStdString(
        kw::viewer::frame_size_text(g_Display_Crop_Width, g_Display_Crop_Height, rotated)));
    Set_Focus();
    Update_Form_Caption();
    // The label only shows the count: the loader has judged the header already.
    int16_t segments = 0;
    try {
        segments = f.Segments_Num();
    } catch (const platform::VbError&) {
        segments = 0;
    }
    Lbl_filesize->setText(
        QString::fromStdString(kw::viewer::file_size_text(segments, f.File_size())));
}

void Frm_vazad_2::Close_File() {
    if (!file_open()) return;
    obj_QX3_Player->Close_File();
    obj_QX3_Player->File_name("");
    set_slider(Slider_play->minimum());
    m_Current_File.clear();
    Update_Form_Caption();
    kw::judging::Clear_Result_Array();
    Set_Captions();
    kw::judging::Load_Lane_Setup();
    kw::judging::auto_detect_clear_labels();
    // Nothing of the closed heat is named as if it were shown; the sizes and times keep
    // their values until the next open.
    Label_heatID->setText("");
    Label_heatID->setToolTip("");
    Lbl_frameno->setText("");
    shown_field_.reset();
}

void Frm_vazad_2::item_close_Click() {
    Close_File();
    Frm_results& results = platform::form<Frm_results>();
    results.Clear_Results();
    results.Clear_Heat_Data();
    Update_Form_Caption();
    Picture_large->Cls();
    Picture_large->Picture(QImage());
    Picture_large->Refresh();
    // Nothing open now: the picture says what to do.
    what_to_do_ = kWhatToDo;
    if (isVisible()) show_what_to_do();
}

void Frm_vazad_2::Clear_File_Data() {
    Picture_large->Picture(QImage());
    Picture_large->Refresh();
    for (QLabel* l : {Lbl_Frame_size, Lbl_filesize, lbl_elapsed_time, Lbl_delta_time, Lbl_frameno})
        l->setText("");
    shown_field_.reset();
}

void Frm_vazad_2::item_open_Click() {
    Trace_String("*FK2 item_open_click");
    Handle_Open_File("");
}

void Frm_vazad_2::item_open_last_Click() {
    Trace_String("*FK2 item_open_last_Click");
    if (g_Last_Captured_File != "N/A" && !g_Last_Captured_File.empty())
        Handle_Open_File(g_Last_Captured_File);
    else
        Tell_Open_Refused({"Sorry, no last capture info stored!"});
}

void Frm_vazad_2::Open_last_File() {
    Trace_String("*Open_last_File");
    if (!g_Last_Captured_File.empty() && FileExists(g_Last_Captured_File)) {
        if (Get_File_Size(g_Last_Captured_File) >= 1048576)
            Handle_Open_File(g_Last_Captured_File);
        else
            Tell_Open_Refused({"Empty file!"});
    } else {
        Tell_Open_Refused({"No last file known!"});
    }
}

void Frm_vazad_2::item_Open_Newest_Click(int index) {
    if (index < 0 || index > 3) return;
    const std::string caption = item_Open_Newest[index]->text().toStdString();
    if (caption.empty() || caption == "-") return;
    // The folder the submenu was filled from.
    const std::string folder = m_Recent_Folder;
    Handle_Open_File((std::filesystem::path(folder) / caption).string());
}

void Frm_vazad_2::Start_Association() {
    std::string path = kw::viewer::command_line_path(Command_Line);
    // A name typed in a shell may be relative to its folder; opening keeps the folder.
    std::error_code ec;
    if (!path.empty()) {
        const auto full = std::filesystem::absolute(path, ec);
        if (!ec) path = full.string();
    }
    if (path.empty()) return;
    // A missing or refused one is said as any open's, and the window says what to do.
    Handle_Open_File(path);
}
