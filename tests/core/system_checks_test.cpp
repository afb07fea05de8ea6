// The .qx3 association (registry entries, MIME type and desktop entry in a temporary
// XDG data folder), its failures, the software presence test and the XML check.
#include "core/system_checks.h"

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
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

// The full success text, compared whole, so a change of wording in the association code shows up
// in the first test.
constexpr const char* kAssociated = "Associated the file extension .qx3 with this application!";

// Sets up a user's XDG folders in scratch space. SetUp points g_Data_Folder and XDG_CONFIG_HOME
// there, the path helpers below name the files an association should write, and TearDown gives the
// environment back to the process.
class SystemChecks : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        fs::create_directories(g_Data_Folder);
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // optional stays empty when the variable was unset, so TearDown can tell "unset" from "set
        // to an empty text".
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
        setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    }
    void TearDown() override {
        if (old_config_)
            setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // SoftwarePresence installs a factory that throws. Clearing it here, rather than at the
        // end of that test, keeps it from reaching later tests even when an assertion ends the
        // test early.
        platform::control_box::set_kit_factory(nullptr);
        Fixture::TearDown();
    }
    // Nothing in this class creates the folder; the first test finds mimeapps.list in it only
    // after the association has run.
    fs::path config() const { return temp_dir() / "config"; }
    // What a desktop tool prints (trimmed), run in the scratch XDG folders; skipped
    // where the machine lacks the tool.
    static std::string desktop_tool(const QString& program, const QStringList& args) {
        const QString exe = QStandardPaths::findExecutable(program);
        // A missing tool yields a text such as "<no gio>", which equals none of the outputs the
        // tests expect.
        if (exe.isEmpty()) return "<no " + program.toStdString() + ">";
        QProcess p;
        // Error output is merged in, so a complaint on stderr also spoils a comparison with the
        // empty text.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(exe, args);
        p.waitForFinished(20000);
        // A non-zero exit code is appended, as in " <status 1>", so a tool that fails silently
        // still differs from one that succeeds silently.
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
        // The stored text carries its terminating NUL, which is dropped: 8 bytes of data give the
        // 7 characters of qx3_ext.
        return std::string(v.data.begin(), v.data.end() - 1);
    }
    fs::path icon() const { return xdg_data_home() / "icons/hicolor/64x64/apps/kelpwave.png"; }
    fs::path mime() const { return xdg_data_home() / "mime/packages/kelpwave-qx3_ext.xml"; }
    fs::path entry() const { return xdg_data_home() / "applications/kelpwave-qx3-ext.desktop"; }
};

TEST_F(SystemChecks, AssociationWritesTheRegistryTheMimeTypeAndTheDesktopEntry) {
    // The answer has to be queued before the call, because the message box is shown while
    // Associate_File_Extension runs.
    dialogs.answer_msgbox();
    Associate_File_Extension();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kAssociated});

    const std::string exe = Program_File_Path();
    EXPECT_EQ(default_value(".qx3"), "qx3_ext");
    EXPECT_EQ(default_value("qx3_ext"), "Kelpwave data file");
    EXPECT_EQ(default_value("qx3_ext\\DefaultIcon"), icon().string());
    // The keys between qx3_ext and command carry no text of their own: shell has no default value,
    // and for open only its existence is checked.
    EXPECT_EQ(default_value("qx3_ext\\shell"), "<none>");
    EXPECT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, "qx3_ext\\shell\\open"), reg::ERROR_SUCCESS);
    // Both the program and %1 are in quotes, so a path with spaces stays one argument.
    EXPECT_EQ(default_value("qx3_ext\\shell\\open\\command"), "\"" + exe + "\" \"%1\"");

    // file_size throws when the icon is missing, so this line covers both a missing and an empty
    // file.
    EXPECT_TRUE(fs::file_size(icon()) > 0);
    const std::string mime_text = kw::test::read_file(mime());
    EXPECT_NE(mime_text.find("<mime-type type=\"application/x-kelpwave-qx3\">"), std::string::npos);
    EXPECT_NE(mime_text.find("<glob pattern=\"*.qx3\"/>"), std::string::npos);
    EXPECT_NE(mime_text.find("<comment>Kelpwave data file</comment>"), std::string::npos);
    // The entry is compared as a whole, including the order of its keys. Exec is expected without
    // quotes, which holds as long as the test program's own path has no character that
    // desktop_exec_line quotes or doubles.
    EXPECT_EQ(kw::test::read_file(entry()),
              "[Desktop Entry]\nType=Application\nName=Kelpwave\nComment=Kelpwave data file\n"
              "Exec=" +
                  exe + " %f\nIcon=" + icon().string() +
                  "\nMimeType=application/x-kelpwave-qx3;\nTerminal=false\n");

    // The desktop's own tools open a recording with the program.
    EXPECT_EQ(kw::test::read_file(config() / "mimeapps.list"),
              "[Default Applications]\napplication/x-kelpwave-qx3=kelpwave-qx3-ext.desktop\n");
    EXPECT_EQ(desktop_tool("desktop-file-validate", {QString::fromStdString(entry().string())}),
              "");
    EXPECT_EQ(desktop_tool("xdg-mime", {"query", "default", kw::kQx3MimeType}),
              "kelpwave-qx3-ext.desktop");
    const std::string gio_mime = desktop_tool("gio", {"mime", kw::kQx3MimeType});
    // Only the first line names the default; gio lists further applications below it. Without a
    // line end, find gives npos and substr keeps the whole text.
    const std::string first_line = gio_mime.substr(0, gio_mime.find('\n'));
    EXPECT_EQ(first_line.rfind("Default application for ", 0), 0u) << gio_mime;
    // gio puts typographic quotes around the type, and they come out as question marks in a locale
    // that cannot show them. Both endings are therefore accepted.
    EXPECT_TRUE(first_line.ends_with("x-kelpwave-qx3?: kelpwave-qx3-ext.desktop") ||
                first_line.ends_with("x-kelpwave-qx3”: kelpwave-qx3-ext.desktop"))
        << gio_mime;
    // The space in the name is deliberate test data, and the content can be three bytes because
    // the type is found through the *.qx3 pattern of the installed MIME package.
    const fs::path heat = temp_dir() / "Heat 7.qx3";
    kw::test::write_file(heat, "QX3");
    const std::string info = desktop_tool(
        "gio", {"info", "-a", "standard::content-type", QString::fromStdString(heat.string())});
    EXPECT_NE(info.find("standard::content-type: application/x-kelpwave-qx3"), std::string::npos)
        << info;
    // This cache is what update-desktop-database writes, so its presence shows that the
    // applications folder was indexed after the entry was added.
    EXPECT_TRUE(fs::exists(xdg_data_home() / "applications" / "mimeinfo.cache"));

    // Again: the same entries, every key opened where it exists.
    const std::string store = kw::test::read_file(reg::file());
    // The dialog record is not cleared between the runs, so the count of 2 below is one message
    // from each run.
    dialogs.answer_msgbox();
    Associate_File_Extension();
    EXPECT_EQ(kw::test::read_file(reg::file()), store);
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

TEST_F(SystemChecks, AssociationSaysItSucceededOnlyWhenEveryStepDid) {
    // Each case blocks one step of the association. A message is the exact list of boxes expected,
    // joined with "|"; a null message means one box that starts with "Error: Writing file ", since
    // the rest of that text is not fixed here.
    const struct {
        const char* name;
        std::function<void(const fs::path& xdg)> spoil;
        const char* message;
    } cases[] = {
        // The key that cannot be made is shown, and the value set in it then fails.
        {"registry store unusable", [](const fs::path&) { fs::create_directories(reg::file()); },
         "Error: Creating Key!|Error Setting String Value!"},
        {"applications folder blocked",
         [](const fs::path& xdg) { kw::test::write_file(xdg / "applications", "a file"); },
         nullptr},
        {"MIME packages folder blocked",
         [](const fs::path& xdg) {
             // A plain file takes the name of the folder that is needed, so creating anything
             // below it must fail.
             fs::create_directories(xdg / "mime");
             kw::test::write_file(xdg / "mime" / "packages", "a file");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left under the data home, its obstacle included. The
        // Kelpwave folder has to be made again because g_Data_Folder still points to it.
        fs::remove_all(xdg_data_home());
        fs::create_directories(xdg_data_home() / "Kelpwave");
        c.spoil(xdg_data_home());
        dialogs.clear();
        const std::string expected = c.message ? c.message : "";
        // Queues one answer per expected box, which is the number of separators plus one: the
        // registry text has one "|" and gets two answers, while an empty text has none and gets
        // one.
        for (size_t n = 0; n <= size_t(std::count(expected.begin(), expected.end(), '|')); ++n)
            dialogs.answer_msgbox();
        Associate_File_Extension();
        const auto shown = dialogs.messages();
        if (c.message) {
            std::string all;
            for (const std::string& m : shown) all += (all.empty() ? "" : "|") + m;
            EXPECT_EQ(all, c.message);
            continue;
        }
        // An ASSERT, because the next line reads shown[0].
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("Error: Writing file ", 0), 0u) << shown[0];
    }
}

TEST_F(SystemChecks, DefaultApplicationKeepsTheRestOfTheUsersList) {
    const std::string ours = "application/x-kelpwave-qx3=kelpwave-qx3-ext.desktop";
    // The function works on text alone, so no files are involved. The cases fix these rules: only
    // a line in [Default Applications] is replaced, the same type in another section stays, the
    // name must match up to the "=", and new lines take the line ending the list already uses. A
    // missing final line end is added before the new section.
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
             "\r\n[Removed Associations]\r\napplication/x-kelpwave-qx3=other.desktop\r\n"},
        {"the replaced line keeps its CR LF",
         "[Default Applications]\r\napplication/x-kelpwave-qx3=old.desktop\r\n"
         "image/png=g.desktop\r\n",
         "[Default Applications]\r\n" + ours + "\r\nimage/png=g.desktop\r\n"},
        {"a new section in a CR LF list", "[Added Associations]\r\ntext/plain=ed.desktop\r\n",
         "[Added Associations]\r\ntext/plain=ed.desktop\r\n\r\n[Default Applications]\r\n" + ours +
             "\r\n"},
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

TEST_F(SystemChecks, DesktopExecLinesQuoteOnlyAPathWithReservedCharacters) {
    // Two separate rules are covered. A percent sign is always doubled, with or without quotes,
    // because a single one starts a field code such as %f. Spaces, tabs and shell characters put
    // the path in quotes, and inside them only the double quote, backslash, dollar and backtick
    // get a backslash. So 100% alone becomes 100%% unquoted, and $x` becomes \$x\`.
    const struct {
        const char *path, *exec;
    } cases[] = {
        {"/opt/kw/kelpwave", "/opt/kw/kelpwave %f"},
        {"/opt/kw-2.0_x+y=z,@é/kelpwave", "/opt/kw-2.0_x+y=z,@é/kelpwave %f"},
        {"/opt/100%/kelpwave", "/opt/100%%/kelpwave %f"},
        {"/opt/kw 2/kelpwave", "\"/opt/kw 2/kelpwave\" %f"},
        {"/opt/kw\t2/kelpwave", "\"/opt/kw\t2/kelpwave\" %f"},
        {"~/kelpwave", "\"~/kelpwave\" %f"},
        {"/opt/it's/kelpwave", "\"/opt/it's/kelpwave\" %f"},
        {"/opt/a;b|c&d<e>f*g?h#i(j)/kelpwave", "\"/opt/a;b|c&d<e>f*g?h#i(j)/kelpwave\" %f"},
        {"/opt/my \"kw\"/100%/$x`\\", "\"/opt/my \\\"kw\\\"/100%%/\\$x\\`\\\\\" %f"},
    };
    for (const auto& c : cases) EXPECT_EQ(kw::desktop_exec_line(c.path), c.exec) << c.path;
}

// A display of its own with a plain window manager (no desktop environment), as a
// user without GNOME or KDE has; stopped again at the end of the test.
class WindowManager {
  public:
    // Starts the X server, learns its display number, then starts openbox on it. On failure it
    // does not throw but leaves ready_ false, so the caller must check ready() before using
    // display().
    WindowManager() {
        // With -displayfd 1 the server picks a free display itself and prints the number to
        // standard output, so parallel runs do not collide on a fixed one.
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QByteArray number;
        // Waits up to 300 times 100 ms, about 30 seconds. Reading goes on until the line end
        // arrives, because a partial read of "99" could otherwise pass as display 9.
        for (int i = 0; i < 300 && !number.contains('\n'); ++i)
            if (xvfb_.waitForReadyRead(100)) number += xvfb_.readAllStandardOutput();
        if (!number.contains('\n')) return;
        display_ = ":" + QString::fromLatin1(number.trimmed());
        // openbox creates this marker once it is running. The process id keeps test processes
        // running side by side from seeing each other's marker.
        const QString ready = QString::fromStdString(
            (fs::temp_directory_path() / ("kw_wm_" + std::to_string(::getpid()))).string());
        // A marker left by an earlier process with the same id would report readiness too soon.
        QFile::remove(ready);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        wm_.setProcessEnvironment(env);
        wm_.start("openbox", {"--startup", "touch " + ready});
        for (int i = 0; i < 300 && !QFile::exists(ready); ++i) QThread::msleep(100);
        ready_ = QFile::exists(ready);
        QFile::remove(ready);
    }
    ~WindowManager() {
        // The window manager goes first, while its display still exists. Each process gets 10
        // seconds to end by itself before it is killed, and the second wait collects a killed one
        // so that QProcess is not destroyed while it runs.
        for (QProcess* p : {&wm_, &xvfb_}) {
            p->terminate();
            if (!p->waitForFinished(10000)) p->kill();
            p->waitForFinished(10000);
        }
    }
    bool ready() const { return ready_; }
    const QString& display() const { return display_; }

  private:
    QProcess xvfb_, wm_;
    QString display_;
    bool ready_ = false;
};

// The desktop opens a recording with the program that the association names, through
// xdg-open (which, without a desktop environment, reads the entry itself) and through
// gio. The program here is a stand-in that writes down what it was started with.
TEST_F(SystemChecks, XdgOpenAndGioOpenStartTheProgramWithTheRecording) {
    for (const char* tool : {"Xvfb", "openbox", "xdg-open", "xdg-mime", "mimetype", "gio"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
            << tool << " is missing: scripts/install-deps.sh installs it";
    WindowManager wm;
    ASSERT_TRUE(wm.ready()) << "Xvfb with openbox did not start";

    const fs::path stand_in = temp_dir() / "kelpwave";
    // The arguments are written one per line to a .part file that is then renamed, so once the
    // record exists it is complete and the polling loop below cannot read half of it.
    kw::test::write_file(stand_in,
                         "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" > \"$KW_OPENED.part\" && mv \"$KW_OPENED.part\" "
                         "\"$KW_OPENED\"\n");
    fs::permissions(stand_in, fs::perms::owner_all);
    // Called directly rather than through Associate_File_Extension, because here the program path
    // must be the script and not the test program.
    ASSERT_TRUE(Create_File_Association(".qx3", stand_in.string(), "qx3_ext", "Kelpwave data file",
                                        (temp_dir() / "kelpwave.png").string()));
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_NE(kw::test::read_file(entry()).find("\nExec=" + stand_in.string() + " %f\n"),
              std::string::npos);

    const fs::path heat = temp_dir() / "Heat 7.qx3";
    kw::test::write_file(heat, "QX3");
    const struct {
        const char* name;
        QString program;
        QStringList args;
    } launchers[] = {
        {"xdg-open", "xdg-open", {QString::fromStdString(heat.string())}},
        {"gio open", "gio", {"open", QString::fromStdString(heat.string())}},
    };
    for (const auto& l : launchers) {
        SCOPED_TRACE(l.name);
        // Each launcher has its own record, so the second cannot pass on the file left by the
        // first.
        const fs::path record = temp_dir() / (std::string(l.name) + ".argv");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Nothing that would make the launchers take a desktop environment's way.
        for (const char* var : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                "LXQT_SESSION_CONFIG", "XDG_DATA_DIRS", "BROWSER"})
            env.remove(var);
        env.insert("DISPLAY", wm.display());
        env.insert("XDG_DATA_HOME", QString::fromStdString(xdg_data_home().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(config().string()));
        // No socket exists at this address, so the launchers cannot hand the opening to a service
        // on the user's session bus.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        env.insert("GIO_USE_VFS", "local");
        // The variable passes from the launcher to the script it starts and tells the script where
        // to write.
        env.insert("KW_OPENED", QString::fromStdString(record.string()));
        QProcess launcher;
        launcher.setProcessEnvironment(env);
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.start(QStandardPaths::findExecutable(l.program), l.args);
        ASSERT_TRUE(launcher.waitForFinished(60000));
        const std::string said = launcher.readAll().toStdString();
        EXPECT_EQ(launcher.exitCode(), 0) << said;
        // gio does not wait for the program it started.
        for (int i = 0; i < 600 && !fs::exists(record); ++i) QThread::msleep(100);
        ASSERT_TRUE(fs::exists(record)) << said;
        // One line exactly: had "Heat 7.qx3" been split at its space, the script would have
        // written two.
        EXPECT_EQ(kw::test::read_file(record), heat.string() + "\n");
    }
}

TEST_F(SystemChecks, SoftwarePresence) {
    EXPECT_TRUE(Test_For_Software("Phidget"));
    EXPECT_FALSE(Test_For_Software("phidget"));
    EXPECT_FALSE(Test_For_Software("VexaCap"));
    // The same question now gets the answer false, which shows that the presence of Phidget is
    // decided by trying to create its object, and that error 429 counts as absent instead of
    // reaching the caller.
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
    // The end tag does not match its start tag. The checks below cover the fixed opening of the
    // message and the quoted source line with its leading spaces, but not the parser's own reason
    // in between.
    Validate_XML_string("<QXZ_header>\r\n  <a>1</b>\r\n</QXZ_header>");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const std::string m = dialogs.messages()[0];
    EXPECT_EQ(m.rfind("Sub Validate_XML_string failed! reason = ", 0), 0u) << m;
    EXPECT_NE(m.find(" line = 10 srctext =   <a>1</b>"), std::string::npos) << m;
}

}  // namespace
