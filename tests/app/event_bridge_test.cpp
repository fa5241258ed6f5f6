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

// The window: records each event it is shown, as its line, and the thread it was shown on.
class Window : public OperationObserver {
 public:
  void OnEvent(const OperationEvent& event) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(Describe(event));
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

// The operation's edges: a worker waits until the window has shown them.
TEST(EventBridge, AWorkersEdgesAreShownOnTheWindowsThreadInOrderBeforeTheyReturn) {
  Window window;
  std::atomic<int> wakes{0};
  EventBridge bridge(window, [&] { ++wakes; });
  bridge.OnEvent(FlashSpan{true});  // on the window's thread: shown at once
  EXPECT_EQ(window.texts(), std::vector<std::string>{"flash changing"});
  std::atomic<int> returned{0};
  std::vector<size_t> shownWhenReturned;
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      bridge.OnEvent(OperationEnded::Reported({{"MAIN", std::to_string(i), ""}}));
      shownWhenReturned.push_back(window.texts().size());
      ++returned;
    }
  });
  Pump(bridge, wakes, [&] { return returned == 20; });
  worker.join();
  const auto texts = window.texts();
  ASSERT_EQ(texts.size(), 21U);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(texts[static_cast<size_t>(i) + 1], "report MAIN " + std::to_string(i));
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
    bridge.OnEvent(FlashSpan{true});
    returned = true;
  });
  // It waits for the window now.
  for (int i = 0; i < 10000 && wakes == 0; ++i) std::this_thread::sleep_for(1ms);
  bridge.Close();
  worker.join();  // released without a drain
  EXPECT_TRUE(returned);
  bridge.Drain();
  bridge.OnEvent(StatusShown{StatusShown::Status::kErasing});
  std::thread([&] {
    bridge.OnEvent(StatusShown{StatusShown::Status::kClear});
    bridge.OnEvent(FlashSpan{false});
  }).join();
  bridge.Drain();
  EXPECT_TRUE(window.texts().empty());
}

// What only draws does not hold the worker up (a block's status line and progress, 512 times an
// update): it is queued, the latest value of each replaces one not yet drawn, and the window
// shows what happened in its order, before the next edge.
TEST(EventBridge, ProgressDoesNotWaitForTheWindowAndTheLatestIsDrawnInOrder) {
  Window window;
  std::atomic<int> wakes{0};
  EventBridge bridge(window, [&] { ++wakes; });
  std::atomic<bool> posted{false};
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    bridge.OnEvent(StageShown{1, 2});
    bridge.OnEvent(ProgressBegun{ProgressUnit::kBytes, 1000});
    for (int i = 1; i <= 1000; ++i) {
      bridge.OnEvent(StatusShown{StatusShown::Status::kSending, i, 1000});
      bridge.OnEvent(ProgressMade{i});
    }
    posted = true;
    bridge.OnEvent(OperationEnded::Reported({{"MAIN", "1.30", ""}}));
    ended = true;
  });
  // Nothing is drawn meanwhile: the worker goes on by itself until the edge.
  for (int i = 0; i < 10000 && !posted; ++i) std::this_thread::sleep_for(1ms);
  const bool postedAlone = posted.load();
  EXPECT_TRUE(postedAlone) << "a worker waited for the window to draw its progress";
  const size_t queued = bridge.Queued();
  Pump(bridge, wakes, [&] { return ended.load(); });
  worker.join();
  EXPECT_LE(queued, 5U);  // the stage, the count, the latest status and value, the end
  EXPECT_EQ(window.texts(), (std::vector<std::string>{"stage 1/2", "progress 0..1000 bytes",
                                                      "status sending 1000/1000", "progress 1000",
                                                      "report MAIN 1.30"}));
  // A call on the window's own thread comes after what was queued before it.
  std::thread([&] { bridge.OnEvent(StatusShown{StatusShown::Status::kErasing}); }).join();
  bridge.OnEvent(FlashSpan{true});
  const auto texts = window.texts();
  ASSERT_GE(texts.size(), 2U);
  EXPECT_EQ(texts[texts.size() - 2], "status erasing");
  EXPECT_EQ(texts.back(), "flash changing");
}

// A box's own loop drains the calls queued behind it (another thread's); the worker whose call
// opened the box is released only once its call has returned, not when a nested one has.
TEST(EventBridge, ACallsWorkerIsReleasedWhenItsCallHasReturnedNotANestedOne) {
  Window window;
  std::atomic<int> wakes{0};
  EventBridge bridge(window, [&] { ++wakes; });
  std::atomic<bool> boxOpen{false};
  std::atomic<bool> boxClosed{false};
  std::atomic<bool> releasedEarly{false};
  std::atomic<int> done{0};
  std::thread worker([&] {
    bridge.Run([&] {
      boxOpen = true;
      // The box's loop: it runs what is queued meanwhile, then the box is dismissed.
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (bridge.Queued() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
      bridge.Drain();
      std::this_thread::sleep_for(50ms);
      boxClosed = true;
    });
    if (!boxClosed) releasedEarly = true;
    ++done;
  });
  std::thread other([&] {
    while (!boxOpen) std::this_thread::sleep_for(1ms);
    bridge.Run([] {});
    ++done;
  });
  Pump(bridge, wakes, [&] { return done.load() == 2; });
  worker.join();
  other.join();
  EXPECT_FALSE(releasedEarly) << "the worker went on while its box was open";
}

}  // namespace
}  // namespace wqj5
