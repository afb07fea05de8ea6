#pragma once
// Measures how long one JPEG encode of a frame of a given size takes, for the file
// comment of new recordings.
#include <QImage>
#include <cstdint>

#include "capture/dib_section.h"

class Class_JPG_Bench {
  public:
    // Milliseconds per encode at quality 80: ten encodes of a width x height bitmap,
    // whole milliseconds of the tick, divided by ten and rounded down. Encode errors
    // reach the caller.
    int16_t JPG_Bench(int16_t width, int16_t height);
    // Leaves the bitmap as it is: the bench encodes a black picture.
    void Fill_DIB() {}
    // Ten encodes into a 100000-byte buffer; keeps and returns the result.
    int16_t Compress_DIB();
    // Draws 100 random circles on the bench's picture (no caller in the system).
    void Fill_Picture();

    int16_t last_result() const { return result_; }
    const QImage& picture() const { return picture_; }

  private:
    cDIBSection dib_;
    int16_t result_ = 0;
    QImage picture_;
};
