// Keeping the machine from sleeping while a unit's flash is being changed, for a program without
// a window. On Windows the calling thread asks the system to stay awake
// (SetThreadExecutionState); on Linux the terminal program asks nothing (the window takes a
// logind lock of its own).
#pragma once

namespace wqj5::platform {

class KeepAwake {
 public:
  KeepAwake() = default;
  ~KeepAwake() { Hold(false); }
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Asks to stay awake, or no longer; always from the same thread.
  void Hold(bool on);

 private:
  bool held_ = false;
};

}  // namespace wqj5::platform
