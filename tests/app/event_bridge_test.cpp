#include "app/window/event_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace wqj5 {
namespace {

using namespace std::chrono_literals;

// The window: records each status it is shown and the thread it was shown on.
class Window : public OperationObserver {
 public:
  void OnEvent(const OperationEvent& event) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::get<StatusShown>(event).text);
    threads_.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::vector<std::thread::id> threads_;
};

// The window's thread here is the test's: it drains when woken, until `until` holds or 10 s.
template <typename Until>
void Pump(EventBridge& bridge, std::atomic<int>& wakes, Until until) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!until() && std::chrono::steady_clock::now() < end) {
    if (wakes.exchange(0) > 0) bridge.Drain();
    std::this_thread::sleep_for(1ms);
  }
}

TEST(EventBridge, AWorkersEventsAreShownOnTheWindowsThreadInOrderBeforeTheyReturn) {
  Window window;
  std::atomic<int> wakes{0};
  EventBridge bridge(window, [&] { ++wakes; });
  bridge.OnEvent(StatusShown{"direct"});  // on the window's thread: shown at once
  EXPECT_EQ(window.texts(), std::vector<std::string>{"direct"});
  std::atomic<int> returned{0};
  std::vector<size_t> shownWhenReturned;
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      bridge.OnEvent(StatusShown{std::to_string(i)});
      shownWhenReturned.push_back(window.texts().size());
      ++returned;
    }
  });
  Pump(bridge, wakes, [&] { return returned == 20; });
  worker.join();
  const auto texts = window.texts();
  ASSERT_EQ(texts.size(), 21U);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(texts[static_cast<size_t>(i) + 1], std::to_string(i));
    EXPECT_GE(shownWhenReturned[static_cast<size_t>(i)], static_cast<size_t>(i) + 2);
  }
  for (const auto& thread : window.threads()) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(EventBridge, ClosingReleasesAWaitingWorkerAndNothingReachesTheWindowAfter) {
  Window window;
  std::atomic<int> wakes{0};
  EventBridge bridge(window, [&] { ++wakes; });
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    bridge.OnEvent(StatusShown{"never shown"});
    returned = true;
  });
  // It waits for the window now.
  for (int i = 0; i < 10000 && wakes == 0; ++i) std::this_thread::sleep_for(1ms);
  bridge.Close();
  worker.join();  // released without a drain
  EXPECT_TRUE(returned);
  bridge.Drain();
  bridge.OnEvent(StatusShown{"after, on the window's thread"});
  std::thread([&] { bridge.OnEvent(StatusShown{"after, from a worker"}); }).join();
  EXPECT_TRUE(window.texts().empty());
}

}  // namespace
}  // namespace wqj5
