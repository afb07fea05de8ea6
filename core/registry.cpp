/*
 * Turns one registry position (root, key path, value name, value type), held as object state, into
 * reads, writes and listings against the platform::registry store. The setters or ValueEx fix the
 * position first; Value then converts between stored bytes and RegValue, using cp1252 for texts
 * and four low-first bytes for numbers. The file-type registration is built on the same write
 * path: write_association and CreateAdditionalEXEAssociations move section_key_ from key to key,
 * and Write_Class_Value stores the text under two roots. Failed writes leave Value as
 * platform::VbError, which the two association operations catch and keep as a number and a text.
 */
#include "core/registry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/text_utils.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"

namespace reg = platform::registry;

namespace {

// The system's message texts of its error numbers: those the registry answers with and
// the others a caller may pass on (files, disks, devices, registry keys).
const char* system_message(int32_t number) {
    // Static, so the table is set up once; the returned pointers are string literals and stay
    // valid for the whole run. The search is linear, so the order of the rows does not matter.
    static const struct {
        int32_t number;
        const char* text;
    } kTexts[] = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {13, "The data is invalid."},
        {14, "Not enough memory resources are available to complete this operation."},
        {15, "The system cannot find the drive specified."},
        {18, "There are no more files."},
        {19, "The media is write protected."},
        {21, "The device is not ready."},
        {23, "Data error (cyclic redundancy check)."},
        {29, "The system cannot write to the specified device."},
        {30, "The system cannot read from the specified device."},
        {32, "The process cannot access the file because it is being used by another process."},
        {33,
         "The process cannot access the file because another process has locked a portion of "
         "the file."},
        {39, "The disk is full."},
        {50, "The request is not supported."},
        {53, "The network path was not found."},
        {64, "The specified network name is no longer available."},
        {67, "The network name cannot be found."},
        {80, "The file exists."},
        {87, "The parameter is incorrect."},
        {112, "There is not enough space on the disk."},
        {122, "The data area passed to a system call is too small."},
        {123, "The filename, directory name, or volume label syntax is incorrect."},
        {145, "The directory is not empty."},
        {161, "The specified path is invalid."},
        {183, "Cannot create a file when that file already exists."},
        {206, "The filename or extension is too long."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {1009, "The configuration registry database is corrupt."},
        {1010, "The configuration registry key is invalid."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1020,
         "An attempt was made to create a symbolic link in a registry key that already has "
         "subkeys or values."},
        {1021, "Cannot create a stable subkey under a volatile parent key."},
        {1450, "Insufficient system resources exist to complete the requested service."},
    };
    for (const auto& t : kTexts)
        if (t.number == number) return t.text;
    // A null answer means the number has no row; Format_System_Error tests for it before building
    // a string.
    return nullptr;
}

// One overload answers for each alternative of RegValue, so a new alternative there needs one
// here. Value uses the result both as the text to store and inside its failure message.
std::string text_of(const RegValue& v) {
    struct {
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(int16_t n) const { return std::to_string(n); }
        std::string operator()(int32_t n) const { return std::to_string(n); }
        std::string operator()(double d) const {
            char buf[64];
            // Fifteen significant digits hide binary rounding: 0.1 gives "0.1", not
            // 0.1000000000000000056. The buffer is far longer than the longest result of this
            // format.
            std::snprintf(buf, sizeof buf, "%.15g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return s; }
        // The bytes are copied as characters without conversion. This serves the failure message,
        // since Value refuses bytes for the text types before it stores anything.
        std::string operator()(const std::vector<uint8_t>& b) const {
            return std::string(b.begin(), b.end());
        }
    } visit;
    return std::visit(visit, v);
}

// Nothing and the empty text count as empty. The number 0 and an empty byte vector do not, so
// ValueEx still passes those on as values.
bool is_empty_text(const RegValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return true;
    const auto* s = std::get_if<std::string>(&v);
    return s && s->empty();
}

// Builds the stored form of a text: one cp1252 byte per character and a closing zero, so "AB"
// becomes 41 42 00 and an empty text a single 00. The reading side of Value drops that last byte
// again, so the two must change together.
std::vector<uint8_t> sz_bytes(const std::string& utf8) {
    const std::string ansi = platform::cp1252::from_utf8(utf8);
    std::vector<uint8_t> out(ansi.begin(), ansi.end());
    out.push_back(0);
    return out;
}

}  // namespace

namespace kw {

// Each byte is shifted to its mirrored place and the masks cut off its neighbours: 0x11223344
// becomes 0x44332211. Applying it twice gives the first value back.
uint32_t reverse_bytes(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Scans for pairs of "%" and looks the text between them up in the environment. Everything before
// i is already in out, and the unscanned rest is added at the end, so a lone "%" survives.
// Inserted values are not scanned again.
std::string expand_env_text(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('%', i);
        if (open == std::string::npos) break;
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 1, close - open - 1);
        // An empty name, from "%%", is not looked up and goes the way of an unknown variable.
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += text.substr(i, open - i) + value;
            i = close + 1;
        } else {
            // Not a variable: the first "%" stays and the search goes on from the second.
            out += text.substr(i, close - i);
            // The second "%" may open the next name. In "%A%B%" with only B set, "%A" is copied,
            // the search resumes at index 2 and finds "%B%", so the result is "%A" followed by the
            // value of B.
            i = close;
        }
    }
    return out + text.substr(std::min(i, text.size()));
}

// Starting at first + 2 demands at least one character between the signs: "%A%" qualifies and "%%"
// does not. The name is not checked, so "5% or 6%" qualifies too.
bool looks_expandable(const std::string& text) {
    const size_t first = text.find('%');
    return first != std::string::npos && text.find('%', first + 2) != std::string::npos;
}

}  // namespace kw

std::string Format_System_Error(int32_t number) {
    const char* message = system_message(number);
    std::string text = message ? std::string(message) + "\r\n" : "(No such error)\r\n\r\n";
    char hex[16];
    // The cast shows a negative number as its 32-bit pattern: -1 gives FFFFFFFF, while the decimal
    // part keeps the sign.
    std::snprintf(hex, sizeof hex, "%X", static_cast<uint32_t>(number));
    return text + "Dec: " + std::to_string(number) + "\t" + "Hex: " + hex;
}

// A name under three characters clears the machine, and Value then skips the connection. A longer
// one gets the leading "\\" unless it has it: "ABC" becomes "\\ABC".
void cRegistry::Machine(const std::string& sMachine) {
    if (sMachine.size() < 3)
        machine_.clear();
    else
        machine_ = sMachine.rfind("\\\\", 0) == 0 ? sMachine : "\\\\" + sMachine;
}

// Gives the source name carried by the errors of this class: the program's file name without
// extension, or a fixed name when that is empty, plus ".cRegistry".
std::string cRegistry::error_source() const {
    const std::string exe = std::filesystem::path(Program_File_Path()).stem().string();
    return (exe.empty() ? std::string("Kelpwave") : exe) + ".cRegistry";
}

std::string cRegistry::position_text() const {
    return "Key: '" + std::to_string(class_key_) + "',Section: '" + section_key_ + "',Key: '" +
           value_key_ + "'";
}

// Every failure to open answers false, not just a missing key.
bool cRegistry::KeyExists() const {
    return reg::open_key(class_key_, section_key_) == reg::ERROR_SUCCESS;
}

// The store's own error code is not passed on; callers see kErrFailed and the key path in the
// text.
bool cRegistry::CreateKey() {
    if (reg::create_key(class_key_, section_key_) != reg::ERROR_SUCCESS)
        throw platform::VbError(kErrFailed, error_source(),
                                "Failed to create registry Key: '" + section_key_);
    return true;
}

bool cRegistry::DeleteKey() {
    if (reg::delete_key(class_key_, section_key_) != reg::ERROR_SUCCESS)
        throw platform::VbError(kErrFailed, error_source(),
                                "Failed to delete registry Key: '" + std::to_string(class_key_) +
                                    "',Section: '" + section_key_);
    return true;
}

bool cRegistry::DeleteValue() {
    // Opening the key first separates two failures that share the number kErrFailed: the text
    // tells whether the key could not be opened or the value could not be deleted.
    if (reg::open_key(class_key_, section_key_) != reg::ERROR_SUCCESS)
        throw platform::VbError(kErrFailed, error_source(),
                                "Failed to open key '" + std::to_string(class_key_) +
                                    "',Section: '" + section_key_ + "' for delete access");
    if (reg::delete_value(class_key_, section_key_, value_key_) != reg::ERROR_SUCCESS)
        throw platform::VbError(kErrFailed, error_source(),
                                "Failed to delete registry Key: '" + std::to_string(class_key_) +
                                    "',Section: '" + section_key_ + "',Key: '" + value_key_);
    return true;
}

// Failures do not raise here. A failed connection or a value that cannot be queried answers
// default_ silently; a key that cannot be opened also shows a message box first, so a caller that
// expects a missing key should ask KeyExists beforehand.
RegValue cRegistry::Value() {
    if (!machine_.empty() && reg::connect(machine_) != reg::ERROR_SUCCESS) return default_;
    const int32_t opened = reg::open_key(class_key_, section_key_);
    if (opened != reg::ERROR_SUCCESS) {
        platform::dialogs::MsgBox("Error reading registry, " + Format_System_Error(opened));
        return default_;
    }
    reg::Value v;
    if (reg::query_value(class_key_, section_key_, value_key_, v) != reg::ERROR_SUCCESS)
        return default_;
    // The stored type replaces the one the caller set, and it then governs the next write through
    // this object. After reading a binary value, for example, writing a text raises until
    // ValueType is set again.
    value_type_ = v.type;
    switch (v.type) {
        case reg::REG_SZ:
        case reg::REG_MULTI_SZ:
        case reg::REG_EXPAND_SZ: {
            // The size counts the terminating zero byte.
            std::string ansi(v.data.begin(), v.data.end());
            // The test for empty data is needed because pop_back on an empty string is undefined.
            // For REG_MULTI_SZ just the last zero goes; the zeros between the entries stay in
            // ansi.
            if (!ansi.empty()) ansi.pop_back();
            std::string text = platform::cp1252::to_utf8(ansi);
            return v.type == reg::REG_EXPAND_SZ ? kw::expand_env_text(text) : text;
        }
        case reg::REG_DWORD:
        case reg::REG_DWORD_BIG_ENDIAN: {
            // A number of the wrong length is handed back as raw bytes, so callers must be ready
            // for a byte vector even for a number type.
            if (v.data.size() != 4) return v.data;
            // The first byte is the lowest: 01 02 00 00 gives 0x0201, which is 513. Each byte is
            // widened before the shift so that the top one cannot run into a sign bit.
            uint32_t n = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
                         static_cast<uint32_t>(v.data[2]) << 16 |
                         static_cast<uint32_t>(v.data[3]) << 24;
            // The bytes were joined low first, so a big-endian value needs turning round: 00 00 00
            // 05 was joined as 0x05000000 and becomes 5.
            if (v.type == reg::REG_DWORD_BIG_ENDIAN) n = kw::reverse_bytes(n);
            // RegValue has no unsigned alternative, so values from 0x80000000 up come out
            // negative: FFFFFFFF reads as -1.
            return static_cast<int32_t>(n);
        }
        default:
            return v.data;
    }
}

// value_type_, not the type held in vValue, decides which values are accepted. A failed connection
// returns without writing or raising; the later failures raise, with kErrFailed for key creation
// or a non-binary value for REG_BINARY, and kErrSetValue for the rest.
void cRegistry::Value(const RegValue& vValue) {
    if (!machine_.empty() && reg::connect(machine_) != reg::ERROR_SUCCESS) return;
    const std::string failed =
        "Failed to set registry value " + position_text() + " to value: '" + text_of(vValue) + "'";
    // The key is created before the value is checked against the type, so a value refused below
    // has already passed through key creation.
    if (reg::create_key(class_key_, section_key_) != reg::ERROR_SUCCESS)
        throw platform::VbError(kErrFailed, error_source(), failed);
    reg::Value data;
    int32_t rc = reg::ERROR_SUCCESS;
    switch (value_type_) {
        case reg::REG_SZ:
        case reg::REG_EXPAND_SZ:
            if (std::holds_alternative<std::vector<uint8_t>>(vValue)) {
                rc = reg::ERROR_INVALID_DATA;
                break;
            }
            // The content picks between the two text types, whichever of them was set: "%TEMP%\a"
            // is stored as REG_EXPAND_SZ and a plain text as REG_SZ. Numbers are accepted and
            // stored as their decimal text.
            data.type = kw::looks_expandable(text_of(vValue)) ? reg::REG_EXPAND_SZ : reg::REG_SZ;
            data.data = sz_bytes(text_of(vValue));
            break;
        case reg::REG_BINARY:
            if (!std::holds_alternative<std::vector<uint8_t>>(vValue))
                throw platform::VbError(kErrFailed, error_source(), failed);
            data.type = reg::REG_BINARY;
            data.data = std::get<std::vector<uint8_t>>(vValue);
            break;
        case reg::REG_DWORD:
        case reg::REG_DWORD_BIG_ENDIAN: {
            // Only a whole number is a number value; anything else is refused, not dropped.
            int32_t n = 0;
            if (const auto* s = std::get_if<int16_t>(&vValue))
                n = *s;
            else if (const auto* l = std::get_if<int32_t>(&vValue))
                n = *l;
            else {
                rc = reg::ERROR_INVALID_DATA;
                break;
            }
            const auto u = static_cast<uint32_t>(n);
            // Both number types are stored as REG_DWORD, so the low byte goes first in either
            // case: 513 becomes 01 02 00 00, which the reading side joins to 513 again.
            data.type = reg::REG_DWORD;
            data.data = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                         static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
            break;
        }
        // Types without a case above are refused, among them REG_MULTI_SZ, which can be read but
        // not written.
        default:
            rc = reg::ERROR_INVALID_DATA;
    }
    // Skipped when the switch refused the value, so both a refusal and a failure of the store end
    // in the one raise below.
    if (rc == reg::ERROR_SUCCESS) rc = reg::set_value(class_key_, section_key_, value_key_, data);
    if (rc != reg::ERROR_SUCCESS) throw platform::VbError(kErrSetValue, error_source(), failed);
    value_ = vValue;
}

// A failed listing looks the same as a key without values: an empty list, a count of 0 and the
// answer true. EnumerateSections differs in raising for errors other than a missing key.
bool cRegistry::EnumerateValues(std::vector<std::string>& sKeyNames, int32_t& iKeyCount) {
    sKeyNames.clear();
    iKeyCount = 0;
    if (reg::enum_values(class_key_, section_key_, sKeyNames) != reg::ERROR_SUCCESS)
        sKeyNames.clear();
    iKeyCount = static_cast<int32_t>(sKeyNames.size());
    return true;
}

bool cRegistry::EnumerateSections(std::vector<std::string>& sSect, int32_t& iSectCount) {
    sSect.clear();
    iSectCount = 0;
    const int32_t rc = reg::enum_keys(class_key_, section_key_, sSect);
    // A key that is not there has no sub-keys, as it has no values.
    if (rc == reg::ERROR_FILE_NOT_FOUND) {
        sSect.clear();
        return true;
    }
    if (rc != reg::ERROR_SUCCESS) {
        // The list is emptied before raising so that the caller is not left with a partial one;
        // the count is still 0 from the start.
        sSect.clear();
        throw platform::VbError(kErrEnumerate, error_source(), Format_System_Error(rc));
    }
    iSectCount = static_cast<int32_t>(sSect.size());
    return true;
}

// Stores the text at section_key_ under HKEY_CLASSES_ROOT and again below SOFTWARE\Classes under
// HKEY_LOCAL_MACHINE. The caller must have set value_type_ to a text type and chosen value_key_,
// since Value works from both.
void cRegistry::Write_Class_Value(const std::string& text) {
    const std::string section = section_key_;
    class_key_ = reg::HKEY_CLASSES_ROOT;
    Value(text);
    section_key_ = "SOFTWARE\\Classes\\" + section;
    class_key_ = reg::HKEY_LOCAL_MACHINE;
    Value(text);
    // Takes the prefix off again; a second call for the same section would otherwise build on the
    // already prefixed path.
    section_key_ = section;
}

void cRegistry::CreateEXEAssociation(const std::string& sExePath, const std::string& sClassName,
                                     const std::string& sClassDescription,
                                     const std::string& sAssociation,
                                     const std::string& sOpenMenuText, bool bSupportPrint,
                                     const std::string& sPrintMenuText, bool bSupportNew,
                                     const std::string& sNewMenuText, bool bSupportInstall,
                                     const std::string& sInstallMenuText,
                                     int32_t lDefaultIconIndex) {
    // Like the further commands, a failure is recorded for the caller, not raised; the
    // writes stop at the first that fails.
    last_error_ = 0;
    last_error_text_.clear();
    try {
        // Keys written before a failure stay in the store; nothing is rolled back.
        write_association(sExePath, sClassName, sClassDescription, sAssociation, sOpenMenuText,
                          bSupportPrint, sPrintMenuText, bSupportNew, sNewMenuText, bSupportInstall,
                          sInstallMenuText, lDefaultIconIndex);
    } catch (const platform::VbError& e) {
        last_error_ = e.number();
        last_error_text_ = e.description();
    }
}

void cRegistry::write_association(const std::string& sExePath, const std::string& sClassName,
                                  const std::string& sClassDescription,
                                  const std::string& sAssociation, const std::string& sOpenMenuText,
                                  bool bSupportPrint, const std::string& sPrintMenuText,
                                  bool bSupportNew, const std::string& sNewMenuText,
                                  bool bSupportInstall, const std::string& sInstallMenuText,
                                  int32_t lDefaultIconIndex) {
    std::string exe = sExePath;
    // With a path of blanks alone, find_first_not_of answers npos and the whole text is erased;
    // the next line then gets npos + 1, which is 0, and erases nothing more.
    exe.erase(0, exe.find_first_not_of(' '));
    exe.erase(exe.find_last_not_of(' ') + 1);
    // The quotes keep a path with spaces together as one word of the command line. The length test
    // stops a single quote character from passing as an already quoted path.
    if (!(exe.size() >= 2 && exe.front() == '"' && exe.back() == '"')) exe = "\"" + exe + "\"";
    const std::string arg = "\"%1\"";
    // Set once for all the writes below: Value does not change value_type_ when writing. The empty
    // value name addresses the default value of each key, where the shell looks for captions and
    // commands.
    value_type_ = reg::REG_SZ;
    value_key_.clear();
    auto put = [&](const std::string& key, const std::string& text) {
        section_key_ = key;
        Write_Class_Value(text);
    };
    // The extension is expected without its dot: "abc" gives the key ".abc", whose text names the
    // class that the following keys describe.
    put("." + sAssociation, sClassName);
    put(sClassName, sClassDescription);
    // An empty caption falls back to a standard one, in which "&" marks the access key of the menu
    // entry. The optional verbs below follow the same pattern and pass their own switch before the
    // file name.
    put(sClassName + "\\shell\\open", sOpenMenuText.empty() ? "&Open" : sOpenMenuText);
    put(sClassName + "\\shell\\open\\command", exe + " " + arg);
    if (bSupportPrint) {
        put(sClassName + "\\shell\\print", sPrintMenuText.empty() ? "&Print" : sPrintMenuText);
        put(sClassName + "\\shell\\print\\command", exe + " /p " + arg);
    }
    if (bSupportInstall) {
        put(sClassName + "\\shell\\add",
            sInstallMenuText.empty() ? "&Install " + sAssociation : sInstallMenuText);
        put(sClassName + "\\shell\\add\\command", exe + " /a " + arg);
    }
    if (bSupportNew) {
        put(sClassName + "\\shell\\new", sNewMenuText.empty() ? "&New" : sNewMenuText);
        put(sClassName + "\\shell\\new\\command", exe + " /n " + arg);
    }
    // Index 0 is a valid icon, so a negative number is what means none. The text is the quoted
    // path, a comma and the index, as in "C:\a.exe",0 with the quotes kept.
    if (lDefaultIconIndex >= 0)
        put(sClassName + "\\DefaultIcon", exe + "," + std::to_string(lDefaultIconIndex));
}

void cRegistry::CreateAdditionalEXEAssociations(const std::string& sClassName,
                                                const std::vector<std::string>& vItems) {
    last_error_ = 0;
    last_error_text_.clear();
    // Items come in threes, so 6 pass and 7 are refused before anything is written. An empty list
    // passes this test and reaches the class check.
    if (vItems.size() % 3 != 0) {
        last_error_ = kErrParameterList;
        last_error_text_ =
            "Invalid parameter list passed to CreateAdditionalEXEAssociations - expected "
            "Name/Text/Command";
        return;
    }
    section_key_ = sClassName;
    if (!KeyExists()) {
        last_error_ = kErrClassNotDefined;
        last_error_text_ =
            "Error - attempt to create additional associations before class defined.";
        return;
    }
    value_type_ = reg::REG_SZ;
    value_key_.clear();
    // A failed write is recorded like the checks above, never raised to the caller.
    try {
        // Each round takes one verb: its caption goes to the verb's key and its command line to
        // the "command" key below. Verbs finished before a failure stay written.
        for (size_t i = 0; i + 2 < vItems.size(); i += 3) {
            section_key_ = sClassName + "\\shell\\" + vItems[i];
            Write_Class_Value(vItems[i + 1]);
            section_key_ = sClassName + "\\shell\\" + vItems[i] + "\\command";
            Write_Class_Value(vItems[i + 2]);
        }
    } catch (const platform::VbError& e) {
        last_error_ = e.number();
        last_error_text_ = e.description();
    }
}

// The position, type and default given here stay in the object and serve later calls too. When a
// value is found, its stored type replaces eValueType.
RegValue cRegistry::ValueEx(reg::Root eClassKey, const std::string& sSectionKey,
                            const std::string& sValueKey, uint32_t eValueType,
                            const RegValue& vDefault) {
    class_key_ = eClassKey;
    section_key_ = sSectionKey;
    value_key_ = sValueKey;
    value_type_ = eValueType;
    default_ = vDefault;
    return Value();
}

void cRegistry::ValueEx(reg::Root eClassKey, const std::string& sSectionKey,
                        const std::string& sValueKey, uint32_t eValueType, const RegValue& vDefault,
                        const RegValue& NewValue) {
    class_key_ = eClassKey;
    section_key_ = sSectionKey;
    value_key_ = sValueKey;
    value_type_ = eValueType;
    default_ = vDefault;
    // For REG_SZ an empty new value means the default is written instead. With another type,
    // REG_EXPAND_SZ included, an empty text goes to Value as it is.
    if (eValueType == reg::REG_SZ && is_empty_text(NewValue))
        Value(vDefault);
    else
        Value(NewValue);
}
