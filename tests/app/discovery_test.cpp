/*
 * Checks discovery in widening steps: matching two name lists against one given copy number,
 * sorting name lists into numbered units, and asking ports who they are when their names don't
 * settle it. The name-based steps run on plain string lists, and their results are indices into
 * those lists, inputs and outputs counted separately. The identity tests put emulated devices on a
 * virtual bus, take the port lists once the ports are registered, and then read what each emulator
 * received, which shows whom the search addressed as well as what it concluded.
 */
#include "app/shared/units/discovery.h"

#include <gtest/gtest.h>

#include "app/shared/units/instance_numbering.h"
#include "app/shared/units/unit_by_identity.h"
#include "emulator/device_emulator.h"
#include "platform/midi/device_port_names.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

namespace wqj5 {
namespace {

using Names = std::vector<std::string>;
using Outcome = DiscoveryResult::Outcome;

// Carries both the direction text and the product text that EffectivePatterns(1) gives for an
// output, so it counts as a port of copy 1. Copy 2 needs "MIDIOUT2 (2)", which is not in it.
const std::string kOut = "MIDIOUT2 (TAVO WQJ-5)";
const std::string kIn = "MIDIIN2 (TAVO WQJ-5)";

// One row of the matching table. The selections are zero-based positions in the row's own out and
// in lists, and -1 means nothing is selected, which goes with every outcome but kFound.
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
  // The outcome follows from the number of matches on each side: one and one is found, two and two
  // is multiple, and unequal counts are none. The entry that satisfies both pairs shows why
  // matches differ from ports: that single output counts as 2 against 1 input, so the row expects
  // kNone.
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
    // Inputs go first here, while the table's rows list outputs first. Both arguments have the
    // same type, so a swap would compile and fail only in the results.
    const DiscoveryResult r = MatchDevicePorts(c.in, c.out, c.instance);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(r.outSelection, c.outSelection) << c.name;
    EXPECT_EQ(r.inSelection, c.inSelection) << c.name;
    // Takes the sizes of the whole lists, not the number of matches. One unrelated output with no
    // input disables the buttons, while one output with one input does not when the device was
    // found.
    EXPECT_EQ(PortPresenceDisablesButtons(c.in.size(), c.out.size(), r.outcome == Outcome::kFound),
              c.presenceDisables)
        << c.name;
  }
}

TEST(Discovery, DeviceTextsAndPatterns) {
  // The unrelated output "x" must not change the text. The strings are compared whole, including
  // the space before each line break.
  EXPECT_EQ(MatchDevicePorts({kIn}, {kOut, "x"}, 1).deviceText,
            "Device found. \nReady for update.");
  EXPECT_EQ(MatchDevicePorts({kIn, kIn}, {kOut, kOut}, 1).deviceText,
            "Multiple devices found. \nConnect only one device.");
  EXPECT_EQ(MatchDevicePorts({}, {}, 1).deviceText, "No device found.");
  // The order is input text, output text, then the product text once for each direction.
  EXPECT_EQ(EffectivePatterns(1),
            (std::array<std::string, 4>{"MIDIIN2", "MIDIOUT2", "TAVO WQJ-5", "TAVO WQJ-5"}));
  // From copy 2 on, the number goes onto all four patterns, because a port name repeats it after
  // both the direction and the product. Copy 1 has no suffix.
  EXPECT_EQ(EffectivePatterns(3), (std::array<std::string, 4>{"MIDIIN2 (3)", "MIDIOUT2 (3)",
                                                              "TAVO WQJ-5 (3)", "TAVO WQJ-5 (3)"}));
  EXPECT_EQ(InstanceName(1), "TAVO WQJ-5 System v1.20 Updater");
  EXPECT_EQ(InstanceName(5), "TAVO WQJ-5 System v1.20 Updater (5)");
}

TEST(FindUnits, GivesEachUnitTheCopyNumberItsNamesCarry) {
  // Hides the Case of the enclosing namespace within this test, since these rows expect a list of
  // units instead of one outcome.
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> out;
    std::vector<std::string> units;  // "copy in out"
    // One line for each copy whose ports do not make exactly one input and one output. Such a copy
    // yields no unit: two inputs and two outputs of one name give a problem, not two guessed
    // pairs.
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"none", {"Midi Through Port-0"}, {"Midi Through Port-0"}, {}, {}},
      {"one unit",
       {"Midi Through Port-0", "MIDIIN2 (TAVO WQJ-5)"},
       {"Midi Through Port-0", "MIDIOUT2 (TAVO WQJ-5)"},
       {"1 1 1"},
       {}},
      // Copy 1's patterns are in every copy's names: each port goes to its highest copy.
      {"three units, out of order",
       {"MIDIIN2 (3) (TAVO WQJ-5 (3))", "MIDIIN2 (TAVO WQJ-5)", "MIDIIN2 (2) (TAVO WQJ-5 (2))"},
       {"MIDIOUT2 (2) (TAVO WQJ-5 (2))", "MIDIOUT2 (TAVO WQJ-5)", "MIDIOUT2 (3) (TAVO WQJ-5 (3))"},
       {"1 1 1", "2 2 0", "3 0 2"},
       {}},
      {"copy 12 is not copy 1 or 2",
       {"MIDIIN2 (12) (TAVO WQJ-5 (12))"},
       {"MIDIOUT2 (12) (TAVO WQJ-5 (12))"},
       {"12 0 0"},
       {}},
      {"two units of one name",
       {"MIDIIN2 (TAVO WQJ-5)", "MIDIIN2 (TAVO WQJ-5)"},
       {"MIDIOUT2 (TAVO WQJ-5)", "MIDIOUT2 (TAVO WQJ-5)"},
       {},
       {"copy 1: 2 input ports and 2 output ports"}},
      {"an input without its output",
       {"MIDIIN2 (4) (TAVO WQJ-5 (4))"},
       {},
       {},
       {"copy 4: 1 input port and 0 output ports"}},
  };
  for (const Case& c : cases) {
    // In the row with three units, "2 2 0" means that copy 2 has its input at position 2 and its
    // output at position 0. The two sides are paired by number, not by position.
    const UnitSearch search = FindUnits(c.in, c.out);
    std::vector<std::string> units;
    for (const FoundUnit& u : search.units) {
      units.push_back(std::to_string(u.copy) + " " + std::to_string(u.inIndex) + " " +
                      std::to_string(u.outIndex));
      // Ties each reported name to its index, so a unit cannot carry the right name with the
      // position of another port.
      EXPECT_EQ(u.inName, c.in[static_cast<size_t>(u.inIndex)]) << c.name;
      EXPECT_EQ(u.outName, c.out[static_cast<size_t>(u.outIndex)]) << c.name;
    }
    // Compares the order too: units come by rising copy number, whatever the order of the ports.
    EXPECT_EQ(units, c.units) << c.name;
    EXPECT_EQ(search.problems, c.problems) << c.name;
  }
}

// The names the emulated device, the demo and the Wine driver give each copy are the ones
// discovery takes for that copy, all of them plugged in at once.
TEST(FindUnits, TakesTheEmulatedCopiesNamesForTheirCopies) {
  Names in;
  Names out;
  // Counts down so that the lists arrive in reverse and the rising order checked below has to come
  // from FindUnits.
  for (int copy = MAX_INSTANCES; copy >= 1; --copy) {
    in.push_back(platform::DevicePortNamesOfCopy(copy).listedToHost());
    out.push_back(platform::DevicePortNamesOfCopy(copy).listedFromHost());
  }
  const UnitSearch search = FindUnits(in, out);
  // Stops the test on a wrong count, because the loop below indexes the units directly.
  ASSERT_EQ(search.units.size(), static_cast<size_t>(MAX_INSTANCES));
  EXPECT_TRUE(search.problems.empty());
  for (int copy = 1; copy <= MAX_INSTANCES; ++copy) {
    // Copy numbers start at 1 and positions at 0, so copy 1 is expected at position 0.
    const FoundUnit& unit = search.units[static_cast<size_t>(copy - 1)];
    EXPECT_EQ(unit.copy, copy);
    EXPECT_EQ(unit.inName, platform::DevicePortNamesOfCopy(copy).listedToHost());
    EXPECT_EQ(unit.outName, platform::DevicePortNamesOfCopy(copy).listedFromHost());
  }
}

}  // namespace
}  // namespace wqj5

namespace wqj5 {
namespace {

// Pairs whose names begin alike are asked first: each unit's own pair before any mixed one.
TEST(UnitsByIdentity, AsksThePairsWhoseNamesAgreeFirst) {
  const std::vector<std::string> ins = {"Midi Through", "WQJ-5 B In", "WQJ-5 A In"};
  const std::vector<std::string> outs = {"WQJ-5 A Out", "WQJ-5 B Out"};
  // The last two arguments are the positions still open to pairing, which leaves out "Midi
  // Through" at input 0. Two inputs and two outputs give four pairs.
  const auto order = CandidateOrder(ins, outs, {1, 2}, {0, 1});
  ASSERT_EQ(order.size(), 4U);
  // Each pair is input position, then output position. "WQJ-5 B In" and "WQJ-5 B Out" share their
  // first 8 characters, a mixed pair only 6. Both matching pairs share 8, and the one with the
  // lower input position is expected first.
  EXPECT_EQ(order[0], (std::pair<size_t, size_t>{1, 1}));
  EXPECT_EQ(order[1], (std::pair<size_t, size_t>{2, 0}));
}

// Where no unit carries the device's names, pairs under other names that answer the identity
// request as a WQJ-5 are units, numbered in the order found, and get that request and nothing
// else; a silent pair and another model are no units. Beside a unit found by name, the ports
// under other names are asked nothing.
TEST(UnitsByIdentity, AddsThePairsThatAnswerAsAUnitWhereTheNamesFindNone) {
  for (const bool classicUnit : {false, true}) {
    SCOPED_TRACE(classicUnit ? "beside a unit under the classic names" : "alone");
    const platform::Clock clock = platform::Clock::ScaledDown(100);
    // Declared before the emulators that are given a reference to it, so it is destroyed after
    // them.
    platform::VirtualMidiBus bus;
    std::unique_ptr<emulator::DeviceEmulator> classic;
    if (classicUnit)
      classic = std::make_unique<emulator::DeviceEmulator>(bus, emulator::Options{}, clock);
    // Builds a device under a name of the test's choosing. The returned pointer must be kept for
    // as long as the device has to answer.
    const auto named = [&](const std::string& prefix, uint8_t model) {
      emulator::Options options;
      options.inPortName = prefix + " In";
      options.outPortName = prefix + " Out";
      options.model = model;
      return std::make_unique<emulator::DeviceEmulator>(bus, options, clock);
    };
    // Models 0x6C and 0x6B both count as a WQJ-5 in the checks below, while 0x10 does not,
    // although its port names begin the same way.
    const auto a = named("WQJ-5 A", 0x6C);
    const auto b = named("WQJ-5 B", 0x6B);
    const auto other = named("WQJ-5 X", 0x10);
    // Ports with no emulator behind them: a request sent here gets no answer, and the search must
    // still go on to finish.
    bus.AddInputPort("WQJ-5 Silent In");
    bus.AddOutputPort("WQJ-5 Silent Out");
    // Both searches work on these same two lists, so the indices found by name still fit when
    // units are added by identity.
    const auto inputs = bus.Inputs();
    const auto outputs = bus.Outputs();
    UnitSearch search = FindUnits(PortNames(inputs), PortNames(outputs));
    // Extends the result of the name search in place, so FindUnits must have run first.
    AddUnitsByIdentity(search, inputs, outputs, bus, clock);
    if (classicUnit) {
      ASSERT_EQ(search.units.size(), 1U);
      EXPECT_FALSE(search.units[0].byIdentity);
      for (const auto* device : {a.get(), b.get(), other.get()})
        EXPECT_TRUE(device->received().empty());
      continue;
    }
    ASSERT_EQ(search.units.size(), 2U);
    EXPECT_EQ(search.units[0].copy, 1);
    EXPECT_EQ(search.units[0].inName, "WQJ-5 A In");
    EXPECT_EQ(search.units[0].outName, "WQJ-5 A Out");
    EXPECT_TRUE(search.units[0].byIdentity);
    EXPECT_EQ(search.units[1].copy, 2);
    EXPECT_EQ(search.units[1].inName, "WQJ-5 B In");
    // The other model is included: it had to be asked before it could be ruled out.
    for (const auto* device : {a.get(), b.get(), other.get()}) {
      ASSERT_FALSE(device->received().empty());
      // In a MIDI system exclusive message, byte 1 follows the start byte, and 0x7E there marks
      // the universal non-real-time group, to which the identity request belongs.
      for (const auto& r : device->received()) EXPECT_EQ(r.bytes[1], 0x7E) << "not the identity";
    }
  }
}

// A pair the owner chose, under names that carry nothing of the unit's: asked the identity
// request and nothing else, the unit only when it answers as a WQJ-5, and only while both its
// ports are listed.
TEST(UnitsByIdentity, APairTheOwnerChoseIsTheUnitOnlyWhenItAnswersAndWhileItIsListed) {
  struct Row {
    const char* name;
    int model;  // the device behind the pair; 0 for none
    IdentityAnswer answer;
  };
  const Row rows[] = {
      {"a WQJ-5", 0x6C, IdentityAnswer::kUnit},
      {"another model", 0x10, IdentityAnswer::kOther},
      {"nothing behind it", 0, IdentityAnswer::kSilent},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const platform::Clock clock = platform::Clock::ScaledDown(100);
    platform::VirtualMidiBus bus;
    // Added before the pair under test, so that the chosen ports are the last in their lists,
    // where the key lookup below takes them.
    bus.AddInputPort("Midi Through Port-0");
    bus.AddOutputPort("Midi Through Port-0");
    std::unique_ptr<emulator::DeviceEmulator> device;
    uint32_t inId = 0;
    uint32_t outId = 0;
    if (r.model != 0) {
      emulator::Options options;
      options.inPortName = "TAVO USB Audio Port 2";
      options.outPortName = "TAVO USB Audio Port 2";
      options.model = static_cast<uint8_t>(r.model);
      device = std::make_unique<emulator::DeviceEmulator>(bus, options, clock);
      inId = device->inPortId();
      outId = device->outPortId();
    } else {
      inId = bus.AddInputPort("TAVO USB Audio Port 2");
      outId = bus.AddOutputPort("TAVO USB Audio Port 2");
    }
    UnitByIdentity layer(bus, nullptr, clock);
    // These names offer no pair worth asking on its own, so the unit can only come from the
    // owner's choice.
    EXPECT_TRUE(layer.CandidatePairs().empty());
    EXPECT_FALSE(layer.UnitListed());
    // Returns the key by value, since the list passed in is a temporary that is gone after the
    // call.
    const auto key = [](const std::vector<platform::MidiPort>& ports) { return ports.back().key; };
    EXPECT_EQ(layer.AskChosenPair(key(bus.Inputs()), key(bus.Outputs())), r.answer);
    EXPECT_EQ(layer.UnitListed(), r.answer == IdentityAnswer::kUnit);
    if (device) {
      ASSERT_FALSE(device->received().empty());
      for (const auto& m : device->received()) EXPECT_EQ(m.bytes[1], 0x7E) << "not the identity";
    }
    // Only the row with a WQJ-5 goes on, so device is not null from here.
    if (r.answer != IdentityAnswer::kUnit) continue;
    // A later discovery keeps it without asking again, until a port of it leaves the list.
    const size_t asked = device->received().size();
    EXPECT_EQ(layer.AskCandidates(), IdentityAnswer::kUnit);
    EXPECT_EQ(device->received().size(), asked);
    // The order matters: discovery runs while the output is missing and drops the pair. Putting
    // the port back afterwards does not make it the unit again.
    bus.RemoveOutputPort(outId);
    EXPECT_EQ(layer.AskCandidates(), IdentityAnswer::kSilent);
    bus.RestoreOutputPort(outId);
    EXPECT_FALSE(layer.UnitListed());
    (void)inId;
  }
}

}  // namespace
}  // namespace wqj5
