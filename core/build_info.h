#pragma once
// The program's version and the date and time of its build.

namespace kw::build_info {

extern const int version_major;
extern const int version_minor;
extern const int version_revision;
// "YYYY-MM-DD hh:mm"
extern const char* const build_stamp;

}  // namespace kw::build_info
