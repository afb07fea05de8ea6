/*
 * Shows run-time failures to the operator in one window and offers to print, log or mail them. A
 * caught exception enters through report_or_rethrow, which turns it into a description and a
 * number. The free QXZ_Error_Handler then passes these to the form, whose member of the same name
 * composes the text and shows it. The print, log and mail outputs are each built from that stored
 * text plus the comments box as it reads at that moment. Ending the process and opening a URL go
 * through replaceable handlers kept in function-local statics.
 */
#include "core/error_report.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QShortcut>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "core/build_info.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/printer.h"
#include "platform/twips.h"
#include "platform/vb_error.h"

namespace {

constexpr const char* kCrLf = "\r\n";

// Built on first call, so a handler can be set from any static initialiser. Both end functions
// consult this one slot.
std::function<void(int)>& end_handler() {
    static std::function<void(int)> h;
    return h;
}

std::function<bool(const std::string&)>& url_opener() {
    static std::function<bool(const std::string&)> o;
    return o;
}

// The characters in keep stay as they are, as do letters, digits and "-._~". A blank becomes %20
// and a CR LF pair becomes %0D%0A.
std::string percent_encode(const std::string& text, const char* keep = "") {
    return QUrl::toPercentEncoding(QString::fromStdString(text), QByteArray(keep)).toStdString();
}

// Line breaks of a text box as the log and the mail write them.
std::string crlf_lines(const std::string& text) {
    // Only '\n' produces a break and every '\r' is dropped, so "a\nb" and "a\r\nb" both give
    // "a\r\nb" with no doubled CR.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += kCrLf;
        else if (c != '\r')
            out += c;
    }
    return out;
}

std::string error_log_path() {
    std::string folder = g_Data_Folder;
    // A failure can come before start-up has set g_Data_Folder, so the folder is then looked up
    // here. The global is left as it was, and an empty result tells Save_Error_Log that there is
    // no place to write.
    if (folder.empty()) {
        std::string error;
        folder = kw::locate_data_folder(error);
        if (folder.empty()) return "";
    }
    return (std::filesystem::path(folder) / kw::kErrorLogName).string();
}

}  // namespace

void QXZ_Error_Handler(const std::string& description, int32_t number, int16_t line,
                       const std::string& place, const std::string& extra) {
    // A failure while building or showing the report ends in a plain message box. Letting it out
    // would throw from inside the catch block that is reporting the first failure.
    try {
        platform::form<QXZ_error_form>().QXZ_Error_Handler(description, number, line, place, extra);
    } catch (const platform::VbError& e) {
        platform::dialogs::MsgBox("*Error in Error_form" + e.description() +
                                  std::to_string(e.number()) + " 0");
    } catch (const std::exception& e) {
        platform::dialogs::MsgBox(std::string("*Error in Error_form") + e.what() + "5 0");
    }
}

// Positions and sizes are in twips, 1440 to the inch, so the window asks for 8640 by 6300, or 6 by
// 4.375 inches. Child coordinates count from their parent, which is why the controls in the two
// group boxes start again near 120.
QXZ_error_form::QXZ_error_form() : platform::Form("QXZ_error_form") {
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    QWidget* c = &client();
    const int width = 8640, height = 6300;
    resize(platform::twips_to_px(width), platform::twips_to_px(height));

    Label1 = new QLabel(c);
    QFont big = Label1->font();
    big.setPointSize(14);
    big.setBold(true);
    Label1->setFont(big);
    platform::place(Label1, 120, 120, 8280, 495);

    err_lbl = new QLabel(c);
    err_lbl->setFrameShape(QFrame::Box);
    err_lbl->setWordWrap(true);
    err_lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    err_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    platform::place(err_lbl, 120, 720, 8280, 1800);

    Frame_Comments = new QGroupBox(QStringLiteral("Enter your comments here"), c);
    platform::place(Frame_Comments, 120, 2640, 8280, 1440);
    Text_error_comments = new QPlainTextEdit(Frame_Comments);
    Text_error_comments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    platform::place(Text_error_comments, 120, 300, 8040, 1020);

    Frame_PC_techs = new QGroupBox(QStringLiteral("PC tech data"), c);
    platform::place(Frame_PC_techs, 120, 4200, 8280, 1260);
    Label_PC_info_caption = new QLabel(QStringLiteral("PC info:"), Frame_PC_techs);
    platform::place(Label_PC_info_caption, 120, 330, 1740, 285);
    Label_PC_info = new QLabel(Frame_PC_techs);
    Label_PC_info->setFrameShape(QFrame::Box);
    platform::place(Label_PC_info, 1920, 300, 6240, 345);
    Label_Windows_Version_caption = new QLabel(QStringLiteral("Windows version:"), Frame_PC_techs);
    platform::place(Label_Windows_Version_caption, 120, 750, 1740, 285);
    Label_Windows_Version = new QLabel(Frame_PC_techs);
    Label_Windows_Version->setFrameShape(QFrame::Box);
    platform::place(Label_Windows_Version, 1920, 720, 6240, 450);

    // Each row ties a member pointer, a caption and a click method together. The loop creates the
    // buttons from left to right in row order, so a new button needs only a row here, provided the
    // width still holds it.
    const struct {
        QPushButton** button;
        const char* caption;
        void (QXZ_error_form::*handler)();
    } buttons[] = {
        {&Cmd_print_error, "Print report", &QXZ_error_form::Cmd_print_error_Click},
        {&Cmd_save_log, "Save in log file", &QXZ_error_form::Cmd_save_log_Click},
        {&Cmd_mailto, "Send mail", &QXZ_error_form::Cmd_mailto_Click},
        {&Cmd_continue, "Continue", &QXZ_error_form::Cmd_continue_Click},
        {&Cmd_exit, "Exit program", &QXZ_error_form::Cmd_exit_Click},
    };
    // The lefts run 120, 1800, 3480, 5160 and 6840. The fifth button ends at 6840 + 1575 = 8415,
    // inside the window's 8640, but a sixth would not fit.
    int left = 120;
    for (const auto& b : buttons) {
        *b.button = new QPushButton(QString::fromUtf8(b.caption), c);
        platform::place(*b.button, left, 5640, 1575, 495);
        // The method pointer is copied into the lambda because the table and b are gone once the
        // constructor returns, long before a click.
        QObject::connect(*b.button, &QPushButton::clicked, this,
                         [this, h = b.handler] { (this->*h)(); });
        left += 1680;
    }

    // Created after its siblings, so it is stacked above them when shown. Form_Load gives it its
    // place.
    ProgressBar1 = new QProgressBar(c);
    ProgressBar1->setVisible(false);

    // Continue is the default button: Return takes it wherever the focus is, the comments
    // box too (Ctrl+Return starts a new comment line there).
    Cmd_continue->setDefault(true);
    // Qt treats the main Return key and the keypad's Enter as two different keys, so each gets its
    // own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] { Cmd_continue->click(); });
    }
    // A text edit claims Return for its own line break, so the window shortcuts alone would not
    // work while the focus is in this box.
    Text_error_comments->installEventFilter(this);
}

// Returning true consumes the key, so the box never sees it. Plain Return or Enter continues, and
// Ctrl with either inserts a line break, also when Shift is held. Shift alone matches neither test
// and goes on to the box. The keypad modifier is not tested, so keypad Enter acts like Return.
bool QXZ_error_form::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text_error_comments && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
            Cmd_continue->click();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            Text_error_comments->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return platform::Form::eventFilter(watched, event);
}

void QXZ_error_form::Form_Load() {
    // The bar spans 2400 to 2895, over the last 120 twips of the report label and the top of the
    // comments frame. It therefore stays hidden except after printing.
    platform::place(ProgressBar1, 600, 2400, 6495, 495);
    QXZ_Error_Initialize();
    MakeTopMost(*this);
}

// Visibility is read before Show, because afterwards the form would always count as visible and a
// report already continued from would be carried along. The newest report goes to the end of the
// text. The trace lines before and after Show tell how far a report got.
void QXZ_error_form::QXZ_Error_Handler(const std::string& description, int32_t number, int16_t line,
                                       const std::string& place, const std::string& extra) {
    Trace_String("*QXZ_error_handler1, " + std::to_string(number) + "," + std::to_string(line) +
                 "," + place);
    // A report still shown (not yet continued from) stays above this one: a run of
    // failures (a reload's damaged entries) is read whole.
    const std::string earlier = isVisible() ? report_text_ : std::string();
    // No event runs here: the handler that failed is still on the stack.
    Show(platform::vbModeless);
    Trace_String("*QXZ_error_handler2");
    // The earlier text already ends in a line break, added when it was stored, so this report
    // starts on its own line.
    std::string text =
        earlier + "Location of error: " + place + " line: " + std::to_string(line) + kCrLf;
    text += "error description: " + std::to_string(number) + ", " + description + kCrLf;
    text += g_Program_Name + " Program version " + version_text() + " rm" +
            std::to_string(g_Run_Mode) + " Compile date: " + kw::build_info::build_stamp + kCrLf;
    text += "Extra information: " + extra;
    text += "program name: " + g_Program_Name;
    text +=
        " Uptime: " +
        Display_Mill_Time(platform::clock::tick_diff(Get_Mill_Time(), g_Viewer_Start_Tick), false);
    set_report_text(text);
    Refresh();
    // The closing line break is what separates this report from the next one if that arrives while
    // the form is still shown.
    set_report_text(text + kCrLf);
    Trace_String("*QXZ_error_handler5");
}

void QXZ_error_form::QXZ_Error_Trap() {
    platform::clock::pump_events();
}

// Copies the globals as they stand at load. QXZ_Error_Handler does not call this itself, so facts
// set later do not reach the labels through a new report.
void QXZ_error_form::QXZ_Error_Initialize() {
    Caption(g_Program_Name + " error");
    Label1->setText(QString::fromStdString(g_Program_Name + " error report"));
    Label_PC_info->setText(
        QString::fromStdString(g_Computer_Name + " " + g_CPU_Text + " Ram: " + g_RAM_Text));
    Label_Windows_Version->setText(QString::fromStdString(
        g_OS_Caption + "\n" + "CPU = " + g_CPU_Bitness + " OS = " + g_OS_Bitness));
}

void QXZ_error_form::MakeTopMost(platform::Form& form) {
    form.TopMost(true);
}

// Hiding also ends the run of collected reports: the next failure finds the form not visible and
// starts with an empty earlier text.
void QXZ_error_form::Cmd_continue_Click() {
    Hide();
}

void QXZ_error_form::Cmd_exit_Click() {
    // Not _Exit: a capture open behind the report is closed with its header counting the
    // records, the end is written in the event log, and the instance lock is let go.
    kw::end_program_by_exit(0);
}

// The body is put together as plain text and encoded as one piece at the end. The parts are
// encoded separately because encoding the finished URL would also turn its own "?" and "&"
// separators into %3F and %26.
std::string QXZ_error_form::mail_text() const {
    std::string body = "Gen.at: " + kw::now_text() + "//" + kCrLf;
    body += " " + g_Program_Name + " Program version " + version_text() + " rm" +
            std::to_string(g_Run_Mode) + " Compile date: " + kw::build_info::build_stamp + "//" +
            kCrLf;
    body += "  Computer: " + g_Computer_Name + "//" + kCrLf;
    body += "  " + report_text_ + "//";
    body += "  " + comments();
    // Encoded, so that an '&', '#' or line break in the report cannot cut the mail short.
    return "mailto:" + percent_encode(kw::settings::read(kw::settings::support_mail), "@") +
           "?Subject=" + percent_encode(" " + g_Program_Name + " error") +
           "&Body=" + percent_encode(body);
}

void QXZ_error_form::Cmd_mailto_Click() {
    // This runs from a Qt signal, and exceptions must not travel through Qt's event loop, so
    // nothing thrown while building or opening the mail leaves here.
    try {
        kw::open_url(mail_text());
    } catch (...) {
    }
}

void QXZ_error_form::Cmd_print_error_Click() {
    if (!platform::printer::available()) {
        platform::dialogs::MsgBox("No printer availible");
        return;
    }
    // The document is checked once after it is opened and once at EndDoc. The Print calls between
    // them are not checked one by one.
    platform::printer::Document doc(g_Program_Name + " error report");
    if (!doc.ok()) {
        platform::dialogs::MsgBox("Printer error");
        return;
    }
    doc.CurrentX = 100;
    doc.CurrentY = 100;
    doc.FontSize(24);
    doc.Print(g_Program_Name + " error report" + kCrLf);
    doc.FontSize(12);
    doc.Print("Printed at: " + kw::now_text() + kCrLf);
    doc.Print(g_Program_Name + " version " + version_text() + " rm" + std::to_string(g_Run_Mode) +
              " Compile date: " + kw::build_info::build_stamp);
    doc.Print(" Computer: " + g_Computer_Name + kCrLf);
    doc.Print(report_text_);
    doc.Print(comments());
    doc.FontItalic(true);
    doc.Print("What to do with this error report?");
    doc.FontItalic(false);
    doc.Print(
        std::string(
            "To help fix the error, please report it by using any of the methods listed below!") +
        kCrLf);
    // The contact lines come from the settings file. One that reads "N/A" is left off the page.
    for (const auto* key : {&kw::settings::support_postal, &kw::settings::support_mail,
                            &kw::settings::support_phone}) {
        const std::string v = kw::settings::read(*key);
        if (v != "N/A") doc.Print(v);
    }
    if (!doc.EndDoc()) {
        platform::dialogs::MsgBox("Printer error");
        return;
    }
    // Reached only after EndDoc has succeeded, so a failed print leaves the path of the previous
    // one in place.
    last_pdf_ = doc.pdf_path();
    ProgressBar1->setRange(1, 100);
    ProgressBar1->setVisible(true);
    // The document is already finished here. The bar only shows the operator that something
    // happened, for 100 steps of 5 ms, about half a second, during which this handler does not
    // return.
    for (int i = 1; i <= 100; ++i) {
        ProgressBar1->setValue(i);
        platform::clock::sleep_plain(5);
    }
    ProgressBar1->setVisible(false);
    // Without a printer the report is a file: where it went is said.
    if (!last_pdf_.empty()) platform::dialogs::MsgBox("Printed to PDF file:\r\n" + last_pdf_);
}

void QXZ_error_form::Cmd_save_log_Click() {
    Save_Error_Log();
}

// Time and comments are read at the call, so saving the same report twice gives two blocks that
// can differ. The row of 44 asterisks marks where a block ends in the appended file.
std::string QXZ_error_form::log_block() const {
    std::string b = "Saved  at: " + kw::now_text() + kCrLf + kCrLf;
    b += g_Program_Name + " version " + version_text() + " rm" + std::to_string(g_Run_Mode) +
         " Compile date: " + kw::build_info::build_stamp + kCrLf;
    b += " Computer: " + g_Computer_Name + kCrLf + kCrLf;
    b += report_text_ + kCrLf;
    b += comments() + kCrLf;
    b += std::string(44, '*') + kCrLf;
    return b;
}

// An empty failure string means success. Each failing step only fills it, so the operator gets one
// message box whatever happened.
void QXZ_error_form::Save_Error_Log() {
    const std::string path = error_log_path();
    std::string failure;
    if (path.empty()) {
        failure = "Path not found 76";
    } else {
        // The program's texts are UTF-8, while the log is kept in code page 1252, so the
        // conversion comes last, on the whole block.
        const std::string bytes = platform::cp1252::from_utf8(log_block());
        // Binary mode keeps the CR LF pairs as built, since text mode on Windows would write each
        // as CR CR LF. Append mode keeps earlier blocks and creates the file if it does not exist.
        FILE* f = std::fopen(path.c_str(), "ab");
        if (!f) {
            failure = std::string(std::strerror(errno)) + " 75";
        } else {
            const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            // Buffered bytes may reach the disk only at fclose, so a full disk can show up here
            // after a good fwrite. fclose stands first in the condition so that the file is closed
            // even when the write fell short.
            if (std::fclose(f) != 0 || !ok) failure = "Disk full 61";
        }
    }
    if (!failure.empty()) {
        platform::dialogs::MsgBox("Log error" + failure);
        return;
    }
    platform::dialogs::MsgBox("Error info appended to file: " + path);
}

// Leaves cancel as it came in, so nothing here refuses the close.
void QXZ_error_form::Form_QueryUnload(int& /*cancel*/, int /*unload_mode*/) {
    Trace_String("*QXZ_error_form Form_QueryUnload,end");
}

// The parts are joined without padding: 2, 5 and 13 give "2.5.13".
std::string QXZ_error_form::version_text() const {
    return std::to_string(kw::build_info::version_major) + "." +
           std::to_string(kw::build_info::version_minor) + "." +
           std::to_string(kw::build_info::version_revision);
}

std::string QXZ_error_form::comments() const {
    return crlf_lines(Text_error_comments->toPlainText().toStdString());
}

// report_text_ keeps CR LF for the log, mail and printer, while the label gets the same text
// without CR, as LF alone breaks its lines. Set both through here so that they stay in step.
void QXZ_error_form::set_report_text(const std::string& text) {
    report_text_ = text;
    std::string shown;
    for (char c : text)
        if (c != '\r') shown += c;
    err_lbl->setText(QString::fromStdString(shown));
}

namespace kw {

void report_or_rethrow(const std::string& place, int16_t line, const std::string& extra) {
    // A bare throw needs an exception being handled. Called outside a catch block it ends the
    // process through std::terminate.
    if (!g_Error_Trapping) throw;
    try {
        // Thrown again only to sort it by type. The standard library types derive from
        // std::exception, so they must be caught before it or all would be reported as number 5.
        // For example, std::stoi("abc") throws std::invalid_argument and is reported as 13, a type
        // mismatch. After the report this returns normally, and the caller goes on behind its
        // catch block.
        throw;
    } catch (const platform::VbError& e) {
        QXZ_Error_Handler(e.description(), e.number(), line, place, extra);
    } catch (const std::bad_alloc&) {
        QXZ_Error_Handler("Out of memory", 7, line, place, extra);
    } catch (const std::out_of_range& e) {
        QXZ_Error_Handler(std::string("Subscript out of range: ") + e.what(), 9, line, place,
                          extra);
    } catch (const std::invalid_argument& e) {
        QXZ_Error_Handler(std::string("Type mismatch: ") + e.what(), 13, line, place, extra);
    } catch (const std::exception& e) {
        QXZ_Error_Handler(e.what(), 5, line, place, extra);
    } catch (...) {
        QXZ_Error_Handler("Unknown error", 5, line, place, extra);
    }
}

void end_program_at_once(int code) {
    // With a handler set the call returns, so callers must not count on the code after it being
    // unreachable.
    if (end_handler()) {
        end_handler()(code);
        return;
    }
    // _Exit runs no exit hooks or static destructors and need not flush, so open C output streams
    // are written out first.
    std::fflush(nullptr);
    std::_Exit(code);
}

void end_program_by_exit(int code) {
    if (end_handler()) {
        end_handler()(code);
        return;
    }
    // exit destroys statics but not the local objects of the functions still on the stack, so
    // cleanup that rests on those does not happen.
    std::exit(code);
}

void set_end_program_handler(std::function<void(int)> handler) {
    end_handler() = std::move(handler);
}

bool open_url(const std::string& url) {
    if (url_opener()) return url_opener()(url);
    // Strict mode makes a badly formed URL invalid instead of repairing it, so callers pass text
    // that is already percent-encoded, as mail_text does.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void set_url_opener(std::function<bool(const std::string&)> opener) {
    url_opener() = std::move(opener);
}

}  // namespace kw
