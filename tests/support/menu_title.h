// Opens a window's menu as a click on its title in the menu bar does, the click carrying
// the given modifiers (its about-to-show runs during that click), then closes it again.
// The window is shown, so that the bar has laid its titles out.
#pragma once
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace kw::test {

inline void click_menu_title(QMainWindow& w, QMenu* menu,
                             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (!w.isVisible()) w.show();
    QMenuBar* bar = w.menuBar();
    bar->show();
    QTest::mouseClick(bar, Qt::LeftButton, mods, bar->actionGeometry(menu->menuAction()).center());
    menu->hide();
    bar->setActiveAction(nullptr);
    QApplication::processEvents();
}

}  // namespace kw::test
