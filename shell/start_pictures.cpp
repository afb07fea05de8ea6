// The start pictures, decoded apart from the start window (the JPEG codec's names and
// the start-up's do not mix in one file).
#include <QFile>

#include "capture/jpeg_codec.h"
#include "shell/start_window.h"

namespace kw {

bool decode_start_picture(int n, cDIBSection& dib) {
    init_start_window_resources();
    QFile file(QString(":/custom/") + start_picture_name(n));
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    return mIntelJPEGLibrary::Decode_JPG_To_DIB(dib,
                                                reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                static_cast<int32_t>(bytes.size()));
}

}  // namespace kw
