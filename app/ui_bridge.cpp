/*
 * Carries calls from worker threads to the bridge's own thread. Run queues a call under a ticket,
 * posts Drain and waits until that ticket is reached or Close wakes it; the mutex guards the
 * queue, the tickets and the closed flag.
 */
#include "app/ui_bridge.h"

#include <QMetaObject>
#include <QThread>

namespace wqj5 {

UiBridge::UiBridge(OperationObserver& window) : window_(window) {}

UiBridge::~UiBridge() { Close(); }

void UiBridge::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
  done_.notify_all();
}

void UiBridge::Run(std::function<void()> call) {
  // Waiting here would block the very thread that has to run Drain.
  if (QThread::currentThread() == thread()) {
    bool closed;
    {
      std::lock_guard lock(mutex_);
      closed = closed_;
    }
    if (!closed) call();
    return;
  }
  std::unique_lock lock(mutex_);
  if (closed_) return;
  const uint64_t ticket = nextTicket_++;
  queue_.push_back({ticket, std::move(call)});
  lock.unlock();
  QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
  lock.lock();
  done_.wait(lock, [&] { return finished_ >= ticket || closed_; });
}

void UiBridge::Drain() {
  std::unique_lock lock(mutex_);
  while (!queue_.empty() && !closed_) {
    Call call = std::move(queue_.front());
    queue_.pop_front();
    // Released during the call, so that other threads can queue and Close can get through.
    lock.unlock();
    call.run();  // a message box runs its own loop here until it is dismissed
    lock.lock();
    finished_ = call.ticket;
    done_.notify_all();
  }
}

void UiBridge::OnEvent(const OperationEvent& event) {
  Run([this, event] { window_.OnEvent(event); });
}

}  // namespace wqj5
