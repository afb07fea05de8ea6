/*
 * Keeps the one shared set of slots, built empty on first call.
 */
#include "core/window_seams.h"

namespace kw {

WindowSeams& window_seams() {
    static WindowSeams s;
    return s;
}

}  // namespace kw
