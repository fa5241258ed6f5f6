// The window as the engine reaches it from worker threads, for any window system: every event
// is shown on the window's thread, in the order it happened. The operation's edges (busy on and
// off, the flash span, how it ended) return when they have been shown (the end, when its box is
// dismissed), so that a close knows the flash is being changed before the first erase goes out.
// Events that only draw (the stage, the status line, the progress) are queued and the worker
// goes on at once; of a status line or a progress value not yet drawn, the latest replaces the
// earlier, so that the window draws the latest. Once the window closes, events return at once
// without reaching it, and a waiting caller is released.
//
// Calls pass through a queue under the bridge's own lock; the window's thread is only woken to
// look at the queue (the window system's own way: a queued call, a posted message), and then
// calls Drain. So every hand-off between the threads goes through that lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "engine/operation_event.h"

namespace wqj5 {

class EventBridge : public OperationObserver {
 public:
  // Made on the window's thread; `window` shows the events there. `wake` asks the window's
  // thread to call Drain soon; it may be called from any thread and must not block or call the
  // bridge. It is called under the bridge's lock, so that none is under way once Close has
  // returned: a window that closes the bridge before it is taken down is never woken after.
  EventBridge(OperationObserver& window, std::function<void()> wake);
  ~EventBridge() override;

  // The window is closing: no call reaches it any more. On the window's thread.
  void Close();
  // Runs the queued calls, on the window's thread.
  void Drain();
  // Calls and events queued and not yet run.
  size_t Queued();

  void OnEvent(const OperationEvent& event) override;
  // Runs `call` on the window's thread and returns once it has run; at once, without running
  // it, once the window is closing. On the window's thread, what is queued runs first.
  void Run(std::function<void()> call);

 private:
  struct Call {
    uint64_t ticket;
    std::function<void()> run;
    // An event that only draws, queued without a wait: `run` shows it.
    std::shared_ptr<OperationEvent> drawn;
  };
  // Queues an event that only draws, or replaces the same kind's value not yet drawn.
  void Post(const OperationEvent& event);
  // Whether the call of `ticket` has run and returned; under the lock.
  bool Finished(uint64_t ticket) const;

  OperationObserver& window_;
  const std::function<void()> wake_;
  const std::thread::id windowThread_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Call> queue_;
  uint64_t nextTicket_ = 1;
  uint64_t taken_ = 0;          // every ticket up to this one has been taken from the queue
  std::set<uint64_t> running_;  // of those, the calls that have not returned yet (nested)
  bool closed_ = false;
};

}  // namespace wqj5
