/*
 * Feeds scripted answers to the program's dialogs in strict order: the answer calls append to
 * queue_ and ask() takes from its front, so a test queues its answers before the action that opens
 * the dialogs. Each request is recorded in shown_, answered or not, and messages() filters that
 * record.
 */
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace kw::test {
namespace {

const char* kind_name(platform::dialogs::Kind k) {
    switch (k) {
        case platform::dialogs::Kind::MsgBox: return "message box";
        case platform::dialogs::Kind::InputBox: return "input box";
        case platform::dialogs::Kind::OpenFile: return "open file dialog";
        case platform::dialogs::Kind::SaveFile: return "save file dialog";
        case platform::dialogs::Kind::BrowseFolder: return "folder dialog";
    }
    return "dialog";
}

}  // namespace

void ScriptedDialogs::answer_msgbox(int button) {
    queue_.push_back({Kind::MsgBox, {button, ""}});
}

void ScriptedDialogs::answer_text(Kind kind, const std::string& text) {
    queue_.push_back({kind, {text.empty() ? platform::dialogs::vbCancel : platform::dialogs::vbOK, text}});
}

std::vector<std::string> ScriptedDialogs::messages() const {
    std::vector<std::string> out;
    for (const auto& r : shown_)
        if (r.kind == Kind::MsgBox) out.push_back(r.prompt);
    return out;
}

void ScriptedDialogs::clear() {
    queue_.clear();
    shown_.clear();
}

platform::dialogs::Answer ScriptedDialogs::ask(const platform::dialogs::Request& request, QWidget*) {
    shown_.push_back(request);
    if (!during_.empty()) {
        // The action leaves its queue before it runs, so a dialog it opens itself does not start
        // it again. It runs ahead of the check below and may still queue this dialog's answer.
        const std::function<void()> action = std::move(during_.front());
        during_.pop_front();
        action();
    }
    // An answer of another kind stays at the front, so the next dialog is compared with it too.
    if (queue_.empty() || queue_.front().kind != request.kind) {
        ADD_FAILURE() << "unexpected " << kind_name(request.kind) << ": \"" << request.prompt << "\"";
        return {platform::dialogs::vbCancel, ""};
    }
    auto answer = queue_.front().answer;
    queue_.pop_front();
    return answer;
}

}  // namespace kw::test
