#pragma once
// The video source selection window: lists every source and format that the capture
// component offers, marks the saved one, saves the clicked row as the saved source and
// hands over to the capture window on "Select Done".
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/form.h"
#include "platform/video.h"

namespace kw {

// One row of the list: source number, friendly name, format number, format text.
struct SourceRow {
    std::string source_num;
    std::string friendly_name;
    std::string prop_num;
    std::string prop;
};

// The rows of the sources "video:1" to "video:10" of a component: one per format, a
// run of equal format texts listed once under its first format number. Stops at the
// first number the component does not find.
std::vector<SourceRow> enumerate_source_rows(platform::video::CaptureComponent& component);

// "List contents to ClipBoard": heading lines, then one line per row.
std::string source_list_text(const std::string& date_time, const std::string& program,
                             const std::string& computer, const std::vector<SourceRow>& rows);

}  // namespace kw

class Form_select_Video : public platform::Form {
  public:
    Form_select_Video();

    void Form_Load() override;
    void Form_Activate() override;

    void Command_enum2_Click();
    void ListView_prop_ItemClick(int row);
    void Command_select_done_Click();
    void Command_Cancel_Click();
    void item_copy_to_clipboard_Click();
    void item_iterate_Click();
    void item_property_Click();
    // Fills the list from a capture component of its own.
    void Do_Enum();
    // Marks (blue name) and selects every row of the saved source and format.
    void Do_Select();
    // The clipboard text of the list's contents.
    void Iter2();
    // Writes the source number label to "videoformat" of section "capture".
    void Save_Video_Format();
    // Puts the list on the clipboard as tab-separated text: the headings, then CR LF
    // and one line per row (returned too); without the heading line.
    std::string Copy_ListView_With_Headers();
    void Copy_List_To_Clipboard();
    // Prints the list, landscape: row text, friendly name and format number under the
    // headings "Lineitem", "Description" and "Location".
    void Print_List();
    // A click on the list only lets queued messages through.
    void ListView_prop_Click();

    // The rows as listed.
    std::vector<kw::SourceRow> rows() const;
    bool row_chosen() const { return chosen_.has_value(); }

    // The operator left with "Cancel"; cleared when the window loads or becomes active.
    bool m_was_Cancelled = false;

    QTreeWidget* ListView_prop;
    QPushButton* Command_enum2;
    QPushButton* Command_select_done;
    QPushButton* Command_Cancel;
    QGroupBox* Frame_selection;
    QLabel* Label_selected_friendly;
    QLabel* Label_video_source;
    QLabel* Label_property_string;
    QLabel* Label_property_num;
    QMenu* menu_form;
    QAction* item_copy_to_clipboard;
    QAction* item_iterate;
    QMenu* menu_debug;
    QAction* item_property;

  private:
    std::string list_rows_text() const;
    // The listed sources and the one chosen; the list and the labels show them.
    std::vector<kw::SourceRow> rows_;
    std::optional<kw::SourceRow> chosen_;
};
