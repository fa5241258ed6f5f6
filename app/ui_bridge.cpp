#include "app/ui_bridge.h"

#include <QMetaObject>
#include <QThread>

namespace wqj5 {

UiBridge::UiBridge(UpdaterWindow& window) : window_(window) {}

UiBridge::~UiBridge() { Close(); }

void UiBridge::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
  done_.notify_all();
}

void UiBridge::Run(std::function<void()> call) {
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
    lock.unlock();
    call.run();  // a message box runs its own loop here until it is dismissed
    lock.lock();
    finished_ = call.ticket;
    done_.notify_all();
  }
}

int UiBridge::PortListSelection(int listId) {
  int result = -1;
  Run([&, listId] { result = window_.PortListSelection(listId); });
  return result;
}

std::string UiBridge::PortListText(int listId) {
  std::string result;
  Run([&, listId] { result = window_.PortListText(listId); });
  return result;
}

std::string UiBridge::PortListKey(int listId) {
  std::string result;
  Run([&, listId] { result = window_.PortListKey(listId); });
  return result;
}

void UiBridge::EnableControl(int id, bool enable) {
  Run([this, id, enable] { window_.EnableControl(id, enable); });
}

void UiBridge::SetControlText(int id, const std::string& text) {
  Run([this, id, text] { window_.SetControlText(id, text); });
}

void UiBridge::SetProgressRange(int lower, int upper) {
  Run([this, lower, upper] { window_.SetProgressRange(lower, upper); });
}

void UiBridge::SetProgressPosition(int position) {
  Run([this, position] { window_.SetProgressPosition(position); });
}

void UiBridge::ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) {
  Run([this, text, title, icon] { window_.ShowMessageBox(text, title, icon); });
}

void UiBridge::SetFlashBeingChanged(bool changing) {
  Run([this, changing] { window_.SetFlashBeingChanged(changing); });
}

}  // namespace wqj5
