#pragma once
// The start-up's modes and machine facts fixed for the header tests, so a header built
// here matches its golden file: the computer, the capture source, the program, and a
// clock at 2026-05-17 09:03:07 that has been up 1:02:03,45.
#include "core/globals.h"
#include "platform/clock.h"

namespace kw::test {

inline void set_header_facts(platform::clock::FakeClock& clock) {
    g_Kelpwave_Mode = true;
    g_Computer_Name = "FINISH-PC";
    g_CPU_Text = "CPU= 586 4 core 3.4GHz";
    g_CPU_Bitness = "64";
    g_RAM_Text = "16384 MB";
    g_OS_Bitness = "64";
    g_Capture_Property_Text = "Simulated race / 1920x1080 YUYV";
    g_Actual_Sample_Text = "1920x1080, 25 fps";
    m_Manufacturer_Model = "Acme Finish Box & Co <2>";
    g_Control_Box_Serial = "12345";
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    g_OS_Caption = "Debian GNU/Linux 13 (trixie) \xc3\xa9\xe2\x82\xac";  // "é€"
    platform::clock::DateTime t;
    t.year = 2026, t.month = 5, t.day = 17, t.hour = 9, t.minute = 3, t.second = 7;
    clock.set_now(t);
    g_Start_Tick = 1000;
    clock.set_tick(1000 + 3723450);
}

}  // namespace kw::test
