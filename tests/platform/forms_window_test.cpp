#include "platform/form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/twips.h"
#include "tests/support/fixture.h"

namespace {

int g_loads = 0;
int g_unloads = 0;
bool g_refuse_unload = false;

class Form_alpha : public platform::Form {
public:
    Form_alpha() : Form("Form_alpha") {}
    void Form_Load() override { ++g_loads; }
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
    void Form_Unload(int&) override { platform::form<Form_alpha>(); }
};

class FormsTest : public kw::test::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_loads = g_unloads = 0;
        g_refuse_unload = false;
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

}  // namespace
