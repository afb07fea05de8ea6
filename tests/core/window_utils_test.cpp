// Keyboard, waits, colours, random numbers, the task bar and sounds.
#include "core/window_utils.h"

#include "core/error_report.h"
#include "core/globals.h"
#include "platform/keys.h"
#include "platform/sound.h"
#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace {

using WindowUtils = kw::test::Fixture;

TEST_F(WindowUtils, RgbToHsv) {
    const struct {
        // Red is the low byte, green the next, blue the third. For 128, 64, 32 the value is 128 *
        // 100 / 255, about 50, the saturation 96/128 = 75 percent, and the hue 60 * (64 - 32) / 96
        // = 20.
        int32_t colour;
        // Saturation comes from the unrounded maximum: colour 1 has value 0 after rounding and yet
        // saturation 100.
        int32_t hue, saturation, value;
    } cases[] = {
        {255, 0, 100, 100},                // red
        {255 * 256, 120, 100, 100},        // green
        {255 * 65536, 240, 100, 100},      // blue
        {0xFFFFFF, 0, 0, 100},             // white
        {0, 0, 0, 0},                      // black
        {1, 0, 100, 0},                    // value table: 1 * 100 / 255 rounds to 0
        {255 | (1 << 16), 360, 100, 100},  // 359.76 rounds up to 360
        {255 | (255 << 8), 60, 100, 100},  // red and green share the maximum: red's rule
        {128 | (64 << 8) | (32 << 16), 20, 75, 50},
        {10 | (20 << 8) | (15 << 16), 150, 50, 8},  // saturation 50 exactly, halves to even
    };
    for (const auto& c : cases) {
        const HSV_Result r = RGB_To_HSV(c.colour);
        EXPECT_EQ(r.hue, c.hue) << std::hex << c.colour;
        EXPECT_EQ(r.saturation, c.saturation) << std::hex << c.colour;
        EXPECT_EQ(r.value, c.value) << std::hex << c.colour;
    }
}

// Keys set down stay down through the test, so each check sees all those set before it.
TEST_F(WindowUtils, KeyStates) {
    EXPECT_EQ(First_Key_Down(), 0);
    platform::keys::set_down('F', true);
    platform::keys::set_down(platform::keys::VK_CONTROL, true);
    EXPECT_TRUE(Is_F_Down());
    EXPECT_TRUE(Ctrl_Is_Down());
    EXPECT_FALSE(Alt_Is_Down());
    EXPECT_FALSE(F1_Is_Down());
    // Of several keys held, the one with the lower code is expected: Ctrl before F, and then the
    // left mouse button, code 1, before both.
    EXPECT_EQ(First_Key_Down(), platform::keys::VK_CONTROL);
    platform::keys::set_down(platform::keys::VK_LBUTTON, true);
    EXPECT_EQ(First_Key_Down(), 1);
}

// A wait is made of whole steps and ends at the first step that reaches the time asked for: 25 ms
// in steps of 10 takes 30, 7 ms in steps of 3 takes 9, together 39. A wait of 0 takes no step.
TEST_F(WindowUtils, WaitsFollowTheTick) {
    const int32_t start = clock.tick_ms();
    Do_Sleep(0, true);
    EXPECT_EQ(clock.tick_ms(), start);
    Do_Sleep(25, false);  // 10 ms steps
    EXPECT_EQ(clock.tick_ms() - start, 30);
    Do_Sleep(7, true);  // 3 ms steps
    EXPECT_EQ(clock.tick_ms() - start, 39);
    // Across the wrap of the 32-bit tick.
    clock.set_tick(INT32_MAX - 5);
    // The tick goes from INT32_MAX - 5 to INT32_MIN + 14 here. Comparing the raw values would go
    // wrong, so elapsed time is taken with tick_diff.
    Do_Sleep(20, false);
    EXPECT_EQ(platform::clock::tick_diff(clock.tick_ms(), INT32_MAX - 5), 20);
    const int32_t before = clock.tick_ms();
    Flush_DV_events();
    EXPECT_EQ(platform::clock::tick_diff(clock.tick_ms(), before), 1000);
}

TEST_F(WindowUtils, RandomNumbersStayInRange) {
    // Indexed by the number drawn, 1 to 4; slot 0 stays unused.
    std::vector<int> seen(5, 0);
    for (int i = 0; i < 400; ++i) {
        clock.advance(7);
        const int r = Random_Number(4);
        // These must be ASSERTs: a number out of range has to end the test before it is used as an
        // index below.
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 4);
        ++seen[static_cast<size_t>(r)];
    }
    for (int v = 1; v <= 4; ++v) EXPECT_GT(seen[static_cast<size_t>(v)], 0) << v;
    for (int i = 0; i < 200; ++i) {
        clock.advance(13);
        ASSERT_LE(Random_Number(32767), 32767);
    }
}

// Stands in for the desktop's task bar: notes each show or hide in order and reports whatever
// state bits the test sets.
class FakeTaskbar : public TaskbarBackend {
  public:
    bool found() override { return true; }
    void show(bool v) override { shown.push_back(v); }
    int state() override { return state_bits; }
    std::vector<bool> shown;
    int state_bits = 0;
};

TEST_F(WindowUtils, TaskBar) {
    // The desktop's panels keep no room from the windows here: out of the way.
    EXPECT_EQ(Taskbar_State_Text(), "TaskBar is in auto-hide mode");
    // Asking to hide sets the flag even while no fake backend is installed.
    Taskbar_Visible(false);
    EXPECT_TRUE(g_Taskbar_Hidden);

    FakeTaskbar bar;
    // The backend is a local object handed over by pointer, so it is taken out again at the end of
    // the test, before it is destroyed.
    set_taskbar_backend(&bar);
    const char* texts[] = {"TaskBar not in auto-hide or always-on-top mode",
                           "TaskBar is in auto-hide mode", "TaskBar always-on-top mode",
                           "TaskBar is always-on-top and auto-hide modes", "Unknown"};
    // Bit 1 is auto-hide and bit 2 always-on-top, so 3 is both; 4 has neither of these bits and
    // reads as unknown.
    for (int s = 0; s <= 4; ++s) {
        bar.state_bits = s;
        EXPECT_EQ(Taskbar_State_Text(), texts[s]);
    }
    // A desktop that reports no state is unknown, not auto-hide.
    bar.state_bits = -1;
    EXPECT_EQ(Taskbar_State_Text(), "Unknown");
    g_Taskbar_Hidden = false;
    Taskbar_Visible(false);
    Taskbar_Visible(true);
    EXPECT_EQ(bar.shown, (std::vector<bool>{false, true}));
    EXPECT_TRUE(g_Taskbar_Hidden);  // showing again does not clear it
    set_taskbar_backend(nullptr);
}

// A WAV image: 8-bit mono PCM at 8000 Hz with the given samples.
std::vector<uint8_t> wav(const std::vector<uint8_t>& samples, uint32_t data_len_override = 0) {
    // Appends a number low byte first, as WAV files store it, whatever the byte order of the
    // machine.
    auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
    // data chunk's header make 36, plus the samples.
    le32(v, static_cast<uint32_t>(36 + samples.size()));
    for (char c : std::string("WAVEfmt ")) v.push_back(static_cast<uint8_t>(c));
    le32(v, 16);
    for (uint8_t b : {1, 0, 1, 0}) v.push_back(b);  // PCM, mono
    le32(v, 8000);
    // Bytes per second, equal to the sample rate because a sample is one byte.
    le32(v, 8000);
    for (uint8_t b : {1, 0, 8, 0}) v.push_back(b);  // block align 1, 8 bits
    for (char c : std::string("data")) v.push_back(static_cast<uint8_t>(c));
    // A non-zero override makes the header claim a length other than that of the samples present;
    // 0 means the true length.
    le32(v, data_len_override ? data_len_override : static_cast<uint32_t>(samples.size()));
    v.insert(v.end(), samples.begin(), samples.end());
    return v;
}

TEST_F(WindowUtils, WaveImagesAreCheckedBeforePlaying) {
    platform::sound::Wave w;
    std::string error;
    ASSERT_TRUE(platform::sound::parse_wave(wav({128, 200, 60}), w, error)) << error;
    EXPECT_EQ(w.sample_rate, 8000);
    EXPECT_EQ(w.samples, (std::vector<uint8_t>{128, 200, 60}));

    auto bad_format = wav({1, 2});
    // Low byte of the bits per sample: 12 bytes of RIFF header, 8 of chunk header and 14 into the
    // format data.
    bad_format[34] = 24;  // 24-bit samples
    const std::vector<uint8_t> not_riff = {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto cut = wav({});
    cut.resize(30);  // ends inside the format chunk
    // The first image claims 1000000 bytes of samples and holds 3.
    for (const auto& image : {wav({1, 2, 3}, 1000000), bad_format, not_riff, cut})
        EXPECT_FALSE(platform::sound::parse_wave(image, w, error));
}

TEST_F(WindowUtils, SoundsGoToThePlayer) {
    platform::sound::RecordingPlayer player;
    platform::sound::set_player(&player);
    PlaySOUND(wav({1, 2, 3, 4}), true);
    PlaySOUND(wav({5}), false);
    // An empty image is not an error: it counts as a stop and adds nothing to the played list.
    PlaySOUND({}, false);  // no sound: stops the one playing
    ASSERT_EQ(player.played.size(), 2u);
    EXPECT_TRUE(player.played[0].synchronous);
    EXPECT_EQ(player.played[1].wave.samples, std::vector<uint8_t>{5});
    EXPECT_EQ(player.stops, 1);
    platform::sound::set_player(nullptr);
}

class WindowUtilsModes : public kw::test::RunModes<WindowUtils> {};

TEST_P(WindowUtilsModes, ADamagedSoundIsReportedOrRaised) {
    platform::sound::RecordingPlayer player;
    platform::sound::set_player(&player);
    if (as_built()) {
        // The header claims 99 bytes and one follows. As built, the failure ends up in the error
        // form's report, naming the routine; a development run lets it out as an exception.
        PlaySOUND(wav({1}, 99), false);
        EXPECT_NE(platform::form<QXZ_error_form>().report_text().find("PlaySOUND"),
                  std::string::npos)
            << platform::form<QXZ_error_form>().report_text();
    } else {
        EXPECT_THROW(PlaySOUND(wav({1}, 99), false), platform::VbError);
    }
    // In both modes the damaged sound must not have reached the player.
    EXPECT_TRUE(player.played.empty());
    platform::sound::set_player(nullptr);
}
KW_RUN_MODES(WindowUtilsModes);

TEST_F(WindowUtils, WrapLinesCutsWhereTheWidthIsReached) {
    // The measure is passed in, so the test needs no font: 10 per byte, which lets three letters
    // fit a width of 30 exactly.
    const auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 10; };
    using L = std::vector<std::string>;
    EXPECT_EQ(kw::wrap_lines("abc", 100, width), L{"abc"});
    EXPECT_EQ(kw::wrap_lines("abcdefghij", 30, width), (L{"abc", "def", "ghi", "j"}));
    // No letter fits a width of 5, yet each line must take one, or the cutting would never get to
    // the end.
    EXPECT_EQ(kw::wrap_lines("abcd", 5, width), (L{"a", "b", "c", "d"}));  // at least one each
    // Empty text gives no lines at all, not one empty line.
    EXPECT_EQ(kw::wrap_lines("", 30, width), L{});
    // Characters are not split: "é" is two bytes.
    const auto chars = [](const std::string& s) {
        // Counts QString's UTF-16 units instead of bytes, so "é" measures 10 and fits a line of
        // its own.
        return static_cast<int>(QString::fromStdString(s).size()) * 10;
    };
    EXPECT_EQ(kw::wrap_lines("éa", 10, chars), (L{"é", "a"}));
}

}  // namespace
