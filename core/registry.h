#pragma once
// General access to the registry (our file-backed store, platform/registry_store.h):
// one object works at one position given by its properties (root, key path, value
// name, value type); it checks, creates and deletes keys, reads and writes values,
// lists values and sub-keys and registers a file type with its shell commands.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/registry_store.h"

// A registry value as the program handles it: nothing, a whole number, a real number,
// a text or raw bytes.
using RegValue =
    std::variant<std::monostate, int16_t, int32_t, double, std::string, std::vector<uint8_t>>;

// The system's text of an error number + CR LF ("(No such error)" + CR LF CR LF for a
// number it has no text for), then "Dec: " n TAB "Hex: " N.
std::string Format_System_Error(int32_t number);

class cRegistry {
  public:
    // Error numbers this class raises or records.
    static constexpr int32_t kErrFailed = 26001;
    static constexpr int32_t kErrSetValue = -2147194455;         // 800469A9
    static constexpr int32_t kErrEnumerate = -2147194454;        // 800469AA
    static constexpr int32_t kErrParameterList = -2147194452;    // 800469AC
    static constexpr int32_t kErrClassNotDefined = -2147194451;  // 800469AD

    // "" or "\\" + a computer name.
    const std::string& Machine() const { return machine_; }
    void Machine(const std::string& sMachine);

    bool KeyExists() const;
    // These raise platform::VbError on failure and answer true otherwise.
    bool CreateKey();
    bool DeleteKey();
    bool DeleteValue();

    // The value at the position, or the default when it cannot be read.
    RegValue Value();
    // Writes the value at the position as ValueType says; a failure raises.
    void Value(const RegValue& vValue);

    bool EnumerateValues(std::vector<std::string>& sKeyNames, int32_t& iKeyCount);
    bool EnumerateSections(std::vector<std::string>& sSect, int32_t& iSectCount);

    void CreateEXEAssociation(const std::string& sExePath, const std::string& sClassName,
                              const std::string& sClassDescription, const std::string& sAssociation,
                              const std::string& sOpenMenuText = "", bool bSupportPrint = false,
                              const std::string& sPrintMenuText = "", bool bSupportNew = false,
                              const std::string& sNewMenuText = "", bool bSupportInstall = false,
                              const std::string& sInstallMenuText = "",
                              int32_t lDefaultIconIndex = -1);
    // vItems: name, text, command, name, text, command, ...
    void CreateAdditionalEXEAssociations(const std::string& sClassName,
                                         const std::vector<std::string>& vItems);

    uint32_t ValueType() const { return value_type_; }
    void ValueType(uint32_t eValueType) { value_type_ = eValueType; }
    platform::registry::Root ClassKey() const { return class_key_; }
    void ClassKey(platform::registry::Root eKey) { class_key_ = eKey; }
    const std::string& SectionKey() const { return section_key_; }
    void SectionKey(const std::string& sSectionKey) { section_key_ = sSectionKey; }
    const std::string& ValueKey() const { return value_key_; }
    void ValueKey(const std::string& sValueKey) { value_key_ = sValueKey; }
    const RegValue& Default() const { return default_; }
    void Default(const RegValue& vDefault) { default_ = vDefault; }

    RegValue ValueEx(platform::registry::Root eClassKey, const std::string& sSectionKey,
                     const std::string& sValueKey, uint32_t eValueType, const RegValue& vDefault);
    void ValueEx(platform::registry::Root eClassKey, const std::string& sSectionKey,
                 const std::string& sValueKey, uint32_t eValueType, const RegValue& vDefault,
                 const RegValue& NewValue);

    // The error the two association operations recorded (0 when none); they never
    // raise.
    int32_t LastErrorNumber() const { return last_error_; }
    const std::string& LastErrorDescription() const { return last_error_text_; }

  private:
    void write_association(const std::string& sExePath, const std::string& sClassName,
                           const std::string& sClassDescription, const std::string& sAssociation,
                           const std::string& sOpenMenuText, bool bSupportPrint,
                           const std::string& sPrintMenuText, bool bSupportNew,
                           const std::string& sNewMenuText, bool bSupportInstall,
                           const std::string& sInstallMenuText, int32_t lDefaultIconIndex);
    void Write_Class_Value(const std::string& text);
    std::string error_source() const;
    std::string position_text() const;

    platform::registry::Root class_key_ = 0;
    std::string section_key_;
    std::string value_key_;
    RegValue value_;
    RegValue default_;
    uint32_t value_type_ = 0;
    std::string machine_;
    int32_t last_error_ = 0;
    std::string last_error_text_;
};

namespace kw {

// The value with its four bytes in reverse order.
uint32_t reverse_bytes(uint32_t value);
// The text with its environment variables (%NAME%) expanded; unknown ones stay.
std::string expand_env_text(const std::string& text);
// A text is stored expandable when it holds a "%" and another at least two further on.
bool looks_expandable(const std::string& text);

}  // namespace kw
