// Where windows open: the saved place while the whole window lies on the area, else a free
// place clear of the program's other windows, and never larger than the screen's area.
#include <QApplication>
#include <QMenuBar>
#include <filesystem>

#include "core/globals.h"
#include "core/settings_file.h"
#include "core/window_place.h"
#include "platform/form.h"
#include "platform/screens.h"
#include "tests/support/fixture.h"

namespace {

const QRect kArea(0, 32, 1366, 736);

platform::ScreenArea small_screen(const QWidget&) {
    return {QRect(0, 0, 1366, 768), kArea};
}

// Windows of the program's form registry, so that each sees the others.
struct Plain : platform::Form {
    explicit Plain(const char* name) : Form(name) { resize(400, 300); }
};
struct FormA : Plain {
    FormA() : Plain("Form_a") {}
};
struct FormB : Plain {
    FormB() : Plain("Form_b") {}
};

class WindowPlace : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        platform::set_screen_area_source(small_screen);
        g_Ini_file_path = (xdg_data_home() / "Kelpwave_HDMI.ini").string();
    }
    void TearDown() override {
        platform::forms::reset();
        platform::set_screen_area_source(nullptr);
        Fixture::TearDown();
    }
    // Shows a window placed from the saved text ("" when none) and returns its outer rect.
    QRect show(Plain& w, const std::string& saved) {
        if (!saved.empty())
            kw::test::write_file(g_Ini_file_path,
                                 "[windowpos]\r\n" + w.Name() + "=" + saved + "\r\n");
        else
            kw::test::write_file(g_Ini_file_path, "");
        int32_t left = 0, top = 0, width = 0, height = 0;
        Get_Form_Pos(w.Name(), left, top, width, height);
        kw::place_window(w, left, top);
        w.show();
        return kw::outer_rect(w);
    }
};

TEST_F(WindowPlace, TitleBarReachable) {
    const struct {
        QRect outer;
        bool reachable;
    } cases[] = {
        {QRect(10, 40, 400, 300), true},
        {QRect(10, 20, 400, 300), false},    // title bar under the panel above
        {QRect(10, -200, 400, 300), false},  // above the screen
        {QRect(10, 745, 400, 300), false},   // title bar below the area
        {QRect(1266, 40, 400, 300), true},   // 100 pixels of it across
        {QRect(1267, 40, 400, 300), false},
        {QRect(-350, 40, 400, 300), false},
        {QRect(-300, 40, 400, 300), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kw::title_bar_reachable(c.outer, kArea), c.reachable)
            << c.outer.x() << "," << c.outer.y();
}

TEST_F(WindowPlace, FreePlaceIsTheFirstFromTheTopThenTheLeft) {
    EXPECT_EQ(kw::free_place(QSize(400, 300), kArea, {}), QPoint(0, 32));
    EXPECT_EQ(kw::free_place(QSize(400, 300), kArea, {QRect(0, 32, 500, 900)}), QPoint(500, 32));
    EXPECT_EQ(
        kw::free_place(QSize(400, 300), kArea, {QRect(0, 32, 500, 900), QRect(500, 32, 866, 200)}),
        QPoint(500, 232));
    // No room anywhere: the area's corner.
    EXPECT_EQ(kw::free_place(QSize(400, 300), kArea, {kArea}), QPoint(0, 32));
}

TEST_F(WindowPlace, FreePlaceLowestFirstIsTheFirstFromTheBottomThenTheLeft) {
    const QSize size(400, 300);
    EXPECT_EQ(kw::free_place(size, kArea, {}, true), QPoint(0, 468));
    EXPECT_EQ(kw::free_place(size, kArea, {QRect(0, 32, 500, 736)}, true), QPoint(500, 468));
    // Right above what is taken at the bottom.
    EXPECT_EQ(
        kw::free_place(size, kArea, {QRect(0, 32, 500, 736), QRect(500, 568, 866, 200)}, true),
        QPoint(500, 268));
    EXPECT_EQ(kw::free_place(size, kArea, {kArea}, true), QPoint(0, 32));
}

TEST_F(WindowPlace, WindowsWithoutASavedPlaceDoNotCoverEachOther) {
    auto& a = platform::form<FormA>();
    auto& b = platform::form<FormB>();
    const QRect ra = show(a, "");
    const QRect rb = show(b, "");
    EXPECT_TRUE(kArea.contains(ra));
    EXPECT_TRUE(kArea.contains(rb));
    EXPECT_FALSE(ra.intersects(rb));
}

TEST_F(WindowPlace, ASavedPlaceIsKeptWhileTheWholeWindowLiesOnTheArea) {
    auto& a = platform::form<FormA>();
    // 300, 100 pixels in twips.
    EXPECT_EQ(show(a, "4500,1500").topLeft(), QPoint(300, 100));

    // Left at 1202, 600 on a larger screen: its title bar reachable here, its right part
    // and its lower part beyond the area. A free place, the whole window on the area.
    for (const std::string saved : {"18030,1500", "4500,9000"}) {
        SCOPED_TRACE(saved);
        auto& c = platform::form<FormB>();
        const QRect rc = show(c, saved);
        EXPECT_TRUE(kArea.contains(rc)) << rc.x() << "," << rc.y();
        platform::Unload(c);
        QApplication::processEvents();
    }

    // Saved above the screen (-140 twips passes the settings' own bound): a free place.
    auto& b = platform::form<FormB>();
    const QRect rb = show(b, "4500,-140");
    EXPECT_TRUE(kArea.contains(rb));
    EXPECT_FALSE(rb.intersects(kw::outer_rect(a)));
}

TEST_F(WindowPlace, AWindowTallerThanTheAreaIsMadeToFit) {
    auto& a = platform::form<FormA>();
    a.resize(600, 900);
    EXPECT_TRUE(kArea.contains(show(a, "")));
    EXPECT_EQ(a.width(), 600);
}

// A place stored beyond the screen, which the settings pull back onto it, is not where
// the operator left the window: it goes to a free place, not over another window.
TEST_F(WindowPlace, APlacePulledBackOntoTheScreenIsAFreeOne) {
    auto& a = platform::form<FormA>();
    const QRect ra = show(a, "");
    auto& b = platform::form<FormB>();
    // Left beyond the desktop: pulled back to 0, at 100 pixels down.
    const QRect rb = show(b, "99000,1500");
    EXPECT_TRUE(kArea.contains(rb));
    EXPECT_FALSE(rb.intersects(ra)) << rb.x() << "," << rb.y();
}

// A window the program opens, saved or not, lands clear of the window the operator works
// in while the screen has room beside it; with no such room its saved place holds.
TEST_F(WindowPlace, AWindowOpensClearOfTheWindowInUseWhereThereIsRoom) {
    for (const std::string saved : {"", "4500,1500"}) {
        SCOPED_TRACE(saved.empty() ? "no saved place" : "saved over the window in use");
        auto& a = platform::form<FormA>();
        a.resize(800, 600);
        show(a, "");
        kw::test::activate(a);
        ASSERT_EQ(QApplication::activeWindow(), &a);
        auto& b = platform::form<FormB>();
        const QRect rb = show(b, saved);
        EXPECT_TRUE(kArea.contains(rb));
        EXPECT_FALSE(rb.intersects(kw::outer_rect(a))) << rb.x() << "," << rb.y();
        platform::forms::reset();
    }
    // No room beside it: the saved place.
    auto& a = platform::form<FormA>();
    a.resize(1200, 600);
    show(a, "");
    kw::test::activate(a);
    auto& b = platform::form<FormB>();
    EXPECT_EQ(show(b, "4500,1500").topLeft(), QPoint(300, 100));
}

// A window that belongs to another serves it: it opens clear of its owner, the window in
// use, whichever window was active, and where it must cover another window it covers
// that one's lower part.
TEST_F(WindowPlace, AnOwnedWindowOpensClearOfItsOwnerOverTheLowerPartOfAnother) {
    auto& owner = platform::form<FormA>();
    owner.resize(540, 700);
    show(owner, "0,480");
    auto& other = platform::form<FormB>();
    other.resize(470, 700);
    show(other, "12000,480");
    kw::test::activate(other);
    ASSERT_EQ(QApplication::activeWindow(), &other);
    struct Owned : Plain {
        Owned() : Plain("Form_owned") { resize(360, 240); }
    };
    auto& owned = platform::form<Owned>();
    owned.Owner(&owner);
    const QRect r = show(owned, "");
    EXPECT_TRUE(kArea.contains(r));
    EXPECT_FALSE(r.intersects(kw::outer_rect(owner))) << r.x() << "," << r.y();
    EXPECT_EQ(r.bottom(), kArea.bottom()) << r.x() << "," << r.y();
}

// With no free place left, a window leaves the title bar (and the menu bar) of a large
// window uncovered, by which that one is moved and used.
TEST_F(WindowPlace, WithNoFreePlaceTheOthersTitleAndMenuBarsStayFree) {
    auto& a = platform::form<FormA>();
    a.resize(1300, 650);
    a.setMenuBar(new QMenuBar(&a));
    a.menuBar()->addMenu("Form");
    const QRect ra = show(a, "");
    auto& b = platform::form<FormB>();
    const QRect rb = show(b, "");
    EXPECT_TRUE(kArea.contains(rb));
    // From the frame's top down to the client's, and the menu bar.
    const QRect head(ra.topLeft(),
                     QSize(ra.width(), a.geometry().y() - ra.y() + a.menuBar()->height()));
    EXPECT_FALSE(rb.intersects(head)) << rb.x() << "," << rb.y();
}

}  // namespace
