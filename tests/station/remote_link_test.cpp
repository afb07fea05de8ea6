// Which peers may use the remote start link.
#include <gtest/gtest.h>

#include <QHostAddress>

#include "station/capture_window.h"

namespace {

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
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
    // names the peer and setting that failed.
    for (const Case& c : cases)
        EXPECT_EQ(kw::station::start_pc_allowed(QHostAddress(QString(c.peer)), c.setting),
                  c.allowed)
            << c.peer << " with \"" << c.setting << "\"";
}

}  // namespace
