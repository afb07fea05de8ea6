// Recording file management in the replay window: the "Open Newest File" submenu,
// rename, copy with progress and delete.
#include <QApplication>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/scoped_flag.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "race/recording_files.h"
#include "recording/live_recordings.h"
#include "recording/video_file_handler.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace keys = kw::settings;
namespace dlg = platform::dialogs;

void Frm_vazad_2::Update_Recent_Files() {
    for (int i = 1; i < 4; ++i) {
        item_Open_Newest[i]->setText("");
        item_Open_Newest[i]->setVisible(false);
    }
    // The viewer's own folder: the capture station keeps its capture folder apart.
    m_Recent_Folder = keys::read(keys::last_dir);
    std::optional<std::vector<std::string>> list;
    item_Open_Newest[0]->setText("[no files]");
    item_Open_Newest[0]->setVisible(true);
    try {
        list = kw::viewer::fso_Youngest_files(m_Recent_Folder);
    } catch (...) {
        kw::report_or_rethrow("fso_Youngest_files of Module fso_functions");
        return;
    }
    if (!list) return;
    const size_t n = std::min<size_t>(list->size(), 4);
    for (size_t i = 0; i < n; ++i) {
        const std::string& entry = (*list)[i];
        item_Open_Newest[i]->setText(
            QString::fromStdString(entry.size() > 19 ? entry.substr(19) : std::string()));
        item_Open_Newest[i]->setVisible(true);
    }
}

namespace {

// Delete's question is up. Not a member: the window may be gone when the question returns.
bool delete_asking = false;

// A recording being captured keeps its name and its place until its capture ends, and
// so does a heat's not finished: its next capture opens it by that name.
bool refused_while_captured(const std::string& path) {
    if (kw::rec::capture_writer(path)) {
        dlg::MsgBox(
            "This recording is being captured: rename or delete it once its capture "
            "has ended.\r\n" +
            path);
        return true;
    }
    const std::string heat = kw::rec::live_heat(path);
    if (heat.empty()) return false;
    dlg::MsgBox("This recording is the " + heat +
                ": rename or delete it once the heat is finished.\r\n" + path);
    return true;
}

}  // namespace

void Frm_vazad_2::item_rename_file_Click() {
    if (!file_open()) return;
    const std::string old_path = obj_QX3_Player->File_name();
    if (refused_while_captured(old_path)) return;
    // The file the window shows, whatever another program does at its name meanwhile.
    const kw::BinaryFile::Identity shown = kw::BinaryFile::identity_of(old_path);
    // Closed as "Close File" closes it: the window shows nothing of a file it no longer holds.
    item_close_Click();
    rename_file(old_path, shown);
}

void Frm_vazad_2::rename_file(const std::string& old_path, kw::BinaryFile::Identity shown) {
    // The name box lets events through: a window unloaded or a recording opened meanwhile
    // renames nothing and opens nothing.
    const kw::WaitGuard guard(this, player_open_serial);
    std::string reopen = old_path;
    kw::trapped("rename_file of Form frm_vazad_2", [&] {
        const std::string answer = dlg::InputBox("New filename?", "Name change", old_path);
        if (!guard.holds() || answer.empty()) return;
        // A capture started on it meanwhile: its writer holds it by this name.
        if (refused_while_captured(old_path)) return;
        // Another program put another file at the name meanwhile: that one is not ours.
        if (shown != kw::BinaryFile::Identity{} &&
            kw::BinaryFile::identity_of(old_path) != shown) {
            dlg::MsgBox("The file at this name is no longer the recording that was shown: "
                        "nothing is renamed.\r\n" +
                        old_path);
            return;
        }
        const std::string target = kw::viewer::rename_target(old_path, answer);
        if (target == old_path) return;
        std::error_code ec;
        if (fs::exists(target, ec))
            throw platform::VbError(58, "rename_file", "File already exists: " + target);
        fs::rename(old_path, target, ec);
        if (ec == std::errc::cross_device_link) {
            // Another disk: copied whole, then the old file goes.
            ec.clear();
            fs::copy_file(old_path, target, fs::copy_options::none, ec);
            if (!ec) fs::remove(old_path, ec);
        }
        if (ec) throw platform::VbError(75, "rename_file", ec.message() + ": " + target);
        reopen = target;
    });
    // The recording comes back under the name it has now.
    if (guard.holds() && FileExists(reopen)) Handle_Open_File(reopen);
}

void Frm_vazad_2::File_Copy() {
    kw::trapped("File_Copy of Form frm_vazad_2", [&] {
        // One copy at a time: both would write the same temporary file.
        if (copy_job_->running()) return;
        const std::string folder = keys::read(keys::copy_folder);
        if (folder.empty() || folder == "N/A" || !FolderExists(folder)) {
            dlg::MsgBox("Can't find destination folder for file copy!");
            return;
        }
        const std::string source = g_Last_Captured_File;
        const std::string target = (fs::path(folder) / fs::path(source).filename()).string();
        // The copy goes a MiB a step with the window's events between the steps, then two
        // seconds pass before the next copy; the window's hiding or going drops it, and
        // the half copy with it.
        struct Copy {
            std::unique_ptr<kw::viewer::FileCopy> file;
            bool settling = false;
        };
        auto copy = std::make_shared<Copy>();
        item("item_test_copy")->setEnabled(false);
        Progress_copy->setValue(0);
        Progress_copy->show();
        copy_job_->start(
            [this, copy, source, target]() -> int32_t {
                if (copy->settling) return -1;
                try {
                    if (!copy->file)
                        copy->file = std::make_unique<kw::viewer::FileCopy>(source, target);
                    else
                        copy->file->step();
                    const int64_t total = copy->file->total();
                    Progress_copy->setValue(
                        static_cast<int>(total > 0 ? copy->file->copied() * 100 / total : 100));
                    if (!copy->file->done()) return 0;
                } catch (...) {
                    copy->file.reset();
                    copy->settling = true;
                    Progress_copy->hide();
                    dlg::MsgBox("Copy Failed");
                    return 2000;
                }
                copy->settling = true;
                return 2000;
            },
            [this] {
                Progress_copy->hide();
                item("item_test_copy")->setEnabled(true);
            });
    });
}

void Frm_vazad_2::item_Delete_File_Click() {
    kw::trapped("item_Delete_File_Click of Form frm_vazad_2", [&] {
        // Its question is up: asked once.
        if (delete_asking || !file_open()) return;
        const kw::ScopedFlag asking(delete_asking);
        const std::string path = obj_QX3_Player->File_name();
        if (refused_while_captured(path)) return;
        std::string question = "Delete the recording " + path + "?";
        std::error_code ec;
        const auto perms = fs::status(path, ec).permissions();
        if (!ec && (perms & fs::perms::owner_write) == fs::perms::none)
            question += "\r\nIt is read-only: it may hold the heat's only results.";
        // The question lets events through: a window unloaded or another recording shown
        // meanwhile deletes nothing, nor does a capture started on this one.
        const kw::WaitGuard guard(this, player_open_serial);
        const kw::BinaryFile::Identity shown = kw::BinaryFile::identity_of(path);
        if (dlg::MsgBox(question, dlg::vbOKCancel | dlg::vbQuestion | dlg::vbDefaultButton2,
                        "Delete file") != dlg::vbOK ||
            !guard.holds() || refused_while_captured(path))
            return;
        // Another program put another file at the name, or wrote into it, meanwhile: that
        // one is not ours.
        if (kw::judging::recording_lost_said()) return;
        if (kw::BinaryFile::identity_of(path) != shown) {
            dlg::MsgBox("The file at this name is no longer the recording that was shown: "
                        "nothing is deleted.\r\n" +
                        path);
            return;
        }
        item_close_Click();
        Kill_File(path);
    });
}
