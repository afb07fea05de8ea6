/*
 * Creates the three pictures on demand and carries out the postponed de-interlacing. load_field in
 * the reader sets field_pending and the selector; settle_field uses them up, and must run before
 * the frame's pixels change.
 */
#include "recording/qx3_pictures.h"

#include "platform/graphics.h"

namespace kw::rec {

void Qx3Pictures::make() {
    if (!frame) {
        frame = std::make_unique<cDIBSection>();
        frame->ID_string("obj_DIB_Deint_source 1");
        frame->Create(kDefaultWidth, kDefaultHeight);
    }
    if (!field) {
        field = std::make_unique<cDIBSection>();
        field->ID_string("obj_DIB_Deint_target 1");
        field->Create(kDefaultWidth, kDefaultHeight);
    }
    if (!turn_target) {
        turn_target = std::make_unique<cDIBSection>();
        turn_target->ID_string("obj_DIB_Rotate_Target");
        turn_target->Create(kDefaultHeight, kDefaultWidth);
    }
}

void Qx3Pictures::settle_field() {
    if (!field_pending) return;
    // Cleared before the checks, so a field that cannot be made is dropped and not tried again at
    // each call.
    field_pending = false;
    if (!frame || !field || frame->SizeImage() != field->SizeImage() ||
        !frame->DIBSectionBitsPtr() || !field->DIBSectionBitsPtr())
        return;
    platform::graphics::deinterlaceFrame2(frame->DIBSectionBitsPtr(), field->DIBSectionBitsPtr(),
                                          field->Width(), field->Height(), pending_selector);
}

}  // namespace kw::rec
