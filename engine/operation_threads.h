// The threads an object's operations run on, one at a time: the current one, and ended ones
// that may still be making their last calls (which can wait for the caller's thread, so they are
// not joined when the next operation starts, only once they are done, or by WaitForAll).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"

namespace wqj5 {

class OperationThreads {
 public:
  explicit OperationThreads(const platform::Clock& clock) : clock_(clock) {}
  ~OperationThreads() { WaitForAll(); }
  OperationThreads(const OperationThreads&) = delete;
  OperationThreads& operator=(const OperationThreads&) = delete;

  // Runs `body` on a thread of its own; earlier threads that are done are joined first.
  void Start(std::function<void()> body);
  // Joins every thread but the caller's own.
  void WaitForAll();
  // True from Start until its body has returned.
  bool Running() const { return running_.load() != 0; }
  // The threads not joined yet.
  size_t Threads() const;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  const platform::Clock& clock_;
  std::atomic<int> running_{0};
  Worker current_;
  std::vector<Worker> ending_;
};

}  // namespace wqj5
