#include "core/system_checks.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariant>
#include <QWidget>
#include <QXmlStreamReader>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "core/globals.h"
#include "core/resources.h"
#include "core/text_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/control_box.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/registry_store.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;
namespace dlg = platform::dialogs;

namespace {

constexpr const char* kKeyFailed = "Error: Creating Key!";
constexpr const char* kValueFailed = "Error Setting String Value!";

// Creates (or opens) the key; a failure is shown and the caller goes on.
bool make_key(const std::string& key) {
    if (reg::create_key(reg::HKEY_CLASSES_ROOT, key) == reg::ERROR_SUCCESS) return true;
    dlg::MsgBox(kKeyFailed);
    return false;
}

// Sets the key's default value to text (ANSI, with its terminating zero byte); a failure
// is shown.
bool set_default(const std::string& key, const std::string& text) {
    reg::Value v;
    v.type = reg::REG_SZ;
    const std::string ansi = platform::cp1252::from_utf8(text);
    v.data.assign(ansi.begin(), ansi.end());
    v.data.push_back(0);
    if (reg::set_value(reg::HKEY_CLASSES_ROOT, key, "", v) == reg::ERROR_SUCCESS) return true;
    dlg::MsgBox(kValueFailed);
    return false;
}

// Writes a whole file through a temporary one; shows the failure.
bool write_whole(const fs::path& path, const QByteArray& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    QSaveFile out(QString::fromStdString(path.string()));
    const bool ok =
        !ec && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
    if (!ok) dlg::MsgBox("Error: Writing file " + path.string() + "!");
    return ok;
}

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A desktop entry's string value: backslash and line ends escaped.
std::string desktop_string(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// The class name of the association in a form the desktop accepts as a file name.
std::string desktop_file_name(const std::string& class_name) {
    std::string out = "kelpwave-";
    for (char c : class_name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '-';
    return out + ".desktop";
}

// Runs a desktop cache updater on folder when the machine has it; shows its failure.
bool run_updater(const char* program, const fs::path& folder, const char* failure) {
    const QString updater = QStandardPaths::findExecutable(program);
    if (updater.isEmpty()) return true;
    QProcess update;
    update.start(updater, {QString::fromStdString(folder.string())});
    if (!update.waitForFinished(20000) || update.exitStatus() != QProcess::NormalExit ||
        update.exitCode() != 0) {
        dlg::MsgBox(failure);
        return false;
    }
    return true;
}

}  // namespace

namespace kw {

std::string xdg_config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home) return (fs::path(home) / ".config").string();
    return "";
}

std::string with_default_application(const std::string& list, const std::string& mime_type,
                                     const std::string& desktop_file) {
    const std::string section = "[Default Applications]";
    const std::string entry = mime_type + "=" + desktop_file;
    std::string out;
    bool in_section = false, done = false;
    // The line end the file uses where our line goes: the replaced line's, else the one
    // of the line before it.
    std::string last_end = "\n";
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        end = end == std::string::npos ? list.size() : end + 1;
        const std::string line = list.substr(pos, end - pos);
        pos = end;
        std::string bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
        const std::string line_end = line.substr(bare.size());
        const bool header = !bare.empty() && bare.front() == '[';
        if (header && in_section && !done) {
            out += entry + last_end;
            done = true;
        }
        if (header) in_section = bare == section;
        if (in_section && !done && bare.rfind(mime_type + "=", 0) == 0) {
            out += entry + (line_end.empty() ? std::string() : line_end);
            done = true;
            continue;
        }
        if (!line_end.empty()) last_end = line_end;
        out += line;
    }
    if (done) return out;
    if (!out.empty() && out.back() != '\n') out += last_end;
    if (in_section) return out + entry + last_end;
    if (!out.empty()) out += last_end;
    return out + section + last_end + entry + last_end;
}

std::string xdg_data_home() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home) return (fs::path(home) / ".local" / "share").string();
    return "";
}

std::string desktop_exec_line(const std::string& exe) {
    // Quoted only when a reserved character makes it necessary: launchers without a
    // desktop (xdg-open's own way) cut Exec at the first blank and keep quotes as they are.
    const bool quote = exe.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string out = quote ? "\"" : "";
    for (char c : exe) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // A literal percent sign is written twice in Exec.
        if (c == '%') out += '%';
        out += c;
    }
    return out + (quote ? "\" %f" : " %f");
}

}  // namespace kw

bool Create_File_Association(const std::string& extension_key, const std::string& exe_path,
                             const std::string& class_name, const std::string& description,
                             const std::string& icon_path) {
    const std::string command = "\"" + exe_path + "\" \"%1\"";
    // A key that cannot be made is shown and the steps go on; a value that cannot be set
    // ends them. Entries written before a failure stay.
    bool keys_made = make_key(extension_key);
    if (!set_default(extension_key, class_name)) return false;
    keys_made = make_key(class_name) && keys_made;
    if (!set_default(class_name, description)) return false;
    keys_made = make_key(class_name + "\\DefaultIcon") && keys_made;
    if (!set_default(class_name + "\\DefaultIcon", icon_path)) return false;
    keys_made = make_key(class_name + "\\shell") && keys_made;
    keys_made = make_key(class_name + "\\shell\\open") && keys_made;
    keys_made = make_key(class_name + "\\shell\\open\\command") && keys_made;
    if (!set_default(class_name + "\\shell\\open\\command", command) || !keys_made) return false;

    // The desktop's side: a MIME type for the extension and an entry that opens it.
    const std::string xdg = kw::xdg_data_home();
    if (xdg.empty()) {
        dlg::MsgBox("Error: The user's data folder cannot be found!");
        return false;
    }
    std::string pattern = extension_key;
    if (!pattern.empty() && pattern.front() == '.') pattern.erase(0, 1);
    const std::string mime_type = "application/x-kelpwave-" + pattern;
    const std::string mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" +
        xml_escape(mime_type) +
        "\">\n"
        "    <comment>" +
        xml_escape(description) +
        "</comment>\n"
        "    <glob pattern=\"*." +
        xml_escape(pattern) +
        "\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Kelpwave\n"
        "Comment=" +
        desktop_string(description) +
        "\n"
        "Exec=" +
        desktop_string(kw::desktop_exec_line(exe_path)) +
        "\n"
        "Icon=" +
        desktop_string(icon_path) +
        "\n"
        "MimeType=" +
        mime_type +
        ";\n"
        "Terminal=false\n";
    const fs::path base(xdg);
    if (!write_whole(base / "mime" / "packages" / ("kelpwave-" + class_name + ".xml"),
                     QByteArray::fromStdString(mime)) ||
        !write_whole(base / "applications" / desktop_file_name(class_name),
                     QByteArray::fromStdString(entry)))
        return false;
    // The desktop reads MIME types and the entries' types from caches built from them.
    if (!run_updater("update-mime-database", base / "mime", "Error: Updating the MIME database!") ||
        !run_updater("update-desktop-database", base / "applications",
                     "Error: Updating the desktop entries' cache!"))
        return false;
    // The user asked for this program to open the type: it becomes the default application.
    const std::string config = kw::xdg_config_home();
    if (config.empty()) {
        dlg::MsgBox("Error: The user's configuration folder cannot be found!");
        return false;
    }
    const fs::path list = fs::path(config) / "mimeapps.list";
    std::string text;
    if (fs::exists(list)) {
        QFile in(QString::fromStdString(list.string()));
        if (!in.open(QIODevice::ReadOnly)) {
            dlg::MsgBox("Error: Reading file " + list.string() + "!");
            return false;
        }
        text = in.readAll().toStdString();
    }
    return write_whole(list, QByteArray::fromStdString(kw::with_default_application(
                                 text, mime_type, desktop_file_name(class_name))));
}

void Associate_File_Extension() {
    // Our icon, put where the desktop looks for applications' icons.
    const std::string xdg = kw::xdg_data_home();
    const fs::path icon = fs::path(xdg.empty() ? g_Data_Folder : xdg) / "icons" / "hicolor" /
                          "64x64" / "apps" / "kelpwave.png";
    kw::init_resources();
    QFile picture(":/about/Kelpwave_free_png");
    if (!picture.open(QIODevice::ReadOnly) || !write_whole(icon, picture.readAll())) return;
    if (Create_File_Association(".qx3", Program_File_Path(), "qx3_ext", "Kelpwave data file",
                                icon.string()))
        dlg::MsgBox("Associated the file extension .qx3 with this application!");
}

namespace {

// What the window's Close command is: present, greyed (renumbered) or taken away.
enum CloseState { kClosePresent, kCloseGreyed, kCloseRemoved };
constexpr const char* kGreyedProperty = "kw_close_greyed";

CloseState close_state(const QWidget& w) {
    if (w.property(kGreyedProperty).toBool()) return kCloseGreyed;
    const Qt::WindowFlags f = w.windowFlags();
    const bool present =
        !f.testFlag(Qt::CustomizeWindowHint) || f.testFlag(Qt::WindowCloseButtonHint);
    return present ? kClosePresent : kCloseRemoved;
}

void set_close_box(QWidget& w, bool shown) {
    if (!shown) return Remove_Close_Menu(w);
    kw::guard_close_requests(w);
    platform::set_window_flags(w, w.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
}

}  // namespace

void Remove_Close_Item(QWidget& window, int16_t reset) {
    if (reset) {
        // The window's default commands come back, the Close command enabled.
        window.setProperty(kGreyedProperty, false);
        set_close_box(window, true);
        return;
    }
    window.setProperty(kGreyedProperty, false);
    set_close_box(window, false);
}

int16_t Enable_Close_Button(QWidget* window, int16_t enable) {
    if (!window || !window->isWindow()) return -1;
    const CloseState state = close_state(*window);
    // The command is looked up as it would be numbered in the asked-from state.
    if (enable) {
        if (state != kCloseGreyed) return 0;
        window->setProperty(kGreyedProperty, false);
        set_close_box(*window, true);
    } else {
        if (state != kClosePresent) return 0;
        window->setProperty(kGreyedProperty, true);
        set_close_box(*window, false);
    }
    return 0;
}

bool Test_For_Software(const std::string& software) {
    if (software != "Phidget") return false;
    try {
        return platform::control_box::create_kit() != nullptr;
    } catch (...) {
        return false;
    }
}

void Validate_XML_string(const std::string& xml) {
    // The reader keeps a view of its input, which must outlive it.
    const QByteArray bytes = QByteArray::fromStdString(xml);
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) reader.readNext();
    if (!reader.hasError()) return;
    // The column counts the characters read of the line, so it is the 1-based position
    // of the last one. The source text is the line the parser stopped in.
    std::string line;
    int64_t at = 1;
    size_t begin = 0;
    while (at < reader.lineNumber() && begin != std::string::npos) {
        begin = xml.find('\n', begin);
        if (begin != std::string::npos) ++begin;
        ++at;
    }
    if (begin != std::string::npos) {
        const size_t end = xml.find('\n', begin);
        line = xml.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    dlg::MsgBox("Sub Validate_XML_string failed! reason = " + reader.errorString().toStdString() +
                " line = " + std::to_string(reader.columnNumber()) + " srctext = " + line);
}
