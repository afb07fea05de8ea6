#include "core/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must stand outside any namespace.
static void init_sounds() {
    Q_INIT_RESOURCE(sounds);
}
static void init_about() {
    Q_INIT_RESOURCE(about);
}

namespace kw {

void init_resources() {
    static bool done = false;
    if (done) return;
    done = true;
    init_sounds();
    init_about();
}

}  // namespace kw
