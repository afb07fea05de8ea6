// Every end of the program closes a running capture once, on the window thread: an exit()
// without the shutdown, and a thread's fatal error.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "core/globals.h"
#include "core/trace.h"
#include "platform/x11_frame.h"
#include "station/capture_window.h"

namespace kw::station {

namespace {

std::atomic<bool> g_closed_at_exit = false;
// Set once the capture's close has run (by whichever end did it).
std::atomic<bool> g_close_done = false;
// The window thread is in an end of its own (exit() or a fatal error there).
std::atomic<bool> g_window_thread_ending = false;

bool on_window_thread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Never destroyed: used by threads while an exit destroys the statics.
std::mutex& done_m() {
    static auto* m = new std::mutex;
    return *m;
}
std::condition_variable& done_cv() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

// On the window thread, once whichever end comes first.
void close_once(const std::string& line) {
    if (!g_closed_at_exit.exchange(true)) {
        try {
            // No event runs from here on: an event loop would meet the broken connection
            // again and exit inside this exit. Frame events, timers and the box skip their
            // work, and a failure is written to the event log, not shown.
            // A shutdown already running (a signal's, Exit's) wrote the end's line: one end,
            // one exit line; what cut it short is a plain line.
            const bool shutting_down = g_Exiting;
            g_Exiting = true;
            g_Error_Trapping = false;
            const bool lost = platform::x11::connection_lost();
            if (!shutting_down)
                Write_Eventlog(lost ? "---------- Kelpwave Exit: the connection to the X server "
                                      "was lost"
                                    : line);
            else if (lost)
                Write_Eventlog("The connection to the X server was lost during the shutdown");
            else
                Write_Eventlog("The shutdown was cut short by exit()");
            if (auto* w = capture_window_if_loaded()) w->close_for_program_end();
        } catch (const std::exception& e) {
            Write_Eventlog(std::string("Exit without the shutdown: closing the capture failed: ") +
                           e.what());
        } catch (...) {
            Write_Eventlog("Exit without the shutdown: closing the capture failed");
        }
    }
    {
        const std::lock_guard<std::mutex> lock(done_m());
        g_close_done = true;
    }
    done_cv().notify_all();
}

[[noreturn]] void hold_this_thread() {
    std::unique_lock<std::mutex> lock(done_m());
    for (;;) done_cv().wait(lock);
}

// An end met on another thread than the window thread: the windows, the capture among
// them, are the window thread's. It closes the capture at its next event and then stays
// there, so that it uses nothing this end destroys; where the window thread is in an end
// of its own, that end closes and finishes the program, and this thread stays instead.
void close_from_another_thread(const std::string& line) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [line] {
                close_once(line);
                hold_this_thread();
            },
            Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(done_m());
    done_cv().wait(lock, [] { return g_close_done.load(); });
    lock.unlock();
    if (g_window_thread_ending) hold_this_thread();
}

void close_at_exit() {
    // After main's return the application and its windows are gone, each unloaded by the
    // shutdown first.
    if (!QCoreApplication::instance()) return;
    const std::string line = "---------- Kelpwave Exit by exit() without the shutdown";
    if (on_window_thread()) {
        g_window_thread_ending = true;
        close_once(line);
    } else {
        close_from_another_thread(line);
    }
}

// A thread's fatal error (an exception nothing caught, a noexcept function that threw):
// the capture is closed as at an exit before the program aborts.
std::terminate_handler g_terminate_before = nullptr;

[[noreturn]] void close_at_terminate() {
    if (QCoreApplication::instance()) {
        const std::string line = "---------- Kelpwave Exit on a fatal error of a thread";
        if (on_window_thread()) {
            g_window_thread_ending = true;
            close_once(line);
        } else {
            close_from_another_thread(line);
        }
    }
    if (g_terminate_before) g_terminate_before();
    std::abort();
}

}  // namespace

void register_exit_close() {
    // A later registration runs earlier; the first run does the work.
    std::atexit(close_at_exit);
    std::at_quick_exit(close_at_exit);
    static const bool terminate_set = [] {
        g_terminate_before = std::set_terminate(close_at_terminate);
        return true;
    }();
    (void)terminate_set;
}

}  // namespace kw::station
