#pragma once
// Answers the program's dialogs from a queue and records every one shown. A dialog
// that the test did not expect fails the test (and answers Cancel) instead of blocking.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace kw::test {

class ScriptedDialogs : public platform::dialogs::Backend {
public:
    using Kind = platform::dialogs::Kind;

    // Queues the answer to the next dialog of this kind (a button for a message box,
    // a text for the others; the empty text is Cancel).
    void answer_msgbox(int button = platform::dialogs::vbOK);
    void answer_text(Kind kind, const std::string& text);
    void answer_input(const std::string& text) { answer_text(Kind::InputBox, text); }
    void answer_open_file(const std::string& path) { answer_text(Kind::OpenFile, path); }
    void answer_save_file(const std::string& path) { answer_text(Kind::SaveFile, path); }
    void answer_folder(const std::string& path) { answer_text(Kind::BrowseFolder, path); }

    // Runs while the next dialog is shown, before it is answered: what a user does while
    // a modal question waits (the events it lets through).
    void during_next(std::function<void()> action) { during_.push_back(std::move(action)); }

    // Every dialog shown, in order.
    const std::vector<platform::dialogs::Request>& shown() const { return shown_; }
    // The prompts of the message boxes shown, in order.
    std::vector<std::string> messages() const;
    size_t pending() const { return queue_.size(); }
    void clear();

    platform::dialogs::Answer ask(const platform::dialogs::Request& request, QWidget* parent) override;

private:
    struct Scripted {
        Kind kind;
        platform::dialogs::Answer answer;
    };
    std::deque<Scripted> queue_;
    std::deque<std::function<void()>> during_;
    std::vector<platform::dialogs::Request> shown_;
};

}  // namespace kw::test
