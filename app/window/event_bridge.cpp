#include "app/window/event_bridge.h"

namespace wqj5 {
namespace {

// Events that only draw: the worker does not wait for them to be shown.
bool OnlyDraws(const OperationEvent& event) {
  return std::holds_alternative<PhaseBegun>(event) || std::holds_alternative<StageShown>(event) ||
         std::holds_alternative<StatusShown>(event) ||
         std::holds_alternative<ProgressBegun>(event) ||
         std::holds_alternative<ProgressMade>(event) ||
         std::holds_alternative<WholeProgress>(event);
}

// Of these, a later value replaces one not yet drawn: the status line and the progress value.
bool Replaces(const OperationEvent& event) {
  return std::holds_alternative<StatusShown>(event) ||
         std::holds_alternative<ProgressMade>(event) ||
         std::holds_alternative<WholeProgress>(event);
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
  done_.wait(lock, [&] { return Finished(ticket) || closed_; });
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
    taken_ = call.ticket;
    running_.insert(call.ticket);
    lock.unlock();
    // A message box runs its own loop here until it is dismissed, and that loop may drain the
    // calls queued after this one: each is finished only when it has returned itself.
    call.run();
    lock.lock();
    running_.erase(call.ticket);
    done_.notify_all();
  }
}

bool EventBridge::Finished(uint64_t ticket) const {
  return ticket <= taken_ && running_.count(ticket) == 0;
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
