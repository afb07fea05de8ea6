// A path typed into the program's file and folder dialogs is the path they answer with
// (tests/support/x_test_run.sh runs this under Xvfb and openbox). The keys come through the X
// server all at once, faster than the dialog's folder list loads, or the path is pasted; the folder
// lies a few levels below a folder of many entries. The capture and export folders are checked
// where the program stores them.
#include <X11/keysym.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "core/globals.h"
#include "core/settings_file.h"
#include "core/window_font.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "tests/race_day/x_input.h"
#include "tests/support/fixture.h"
#include "tests/support/wired_program.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace dlg = platform::dialogs;
namespace xi = race_day::x_input;

namespace {

// File and folder dialogs are the real ones; the windows' other questions are answered
// OK, since they are not what this test checks.
struct RealFileDialogs : dlg::Backend {
    dlg::Answer ask(const dlg::Request& r, QWidget*) override {
        dlg::Answer a;
        dlg::set_backend(nullptr);
        switch (r.kind) {
            case dlg::Kind::BrowseFolder:
                a.text = dlg::browse_folder(r.prompt, r.initial);
                break;
            case dlg::Kind::OpenFile:
                a.text = dlg::open_file(r.prompt, r.initial, r.filter);
                break;
            case dlg::Kind::SaveFile:
                a.text = dlg::save_file(r.prompt, r.initial, r.filter);
                break;
            default:
                break;
        }
        dlg::set_backend(this);
        return a;
    }
};

enum class Entry { Typed, Pasted };

// Answers the next file dialog with `path` as a person does: once the dialog is active
// and its text box has the focus, everything in the box selected, the path typed at once
// or pasted, checked, the completion list closed, then Enter. `failure` tells what went
// wrong; a dialog that could not be answered is cancelled.
class Answerer {
  public:
    Answerer(std::string path, Entry entry) : path_(QString::fromStdString(path)), entry_(entry) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { step(); });
        poll_.start(20);
        clock_.start();
    }
    const std::string& failure() const { return failure_; }
    bool answered() const { return stage_ == Stage::Entered; }

  private:
    enum class Stage { Waiting, Sent, Entered };
    void give_up(QFileDialog* d, const std::string& why) {
        failure_ = why;
        poll_.stop();
        if (d) d->reject();
    }
    void step() {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (clock_.elapsed() > 120000) return give_up(d, "no answer after 120 s");
        if (stage_ == Stage::Entered) {
            if (d && d->isVisible() && entered_.elapsed() > 30000)
                give_up(d, "the dialog stays open after Enter, its box holding \"" +
                               edit(d)->text().toStdString() + "\"");
            return;
        }
        if (!d || !d->isActiveWindow() || !edit(d)) return;
        // Keys go where the X server has the focus: the dialog, framed and active there.
        if (!xi::keyboard_in(xi::window_of(*d))) {
            if (!asked_.isValid() || asked_.elapsed() > 1000) {
                xi::ask_activate(xi::window_of(*d));  // a request lost under load is asked again
                asked_.start();
            }
            return;
        }
        QLineEdit* box = edit(d);
        if (stage_ == Stage::Waiting) {
            if (!box->hasFocus()) {
                QTest::mouseClick(box, Qt::LeftButton);
                return;
            }
            xi::key(XK_Control_L, true);
            if (entry_ == Entry::Typed) {
                xi::type("a");
                xi::key(XK_Control_L, false);
                xi::type(path_.toStdString());
            } else {
                QGuiApplication::clipboard()->setText(path_);
                xi::type("a");
                xi::type("v");
                xi::key(XK_Control_L, false);
            }
            stage_ = Stage::Sent;
            return;
        }
        if (box->text() != path_) return;  // keys still coming
        if (QCompleter* c = box->completer(); c && c->popup() && c->popup()->isVisible()) {
            c->popup()->hide();
            return;
        }
        if (!box->hasFocus()) return give_up(d, "the text box lost the focus");
        xi::key(XK_Return, true);
        xi::key(XK_Return, false);
        stage_ = Stage::Entered;
        entered_.start();
    }
    static QLineEdit* edit(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }

    QString path_;
    Entry entry_;
    Stage stage_ = Stage::Waiting;
    QTimer poll_;
    QElapsedTimer clock_, entered_, asked_;
    std::string failure_;
};

enum class Made { Folder, File, NewFile };

// Where the dialog is opened and where its answer ends up.
struct Dialog {
    const char* name;
    const char* leaf;  // the folder or file chosen, below the folder of many entries
    Made made;
    // Opens the dialog as the program does and returns what it kept of the answer.
    std::function<std::string(const fs::path& start)> use;
};

template <class T>
T& shown() {
    auto& f = platform::form<T>();
    f.Show();
    f.activateWindow();
    return f;
}

const Dialog kDialogs[] = {
    {"CaptureFolder", "capture", Made::Folder,
     [](const fs::path&) {
         auto& cw = shown<Form_capture_multi_file>();
         QTest::mouseClick(cw.Lbl_capture_folder, Qt::LeftButton);
         EXPECT_EQ(cw.Lbl_capture_folder->text().toStdString(),
                   Read_Ini_Value("Dedoz", "save_folder1", g_Ini_file_path, "N/A"));
         return Read_Ini_Value("Dedoz", "save_folder1", g_Ini_file_path, "N/A");
     }},
    {"ExportFolder", "export", Made::Folder,
     [](const fs::path&) {
         shown<Frm_vazad_2>();
         auto& r = shown<Frm_results>();
         QTest::mouseClick(r.Pict_export_folder, Qt::LeftButton);
         return kw::settings::read(kw::settings::export_folder);
     }},
    // The front-office folder's dialog.
    {"BrowseFolder", "front office", Made::Folder,
     [](const fs::path& start) { return dlg::browse_folder("", start.string()); }},
    // The Open dialog of recordings and the logo picture's.
    {"OpenFile", "Heat 1.qx3", Made::File,
     [](const fs::path& start) {
         return dlg::open_file("Open", start.string(), "Kelpwave Files (*.qx3)|*.qx3");
     }},
    {"SaveFile", "results.csv", Made::NewFile,
     [](const fs::path& start) {
         return dlg::save_file("Save", (start / "results.csv").string(), "CSV (*.csv)|*.csv");
     }},
};

struct Case {
    Dialog dialog;
    Entry entry;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.dialog.name << (c.entry == Entry::Typed ? " typed" : " pasted");
}

class TypedPaths : public kw::test::Fixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        kw::use_window_fonts();
        dlg::set_backend(&dialogs_);
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        g_Ini_file_path = (xdg_data_home() / "Kelpwave" / "Kelpwave_HDMI.ini").string();
        kw::test::write_file(g_Ini_file_path,
                             "[capturesettings]\r\nfriendlyname=Simulated finish "
                             "camera\r\nvideoproperty=0\r\n[settings]\r\noperatingmode=Sprint\r\n");
        g_Init_Done = true;
        g_Monitor_Count = 1;
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Program_Version = "1.2.3";
        g_Kelpwave_Mode = true;
        g_Direct_Compression = true;
        kw::test::wire_with_simulated_camera();
    }
    void TearDown() override {
        kw::test::unwire_with_simulated_camera();
        // The unloaded windows go now: the next case's dialog must not find one of them
        // still active and take it for its owner.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::forms::set_modal_handler(nullptr);
        Fixture::TearDown();
        dlg::set_backend(nullptr);
    }
    RealFileDialogs dialogs_;
};

TEST_P(TypedPaths, TheDialogAnswersWithThePathInItsTextBox) {
    ASSERT_TRUE(xi::available());
    const Case& c = GetParam();
    // Many entries, and short folder names on the way down: each is selected in the list
    // as the path passes through it.
    const fs::path many = temp_dir() / "many";
    for (int i = 0; i < 400; ++i) fs::create_directories(many / ("entry " + std::to_string(i)));
    const fs::path chosen = many / "k" / "w" / "d" / c.dialog.leaf;
    fs::create_directories(c.dialog.made == Made::Folder ? chosen : chosen.parent_path());
    if (c.dialog.made == Made::File) kw::test::write_file(chosen, "QX3");

    Answerer answerer(chosen.string(), c.entry);
    const std::string kept = c.dialog.use(temp_dir());
    ASSERT_EQ(answerer.failure(), "");
    ASSERT_TRUE(answerer.answered());
    EXPECT_EQ(kept, chosen.string());
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Dialog& d : kDialogs)
        for (Entry e : {Entry::Typed, Entry::Pasted}) out.push_back({d, e});
    return out;
}

INSTANTIATE_TEST_SUITE_P(, TypedPaths, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.dialog.name) +
                                    (info.param.entry == Entry::Typed ? "_typed" : "_pasted");
                         });

}  // namespace
