#pragma once
// The about window: program name and version, build date and program file date, the
// versions of the components the program uses, the product picture and the data
// folder (a click opens it). Do_about fills and shows it; "Ok" hides it.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/form.h"
#include "platform/registry_store.h"

// Fills the about window and shows it (created and loaded on first use).
void Do_about();

class frmAbout : public platform::Form {
  public:
    frmAbout();

    void Form_Load() override;

    // Kept for the callers; the window neither shows nor consults them.
    void Description(const std::string& text) { description_ = text; }
    void Company_Logo(int16_t flag) { company_logo_ = flag; }
    void Product_Logo(int16_t flag) { product_logo_ = flag; }
    const std::string& Description() const { return description_; }

    // Label_userapp shows the folder, which a click on it opens.
    void appdata(const std::string& folder);
    void Display_VexaGraphics();
    void Display_VexaCap();
    void Display_Phidgets();
    // The libraries the program is built on, with their versions.
    void Display_Libraries();
    void Show_sources();
    void Display_Local_IP() {}
    // Starts the system information tool named in the registry, or says there is none.
    void StartSysInfo();
    // One registry value as text (numbers in decimal); false and "" when unreadable.
    static bool GetKeyValue(platform::registry::Root KeyRoot, const std::string& KeyName,
                            const std::string& SubKeyRef, std::string& KeyVal);
    // Named picture resources; a missing one raises.
    void Load_Product_Picture(const std::string& name);
    void Load_Company_Picture(const std::string& name);
    void Set_Position(int left, int top) { Move(left, top); }

    void Label_userapp_Click();
    void Picture_company_Click();
    void Menu_Form_Click();
    void item_print_Click();
    void item_date_formats_Click();
    void item_video_sources_Click();
    void Command_OK_Click();
    // Bound to no control: the system information tool, the window unloaded, and the
    // replay window's Specials menu shown when Ctrl is held.
    void cmdSysInfo_Click();
    void cmdOK_Click();
    void picIcon_Click();

    platform::PictureBox* Picture_product;
    platform::PictureBox* Picture_company;
    QLabel* Lbldescription;
    QGroupBox* Frame_version;
    QLabel* Lblversion;
    QLabel* Lbl_filedate;
    QLabel* Lbldisclaimer;
    QGroupBox* Frame_technical;
    QLabel* Lbl_fourcc;
    QLabel* Lbl_VexaGraphics;
    QLabel* Lbl_Vexacap;
    QLabel* Label_phidget_version;
    QLabel* Label_libraries;
    QLabel* Lbl_IP;
    QLabel* Label_userapp;
    QPushButton* Command_OK;
    QMenu* Menu_Form;
    QAction* item_print;
    QMenu* menu_debug;
    QAction* item_date_formats;
    QMenu* Menu_sources;
    QAction* item_video_sources;
    QAction* item_audio_sources;

  private:
    // The folder Label_userapp shows and opens.
    std::string userapp_folder_;
    std::string description_;
    int16_t company_logo_ = 0;
    int16_t product_logo_ = 0;
};

namespace kw {

// Runs a program without waiting for it; false when it cannot be started. Tests
// replace it (an empty function restores the real one).
bool start_program(const std::string& path);
void set_program_starter(std::function<bool(const std::string&)> starter);

}  // namespace kw
