#include "core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/trace_channel.h"
#include "platform/vb_error.h"

namespace {

// The program file's name without its extension. Never destroyed: objects that outlive
// main trace their end.
std::string program_stem() {
    static const std::string* stem = new std::string([] {
        const std::string path = Program_File_Path();
        return path.empty() ? std::string("kelpwave") : std::filesystem::path(path).stem().string();
    }());
    return *stem;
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

namespace {

// The log file, kept open between lines (a flood of lines costs a write each, not an
// open and a close); opened again when the data folder changed or the file was removed
// or rolled. Never destroyed: lines are logged while the program ends.
struct LogFile {
    std::mutex lock;
    std::string path;
    int fd = -1;
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        path.clear();
    }
    void open(const std::string& p) {
        close();
        fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw platform::VbError(75, "Write_Eventlog", std::strerror(errno));
        path = p;
    }
};

LogFile& log_file() {
    static auto* f = new LogFile();
    return *f;
}

// One line appended to the log, the log rolled first when the line would take it past
// its size: the full log is kept beside it as the previous one. `stamp` is the line's
// date and time text (now when empty).
void append_line(const std::string& path, const std::string& text, const std::string& stamp = {}) {
    if (path.empty()) throw platform::VbError(76, "Write_Eventlog", "Path not found");
    const std::string line =
        platform::cp1252::from_utf8((stamp.empty() ? kw::now_text() : stamp) + text + "\r\n");
    LogFile& log = log_file();
    const std::lock_guard<std::mutex> hold(log.lock);
    struct stat st {};
    if (log.fd < 0 || log.path != path || ::fstat(log.fd, &st) != 0 || st.st_nlink == 0)
        log.open(path);
    if (::fstat(log.fd, &st) != 0)
        throw platform::VbError(75, "Write_Eventlog", std::strerror(errno));
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) + line.size() > kw::kEventLogRollSize) {
        const std::string previous =
            (std::filesystem::path(path).parent_path() / kw::kPreviousEventLogName).string();
        std::error_code ec;
        std::filesystem::rename(path, previous, ec);
        if (ec) throw platform::VbError(75, "Write_Eventlog", ec.message());
        log.open(path);
    }
    const ssize_t written = ::write(log.fd, line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size())) {
        log.close();
        throw platform::VbError(61, "Write_Eventlog", "Disk full");
    }
}

// Lines of one kind are folded: the first is written at once, the repeats that follow
// it are counted, and the count with the last repeat (stamped with that repeat's time)
// is written kw::kEventLogFoldDelay after the first repeat counted. A kind quiet for that
// delay closes: its next line is written at once again. Folds of different kinds do not
// break each other. A flood is kept cheap by a budget of lines, one of each kind and one
// of all kinds together (below), not by writing its counts later.
// A budget of lines: `credit` is the ms of refill earned up to `at`; a line costs the
// refill time of one line, and the credit grows up to the budget's lines' worth.
struct Budget {
    int64_t credit = 0;
    int32_t at = 0;
    void bring(int32_t now, int64_t cap) {
        const int32_t passed = platform::clock::tick_diff(now, at);
        if (passed > 0) credit = std::min<int64_t>(cap, credit + passed);
        at = now;
    }
    void spend(int64_t per) { credit = std::max<int64_t>(0, credit - per); }
};

constexpr int64_t kKindCap = kw::kEventLogKindLines * kw::kEventLogKindRefill;
constexpr int64_t kAllCap = kw::kEventLogAllLines * kw::kEventLogAllRefill;

struct Fold {
    std::string path;  // the log the count belongs to
    std::string last, last_stamp;
    int64_t more = 0;
    int32_t due = 0;         // the tick the count is written from (more > 0)
    int32_t open_until = 0;  // repeats before this tick are counted, not written
    Budget budget;
    bool thinned_said = false;
};

struct Folds {
    std::mutex lock;
    std::condition_variable wake;
    std::map<std::string, Fold> open;
    Budget all;
    bool all_started = false;
    std::thread writer;
    bool stopping = false;
};

Folds& folds() {
    static auto* f = new Folds();  // never destroyed: lines are logged while the program ends
    return *f;
}

// A kind's count line.
std::string fold_line(const std::string& kind, const Fold& f) {
    return kind + ": " + std::to_string(f.more) + " more like it, the last: " + f.last;
}

struct Pending {
    std::string path, text, stamp;
};

// The lock is held in all of the below.
void bring_all(Folds& fs, int32_t now) {
    if (!fs.all_started) {
        fs.all = {kAllCap, now};
        fs.all_started = true;
    }
    fs.all.bring(now, kAllCap);
}

bool within_budget(Folds& fs, Fold& f, int32_t now) {
    bring_all(fs, now);
    f.budget.bring(now, kKindCap);
    return f.budget.credit >= kw::kEventLogKindRefill && fs.all.credit >= kw::kEventLogAllRefill;
}

void spend(Folds& fs, Fold& f) {
    f.budget.spend(kw::kEventLogKindRefill);
    fs.all.spend(kw::kEventLogAllRefill);
}

// The count of a fold, written now; the fold stays open for the delay.
void write_count(const std::string& kind, Fold& f, int32_t now, std::vector<Pending>& out) {
    out.push_back({f.path, fold_line(kind, f), f.last_stamp});
    f.more = 0;
    f.open_until = platform::clock::tick_diff(now, -kw::kEventLogFoldDelay);
}

// A count that is due: written when the budget allows; else it waits, and the log says
// once that the kind's counts are thinned.
void settle(Folds& fs, const std::string& kind, Fold& f, int32_t now, std::vector<Pending>& out) {
    if (within_budget(fs, f, now)) {
        spend(fs, f);
        write_count(kind, f, now, out);
    } else if (!f.thinned_said) {
        f.thinned_said = true;
        out.push_back({f.path,
                       kind +
                           ": more repeats than the event log keeps; its counts are thinned, "
                           "at most one every " +
                           std::to_string(kw::kEventLogKindRefill / 1000) +
                           " s until it is quieter",
                       {}});
    }
}

bool count_due(const Fold& f, int32_t now) {
    return f.more > 0 && platform::clock::tick_diff(now, f.due) >= 0;
}

// Takes the counts due at `now` (all of them when `all`, whatever the budget) out of the
// folds, and forgets the kinds that are quiet with their whole budget back.
std::vector<Pending> take_due(Folds& fs, bool all) {
    std::vector<Pending> out;
    const int32_t now = platform::clock::tick_ms();
    for (auto it = fs.open.begin(); it != fs.open.end();) {
        Fold& f = it->second;
        if (all && f.more > 0) {
            write_count(it->first, f, now, out);
            f.open_until = now;  // closed: a line after the end's flush is written at once
        } else if (count_due(f, now))
            settle(fs, it->first, f, now, out);
        f.budget.bring(now, kKindCap);
        if (!all && f.more == 0 && platform::clock::tick_diff(now, f.open_until) >= 0 &&
            f.budget.credit >= kKindCap)
            it = fs.open.erase(it);
        else
            ++it;
    }
    return out;
}

// Makes room for a new kind: the one with the most budget left goes, its count written.
void evict(Folds& fs, int32_t now, std::vector<Pending>& out) {
    auto best = fs.open.end();
    for (auto it = fs.open.begin(); it != fs.open.end(); ++it) {
        it->second.budget.bring(now, kKindCap);
        if (best == fs.open.end() || (it->second.more == 0 && best->second.more > 0) ||
            ((it->second.more == 0) == (best->second.more == 0) &&
             it->second.budget.credit > best->second.budget.credit))
            best = it;
    }
    if (best == fs.open.end()) return;
    if (best->second.more > 0) write_count(best->first, best->second, now, out);
    fs.open.erase(best);
}

void write_pending(const std::vector<Pending>& lines) {
    for (const Pending& p : lines) try {
            append_line(p.path, p.text, p.stamp);
        } catch (const platform::VbError&) {
            // The count of a log that cannot be written is lost with it; the writer never
            // shows a message box.
        }
}

// The writer of the counts: it looks at the folds a few times a second while any is
// open (the tick may be a test's clock, which moves without real time passing).
void run_writer() {
    Folds& fs = folds();
    std::unique_lock<std::mutex> hold(fs.lock);
    while (!fs.stopping) {
        if (fs.open.empty())
            fs.wake.wait(hold);
        else
            fs.wake.wait_for(hold, std::chrono::milliseconds(kw::kEventLogFoldLook));
        if (fs.stopping) break;
        std::vector<Pending> due = take_due(fs, false);
        if (due.empty()) continue;
        hold.unlock();
        write_pending(due);
        hold.lock();
    }
}

// At exit the writer ends before anything it uses is destroyed (this runs before the
// destructors of the statics made before the writer began), and the counts are written.
void stop_writer() {
    Folds& fs = folds();
    {
        const std::lock_guard<std::mutex> hold(fs.lock);
        fs.stopping = true;
    }
    fs.wake.notify_all();
    if (fs.writer.joinable()) fs.writer.join();
    kw::flush_event_log();
}

// Started with the first count; the lock is held.
void start_writer(Folds& fs) {
    if (fs.writer.joinable() || fs.stopping) return;
    fs.writer = std::thread(run_writer);
    std::atexit(stop_writer);
}

// The globals reset (a new run of the program's state) forgets the folds and the open
// log: the data folder may be another.
void forget_folds() {
    Folds& fs = folds();
    const std::lock_guard<std::mutex> hold(fs.lock);
    fs.open.clear();
}

// A log that cannot be written (a full disk) is said once, not at every line of a start:
// the next failure is said again only after a line went in.
std::atomic<bool>& log_failure_said() {
    static std::atomic<bool> said{false};
    return said;
}

void say_log_failure(const platform::VbError& e) {
    if (log_failure_said().exchange(true)) {
        Trace_String("*Log error (said before): " + e.description());
        return;
    }
    platform::dialogs::MsgBox("Log error" + e.description() + " " + std::to_string(e.number()));
}

void forget_event_log() {
    log_failure_said() = false;
    forget_folds();
    {
        Folds& fs = folds();
        const std::lock_guard<std::mutex> hold(fs.lock);
        fs.all_started = false;  // the whole budget again
    }
    LogFile& log = log_file();
    const std::lock_guard<std::mutex> hold(log.lock);
    log.close();
}
const bool g_reset_added = (add_globals_reset(&forget_event_log), true);

void write_folded(const std::string& kind, const std::string& text) {
    try {
        const std::string path = kw::event_log_path();
        Folds& fs = folds();
        std::string stamp = kw::now_text();
        std::vector<Pending> before;  // counts due, written before the line
        bool write = true;
        {
            const std::lock_guard<std::mutex> hold(fs.lock);
            const int32_t now = platform::clock::tick_ms();
            auto it = fs.open.find(kind);
            // A count of another log (the data folder changed) is dropped with it.
            if (it != fs.open.end() && it->second.path != path) {
                fs.open.erase(it);
                it = fs.open.end();
            }
            if (kind.empty()) {
                // Never folded.
            } else if (it == fs.open.end()) {
                // A kind not seen lately: written at once, whatever the budget, and the
                // budget of all kinds left to the repeats (the day's distinct lines do not
                // thin a flood's counts, nor the reverse).
                if (fs.open.size() >= kw::kEventLogFoldKinds) evict(fs, now, before);
                Fold& f = fs.open[kind];
                f.path = path;
                f.budget = {kKindCap, now};
                f.budget.spend(kw::kEventLogKindRefill);
                f.open_until = platform::clock::tick_diff(now, -kw::kEventLogFoldDelay);
            } else {
                Fold& f = it->second;
                // The writer may not have looked yet: a count due goes first.
                if (count_due(f, now)) settle(fs, kind, f, now, before);
                if (f.more == 0 && platform::clock::tick_diff(now, f.open_until) >= 0 &&
                    within_budget(fs, f, now)) {
                    // Quiet for the delay: a new burst, its first line written whole.
                    spend(fs, f);
                    f.open_until = platform::clock::tick_diff(now, -kw::kEventLogFoldDelay);
                } else {
                    f.last = text;
                    f.last_stamp = stamp;
                    if (f.more++ == 0)
                        f.due = platform::clock::tick_diff(now, -kw::kEventLogFoldDelay);
                    write = false;
                }
            }
            if (!kind.empty()) {
                start_writer(fs);
                fs.wake.notify_all();
            }
        }
        for (const Pending& p : before) append_line(p.path, p.text, p.stamp);
        if (write) append_line(path, text, stamp);
        if (write || !before.empty()) log_failure_said() = false;
    } catch (const platform::VbError& e) {
        forget_folds();  // a line that was not written folds nothing: the next one is written
        if (!g_Error_Trapping) throw;
        say_log_failure(e);
    }
}

}  // namespace

void Write_Eventlog(const std::string& text) {
    // A line repeated as it stands folds with the ones before it.
    write_folded(text, text);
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

void Write_Eventlog_Folded(const std::string& kind, const std::string& text) {
    write_folded(kind, text);
}

void flush_event_log() {
    std::vector<Pending> lines;
    {
        Folds& fs = folds();
        const std::lock_guard<std::mutex> hold(fs.lock);
        lines = take_due(fs, true);
    }
    write_pending(lines);
}

std::string previous_event_log_path() {
    const std::string path = event_log_path();
    if (path.empty()) return "";
    return (std::filesystem::path(path).parent_path() / kPreviousEventLogName).string();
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
