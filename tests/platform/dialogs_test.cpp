/*
 * Checks the fixture's scripted dialogs: a test queues answers, calls platform::dialogs as the
 * program would, then reads back what was shown. A box with no queued answer records a test
 * failure and returns Cancel.
 */
#include "platform/dialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/fixture.h"

namespace {

namespace dlg = platform::dialogs;

class DialogsTest : public kw::test::Fixture {};

TEST_F(DialogsTest, ScriptAnswersInOrderAndRecordsWhatWasShown) {
    dialogs.answer_msgbox(dlg::vbNo);
    dialogs.answer_input("Heat 7");
    dialogs.answer_open_file("");
    EXPECT_EQ(dlg::MsgBox("Create one?", dlg::vbYesNo | dlg::vbQuestion), dlg::vbNo);
    EXPECT_EQ(dlg::InputBox("Heat ID?", "Set heat ID", "1"), "Heat 7");
    EXPECT_EQ(dlg::open_file("Open recording", "/tmp", "Recordings (*.qx3)|*.qx3"), "");
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[0].style, dlg::vbYesNo | dlg::vbQuestion);
    EXPECT_EQ(dialogs.shown()[0].title, "Kelpwave") << "the application title stands in for none";
    EXPECT_EQ(dialogs.shown()[1].initial, "1");
    // Three dialogs were shown, yet only the message box's text is listed here; the input and file
    // prompts are not.
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Create one?"});
}

TEST_F(DialogsTest, UnexpectedDialogFailsTheTestAndAnswersCancel) {
    int result = 0;
    EXPECT_NONFATAL_FAILURE(result = dlg::MsgBox("Abort heat?", dlg::vbOKCancel), "unexpected message box");
    EXPECT_EQ(result, dlg::vbCancel);
    // An answer queued for an input box does not serve a message box.
    dialogs.answer_input("x");
    EXPECT_NONFATAL_FAILURE(dlg::MsgBox("wrong kind"), "unexpected message box");
    dialogs.clear();
}

}  // namespace
