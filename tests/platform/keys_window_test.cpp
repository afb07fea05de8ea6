/*
 * Checks the key state that platform::keys keeps from the key events Qt delivers to the program's
 * windows. Tests send press and release events straight to a widget, then ask is_down for the
 * state and presses for a running count. The state belongs to the program and not to a window, so
 * a press seen by one window can be ended by a release in another.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>

#include "platform/keys.h"
#include "tests/support/fixture.h"

namespace {

namespace keys = platform::keys;

class KeysTest : public kw::test::Fixture {};

TEST_F(KeysTest, TracksPressAndReleaseThroughTheApplication) {
    QWidget w;
    w.show();
    QKeyEvent ctrl_down(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(&w, &ctrl_down);
    QKeyEvent f5_down(QEvent::KeyPress, Qt::Key_F5, Qt::ControlModifier);
    QApplication::sendEvent(&w, &f5_down);
    EXPECT_TRUE(keys::is_down(keys::VK_CONTROL));
    // Function key codes run consecutively, so VK_F1 + 4 is F5.
    EXPECT_TRUE(keys::is_down(keys::VK_F1 + 4));
    // The release still carries the Control modifier, so the key itself must decide that Control
    // is up; F5 stays held.
    QKeyEvent ctrl_up(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(&w, &ctrl_up);
    EXPECT_FALSE(keys::is_down(keys::VK_CONTROL));
    EXPECT_TRUE(keys::is_down(keys::VK_F1 + 4));
}

TEST_F(KeysTest, AModifiersOwnPressCountsWhateverTheEventsModifiersSay) {
    QWidget w;
    w.show();
    // Platforms differ in whether a modifier's own press carries it: held either way.
    for (const Qt::KeyboardModifiers with :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        // Each round starts with nothing held, so a key left down by the first cannot make the
        // second pass.
        keys::clear();
        QKeyEvent shift_down(QEvent::KeyPress, Qt::Key_Shift, with);
        QApplication::sendEvent(&w, &shift_down);
        EXPECT_TRUE(keys::is_down(keys::VK_SHIFT));
        QKeyEvent shift_up(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(&w, &shift_up);
        EXPECT_FALSE(keys::is_down(keys::VK_SHIFT));
    }
}

TEST_F(KeysTest, AKeyHeldAcrossAModalWindowStaysDownUntilItIsLetGo) {
    // A key test answers whether the key is held now: a modal window opening or closing
    // changes nothing, and a release that goes into the box counts.
    QWidget w;
    w.show();
    // The count runs on from earlier presses, so the test compares against this starting value and
    // not zero.
    const unsigned presses = keys::presses(keys::VK_ESCAPE);
    QKeyEvent esc_down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc_down);
    ASSERT_TRUE(keys::is_down(keys::VK_ESCAPE));
    EXPECT_EQ(keys::presses(keys::VK_ESCAPE), presses + 1);
    QDialog box;
    box.setModal(true);
    box.show();
    EXPECT_TRUE(keys::is_down(keys::VK_ESCAPE));
    QKeyEvent f5_down(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    // F5 goes down in the box and comes up in the window behind it, the reverse of Escape's path.
    QApplication::sendEvent(&box, &f5_down);
    QKeyEvent esc_up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &esc_up);
    EXPECT_FALSE(keys::is_down(keys::VK_ESCAPE));
    box.hide();
    EXPECT_TRUE(keys::is_down(keys::VK_F1 + 4));
    QKeyEvent f5_up(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(&w, &f5_up);
    EXPECT_FALSE(keys::is_down(keys::VK_F1 + 4));
    // Neither the box opening and closing nor the release added a press.
    EXPECT_EQ(keys::presses(keys::VK_ESCAPE), presses + 1);
}

TEST(KeyCodes, QtKeysMapToVirtualKeys) {
    EXPECT_EQ(keys::vk_from_qt(Qt::Key_A), 'A');
    EXPECT_EQ(keys::vk_from_qt(Qt::Key_7), '7');
    EXPECT_EQ(keys::vk_from_qt(Qt::Key_Escape), keys::VK_ESCAPE);
    EXPECT_EQ(keys::vk_from_qt(Qt::Key_F12), keys::VK_F12);
    EXPECT_EQ(keys::vk_from_qt(Qt::Key_Alt), keys::VK_MENU);
}

}  // namespace
