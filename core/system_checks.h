#pragma once
// Small services that talk to the desktop: the .qx3 file type association, the close
// command of a window taken away, greyed or restored, the software presence test, the
// well-formedness check of an XML text, and the record of one AVI index entry.
#include <cstdint>
#include <string>

class QWidget;

// One entry of an AVI chunk index.
class cls_IDX {
  public:
    std::string ckid;  // four-character chunk identifier
    int32_t dwFlags = 0;
    int32_t dwChunkOffset = 0;
    int32_t dwChunkLength = 0;
};

// Registers a file type: the extension key names the class, the class carries the
// description, its icon and its open command ("exe" "%1"). On the desktop the type also
// becomes a MIME type and the program a desktop entry that opens it, both under the
// user's XDG data folder, and the program the type's default application (the user's
// mimeapps.list). Each failure is shown: a registry key that cannot be made does not
// stop the steps, a value that cannot be set does; true only when every step succeeded
// (entries written before a failure stay).
bool Create_File_Association(const std::string& extension_key, const std::string& exe_path,
                             const std::string& class_name, const std::string& description,
                             const std::string& icon_path);
// Associates ".qx3" with this program and says so when that succeeded.
void Associate_File_Extension();

namespace kw {
// From now on the window refuses the window system's requests to close it (title bar,
// Alt+F4, task bar) whenever it shows no close box. The program's own unloads still work.
void guard_close_requests(QWidget& window);
}  // namespace kw

// Takes the Close command (and close box) away from the window; with reset the
// window's default commands, Close among them, come back instead.
void Remove_Close_Item(QWidget& window, int16_t reset);
// Greys (enable 0) or restores (enable non-zero) the window's close box. 0: done or
// already so; -1: not a window; -2, -3: the command could not be changed.
int16_t Enable_Close_Button(QWidget* window, int16_t enable);

// True when the named software is usable; only "Phidget" (exactly) is known.
bool Test_For_Software(const std::string& software);

// Shows why the text is not well-formed XML; nothing when it is.
void Validate_XML_string(const std::string& xml);

namespace kw {

// $XDG_DATA_HOME, or ~/.local/share; empty when neither can be found.
std::string xdg_data_home();
// $XDG_CONFIG_HOME, or ~/.config; empty when neither can be found.
std::string xdg_config_home();
// The text of a mimeapps.list with desktop_file as the default application of
// mime_type ([Default Applications]); every other line stays as it was.
std::string with_default_application(const std::string& list, const std::string& mime_type,
                                     const std::string& desktop_file);
// The MIME type of recordings.
inline constexpr const char* kQx3MimeType = "application/x-kelpwave-qx3";
// The Exec= value that runs exe with one file (quoted only where a reserved character
// requires it).
std::string desktop_exec_line(const std::string& exe);

}  // namespace kw
