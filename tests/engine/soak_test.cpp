// Fault soak: many updates against the emulator with random faults from its injection set (lost,
// late, corrupted, misaddressed, duplicated and unsolicited replies, bad statuses) and a window
// closed at a random moment. Label `soak`; the default run leaves it out.
#include <gtest/gtest.h>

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

Fault RandomFault(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (pick(11)) {
    case 0:
      return {.on = Request::kWrite,
              .type = FaultType::kNoAnswer,
              .times = 1 + pick(3),
              .skip = pick(512)};
    case 1:
      return {.on = Request::kWrite,
              .type = FaultType::kLate,
              .times = 1 + pick(2),
              .skip = pick(512),
              .delay = milliseconds(1200 + pick(2000))};
    case 2:
      return {.on = Request::kWrite,
              .type = FaultType::kBadStatus,
              .times = 1 + pick(3),
              .skip = pick(512),
              .status = 4};
    case 3:
      return {.on = Request::kErase,
              .type = FaultType::kBadStatus,
              .skip = pick(2),
              .status = 7,
              .burst = 1 + pick(8),
              .thenAnswer = pick(2) == 0,
              .gap = milliseconds(300)};
    case 4:
      return {.on = Request::kIdentity, .type = FaultType::kNoAnswer, .times = 1 + pick(3)};
    case 5:
      return {.on = Request::kBeginUpdate, .type = FaultType::kNoAnswer};
    case 6:
      return {.on = Request::kFinish, .type = FaultType::kNoAnswer};
    case 7:
      return {
          .on = Request::kWrite,
          .type = FaultType::kUnsolicited,
          .skip = pick(512),
          .message = {0xF0, 0x7D, 0x00, 0x6C, static_cast<uint8_t>(pick(2) ? 0x01 : 0x02), 0xF7}};
    case 8:
      // A reply corrupted on the way: its bytes no longer form the Acknowledge.
      return {.on = Request::kWrite,
              .type = FaultType::kCorruptChecksum,
              .times = 1 + pick(2),
              .skip = pick(512)};
    case 9:
      return {
          .on = Request::kWrite, .type = FaultType::kWrongModel, .skip = pick(512), .model = 0x6B};
    default:
      return {.on = Request::kWrite, .type = FaultType::kDuplicate, .skip = pick(512)};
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
  for (int run = first; run < first + count; ++run) {
    std::mt19937 rng(static_cast<unsigned>(run));
    SCOPED_TRACE("run " + std::to_string(run));
    EngineRig rig;
    const int faults = static_cast<int>(rng() % 4);
    std::string described;
    for (int i = 0; i < faults; ++i) {
      const Fault f = RandomFault(rng);
      described += " {request " + std::to_string(static_cast<int>(f.on)) + ", fault " +
                   std::to_string(static_cast<int>(f.type)) + ", times " + std::to_string(f.times) +
                   ", skip " + std::to_string(f.skip) + "}";
      rig.device.AddFault(f);
    }
    SCOPED_TRACE("faults:" + described);
    const bool close = rng() % 5 == 0;
    const size_t closeAfter = 1 + rng() % 520;
    rig.controller.OnExecute();
    if (close) {
      rig.device.WaitForReceived(closeAfter, milliseconds(20000));
      rig.controller.Abort();
    }
    rig.controller.WaitForWorker();

    const bool success = rig.window.text(IDC_STATUS) == "Version update completed.";
    const ImageView image = LocateImage(143);
    const auto main = rig.device.ReadFlash(0x140000, 0x100000);
    const bool written = std::equal(main.begin(), main.end(), image.bytes);
    EXPECT_TRUE(!success || written) << "reported success, but MAIN is not image 143";
    const auto boxes = rig.BoxTexts();
    EXPECT_LE(boxes.size(), 1U);
    EXPECT_TRUE(!success || boxes.empty());
    for (const auto& text : boxes) EXPECT_TRUE(failureTexts.count(text) == 1) << text;
    EXPECT_TRUE(success || close || boxes.size() == 1U) << "a failure without its message";
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace wqj5
