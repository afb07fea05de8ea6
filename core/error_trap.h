#pragma once
// Trapping and reporting run-time failures, without windows: model code (formats,
// header, timing, results) includes this, never the error report window.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

// Reports one failure: description, number, line (0 when none), place ("Kill_File of
// Module Module_dependant") and extra text. Shows the error report window.
void QXZ_Error_Handler(const std::string& description, int32_t number, int16_t line,
                       const std::string& place, const std::string& extra = "");

namespace kw {

// Hands a caught failure to the error report with place when error trapping is on;
// otherwise rethrows it (a development run stops where the failure happens). Call it
// from a catch block.
void report_or_rethrow(const std::string& place, int16_t line = 0, const std::string& extra = "");

// Runs body; a failure inside it goes to report_or_rethrow with place.
template <class Body>
void trapped(const std::string& place, Body&& body, int16_t line = 0,
             const std::string& extra = "") {
    try {
        body();
    } catch (...) {
        report_or_rethrow(place, line, extra);
    }
}

// Ends the process at once, without the shutdown steps. Tests replace it.
void end_program_at_once(int code = 0);
void set_end_program_handler(std::function<void(int)> handler);  // empty: the real exit
// Ends the process by exit(): the exit hooks close an open capture and write the end's
// line in the event log, the statics let go of what they hold (the instance lock). Tests
// replace it with the same handler.
void end_program_by_exit(int code = 0);

// Opens a URL with the desktop's handler (the mail program for mailto). Tests replace it.
bool open_url(const std::string& url);
void set_url_opener(std::function<bool(const std::string&)> opener);  // empty: the desktop

}  // namespace kw
