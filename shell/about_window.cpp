/*
 * Builds the about window, fills its labels with version and component texts, and answers its
 * clicks and menus. Do_about is the way in: it takes frmAbout from platform::form, runs the
 * Display_ methods, loads the product picture and then shows the window. Form_Load clears several
 * labels, so it has to run before the Display_ methods or their text is lost. Component queries
 * that throw are caught and leave a fallback text, while a missing picture raises
 * platform::VbError. StartSysInfo launches its tool through kw::start_program, whose real launcher
 * can be swapped for another function.
 */
#include "shell/about_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QImage>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QUrl>
#include <filesystem>

#include "capture/diagnostics_windows.h"
#include "core/build_info.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/resources.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/window_font.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "platform/printer.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "platform/video.h"
#include "viewer/replay_window.h"

namespace dlg = platform::dialogs;
namespace reg = platform::registry;
using platform::place;

namespace {

// A label that answers a click with the left mouse button.
class ClickLabel : public QLabel {
  public:
    ClickLabel(const char* caption, QWidget* parent, std::function<void()> on_click)
        : QLabel(caption, parent), on_click_(std::move(on_click)) {}

  protected:
    // Acts on release, not on press, and only while the pointer is still inside the label, so a
    // press can be called off by dragging away before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            on_click_();
    }

  private:
    // Called without a test for emptiness, so a real callable must be passed in; an empty
    // std::function would throw std::bad_function_call at the click.
    std::function<void()> on_click_;
};

// Positions are twips relative to the parent, so a label in a group box is placed from that box's
// corner, not the window's. Qt deletes the label together with its parent, so callers need not.
QLabel* label(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
              int height) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    place(l, left, top, width, height);
    return l;
}

// The name is looked up under :/about/, so "KELPWAVE_LOGGA" becomes ":/about/KELPWAVE_LOGGA"; the
// resources have to be registered before that path can resolve. Data that exists but cannot be
// decoded also gives a null QImage and raises the same error, so callers never receive a null
// picture.
QImage picture_resource(const std::string& name) {
    kw::init_resources();
    QImage picture(QString::fromStdString(":/about/" + name));
    // As a missing resource is reported by the system.
    if (picture.isNull())
        throw platform::VbError(326, "frmAbout",
                                "Resource with identifier '" + name + "' not found");
    return picture;
}

// Holds the replacement launcher shared by start_program and set_program_starter. A function-local
// static is built on the first call, so it is ready whenever it is first used. It is returned by
// reference because the setter assigns through it.
std::function<bool(const std::string&)>& program_starter() {
    static std::function<bool(const std::string&)> starter;
    return starter;
}

constexpr const char* kDisclaimer =
    "Kelpwave is a photo-finish and race-timing workstation. Check every result against "
    "the picture before it is published; the officials of the race decide.";

}  // namespace

namespace kw {

// A replacement, when set, takes over the whole call and its result is returned. Otherwise the
// path goes to Qt as the program name with an empty argument list, so blanks in it do not split
// it, and it cannot carry arguments.
bool start_program(const std::string& path) {
    if (program_starter()) return program_starter()(path);
    return QProcess::startDetached(QString::fromStdString(path), {});
}

void set_program_starter(std::function<bool(const std::string&)> starter) {
    program_starter() = std::move(starter);
}

}  // namespace kw

// Lays out the controls at fixed places in twips. Several labels get sample captions that last
// only until Form_Load clears or replaces them. The signals are connected with this window as
// context, so Qt drops the connections when it is destroyed.
frmAbout::frmAbout() : Form("frmAbout") {
    Caption("About MyApp");
    // CustomizeWindowHint turns off the default title bar buttons, so only the ones named here
    // appear: system menu and close, without minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QWidget* c = &client();

    Picture_company = new platform::PictureBox("Picture_company", c);
    place(Picture_company, 0, 0, 1560, 1800);
    Picture_company->Click = [this] { Picture_company_Click(); };
    Picture_product = new platform::PictureBox("Picture_product", c);
    place(Picture_product, 1650, 120, 3600, 1800);

    Lbldescription = label(c, "Lbldescription", "Program description", 240, 2040, 6360, 375);
    Frame_version = new QGroupBox("Version info", c);
    place(Frame_version, 240, 2460, 6360, 1080);
    Lblversion = label(Frame_version, "Lblversion", "Program version", 120, 300, 6120, 315);
    Lbl_filedate = label(Frame_version, "Lbl_filedate", "Filedate 2009-01-02", 120, 660, 6120, 315);
    Lbldisclaimer = label(c, "Lbldisclaimer", "", 240, 3600, 6360, 1080);
    Lbldisclaimer->setWordWrap(true);

    Frame_technical = new QGroupBox("Technical info", c);
    place(Frame_technical, 240, 4740, 6360, 2160);
    Lbl_fourcc = label(Frame_technical, "Lbl_fourcc", "DV Fourcc", 120, 240, 3000, 300);
    Lbl_IP = label(Frame_technical, "Lbl_IP", "", 3240, 240, 3000, 300);
    Lbl_VexaGraphics =
        label(Frame_technical, "Lbl_VexaGraphics", "VexaGraphics version", 120, 540, 6120, 300);
    Lbl_Vexacap = label(Frame_technical, "Lbl_Vexacap", "VexaCap version", 120, 840, 6120, 300);
    // The library's version text is longer than the window is wide: two lines.
    Label_phidget_version =
        label(Frame_technical, "Label_phidget_version", "Phidgets version", 120, 1140, 6120, 540);
    Label_phidget_version->setWordWrap(true);
    Label_phidget_version->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label above starts at 1140 and is 540 high, so this one begins at 1140 + 540 = 1680.
    // Changing that height means moving this line too.
    Label_libraries = label(Frame_technical, "Label_libraries", "Libraries", 120, 1680, 6120, 300);

    Label_userapp = new ClickLabel("User app data at:", c, [this] { Label_userapp_Click(); });
    Label_userapp->setObjectName("Label_userapp");
    Label_userapp->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    Label_userapp->setStyleSheet("color: blue;");
    Label_userapp->setToolTip("Click to open this folder!");
    Label_userapp->setCursor(Qt::PointingHandCursor);
    place(Label_userapp, 240, 6960, 4920, 600);

    Command_OK = new QPushButton("Ok", c);
    Command_OK->setObjectName("Command_OK");
    // 5280 + 1320 = 6600, the same right edge as the frames, which end at 240 + 6360.
    place(Command_OK, 5280, 7080, 1320, 420);

    Menu_Form = menuBar()->addMenu("Form");
    item_print = Menu_Form->addAction("Print");
    menu_debug = menuBar()->addMenu("Debug");
    item_date_formats = menu_debug->addAction("Date formats");
    Menu_sources = menuBar()->addMenu("Sources");
    item_video_sources = Menu_sources->addAction("Video sources");
    item_audio_sources = Menu_sources->addAction("Audio sources");

    connect(Command_OK, &QPushButton::clicked, this, [this] { Command_OK_Click(); });
    connect(Menu_Form, &QMenu::aboutToShow, this, [this] { Menu_Form_Click(); });
    connect(item_print, &QAction::triggered, this, [this] { item_print_Click(); });
    connect(item_date_formats, &QAction::triggered, this, [this] { item_date_formats_Click(); });
    connect(item_video_sources, &QAction::triggered, this, [this] { item_video_sources_Click(); });

    Move(2340, 2235);
    // 8100 twips high with its menu bar, as laid out.
    resize(platform::twips_to_px(6900), platform::twips_to_px(8100));
    // Load_Product_Picture centres the picture by width(), which relies on the size being final
    // from here on.
    setFixedSize(size());
}

void frmAbout::Form_Load() {
    Caption("About " + g_Program_Name);
    // Sources stays hidden until Show_sources is called. Debug, hidden at the end of this method,
    // comes back through Menu_Form_Click.
    Menu_sources->menuAction()->setVisible(false);
    for (QLabel* l : {Lblversion, Lbl_filedate, Lbl_fourcc, Lbl_Vexacap, Lbl_VexaGraphics,
                      Label_phidget_version, Label_libraries})
        l->clear();
    Lblversion->setText(QString::fromStdString("Version " +
                                               std::to_string(kw::build_info::version_major) + "." +
                                               std::to_string(kw::build_info::version_minor) + "." +
                                               std::to_string(kw::build_info::version_revision) +
                                               ", Compile date: " + kw::build_info::build_stamp));
    Lbldisclaimer->setText(kDisclaimer);
    Lbldescription->setText(QString::fromStdString(g_Program_Name));
    // With error trapping off, FileDate is not called and the label stays empty, as the loop above
    // left it.
    if (g_Error_Trapping)
        Lbl_filedate->setText(QString::fromStdString(".exe Filedate = " + FileDate()));
    menu_debug->menuAction()->setVisible(false);
}

// The bare folder is kept apart from the label's text, because that text also carries a heading
// and a line break and could not be opened as a path.
void frmAbout::appdata(const std::string& folder) {
    userapp_folder_ = folder;
    Label_userapp->setText(QString::fromStdString("User appdata at: \r\n" + folder));
}

void frmAbout::Display_VexaGraphics() {
    // Exactly 64 characters are copied with no search for a terminating null, so BlendVersion has
    // to point at no fewer than that. The bytes are read as Windows-1252 and turned into UTF-8 for
    // Qt.
    const std::string text(platform::graphics::BlendVersion(), 64);
    Lbl_VexaGraphics->setText(
        QString::fromStdString("VexaGraphics: " + platform::cp1252::to_utf8(text)));
}

void frmAbout::Display_VexaCap() {
    std::string build;
    // Creating the component or reading its property may throw; the label is then still written,
    // as "VexaCap: " with nothing after it.
    try {
        platform::video::CaptureComponent component;
        build = component.GetProperty("buildNumber");
    } catch (...) {
        build.clear();
    }
    Lbl_Vexacap->setText(QString::fromStdString("VexaCap: " + build));
}

void frmAbout::Display_Phidgets() {
    // This text stands when create_kit gives null, when the kit reports no driver and when a call
    // throws, so the label is filled in each case.
    std::string text = "No Phidget driver found";
    try {
        // The stand-in's version text (which the start-up's check accepts) names no
        // library that is installed.
        if (auto kit = platform::control_box::create_kit(); kit && kit->HasDriver())
            text = kit->LibraryVersion();
    } catch (...) {
        text = "No Phidget driver found";
    }
    Label_phidget_version->setText(QString::fromStdString(text));
}

void frmAbout::Display_Libraries() {
    Label_libraries->setText(QString::fromStdString(
        std::string("Qt ") + kw::build_info::qt_version + ", libjpeg-turbo " +
        kw::build_info::jpeg_library_version + ", pugixml " + kw::build_info::xml_library_version));
}

void frmAbout::Show_sources() {
    Menu_sources->menuAction()->setVisible(true);
}

// Succeeds only for a string or a four-byte number. KeyVal is emptied first, so every false return
// leaves it empty. Data of 1024 bytes is accepted, 1025 is refused.
bool frmAbout::GetKeyValue(reg::Root KeyRoot, const std::string& KeyName,
                           const std::string& SubKeyRef, std::string& KeyVal) {
    KeyVal.clear();
    reg::Value v;
    if (reg::query_value(KeyRoot, KeyName, SubKeyRef, v) != reg::ERROR_SUCCESS ||
        v.data.size() > 1024)
        return false;
    if (v.type == reg::REG_SZ) {
        std::string ansi(v.data.begin(), v.data.end());
        // Stored strings may include their terminator and bytes after it; the cut at the first
        // null drops them. Without a null, find gives npos and substr keeps the whole text.
        ansi = ansi.substr(0, ansi.find('\0'));
        KeyVal = platform::cp1252::to_utf8(ansi);
        return true;
    }
    if (v.type == reg::REG_DWORD && v.data.size() == 4) {
        // The bytes are joined lowest first: 10 27 00 00 in hex gives 0x2710, which is returned as
        // "10000".
        const uint32_t n =
            static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
            static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
        // Converted through a signed type, so FF FF FF FF comes out as "-1" and not as 4294967295.
        KeyVal = std::to_string(static_cast<int32_t>(n));
        return true;
    }
    return false;
}

// Tries two registry entries in turn: the first holds the program's own path, the second a folder
// to which MSINFO32.EXE is added. A successful start returns before the message. An exception at
// either entry ends the search and goes straight to the message.
void frmAbout::StartSysInfo() {
    try {
        std::string path;
        if (GetKeyValue(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                        "PATH", path) &&
            kw::start_program(path))
            return;
        if (GetKeyValue(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location",
                        "MSINFO", path)) {
            const std::string tool = (std::filesystem::path(path) / "MSINFO32.EXE").string();
            if (FileExists(tool) && kw::start_program(tool)) return;
        }
    } catch (...) {
    }
    dlg::MsgBox("System Information Is Unavailable At This Time");
}

void frmAbout::Load_Product_Picture(const std::string& name) {
    // Loaded before any control is touched, so a missing resource raises with the old picture
    // still in place.
    const QImage picture = picture_resource(name);
    Picture_product->set_image_size(picture.width(), picture.height());
    Picture_product->Picture(picture);
    // Centred in the window's (fixed) inner width, also before it is first shown.
    const int left_px = width() / 2 - picture.width() / 2;
    Picture_product->move(left_px, Picture_product->y());
    Picture_product->Refresh();
}

void frmAbout::Load_Company_Picture(const std::string& name) {
    Picture_company->Picture(picture_resource(name));
    Picture_company->Refresh();
}

void frmAbout::Label_userapp_Click() {
    // Until appdata has been given a folder there is nothing to open, and the click does nothing.
    // Otherwise the path becomes a percent-encoded file URL, in which a blank turns into %20.
    if (userapp_folder_.empty()) return;
    const std::string& folder = userapp_folder_;
    kw::open_url(QUrl::fromLocalFile(QString::fromStdString(folder)).toEncoded().toStdString());
}

// A plain click does nothing. With Ctrl the menu is only ever shown; a second click does not hide
// it again.
void frmAbout::Picture_company_Click() {
    if (kw::held_at_click() & Qt::ControlModifier)
        platform::form<Frm_vazad_2>().menu_specials->menuAction()->setVisible(true);
}

// Runs as the Form menu is about to open and sets the state both ways: opened with Ctrl it shows
// Debug, opened without Ctrl it hides Debug again.
void frmAbout::Menu_Form_Click() {
    menu_debug->menuAction()->setVisible(kw::held_at_click() & Qt::ControlModifier);
}

void frmAbout::item_print_Click() {
    kw::trapped("item_print_Click of Form frmAbout", [&] {
        // grab renders the window with its child widgets, so the page shows the labels as they are
        // filled at this moment.
        const QImage image = grab().toImage();
        platform::printer::Document doc("About");
        if (!doc.ok()) throw platform::VbError(482, "frmAbout", "Printer error");
        // At the window's own size, as the window prints itself.
        doc.painter().drawImage(kw::printed_picture_rect(image.size(), doc), image);
        // The page counts as printed only once EndDoc succeeds, so the PDF path is asked for after
        // it.
        if (!doc.EndDoc()) throw platform::VbError(482, "frmAbout", "Printer error");
        // Without a printer the page is a file: where it went is said.
        if (!doc.pdf_path().empty())
            platform::dialogs::MsgBox("Printed to PDF file:\r\n" + doc.pdf_path());
    });
}

void frmAbout::item_date_formats_Click() {
    const platform::clock::DateTime now = platform::clock::now();
    const QLocale loc;
    const std::string date =
        loc.toString(QDate(now.year, now.month, now.day), QLocale::ShortFormat).toStdString();
    // Made from the same clock reading as the date above, so the two cannot fall on different days
    // around midnight.
    const std::string date_time = kw::short_date_long_time(now);
    // The long time format is what follows the date and its blank.
    const std::string time = date_time.substr(std::min(date.size() + 1, date_time.size()));
    dlg::MsgBox("date = " + date + "\r\n" + "time = " + time + "\r\n" + "now = " + date_time +
                "\r\n" + "ISODate = " + Today_Text() + "\r\n" + "ISOnow = " + Now_Date_Time_Text() +
                "\r\n");
}

void frmAbout::item_video_sources_Click() {
    const std::string text =
        "Video sources at: " + Now_Date_Time_Text() + "\r\n" + g_Computer_Name + "\r\n";
    dlg::MsgBox(text, dlg::vbOKOnly, "Video sources, data is copied to Clipboard!");
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// Only hides the window, so it keeps its contents and Do_about can fill and show it again;
// cmdOK_Click unloads it instead.
void frmAbout::Command_OK_Click() {
    Hide();
}

void frmAbout::cmdSysInfo_Click() {
    StartSysInfo();
}

void frmAbout::cmdOK_Click() {
    platform::Unload(*this);
}

void frmAbout::picIcon_Click() {
    Picture_company_Click();
}

void Do_about() {
    // An exception in one step skips the rest, so a missing product picture means that Show is not
    // reached.
    kw::trapped("Do_about of Module Module_Kelpwave", [] {
        frmAbout& about = platform::form<frmAbout>();
        about.Display_VexaGraphics();
        about.Display_VexaCap();
        about.Description("Kelpwave, full version");
        about.Display_Phidgets();
        about.Display_Libraries();
        about.Load_Product_Picture("KELPWAVE_LOGGA");
        about.Display_Local_IP();
        about.appdata(g_Data_Folder);
        about.Show();
        Set_Topmost(about);
    });
}
