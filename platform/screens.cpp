#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {
namespace {

ScreenArea (*g_source)(const QWidget&) = nullptr;

ScreenArea real_area(const QWidget& widget) {
    QScreen* screen = widget.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without a screen (no GUI application) a common monitor stands in.
    if (!screen) return {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
    return {screen->geometry(), screen->availableGeometry()};
}

}  // namespace

ScreenArea screen_area(const QWidget& widget) {
    return g_source ? g_source(widget) : real_area(widget);
}

void set_screen_area_source(ScreenArea (*source)(const QWidget&)) {
    g_source = source;
}

}  // namespace platform
