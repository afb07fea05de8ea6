#include "platform/handoff.h"

#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex g_m;
std::condition_variable g_posted;
std::deque<std::pair<QThread*, std::function<void()>>> g_calls;

// The oldest call for this thread. Its Qt event is posted before the call is queued here
// (so that the event, too, is older than the call for the checker): the wait is the
// short time between the two.
void run_one() {
    std::function<void()> f;
    {
        std::unique_lock<std::mutex> lock(g_m);
        QThread* const here = QThread::currentThread();
        auto mine = [&] {
            for (auto it = g_calls.begin(); it != g_calls.end(); ++it)
                if (it->first == here) return it;
            return g_calls.end();
        };
        g_posted.wait(lock, [&] { return mine() != g_calls.end(); });
        const auto it = mine();
        f = std::move(it->second);
        g_calls.erase(it);
    }
    f();
}

}  // namespace

void post_call(QObject* receiver, std::function<void()> f) {
    QThread* const thread = receiver->thread();
    QMetaObject::invokeMethod(
        receiver, [] { run_one(); }, Qt::QueuedConnection);
    {
        const std::lock_guard<std::mutex> lock(g_m);
        g_calls.emplace_back(thread, std::move(f));
    }
    g_posted.notify_all();
}

}  // namespace platform
