// The update and the version check under every schedule of up to two faults, on simulated
// time; the clock itself; and one row for each kind of finding the explorer has made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "explorer.h"
#include "platform/threads/thread.h"
#include "simulated_time.h"

namespace wqj5::testing_support {
namespace {

using std::chrono::milliseconds;

const std::vector<milliseconds> kLatencies{milliseconds(0), milliseconds(1), milliseconds(10)};

// Sanitizer builds run every `stride`-th schedule: they are ten times slower.
int Stride() {
  const char* text = std::getenv("WQJ5_EXPLORE_STRIDE");
  const int stride = text != nullptr ? std::atoi(text) : 1;
  return stride > 0 ? stride : 1;
}

std::vector<Schedule> EveryNth(std::vector<Schedule> all, int stride) {
  std::vector<Schedule> kept;
  for (size_t i = 0; i < all.size(); i += static_cast<size_t>(stride)) kept.push_back(all[i]);
  return kept;
}

int Threads() { return static_cast<int>(std::max(1U, std::thread::hardware_concurrency())); }

TEST(SimulatedTime, AWaitEndsByItsSignalOrAtItsDeadlineInVirtualTime) {
  SimulatedTime time;
  const platform::Clock clock = platform::Clock::On(time);
  time.Attach();
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
  // A thread that signals after 30 s, and a wait of 10 s that times out before it.
  std::thread signaller = platform::StartThread(
      [&] {
        clock.Sleep(std::chrono::seconds(30));
        std::lock_guard lock(m);
        signalled = true;
      },
      platform::ThreadPriority::kNormal, clock);
  std::unique_lock lock(m);
  EXPECT_FALSE(clock.WaitUntil(lock, cv, clock.DeadlineAfter(std::chrono::seconds(10)),
                               [&] { return signalled; }));
  EXPECT_EQ(time.Elapsed(), std::chrono::seconds(10));
  EXPECT_TRUE(clock.WaitUntil(lock, cv, clock.DeadlineAfter(std::chrono::minutes(1)),
                              [&] { return signalled; }));
  EXPECT_EQ(time.Elapsed(), std::chrono::seconds(30));
  lock.unlock();
  time.Detach();
  signaller.join();
  EXPECT_EQ(time.threads(), 0);
}

TEST(Explorer, ARunIsRepeatable) {
  // Schedules spread over each operation's space, run twice: the same messages at the same
  // instants, and the same outcome.
  for (const Operation operation :
       {Operation::kUpdate, Operation::kUpdateReadBack, Operation::kVersionCheck}) {
    const auto all = AllSchedules(operation, 2, RequestsOf(operation) + 2, kLatencies);
    for (const Schedule& s : EveryNth(all, 997)) {
      const RunResult first = RunSchedule(s);
      const RunResult second = RunSchedule(s);
      EXPECT_EQ(first.outcome, second.outcome) << Describe(s);
      EXPECT_EQ(first.received, second.received) << Describe(s);
      EXPECT_EQ(first.virtualTime, second.virtualTime) << Describe(s);
    }
  }
}

// One row for each kind of finding: the smallest schedule the explorer found it with.
TEST(Explorer, KnownSchedulesEndAsTheyShould) {
  struct Case {
    Schedule schedule;
    std::string outcome;
    Verdict verdict;
  };
  const std::string failed = "failed ";
  const Case cases[] = {
      {{Operation::kUpdate, milliseconds(0), {}}, "updated", Verdict::kCorrect},
      {{Operation::kUpdate, milliseconds(10), {{5, FaultKind::kReplyLost}}},
       "updated",
       Verdict::kCorrect},
      // The finish lost: a true failure, although every block is in place.
      {{Operation::kUpdate, milliseconds(1), {{8, FaultKind::kRequestLost}}},
       failed + "Time out error(5)",
       Verdict::kCorrect},
      // Block 1's reply comes 3 s late while block 3, refused with a bad status, awaits a further
      // answer: long after block 3's round trip, it pays block 1's debt and is dropped.
      {{Operation::kUpdate,
        milliseconds(0),
        {{4, FaultKind::kLateThree}, {6, FaultKind::kBadStatus}}},
       "updated",
       Verdict::kCorrect},
      // The residual class: a SuccessReply or an Acknowledge that nothing asked for comes while
      // block 2 is lost.
      {{Operation::kUpdate,
        milliseconds(0),
        {{4, FaultKind::kUnsolicitedSuccess}, {5, FaultKind::kRequestLost}}},
       "updated",
       Verdict::kFalseSuccess},
      {{Operation::kUpdate,
        milliseconds(0),
        {{4, FaultKind::kUnsolicitedAcknowledge}, {5, FaultKind::kRequestLost}}},
       "updated",
       Verdict::kFalseSuccess},
      // The read-back finds the block still erased and writes it once more.
      {{Operation::kUpdateReadBack,
        milliseconds(0),
        {{4, FaultKind::kLateThree}, {6, FaultKind::kBadStatus}}},
       "updated",
       Verdict::kCorrect},
      {{Operation::kUpdateReadBack,
        milliseconds(10),
        {{4, FaultKind::kUnsolicitedAcknowledge}, {5, FaultKind::kRequestLost}}},
       "updated",
       Verdict::kCorrect},
      // A read reply that comes twice fails the read-back, which cannot tell which read it
      // answers: the price of never taking a stale read for a fresh one.
      {{Operation::kUpdateReadBack, milliseconds(0), {{8, FaultKind::kDuplicated}}},
       failed + "Illegal device connected.",
       Verdict::kFalseFailure},
      {{Operation::kVersionCheck, milliseconds(10), {{1, FaultKind::kLateThree}}},
       failed + "Time out error(6)",
       Verdict::kCorrect},
      // A check whose read timed out, then a check whose first read the device loses while the
      // earlier read's reply comes, 15 s after its time-out: it is not taken for this read's.
      {{Operation::kVersionCheck,
        milliseconds(1),
        {{3, FaultKind::kLateOneAndHalf}, {5, FaultKind::kRequestLost}},
        Operation::kVersionCheck},
       failed + "Time out error(6)",
       Verdict::kCorrect},
  };
  for (const Case& c : cases) {
    const RunResult r = RunSchedule(c.schedule);
    EXPECT_EQ(r.outcome, c.outcome) << Describe(c.schedule);
    EXPECT_EQ(Judge(c.schedule, r), c.verdict) << Describe(c.schedule);
  }
}

struct Space {
  Operation operation;
  bool staleRepliesMayFool;  // the class no reply can tell apart is possible
};

// The time from a request's send to the device's next request, in the run's record: the
// `nth` request of `kind` from the end (1: the last).
std::chrono::microseconds GapAfter(const RunResult& r, const std::string& kind, int nth) {
  std::vector<std::pair<int64_t, std::string>> got;
  for (const std::string& line : r.received) {
    const auto blank = line.find(' ');
    got.emplace_back(std::stoll(line.substr(0, blank)), line.substr(blank + 1));
  }
  for (size_t i = got.size(); i-- > 1;) {
    if (got[i - 1].second == kind && --nth == 0)
      return std::chrono::microseconds(got[i].first - got[i - 1].first);
  }
  return std::chrono::microseconds::max();
}

// An operation after one that ended in a time-out sends its requests at once: nothing of the
// earlier one is waited for.
TEST(Explorer, AnOperationAfterATimeOutBeginsAtOnce) {
  struct Case {
    Operation first;
    Placement ends;
    Operation then;
    std::string firstRequest;  // the request that follows the identity, sent without a wait
  };
  const Case cases[] = {
      {Operation::kVersionCheck, {1, FaultKind::kReplyLost}, Operation::kVersionCheck, "read"},
      {Operation::kUpdate, {1, FaultKind::kReplyLost}, Operation::kUpdate, "begin"},  // (2)
      {Operation::kUpdate, {2, FaultKind::kReplyLost}, Operation::kUpdate, "begin"},  // (3)
      {Operation::kUpdate, {8, FaultKind::kReplyLost}, Operation::kUpdate, "begin"},  // (5)
      {Operation::kUpdate, {8, FaultKind::kReplyLost}, Operation::kVersionCheck, "read"},
  };
  for (const Case& c : cases) {
    const Schedule s{c.then, milliseconds(10), {c.ends}, c.first};
    SCOPED_TRACE(Describe(s));
    const RunResult r = RunSchedule(s);
    EXPECT_EQ(Judge(s, r), Verdict::kCorrect) << r.outcome;
    // The identity request and its reply on the link, and no more.
    EXPECT_LE(GapAfter(r, "identity", 1), std::chrono::milliseconds(25));
    EXPECT_TRUE(r.outcome == "updated" || r.outcome.starts_with("report ")) << r.outcome;
  }
}

// One block request lost, or one block reply lost, on a link with latency: the block is sent
// once more after its wait and pause, no block the device acknowledged is sent again, and the
// update takes at most 1.5 s longer than without the fault.
TEST(Explorer, OneLostBlockCostsItsWaitAndNoSecondWrite) {
  for (const milliseconds latency : {milliseconds(1), milliseconds(10)}) {
    const RunResult clean = RunSchedule({Operation::kUpdate, latency, {}});
    for (const int block : {0, 1, 3})
      for (const FaultKind kind : {FaultKind::kRequestLost, FaultKind::kReplyLost}) {
        const Schedule s{Operation::kUpdate, latency, {{4 + block, kind}}};
        SCOPED_TRACE(Describe(s));
        const RunResult r = RunSchedule(s);
        EXPECT_EQ(r.outcome, "updated");
        EXPECT_TRUE(r.holdsImage);
        EXPECT_EQ(r.secondWrites, 0);
        EXPECT_EQ(std::count_if(r.received.begin(), r.received.end(),
                                [](const std::string& line) { return line.ends_with(" write"); }),
                  5);
        EXPECT_LE(r.virtualTime - clean.virtualTime, std::chrono::milliseconds(1500));
      }
  }
}

// Without a fault, nothing is waited out, whatever the round trips do: on a link whose replies
// take one to three periods, and on one whose sends are reported done only after the device's
// answer has reached the host (the driver's completion coming late).
TEST(Explorer, AFaultFreeRunWaitsForNothingOnAnUnevenLink) {
  std::vector<Schedule> schedules;
  for (const Operation operation : {Operation::kUpdate, Operation::kUpdateReadBack}) {
    std::vector<Schedule> clean(200 / static_cast<size_t>(Stride()), {operation, {}, {}});
    for (const Schedule& s : Jittered(std::move(clean))) schedules.push_back(s);
  }
  const Figures f = Explore(schedules, Threads());
  std::printf("%s", Report("fault-free, jittered link", f).c_str());
  EXPECT_EQ(f.faultFreeWaits, 0);
  EXPECT_EQ(f.falseFailures + f.falseSuccesses + f.broken, 0);

  for (const milliseconds doneAfter : {milliseconds(5), milliseconds(40)}) {
    const Schedule s{Operation::kUpdate, milliseconds(1), {}};
    SCOPED_TRACE(doneAfter.count());
    const RunResult r = RunSchedule(s, doneAfter);
    EXPECT_EQ(r.outcome, "updated");
    EXPECT_FALSE(r.waited()) << r.retryPauses << " pauses, largest gap "
                             << r.largestBlockGap.count() << " us";
  }
}

TEST(Explorer, EveryScheduleOfUpToTwoFaults) {
  const Space spaces[] = {{Operation::kUpdate, true},
                          {Operation::kUpdateReadBack, false},
                          {Operation::kVersionCheck, false}};
  for (const Space& space : spaces) {
    auto all = AllSchedules(space.operation, 2, RequestsOf(space.operation) + 2, kLatencies);
    const auto jittered = Jittered(
        AllSchedules(space.operation, 2, RequestsOf(space.operation) + 2, {milliseconds(0)}));
    all.insert(all.end(), jittered.begin(), jittered.end());
    const auto schedules = EveryNth(std::move(all), Stride());
    const Figures f = Explore(schedules, Threads());
    std::printf("%s", Report(Name(space.operation), f).c_str());
    EXPECT_EQ(f.broken, 0) << Name(space.operation);
    EXPECT_EQ(f.falseSuccesses - f.indistinguishable, 0) << Name(space.operation);
    EXPECT_EQ(f.secondWritesOneFault, 0) << Name(space.operation);
    EXPECT_EQ(f.faultFreeWaits, 0) << Name(space.operation);
    if (!space.staleRepliesMayFool) {
      EXPECT_EQ(f.falseSuccesses, 0) << Name(space.operation);
    }
  }
}

TEST(Explorer, TwoOperationsInARowTheFirstFailing) {
  // The plain build runs every other schedule, to stay within a minute.
  const auto schedules = EveryNth(TwoOperationSchedules(kLatencies), 2 * Stride());
  const Figures f = Explore(schedules, Threads());
  std::printf("%s", Report("two operations, the first failing", f).c_str());
  EXPECT_EQ(f.broken, 0);
  EXPECT_EQ(f.falseSuccesses - f.indistinguishable, 0);
  EXPECT_EQ(f.secondWritesOneFault, 0);
}

// An update of the whole image interrupted right after a request (power lost, link cut, window
// closed), then a version check and an update on the same unit: the first reports a failure,
// the check what the flash holds, and the second puts the image in place.
TEST(Explorer, AnInterruptedUpdateIsNamedAndRestored) {
  const auto runs = InterruptionSchedules(23 * Stride(), kLatencies);
  const InterruptionFigures f = ExploreInterruptions(runs, Threads());
  std::printf("%s", Report("interruptions of an update", f).c_str());
  EXPECT_EQ(f.notRecovered, 0);
}

TEST(Explorer, ASampleOfThreeFaults) {
  std::mt19937 random(20261215);
  for (const Operation operation : {Operation::kUpdate, Operation::kUpdateReadBack}) {
    auto all = AllSchedules(operation, 3, RequestsOf(operation) + 2, kLatencies);
    std::shuffle(all.begin(), all.end(), random);
    all.resize(std::min<size_t>(all.size(), 1500 / static_cast<size_t>(Stride())));
    const Figures f = Explore(all, Threads());
    std::printf("%s", Report(std::string(Name(operation)) + ", three faults, sampled", f).c_str());
    EXPECT_EQ(f.broken, 0) << Name(operation);
    EXPECT_EQ(f.falseSuccesses - f.indistinguishable, 0) << Name(operation);
    if (operation == Operation::kUpdateReadBack) {
      EXPECT_EQ(f.falseSuccesses, 0);
    }
  }
}

}  // namespace
}  // namespace wqj5::testing_support
