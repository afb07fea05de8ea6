// The .qx3 association (registry entries, MIME type and desktop entry in a temporary
// XDG data folder), its failures, the software presence test and the XML check.
#include "core/system_checks.h"

#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/globals.h"
#include "core/text_utils.h"
#include "platform/control_box.h"
#include "platform/registry_store.h"
#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

constexpr const char* kAssociated = "Associated the file extension .qx3 with this application!";

class SystemChecks : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        fs::create_directories(g_Data_Folder);
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
        setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    }
    void TearDown() override {
        if (old_config_)
            setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        platform::control_box::set_kit_factory(nullptr);
        Fixture::TearDown();
    }
    fs::path config() const { return temp_dir() / "config"; }
    // What a desktop tool prints (trimmed), run in the scratch XDG folders; skipped
    // where the machine lacks the tool.
    static std::string desktop_tool(const QString& program, const QStringList& args) {
        const QString exe = QStandardPaths::findExecutable(program);
        if (exe.isEmpty()) return "<no " + program.toStdString() + ">";
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(exe, args);
        p.waitForFinished(20000);
        return p.readAll().trimmed().toStdString() +
               (p.exitCode() == 0 ? "" : " <status " + std::to_string(p.exitCode()) + ">");
    }
    std::optional<std::string> old_config_;
    static std::string default_value(const std::string& key) {
        reg::Value v;
        if (reg::query_value(reg::HKEY_CLASSES_ROOT, key, "", v) != reg::ERROR_SUCCESS)
            return "<none>";
        EXPECT_EQ(v.type, reg::REG_SZ) << key;
        EXPECT_FALSE(v.data.empty());
        return std::string(v.data.begin(), v.data.end() - 1);
    }
    fs::path icon() const { return xdg_data_home() / "icons/hicolor/64x64/apps/kelpwave.png"; }
    fs::path mime() const { return xdg_data_home() / "mime/packages/kelpwave-qx3_ext.xml"; }
    fs::path entry() const { return xdg_data_home() / "applications/kelpwave-qx3-ext.desktop"; }
};

TEST_F(SystemChecks, AssociationWritesTheRegistryTheMimeTypeAndTheDesktopEntry) {
    dialogs.answer_msgbox();
    Associate_File_Extension();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kAssociated});

    const std::string exe = Program_File_Path();
    EXPECT_EQ(default_value(".qx3"), "qx3_ext");
    EXPECT_EQ(default_value("qx3_ext"), "Kelpwave data file");
    EXPECT_EQ(default_value("qx3_ext\\DefaultIcon"), icon().string());
    EXPECT_EQ(default_value("qx3_ext\\shell"), "<none>");
    EXPECT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, "qx3_ext\\shell\\open"), reg::ERROR_SUCCESS);
    EXPECT_EQ(default_value("qx3_ext\\shell\\open\\command"), "\"" + exe + "\" \"%1\"");

    EXPECT_TRUE(fs::file_size(icon()) > 0);
    const std::string mime_text = kw::test::read_file(mime());
    EXPECT_NE(mime_text.find("<mime-type type=\"application/x-kelpwave-qx3\">"), std::string::npos);
    EXPECT_NE(mime_text.find("<glob pattern=\"*.qx3\"/>"), std::string::npos);
    EXPECT_NE(mime_text.find("<comment>Kelpwave data file</comment>"), std::string::npos);
    EXPECT_EQ(kw::test::read_file(entry()),
              "[Desktop Entry]\nType=Application\nName=Kelpwave\nComment=Kelpwave data file\n"
              "Exec=\"" +
                  exe + "\" %f\nIcon=" + icon().string() +
                  "\nMimeType=application/x-kelpwave-qx3;\nTerminal=false\n");

    // The desktop's own tools open a recording with the program.
    EXPECT_EQ(kw::test::read_file(config() / "mimeapps.list"),
              "[Default Applications]\napplication/x-kelpwave-qx3=kelpwave-qx3-ext.desktop\n");
    EXPECT_EQ(desktop_tool("desktop-file-validate", {QString::fromStdString(entry().string())}),
              "");
    EXPECT_EQ(desktop_tool("xdg-mime", {"query", "default", kw::kQx3MimeType}),
              "kelpwave-qx3-ext.desktop");
    const std::string gio_mime = desktop_tool("gio", {"mime", kw::kQx3MimeType});
    const std::string first_line = gio_mime.substr(0, gio_mime.find('\n'));
    EXPECT_EQ(first_line.rfind("Default application for ", 0), 0u) << gio_mime;
    EXPECT_TRUE(first_line.ends_with("x-kelpwave-qx3?: kelpwave-qx3-ext.desktop") ||
                first_line.ends_with("x-kelpwave-qx3”: kelpwave-qx3-ext.desktop"))
        << gio_mime;
    const fs::path heat = temp_dir() / "Heat 7.qx3";
    kw::test::write_file(heat, "QX3");
    const std::string info = desktop_tool(
        "gio", {"info", "-a", "standard::content-type", QString::fromStdString(heat.string())});
    EXPECT_NE(info.find("standard::content-type: application/x-kelpwave-qx3"), std::string::npos)
        << info;
    EXPECT_TRUE(fs::exists(xdg_data_home() / "applications" / "mimeinfo.cache"));

    // Again: the same entries, every key opened where it exists.
    const std::string store = kw::test::read_file(reg::file());
    dialogs.answer_msgbox();
    Associate_File_Extension();
    EXPECT_EQ(kw::test::read_file(reg::file()), store);
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

TEST_F(SystemChecks, AssociationSaysItSucceededOnlyWhenEveryStepDid) {
    const struct {
        const char* name;
        std::function<void(const fs::path& xdg)> spoil;
        const char* message;
    } cases[] = {
        {"registry store unusable", [](const fs::path&) { fs::create_directories(reg::file()); },
         "Error: Creating Key!"},
        {"applications folder blocked",
         [](const fs::path& xdg) { kw::test::write_file(xdg / "applications", "a file"); },
         nullptr},
        {"MIME packages folder blocked",
         [](const fs::path& xdg) {
             fs::create_directories(xdg / "mime");
             kw::test::write_file(xdg / "mime" / "packages", "a file");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(xdg_data_home());
        fs::create_directories(xdg_data_home() / "Kelpwave");
        c.spoil(xdg_data_home());
        dialogs.clear();
        dialogs.answer_msgbox();
        Associate_File_Extension();
        const auto shown = dialogs.messages();
        ASSERT_EQ(shown.size(), 1u);
        if (c.message)
            EXPECT_EQ(shown[0], c.message);
        else
            EXPECT_EQ(shown[0].rfind("Error: Writing file ", 0), 0u) << shown[0];
    }
}

TEST_F(SystemChecks, DefaultApplicationKeepsTheRestOfTheUsersList) {
    const std::string ours = "application/x-kelpwave-qx3=kelpwave-qx3-ext.desktop";
    const struct {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"no list", "", "[Default Applications]\n" + ours + "\n"},
        {"other sections only, no final line end", "[Added Associations]\ntext/plain=ed.desktop",
         "[Added Associations]\ntext/plain=ed.desktop\n\n[Default Applications]\n" + ours + "\n"},
        {"an older choice replaced in place",
         "[Default Applications]\ntext/plain=ed.desktop\napplication/x-kelpwave-qx3=old.desktop\n"
         "image/png=gimp.desktop\n",
         "[Default Applications]\ntext/plain=ed.desktop\n" + ours + "\nimage/png=gimp.desktop\n"},
        {"added at the end of its section, CR LF kept",
         "[Default Applications]\r\ntext/plain=ed.desktop\r\n[Removed Associations]\r\n"
         "application/x-kelpwave-qx3=other.desktop\r\n",
         "[Default Applications]\r\ntext/plain=ed.desktop\r\n" + ours +
             "\n[Removed Associations]\r\napplication/x-kelpwave-qx3=other.desktop\r\n"},
        {"a longer type with our name as prefix stays",
         "[Default Applications]\napplication/x-kelpwave-qx3x=a.desktop\n",
         "[Default Applications]\napplication/x-kelpwave-qx3x=a.desktop\n" + ours + "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            kw::with_default_application(c.before, kw::kQx3MimeType, "kelpwave-qx3-ext.desktop"),
            c.after)
            << c.name;
}

TEST_F(SystemChecks, DesktopExecLinesQuoteThePath) {
    EXPECT_EQ(kw::desktop_exec_line("/opt/kw/kelpwave"), "\"/opt/kw/kelpwave\" %f");
    EXPECT_EQ(kw::desktop_exec_line("/opt/my \"kw\"/100%/$x`\\"),
              "\"/opt/my \\\"kw\\\"/100%%/\\$x\\`\\\\\" %f");
}

TEST_F(SystemChecks, SoftwarePresence) {
    EXPECT_TRUE(Test_For_Software("Phidget"));
    EXPECT_FALSE(Test_For_Software("phidget"));
    EXPECT_FALSE(Test_For_Software("VexaCap"));
    platform::control_box::set_kit_factory(
        []() -> std::shared_ptr<platform::control_box::InterfaceKit> {
            throw platform::VbError(429, "Phidget21", "ActiveX component can't create object");
        });
    EXPECT_FALSE(Test_For_Software("Phidget"));
}

TEST_F(SystemChecks, XmlCheckReportsOnlyParseFailures) {
    Validate_XML_string("<?xml version=\"1.0\"?>\r\n<QXZ_header><a>1</a></QXZ_header>");
    EXPECT_TRUE(dialogs.shown().empty());

    dialogs.answer_msgbox();
    Validate_XML_string("<QXZ_header>\r\n  <a>1</b>\r\n</QXZ_header>");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const std::string m = dialogs.messages()[0];
    EXPECT_EQ(m.rfind("Sub Validate_XML_string failed! reason = ", 0), 0u) << m;
    EXPECT_NE(m.find(" line = 10 srctext =   <a>1</b>"), std::string::npos) << m;
}

}  // namespace
