// wqj5 update's engine side and what it prints: several emulated units on the in-process bus,
// updated at once, and the lines each form of output makes of the engine's events.
#include "app/cli/unit_updates.h"
#include "app/shared/units/instance_numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/cli/command_line.h"
#include "app/cli/update_console.h"
#include "app/shared/text/operation_words.h"
#include "emulator/device_emulator.h"
#include "engine/stamp_order.h"
#include "engine/update_controller.h"
#include "marker_helpers.h"
#include "platform/midi/device_port_names.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

namespace wqj5 {
namespace {

using Result = UnitProgress::Result;
constexpr uint32_t kMainAddress = 0x140000;

// Units on one bus, named as copies of one device.
struct Bench {
  explicit Bench(const std::vector<emulator::Options>& units) {
    for (size_t i = 0; i < units.size(); ++i) {
      emulator::Options o = units[i];
      const int copy = static_cast<int>(i) + 1;
      const platform::DevicePortNames names = platform::DevicePortNamesOfCopy(copy);
      o.inPortName = names.listedToHost();
      o.outPortName = names.listedFromHost();
      devices.push_back(std::make_unique<emulator::DeviceEmulator>(bus, o, clock));
    }
  }
  std::vector<UnitTarget> Targets() {
    const auto inputs = bus.Inputs();
    const auto outputs = bus.Outputs();
    return UnitTargets(FindUnits(PortNames(inputs), PortNames(outputs)), inputs, outputs);
  }
  static std::shared_ptr<const FirmwareSet> Images() {
    return LoadImagesToWrite(FirmwareSource().AllowStandIns(true), kUpdatePlan).value();
  }
  std::vector<uint8_t> Main(size_t unit) const {
    return devices[unit]->ReadFlash(kMainAddress, LocateImage(143).size);
  }

  platform::Clock clock = platform::Clock::ScaledDown(10);
  platform::VirtualMidiBus bus;
  std::vector<std::unique_ptr<emulator::DeviceEmulator>> devices;
};

// Hands each unit's event to a test's function.
struct Sink final : UnitEventSink {
  explicit Sink(std::function<void(size_t, const OperationEvent&)> take) : take(std::move(take)) {}
  void OnUnitEvent(size_t slot, const OperationEvent& event) override { take(slot, event); }
  std::function<void(size_t, const OperationEvent&)> take;
};

emulator::Options Unit(std::string mainStamp, emulator::LinkModel link = {}) {
  emulator::Options o;
  o.stamps[3] = std::move(mainStamp);
  o.link = link;
  return o;
}

TEST(UnitUpdates, OneUnitsFailureStopsNoOther) {
  // Unit 2 never answers its third block; unit 3's link has latency.
  Bench bench({Unit("1.10"), Unit("1.11"), Unit("1.12", {0, std::chrono::milliseconds(2)})});
  bench.devices[1]->AddFault(
      {emulator::Request::kWrite, emulator::FaultType::kNoAnswer, 1000000, 2});
  const auto images = Bench::Images();
  UnitUpdates runs(bench.bus, bench.Targets(), images, bench.clock);
  ASSERT_EQ(runs.size(), 3U);
  runs.ReadVersions();
  std::mutex mutex;
  std::vector<std::vector<std::string>> events(3);
  Sink sink([&](size_t slot, const OperationEvent& event) {
    std::lock_guard lock(mutex);
    events[slot].push_back(DescribeInWords(event));
  });
  runs.Start(&sink);
  runs.WaitAll();
  EXPECT_FALSE(runs.Running());

  const auto rows = runs.Summary();
  ASSERT_EQ(rows.size(), 3U);
  const Result results[] = {Result::kUpdated, Result::kFailed, Result::kUpdated};
  const char* before[] = {"1.10", "1.11", "1.12"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].unit, static_cast<int>(i) + 1);
    EXPECT_EQ(rows[i].result, results[i]) << i;
    EXPECT_EQ(rows[i].mainBefore, before[i]);
    EXPECT_EQ(rows[i].mainWritten, results[i] == Result::kUpdated ? "1.20" : "") << i;
    EXPECT_GT(rows[i].seconds, 0) << i;
    ASSERT_FALSE(events[i].empty());
  }
  EXPECT_EQ(rows[1].failure, "Time out error(4)");
  // How it ended, then busy no more.
  ASSERT_GE(events[1].size(), 2U);
  EXPECT_EQ(events[1][events[1].size() - 2], "failed Time out error(4)");
  EXPECT_EQ(events[1].back(), "busy no more");
  const ImageView image = LocateImage(143);
  const std::vector<uint8_t> expected(image.bytes, image.bytes + image.size);
  EXPECT_EQ(bench.Main(0), expected);
  EXPECT_EQ(bench.Main(2), expected);
  EXPECT_NE(bench.Main(1), expected);
  EXPECT_NE(std::find(events[0].begin(), events[0].end(), "updated"), events[0].end());
}

TEST(UnitUpdates, StampsCompareNumberByNumber) {
  struct Row {
    const char* image;
    const char* unit;
    bool older;
  };
  const Row rows[] = {
      {"1.10", "1.20", true},    {"1.20", "1.20", false}, {"1.30", "1.20", false},
      {"1.9", "1.10", true},     {"2.00", "10.00", true}, {" 1.2", "1.3 ", true},
      {"1.20", "Erased", false}, {"", "1.20", false},     {"1.a0", "1.20", false},
      {"1.20", "", false},       {"1.", "1.20", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(StampOlder(r.image, r.unit), r.older) << r.image << " against " << r.unit;
}

// The image's MAIN is 1.20: a unit at 1.30 is not written (nothing is sent to it after its
// versions) and fails with a line naming both versions, unless older images are allowed; units
// at 1.20 and 1.10 are written either way.
TEST(UnitUpdates, AnImageOlderThanAUnitsMainIsWrittenOnlyWhenAllowed) {
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow ? "--allow-older" : "as built");
    Bench bench({Unit("1.30"), Unit("1.20"), Unit("1.10")});
    const auto before = bench.Main(0);
    UnitUpdates runs(bench.bus, bench.Targets(), Bench::Images(), bench.clock);
    runs.SetAllowOlder(allow);
    runs.ReadVersions();
    EXPECT_EQ(runs.ToWrite(), allow ? 3U : 2U);
    EXPECT_EQ(runs.OlderText(0),
              allow ? ""
                    : "the image's MAIN 1.20 is older than the unit's 1.30; nothing was "
                      "written (--allow-older writes it)");
    EXPECT_EQ(runs.OlderText(1), "");
    EXPECT_EQ(runs.OlderText(2), "");
    const size_t asked = bench.devices[0]->received().size();
    runs.Start(nullptr);
    runs.WaitAll();
    const auto rows = runs.Summary();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].result, allow ? Result::kUpdated : Result::kFailed);
    EXPECT_EQ(rows[0].failure, runs.OlderText(0));
    EXPECT_EQ(rows[1].result, Result::kUpdated);
    EXPECT_EQ(rows[2].result, Result::kUpdated);
    if (!allow) {
      EXPECT_EQ(bench.devices[0]->received().size(), asked);
      EXPECT_EQ(bench.Main(0), before);
    }
  }
}

TEST(UnitUpdates, AbortingStopsEveryUnitAndSendsNothingMore) {
  Bench bench({Unit("1.10"), Unit("1.10")});
  // Slow links, so that both units are still being written when the abort comes.
  for (auto& device : bench.devices) device->SetLink({3000, std::chrono::milliseconds(1)});
  // Declared before the updates, so that it outlives them.
  std::atomic<int> changing{0};
  Sink sink([&](size_t, const OperationEvent& event) {
    if (const auto* span = std::get_if<FlashSpan>(&event); span && span->changing) ++changing;
  });
  UnitUpdates runs(bench.bus, bench.Targets(), Bench::Images(), bench.clock);
  runs.Start(&sink);
  for (int i = 0; i < 1000 && changing.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(changing.load(), 2);
  EXPECT_TRUE(runs.FlashBeingChanged());
  runs.AbortAll();
  runs.WaitAll();
  std::vector<size_t> received;
  for (auto& device : bench.devices) received.push_back(device->received().size());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (size_t i = 0; i < received.size(); ++i)
    EXPECT_EQ(bench.devices[i]->received().size(), received[i]) << i;
  for (const UnitSummary& row : runs.Summary()) EXPECT_EQ(row.result, Result::kAborted);
  EXPECT_FALSE(runs.FlashBeingChanged());
}

TEST(UnitUpdates, AUnitWhosePortIsGoneFailsWithTheWindowsText) {
  Bench bench({Unit("1.10"), Unit("1.10")});
  auto targets = bench.Targets();
  bench.bus.RemoveOutputPort(bench.devices[0]->outPortId());
  UnitUpdates runs(bench.bus, targets, Bench::Images(), bench.clock);
  runs.Start(nullptr);
  runs.WaitAll();
  const auto rows = runs.Summary();
  EXPECT_EQ(rows[0].result, Result::kFailed);
  EXPECT_EQ(rows[0].failure, "Can't open MIDI Out device.");
  EXPECT_EQ(rows[1].result, Result::kUpdated);
  // Nothing reached the unit whose port was not the one found.
  EXPECT_TRUE(bench.devices[0]->received().empty());
}

// A listing: each unit's versions as it answers, in the order they answer; a silent unit is
// asked twice, not three times, and is not waited for by the others.
TEST(UnitUpdates, AListingTakesEachUnitAsItAnswersAndAsksASilentOneTwice) {
  Bench bench({Unit("1.10"), Unit("1.11")});
  bench.devices[0]->AddFault({emulator::Request::kIdentity, emulator::FaultType::kNoAnswer, 1000});
  UnitUpdates runs(bench.bus, bench.Targets(), nullptr, bench.clock);
  std::vector<size_t> order;
  runs.ReadVersions([&order](size_t slot) { order.push_back(slot); }, true);
  EXPECT_EQ(order, (std::vector<size_t>{1, 0}));
  EXPECT_TRUE(runs.silent(0));
  EXPECT_EQ(bench.devices[0]->received().size(), 2U);
  EXPECT_FALSE(runs.silent(1));
  EXPECT_EQ(runs.mainBefore(1), "1.11");
}

// A unit that does not answer its identity request while its versions are read is not asked
// again by the update: three identity requests in all, then the failure; the other unit is
// updated.
TEST(UnitUpdates, ASilentUnitIsAskedWhoItIsThreeTimesInAll) {
  Bench bench({Unit("1.10"), Unit("1.10")});
  bench.devices[0]->AddFault({emulator::Request::kIdentity, emulator::FaultType::kNoAnswer, 1000});
  UnitUpdates runs(bench.bus, bench.Targets(), Bench::Images(), bench.clock);
  runs.ReadVersions();
  EXPECT_EQ(runs.readFailure(0), "Time out error(1)");
  runs.Start(nullptr);
  runs.WaitAll();
  const auto rows = runs.Summary();
  EXPECT_EQ(rows[0].result, Result::kFailed);
  EXPECT_EQ(rows[0].failure, "Time out error(1)");
  EXPECT_EQ(rows[1].result, Result::kUpdated);
  EXPECT_EQ(bench.devices[0]->received().size(), 3U);
}

// A unit's lock is held from its versions' first byte through the question before writing to
// the end of the write: another updater cannot start on it in between.
TEST(UnitUpdates, TheLockIsHeldFromTheVersionsToTheEndOfTheWrite) {
  const PrivateMarkers markers;
  Bench bench({Unit("1.10")});
  auto runs =
      std::make_unique<UnitUpdates>(bench.bus, bench.Targets(), Bench::Images(), bench.clock);
  runs->LockUnits();
  runs->ReadVersions();
  ASSERT_EQ(runs->mainBefore(0), "1.10");
  platform::NamedMarker other;  // another updater, while the question is open
  EXPECT_EQ(other.Create(UnitLockName(1)), platform::NamedMarker::Claim::kAlreadyHeld);
  runs->Start(nullptr);
  runs->WaitAll();
  EXPECT_EQ(runs->Summary()[0].result, Result::kUpdated);
  EXPECT_EQ(other.Create(UnitLockName(1)), platform::NamedMarker::Claim::kAlreadyHeld);
  runs.reset();
  EXPECT_EQ(other.Create(UnitLockName(1)), platform::NamedMarker::Claim::kCreated);
}

// One updater at a time per unit: while one writes the units, another is refused for each and
// sends nothing; the window's Execute likewise; a lock left by a killed program is free again.
TEST(UnitUpdates, AUnitInUseByAnotherUpdaterIsRefusedAndSentNothing) {
  const PrivateMarkers markers;
  Bench bench({Unit("1.10"), Unit("1.10")});
  // Slow enough that both units are still being written when the others start.
  for (auto& device : bench.devices) device->SetLink({100000, std::chrono::milliseconds(1)});
  const auto targets = bench.Targets();
  // Declared before the updates, so that it outlives them.
  std::atomic<int> changing{0};
  Sink sink([&](size_t, const OperationEvent& event) {
    if (const auto* span = std::get_if<FlashSpan>(&event); span && span->changing) ++changing;
  });
  auto first = std::make_unique<UnitUpdates>(bench.bus, targets, Bench::Images(), bench.clock);
  first->LockUnits();
  first->Start(&sink);
  for (int i = 0; i < 1000 && changing.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(changing.load(), 2);

  UnitUpdates second(bench.bus, targets, Bench::Images(), bench.clock);
  second.LockUnits();
  second.ReadVersions();
  second.Start(nullptr);
  second.WaitAll();
  for (const UnitSummary& row : second.Summary()) {
    EXPECT_EQ(row.result, Result::kFailed);
    EXPECT_EQ(row.failure, "in use by another updater");
  }
  UnitObserver observer(targets[0].unit, targets[0].inKey, targets[0].outKey);
  {
    UpdateSession session(observer, bench.bus, bench.clock, FirmwareSource().AllowStandIns(true));
    session.controller.SetUnitLock(1, UnitLockName(1));
    session.Start();
    session.controller.StartUpdate(observer.ports());
    session.controller.WaitForWorker();
  }
  // The window's box says why, at length.
  ASSERT_TRUE(observer.ended());
  EXPECT_EQ(observer.ended()->refusal, Refusal::kUnitInUse);
  EXPECT_EQ(EndText(*observer.ended()),
            "The WQJ-5 of copy 1 is in use by another updater (a window or wqj5).\n\nWait until it "
            "has finished, then try again. Nothing was sent to the device.");

  first->WaitAll();
  // Each unit was written by the first updater alone, once.
  for (const UnitSummary& row : first->Summary()) EXPECT_EQ(row.result, Result::kUpdated);
  first.reset();  // its ports closed
  for (auto& device : bench.devices) {
    size_t identities = 0;
    size_t writes = 0;
    for (const auto& r : device->received()) {
      identities += r.bytes.size() > 4 && r.bytes[1] == 0x7E ? 1 : 0;
      writes += r.bytes.size() > 4 && r.bytes[1] == kMakerId && r.bytes[4] == kCmdWriteBlock;
    }
    EXPECT_EQ(identities, 1U);
    EXPECT_EQ(writes, 512U);
  }

  // Another program holds unit 2, and is killed: the unit is free again.
  Holder holder({UnitLockName(2)});
  ASSERT_EQ(holder.Line(), "held");
  {
    UnitUpdates refused(bench.bus, {targets[1]}, Bench::Images(), bench.clock);
    refused.LockUnits();
    refused.Start(nullptr);
    refused.WaitAll();
    EXPECT_EQ(refused.Summary()[0].failure, "in use by another updater");
  }
  holder.Kill();
  UnitUpdates freed(bench.bus, {targets[1]}, Bench::Images(), bench.clock);
  freed.LockUnits();
  freed.Start(nullptr);
  freed.WaitAll();
  EXPECT_EQ(freed.Summary()[0].result, Result::kUpdated) << freed.Summary()[0].failure;
}

// The lines of each form of output, for one unit's events in order.
}  // namespace
}  // namespace wqj5
