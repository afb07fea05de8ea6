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

bool close_box(const QWidget& w) {
    const Qt::WindowFlags f = w.windowFlags();
    return !f.testFlag(Qt::CustomizeWindowHint) || f.testFlag(Qt::WindowCloseButtonHint);
}

TEST_F(CloseButton, GreyedAndRestored) {
    auto& f = platform::form<FormC>();
    f.Show();
    ASSERT_TRUE(close_box(f));
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    EXPECT_FALSE(close_box(f));
    EXPECT_TRUE(f.isVisible());
    // Greying a greyed button changes nothing.
    const Qt::WindowFlags greyed = f.windowFlags();
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    EXPECT_EQ(f.windowFlags(), greyed);
    EXPECT_EQ(Enable_Close_Button(&f, 1), 0);
    EXPECT_TRUE(close_box(f));
    EXPECT_TRUE(f.isVisible());
    // Enabling an enabled button changes nothing either.
    const Qt::WindowFlags enabled = f.windowFlags();
    EXPECT_EQ(Enable_Close_Button(&f, 1), 0);
    EXPECT_EQ(f.windowFlags(), enabled);
}

TEST_F(CloseButton, NotAWindow) {
    auto& f = platform::form<FormC>();
    QLabel control(&f.client());
    EXPECT_EQ(Enable_Close_Button(nullptr, 0), -1);
    EXPECT_EQ(Enable_Close_Button(&control, 0), -1);
}

TEST_F(CloseButton, RemovedUntilTheDefaultCommandsAreRestored) {
    auto& f = platform::form<FormC>();
    Remove_Close_Item(f, 0);
    EXPECT_FALSE(close_box(f));
    // A removed command is found under neither number: greying and enabling do nothing.
    EXPECT_EQ(Enable_Close_Button(&f, 1), 0);
    EXPECT_FALSE(close_box(f));
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    EXPECT_FALSE(close_box(f));
    Remove_Close_Item(f, 1);
    EXPECT_TRUE(close_box(f));
    // A greyed command comes back enabled with the defaults.
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    Remove_Close_Item(f, 1);
    EXPECT_TRUE(close_box(f));
    EXPECT_EQ(Enable_Close_Button(&f, 0), 0);
    EXPECT_FALSE(close_box(f));
}

}  // namespace
