// The file-backed registry: keys and values survive in the file, names match without
// regard to case, listings, deletes, and a damaged file is refused, never overwritten.
#include "platform/registry_store.h"

#include <filesystem>

#include "tests/support/fixture.h"

namespace reg = platform::registry;

namespace {

class RegistryStore : public kw::test::Fixture {
  protected:
    static reg::Value sz(const std::string& text) {
        reg::Value v{reg::REG_SZ, std::vector<uint8_t>(text.begin(), text.end())};
        v.data.push_back(0);
        return v;
    }
};

TEST_F(RegistryStore, LivesInTheDataFolder) {
    EXPECT_EQ(reg::file(), xdg_data_home() / "Kelpwave" / "Kelpwave_registry.txt");
}

TEST_F(RegistryStore, KeysAndValuesRoundTripThroughTheFile) {
    const auto root = reg::HKEY_CLASSES_ROOT;
    ASSERT_EQ(reg::create_key(root, "qx3_ext\\shell\\open\\command"), reg::ERROR_SUCCESS);
    // Every key above was made, and opening an existing key is no failure.
    EXPECT_EQ(reg::open_key(root, "qx3_ext\\shell"), reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::create_key(root, "QX3_EXT\\Shell"), reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::open_key(root, "missing"), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "qx3_ext"), reg::ERROR_FILE_NOT_FOUND);

    // Names with blanks, '%', '@', non-ASCII bytes and the empty (default) name.
    const reg::Value binary{reg::REG_BINARY, {0, 1, 0xFF, '\n', ' '}};
    const reg::Value empty{reg::REG_NONE, {}};
    ASSERT_EQ(reg::set_value(root, "qx3_ext", "", sz("Kelpwave data file")), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::set_value(root, "qx3_ext", "a b%@\xE9", binary), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::set_value(root, "qx3_ext", "Empty", empty), reg::ERROR_SUCCESS);
    // A value of a key that does not exist is not set.
    EXPECT_EQ(reg::set_value(root, "nowhere", "", sz("x")), reg::ERROR_FILE_NOT_FOUND);

    reg::Value got;
    ASSERT_EQ(reg::query_value(root, "Qx3_Ext", "", got), reg::ERROR_SUCCESS);
    EXPECT_EQ(got.type, reg::REG_SZ);
    EXPECT_EQ(got.data, sz("Kelpwave data file").data);
    ASSERT_EQ(reg::query_value(root, "qx3_ext", "A B%@\xE9", got), reg::ERROR_SUCCESS);
    EXPECT_EQ(got.type, reg::REG_BINARY);
    EXPECT_EQ(got.data, binary.data);
    ASSERT_EQ(reg::query_value(root, "qx3_ext", "empty", got), reg::ERROR_SUCCESS);
    EXPECT_TRUE(got.data.empty());
    EXPECT_EQ(reg::query_value(root, "qx3_ext", "other", got), reg::ERROR_FILE_NOT_FOUND);

    // Setting again replaces the value in place and keeps the spelling first given.
    ASSERT_EQ(reg::set_value(root, "qx3_ext", "EMPTY", sz("now")), reg::ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(reg::enum_values(root, "qx3_ext", names), reg::ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"", "a b%@\xE9", "Empty"}));

    ASSERT_EQ(reg::create_key(root, "qx3_ext\\DefaultIcon"), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::create_key(root, "qx3_ext\\Alpha"), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::enum_keys(root, "qx3_ext", names), reg::ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "DefaultIcon", "shell"}));
    ASSERT_EQ(reg::enum_keys(root, "", names), reg::ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"qx3_ext"}));
    EXPECT_EQ(reg::enum_keys(root, "missing", names), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, DeletesKeysWithoutSubKeysAndValues) {
    const auto root = reg::HKEY_CURRENT_USER;
    ASSERT_EQ(reg::create_key(root, "a\\b"), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::set_value(root, "a", "v", sz("1")), reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::delete_key(root, "a"), reg::ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg::delete_key(root, ""), reg::ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg::delete_key(root, "a\\B"), reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::open_key(root, "a\\b"), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg::delete_value(root, "a", "V"), reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::delete_value(root, "a", "v"), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg::delete_key(root, "a"), reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::delete_key(root, "a"), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, ADamagedFileIsRefusedAndKeptAsItIs) {
    ASSERT_EQ(reg::create_key(reg::HKEY_CLASSES_ROOT, ".qx3"), reg::ERROR_SUCCESS);
    const std::string good = kw::test::read_file(reg::file());
    const char* damaged[] = {
        "not a registry\n",
        "KELPWAVE REGISTRY 1\nV @ 1 00\n",                          // a value before any key
        "KELPWAVE REGISTRY 1\nK HKEY_CLASSES_ROOT\\a\nV @ 1 0\n",   // odd hex
        "KELPWAVE REGISTRY 1\nK HKEY_CLASSES_ROOT\\a\nV @ x 00\n",  // type not a number
        "KELPWAVE REGISTRY 1\nK HKEY_NOWHERE\\a\n",
        "KELPWAVE REGISTRY 1\nK HKEY_CLASSES_ROOT\\a\\b\n",  // b without a
        "KELPWAVE REGISTRY 1\nK HKEY_CLASSES_ROOT\\%4\n",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        kw::test::write_file(reg::file(), text);
        EXPECT_EQ(reg::create_key(reg::HKEY_CLASSES_ROOT, "x"), reg::ERROR_BADDB);
        reg::Value v;
        EXPECT_EQ(reg::query_value(reg::HKEY_CLASSES_ROOT, "a", "", v), reg::ERROR_BADDB);
        EXPECT_EQ(kw::test::read_file(reg::file()), text);
    }
    // A file larger than any store is not read at all.
    std::filesystem::resize_file(reg::file(), reg::kMaxFileSize + 1);
    EXPECT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, "a"), reg::ERROR_BADDB);
    kw::test::write_file(reg::file(), good);
    EXPECT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, ".QX3"), reg::ERROR_SUCCESS);
}

TEST_F(RegistryStore, RefusesWhatItCannotHold) {
    const std::string long_name(reg::kMaxKeyNameLength + 1, 'k');
    EXPECT_EQ(reg::create_key(reg::HKEY_CLASSES_ROOT, long_name), reg::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg::create_key(0x1234, "a"), reg::ERROR_INVALID_HANDLE);
    ASSERT_EQ(reg::create_key(reg::HKEY_CLASSES_ROOT, "a"), reg::ERROR_SUCCESS);
    const reg::Value huge{reg::REG_BINARY, std::vector<uint8_t>(reg::kMaxValueSize + 1)};
    EXPECT_EQ(reg::set_value(reg::HKEY_CLASSES_ROOT, "a", "", huge), reg::ERROR_INVALID_PARAMETER);
    // No registry of another computer is reachable.
    EXPECT_EQ(reg::connect("\\\\pc1"), reg::ERROR_BAD_NETPATH);
    // A store that cannot be written leaves the operation failed, the keys unchanged.
    std::filesystem::remove(reg::file());
    std::filesystem::create_directory(reg::file());
    EXPECT_NE(reg::create_key(reg::HKEY_CLASSES_ROOT, "b"), reg::ERROR_SUCCESS);
}

}  // namespace
