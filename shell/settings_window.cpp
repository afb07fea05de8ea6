/*
 * Turns radio button choices into saved settings and into the globals that the capture side uses.
 * Button captions are the data: a crop or quality caption is the text that gets parsed or saved,
 * and a button's place in its array is its id in the button group. A newly checked button sends
 * idToggled, which runs the matching Option_..._Click. Load_Kelpwave_Settings takes the opposite
 * way, from the saved values to the same click methods, and has to run before Get_Saved_Settings
 * can describe the saved choice. Crop texts pass parse_crop before they reach the globals.
 */
#include "shell/settings_window.h"

#include <QFile>
#include <QMenuBar>
#include <QSignalBlocker>
#include <charconv>

#include "capture/source_selection_window.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/window_font.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "shell/start_window.h"
#include "shell/startup.h"
#include "station/capture_window.h"

namespace dlg = platform::dialogs;
namespace keys = kw::settings;
using platform::place;

namespace kw {
namespace {

// Strips blanks and tabs only; a text of nothing else gives an empty string.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    // For " 440 " the first kept position is 1 and the last is 3, so the length is 3 - 1 + 1 = 3.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A whole decimal number without sign; false for anything else.
bool whole_number(const std::string& text, long& value) {
    // from_chars skips no leading blanks, so they must be gone before the call.
    const std::string t = trim(text);
    if (t.empty()) return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The end check refuses trailing text such as "12x", and ec refuses a number too large for
    // long. from_chars takes a minus sign but no plus sign, so only the minus needs its own test.
    // value may have been changed even when the result is false.
    return ec == std::errc() && end == t.data() + t.size() && t[0] != '-';
}

}  // namespace

std::string ask_custom_crop(const std::string& current) {
    const std::string answer = dlg::InputBox("Enter crop size!", "Custom crop size", current);
    // Cancel keeps the custom crop the operator had.
    if (answer.empty()) return "";
    // Parsed only to check the answer; the caller gets the text, not the numbers.
    CropSize crop;
    std::string why;
    if (!parse_crop(answer, crop, why)) {
        dlg::MsgBox("The crop size \"" + answer + "\" cannot be used: " + why, dlg::vbExclamation);
        return "";
    }
    // Reached only with a usable size, so a refused answer leaves the saved custom crop alone. The
    // text is saved as typed, blanks included.
    keys::write(keys::customcrop, answer);
    return answer;
}

// crop is written only on success and why only on refusal, so a caller's crop keeps its values
// when the text is refused.
bool parse_crop(const std::string& caption, CropSize& crop, std::string& why) {
    // Splits at the first star. A second one, as in "1*2*3", leaves "2*3" for the height, which is
    // no whole number and is refused.
    const auto star = caption.find('*');
    long w = 0, h = 0;
    if (star == std::string::npos || !whole_number(caption.substr(0, star), w) ||
        !whole_number(caption.substr(star + 1), h)) {
        why = "give the width and the height in pixels as W*H, for example 440*1080.";
        return false;
    }
    if (w <= 0 || h <= 0) {
        why = "the width and the height must be above 0.";
        return false;
    }
    // The height alone decides the orientation. 600*1600 is above 1080 and passes as 600 <= 1080
    // and 1600 <= 1920; 1200*1200 is refused, because its width does not fit the turned camera.
    if (h > kCameraHeight) {
        // Turned on its side, the camera's picture is 1080 wide and 1920 high.
        if (h > kCameraWidth || w > kCameraHeight) {
            why =
                "a crop taller than 1080 needs the camera turned on its side, and then it "
                "can be at most 1080 wide and 1920 high.";
            return false;
        }
    } else if (w > kCameraWidth) {
        why = "the camera's picture is 1920 wide and 1080 high.";
        return false;
    }
    // Both numbers are at most 1920 here, so the narrowing to int16_t loses nothing.
    crop.width = static_cast<int16_t>(w);
    crop.height = static_cast<int16_t>(h);
    return true;
}

std::string saved_settings_text(const std::string& crop_caption, bool rotated,
                                const std::string& mode) {
    return "Cropping: " + crop_caption + (rotated ? " (Needs rotated camera!)" : "") + "\r\n" +
           "Operating mode = " + mode + "\r\n";
}

}  // namespace kw

namespace {

// The parent widget owns the button. The caption is also the value that the click methods read
// back.
QRadioButton* option(QWidget* parent, const char* caption, int left, int top) {
    auto* b = new QRadioButton(caption, parent);
    place(b, left, top, 1452, 315);
    return b;
}

// The crop index as saved: 0 to 7, else -1.
int16_t crop_index_of(const std::string& text) {
    // Text that vb_cint throws on and numbers outside the range, such as "8", both end as -1, so
    // the caller has one case to handle.
    try {
        const int16_t i = kw::vb_cint(text);
        return i >= 0 && i <= 7 ? i : -1;
    } catch (...) {
        return -1;
    }
}

}  // namespace

Form_Kelpwave_settings::Form_Kelpwave_settings() : Form("Form_Kelpwave_settings") {
    Caption("Kelpwave settings");
    setFont(kw::window_font("MS Sans Serif", 8.25, false));
    QWidget* c = &client();

    Frame_Crop = new QGroupBox("Video Cropping", c);
    Frame_Crop->setFont(kw::window_font("Microsoft Sans Serif", 9, true));
    place(Frame_Crop, 0, 0, 3972, 4452);

    const QFont frame_font = kw::window_font("Microsoft Sans Serif", 10.5, true);
    const QFont option_font = kw::window_font("Microsoft Sans Serif", 9, false);
    Frame_vertical_crops = new QGroupBox("\"Portrait\"", Frame_Crop);
    Frame_vertical_crops->setFont(frame_font);
    place(Frame_vertical_crops, 120, 360, 1692, 2412);
    // The order is part of the settings format: the saved crop choice is the index, and the
    // fallback index 2 relies on "440*1080" standing third. The landscape presets continue with 5
    // and 6, and the custom crop is 7.
    const char* portrait[] = {"332*756", "332*880", "440*1080", "400*1400", "600*1600"};
    for (int i = 0; i < 5; ++i)
        Option_crop[i] = option(Frame_vertical_crops, portrait[i], 120, 360 + i * 400);

    Frame_horizontal_crops = new QGroupBox("\"Landscape\"", Frame_Crop);
    Frame_horizontal_crops->setFont(frame_font);
    place(Frame_horizontal_crops, 2040, 360, 1692, 1332);
    Option_crop[5] = option(Frame_horizontal_crops, "756*332", 120, 360);
    Option_crop[6] = option(Frame_horizontal_crops, "1080*440", 120, 760);

    Frame_Custom_Crop = new QGroupBox("Custom", Frame_Crop);
    Frame_Custom_Crop->setFont(frame_font);
    place(Frame_Custom_Crop, 2040, 1680, 1692, 1332);
    // A placeholder caption until Load_Kelpwave_Settings puts the saved custom crop here.
    Option_crop[7] = option(Frame_Custom_Crop, "440*1080", 120, 360);
    Option_crop[7]->setStyleSheet("color: rgb(192, 0, 192);");
    Command_custom = new QPushButton("Enter custom crop", Frame_Custom_Crop);
    place(Command_custom, 120, 780, 1452, 420);
    // Needs all eight entries filled, since the array starts with null pointers.
    for (auto* b : Option_crop) b->setFont(option_font);
    Command_custom->setFont(option_font);

    Label_ROTATED = new QLabel("Needs Rotated camera!", Frame_Crop);
    Label_ROTATED->setFont(kw::window_font("Microsoft Sans Serif", 12, true));
    Label_ROTATED->setStyleSheet("color: rgb(0, 0, 192);");
    Label_ROTATED->setAlignment(Qt::AlignCenter);
    Label_ROTATED->setWordWrap(true);
    place(Label_ROTATED, 120, 2880, 1692, 780);
    Label_ROTATED->hide();

    What2 = new QPushButton("What is this?", Frame_Crop);
    What2->setFont(option_font);
    place(What2, 2040, 3120, 1692, 420);

    Frame_op_MODE = new QGroupBox("Operating mode", c);
    Frame_op_MODE->setFont(kw::window_font("Microsoft Sans Serif", 9, true));
    place(Frame_op_MODE, 4200, 0, 2172, 1212);
    Option_mode[0] = option(Frame_op_MODE, "Sprint", 240, 360);
    Option_mode[1] = option(Frame_op_MODE, "Marathon", 240, 720);
    // Checked before the groups are connected, so this default and the quality default below run
    // no click and overwrite no saved setting.
    Option_mode[0]->setChecked(true);

    Frame_initial_quality = new QGroupBox("Initial JPG quality", c);
    Frame_initial_quality->setFont(kw::window_font("Microsoft Sans Serif", 9, true));
    place(Frame_initial_quality, 4200, 1320, 2172, 2412);
    const char* qualities[] = {"70", "80", "85", "90"};
    for (int i = 0; i < 4; ++i)
        Option_quality[i] = option(Frame_initial_quality, qualities[i], 240, 360 + i * 360);
    Option_quality[1]->setChecked(true);
    Command_what1 = new QPushButton("What is this?", Frame_initial_quality);
    Command_what1->setFont(option_font);
    place(Command_what1, 240, 1920, 1692, 372);
    for (auto* b : Option_mode) b->setFont(option_font);
    for (auto* b : Option_quality) b->setFont(option_font);

    Command_select_video = new QPushButton("Select Video Source", c);
    Command_select_video->setFont(kw::window_font("Microsoft Sans Serif", 10.5, true));
    place(Command_select_video, 4320, 3840, 1692, 612);

    Command_settings_Close = new QPushButton("Close", c);
    Command_settings_Close->setFont(kw::window_font("Microsoft Sans Serif", 13.5, true));
    place(Command_settings_Close, 960, 4680, 2292, 612);

    menu_form = menuBar()->addMenu("Form");
    menu_debug = menuBar()->addMenu("Debug");
    item_load_settings = menu_debug->addAction("Load settings");
    item_option_click = menu_debug->addAction("Option_click");

    // The option groups lie in several frames; the groups keep one choice each.
    crop_group_ = new QButtonGroup(this);
    // The id equals the array index, which the click methods use to find the button again.
    for (int i = 0; i < 8; ++i) crop_group_->addButton(Option_crop[i], i);
    mode_group_ = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) mode_group_->addButton(Option_mode[i], i);
    quality_group_ = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) quality_group_->addButton(Option_quality[i], i);

    // An option's click runs when it becomes selected, by the operator or from code.
    connect(crop_group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // A change of choice toggles two buttons, the old one off and the new one on; only the
        // second counts as a click.
        if (on) Option_crop_Click(static_cast<int16_t>(id));
    });
    connect(mode_group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) Option_mode_Click(static_cast<int16_t>(id));
    });
    connect(quality_group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) Option_quality_Click(static_cast<int16_t>(id));
    });
    connect(Command_custom, &QPushButton::clicked, this, [this] { Command_custom_Click(); });
    connect(What2, &QPushButton::clicked, this, [this] { What2_Click(); });
    connect(Command_what1, &QPushButton::clicked, this, [this] { Command_what1_Click(); });
    connect(Command_select_video, &QPushButton::clicked, this,
            [this] { Command_select_video_Click(); });
    connect(Command_settings_Close, &QPushButton::clicked, this,
            [this] { Command_settings_Close_Click(); });
    connect(item_load_settings, &QAction::triggered, this, [this] { item_load_settings_Click(); });
    connect(item_option_click, &QAction::triggered, this, [this] { item_option_click_Click(); });

    // Has to follow the creation of the push buttons, because it finds them among the existing
    // children.
    for (auto* b : findChildren<QPushButton*>()) kw::wrap_caption(b);
    // The menu bar's height is added on top, so it takes nothing from the height meant for the
    // frames.
    resize(platform::twips_to_px(6615),
           platform::twips_to_px(5550) + menuBar()->sizeHint().height());
}

// The caption is parsed before any global is touched, and the throw leaves the block at once, so a
// refused crop cannot leave a mix of old and new values.
void Form_Kelpwave_settings::Set_My_Crop(const std::string& caption) {
    kw::trapped("Set_My_Crop of Form Form_Kelpwave_Full_Startup", [&] {
        kw::CropSize crop;
        std::string why;
        // The crop in use stays.
        if (!kw::parse_crop(caption, crop, why))
            throw platform::VbError(13, "Set_My_Crop",
                                    "The crop size \"" + caption + "\" cannot be used: " + why);
        g_Capture_Rotated = crop.rotated();
        Label_ROTATED->setVisible(crop.rotated());
        // The capture size is as the camera delivers it, the display size as the operator sees it.
        // For 600*1600 the capture is 1600 wide and 600 high and the display 600 by 1600; for
        // 440*1080 both are the same.
        g_Capture_Crop_Width = crop.capture_width();
        g_Capture_Crop_Height = crop.capture_height();
        g_Display_Crop_Width = crop.width;
        g_Display_Crop_Height = crop.height;
        auto& capture = platform::form<Form_capture_multi_file>();
        capture.Set_Capture_Rotate(crop.rotated());
        capture.Set_OBJ_Capture_Crop();
    });
}

// Leaves g_Capture_Rotated and the rotation label alone, so Option_crop_Click can reset the switch
// while the note about the turned camera stays.
void Form_Kelpwave_settings::Set_Capture_Rotated(bool rotated) {
    platform::form<Form_capture_multi_file>().Set_Capture_Rotate(rotated);
}

void Form_Kelpwave_settings::Option_crop_Click(int16_t index) {
    kw::trapped("Option_crop_Click of Form Form_Kelpwave_Full_Startup", [&] {
        // Leaves only the lambda, which is the whole body here.
        if (index < 0 || index > 7) return;
        {
            const QSignalBlocker block(crop_group_);
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted for the loop and restored after it.
            crop_group_->setExclusive(false);
            for (int i = 0; i < 8; ++i)
                if (i != index) Option_crop[i]->setChecked(false);
            crop_group_->setExclusive(true);
        }
        Write_Ini_Value("Settings", "cropsizeindex", std::to_string(index), g_Ini_file_path);
        // Works from the caption, so index 7 applies whatever custom size the button shows at this
        // moment.
        Set_My_Crop(Option_crop[index]->text().toStdString());
        // The capture object is set up upright; the turn is done for display only.
        Set_Capture_Rotated(false);
    });
}

void Form_Kelpwave_settings::Option_mode_Click(int16_t index) {
    // Guards the array access below, as the method can also be called directly.
    if (index < 0 || index > 1) return;
    const std::string caption = Option_mode[index]->text().toStdString();
    keys::write(keys::operatingmode, caption);
    g_Marathon_Mode = caption == "Marathon";
}

void Form_Kelpwave_settings::Option_quality_Click(int16_t index) {
    if (index < 0 || index > 3) return;
    keys::write(keys::initial_q, Option_quality[index]->text().toStdString());
    Load_Quality_Setting();
}

// Looks for the saved quality first and for the one in use second; the first match stays. With
// "75" saved and 85 in use, no caption equals "75", so "85" at index 2 is selected.
void Form_Kelpwave_settings::show_saved_quality() {
    const std::string saved = keys::read(keys::initial_q);
    const std::string in_use = std::to_string(g_JPG_Quality);
    int found = -1;
    for (const std::string& want : {saved, in_use})
        for (int i = 0; i < 4 && found < 0; ++i)
            if (Option_quality[i]->text().toStdString() == want) found = i;
    // Without the blocker, selecting the quality in use would run Option_quality_Click and write
    // it over the saved value.
    const QSignalBlocker block(quality_group_);
    if (found >= 0) {
        Option_quality[found]->setChecked(true);
        return;
    }
    // Neither value has a button, so none may look chosen; the exclusive group would otherwise
    // keep the old one checked.
    quality_group_->setExclusive(false);
    for (auto* b : Option_quality) b->setChecked(false);
    quality_group_->setExclusive(true);
}

void Form_Kelpwave_settings::Load_Kelpwave_Settings() {
    kw::trapped("Load_Kelpwave_Settings of Form Form_Kelpwave_settings", [&] {
        const std::string custom = keys::read(keys::customcrop);
        // Must come before the crop is applied, because Option_crop_Click(7) reads the size from
        // this caption.
        Option_crop[7]->setText(QString::fromStdString(custom));

        const std::string index_text = keys::read(keys::cropsizeindex);
        int16_t index = crop_index_of(index_text);
        kw::CropSize crop;
        std::string why;
        // A damaged setting falls back to the default preset (which is then saved), so
        // the message is not repeated at every showing of the parameters.
        if (index < 0) {
            dlg::MsgBox("The saved crop choice \"" + index_text +
                            "\" is not valid; the crop 440*1080 is used.",
                        dlg::vbExclamation);
            index = 2;
        } else if (index == 7 && !kw::parse_crop(custom, crop, why)) {
            dlg::MsgBox("The saved custom crop size \"" + custom + "\" cannot be used: " + why +
                            " The crop 440*1080 is used.",
                        dlg::vbExclamation);
            index = 2;
        }
        loaded_crop_index_ = index;
        // Called directly because setChecked sends no signal for a button that is already checked,
        // and the crop must be applied then too. If the button was not checked, the next line runs
        // the click a second time with the same index.
        Option_crop_Click(index);
        if (!Option_crop[index]->isChecked()) Option_crop[index]->setChecked(true);

        loaded_mode_ = keys::read(keys::operatingmode);
        // A saved mode that matches neither caption changes neither the selection nor
        // g_Marathon_Mode, but loaded_mode_ still keeps its text.
        for (int16_t i = 0; i < 2; ++i) {
            if (Option_mode[i]->text().toStdString() != loaded_mode_) continue;
            Option_mode_Click(i);
            if (!Option_mode[i]->isChecked()) Option_mode[i]->setChecked(true);
        }
        show_saved_quality();
    });
}

// The crop index and the mode are those of the last load, so a later choice shows only after
// another load. Before the first load the index is 0 and the mode is empty, which gives "Cropping:
// 332*756" and "Operating mode = ".
std::string Form_Kelpwave_settings::Get_Saved_Settings() const {
    const int16_t i = loaded_crop_index_ >= 0 && loaded_crop_index_ <= 7 ? loaded_crop_index_ : 2;
    // isHidden tells whether the label itself was hidden; isVisible would also be false whenever
    // this window is not showing, and the note would be lost.
    return kw::saved_settings_text(Option_crop[i]->text().toStdString(), !Label_ROTATED->isHidden(),
                                   loaded_mode_);
}

// The caption of option 7 is where this window holds the custom size: it is the starting text of
// the question and what a crop click parses. An empty answer leaves it as it was.
void Form_Kelpwave_settings::Command_custom_Click() {
    const std::string answer = kw::ask_custom_crop(Option_crop[7]->text().toStdString());
    if (!answer.empty()) Option_crop[7]->setText(QString::fromStdString(answer));
}

void Form_Kelpwave_settings::Command_select_video_Click() {
    platform::form<Form_select_Video>().Show();
}

void Form_Kelpwave_settings::Command_settings_Close_Click() {
    platform::form<Form_HDMI_marathon_Startup>().Display_Settings();
    // Hidden, not unloaded, so the buttons keep their state for the next showing.
    Hide();
}

void Form_Kelpwave_settings::show_help(const char* resource) {
    kw::init_start_window_resources();
    QFile file(QString(":/custom/") + resource);
    // A resource that cannot be opened shows no message at all.
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    // The help texts are stored in code page 1252 and converted for the message box. The view
    // carries its size, so the bytes need no closing zero.
    dlg::MsgBox(platform::cp1252::to_utf8(std::string_view(bytes.constData(), bytes.size())));
}

void Form_Kelpwave_settings::Command_what1_Click() {
    show_help("JPGQ");
}

void Form_Kelpwave_settings::What2_Click() {
    show_help("VCROP");
}

void Form_Kelpwave_settings::item_load_settings_Click() {
    Load_Kelpwave_Settings();
}

void Form_Kelpwave_settings::item_option_click_Click() {
    // Runs the Marathon click without checking its button: the setting and g_Marathon_Mode change,
    // the selection shown does not.
    Option_mode_Click(1);
}
