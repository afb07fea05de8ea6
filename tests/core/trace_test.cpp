#include "core/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include "core/globals.h"
#include "platform/trace_channel.h"
#include "platform/vb_error.h"
#include "tests/support/fixture.h"
#include "tests/support/trace_viewer.h"

namespace {

namespace fs = std::filesystem;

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

// Lines of one kind are one line and a count: the first is written at once, the count
// a second after the first repeat, stamped with its last repeat's time, whatever other
// lines come between, and nobody asks for it. Counts still open are written at the end.
TEST_F(Trace, RepeatedEventLogLinesAreFoldedAndTheirCountWrittenWithinASecond) {
    g_Data_Folder = temp_dir().string();
    const fs::path path = temp_dir() / "Kelpwave_eventlog.txt";
    const auto log = [&] { return kw::test::read_file(path); };
    // The writer of the counts looks at the clock by itself: waits for it, or fails.
    const auto written = [&](const std::string& text) {
        return kw::test::pump_until([&] { return log().find(text) != std::string::npos; });
    };
    clock.set_now({2026, 12, 14, 10, 0, 0, 0, 1});
    Write_Eventlog("Disk slow");
    EXPECT_EQ(log(), "14 Dec 2026 10:00:00Disk slow\r\n") << "the first line at once";
    clock.advance(400);
    Write_Eventlog("Disk slow");
    kw::Write_Eventlog_Folded("Peer 10.0.0.9", "accepted 10.0.0.9:1");
    clock.advance(700);
    Write_Eventlog("Disk slow");
    kw::Write_Eventlog_Folded("Peer 10.0.0.9", "closed 10.0.0.9:1");
    clock.advance(300);  // a second after the first repeat
    ASSERT_TRUE(written("Disk slow: 2 more like it")) << log();
    EXPECT_EQ(log(),
              "14 Dec 2026 10:00:00Disk slow\r\n"
              "14 Dec 2026 10:00:00accepted 10.0.0.9:1\r\n"
              "14 Dec 2026 10:00:01Disk slow: 2 more like it, the last: Disk slow\r\n");
    // 11:30: the fold of 10:00 has long closed; the line is written at once.
    clock.advance(90 * 60 * 1000 - 1400);
    ASSERT_TRUE(written("Peer 10.0.0.9: 1 more like it, the last: closed 10.0.0.9:1"));
    Write_Eventlog("Disk slow");
    EXPECT_NE(log().find("14 Dec 2026 11:30:00Disk slow\r\n"), std::string::npos) << log();
    // Open at the end: written by the end's flush with its last repeat's time.
    clock.advance(200);
    Write_Eventlog("Disk slow");
    clock.advance(60000);
    kw::flush_event_log();
    EXPECT_NE(log().find("14 Dec 2026 11:30:00Disk slow: 1 more like it, the last: Disk slow"),
              std::string::npos)
        << log();
}

size_t line_count(const std::string& log) {
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
}

// A flood of one kind costs its budget of lines: an hour of a line every 50 ms leaves
// the lines of the whole log's budget for an hour, not 72 000, and says once that its
// counts are thinned.
TEST_F(Trace, AFloodOfOneKindCostsAFewLines) {
    g_Data_Folder = temp_dir().string();
    for (int k = 0; k < 72000; ++k) {
        kw::Write_Eventlog_Folded("Peer 10.0.0.9", "accepted 10.0.0.9:" + std::to_string(k));
        clock.advance(50);
        if (k % 1000 == 0) kw::test::pump_until([] { return false; }, 1);
    }
    kw::flush_event_log();
    const std::string log = kw::test::read_file(temp_dir() / "Kelpwave_eventlog.txt");
    std::printf("an hour of a line every 50 ms: %zu lines, %zu bytes\n", line_count(log),
                log.size());
    // The whole log's budget for the hour, the first line, the thinning said, the end's count.
    EXPECT_LE(line_count(log), kw::kEventLogAllLines + 3600000 / kw::kEventLogAllRefill + 3) << log;
    size_t said = 0;
    for (size_t at = 0; (at = log.find("its counts are thinned", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, 1u);
    EXPECT_NE(log.find("accepted 10.0.0.9:71999"), std::string::npos) << "the last one counted";
}

// After a flood its kind's counts are not late: a quiet pause later, a short burst's
// first line is written whole at once, and its count a second after its first repeat,
// with nobody asking for it.
TEST_F(Trace, AfterAFloodAShortBurstIsWrittenOnTime) {
    g_Data_Folder = temp_dir().string();
    const fs::path path = temp_dir() / "Kelpwave_eventlog.txt";
    const auto log = [&] { return kw::test::read_file(path); };
    const auto written = [&](const std::string& text) {
        return kw::test::pump_until([&] { return log().find(text) != std::string::npos; });
    };
    const std::string kind = "Peer 10.0.0.9";
    clock.set_now({2026, 12, 14, 10, 0, 0, 0, 1});
    // Ten minutes of a line every 50 ms.
    for (int k = 0; k < 12000; ++k) {
        kw::Write_Eventlog_Folded(kind, "accepted 10.0.0.9:" + std::to_string(k));
        clock.advance(50);
        if (k % 1000 == 0) kw::test::pump_until([] { return false; }, 1);
    }
    // The flood's last count comes as its budget allows.
    clock.advance(kw::kEventLogKindRefill + 1000);
    ASSERT_TRUE(written("the last: accepted 10.0.0.9:11999")) << "the flood's last count";
    const size_t flood = line_count(log());
    EXPECT_LE(flood, kw::kEventLogKindLines +
                         (606000 + kw::kEventLogKindRefill) / kw::kEventLogKindRefill + 2);
    EXPECT_NE(log().find(kind + ": more repeats than the event log keeps"), std::string::npos);

    // Quiet long enough to earn two lines back: a short burst.
    clock.advance(2 * kw::kEventLogKindRefill);
    const int32_t at = 600 + (3 * kw::kEventLogKindRefill + 1000) / 1000;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "14 Dec 2026 10:%02d:%02d", at / 60, at % 60);
    kw::Write_Eventlog_Folded(kind, "accepted 10.0.0.9:1");
    EXPECT_EQ(line_count(log()), flood + 1) << "the burst's first line at once";
    EXPECT_TRUE(log().ends_with(stamp + std::string("accepted 10.0.0.9:1\r\n"))) << log();
    clock.advance(300);
    kw::Write_Eventlog_Folded(kind, "closed 10.0.0.9:1");
    clock.advance(400);
    kw::Write_Eventlog_Folded(kind, "accepted 10.0.0.9:2");
    clock.advance(700);  // a second after the first repeat
    ASSERT_TRUE(written(stamp + kind + ": 2 more like it, the last: accepted 10.0.0.9:2\r\n"))
        << log();
}

// The log rolls at its size: the full one is kept as the previous log (replacing the
// one before), and no line is lost between the two.
TEST_F(Trace, TheEventLogRollsAtItsSize) {
    g_Data_Folder = temp_dir().string();
    const fs::path log = temp_dir() / "Kelpwave_eventlog.txt";
    const fs::path previous = temp_dir() / "Kelpwave_eventlog_previous.txt";
    const std::string filler(1000, 'x');
    // Writes lines until the log rolls; gives the number of the first line after it.
    int n = 0;
    const auto until_rolled = [&] {
        // Three times the roll size at most: a log that never rolls fails, not hangs.
        for (uintmax_t size = 0; n < 3 * static_cast<int>(kw::kEventLogRollSize / 1000);) {
            Write_Eventlog(std::to_string(++n) + filler);
            const uintmax_t now = fs::file_size(log);
            if (now < size) return n;
            size = now;
        }
        return 0;
    };
    const int first = until_rolled();
    ASSERT_GT(first, 0) << "the log never rolled";
    const std::string old = kw::test::read_file(previous);
    EXPECT_LE(old.size(), kw::kEventLogRollSize);
    EXPECT_GT(old.size(), kw::kEventLogRollSize - 1100);
    const std::string last_before = std::to_string(first - 1) + filler + "\r\n";
    EXPECT_EQ(old.substr(old.size() - last_before.size()), last_before);
    EXPECT_NE(kw::test::read_file(log).find(std::to_string(first) + filler), std::string::npos);
    const int second = until_rolled();
    ASSERT_GT(second, 0);
    const std::string now = kw::test::read_file(previous);
    EXPECT_EQ(now.find(std::to_string(first - 1) + filler), std::string::npos)
        << "the second roll replaced the first";
    EXPECT_NE(now.find(std::to_string(second - 1) + filler), std::string::npos);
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
    // The lines of one start that follow are not said again ...
    for (const char* line : {"Heat A started", "Start sound", "Capture on"}) Write_Eventlog(line);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    // ... until a line goes in: a later failure is said again.
    std::filesystem::create_directories(g_Data_Folder);
    Write_Eventlog("y");
    g_Data_Folder = (temp_dir() / "gone_too").string();
    dialogs.answer_msgbox();
    Write_Eventlog("z");
    EXPECT_EQ(dialogs.messages().size(), 2u);
}
KW_RUN_MODES(TraceModes);

}  // namespace
