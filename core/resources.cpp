#include "core/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must stand outside any namespace.
static void init_sounds() {
    Q_INIT_RESOURCE(sounds);
}

namespace kw {

void init_resources() {
    static bool done = false;
    if (done) return;
    done = true;
    init_sounds();
}

}  // namespace kw
