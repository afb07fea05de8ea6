#include "platform/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>

#include "platform/twips.h"
#include "tests/support/fixture.h"

namespace {

int g_loads = 0;
int g_unloads = 0;
bool g_refuse_unload = false;
int g_alpha_activations = 0;
int g_beta_activations = 0;

class Form_alpha : public platform::Form {
public:
    Form_alpha() : Form("Form_alpha") {}
    void Form_Load() override { ++g_loads; }
    void Form_Activate() override { ++g_alpha_activations; }
    void Form_QueryUnload(int& cancel, int mode) override {
        if (g_refuse_unload && mode == platform::vbFormControlMenu) {
            cancel = 1;
            Hide();
        }
    }
    void Form_Unload(int&) override { ++g_unloads; }
};

// Unloading this one touches the other window, which the second pass must catch.
class Form_beta : public platform::Form {
public:
    Form_beta() : Form("Form_beta") {}
    void Form_Activate() override { ++g_beta_activations; }
    void Form_Unload(int&) override { platform::form<Form_alpha>(); }
};

class FormsTest : public kw::test::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_loads = g_unloads = 0;
        g_refuse_unload = false;
        g_alpha_activations = g_beta_activations = 0;
    }
    // The window system makes w the active window (nullptr: another program's).
    static void activate(QWidget* w) {
        QApplication::setActiveWindow(w);
        QCoreApplication::processEvents();
    }
};

TEST_F(FormsTest, FirstTouchCreatesAndLoadsOnce) {
    EXPECT_FALSE(platform::forms::IsLoaded("Form_alpha"));
    auto& a = platform::form<Form_alpha>();
    EXPECT_FALSE(a.Visible()) << "touching a window does not show it";
    EXPECT_EQ(&platform::form<Form_alpha>(), &a);
    EXPECT_EQ(g_loads, 1);
    EXPECT_TRUE(platform::forms::IsLoaded("form_ALPHA"));
}

TEST_F(FormsTest, UnloadThenTouchLoadsAgain) {
    auto* first = &platform::form<Form_alpha>();
    EXPECT_TRUE(platform::Unload(*first));
    EXPECT_EQ(g_unloads, 1);
    EXPECT_FALSE(platform::forms::IsLoaded("Form_alpha"));
    platform::form<Form_alpha>();
    EXPECT_EQ(g_loads, 2);
}

TEST_F(FormsTest, CloseFromTitleBarCanBeTurnedIntoHide) {
    g_refuse_unload = true;
    auto& a = platform::form<Form_alpha>();
    a.Show();
    a.close();
    EXPECT_TRUE(platform::forms::IsLoaded("Form_alpha"));
    EXPECT_FALSE(a.Visible());
    EXPECT_EQ(g_unloads, 0);
}

TEST_F(FormsTest, UnloadAllTakesWindowsCreatedDuringTheFirstPass) {
    platform::form<Form_beta>();
    platform::unload_all();
    EXPECT_TRUE(platform::forms::loaded().empty());
    EXPECT_EQ(g_unloads, 1) << "alpha, created while beta unloaded, went in the second pass";
}

TEST_F(FormsTest, GeometryInTwipsAndCaption) {
    auto& a = platform::form<Form_alpha>();
    a.Caption("Replay – heat 1");
    a.Move(1500, 3000, 6000, 4500);
    EXPECT_EQ(a.Caption(), "Replay – heat 1");
    EXPECT_EQ(a.Left(), 1500);
    EXPECT_EQ(a.Top(), 3000);
    EXPECT_EQ(a.Width(), 6000);
    EXPECT_EQ(platform::twips_to_px(a.Height()), 300);
    a.TopMost(true);
    EXPECT_TRUE(a.TopMost());
}

TEST_F(FormsTest, ModalShowRunsTheHandlerUntilHidden) {
    auto& a = platform::form<Form_alpha>();
    bool handled = false;
    platform::forms::set_modal_handler([&](platform::Form& f) {
        EXPECT_TRUE(f.Visible());
        handled = true;
        f.Hide();
    });
    a.Show(platform::vbModal);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(a.Visible());
}

// A window's activation is a switch from another window of the program to it: a
// message box of its own closing, or the user coming back from another program, gives
// the activation back to the same window, which is no new activation.
TEST_F(FormsTest, ActivationRunsWhenTheProgramSwitchesWindows) {
    auto& a = platform::form<Form_alpha>();
    auto& b = platform::form<Form_beta>();
    a.Show();
    activate(&a);
    ASSERT_EQ(g_alpha_activations, 1);

    QDialog box(&a);
    box.show();
    activate(&box);
    box.hide();
    activate(&a);
    EXPECT_EQ(g_alpha_activations, 1) << "a box closing over the window";
    activate(nullptr);
    activate(&a);
    EXPECT_EQ(g_alpha_activations, 1) << "back from another program";

    b.Show();
    activate(&b);
    activate(&a);
    EXPECT_EQ(g_beta_activations, 1);
    EXPECT_EQ(g_alpha_activations, 2) << "back from another window of the program";

    a.Hide();
    a.Show();
    activate(&a);
    EXPECT_EQ(g_alpha_activations, 3) << "hidden and shown again";
}

// Activate runs the activation at once; the window system's activation of the same
// window that follows is not another one.
TEST_F(FormsTest, ActivateRunsTheActivationOnce) {
    auto& a = platform::form<Form_alpha>();
    a.Activate();
    EXPECT_TRUE(a.Visible());
    EXPECT_EQ(g_alpha_activations, 1);
    activate(&a);
    a.Activate();
    EXPECT_EQ(g_alpha_activations, 1);
}

}  // namespace
