// The dialog that opens recordings shows a recording's whole name: its name column is as
// wide as the longest name in the folder, and the dialog stays on the screen.
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <filesystem>

#include "platform/dialogs.h"
#include "platform/screens.h"
#include "tests/support/fixture.h"

namespace {

// The usable area is 40 rows shorter than the 768-row screen, so a dialog sized to the whole
// screen would fail the height check.
const QRect kArea(0, 0, 1366, 728);
platform::ScreenArea small_screen(const QWidget&) {
    return {QRect(0, 0, 1366, 768), kArea};
}

class FileDialog : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        platform::set_screen_area_source(small_screen);
    }
    void TearDown() override {
        // Put back before the base teardown, so the small screen does not carry over into later
        // tests.
        platform::set_screen_area_source(nullptr);
        Fixture::TearDown();
    }
    std::unique_ptr<QFileDialog> dialog() {
        platform::dialogs::Request r;
        r.kind = platform::dialogs::Kind::OpenFile;
        r.prompt = "Open";
        r.initial = temp_dir().string();
        r.filter = "Kelpwave Files (*.qx3)|*.qx3";
        return platform::dialogs::open_file_dialog(r, nullptr);
    }
    static int name_column(QFileDialog& d) {
        // Finds the tree view by its object name inside Qt's own file dialog. Without one the
        // width is 0, so the comparisons fail instead of a null pointer being followed.
        auto* tree = d.findChild<QTreeView*>("treeView");
        return tree ? tree->header()->sectionSize(0) : 0;
    }
};

TEST_F(FileDialog, NameColumnHoldsTheLongestRecordingName) {
    const std::string long_name =
        "European Canoe Sprint Championships Paris 2026 K1 Men 1000 mHeat Semi-Final B 3 "
        "2026_06_14 15_42_07.qx3";
    // Written before the dialog is built; the test runs no event loop afterwards, so the column
    // must already be wide enough when open_file_dialog returns.
    kw::test::write_file(temp_dir() / long_name, "QX3");
    kw::test::write_file(temp_dir() / (std::string(300, 'x') + ".txt"), "not a recording");
    const auto d = dialog();
    // Measured in the dialog's own font, so the check holds whatever font the machine supplies.
    const int needed = d->fontMetrics().horizontalAdvance(QString::fromStdString(long_name));
    EXPECT_GT(name_column(*d), needed);
    EXPECT_EQ(d->viewMode(), QFileDialog::Detail);
    EXPECT_GT(d->width(), name_column(*d));
    EXPECT_LE(d->width(), kArea.width());
    EXPECT_LE(d->height(), kArea.height());
}

TEST_F(FileDialog, AnEmptyFolderLeavesRoomForACapturedRecordingsName) {
    const auto d = dialog();
    EXPECT_GT(name_column(*d),
              d->fontMetrics().horizontalAdvance("Regatta 2026Heat A-12 2026_12_14 12_34_56.qx3"));
}

}  // namespace
