#pragma once
// A flag set for the length of a scope, and cleared however the scope is left: a handler
// that lets events through (a message box, a pause) sees it is already running.
namespace kw {

class ScopedFlag {
  public:
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

  private:
    bool& flag_;
};

}  // namespace kw
