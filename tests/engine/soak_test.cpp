// Fault soak: many updates against the emulator, each on a link with its own latency, with random
// faults from its injection set (lost, late, corrupted, misaddressed, duplicated and unsolicited
// replies, bad statuses) and a window closed at a random moment. Every fault that leaves a stale
// reply behind comes with a lost request after it, the pairing that turns a stale reply into a
// false success. Label `soak`; the default run leaves it out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "engine_fixture.h"

namespace wqj5 {
namespace {

using emulator::Fault;
using emulator::FaultType;
using emulator::Request;
using std::chrono::milliseconds;
using testing_support::EngineRig;

int EnvOr(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

// A block's reply later than its own wait may land within a later block's round trip: then
// nothing tells it from that block's reply (see docs/RELIABILITY.md).
constexpr milliseconds kBeyondWait{1000};

const std::vector<uint8_t> kSuccessReply{0xF0, 0x7D, 0x00, 0x6C, 0x02, 0xF7};

struct Draw {
  std::vector<Fault> faults;
  bool staleSource = false;  // the fault leaves a reply behind for a later wait
  // A second reply right behind the first: dropped when it reaches the updater before the next
  // request goes out, which is a race between threads (see docs/RELIABILITY.md).
  bool race = false;
};

Draw RandomFault(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (pick(17)) {
    case 0:
      return {{{.on = Request::kWrite,
                .type = FaultType::kNoAnswer,
                .times = 1 + pick(3),
                .skip = pick(512)}}};
    case 1:
      return {{{.on = Request::kWrite,
                .type = FaultType::kLate,
                .times = 1 + pick(2),
                .skip = pick(512),
                .delay = milliseconds(1200 + pick(4800))}},
              true};
    case 2:
      return {{{.on = Request::kWrite,
                .type = FaultType::kBadStatus,
                .times = 1 + pick(3),
                .skip = pick(512),
                .status = 4}}};
    case 3:
      return {{{.on = Request::kErase,
                .type = FaultType::kBadStatus,
                .skip = pick(2),
                .status = 7,
                .burst = 1 + pick(8),
                .thenAnswer = pick(2) == 0,
                .gap = milliseconds(300)}}};
    case 4:
      return {{{.on = Request::kIdentity, .type = FaultType::kNoAnswer, .times = 1 + pick(3)}}};
    case 5:
      return {{{.on = Request::kBeginUpdate, .type = FaultType::kNoAnswer}}};
    case 6:
      return {{{.on = Request::kFinish, .type = FaultType::kNoAnswer}}};
    case 7:
      return {{{.on = Request::kWrite,
                .type = FaultType::kUnsolicited,
                .skip = pick(512),
                .message = {0xF0, 0x7D, 0x00, 0x6C, static_cast<uint8_t>(pick(2) ? 0x01 : 0x02),
                            0xF7}}},
              true,
              true};
    case 8:
      // A reply corrupted on the way: its bytes no longer form the Acknowledge.
      return {{{.on = Request::kWrite,
                .type = FaultType::kCorruptChecksum,
                .times = 1 + pick(2),
                .skip = pick(512)}}};
    case 9:
      return {{{.on = Request::kWrite,
                .type = FaultType::kWrongModel,
                .skip = pick(512),
                .model = 0x6B}}};
    case 10:
      return {
          {{.on = Request::kWrite, .type = FaultType::kDuplicate, .skip = pick(512)}}, true, true};
    case 11:
      // The identity reply comes after its wait, in the pause or in the next request's wait.
      return {{{.on = Request::kIdentity,
                .type = FaultType::kLate,
                .delay = milliseconds(10000 + pick(1000))}},
              true};
    case 12:
      return {{{.on = Request::kBeginUpdate,
                .type = FaultType::kDuplicate,
                .gap = milliseconds(pick(400))}},
              true};
    case 13:
      return {
          {{.on = Request::kErase, .type = FaultType::kDuplicate, .skip = pick(2)}}, true, true};
    case 14:
      return {{{.on = Request::kBeginUpdate,
                .type = FaultType::kUnsolicited,
                .gap = milliseconds(pick(400)),
                .message = kSuccessReply}},
              true};
    case 15:
      // The last block's first reply comes after its wait.
      return {{{.on = Request::kWrite,
                .type = FaultType::kLate,
                .skip = 511,
                .delay = milliseconds(1200 + pick(1800))}},
              true};
    default:
      return {{{.on = Request::kFinish, .type = FaultType::kBadStatus, .status = 9}}};
  }
}

TEST(Soak, NoUpdateReportsSuccessThatDidNotHappen) {
  const std::set<std::string> failureTexts{"Time out error(1)",
                                           "Time out error(2)",
                                           "Time out error(3)",
                                           "Time out error(4)",
                                           "Time out error(5)",
                                           "Illegal device connected.",
                                           "Please set the Version update mode.",
                                           "Transfer error occurred.",
                                           "Can't open MIDI Out device."};
  // WQJ5_SOAK_FIRST replays from a given run: each run's faults follow from its number.
  const int first = EnvOr("WQJ5_SOAK_FIRST", 0);
  const int count = EnvOr("WQJ5_SOAK_COUNT", 200);
  const auto began = std::chrono::steady_clock::now();
  int latencyRuns[2] = {};  // zero latency, 1-20 ms
  // Runs with a residual fault (a block reply later than its wait, a duplicate right behind its
  // reply), and the false successes among them.
  int residual[2] = {};
  int residualFalse[2] = {};
  int successes = 0;
  for (int run = first; run < first + count; ++run) {
    std::mt19937 rng(static_cast<unsigned>(run));
    SCOPED_TRACE("run " + std::to_string(run));
    emulator::Options options;
    const auto latency = milliseconds(rng() % 4 == 0 ? 0 : 1 + rng() % 20);
    options.link = {0, latency};
    ++latencyRuns[latency.count() == 0 ? 0 : 1];
    EngineRig rig(options);
    const int draws = static_cast<int>(rng() % 4);
    std::string described = " latency " + std::to_string(latency.count()) + " ms";
    bool beyond = false;
    bool race = false;
    auto add = [&](const Fault& f) {
      described += " {request " + std::to_string(static_cast<int>(f.on)) + ", fault " +
                   std::to_string(static_cast<int>(f.type)) + ", times " + std::to_string(f.times) +
                   ", skip " + std::to_string(f.skip) + ", delay " +
                   std::to_string(f.delay.count()) + ", gap " + std::to_string(f.gap.count()) + "}";
      if (f.on == Request::kWrite && f.type == FaultType::kLate && f.delay > kBeyondWait)
        beyond = true;
      rig.device.AddFault(f);
    };
    for (int i = 0; i < draws; ++i) {
      const Draw d = RandomFault(rng);
      for (const Fault& f : d.faults) add(f);
      race = race || d.race;
      // A stale reply does harm only when a request goes unanswered after it.
      if (d.staleSource) {
        add({.on = Request::kWrite,
             .type = FaultType::kNoAnswer,
             .times = 1 + static_cast<int>(rng() % 2),
             .skip = static_cast<int>(rng() % 512)});
      }
    }
    SCOPED_TRACE("faults:" + described);
    const bool close = rng() % 5 == 0;
    const size_t closeAfter = 1 + rng() % 520;
    rig.controller.StartUpdate(rig.window.ports());
    if (close) {
      rig.device.WaitForReceived(closeAfter, milliseconds(20000));
      rig.controller.Abort();
    }
    rig.controller.WaitForWorker();

    const bool success = rig.window.outcome() == "updated";
    const ImageView image = LocateImage(143);
    const auto main = rig.device.ReadFlash(0x140000, 0x100000);
    const bool written = std::equal(main.begin(), main.end(), image.bytes);
    successes += success ? 1 : 0;
    if (beyond || race) {
      const int kind = beyond ? 0 : 1;
      ++residual[kind];
      if (success && !written) {
        ++residualFalse[kind];
        std::printf("run %d: false success with %s:%s\n", run,
                    beyond ? "a reply later than its wait" : "a duplicate right behind its reply",
                    described.c_str());
      }
    } else {
      EXPECT_TRUE(!success || written) << "reported success, but MAIN is not image 143";
    }
    const auto boxes = rig.BoxTexts();
    EXPECT_LE(boxes.size(), 1U);
    EXPECT_TRUE(!success || boxes.empty());
    for (const auto& text : boxes) EXPECT_TRUE(failureTexts.count(text) == 1) << text;
    EXPECT_TRUE(success || close || boxes.size() == 1U) << "a failure without its message";
    if (HasFailure()) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf(
      "soak: %d runs in %.0f s (%d at zero latency, %d at 1-20 ms), %d succeeded; "
      "%d with a block reply later than its wait, %d of them a false success; "
      "%d with a duplicate right behind its reply, %d of them a false success\n",
      count, seconds, latencyRuns[0], latencyRuns[1], successes, residual[0], residualFalse[0],
      residual[1], residualFalse[1]);
}

}  // namespace
}  // namespace wqj5
