#include "engine/whole_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace wqj5 {
namespace {

using emulator::Fault;
using emulator::FaultType;
using emulator::Request;
using testing_support::EngineRig;
using testing_support::FakeWindow;

// The whole operation's counts, in the order the window heard them.
std::vector<int> WholeCounts(const FakeWindow& window) {
  std::vector<int> counts;
  for (const std::string& e : window.events())
    if (e.rfind("whole ", 0) == 0) counts.push_back(std::stoi(e.substr(6)));
  return counts;
}

// Each operation's whole count starts at 0, never goes back, and reaches 1000 exactly when the
// operation succeeded.
TEST(WholeProgress, RisesFromNothingToTheWholeOnlyWhenTheOperationSucceeds) {
  struct Case {
    std::string name;
    std::vector<Fault> faults;
    bool readBack;
    enum { kUpdate, kVerify, kVersionCheck } operation;
    bool succeeds;
  };
  const Case cases[] = {
      {"an update", {}, false, Case::kUpdate, true},
      {"an update that reads back", {}, true, Case::kUpdate, true},
      {"a version check", {}, false, Case::kVersionCheck, true},
      {"a verify after the update", {}, false, Case::kVerify, true},
      {"an update whose unit goes silent in the blocks",
       {{Request::kWrite, FaultType::kNoAnswer, 1000, 200}},
       false,
       Case::kUpdate,
       false},
      {"an update refused at its begin",
       {{Request::kBeginUpdate, FaultType::kBadStatus, 1}},
       false,
       Case::kUpdate,
       false},
  };
  for (const Case& c : cases) {
    EngineRig rig;
    if (c.operation == Case::kVerify) rig.Update();
    const size_t before = WholeCounts(rig.window).size();
    for (const Fault& f : c.faults) rig.device.AddFault(f);
    rig.controller.SetReadBackBeforeFinish(c.readBack);
    switch (c.operation) {
      case Case::kUpdate:
        rig.Update();
        break;
      case Case::kVerify:
        rig.controller.StartVerify(rig.window.ports());
        rig.controller.WaitForWorker();
        break;
      case Case::kVersionCheck:
        rig.VersionCheck();
        break;
    }
    const std::vector<int> all = WholeCounts(rig.window);
    const std::vector<int> counts(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_FALSE(counts.empty()) << c.name;
    EXPECT_EQ(counts.front(), 0) << c.name;
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]) << c.name;
    EXPECT_EQ(counts.back() == WholeProgressObserver::kTotal, c.succeeds)
        << c.name << ": ends at " << counts.back();
    if (c.operation == Case::kUpdate && c.succeeds) {
      // The write's blocks move it in small steps, not at the step's end.
      EXPECT_GT(counts.size(), 100U) << c.name;
    }
  }
}

// A click refused while an update runs (the refusal comes from the window's thread) leaves the
// update's count going.
TEST(WholeProgress, ARefusalMeanwhileLeavesTheCountGoing) {
  EngineRig rig;
  rig.controller.StartUpdate(rig.window.ports());
  rig.controller.StartVersionCheck(rig.window.ports());  // refused: In Progress.
  rig.controller.WaitForWorker();
  ASSERT_EQ(rig.window.boxes().size(), 1U);
  EXPECT_EQ(rig.window.boxes()[0].text, "In Progress.");
  const std::vector<int> counts = WholeCounts(rig.window);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), WholeProgressObserver::kTotal);
}

}  // namespace
}  // namespace wqj5
