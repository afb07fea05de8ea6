#pragma once
// A thread that must keep up with a device (the frame intake) asks for more of the
// processor than the machine's other work.
namespace platform {

enum class ThreadPriority { unchanged, nicer, realtime };

// Raises the calling thread: the lowest real-time round-robin priority, else a nice value
// below the process's, as far as the user's limits allow; refused, the thread runs on as
// it was. Says what it got.
ThreadPriority raise_this_thread();

// The most that raise_this_thread asks for from now on (a bench compares the steps).
void limit_thread_priority(ThreadPriority most);

}  // namespace platform
