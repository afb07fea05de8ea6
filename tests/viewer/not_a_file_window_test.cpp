// A named pipe (or a folder) given as a recording is named, never opened: opening one
// would wait for a writer before any window shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "recording/video_file_handler.h"
#include "tests/support/replay_fixture.h"

namespace {

class NotAFile : public kw::test::ReplayFixture {};

TEST_F(NotAFile, APipeOnTheCommandLineOrFromTheDialogIsNamedNotOpened) {
    const std::string pipe = (temp_dir() / "heat.qx3").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string said = pipe + "\r\nis a named pipe, not a recording file!";

    kw::app_args().recording_path = pipe;
    dialogs.answer_msgbox();
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{said});
    EXPECT_EQ(w.current_file(), "");

    dialogs.answer_open_file(pipe);
    dialogs.answer_msgbox();
    w.item_open->trigger();
    EXPECT_EQ(dialogs.messages().back(), said);
    EXPECT_FALSE(obj_QX3_Player && obj_QX3_Player->File_open());
}

}  // namespace
