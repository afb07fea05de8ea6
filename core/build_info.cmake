# Writes build_info.cpp with the build stamp, the date and time of this build.
# Run at build time (cmake -P) when a source of the program changed since the last
# stamp, so an unchanged tree keeps its stamp and nothing relinks.
string(TIMESTAMP KW_BUILD_STAMP "%Y-%m-%d %H:%M")
configure_file(${IN} ${OUT} @ONLY)
# Newer than every source it was made for, even when the text did not change.
file(TOUCH ${OUT})
