#include "engine/operation_threads.h"

#include "platform/threads/thread.h"

namespace wqj5 {

void OperationThreads::Start(std::function<void()> body) {
  if (current_.thread.joinable()) ending_.push_back(std::move(current_));
  // Those that have made their last call are joined now (at once: they only have to return), so
  // that an object used for many operations holds no more threads than one used once.
  std::erase_if(ending_, [](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
  running_.fetch_add(1);
  auto done = std::make_shared<std::atomic<bool>>(false);
  current_.done = done;
  current_.thread = platform::StartThread(
      [this, done, body = std::move(body)] {
        body();
        done->store(true);
        running_.fetch_sub(1);
      },
      platform::ThreadPriority::kNormal, clock_);
}

void OperationThreads::WaitForAll() {
  std::thread& current = current_.thread;
  if (current.joinable() && current.get_id() != std::this_thread::get_id()) current.join();
  for (Worker& w : ending_)
    if (w.thread.joinable()) w.thread.join();
  ending_.clear();
}

size_t OperationThreads::Threads() const {
  return ending_.size() + (current_.thread.joinable() ? 1 : 0);
}

}  // namespace wqj5
