// The read-back: the command line's check of what a device holds, on its own and before an
// update's finish, where it writes a lost block once more.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shared/text/string_table.h"
#include "engine/update_controller.h"
#include "engine_fixture.h"
#include "simulated_rig.h"

namespace wqj5 {
namespace {

using emulator::Fault;
using emulator::FaultType;
using emulator::Request;
using testing_support::EngineRig;
using testing_support::SimulatedUpdate;
using Bytes = std::vector<uint8_t>;

// Five blocks of image 143: the read-back takes three reads (4096, 4096 and 2048 bytes).
constexpr uint32_t kBytes = 5 * 2048;
constexpr UpdatePlanRow kPlan[] = {{kPlanErase, 0x140000, 0x100000, 0},
                                   {kPlanWrite, 0x140000, kBytes, 143}};

Bytes Image(uint32_t offset = 0, uint32_t size = kBytes) {
  const ImageView v = LocateImage(143);
  return Bytes(v.bytes + offset, v.bytes + offset + size);
}

std::vector<std::string> Writes(size_t n) { return std::vector<std::string>(n, "write"); }

TEST(ReadBack, BeforeTheFinishWritesALostBlockOnceMore) {
  struct Case {
    std::string name;
    std::vector<Fault> faults;
    std::string outcome;
    std::vector<std::string> tail;  // what is sent after the five blocks
    bool holdsImage;
  };
  const Fault lostThird{Request::kWrite, FaultType::kLostWrite, 1, 2};
  const Fault lostThirdAndRewrite[] = {lostThird, {Request::kWrite, FaultType::kLostWrite, 1, 5}};
  const Case cases[] = {
      {"nothing lost", {}, "updated", {"read", "read", "read", "finish"}, true},
      {"block 3 lost",
       {lostThird},
       "updated",
       {"read", "read", "read", "write", "read", "finish"},
       true},
      {"blocks 3 and 5 lost",
       {lostThird, {Request::kWrite, FaultType::kLostWrite, 1, 4}},
       "updated",
       {"read", "read", "read", "write", "write", "read", "read", "finish"},
       true},
      {"block 3 and its second writing lost",
       {lostThirdAndRewrite[0], lostThirdAndRewrite[1]},
       "failed Transfer error occurred. (the block at 0x141000 (3 of 5) reads back wrong)",
       {"read", "read", "read", "write", "read"},
       false},
      {"a read's reply lost once: it is asked again",
       {{Request::kReadMemory, FaultType::kNoAnswer, 1, 1}},
       "updated",
       {"read", "read", "read", "read", "finish"},
       true},
      {"a read never answered",
       {{Request::kReadMemory, FaultType::kNoAnswer, 3, 1}},
       "failed " + LoadString(IDS_TIMEOUT_6),
       {"read", "read", "read", "read"},
       true},
      {"a read's checksum wrong",
       {{Request::kReadMemory, FaultType::kCorruptChecksum, 1, 0}},
       "failed " + LoadString(IDS_ILLEGAL_DEVICE),
       {"read"},
       true},
  };
  // On simulated time: on a scaled clock a busy machine can move a reply past its wait, and a
  // read is then asked once more than the case says.
  for (const Case& c : cases) {
    SimulatedUpdate run({}, kPlan, c.faults, [](UpdateController& controller) {
      controller.SetReadBackBeforeFinish(true);
    });
    ASSERT_TRUE(run.ended) << c.name;
    EXPECT_EQ(run.rig->window.outcome(), c.outcome) << c.name;
    std::vector<std::string> sent{"identity", "begin", "erase", "erase"};
    const auto blocks = Writes(5);
    sent.insert(sent.end(), blocks.begin(), blocks.end());
    sent.insert(sent.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(run.Kinds(), sent) << c.name;
    // Only a device that holds every block is sent the finish.
    EXPECT_EQ(run.rig->device.ReadFlash(0x140000, kBytes) == Image(), c.holdsImage) << c.name;
    const auto reads = run.Sent("read");
    // The last of the region's three reads asks for its last 2048 bytes.
    if (c.outcome == "updated") {
      const bool lastRead = std::any_of(reads.begin(), reads.end(), [](const Bytes& r) {
        return DecodeNumber35(&r[6]) == 0x142000U && DecodeNumber35(&r[11]) == 2048U;
      });
      EXPECT_TRUE(lastRead) << c.name;
    }
    // A read asked again asks the same.
    if (c.name.starts_with("a read's reply lost once")) {
      ASSERT_EQ(reads.size(), 4U);
      EXPECT_EQ(reads[1], reads[2]);
    }
  }
}

TEST(ReadBack, OnItsOwnNamesTheFirstBlockThatDiffers) {
  struct Case {
    std::string name;
    uint32_t wrongAt;  // offset of a byte changed on the device; kBytes for none
    std::string outcome;
  };
  const Case cases[] = {
      {"the image", kBytes, "verified"},
      {"block 1 changed", 0,
       "failed Transfer error occurred. (the block at 0x140000 (1 of 5) "
       "reads back wrong)"},
      {"the last byte changed", kBytes - 1,
       "failed Transfer error occurred. (the block at 0x142000 (5 of 5) reads back wrong)"},
  };
  for (const Case& c : cases) {
    EngineRig rig({}, kPlan);
    Bytes flash = Image();
    if (c.wrongAt < kBytes) flash[c.wrongAt] ^= 0x01;
    rig.device.PokeFlash(0x140000, flash);
    rig.controller.StartVerify(rig.window.ports());
    rig.controller.WaitForWorker();
    EXPECT_EQ(rig.window.outcome(), c.outcome) << c.name;
    // Nothing is written, begun or finished.
    EXPECT_EQ(rig.Kinds(), (std::vector<std::string>{"identity", "read", "read", "read"}))
        << c.name;
    EXPECT_EQ(rig.device.ReadFlash(0x140000, kBytes), flash) << c.name;
  }
}

}  // namespace
}  // namespace wqj5
