#pragma once
// A thread that must keep up with a device (the frame intake) asks for more of the
// processor than the machine's other work.
namespace platform {

enum class ThreadPriority { unchanged, nicer, realtime };

// Raises the calling thread: the lowest real-time round-robin priority, else a nice value
// below the process's, as far as the user's limits allow; refused, the thread runs on as
// it was. Says what it got; `thread` names it when the raise is refused (below).
ThreadPriority raise_this_thread(const char* thread = "a thread");

// Told once, the first time a thread gets less than it asked for (plain priority loses
// frames under load, so the event log says so); it may run on any thread.
using PriorityRefused = void (*)(const char* thread, ThreadPriority got);
void on_priority_refused(PriorityRefused report);

// The most that raise_this_thread asks for from now on (a bench compares the steps).
void limit_thread_priority(ThreadPriority most);

}  // namespace platform
