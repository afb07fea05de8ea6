#pragma once
// The capture object as the capture window holds it, for the start, settings and
// source selection windows: the rotate switch, the crop set-up (creating the object),
// whether the saved source is connected, and selecting the saved source. The capture
// window takes these over when it is in the program; until then the shell calls this
// owner.
#include <memory>

class cls_Capture_HDMI;

namespace kw {

class CaptureObjectOwner {
  public:
    CaptureObjectOwner();
    ~CaptureObjectOwner();

    // The rotate switch handed to the capture object at the next crop set-up.
    void Set_Capture_Rotate(bool rotate) { rotate_ = rotate; }
    bool capture_rotate() const { return rotate_; }
    // Creates the capture object when missing and gives it the rotate switch and the
    // global crop size; the camera is not started.
    void Set_OBJ_Capture_Crop();
    // Whether the saved video source is connected (false without a capture object).
    bool Found_Friendly();
    // Selects the saved source and format and sets the crop up; a source not found
    // opens the source selection window, unless the operator cancelled it last.
    void Set_Source_and_Property();
    void Stop_Capture();
    // Stops, detaches and releases the capture object.
    void Terminate_obj_Capture_HDMI();

    cls_Capture_HDMI* obj_Capture_HDMI() { return obj_.get(); }

  private:
    bool rotate_ = false;
    std::unique_ptr<cls_Capture_HDMI> obj_;
};

CaptureObjectOwner& capture_object_owner();

}  // namespace kw
