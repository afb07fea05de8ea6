#pragma once
// The first window of the program: its load runs the one-time initialisation; each
// activation zooms one of four start pictures in, fades the title in and shows the
// current parameters, from where the operator changes them or goes on with "Go!".
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "capture/dib_section.h"
#include "platform/form.h"

namespace kw {

// Registers the start pictures and help texts (a static library must do it by hand).
void init_start_window_resources();

// The resource name of start picture n (1 to 4).
const char* start_picture_name(int n);
// Decodes start picture n into the bitmap; false (with the decoder's message) when it
// cannot be read.
bool decode_start_picture(int n, cDIBSection& dib);

}  // namespace kw

class Form_HDMI_marathon_Startup : public platform::Form {
  public:
    Form_HDMI_marathon_Startup();

    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;

    // Clears the picture, decodes a random start picture, zooms it in, fades the title
    // in and shows the parameters.
    void Show_Startup_Pic();
    void ZOOM_IN_PIC();
    void Do_Alpha_Blend(int16_t step);
    // Fills and shows the "Current Parameters:" frame.
    void Display_Settings();
    void Restart_program();
    void Command_Go_Click();
    void Command_Change_Params_Click();
    void menu_form_click();
    void item_exit_Click();
    void item_about_Click();
    void item_zoom_in_Click();
    void item_show_startup_Click();
    void item_marathon_reg_Click();
    void item_picture1_sizes_Click();

    // The five lines of the size report.
    std::string picture1_sizes_text() const;
    // The start picture of the last sequence (1 to 4), 0 before the first.
    int shown_picture() const { return shown_picture_; }
    cDIBSection& obj_dib() { return obj_dib_; }
    // The parameter text as built, with its CR LF line ends.
    const std::string& saved_params_text() const { return saved_params_text_; }

    platform::PictureBox* Picture1;
    platform::PictureBox* Picture_Blend;
    QGroupBox* Frame_save_params;
    QLabel* Label_saved_params;
    QPushButton* Command_Change_Params;
    QPushButton* Command_Go;
    QMenu* menu_form;
    QMenu* menu_help;
    QMenu* menu_debug;
    QAction* item_exit;
    QAction* item_about;
    QAction* item_zoom_in;
    QAction* item_show_startup;
    QAction* item_marathon_reg;
    QAction* item_picture1_sizes;

  private:
    cDIBSection obj_dib_;
    std::string saved_params_text_;
    int shown_picture_ = 0;
    bool in_sequence_ = false;
};
