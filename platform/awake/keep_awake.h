// Keeping the machine from sleeping while a unit's flash is being changed, for the window and
// for the terminal program alike.
//
// On Linux a systemd-logind inhibitor lock ("sleep:shutdown:idle", mode "block") is asked for on
// the system bus (sd-bus) by a thread of the object's own, so that the caller never waits for
// logind; the lock is held until released. Without logind or a bus, nothing happens and nothing
// is said. On Windows the calling thread asks the system to stay awake
// (SetThreadExecutionState), so Hold is always called from the same thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace wqj5::platform {

class KeepAwake {
 public:
  // Linux: asks on the system bus, or on the bus at `busAddress` when given (tests). `who` and
  // `why` name the lock for the tools that list locks.
  explicit KeepAwake(std::string who = "wqj5", std::string busAddress = {});
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Asks to stay awake, or no longer. Linux: a request that failed (no logind, no right) is not
  // made again until the lock has been let go and is asked for anew, however often Hold(true)
  // is called meanwhile.
  void Hold(bool on);
  // Linux: true while logind's lock is held. Windows: while asked.
  bool held() const;
  // Linux: waits (at most `timeout`) until no request to logind is under way. For tests.
  void WaitIdle(std::chrono::milliseconds timeout) const;

  // The reason shown with the lock.
  static constexpr const char* kReason = "The firmware of a WQJ-5 is being written";

 private:
  void Ask();  // Linux: the request's thread

  const std::string who_;
  const std::string busAddress_;
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  bool wanted_ = false;
  bool asking_ = false;
  bool failed_ = false;  // Linux: this span's request failed
  int lock_ = -1;        // Linux: logind's descriptor; closing it ends the lock
  std::thread asker_;
};

}  // namespace wqj5::platform
