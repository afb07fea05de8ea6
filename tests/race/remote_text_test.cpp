// The plain rules of the remote start link: message buffers, framing and commands.
#include "race/remote_text.h"

#include <gtest/gtest.h>

namespace {

TEST(RollingText, ElevenLinesKeepTheLastTenOldestFirst) {
    Class_rolling_text t;
    t.Set_Lines(10);
    EXPECT_EQ(t.Num_Used_Lines(), 0);
    for (int k = 1; k <= 3; ++k) t.Add_Line("line " + std::to_string(k));
    EXPECT_EQ(t.Num_Used_Lines(), 3);
    EXPECT_EQ(t.Text_line(1), "line 1");
    for (int k = 4; k <= 11; ++k) t.Add_Line("line " + std::to_string(k));
    ASSERT_EQ(t.Num_Used_Lines(), 10);
    for (int16_t i = 1; i <= 10; ++i) EXPECT_EQ(t.Text_line(i), "line " + std::to_string(i + 1));
    EXPECT_EQ(t.Text_line(0), "");
    EXPECT_EQ(t.Text_line(11), "");
}

TEST(MessageFramer, SplitMergedAndOversizedMessages) {
    kw::station::MessageFramer f(16);
    auto r = f.feed("Kelpwave St");
    EXPECT_TRUE(r.messages.empty());
    r = f.feed("art%hello%%Kelpwave Abort%tail");
    EXPECT_EQ(r.messages,
              (std::vector<std::string>{"Kelpwave Start", "hello", "", "Kelpwave Abort"}));
    EXPECT_EQ(f.buffered(), 4u);
    // Over the cap: dropped up to its "%", the buffer never grows past the cap.
    r = f.feed(std::string(100, 'x'));
    EXPECT_EQ(r.oversized, 1);
    EXPECT_LE(f.buffered(), 16u);
    r = f.feed(std::string(50, 'y') + "%Kelpwave Start%");
    EXPECT_EQ(r.oversized, 0);
    EXPECT_EQ(r.messages, (std::vector<std::string>{"Kelpwave Start"}));
}

// The start PC may stamp its commands with its clock or write them inside other text:
// the command counts wherever it stands, in its own spelling only.
TEST(RemoteCommand, ACommandCountsWhereverItStandsInAMessage) {
    using kw::station::holds_command;
    EXPECT_TRUE(holds_command("Kelpwave Start", "Kelpwave Start"));
    EXPECT_TRUE(holds_command("12:00:01 Kelpwave Start", "Kelpwave Start"));
    EXPECT_TRUE(holds_command("do not Kelpwave Start yet", "Kelpwave Start"));
    EXPECT_TRUE(holds_command("Kelpwave StartKelpwave Abort", "Kelpwave Abort"));
    EXPECT_FALSE(holds_command("kelpwave start", "Kelpwave Start"));
    EXPECT_FALSE(holds_command("Kelpwave Star", "Kelpwave Start"));
}

// What follows the last "%" is the rest of the stream when the sender closes; an
// oversized message gives none.
TEST(MessageFramer, TheRestAfterTheLastTerminator) {
    kw::station::MessageFramer f(16);
    f.feed("hello%Kelpwave Start");
    EXPECT_EQ(f.rest(), "Kelpwave Start");
    EXPECT_EQ(f.rest(), "");
    f.feed(std::string(40, 'x'));
    EXPECT_EQ(f.rest(), "");
    EXPECT_EQ(f.feed("ok%").messages, (std::vector<std::string>{"ok"}));
}

TEST(RemoteLink, StateTexts) {
    using kw::station::Winsock_State_Text;
    EXPECT_EQ(Winsock_State_Text(0), "Closed");
    EXPECT_EQ(Winsock_State_Text(2), "Listening");
    EXPECT_EQ(Winsock_State_Text(7), "Connected");
    EXPECT_EQ(Winsock_State_Text(9), "Error");
    EXPECT_EQ(Winsock_State_Text(12), "Status : 12");
}

}  // namespace
