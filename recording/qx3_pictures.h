#pragma once
// The pictures the recording file object shows QX3 samples in: the decoded frame, the
// field de-interlaced from it and the turn target of a rotated recording. Made at their
// first use, they outlive the recordings shown in them.
#include <cstdint>
#include <memory>

#include "capture/dib_section.h"

namespace kw::rec {

struct Qx3Pictures {
    // Their size before a recording gives its own.
    static constexpr int32_t kDefaultWidth = 720;
    static constexpr int32_t kDefaultHeight = 576;
    // Largest picture side a header may give for them.
    static constexpr int32_t kMaxSide = 4096;

    std::unique_ptr<cDIBSection> frame;        // the decoded sample
    std::unique_ptr<cDIBSection> field;        // the field shown, de-interlaced
    std::unique_ptr<cDIBSection> turn_target;  // the shown picture of a rotated recording
    // Drawing a field copies no field picture: the field is drawn from the rows of its
    // frame, and the field picture is made from the frame picture only when it is asked
    // for (settle_field), or before the frame picture changes.
    bool field_pending = false;    // the field picture is still to be made
    int32_t pending_selector = 0;  // de-interlacer's selector of the field to make
    bool replacing_field = false;  // the sample read is for the next field to show

    // Makes those not made yet, at the default size.
    void make();
    // Makes the pending field picture from the frame picture.
    void settle_field();
};

}  // namespace kw::rec
