// The registry class over the file-backed store: values of every type written and read
// back, keys created, listed and deleted, the errors it raises and records, the file
// type registration, and the system error texts.
#include "core/registry.h"

#include <cstdlib>
#include <filesystem>

#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace reg = platform::registry;

namespace {

class Registry : public kw::test::Fixture {
  protected:
    // Gives an object already placed on one value. Type 0 is passed when the test wants the read
    // to find the stored type by itself.
    cRegistry at(reg::Root root, const std::string& section, const std::string& value,
                 uint32_t type) {
        cRegistry r;
        r.ClassKey(root);
        r.SectionKey(section);
        r.ValueKey(value);
        r.ValueType(type);
        return r;
    }
    // Asks the store directly, past cRegistry, so a mistake made alike in writing and reading
    // can't hide itself.
    static reg::Value stored(reg::Root root, const std::string& key, const std::string& name) {
        reg::Value v;
        EXPECT_EQ(reg::query_value(root, key, name, v), reg::ERROR_SUCCESS) << key << " " << name;
        return v;
    }
    // The bytes a text has in the store: its ANSI characters and a closing zero, so an empty text
    // is the single byte 0.
    static std::vector<uint8_t> sz(const std::string& ansi) {
        std::vector<uint8_t> b(ansi.begin(), ansi.end());
        b.push_back(0);
        return b;
    }
};

TEST_F(Registry, MachineNames) {
    // A two-letter name is dropped, a three-letter one gets the two leading backslashes, and a
    // name that has them already doesn't get them twice.
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {{"ab", ""}, {"", ""}, {"pc1", "\\\\pc1"}, {"\\\\pc1", "\\\\pc1"}};
    for (const auto& c : cases) {
        cRegistry r;
        r.Machine(c.given);
        EXPECT_EQ(r.Machine(), c.kept) << c.given;
    }
}

TEST_F(Registry, TextsAreStoredPlainOrExpandableAndReadBack) {
    ::setenv("KW_REG_TEST", "/tmp/x", 1);
    // The stored type follows from the text alone: a name between two percent signs makes it
    // expandable, whether or not the variable is set. A lone '%' or an empty "%%" stays plain
    // text. A variable that isn't set is read back with its percent signs.
    const struct {
        const char* text;
        uint32_t stored_type;
        const char* read_back;
    } cases[] = {
        {"%KW_REG_TEST%\\y", reg::REG_EXPAND_SZ, "/tmp/x\\y"},
        {"50%", reg::REG_SZ, "50%"},
        {"a%%b", reg::REG_SZ, "a%%b"},
        {"%UNSET_KW_VARIABLE%", reg::REG_EXPAND_SZ, "%UNSET_KW_VARIABLE%"},
        {"Caf\xC3\xA9", reg::REG_SZ, "Caf\xC3\xA9"},
        {"", reg::REG_SZ, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cRegistry r = at(reg::HKEY_CURRENT_USER, "Software\\Kelpwave", "v", reg::REG_SZ);
        r.Value(std::string(c.text));
        const reg::Value v = stored(reg::HKEY_CURRENT_USER, "Software\\Kelpwave", "v");
        EXPECT_EQ(v.type, c.stored_type);
        EXPECT_EQ(v.data.back(), 0);
        // A second object with type 0, so the type checked below comes from the store and not from
        // the object that wrote it.
        cRegistry back = at(reg::HKEY_CURRENT_USER, "Software\\Kelpwave", "v", 0);
        EXPECT_EQ(back.Value(), RegValue(std::string(c.read_back)));
        EXPECT_EQ(back.ValueType(), c.stored_type);
    }
    // The text is stored in the ANSI code page.
    EXPECT_EQ(stored(reg::HKEY_CURRENT_USER, "Software\\Kelpwave", "v").data, sz(""));
    cRegistry r = at(reg::HKEY_CURRENT_USER, "Software\\Kelpwave", "v", reg::REG_SZ);
    r.Value(std::string("Caf\xC3\xA9"));
    // The program's UTF-8 bytes C3 A9 become the one ANSI byte E9.
    EXPECT_EQ(stored(reg::HKEY_CURRENT_USER, "Software\\Kelpwave", "v").data, sz("Caf\xE9"));
    ::unsetenv("KW_REG_TEST");
}

TEST_F(Registry, NumbersAndBytesRoundTrip) {
    cRegistry r = at(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelpwave", "n", reg::REG_DWORD);
    r.Value(int32_t{-2});
    // -2 is FFFFFFFE in 32 bits, stored with the lowest byte first.
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelpwave", "n").data,
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(r.Value(), RegValue(int32_t{-2}));
    r.Value(int16_t{7});
    // A 16-bit number is widened when written and comes back as a 32-bit one.
    EXPECT_EQ(r.Value(), RegValue(int32_t{7}));

    // A big-endian number is read with its bytes turned round.
    reg::Value be{reg::REG_DWORD_BIG_ENDIAN, {0, 0, 1, 2}};
    // Written straight to the store, as the test needs exact bytes there. 0, 0, 1, 2 with the
    // highest byte first is 0x0102, or 258.
    ASSERT_EQ(reg::set_value(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelpwave", "be", be), 0);
    cRegistry b = at(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelpwave", "be", 0);
    EXPECT_EQ(b.Value(), RegValue(int32_t{0x0102}));
    EXPECT_EQ(b.ValueType(), reg::REG_DWORD_BIG_ENDIAN);

    cRegistry bytes = at(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelpwave", "b", reg::REG_BINARY);
    // Holds a zero in front, so a read that treated the bytes as text would end too early.
    const std::vector<uint8_t> data{0, 255, 10};
    bytes.Value(data);
    EXPECT_EQ(bytes.Value(), RegValue(data));

    // A list of texts keeps its zero separators.
    reg::Value multi{reg::REG_MULTI_SZ, {'a', 0, 'b', 0, 0}};
    ASSERT_EQ(reg::set_value(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelpwave", "m", multi), 0);
    // Five bytes are stored and four characters come back: the zero that closes the list is
    // dropped, the one after each text is kept. The length 4 is given because a plain C string
    // would end at the first zero.
    EXPECT_EQ(at(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelpwave", "m", 0).Value(),
              RegValue(std::string("a\0b\0", 4)));
}

TEST_F(Registry, AValueOfTheWrongTypeRaisesAndWritesNothing) {
    // Text in a binary value is refused with kErrFailed, while the other pairs give kErrSetValue.
    // Type 6 is refused even with a number.
    const struct {
        uint32_t type;
        RegValue value;
        int32_t error;
    } cases[] = {
        {reg::REG_DWORD, std::string("12"), cRegistry::kErrSetValue},
        {reg::REG_DWORD, 1.5, cRegistry::kErrSetValue},
        {reg::REG_DWORD_BIG_ENDIAN, std::monostate{}, cRegistry::kErrSetValue},
        {reg::REG_BINARY, std::string("ab"), cRegistry::kErrFailed},
        {reg::REG_SZ, std::vector<uint8_t>{1}, cRegistry::kErrSetValue},
        {6, int32_t{1}, cRegistry::kErrSetValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        cRegistry r = at(reg::HKEY_CURRENT_USER, "Software\\Kelpwave", "n", reg::REG_DWORD);
        // A valid number goes in first, so that the check after the failed write has something to
        // find unchanged.
        r.Value(int32_t{5});
        r.ValueType(c.type);
        try {
            r.Value(c.value);
            // Reached only when the write above did not raise.
            ADD_FAILURE() << "no error raised";
        } catch (const platform::VbError& e) {
            EXPECT_EQ(e.number(), c.error);
            EXPECT_NE(e.source().find(".cRegistry"), std::string::npos);
            // The message gives the root as a decimal number: HKEY_CURRENT_USER is 0x80000001,
            // which is 2147483649.
            EXPECT_NE(
                e.description().find("Failed to set registry value Key: '2147483649',Section: "
                                     "'Software\\Kelpwave',Key: 'n' to value: '"),
                std::string::npos)
                << e.description();
        }
        // The value stays as it was, and so does the object's.
        EXPECT_EQ(stored(reg::HKEY_CURRENT_USER, "Software\\Kelpwave", "n").data,
                  (std::vector<uint8_t>{5, 0, 0, 0}));
    }
}

TEST_F(Registry, ReadsFallBackToTheDefault) {
    cRegistry r = at(reg::HKEY_CURRENT_USER, "Software\\Nowhere", "v", reg::REG_SZ);
    r.Default(std::string("dflt"));
    // Only the first read, from a key that doesn't exist, shows a message; no further answer is
    // queued for the reads after it.
    dialogs.answer_msgbox();
    EXPECT_EQ(r.Value(), RegValue(std::string("dflt")));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(
        dialogs.messages()[0],
        "Error reading registry, The system cannot find the file specified.\r\nDec: 2\tHex: 2");
    // A key without the value, and a remote machine, give the default silently.
    ASSERT_TRUE(r.CreateKey());
    EXPECT_EQ(r.Value(), RegValue(std::string("dflt")));
    r.Machine("pc1");
    EXPECT_EQ(r.Value(), RegValue(std::string("dflt")));
    // With a remote machine set, the write is dropped without an error. Clearing the name and
    // reading again shows that the local value wasn't touched either.
    r.Value(std::string("not written"));
    r.Machine("");
    EXPECT_EQ(r.Value(), RegValue(std::string("dflt")));
}

TEST_F(Registry, ValueExSetsThePositionAndAnEmptyTextWritesTheDefault) {
    cRegistry r;
    // The sixth argument is the value to write. It is empty here, so the default "dflt" is written
    // in its place.
    r.ValueEx(reg::HKEY_CURRENT_USER, "Software\\K", "name", reg::REG_SZ, std::string("dflt"),
              std::string(""));
    // Without a sixth argument the call reads. Its own default is "x", so the answer "dflt" can
    // only come from the store.
    EXPECT_EQ(
        r.ValueEx(reg::HKEY_CURRENT_USER, "Software\\K", "name", reg::REG_SZ, std::string("x")),
        RegValue(std::string("dflt")));
    r.ValueEx(reg::HKEY_CURRENT_USER, "Software\\K", "name", reg::REG_SZ, std::string("dflt"),
              std::string("given"));
    EXPECT_EQ(r.Value(), RegValue(std::string("given")));
    // The position given to ValueEx stays in the object, so later calls such as Value() go on from
    // there.
    EXPECT_EQ(r.ClassKey(), reg::HKEY_CURRENT_USER);
    EXPECT_EQ(r.SectionKey(), "Software\\K");
    EXPECT_EQ(r.ValueKey(), "name");
}

TEST_F(Registry, KeysAreListedAndDeleted) {
    // Creating the deepest key brings its parent into being too, which is then used for the
    // values.
    cRegistry r = at(reg::HKEY_CURRENT_USER, "Software\\K\\Sub", "", reg::REG_SZ);
    EXPECT_FALSE(r.KeyExists());
    EXPECT_TRUE(r.CreateKey());
    EXPECT_TRUE(r.KeyExists());
    r.SectionKey("Software\\K");
    for (const char* name : {"b", "a", "c"}) {
        r.ValueKey(name);
        r.Value(std::string(name));
    }
    std::vector<std::string> names;
    // Starts at -1 so that a count left unset would be noticed.
    int32_t count = -1;
    EXPECT_TRUE(r.EnumerateValues(names, count));
    EXPECT_EQ(count, 3);
    // The values are listed in the order they were written, not sorted.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(r.EnumerateSections(names, count));
    EXPECT_EQ(names, std::vector<std::string>{"Sub"});
    EXPECT_EQ(count, 1);

    r.ValueKey("a");
    EXPECT_TRUE(r.DeleteValue());
    try {
        r.DeleteValue();
        ADD_FAILURE();
    } catch (const platform::VbError& e) {
        // Deleting a value that is already gone is an error, not a quiet success.
        EXPECT_EQ(e.number(), 26001);
        EXPECT_EQ(e.description(),
                  "Failed to delete registry Key: '2147483649',Section: 'Software\\K',Key: 'a");
    }
    // A key with sub-keys stays.
    EXPECT_THROW(r.DeleteKey(), platform::VbError);
    r.SectionKey("Software\\K\\Sub");
    // The sub-key can go because nothing lies below it. The object still points at it afterwards,
    // so the next delete fails at opening the key and gives another text than a missing value
    // does.
    EXPECT_TRUE(r.DeleteKey());
    try {
        r.DeleteValue();
        ADD_FAILURE();
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.description(),
                  "Failed to open key '2147483649',Section: 'Software\\K\\Sub' for delete access");
    }
    // A missing key lists nothing, for sub-keys as for values; a damaged store raises.
    EXPECT_TRUE(r.EnumerateSections(names, count));
    EXPECT_EQ(count, 0);
    // The list still held "Sub" from the earlier call, so an empty answer has to clear what the
    // caller passed in.
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(r.EnumerateValues(names, count));
    EXPECT_EQ(count, 0);
    // Unlike a missing key, a store that can't be parsed must not look like an empty one.
    kw::test::write_file(reg::file(), "damaged");
    try {
        r.EnumerateSections(names, count);
        ADD_FAILURE();
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), cRegistry::kErrEnumerate);
        EXPECT_TRUE(names.empty());
    }
}

TEST_F(Registry, AFailedAssociationWriteIsRecordedNotRaised) {
    // Makes each write to the store fail.
    kw::test::write_file(reg::file(), "damaged");
    cRegistry r;
    EXPECT_NO_THROW(
        r.CreateEXEAssociation("/opt/kw/kelpwave", "qx3_ext", "Kelpwave data file", "qx3"));
    // The failure is kept in the object, so a caller has to ask LastErrorNumber() after the call;
    // no exception will tell it.
    EXPECT_EQ(r.LastErrorNumber(), cRegistry::kErrFailed);
    EXPECT_NE(r.LastErrorDescription().find(".qx3"), std::string::npos) << r.LastErrorDescription();
    // The unreadable store is left byte for byte and not replaced with a new one.
    EXPECT_EQ(kw::test::read_file(reg::file()), "damaged");
    // A later success clears the record.
    std::filesystem::remove(reg::file());
    // With the file removed the store starts empty, so the same call now works and sets the record
    // back to 0 and an empty text.
    r.CreateEXEAssociation("/opt/kw/kelpwave", "qx3_ext", "Kelpwave data file", "qx3");
    EXPECT_EQ(r.LastErrorNumber(), 0);
    EXPECT_EQ(r.LastErrorDescription(), "");
}

TEST_F(Registry, RegistersAFileTypeUnderBothClassRoots) {
    cRegistry r;
    // The path is given with blanks around it; they are cut off and quotes are added, so a path
    // with spaces would stay one argument in the commands. The flags ask for the print and add
    // commands but not for a new one.
    r.CreateEXEAssociation("  /opt/kw/kelpwave  ", "qx3_ext", "Kelpwave data file", "qx3", "", true,
                           "", false, "", true, "", 0);
    const std::string exe = "\"/opt/kw/kelpwave\"";
    const struct {
        const char* key;
        std::string text;
    } expected[] = {
        {".qx3", "qx3_ext"},
        {"qx3_ext", "Kelpwave data file"},
        {"qx3_ext\\shell\\open", "&Open"},
        {"qx3_ext\\shell\\open\\command", exe + " \"%1\""},
        {"qx3_ext\\shell\\print", "&Print"},
        {"qx3_ext\\shell\\print\\command", exe + " /p \"%1\""},
        {"qx3_ext\\shell\\add", "&Install qx3"},
        {"qx3_ext\\shell\\add\\command", exe + " /a \"%1\""},
        {"qx3_ext\\DefaultIcon", exe + ",0"},
    };
    // Each text has to be there twice, since the registration writes below HKEY_CLASSES_ROOT and
    // below SOFTWARE\Classes of the local machine.
    for (const auto& e : expected) {
        EXPECT_EQ(stored(reg::HKEY_CLASSES_ROOT, e.key, "").data, sz(e.text)) << e.key;
        EXPECT_EQ(
            stored(reg::HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\Classes\\") + e.key, "").data,
            sz(e.text))
            << e.key;
    }
    // The command whose flag was false leaves no key at all, not an empty one.
    EXPECT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, "qx3_ext\\shell\\new"),
              reg::ERROR_FILE_NOT_FOUND);
    // The call leaves the object on HKEY_LOCAL_MACHINE, so whoever goes on using it has to set
    // ClassKey again, as the lines below do.
    EXPECT_EQ(r.ClassKey(), reg::HKEY_LOCAL_MACHINE);

    // Further commands: a list that is not of triples, or a class not registered, writes
    // nothing and is recorded, not raised.
    r.ClassKey(reg::HKEY_CLASSES_ROOT);
    // Entries come in threes: key name, menu text and command. Four strings don't divide into
    // threes, so even the complete first entry is not written.
    r.CreateAdditionalEXEAssociations("qx3_ext", {"edit", "&Edit", "cmd", "extra"});
    EXPECT_EQ(r.LastErrorNumber(), cRegistry::kErrParameterList);
    EXPECT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, "qx3_ext\\shell\\edit"),
              reg::ERROR_FILE_NOT_FOUND);
    r.CreateAdditionalEXEAssociations("other_ext", {"edit", "&Edit", "cmd"});
    EXPECT_EQ(r.LastErrorNumber(), cRegistry::kErrClassNotDefined);
    EXPECT_EQ(r.LastErrorDescription(),
              "Error - attempt to create additional associations before class defined.");
    r.ClassKey(reg::HKEY_CLASSES_ROOT);
    r.CreateAdditionalEXEAssociations("qx3_ext", {"edit", "&Edit", "kw /e \"%1\""});
    EXPECT_EQ(r.LastErrorNumber(), 0);
    EXPECT_EQ(stored(reg::HKEY_CLASSES_ROOT, "qx3_ext\\shell\\edit", "").data, sz("&Edit"));
    EXPECT_EQ(stored(reg::HKEY_CLASSES_ROOT, "qx3_ext\\shell\\edit\\command", "").data,
              sz("kw /e \"%1\""));
    // A write that fails is recorded, as for the class itself.
    r.ClassKey(reg::HKEY_CLASSES_ROOT);
    // The first entry is valid; the second has a key name of 300 characters, above the registry's
    // limit of 255. The record names the entry that failed by its menu text.
    EXPECT_NO_THROW(r.CreateAdditionalEXEAssociations(
        "qx3_ext", {"view", "&View", "kw", std::string(300, 'n'), "&Long", "kw"}));
    EXPECT_EQ(r.LastErrorNumber(), cRegistry::kErrFailed);
    EXPECT_NE(r.LastErrorDescription().find("&Long"), std::string::npos)
        << r.LastErrorDescription();
}

TEST_F(Registry, SystemErrorTexts) {
    EXPECT_EQ(Format_System_Error(2),
              "The system cannot find the file specified.\r\nDec: 2\tHex: 2");
    // The number is shown in decimal and in hexadecimal: 1009 = 3 * 256 + 15 * 16 + 1, so 3F1.
    EXPECT_EQ(Format_System_Error(1009),
              "The configuration registry database is corrupt.\r\nDec: 1009\tHex: 3F1");
    // A negative number is shown in hexadecimal as its 32 bits, 800469A9. An unknown number still
    // gets a text, with one more blank line than the known ones.
    EXPECT_EQ(Format_System_Error(-2147194455),
              "(No such error)\r\n\r\nDec: -2147194455\tHex: 800469A9");
    // Numbers the registry itself never answers have the system's texts too.
    const std::pair<int32_t, const char*> others[] = {
        {32, "The process cannot access the file because it is being used by another process."},
        {112, "There is not enough space on the disk."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    };
    // Compares the beginning only, up to "Dec: "; the number formats are covered above.
    for (const auto& [number, text] : others)
        EXPECT_EQ(Format_System_Error(number).rfind(std::string(text) + "\r\nDec: ", 0), 0u)
            << number;
}

TEST_F(Registry, HelperFunctions) {
    EXPECT_EQ(kw::reverse_bytes(0x01020304u), 0x04030201u);
    // Expandable means at least one character between two percent signs: "50%" has only one sign
    // and "%%" has nothing between them, but "%%x%" has x between the second and the third.
    EXPECT_FALSE(kw::looks_expandable("50%"));
    EXPECT_FALSE(kw::looks_expandable("%%"));
    EXPECT_TRUE(kw::looks_expandable("%a%"));
    EXPECT_TRUE(kw::looks_expandable("%%x%"));
    ::setenv("KW_REG_A", "1", 1);
    // Read from left to right: the first name gives 1, the unset one stays as written, the third
    // gives 1 again, and the last '%' has no partner and is kept.
    EXPECT_EQ(kw::expand_env_text("%KW_REG_A%-%KW_NOT_SET%-%KW_REG_A%%"), "1-%KW_NOT_SET%-1%");
    ::unsetenv("KW_REG_A");
}

}  // namespace
