#pragma once
// What the capture object's own files share; nothing else includes it.
#include <cmath>
#include <cstdint>
#include <string>

namespace kw::capture_hdmi {

// Whole number nearest to v, halves to the even one.
inline int32_t round_even(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

inline std::string bool_text(bool v) {
    return v ? "True" : "False";
}

}  // namespace kw::capture_hdmi
