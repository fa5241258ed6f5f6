#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/discovery.h"

namespace wqj5 {
namespace {

using platform::MidiPort;

std::vector<MidiPort> Ports(const std::vector<std::string>& names) {
  std::vector<MidiPort> ports;
  ports.reserve(names.size());
  for (const auto& name : names) ports.push_back({name, "key:" + name});
  return ports;
}

TEST(FindUnits, GivesEachUnitTheCopyNumberItsNamesCarry) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> out;
    std::vector<std::string> units;  // "copy in out"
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
    const UnitSearch search = FindUnits(c.in, c.out);
    std::vector<std::string> units;
    for (const FoundUnit& u : search.units) {
      units.push_back(std::to_string(u.copy) + " " + std::to_string(u.inIndex) + " " +
                      std::to_string(u.outIndex));
      EXPECT_EQ(u.inName, c.in[static_cast<size_t>(u.inIndex)]) << c.name;
      EXPECT_EQ(u.outName, c.out[static_cast<size_t>(u.outIndex)]) << c.name;
    }
    EXPECT_EQ(units, c.units) << c.name;
    EXPECT_EQ(search.problems, c.problems) << c.name;
  }
}

TEST(CommandLine, TakesACommandOrHelpOrVersion) {
  using Action = CliCommand::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {{"list"}, Action::kList, "list", ""},
      {{"list", "--help"}, Action::kHelp, "list", ""},
      {{"--help"}, Action::kHelp, "", ""},
      {{"-h"}, Action::kHelp, "", ""},
      {{"--version"}, Action::kVersion, "", ""},
      {{}, Action::kUsageError, "", "no command given"},
      {{"flash"}, Action::kUsageError, "", "unknown command 'flash'"},
      {{"--bogus"}, Action::kUsageError, "", "unknown command '--bogus'"},
      {{"list", "now"}, Action::kUsageError, "list", "'list' takes no argument 'now'"},
      {{"--version", "list"}, Action::kUsageError, "", "--version takes nothing after it"},
  };
  for (const Case& c : cases) {
    const CliCommand parsed = ParseCommandLine(c.args);
    const std::string line = testing::PrintToString(c.args);
    EXPECT_EQ(parsed.action, c.action) << line;
    EXPECT_EQ(parsed.command, c.command) << line;
    if (c.action == Action::kUsageError) {
      EXPECT_EQ(parsed.error, c.error) << line;
    }
  }
}

TEST(CommandLine, ListSaysWhatToDoAboutAServiceThatCannotBeUsed) {
  struct Case {
    platform::MidiServices services;
    std::string lines;
  };
  const Case cases[] = {
      {{true, true, "audio", true}, "  ALSA sequencer: available\n  JACK: a server is running\n"},
      {{true, false, "audio", false},
       "  ALSA sequencer: /dev/snd/seq is not accessible to this user; members of the group "
       "'audio' may use it (add yourself with 'sudo usermod -aG audio $USER', then log in "
       "again)\n  JACK: no server is running\n"},
      {{false, false, "", false},
       "  ALSA sequencer: not present (/dev/snd/seq is missing; the kernel module snd-seq "
       "provides it)\n  JACK: no server is running\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ListReport(c.services, {}, {}),
              "MIDI services:\n" + c.lines +
                  "Input ports:\n  none\nOutput ports:\n  none\nUnits:\n  none found\n");
}

TEST(CommandLine, ListShowsThePortsAndTheUnits) {
  const std::string report =
      ListReport({true, true, "audio", false},
                 Ports({"Midi Through Port-0", "MIDIIN2 (TAVO WQJ-5)",
                        "MIDIIN2 (2) (TAVO WQJ-5 (2))", "MIDIIN2 (5) (TAVO WQJ-5 (5))"}),
                 Ports({"MIDIOUT2 (2) (TAVO WQJ-5 (2))", "MIDIOUT2 (TAVO WQJ-5)"}));
  EXPECT_EQ(report,
            "MIDI services:\n  ALSA sequencer: available\n  JACK: no server is running\n"
            "Input ports:\n  0: Midi Through Port-0\n  1: MIDIIN2 (TAVO WQJ-5)\n"
            "  2: MIDIIN2 (2) (TAVO WQJ-5 (2))\n  3: MIDIIN2 (5) (TAVO WQJ-5 (5))\n"
            "Output ports:\n  0: MIDIOUT2 (2) (TAVO WQJ-5 (2))\n  1: MIDIOUT2 (TAVO WQJ-5)\n"
            "Units:\n"
            "  unit 1: input 1 (MIDIIN2 (TAVO WQJ-5)), output 1 (MIDIOUT2 (TAVO WQJ-5))\n"
            "  unit 2: input 2 (MIDIIN2 (2) (TAVO WQJ-5 (2))), output 0 (MIDIOUT2 (2) (TAVO "
            "WQJ-5 (2)))\n"
            "  copy 5: 1 input port and 0 output ports: not one unit; connect its units one at "
            "a time\n");
}

}  // namespace
}  // namespace wqj5
