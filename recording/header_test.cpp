/*
 * Runs one recording object through creating, closing and reopening a file at the given path,
 * noting in the result how far it came. An early return leaves only the lambda, so the flags set
 * until then still reach the caller.
 */
#include "recording/header_test.h"

#include "core/error_trap.h"
#include "core/trace.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace kw {

HeaderTestResult qx3_header_test(const std::string& path, platform::gdi::Surface* screen_dc) {
    HeaderTestResult result;
    cls_VideoFile_handler test;
    kw::trapped("item_qx3_header_test_Click of Form Form_Kelpwave_Full_Startup", [&] {
        test.Set_Screen_HDC(screen_dc);
        result.screen_dc = test.Screen_HDC();
        test.File_name(path);
        test.Create_File();
        if (!test.File_open()) return;  // Create_File has said why
        test.Create_QX3_header();
        test.SpecApp("vazad");
        test.Close_File();
        result.created = true;
        if (!test.Open_RGB_File()) return;
        result.reopened = true;
        // Caught here so that a refused flag doesn't reach the outer trap; created and reopened
        // are already set.
        try {
            test.rotated(false);
        } catch (const platform::VbError& e) {
            // The recordings of this system hold no stream header: the test ends here.
            Trace_String("*QX3_header_test rotated not written: " + e.description());
        }
    });
    return result;
}

}  // namespace kw
