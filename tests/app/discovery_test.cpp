#include "app/discovery.h"

#include <gtest/gtest.h>

namespace wqj5 {
namespace {

using Names = std::vector<std::string>;
using Outcome = DiscoveryResult::Outcome;

const std::string kOut = "MIDIOUT2 (TAVO WQJ-5)";
const std::string kIn = "MIDIIN2 (TAVO WQJ-5)";

struct Case {
  std::string name;
  Names out;
  Names in;
  int instance;
  Outcome outcome;
  int outSelection;
  int inSelection;
  bool presenceDisables;
};

TEST(Discovery, MatchesPortNamesAsTheTableSays) {
  const Case cases[] = {
      {"no ports", {}, {}, 1, Outcome::kNone, -1, -1, true},
      {"one output of any name, no input", {"Synth"}, {}, 1, Outcome::kNone, -1, -1, true},
      {"no output, some input", {}, {"Keyboard"}, 1, Outcome::kNone, -1, -1, false},
      {"the device among others",
       {"Synth", kOut, "Other"},
       {"Keyboard", kIn},
       1,
       Outcome::kFound,
       1,
       1,
       false},
      // Found: the buttons stay usable although the device's output is the only one.
      {"the device as the only output", {kOut}, {kIn}, 1, Outcome::kFound, 0, 0, false},
      {"two devices", {kOut, "Synth", kOut}, {kIn, kIn}, 1, Outcome::kMultiple, -1, -1, false},
      {"one output, two inputs", {kOut, "Synth"}, {kIn, kIn}, 1, Outcome::kNone, -1, -1, false},
      {"two outputs, one input", {kOut, kOut}, {kIn}, 1, Outcome::kNone, -1, -1, false},
      {"one output, no matching input",
       {kOut, "Synth"},
       {"Keyboard"},
       1,
       Outcome::kNone,
       -1,
       -1,
       false},
      {"other letter case",
       {"midiout2 (tavo wqj-5)", "Synth"},
       {"midiin2 (tavo wqj-5)"},
       1,
       Outcome::kNone,
       -1,
       -1,
       false},
      {"an output named like an input counts",
       {"Synth", "MIDIIN2 (TAVO WQJ-5)"},
       {kIn},
       1,
       Outcome::kFound,
       1,
       0,
       false},
      {"an entry that satisfies both pairs counts twice",
       {"MIDIIN2 MIDIOUT2 TAVO WQJ-5", "Synth"},
       {kIn},
       1,
       Outcome::kNone,
       -1,
       -1,
       false},
      {"copy 2 ignores plain names", {kOut, "Synth"}, {kIn}, 2, Outcome::kNone, -1, -1, false},
      {"copy 2 finds its own ports",
       {"Synth", "MIDIOUT2 (2) (TAVO WQJ-5 (2))", kOut},
       {kIn, "MIDIIN2 (2) (TAVO WQJ-5 (2))"},
       2,
       Outcome::kFound,
       1,
       1,
       false},
  };
  for (const Case& c : cases) {
    const DiscoveryResult r = MatchDevicePorts(c.out, c.in, c.instance);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(r.outSelection, c.outSelection) << c.name;
    EXPECT_EQ(r.inSelection, c.inSelection) << c.name;
    EXPECT_EQ(PortPresenceDisablesButtons(c.out.size(), c.in.size(), r.outcome == Outcome::kFound),
              c.presenceDisables)
        << c.name;
  }
}

TEST(Discovery, DeviceTextsAndPatterns) {
  EXPECT_EQ(MatchDevicePorts({kOut, "x"}, {kIn}, 1).deviceText,
            "Device found. \r\nReady for update.");
  EXPECT_EQ(MatchDevicePorts({kOut, kOut}, {kIn, kIn}, 1).deviceText,
            "Multiple devices found. \r\nConnect only one device.");
  EXPECT_EQ(MatchDevicePorts({}, {}, 1).deviceText, "No device found.");
  EXPECT_EQ(EffectivePatterns(1),
            (std::array<std::string, 4>{"MIDIIN2", "MIDIOUT2", "TAVO WQJ-5", "TAVO WQJ-5"}));
  EXPECT_EQ(EffectivePatterns(3), (std::array<std::string, 4>{"MIDIIN2 (3)", "MIDIOUT2 (3)",
                                                              "TAVO WQJ-5 (3)", "TAVO WQJ-5 (3)"}));
  EXPECT_EQ(InstanceName(1), "TAVO WQJ-5 System v1.20 Updater");
  EXPECT_EQ(InstanceName(5), "TAVO WQJ-5 System v1.20 Updater (5)");
}

}  // namespace
}  // namespace wqj5
