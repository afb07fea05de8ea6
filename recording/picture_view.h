#pragma once
// A picture box as recording code sees it: its drawing surface, nothing of the widget.
// The box converts where it is passed (the caller knows the widget), so the recording
// object draws without including one. Showing what was drawn repaints the box.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/gdi.h"

namespace kw {

template <class Box, class = void>
struct is_picture_box : std::false_type {};
template <class Box>
struct is_picture_box<Box, std::void_t<decltype(std::declval<Box&>().hDC())>>
    : std::is_same<decltype(std::declval<Box&>().hDC()), platform::gdi::Surface&> {};

class PictureView {
  public:
    PictureView(std::nullptr_t) {}
    template <class Box, std::enable_if_t<is_picture_box<Box>::value, int> = 0>
    PictureView(Box& box) : dc_(&box.hDC()) {}
    template <class Box, std::enable_if_t<is_picture_box<Box>::value, int> = 0>
    PictureView(Box* box) : dc_(box ? &box->hDC() : nullptr) {}

    explicit operator bool() const { return dc_ != nullptr; }
    platform::gdi::Surface& hDC() const { return *dc_; }
    int ScaleWidth() const { return dc_->width(); }
    int ScaleHeight() const { return dc_->height(); }
    // The box repaints from its surface.
    void Refresh() const {
        if (dc_) dc_->changed();
    }

  private:
    platform::gdi::Surface* dc_ = nullptr;
};

}  // namespace kw
