#pragma once
// How many modal windows (questions, dialogs, modal forms) have opened: a handler that
// holds a button while the event loop runs lets it go when this moved on, since the
// release went to that window.
namespace platform::dialogs {

unsigned modal_windows_opened();
void count_modal_window();

}  // namespace platform::dialogs
