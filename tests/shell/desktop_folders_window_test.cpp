// Folders that Windows started at a drive start in the user's own folders: the capture
// folder's picker and the front-office folder at the data folder until the operator
// chooses; until then New file has no capture folder.
#include <QLabel>
#include <QTest>
#include <filesystem>

#include "core/globals.h"
#include "core/settings_file.h"
#include "marathon/registration_window.h"
#include "platform/form.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "shell/wiring.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"
#include "tests/support/wired_program.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;

namespace {

class DesktopFolders : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        g_Ini_file_path = (xdg_data_home() / "Kelpwave" / "Kelpwave_HDMI.ini").string();
        kw::test::write_file(g_Ini_file_path,
                             "[capturesettings]\r\nfriendlyname=Simulated finish "
                             "camera\r\nvideoproperty=0\r\n");
        g_Init_Done = true;
        g_Kelpwave_Mode = true;
        kw::test::wire_with_simulated_camera();
    }
    void TearDown() override {
        kw::test::unwire_with_simulated_camera();
        g_Marathon_Mode = false;
        Fixture::TearDown();
    }
    static QString label(platform::Form& w, const char* name) {
        auto* l = w.findChild<QLabel*>(name);
        return l ? l->text() : "<no " + QString(name) + ">";
    }
};

TEST_F(DesktopFolders, NoCaptureFolderIsRefusedAndItsPickerStartsAtTheDataFolder) {
    auto& w = platform::form<Form_capture_multi_file>();
    w.Show();
    EXPECT_EQ(label(w, "Lbl_capture_folder"), "NoFolder");
    EXPECT_EQ(kw::settings::start_folder(), g_Data_Folder);
    // Nothing is recorded anywhere until a folder is chosen.
    w.panel[0].Text_Heat_ID->setText("1");
    dialogs.answer_msgbox();
    QTest::mouseClick(w.panel[0].Command_newFile, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Can't find Capture Folder!"});
    EXPECT_FALSE(w.file_initiated(0));
    for (const auto& e : fs::directory_iterator(g_Data_Folder))
        EXPECT_NE(e.path().extension(), ".qx3") << e.path();

    const fs::path capture = temp_dir() / "capture";
    fs::create_directories(capture);
    dialogs.answer_folder(capture.string());
    QTest::mouseClick(w.Lbl_capture_folder, Qt::LeftButton);
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_EQ(dialogs.shown().back().initial, g_Data_Folder);
    EXPECT_EQ(label(w, "Lbl_capture_folder").toStdString(), capture.string());
    // A capture folder chosen is where the first Open File starts.
    EXPECT_EQ(kw::settings::start_folder(), capture.string());
}

TEST_F(DesktopFolders, FrontOfficeFolderStartsAtTheDataFolder) {
    g_Marathon_Mode = true;
    dialogs.answer_msgbox();  // "No Marathon XML file found!"
    auto& w = platform::form<Form_Kelpwave_marathon>();
    EXPECT_EQ(w.FO_Data_Folder, g_Data_Folder);
    EXPECT_EQ(w.Label_fodf->text().toStdString(), g_Data_Folder);
}

}  // namespace
