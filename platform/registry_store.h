#pragma once
// Our stand-in for the system registry: keys under a few roots, each with named values
// of a registry type, kept in one text file in the data folder. Names of keys and values
// match without regard to case and keep the spelling they were created with. Every
// operation answers the system's error number (0 on success) and reads the file afresh;
// a change is written through a temporary file and a rename, so the file is either as
// it was or complete. A damaged file is reported (ERROR_BADDB) and never overwritten.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::registry {

using Root = uint32_t;
constexpr Root HKEY_CLASSES_ROOT = 0x80000000u;
constexpr Root HKEY_CURRENT_USER = 0x80000001u;
constexpr Root HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr Root HKEY_USERS = 0x80000003u;
constexpr Root HKEY_CURRENT_CONFIG = 0x80000005u;

enum Type : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_MULTI_SZ = 7,
};

// The system's error numbers that the store answers with.
enum Status : int32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_DATA = 13,
    ERROR_BAD_NETPATH = 53,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_BADDB = 1009,
    ERROR_CANTWRITE = 1013,
};

// One value: its registry type and its bytes as stored.
struct Value {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

// Limits of the store (the system's own, and a bound on what is read from the file).
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr size_t kMaxValueSize = 1 << 20;
constexpr uintmax_t kMaxFileSize = 16u << 20;

// The store file: "Kelpwave_registry.txt" in the data folder, unless set_file chose one.
std::filesystem::path file();
// Points the store at another file (empty: back to the data folder's).
void set_file(const std::filesystem::path& path);

// The root's name ("HKEY_CLASSES_ROOT"), or empty for an unknown root.
std::string root_name(Root root);

// Creates the key and every missing key above it; an existing key is opened.
int32_t create_key(Root root, const std::string& path);
// ERROR_SUCCESS when the key exists, else ERROR_FILE_NOT_FOUND.
int32_t open_key(Root root, const std::string& path);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some).
int32_t delete_key(Root root, const std::string& path);
// Sets a value of an existing key; an empty name is the key's default value.
int32_t set_value(Root root, const std::string& path, const std::string& name, const Value& value);
int32_t query_value(Root root, const std::string& path, const std::string& name, Value& out);
int32_t delete_value(Root root, const std::string& path, const std::string& name);
// Value names in the order they were first set; sub-key names in alphabetical order.
int32_t enum_values(Root root, const std::string& path, std::vector<std::string>& names);
int32_t enum_keys(Root root, const std::string& path, std::vector<std::string>& names);
// The registry of another computer: there is none to reach (ERROR_BAD_NETPATH).
int32_t connect(const std::string& machine);

}  // namespace platform::registry
