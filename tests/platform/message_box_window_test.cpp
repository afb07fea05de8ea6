// Message boxes: whose they are, and wide enough for their titles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "platform/dialogs.h"
#include "platform/form.h"
#include "tests/support/fixture.h"

namespace {

namespace dialogs = platform::dialogs;

class Form_owner : public platform::Form {
  public:
    Form_owner() : Form("Form_owner") {}
};

// Records the window each question was given to.
struct ParentRecorder : dialogs::Backend {
    QWidget* parent = nullptr;
    int asked = 0;
    dialogs::Answer ask(const dialogs::Request&, QWidget* p) override {
        parent = p;
        ++asked;
        return {};
    }
};

class MessageBoxes : public kw::test::Fixture {
  protected:
    void TearDown() override {
        dialogs::set_backend(nullptr);
        Fixture::TearDown();
    }
};

// With no window of the program active (the keyboard in another program), a message
// still belongs to the program's shown window, not to no one.
TEST_F(MessageBoxes, AMessageWithNoActiveWindowBelongsToTheShownWindow) {
    auto& w = platform::form<Form_owner>();
    w.Show_without_activation();
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    ParentRecorder recorder;
    dialogs::set_backend(&recorder);
    dialogs::MsgBox("A peer connected");
    ASSERT_EQ(recorder.asked, 1);
    EXPECT_EQ(recorder.parent, &w);
}

// A window manager cuts a title wider than its window: a message box with a short text
// and one button, and the input box, are still as wide as their titles in a bold title
// font and the frame's buttons.
TEST_F(MessageBoxes, ABoxIsWideEnoughForItsTitle) {
    dialogs::set_backend(nullptr);  // the real boxes
    const struct {
        const char* title;
        std::function<void(const std::string&)> ask;
    } boxes[] = {
        {"Kelpwave Aborting Heat",
         [](const std::string& t) { dialogs::MsgBox("Done", dialogs::vbOKOnly, t); }},
        {"Kelpwave event name",
         [](const std::string& t) { dialogs::InputBox("Enter event name!", t, "Cup"); }},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.title);
        int width = 0;
        QFont bold;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible()) {
                    width = box->width();
                    bold = box->font();
                    box->done(0);
                }
        });
        poll.start(10);
        b.ask(b.title);
        poll.stop();
        ASSERT_GT(width, 0) << "no box shown";
        bold.setBold(true);
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(b.title) + 100) << width;
    }
}

}  // namespace
