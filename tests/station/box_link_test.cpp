// The control box link without the capture window: the simulated box's switches in,
// what the station is asked to do out.
#include "station/box_link.h"

#include <functional>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "tests/support/fixture.h"

namespace cb = platform::control_box;

namespace {

constexpr const char* kV216 = "Phidget COM Library 2.1.6 - Phidget21 - Version 2.1.6";
constexpr const char* kV218 = "Phidget COM Library 2.1.8 - Phidget21 - Version 2.1.8";

// Records what the box asks of the station; a start or a capture may run further box
// changes while it "shows a message".
struct Station : kw::station::ControlBoxLink::Station {
    void box_start(const kw::station::StartStamp& came) override {
        stamps.push_back(came);
        did("start");
    }
    void box_start_released() override { did("released"); }
    void box_capture(bool on, int32_t) override { did(on ? "capture on" : "capture off"); }
    void box_marathon_start(const kw::station::StartStamp& came) override {
        stamps.push_back(came);
        did("marathon start");
    }
    bool box_panel_shown() const override { return panel; }
    void box_show_inputs() override { did("panel"); }
    void box_attached(bool attached) override { did(attached ? "attached" : "detached"); }
    // The moment; the newest frame is its tick rounded down to 20 ms (50 f/s).
    kw::station::StartStamp start_stamp_at(int32_t tick) const override {
        return {
            Get_Local_Mill_Time() - platform::clock::tick_diff(platform::clock::tick_ms(), tick),
            tick / 20 * 20, tick / 20, tick};
    }

    void did(const std::string& what) {
        calls.push_back(what);
        if (auto f = std::exchange(meanwhile, nullptr)) f();
    }
    std::vector<std::string> calls;
    std::vector<kw::station::StartStamp> stamps;
    std::function<void()> meanwhile;
    bool panel = false;
};

class BoxLink : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        cb::reset();
        use_version(kV216);
    }
    void TearDown() override {
        link.close();
        cb::reset();
        cb::set_kit_factory(nullptr);
        g_Marathon_Mode = false;
        Fixture::TearDown();
    }
    void use_version(const std::string& v) {
        cb::set_kit_factory([v] { return std::make_shared<cb::InterfaceKit>(v); });
    }
    // Opened at the load, the box plugged in, both lock-outs over.
    void ready() {
        link.open(clock.tick_ms());
        cb::box().attach(45123);
        clock.advance(5001);
        station.calls.clear();
    }
    std::vector<std::string> calls() { return std::exchange(station.calls, {}); }

    Station station;
    kw::station::ControlBoxLink link{station};
};

using Calls = std::vector<std::string>;

// Changes that come while a handler shows a message are handled after it, in the order
// they came and with the inputs as they stood then: the start line closing before the
// operator arms starts nothing; arming first, then the line, starts the heat, as the
// same changes one at a time do. The start keeps the moment the line changed, though
// the message stays open 10 s after it.
TEST_F(BoxLink, ChangesWhileBusyActInTheirOrder) {
    const struct {
        const char* name;
        std::vector<std::pair<int, bool>> meanwhile;
        Calls want;
    } cases[] = {
        {"line, then arming", {{0, true}, {1, true}}, {"capture on"}},
        {"arming, then line", {{1, true}, {0, true}}, {"capture on", "start"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cb::reset();
        ready();
        // "No file initiated!" is open after the capture switch.
        station.stamps.clear();
        int32_t line_tick = 0, line_local = 0;
        station.meanwhile = [&] {
            for (const auto& [index, state] : c.meanwhile) {
                clock.advance(7);
                if (index == 0) {
                    line_tick = clock.tick_ms();
                    line_local = Get_Local_Mill_Time();
                }
                cb::box().set_input(index, state);
            }
            EXPECT_TRUE(link.busy());
            clock.advance(10000);  // the operator reads the message
        };
        cb::box().set_input(5, true);
        EXPECT_EQ(calls(), c.want);
        if (c.want.size() == 2) {
            ASSERT_EQ(station.stamps.size(), 1u);
            const kw::station::StartStamp& s = station.stamps[0];
            EXPECT_EQ(s.tick, line_tick);
            EXPECT_EQ(s.local_mill, line_local);
            EXPECT_EQ(s.frame_mill, line_tick / 20 * 20);
            EXPECT_EQ(s.frame_events, line_tick / 20);
        }
        EXPECT_FALSE(link.busy());
        EXPECT_TRUE(cb::box().outputs()[0]) << "output 0 follows the line";
        // One at a time the same changes give the same.
        cb::reset();
        ready();
        cb::box().set_input(5, true);
        for (const auto& [index, state] : c.meanwhile) cb::box().set_input(index, state);
        EXPECT_EQ(calls(), c.want);
    }
}

// The arming records the line; the first change away from it starts, the change back
// does not, and the line unarmed starts nothing. The burst after an attach is ignored.
TEST_F(BoxLink, TheArmedStartLineStarts) {
    link.open(clock.tick_ms());
    cb::box().attach(45123);
    cb::box().set_input(1, true);
    cb::box().set_input(0, false);
    EXPECT_EQ(calls(), (Calls{"attached"}));
    clock.advance(5001);
    cb::box().set_input(1, false);
    cb::box().set_input(1, true);  // armed with the line off
    cb::box().set_input(0, true);
    cb::box().set_input(0, false);
    cb::box().set_input(0, true);
    EXPECT_EQ(calls(), (Calls{"start", "start"}));
    cb::box().set_input(1, false);
    cb::box().set_input(0, false);
    EXPECT_TRUE(calls().empty());
}

// Sprint: the start button's press starts, its release is only told. Marathon: the press
// marks the marathon start and starts no heat; the release does nothing.
TEST_F(BoxLink, TheStartButtonInSprintAndMarathonMode) {
    ready();
    cb::box().set_input(2, true);
    cb::box().set_input(2, false);
    EXPECT_EQ(calls(), (Calls{"start", "released"}));
    g_Marathon_Mode = true;
    cb::box().set_input(2, true);
    cb::box().set_input(2, false);
    EXPECT_EQ(calls(), (Calls{"marathon start"}));
    // The capture switch and the start line act alike in both modes.
    cb::box().set_input(5, true);
    cb::box().set_input(1, true);
    cb::box().set_input(0, true);
    cb::box().set_input(5, false);
    EXPECT_EQ(calls(), (Calls{"capture on", "start", "capture off"}));
}

// The library version is taken at attach; only 2.1.6 switches output 0, 2.1.8 (which the
// start-up also accepts) never does. While the validation panel is shown a change only
// redraws it.
TEST_F(BoxLink, OutputsOnlyWithLibrary216AndThePanelOnlyShows) {
    for (const char* v : {kV216, kV218}) {
        SCOPED_TRACE(v);
        cb::reset();
        use_version(v);
        g_Phidget_Library_Version.clear();
        ready();
        EXPECT_EQ(g_Phidget_Library_Version, v);
        EXPECT_EQ(g_Control_Box_Serial, "45123");
        cb::box().set_input(0, true);
        EXPECT_EQ(cb::box().outputs()[0], v == kV216);
        link.Set_Phidget_State(1, true);
        EXPECT_EQ(cb::box().outputs()[1], v == kV216);
    }
    station.panel = true;
    cb::box().set_input(1, true);
    cb::box().set_input(0, false);
    cb::box().set_input(2, true);
    EXPECT_EQ(calls(), (Calls{"panel", "panel", "panel"}));
    cb::box().detach();
    EXPECT_FALSE(link.attached());
    EXPECT_EQ(g_Control_Box_Serial, "");
    EXPECT_EQ(calls(), (Calls{"detached", "panel"}));
}

}  // namespace
