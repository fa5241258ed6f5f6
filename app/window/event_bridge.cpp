#include "app/window/event_bridge.h"

namespace wqj5 {
namespace {

// Events that only draw: the worker does not wait for them to be shown.
bool OnlyDraws(const OperationEvent& event) {
  return std::holds_alternative<PhaseBegun>(event) || std::holds_alternative<StageShown>(event) ||
         std::holds_alternative<StatusShown>(event) ||
         std::holds_alternative<ProgressBegun>(event) ||
         std::holds_alternative<ProgressMade>(event);
}

// Of these, a later value replaces one not yet drawn: the status line and the progress value.
bool Replaces(const OperationEvent& event) {
  return std::holds_alternative<StatusShown>(event) || std::holds_alternative<ProgressMade>(event);
}

}  // namespace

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
    // What the workers queued before happened before: it is shown first.
    Drain();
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
  queue_.push_back({ticket, std::move(call), nullptr});
  wake_();
  done_.wait(lock, [&] { return finished_ >= ticket || closed_; });
}

void EventBridge::Post(const OperationEvent& event) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // Back over the values not yet drawn, as far as the last event of another kind that keeps
  // its place (a stage, a new count, a call that waits).
  for (auto it = queue_.rbegin(); it != queue_.rend() && it->drawn && Replaces(*it->drawn); ++it) {
    if (Replaces(event) && it->drawn->index() == event.index()) {
      *it->drawn = event;
      return;  // its wake is already asked for
    }
  }
  auto drawn = std::make_shared<OperationEvent>(event);
  queue_.push_back({nextTicket_++, [this, drawn] { window_.OnEvent(*drawn); }, drawn});
  wake_();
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

size_t EventBridge::Queued() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void EventBridge::OnEvent(const OperationEvent& event) {
  if (OnlyDraws(event) && std::this_thread::get_id() != windowThread_) {
    Post(event);
    return;
  }
  Run([this, event] { window_.OnEvent(event); });
}

}  // namespace wqj5
