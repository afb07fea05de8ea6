#include "platform/keep_awake.h"

#include <QString>
#include <cstdint>

#include "platform/x11_frame.h"

#ifdef KW_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace platform::keep_awake {
namespace {

class DesktopBackend : public Backend {
  public:
    void poke(const std::string& reason) override {
#ifdef KW_HAVE_QTDBUS
        if (!dbus_failed_ && bus_there()) {
            method_ = "dbus";
            // One inhibition lasts until it is given back; only ask again when none is held.
            if (cookie_ != 0 || pending_) return;
            ask_inhibit(reason);
            return;
        }
#else
        (void)reason;
#endif
        // The X server's own reset, on the program's connection. No helper program is
        // started: a process forked from this one, which holds the capture's buffers,
        // stalls the camera's thread long enough to lose frames.
        method_ = platform::x11::reset_screen_saver() ? "x11" : "none";
    }

    void release() override {
#ifdef KW_HAVE_QTDBUS
        if (cookie_ == 0 || !bus_there()) return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "UnInhibit");
        call << cookie_;
        cookie_ = 0;
        QDBusConnection::sessionBus().asyncCall(call);
#endif
    }

    std::string method() const {
        return method_;
    }

  private:
#ifdef KW_HAVE_QTDBUS
    static constexpr const char* kService = "org.freedesktop.ScreenSaver";
    static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

    static bool bus_there() {
        // Without an address (or with one that says to start one) the D-Bus library would
        // start a bus of its own, a process.
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty() || address.startsWith("autolaunch:")) return false;
        return QDBusConnection::sessionBus().isConnected();
    }

    void ask_inhibit(const std::string& reason) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Inhibit");
        call << QString("Kelpwave") << QString::fromStdString(reason);
        pending_ = true;
        auto* watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [this](QDBusPendingCallWatcher* w) {
                             QDBusPendingReply<uint32_t> reply = *w;
                             pending_ = false;
                             if (reply.isError())
                                 dbus_failed_ = true;  // no such service: the next poke falls back
                             else
                                 cookie_ = reply.value();
                             w->deleteLater();
                         });
    }

    uint32_t cookie_ = 0;
    bool pending_ = false;
    bool dbus_failed_ = false;
#endif
    std::string method_ = "none";
};

DesktopBackend& desktop() {
    static DesktopBackend* backend = new DesktopBackend();  // lives to the end of the run
    return *backend;
}

Backend* g_backend = nullptr;

Backend& current() {
    return g_backend ? *g_backend : desktop();
}

}  // namespace

void set_backend(Backend* backend) {
    g_backend = backend;
}

void poke(const std::string& reason) {
    try {
        current().poke(reason);
    } catch (...) {
        // Keeping the screen awake is a comfort: it never stops the program.
    }
}

void release() {
    try {
        current().release();
    } catch (...) {
    }
}

std::string desktop_method() {
    return desktop().method();
}

}  // namespace platform::keep_awake
