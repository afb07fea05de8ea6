#pragma once
// Calls handed to another thread's event loop. What a call carries goes through our own
// lock, not through Qt's event: Qt's locks are invisible to ThreadSanitizer (the library
// is not built with it), so the checker sees what the posting thread wrote before the
// call as written before it, and the call's end as before what follows it.
#include <functional>

class QObject;

namespace platform {

// Runs f once on the thread of `receiver`, from its event loop, after the calls posted
// there before it.
void post_call(QObject* receiver, std::function<void()> f);

}  // namespace platform
