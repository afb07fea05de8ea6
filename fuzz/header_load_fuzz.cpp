// Feeds arbitrary bytes to the recording header's loader. Whatever the input, the load
// must end with the valid flag set or cleared and nothing broken; a header that loaded
// must read back what it writes, and its field operations must fail cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "header/xml_header.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"

using kw::fuzz::may_fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::silence_dialogs();
    // The first byte picks the run mode, so both the silent and the message path run.
    g_Error_Trapping = size > 0 && (data[0] & 1);

    const std::string text(reinterpret_cast<const char*>(data), size);
    Cls_XML_header h;
    h.XML_string(text);
    const std::string saved = h.XML_string();
    if (!h.valid()) {
        if (!saved.empty() || h.load_error().empty()) std::abort();
        return 0;
    }

    // What the serialiser writes, the loader reads back to the same bytes.
    Cls_XML_header again;
    again.XML_string(saved);
    if (!again.valid() || again.XML_string() != saved) std::abort();

    may_fail([&] { h.Frames_no(); });
    may_fail([&] { h.RGB_X(); });
    may_fail([&] { h.Heat_result(1, 3); });
    may_fail([&] { h.Heat_result(1, 3, 4711); });
    may_fail([&] { h.heat_id(1, "Final \xe2\x82\xac"); });
    may_fail([&] { h.Insert_Specapp(); });
    may_fail([&] {
        int16_t a, b, c, d;
        h.Get_Goalline(a, b, c, d);
    });
    (void)h.Event_name();
    (void)h.Lanes_Visible();
    (void)h.Start_HDMI_events(1);
    may_fail([&] { (void)h.Last_Capture_time(); });
    (void)h.XML_string();
    return 0;
}
