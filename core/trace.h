#pragma once
// The trace channel to an outside trace viewer, and the event log. Without a viewer a
// trace costs one flag test; with one, each line goes as one datagram that never
// blocks the caller.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// One value of a trace item list: a text, a number, or a nested list of values.
class TraceItem {
  public:
    TraceItem(const std::string& text) : text_(text) {}
    TraceItem(const char* text) : text_(text) {}
    TraceItem(int v) : text_(std::to_string(v)) {}
    TraceItem(long v) : text_(std::to_string(v)) {}
    TraceItem(long long v) : text_(std::to_string(v)) {}
    TraceItem(unsigned v) : text_(std::to_string(v)) {}
    TraceItem(unsigned long v) : text_(std::to_string(v)) {}
    TraceItem(double v);
    TraceItem(std::initializer_list<TraceItem> list) : list_(list), is_list_(true) {}
    static TraceItem list(std::vector<TraceItem> items);

    bool is_list() const { return is_list_; }
    const std::string& text() const { return text_; }
    const std::vector<TraceItem>& items() const { return list_; }

  private:
    TraceItem() = default;
    std::string text_;
    std::vector<TraceItem> list_;
    bool is_list_ = false;
};

// Sends one trace line of the items when a trace viewer is known.
void Write_Trace(const std::vector<TraceItem>& items);
// Sends the text as a one-item trace line.
void Trace_String(const std::string& text);
// Whether a viewer is known; searches once after start or after a reset.
bool Trace_Window_Exists();
// Forgets the search and searches again at once (a viewer started later is found).
void Reset_Trace_Window_Search();
// Sets g_Trace_Window: 1 when a viewer listens on the trace socket, else 0.
void Find_Trace_Window();
// Whether a viewer listens on the socket at path.
bool Is_Trace_Window(const std::string& socket_path);
// Builds the line of the items (each element, or each element of a nested list,
// followed by a tab) after the head, and sends it.
void Send_Trace_Line(const std::vector<TraceItem>& items);
// Appends "<date time><text>" CR LF to the event log in the data folder.
void Write_Eventlog(const std::string& text);

namespace kw {

// The line Send_Trace_Line sends: head (program name, " C"/" I", process, thread and
// "yyyymmdd hhnnss") and the body of items.
std::string trace_line(const std::vector<TraceItem>& items);
// The body alone: every value followed by a tab.
std::string trace_body(const std::vector<TraceItem>& items);
// Path of the event log ("" when the data folder is not known).
std::string event_log_path();
// Path of the previous event log, the one rolled away ("" as event_log_path).
std::string previous_event_log_path();

// The event log is bounded: a line that would take it past kEventLogRollSize first
// rolls it to the previous log (replacing the one before), so the two together stay
// under twice that size. Lines of one kind (the same text, or given the same kind) are
// folded: the first is written at once, the repeats after it counted, and the count
// with the last repeat, stamped with that repeat's time, is written kEventLogFoldDelay
// ms after the first repeat; a kind quiet for that delay is written at once again.
// What keeps a flood cheap is a budget of lines: a kind may write kEventLogKindLines
// lines at once and one more every kEventLogKindRefill ms, and all folded kinds together
// kEventLogAllLines and one more every kEventLogAllRefill ms. A count over the budget
// waits for it (a line of the kind says so once: its counts are thinned). Counts still
// open are written at exit.
inline constexpr uint64_t kEventLogRollSize = 1024 * 1024;
inline constexpr int32_t kEventLogFoldDelay = 1000;
inline constexpr int64_t kEventLogKindLines = 20;
inline constexpr int32_t kEventLogKindRefill = 5000;
inline constexpr int64_t kEventLogAllLines = 300;
inline constexpr int32_t kEventLogAllRefill = 30000;
// How often (real ms) the writer of the counts looks at the clock while a fold is open.
inline constexpr int32_t kEventLogFoldLook = 100;
// Kinds remembered at one time; a new kind beyond them evicts the one with the most budget
// left (its count written first).
inline constexpr size_t kEventLogFoldKinds = 1024;
inline constexpr const char* kPreviousEventLogName = "Kelpwave_eventlog_previous.txt";
// Write_Eventlog, folded with the lines before it of the same kind.
void Write_Eventlog_Folded(const std::string& kind, const std::string& text);
// Writes the counts of the folds still open and closes them (the program's end, a
// signal; also run at exit).
void flush_event_log();

}  // namespace kw
