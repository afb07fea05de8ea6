#pragma once
// The program's version and the date and time of its build.

namespace kw::build_info {

extern const int version_major;
extern const int version_minor;
extern const int version_revision;
// "YYYY-MM-DD hh:mm"
extern const char* const build_stamp;
// Versions of the libraries the program was built with: Qt, libjpeg-turbo, pugixml.
extern const char* const qt_version;
extern const char* const jpeg_library_version;
extern const char* const xml_library_version;

}  // namespace kw::build_info
