#pragma once
// A program shell for tests of the parts below the shell: records what the parts ask
// of it; each call can be given a body.
#include <functional>
#include <string>
#include <vector>

#include "core/program_shell.h"

namespace kw::test {

class FakeShell final : public ProgramShell {
  public:
    // Registers itself; the fixture unregisters every shell at its tear-down.
    FakeShell() { register_program_shell(this); }
    ~FakeShell() override { register_program_shell(nullptr); }

    void initialize() override { run("initialize", on_initialize); }
    void exit() override { run("exit", on_exit); }
    void close_box_exit(int& cancel, int unload_mode) override {
        calls.push_back("close_box_exit");
        if (on_close_box_exit) on_close_box_exit(cancel, unload_mode);
    }
    void restart() override { run("restart", on_restart); }
    void stop_capture() override { run("stop_capture", on_stop_capture); }

    std::vector<std::string> calls;
    std::function<void()> on_initialize, on_exit, on_restart, on_stop_capture;
    std::function<void(int&, int)> on_close_box_exit;

  private:
    void run(const char* name, const std::function<void()>& body) {
        calls.push_back(name);
        if (body) body();
    }
};

}  // namespace kw::test
