// The Close command of a window: taken away, greyed and restored, on a shown window.
#include <QLabel>

#include "core/system_checks.h"
#include "platform/form.h"
#include "tests/support/fixture.h"

namespace {

using CloseButton = kw::test::Fixture;

struct FormC : platform::Form {
    FormC() : Form("Form_C") {}
};

// Asks the window to close as its title bar's close box does; true when it went.
bool closes(FormC& f) {
    f.close();
    return !platform::forms::IsLoaded("Form_C");
}

TEST_F(CloseButton, GreyedAndRestored) {
    auto& f = platform::form<FormC>();
    f.Show();
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    EXPECT_FALSE(closes(f));
    EXPECT_TRUE(f.isVisible());
    // Greying a greyed button changes nothing.
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    EXPECT_FALSE(closes(f));
    EXPECT_EQ(Enable_Close_Button(&f, 1), 0);
    EXPECT_TRUE(f.isVisible());
    // Enabling an enabled button changes nothing either.
    EXPECT_EQ(Enable_Close_Button(&f, 1), 0);
    EXPECT_TRUE(closes(f));
}

TEST_F(CloseButton, NotAWindow) {
    auto& f = platform::form<FormC>();
    QLabel control(&f.client());
    EXPECT_EQ(Enable_Close_Button(nullptr, 0), -1);
    EXPECT_EQ(Enable_Close_Button(&control, 0), -1);
}

TEST_F(CloseButton, RemovedUntilTheDefaultCommandsAreRestored) {
    auto& f = platform::form<FormC>();
    f.Show();
    Remove_Close_Item(f, 0);
    EXPECT_FALSE(closes(f));
    // A removed command is found under neither number: greying and enabling do nothing.
    EXPECT_EQ(Enable_Close_Button(&f, 1), 0);
    EXPECT_FALSE(closes(f));
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    Remove_Close_Item(f, 1);
    // A greyed command comes back enabled with the defaults.
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    EXPECT_FALSE(closes(f));
    Remove_Close_Item(f, 1);
    EXPECT_TRUE(closes(f));
}

}  // namespace
