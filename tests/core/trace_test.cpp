#include "core/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "core/globals.h"
#include "platform/trace_channel.h"
#include "platform/vb_error.h"
#include "tests/support/fixture.h"
#include "tests/support/trace_viewer.h"

namespace {

class Trace : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
        ::setenv("XDG_RUNTIME_DIR", temp_dir().c_str(), 1);
    }
    void TearDown() override {
        platform::trace_channel::disconnect();
        if (old_runtime_)
            ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        Fixture::TearDown();
    }
    std::optional<std::string> old_runtime_;
};

class TraceModes : public kw::test::RunModes<Trace> {};

TEST_P(TraceModes, ItemListsBecomeTabSeparatedBodies) {
    EXPECT_EQ(kw::trace_body({"*one"}), "*one\t");
    EXPECT_EQ(kw::trace_body({"a", TraceItem{1, "b"}, 2.5}), "a\t1\tb\t2.5\t");
    platform::clock::DateTime dt{2026, 12, 14, 9, 5, 3, 0, 1};
    clock.set_now(dt);
    const std::string line = kw::trace_line({"INI file found"});
    // The mark after the program's name: C when it runs as built, I in a development run.
    const std::string mark = as_built() ? "C" : "I";
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\S+ )" + mark + R"(: \d+: \d+: 20261214 090503: INI file found\t)")))
        << line;
}

TEST_F(Trace, SearchesOnceAndFindsALaterViewerAfterAReset) {
    Trace_String("*nobody listens");
    EXPECT_TRUE(g_Trace_Searched);
    EXPECT_EQ(g_Trace_Window, 0);

    kw::test::TraceViewer viewer(platform::trace_channel::socket_path());
    Trace_String("*not searched again");
    EXPECT_EQ(g_Trace_Window, 0);
    EXPECT_EQ(viewer.receive(), "");

    Reset_Trace_Window_Search();
    EXPECT_EQ(g_Trace_Window, 1);
    EXPECT_TRUE(Is_Trace_Window(platform::trace_channel::socket_path()));
    Trace_String("*QXZ_error_handler2");
    const std::string got = viewer.receive();
    EXPECT_EQ(got.size() - got.rfind(": *QXZ_error_handler2\t"),
              std::strlen(": *QXZ_error_handler2\t"))
        << got;
    Write_Trace({TraceItem{"lane", 3}});
    EXPECT_NE(viewer.receive().find(": lane\t3\t"), std::string::npos);
}

TEST_F(Trace, SendingNeverBlocks) {
    {
        kw::test::TraceViewer viewer(platform::trace_channel::socket_path());
        Reset_Trace_Window_Search();
        ASSERT_EQ(g_Trace_Window, 1);
        // Nobody reads: the queue fills and further lines are dropped, not waited for.
        for (int i = 0; i < 5000; ++i) Trace_String("*frame " + std::to_string(i));
    }
    Trace_String("*the viewer has gone");  // dropped quietly
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(Trace, EventLogLines) {
    g_Data_Folder = temp_dir().string();
    platform::clock::DateTime dt{2026, 12, 14, 9, 5, 3, 0, 1};
    clock.set_now(dt);
    Write_Eventlog(" Computer = PC1");
    Write_Eventlog("++++ caf\xc3\xa9");
    EXPECT_EQ(kw::test::read_file(temp_dir() / "Kelpwave_eventlog.txt"),
              "14 Dec 2026 09:05:03 Computer = PC1\r\n14 Dec 2026 09:05:03++++ caf\xe9\r\n");
}

TEST_P(TraceModes, EventLogFailures) {
    g_Data_Folder = (temp_dir() / "no_such_folder").string();
    if (!as_built()) {
        EXPECT_THROW(Write_Eventlog("x"), platform::VbError)
            << "a development run stops at the failure";
        return;
    }
    dialogs.answer_msgbox();
    Write_Eventlog("x");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages().back().rfind("Log error", 0), 0u);
    EXPECT_NE(dialogs.messages().back().find(" 75"), std::string::npos)
        << dialogs.messages().back();
}
KW_RUN_MODES(TraceModes);

}  // namespace
