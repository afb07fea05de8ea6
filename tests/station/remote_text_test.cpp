// The plain rules of the remote start link: message buffers, framing, commands and
// which peers may connect.
#include "station/remote_text.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include "station/capture_window.h"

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
    // An index on either side of 1 to 10 gives an empty string.
    EXPECT_EQ(t.Text_line(0), "");
    EXPECT_EQ(t.Text_line(11), "");
}

TEST(MessageFramer, SplitMergedAndOversizedMessages) {
    kw::station::MessageFramer f(16);
    // With no "%" yet, these eleven characters stay buffered until the next feed completes them.
    auto r = f.feed("Kelpwave St");
    EXPECT_TRUE(r.messages.empty());
    r = f.feed("art%hello%%Kelpwave Abort%tail");
    // Two "%" in a row give an empty message, and the unfinished "tail" is the four bytes left
    // over.
    EXPECT_EQ(r.messages,
              (std::vector<std::string>{"Kelpwave Start", "hello", "", "Kelpwave Abort"}));
    EXPECT_EQ(f.buffered(), 4u);
    // Over the cap: dropped up to its "%", the buffer never grows past the cap.
    r = f.feed(std::string(100, 'x'));
    EXPECT_EQ(r.oversized, 1);
    EXPECT_LE(f.buffered(), 16u);
    // The 50 bytes still belong to the message already counted as oversized, so they are dropped
    // without a second count; framing resumes after their "%" with a message whose 14 characters
    // fit the cap.
    r = f.feed(std::string(50, 'y') + "%Kelpwave Start%");
    EXPECT_EQ(r.oversized, 0);
    EXPECT_EQ(r.messages, (std::vector<std::string>{"Kelpwave Start"}));
}

// Surrounding whitespace is ignored, but case counts and the command must be the entire message:
// in the last check the text ends in the command and still does not match.
TEST(RemoteCommand, OnlyAWholeMessageIsACommand) {
    using kw::station::is_command;
    EXPECT_TRUE(is_command("Kelpwave Start", "Kelpwave Start"));
    EXPECT_TRUE(is_command("\r\nKelpwave Start ", "Kelpwave Start"));
    EXPECT_FALSE(is_command("do not Kelpwave Start yet", "Kelpwave Start"));
    EXPECT_FALSE(is_command("kelpwave start", "Kelpwave Start"));
    EXPECT_FALSE(is_command("Kelpwave StartKelpwave Abort", "Kelpwave Abort"));
}

TEST(RemoteLink, StateTexts) {
    using kw::station::Winsock_State_Text;
    EXPECT_EQ(Winsock_State_Text(0), "Closed");
    EXPECT_EQ(Winsock_State_Text(2), "Listening");
    EXPECT_EQ(Winsock_State_Text(7), "Connected");
    EXPECT_EQ(Winsock_State_Text(9), "Error");
    // A state number without a name of its own is shown as the number.
    EXPECT_EQ(Winsock_State_Text(12), "Status : 12");
}

TEST(RemoteLink, WhichPeersMayConnect) {
    struct Case {
        const char* peer;
        const char* setting;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", "", true},
        {"::1", "", true},
        {"::ffff:127.0.0.1", "", true},
        {"192.168.1.20", "", true},
        {"10.4.5.6", "", true},
        {"172.16.0.9", "", true},
        {"172.32.0.9", "", false},
        {"169.254.3.4", "", true},
        {"fd00::5", "", true},
        {"8.8.8.8", "", false},
        {"2001:db8::1", "", false},
        {"192.168.1.20", "192.168.1.20", true},
        {"192.168.1.21", "192.168.1.20", false},
        {"127.0.0.1", "192.168.1.20", false},
        {"10.0.0.2", "192.168.1.20, 10.0.0.2;10.0.0.3", true},
        {"::ffff:10.0.0.3", "192.168.1.20 10.0.0.3", true},
        {"8.8.8.8", "8.8.8.8", true},  // a start PC named in the setting, wherever it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(kw::station::start_pc_allowed(QHostAddress(QString(c.peer)), c.setting),
                  c.allowed)
            << c.peer << " with \"" << c.setting << "\"";
}

}  // namespace
