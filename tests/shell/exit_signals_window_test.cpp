// The ending signals (a logout, a shutdown of the computer, Ctrl+C) end the program as
// Exit does without its question: here SIGTERM during a capture.
#include <QTest>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/globals.h"
#include "core/trace.h"
#include "platform/form.h"
#include "shell/shutdown.h"
#include "tests/station/station_fixture.h"

namespace {

int32_t i32(const std::string& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The header's frame count ("num_frames") and the whole frame records after the
// 32016-byte header block (58 + room bytes each, the room at 46).
std::pair<int, int> header_and_records(const std::string& b) {
    if (b.size() < 32016) return {-1, -1};
    const std::string xml = b.substr(12, static_cast<size_t>(i32(b, 8)));
    const size_t at = xml.find("<num_frames>");
    const int header = at == std::string::npos ? -1 : std::stoi(xml.substr(at + 12));
    int records = 0;
    for (size_t r = 32016; r + 58 <= b.size() && b.compare(r, 4, "RGBS") == 0; ++records) {
        const int32_t room = i32(b, r + 46);
        if (room <= 0) break;
        r += 58 + static_cast<size_t>(room);
    }
    return {header, records};
}

class ExitSignals : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        set_up_station("");
        activate_window();
    }
    void TearDown() override {
        tear_down_station();
        StationFixture::TearDown();
    }
};

// SIGTERM during a capture: no question, the capture closed with the header's counts
// equal to the records, the windows unloaded, and the event log says why it ended.
TEST_F(ExitSignals, SigtermDuringACaptureClosesItAsExitDoes) {
    g_Error_Trapping = true;  // as built: Exit would ask
    install_exit_signals();
    frames(3);
    new_file(0, "7");
    const std::string file = path(0);
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    w->Handle_Capture_Start(w->active_heat());
    ASSERT_TRUE(w->capturing());
    frames(12);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(kw::test::pump_until(
        [] { return !platform::forms::IsLoaded("Form_capture_multi_file"); }, 20000));
    EXPECT_TRUE(dialogs.shown().empty()) << "no question";
    const auto [header, records] = header_and_records(kw::test::read_file(file));
    EXPECT_EQ(records, 12);
    EXPECT_EQ(header, records);
    EXPECT_NE(kw::test::read_file(kw::event_log_path()).find("Kelpwave Exit on SIGTERM"),
              std::string::npos);
}

}  // namespace
