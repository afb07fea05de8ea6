#pragma once
// The settings window: crop presets and the custom crop, sprint or marathon mode, the
// initial JPEG quality and the video source. Every choice is written to the settings
// file at once; a crop choice also goes to the crop globals and the capture object.
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cstdint>
#include <string>

#include "platform/form.h"

namespace kw {

// The camera's picture, which every crop must fit in the camera's own orientation.
inline constexpr int kCameraWidth = 1920;
inline constexpr int kCameraHeight = 1080;

// A crop as the operator names it ("W*H"): the picture shown upright. A crop taller
// than the camera's picture needs the camera turned by 90 degrees; the camera then
// delivers it on its side.
struct CropSize {
    int16_t width = 0;
    int16_t height = 0;
    bool rotated() const { return height > kCameraHeight; }
    int16_t capture_width() const { return rotated() ? height : width; }
    int16_t capture_height() const { return rotated() ? width : height; }
};

// Reads "W*H" (blanks around the numbers allowed). False, with the reason in why, when
// it is not two whole numbers above 0 or the crop does not fit the camera's picture.
bool parse_crop(const std::string& caption, CropSize& crop, std::string& why);

// Asks the operator for a custom crop, starting from current, and saves it as the
// custom crop. Returns the accepted caption; empty when cancelled (the custom crop the
// operator had stays) or refused with a message saying why.
std::string ask_custom_crop(const std::string& current);

// The parameter text of the start window: crop, rotation note and mode, each line
// ended by CR LF.
std::string saved_settings_text(const std::string& crop_caption, bool rotated,
                                const std::string& mode);

}  // namespace kw

class Form_Kelpwave_settings : public platform::Form {
  public:
    Form_Kelpwave_settings();

    // Applies a crop preset to the crop globals and the capture object; a caption that
    // is no usable crop is refused with a message and changes nothing.
    void Set_My_Crop(const std::string& caption);
    // The capture window's rotate switch for its next crop set-up.
    void Set_Capture_Rotated(bool rotated);
    // Loads the saved crop, custom crop, mode and quality into the window and applies them.
    void Load_Kelpwave_Settings();
    // "Cropping: ..." CR LF "Operating mode = ..." CR LF.
    std::string Get_Saved_Settings() const;

    void Command_custom_Click();
    void Command_select_video_Click();
    void Command_settings_Close_Click();
    void Command_what1_Click();
    void What2_Click();
    void item_load_settings_Click();
    void item_option_click_Click();
    void Option_crop_Click(int16_t index);
    void Option_mode_Click(int16_t index);
    void Option_quality_Click(int16_t index);

    int16_t loaded_crop_index() const { return loaded_crop_index_; }
    const std::string& loaded_operating_mode() const { return loaded_mode_; }

    QGroupBox* Frame_Crop;
    QGroupBox* Frame_vertical_crops;
    QGroupBox* Frame_horizontal_crops;
    QGroupBox* Frame_Custom_Crop;
    std::array<QRadioButton*, 8> Option_crop{};
    QPushButton* Command_custom;
    QPushButton* What2;
    QLabel* Label_ROTATED;
    QGroupBox* Frame_op_MODE;
    std::array<QRadioButton*, 2> Option_mode{};
    QGroupBox* Frame_initial_quality;
    std::array<QRadioButton*, 4> Option_quality{};
    QPushButton* Command_what1;
    QPushButton* Command_select_video;
    QPushButton* Command_settings_Close;
    QMenu* menu_form;
    QMenu* menu_debug;
    QAction* item_load_settings;
    QAction* item_option_click;

  private:
    // Selects the quality option of the saved quality without running its click.
    void show_saved_quality();
    void show_help(const char* resource);

    QButtonGroup* crop_group_;
    QButtonGroup* mode_group_;
    QButtonGroup* quality_group_;
    int16_t loaded_crop_index_ = 0;
    std::string loaded_mode_;
};
