#include "app/window/event_bridge.h"

namespace wqj5 {

EventBridge::EventBridge(OperationObserver& window, std::function<void()> wake)
    : window_(window), wake_(std::move(wake)), windowThread_(std::this_thread::get_id()) {}

EventBridge::~EventBridge() { Close(); }

void EventBridge::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
  done_.notify_all();
}

void EventBridge::Run(std::function<void()> call) {
  if (std::this_thread::get_id() == windowThread_) {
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
  wake_();
  lock.lock();
  done_.wait(lock, [&] { return finished_ >= ticket || closed_; });
}

void EventBridge::Drain() {
  std::unique_lock lock(mutex_);
  while (!queue_.empty() && !closed_) {
    Call call = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    call.run();  // a message box runs its own loop here until it is dismissed
    lock.lock();
    finished_ = call.ticket;
    done_.notify_all();
  }
}

void EventBridge::OnEvent(const OperationEvent& event) {
  Run([this, event] { window_.OnEvent(event); });
}

}  // namespace wqj5
