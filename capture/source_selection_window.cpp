/*
 * Lets the operator list the video sources with their formats, click one and hand it to the
 * capture side. Enumeration fills rows_ and the tree in the same order, so a row index serves for
 * both; selection, printing and the clipboard texts rely on that or read rows_ directly. A click
 * copies the row into chosen_, shows it in the labels and writes it to the settings file at once.
 * "Select Done" needs such a click, then calls the hook and hides the window, while "Cancel" sets
 * a flag and hides it.
 */
#include "capture/source_selection_window.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>

#include "capture/hdmi_support.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/window_font.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/printer.h"
#include "platform/twips.h"

namespace dlg = platform::dialogs;
namespace keys = kw::settings;
using platform::place;

namespace kw {

namespace {

// One camera offers a size and rate in several pixel layouts (BGR, YUYV, Motion-JPEG):
// the list names the layout so that those rows can be told apart.
std::string layout_name(uint32_t subtype) {
    namespace v = platform::video;
    // Layouts outside these four give an empty name, and the caller then leaves the format text
    // without a suffix.
    switch (subtype) {
        case v::FOURCC_BGR3:
            return "BGR";
        case v::FOURCC_RGB3:
            return "RGB";
        case v::FOURCC_YUYV:
            return "YUYV";
        case v::FOURCC_MJPG:
            return "MJPG";
        default:
            return "";
    }
}

}  // namespace

// Works on whatever component it is given and leaves the last source it found selected there, so a
// component in use for capturing should not be passed in.
std::vector<SourceRow> enumerate_source_rows(platform::video::CaptureComponent& component) {
    std::vector<SourceRow> rows;
    for (int n = 1; n <= 10; ++n) {
        // Sources are numbered without gaps: the first one missing ends the list.
        if (!component.SelectSource("video:" + std::to_string(n))) break;
        const std::string friendly = component.GetProperty("sourceFriendlyName");
        component.GetProperty("sourceDescription");
        const int16_t count = vb_cint(component.GetProperty("numprops"));
        // Starts afresh for each source, so equal texts of two cameras are both listed. Being
        // empty, it also drops a source's leading formats that have no text.
        std::string previous;
        for (int16_t k = 0; k < count; ++k) {
            const platform::video::MediaType& mt = component.GetMediaType(k);
            std::string text = Process_AMT(&mt);
            const std::string layout = layout_name(mt.subtype);
            if (mt.pbFormat && !text.empty() && !layout.empty()) text += " " + layout;
            // Only neighbours are compared. Texts A, A, B, A give rows numbered 0, 2 and 3:
            // prop_num stays the component's own format index, not the position in the list.
            if (text == previous) continue;
            rows.push_back({std::to_string(n), friendly, std::to_string(k), text});
            previous = text;
        }
    }
    return rows;
}

// Fields are separated by two blanks and every line, the last included, ends with CR LF.
std::string source_list_text(const std::string& date_time, const std::string& program,
                             const std::string& computer, const std::vector<SourceRow>& rows) {
    std::string text = "Video source enumeration at " + date_time + "\r\n" + "Program version " +
                       program + " Computer name " + computer + "\r\n";
    for (const auto& r : rows)
        text += r.source_num + "  " + r.friendly_name + "  " + r.prop_num + "  " + r.prop + "\r\n";
    return text;
}

}  // namespace kw

namespace {

// The label belongs to its parent, which deletes it. It shows "0" until a row is clicked.
QLabel* value_label(QWidget* parent, int left, int top, int width, bool centred) {
    auto* l = new QLabel("0", parent);
    l->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    l->setStyleSheet("color: rgb(0, 0, 255); border: 1px solid black;");
    if (centred) l->setAlignment(Qt::AlignCenter);
    place(l, left, top, width, 375);
    return l;
}

void caption_label(QWidget* parent, const char* text, int left, int top, int width) {
    auto* l = new QLabel(text, parent);
    l->setFont(kw::window_font("MS Sans Serif", 8.25, true));
    place(l, left, top, width, 255);
}

}  // namespace

// Builds the controls and connects them; the list itself stays empty. Widgets are children of the
// client area or the group box, so Qt frees them with the window.
Form_select_Video::Form_select_Video() : Form("Form_select_Video") {
    Caption("Select HDMI Video Source");
    setFont(kw::window_font("MS Sans Serif", 8.25, false));
    // No minimise, maximise or close box: the window is left with its buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QWidget* c = &client();

    ListView_prop = new QTreeWidget(c);
    ListView_prop->setRootIsDecorated(false);
    ListView_prop->setFrameShape(QFrame::Box);
    ListView_prop->setSelectionMode(QAbstractItemView::SingleSelection);
    // The columns arrive with the header labels in Form_Load.
    ListView_prop->setColumnCount(0);

    const QFont button_font = kw::window_font("MS Sans Serif", 9.75, true);
    Command_enum2 = new QPushButton("Enumerate Video sources", c);
    place(Command_enum2, 5520, 4800, 1815, 615);
    Command_select_done = new QPushButton("Select Done", c);
    place(Command_select_done, 5520, 5520, 1815, 495);
    Command_Cancel = new QPushButton("Cancel", c);
    place(Command_Cancel, 5520, 6120, 1815, 495);
    for (auto* b : {Command_enum2, Command_select_done, Command_Cancel}) b->setFont(button_font);

    Frame_selection = new QGroupBox("Selection", c);
    place(Frame_selection, 120, 4680, 5175, 1935);
    caption_label(Frame_selection, "Source name", 120, 300, 3000);
    Label_selected_friendly = value_label(Frame_selection, 120, 555, 3000, false);
    caption_label(Frame_selection, "Source num", 3360, 300, 1455);
    Label_video_source = value_label(Frame_selection, 3360, 555, 1455, true);
    caption_label(Frame_selection, "Property", 120, 1080, 3000);
    Label_property_string = value_label(Frame_selection, 120, 1335, 3000, false);
    caption_label(Frame_selection, "Property num", 3360, 1080, 1455);
    Label_property_num = value_label(Frame_selection, 3360, 1335, 1455, true);

    menu_form = menuBar()->addMenu("Form");
    item_copy_to_clipboard = menu_form->addAction("Form capture to ClipBoard");
    item_iterate = menu_form->addAction("List contents to ClipBoard");
    menu_debug = menuBar()->addMenu("Debug");
    item_property = menu_debug->addAction("Show firendlyname & property");

    connect(Command_enum2, &QPushButton::clicked, this, [this] { Command_enum2_Click(); });
    connect(Command_select_done, &QPushButton::clicked, this,
            [this] { Command_select_done_Click(); });
    connect(Command_Cancel, &QPushButton::clicked, this, [this] { Command_Cancel_Click(); });
    // Both handlers hang on the same signal, and Qt calls them in the order connected, so the row
    // is taken before ListView_prop_Click runs. The item is turned into its index because rows_ is
    // addressed that way.
    connect(ListView_prop, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        ListView_prop_ItemClick(ListView_prop->indexOfTopLevelItem(item));
    });
    connect(ListView_prop, &QTreeWidget::itemClicked, this, [this] { ListView_prop_Click(); });
    connect(item_copy_to_clipboard, &QAction::triggered, this,
            [this] { item_copy_to_clipboard_Click(); });
    connect(item_iterate, &QAction::triggered, this, [this] { item_iterate_Click(); });
    connect(item_property, &QAction::triggered, this, [this] { item_property_Click(); });

    for (auto* b : findChildren<QPushButton*>()) kw::wrap_caption(b);
    // The menu bar takes its height from the window, so it is added to the planned 6855 twips;
    // otherwise the lowest buttons would be pushed down out of view.
    resize(platform::twips_to_px(9780),
           platform::twips_to_px(6855) + menuBar()->sizeHint().height());
}

// During program exit nothing is set up, and the list keeps its zero columns.
void Form_select_Video::Form_Load() {
    if (g_Exiting) return;
    place(ListView_prop, 120, 120, 9615, 4435);
    ListView_prop->setHeaderLabels({"Sn", "Video Source", "Pn", "Properties"});
    const int widths[] = {400, 3500, 400, 2000};
    for (int i = 0; i < 4; ++i) ListView_prop->setColumnWidth(i, platform::twips_to_px(widths[i]));
    // The Debug menu shows only while error trapping is off.
    menu_debug->menuAction()->setVisible(!g_Error_Trapping);
    m_was_Cancelled = false;
}

// Each activation clears the flag, so a caller has to read it after the window hides and before it
// is activated again.
void Form_select_Video::Form_Activate() {
    m_was_Cancelled = false;
}

// The order matters: Do_Select marks items that Do_Enum has just created, and the clearing of the
// list takes earlier marks away.
void Form_select_Video::Command_enum2_Click() {
    Do_Enum();
    Do_Select();
}

void Form_select_Video::Do_Enum() {
    kw::trapped("Do_Enum of Form Form_select_Video", [&] {
        // A component of its own: the capture object's may be capturing meanwhile.
        platform::video::CaptureComponent component;
        // The tree is emptied before the sources are queried. If the enumeration throws, rows_
        // still holds the previous rows while the tree has none.
        ListView_prop->clear();
        rows_ = kw::enumerate_source_rows(component);
        for (const kw::SourceRow& r : rows_) {
            // Giving the tree as parent appends the item, which keeps item i in step with
            // rows_[i].
            auto* item = new QTreeWidgetItem(ListView_prop);
            item->setText(0, QString::fromStdString(r.source_num));
            item->setText(1, QString::fromStdString(r.friendly_name));
            item->setText(2, QString::fromStdString(r.prop_num));
            item->setText(3, QString::fromStdString(r.prop));
        }
    });
}

// Marking a row is not choosing it: setCurrentItem emits no itemClicked, so chosen_ and the labels
// stay as they are and "Select Done" still asks for a click.
void Form_select_Video::Do_Select() {
    for (size_t i = 0; i < rows_.size(); ++i) {
        // The source number is not compared, so two cameras of the same name can both match. Both
        // names turn blue, and since the list allows a single selection, the later one stays
        // selected.
        if (rows_[i].friendly_name != m_saved_Friendly_name ||
            rows_[i].prop_num != m_saved_Video_prop_num)
            continue;
        QTreeWidgetItem* item = ListView_prop->topLevelItem(static_cast<int>(i));
        // Covers rows_ having more entries than the tree, as after an enumeration that broke off.
        if (!item) continue;
        ListView_prop->setCurrentItem(item);
        item->setForeground(1, QBrush(Qt::blue));
    }
}

void Form_select_Video::ListView_prop_ItemClick(int row) {
    // indexOfTopLevelItem gives -1 for an item it does not find; that is refused before the cast
    // to size_t would make it huge.
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    const kw::SourceRow& r = rows_[static_cast<size_t>(row)];
    // A copy rather than an index, so the choice outlives a new enumeration that replaces rows_.
    chosen_ = r;
    Label_selected_friendly->setText(QString::fromStdString(r.friendly_name));
    Label_video_source->setText(QString::fromStdString(r.source_num));
    Label_property_num->setText(QString::fromStdString(r.prop_num));
    Label_property_string->setText(QString::fromStdString(r.prop));
    // Saved at once, whether or not the operator confirms with "Select Done".
    Write_Ini_Value("capturesettings", "friendlyname", r.friendly_name, g_Ini_file_path);
    Write_Ini_Value("capturesettings", "videoproperty", r.prop_num, g_Ini_file_path);
}

void Form_select_Video::Command_select_done_Click() {
    // Without a choice the window stays open, so the operator can click a row and try again.
    if (!chosen_) {
        dlg::MsgBox("No video source selected!");
        return;
    }
    // The hook runs while the window is still showing; hiding leaves the object and its choice in
    // place.
    kw::part_hooks().set_source_and_property();
    Hide();
}

// A row clicked earlier stays in chosen_, so row_chosen() can be true after a cancel;
// m_was_Cancelled is what tells the two ways out apart.
void Form_select_Video::Command_Cancel_Click() {
    m_was_Cancelled = true;
    Hide();
}

void Form_select_Video::item_copy_to_clipboard_Click() {
    Press_Print_Screen();
}

void Form_select_Video::item_iterate_Click() {
    Iter2();
}

void Form_select_Video::item_property_Click() {
    dlg::MsgBox("");
}

std::vector<kw::SourceRow> Form_select_Video::rows() const {
    return rows_;
}

// Uses the stored rows, not the tree, and replaces whatever the clipboard held.
void Form_select_Video::Iter2() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(kw::source_list_text(
        Now_Date_Time_Text(), g_Program_Name + " " + g_Program_Version, g_Computer_Name, rows())));
}

void Form_select_Video::Save_Video_Format() {
    // With no row clicked, an empty value is passed on.
    Write_Ini_Value("capture", "videoformat", chosen_ ? chosen_->source_num : std::string(),
                    g_Ini_file_path);
}

// Every row begins with its line break instead of ending with one. The text can thus follow a
// heading line directly; used alone, it opens with an empty line.
std::string Form_select_Video::list_rows_text() const {
    std::string text;
    for (const kw::SourceRow& r : rows_)
        text += "\r\n" + r.source_num + "\t" + r.friendly_name + "\t" + r.prop_num + "\t" + r.prop;
    return text;
}

std::string Form_select_Video::Copy_ListView_With_Headers() {
    std::string text;
    const QTreeWidgetItem* header = ListView_prop->headerItem();
    // Headings come from the tree and are joined by tabs, none before the first: "Sn", "Video
    // Source", "Pn", "Properties". The rows come from rows_.
    for (int col = 0; col < ListView_prop->columnCount(); ++col)
        text += (col ? "\t" : "") + header->text(col).toStdString();
    text += list_rows_text();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
    return text;
}

void Form_select_Video::ListView_prop_Click() {
    // The click's row is taken by ListView_prop_ItemClick; nothing more to do here.
}

void Form_select_Video::Print_List() {
    platform::printer::Document doc("Print_List", false, true);
    if (!doc.ok()) return;
    // Set before the column width is measured, since that is taken from the painter's current
    // font.
    doc.FontSize(8);
    // Print columns 1, 30 and 100: a column is one average character of the font.
    const int column =
        static_cast<int>(QFontMetricsF(doc.painter().font(), &doc.device()).averageCharWidth() *
                         1440 / doc.device().logicalDpiX());
    const auto line = [&](const std::string& a, const std::string& b, const std::string& c) {
        // The height is read once and restored before each cell, so all three stand on one line;
        // the next call starts from where the last cell left CurrentY.
        const int y = doc.CurrentY;
        const std::string cells[] = {a, b, c};
        const int at[] = {0, 29 * column, 99 * column};
        for (int i = 0; i < 3; ++i) {
            doc.CurrentX = at[i];
            doc.CurrentY = y;
            doc.Print(cells[i], i < 2);
        }
    };
    doc.FontUnderline(true);
    line("Lineitem", "Description", "Location");
    doc.FontUnderline(false);
    // rows() returns a copy, which the loop keeps alive until it ends.
    for (const kw::SourceRow& r : rows()) line(r.source_num, r.friendly_name, r.prop_num);
    doc.EndDoc();
}

// Differs from Copy_ListView_With_Headers in having no headings, so the clipboard text starts with
// CR LF.
void Form_select_Video::Copy_List_To_Clipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(list_rows_text()));
}
