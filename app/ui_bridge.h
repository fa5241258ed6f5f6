// The window as the engine reaches it from worker threads: every event is shown on the window's
// thread, and OnEvent returns when it has been (an event that opens a message box when the box
// is dismissed). Once the window closes, events return at once without reaching it, and a
// waiting caller is released.
//
// Calls pass through a queue under the bridge's own lock; the window's thread is only told to
// look at the queue. So every hand-off between the threads goes through that lock.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/operation_event.h"

namespace wqj5 {

class UiBridge : public QObject, public OperationObserver {
  Q_OBJECT

 public:
  // Lives on the window's thread; `window` shows the events there.
  explicit UiBridge(OperationObserver& window);
  ~UiBridge() override;

  // The window is closing: no call reaches it any more. On the window's thread.
  void Close();

  void OnEvent(const OperationEvent& event) override;

 private slots:
  // Runs the queued calls, on the window's thread.
  void Drain();

 private:
  struct Call {
    uint64_t ticket;
    std::function<void()> run;
  };
  void Run(std::function<void()> call);

  OperationObserver& window_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Call> queue_;
  uint64_t nextTicket_ = 1;
  uint64_t finished_ = 0;  // every ticket up to this one has run (or was dropped)
  bool closed_ = false;
};

}  // namespace wqj5
