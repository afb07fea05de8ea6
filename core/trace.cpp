#include "core/trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/text_utils.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/trace_channel.h"
#include "platform/vb_error.h"

namespace {

// The program file's name without its extension.
std::string program_stem() {
    static const std::string stem = [] {
        const std::string path = Program_File_Path();
        return path.empty() ? std::string("kelpwave") : std::filesystem::path(path).stem().string();
    }();
    return stem;
}

void append_body(const TraceItem& item, std::string& body) {
    if (!item.is_list()) {
        body += item.text();
        body += '\t';
        return;
    }
    for (const auto& inner : item.items()) append_body(inner, body);
}

}  // namespace

TraceItem::TraceItem(double v) {
    std::ostringstream os;
    os.precision(15);
    os << v;
    text_ = os.str();
}

TraceItem TraceItem::list(std::vector<TraceItem> items) {
    TraceItem t;
    t.list_ = std::move(items);
    t.is_list_ = true;
    return t;
}

void Write_Trace(const std::vector<TraceItem>& items) {
    if (!Trace_Window_Exists()) return;
    Send_Trace_Line({TraceItem::list(items)});
}

void Trace_String(const std::string& text) {
    if (!Trace_Window_Exists()) return;  // nothing is built without a viewer
    Write_Trace({TraceItem(text)});
}

bool Trace_Window_Exists() {
    if (!g_Trace_Searched) {
        Find_Trace_Window();
        g_Trace_Searched = true;
    }
    return g_Trace_Window != 0;
}

void Reset_Trace_Window_Search() {
    g_Trace_Searched = false;
    Trace_Window_Exists();
}

void Find_Trace_Window() {
    g_Trace_Window = 0;
    if (platform::trace_channel::connect()) g_Trace_Window = 1;
}

bool Is_Trace_Window(const std::string& socket_path) {
    return platform::trace_channel::listening(socket_path);
}

void Send_Trace_Line(const std::vector<TraceItem>& items) {
    try {
        // A viewer that has gone drops the line; the trace never reports anything.
        platform::trace_channel::send(platform::cp1252::from_utf8(kw::trace_line(items)));
    } catch (...) {
    }
}

void Write_Eventlog(const std::string& text) {
    try {
        const std::string path = kw::event_log_path();
        if (path.empty()) throw platform::VbError(76, "Write_Eventlog", "Path not found");
        const std::string line = platform::cp1252::from_utf8(kw::now_text() + text + "\r\n");
        FILE* f = std::fopen(path.c_str(), "ab");
        if (!f) throw platform::VbError(75, "Write_Eventlog", std::strerror(errno));
        const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        const bool closed = std::fclose(f) == 0;
        if (!ok || !closed) throw platform::VbError(61, "Write_Eventlog", "Disk full");
    } catch (const platform::VbError& e) {
        if (!g_Error_Trapping) throw;
        platform::dialogs::MsgBox("Log error" + e.description() + " " + std::to_string(e.number()));
    }
}

namespace kw {

std::string trace_body(const std::vector<TraceItem>& items) {
    std::string body;
    for (const auto& item : items) append_body(item, body);
    return body;
}

std::string trace_line(const std::vector<TraceItem>& items) {
    const auto n = platform::clock::now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d %02d%02d%02d", n.year, n.month, n.day, n.hour,
                  n.minute, n.second);
    return program_stem() + (g_Error_Trapping ? " C" : " I") + ": " + std::to_string(::getpid()) +
           ": " + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ": " + stamp + ": " +
           trace_body(items);
}

std::string event_log_path() {
    std::string folder = g_Data_Folder;
    if (folder.empty()) {
        std::string error;
        folder = locate_data_folder(error);
        if (folder.empty()) return "";
    }
    return (std::filesystem::path(folder) / kEventLogName).string();
}

}  // namespace kw
