#include "recording/header_test.h"

#include "core/error_trap.h"
#include "core/trace.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace kw {

void qx3_header_test(const std::string& path) {
    cls_VideoFile_handler test;
    kw::trapped("item_qx3_header_test_Click of Form Form_Kelpwave_Full_Startup", [&] {
        test.File_name(path);
        test.Create_File();
        test.Create_QX3_header();
        test.SpecApp("vazad");
        test.Close_File();
        if (!test.Open_RGB_File()) return;
        try {
            test.rotated(false);
        } catch (const platform::VbError& e) {
            // The recordings of this system hold no stream header: the test ends here.
            Trace_String("*QX3_header_test rotated not written: " + e.description());
        }
    });
}

}  // namespace kw
