/*
 * Pins down how the command-line program reads its arguments, picks a unit and words its reports.
 * Arguments go through ParseCommandLine and the parsed fields are compared; port lists go through
 * PortNames and FindUnits into ListReport, so a listing test covers the search and the report
 * together. Many expectations compare whole strings, so a change of wording, spacing or a final
 * newline in a report has to be made here too. The tests share no state and run in any order. Some
 * expected words depend on the system, which platform::WindowsFolders() tells at run time.
 */
#include "app/cli/command_line.h"

#include <gtest/gtest.h>

#include "app/cli/cli_reports.h"
#include "app/cli/update_console.h"
#include "app/shared/text/text_escaping.h"
#include "app/shared/units/discovery.h"
#include "app/window/updater_options.h"
#include "platform/process/process_environment.h"

namespace wqj5 {
namespace {

using platform::MidiPort;

// The second field is derived from the name ("A" gives "key:A"), so equal names give equal second
// fields. The third one, which the cut-names case further down fills in, is left out here.
std::vector<MidiPort> Ports(const std::vector<std::string>& names) {
  std::vector<MidiPort> ports;
  ports.reserve(names.size());
  for (const auto& name : names) ports.push_back({name, "key:" + name});
  return ports;
}

// Each row is one complete command line, parsed on its own. A new option or command needs rows for
// the accepted form, the missing value and the commands that refuse it.
TEST(CommandLine, TakesACommandOrHelpOrVersion) {
  using Action = CliCommand::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    // Expected even on a usage error: {"versions", "--unit"} still reports "versions". It is empty
    // when no valid command was reached, and also for every --trace error, so {"list", "--trace"}
    // expects "" although "list" came first.
    std::string command;
    // Compared only in rows whose action is kUsageError; a text given in any other row would not
    // be checked.
    std::string error;
  };
  // The --unit rows sit on the edges of 1 to 20: 20 passes, while 0, 21 and -1 are refused.
  // 999999999999 does not fit in 32 bits, so it must be refused as typed and not wrapped into some
  // other number. Each refusal quotes the argument just as it was given.
  const Case cases[] = {
      {{"list"}, Action::kList, "list", ""},
      {{"list", "--help"}, Action::kHelp, "list", ""},
      {{"--help"}, Action::kHelp, "", ""},
      {{"-h"}, Action::kHelp, "", ""},
      {{"--version"}, Action::kVersion, "", ""},
      {{}, Action::kUsageError, "", "no command given"},
      {{"flash"}, Action::kUsageError, "", "unknown command 'flash'"},
      {{"--bogus"}, Action::kUsageError, "", "unknown option '--bogus'"},
      // As other tools take them: "help COMMAND", a near miss named, options before the command.
      {{"help"}, Action::kHelp, "", ""},
      {{"help", "update"}, Action::kHelp, "update", ""},
      {{"help", "updat"},
       Action::kUsageError,
       "",
       "unknown command 'updat'; did you mean 'update'?"},
      {{"help", "list", "now"}, Action::kUsageError, "", "'help' takes no argument 'now'"},
      {{"updat"}, Action::kUsageError, "", "unknown command 'updat'; did you mean 'update'?"},
      {{"version"}, Action::kUsageError, "", "unknown command 'version'; did you mean 'versions'?"},
      {{"hist"}, Action::kUsageError, "", "unknown command 'hist'; did you mean 'history'?"},
      {{"--unit", "1", "versions"}, Action::kVersions, "versions", ""},
      {{"--ports", "In 1", "Out 1", "--json", "verify"}, Action::kVerify, "verify", ""},
      {{"--yes", "--firmware=/f", "update", "--all"}, Action::kUpdate, "update", ""},
      {{"--yes", "list"}, Action::kUsageError, "list", "'list' takes no argument '--yes'"},
      {{"report", "/a", "/b"}, Action::kUsageError, "report", "'report' takes no argument '/b'"},
      {{"list", "now"}, Action::kUsageError, "list", "'list' takes no argument 'now'"},
      {{"report", "--json"}, Action::kUsageError, "report", "'report' takes no argument '--json'"},
      // An option no command knows is unknown, not one this command does not take.
      {{"update", "--bogus"}, Action::kUsageError, "update", "unknown option '--bogus'"},
      {{"versions"}, Action::kVersions, "versions", ""},
      {{"versions", "--help"}, Action::kHelp, "versions", ""},
      {{"versions", "--unit", "20", "--json"}, Action::kVersions, "versions", ""},
      {{"versions", "--unit=3"}, Action::kVersions, "versions", ""},
      {{"versions", "--unit"}, Action::kUsageError, "versions", "--unit needs a copy number"},
      {{"versions", "--unit", "21"},
       Action::kUsageError,
       "versions",
       "--unit takes a copy number from 1 to 20, not '21'"},
      {{"versions", "--unit=0"},
       Action::kUsageError,
       "versions",
       "--unit takes a copy number from 1 to 20, not '0'"},
      {{"versions", "--unit", "-1"},
       Action::kUsageError,
       "versions",
       "--unit takes a copy number from 1 to 20, not '-1'"},
      {{"versions", "--unit", "999999999999"},
       Action::kUsageError,
       "versions",
       "--unit takes a copy number from 1 to 20, not '999999999999'"},
      {{"--version", "list"}, Action::kUsageError, "", "--version takes nothing after it"},
      {{"update"}, Action::kUpdate, "update", ""},
      {{"update", "--help"}, Action::kHelp, "update", ""},
      {{"update", "--all", "--unit", "2"},
       Action::kUsageError,
       "update",
       "--unit and --all cannot go together"},
      {{"update", "--firmware"}, Action::kUsageError, "update", "--firmware needs a folder"},
      {{"update", "--firmware="}, Action::kUsageError, "update", "--firmware needs a folder"},
      {{"versions", "--yes"},
       Action::kUsageError,
       "versions",
       "'versions' takes no argument '--yes'"},
      {{"list", "--all"}, Action::kUsageError, "list", "'list' takes no argument '--all'"},
      {{"--trace", "/t", "list"}, Action::kList, "list", ""},
      {{"list", "--trace=/t", "--trace-full"}, Action::kList, "list", ""},
      {{"list", "--trace"}, Action::kUsageError, "", "--trace needs a file"},
      {{"--trace="}, Action::kUsageError, "", "--trace needs a file"},
      {{"--trace", "/t"}, Action::kUsageError, "", "no command given"},
      {{"verify", "--all", "--firmware=/f", "--json"}, Action::kVerify, "verify", ""},
      {{"verify", "--yes"}, Action::kUsageError, "verify", "'verify' takes no argument '--yes'"},
      {{"verify", "--verify"},
       Action::kUsageError,
       "verify",
       "'verify' takes no argument '--verify'"},
      {{"update", "--verify"}, Action::kUpdate, "update", ""},
      {{"verify", "--allow-older"},
       Action::kUsageError,
       "verify",
       "'verify' takes no argument '--allow-older'"},
      // A switch takes no value, and a command is given once.
      {{"update", "--json=false"},
       Action::kUsageError,
       "update",
       "'update' takes no argument '--json=false'"},
      {{"list", "list"}, Action::kUsageError, "list", "'list' takes no argument 'list'"},
      {{"flash", "list"}, Action::kUsageError, "", "unknown command 'flash'"},
      {{"verify", "--ports", "In 1", "Out 1"}, Action::kVerify, "verify", ""},
      {{"versions", "--ports", "In 1"},
       Action::kUsageError,
       "versions",
       "--ports needs the input port's name and the output port's name"},
      {{"update", "--ports", "", "Out"},
       Action::kUsageError,
       "update",
       "--ports needs the input port's name and the output port's name"},
      {{"update", "--ports", "In", "Out", "More"},
       Action::kUsageError,
       "update",
       "'update' takes no argument 'More'"},
      {{"update", "--ports", "In", "Out", "--unit", "2"},
       Action::kUsageError,
       "update",
       "--unit and --ports cannot go together"},
      {{"verify", "--all", "--ports", "In", "Out"},
       Action::kUsageError,
       "verify",
       "--all and --ports cannot go together"},
      {{"list", "--ports", "In", "Out"},
       Action::kUsageError,
       "list",
       "'list' takes no argument '--ports'"},
  };
  for (const Case& c : cases) {
    const CliCommand parsed = ParseCommandLine(c.args);
    // The rows have no names, so the printed arguments identify the failing one.
    const std::string line = testing::PrintToString(c.args);
    // EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it.
    EXPECT_EQ(parsed.action, c.action) << line;
    EXPECT_EQ(parsed.command, c.command) << line;
    if (c.action == Action::kUsageError) {
      EXPECT_EQ(parsed.error, c.error) << line;
    }
  }
}

// Two parses cover both spellings of a value, "--firmware /f" and "--firmware=/g". Each also
// checks that switches which were not given stay false, so a switch that sets a neighbour's field
// is noticed.
TEST(CommandLine, UpdateTakesItsUnitsImagesAndForm) {
  const CliCommand c =
      ParseCommandLine({"update", "--all", "--yes", "--firmware", "/f", "--json",
                        "--allow-stand-in-images", "--allow-older", "--trace", "/t/x"});
  EXPECT_TRUE(c.all && c.yes && c.json && c.allowStandIns && c.allowOlder);
  EXPECT_EQ(c.firmwareFolder, "/f");
  EXPECT_EQ(c.trace, "/t/x");
  EXPECT_FALSE(c.traceFull);
  const CliCommand d = ParseCommandLine({"update", "--unit=4", "--firmware=/g", "--trace-full"});
  EXPECT_EQ(d.unit, 4);
  EXPECT_FALSE(d.all || d.yes || d.json || d.allowStandIns || d.allowOlder);
  EXPECT_EQ(d.firmwareFolder, "/g");
  // --trace-full alone sets its own flag but names no file, so the trace must stay unset.
  EXPECT_FALSE(d.trace);
  EXPECT_TRUE(d.traceFull);
}

TEST(CommandLine, VersionsTakesItsUnitAndForm) {
  EXPECT_EQ(ParseCommandLine({"versions", "--unit", "7", "--json"}).unit, 7);
  const CliCommand byPorts = ParseCommandLine({"versions", "--ports", "WQJ-5 In", "WQJ-5 Out"});
  // ASSERT, because the next line dereferences the value and must not run when it is unset.
  ASSERT_TRUE(byPorts.ports);
  // The input name comes first and the output name second, in the order they are typed.
  EXPECT_EQ(*byPorts.ports, std::make_pair(std::string("WQJ-5 In"), std::string("WQJ-5 Out")));
  EXPECT_TRUE(ParseCommandLine({"versions", "--json"}).json);
  // 0 means that no unit was asked for. It cannot clash with a real copy number, since the parser
  // takes only 1 to 20, and ChooseUnit takes the same 0 below.
  EXPECT_EQ(ParseCommandLine({"versions"}).unit, 0);
}

TEST(CommandLine, ChoosesTheUnitAskedForOrTheOnlyOne) {
  const UnitSearch none;
  UnitSearch one;
  // The copy number is 2 although this is the first and only entry, so the row "the only one"
  // shows that the copy number comes back and not a position in the list.
  one.units = {{2, 0, 0, "in", "out"}};
  UnitSearch two = one;
  // Copy 5 is the second entry. Asking for 5 therefore finds it only if the search compares copy
  // numbers; used as a position, 5 would lie outside the list.
  two.units.push_back({5, 1, 1, "in5", "out5"});
  struct Case {
    const char* name;
    // A reference, so the searches have to outlive the table; they are locals declared before it.
    const UnitSearch& search;
    int wanted;
    int chosen;  // 0: none
    // 0 when a unit is chosen, otherwise the exit code carried by the error.
    int exit;
    std::string error;
  };
  const Case cases[] = {
      {"the only one", one, 0, 2, 0, ""},
      {"the one asked for", two, 5, 5, 0, ""},
      {"none found", none, 0, 0, kExitNoUnit, "no unit found (see 'wqj5 list')"},
      {"not the one asked for", one, 3, 0, kExitNoUnit, "no unit 3 found (see 'wqj5 list')"},
      {"several, none asked for", two, 0, 0, kExitUsage,
       "several units found; choose one with --unit N (see 'wqj5 list')"},
  };
  for (const Case& c : cases) {
    // The result holds either a unit or an error. Each line below tests it first and reads only
    // the side that is there.
    const auto unit = ChooseUnit(c.search, c.wanted);
    EXPECT_EQ(unit ? unit->copy : 0, c.chosen) << c.name;
    EXPECT_EQ(unit ? 0 : unit.error().exit, c.exit) << c.name;
    EXPECT_EQ(unit ? "" : unit.error().text, c.error) << c.name;
  }
}

// A stamp is four bytes the device chose: a terminal gets no control bytes from it, and JSON
// stays valid whatever they are (a byte that is not UTF-8 is U+FFFD there).
TEST(CommandLine, VersionsShowWhateverBytesAStampHolds) {
  // Seven bytes: ESC, "[", "2", "J", a quote, a backslash and 0xFF.
  const std::string odd("\x1B[2J\"\\\xFF", 7);
  // Only ESC and 0xFF are escaped here. The quote and the stamp's own backslash stay as they are,
  // so the backslash stands right before "\xFF". The tabs and the line break of the layout are
  // kept, and a final newline is added.
  EXPECT_EQ(VersionsText("MAIN:\t\t" + odd + " -> 1.20\nCPLD:\t\tErased"),
            "MAIN:\t\t\\x1B[2J\"\\\\xFF -> 1.20\nCPLD:\t\tErased\n");
  // JSON needs the quote and backslash escaped as well, and an empty offered version becomes null.
  // CPLD is erased here yet main_complete is true: only MAIN's stamp decides it, as the
  // one-component case below shows from the other side.
  EXPECT_EQ(VersionsJson(3, {{"MAIN", odd, "1.20"}, {"CPLD", "Erased", ""}}),
            "{\"unit\": 3, \"components\": [{\"name\": \"MAIN\", \"device\": "
            "\"\\u001B[2J\\\"\\\\\\uFFFD\", \"offered\": \"1.20\"}, {\"name\": \"CPLD\", "
            "\"device\": \"Erased\", \"offered\": null}], \"main_complete\": true}\n");
  // An update that did not finish leaves MAIN's stamp erased.
  EXPECT_EQ(VersionsJson(1, {{"MAIN", "Erased", "1.20"}}),
            "{\"unit\": 1, \"components\": [{\"name\": \"MAIN\", \"device\": \"Erased\", "
            "\"offered\": \"1.20\"}], \"main_complete\": false}\n");
}

TEST(CommandLine, ListShowsThePortsAndTheUnits) {
  const auto inputs = Ports({"Midi Through Port-0", "MIDIIN2 (TAVO WQJ-5)",
                             "MIDIIN2 (2) (TAVO WQJ-5 (2))", "MIDIIN2 (5) (TAVO WQJ-5 (5))"});
  // The outputs are in another order than the inputs, so pairing by position would fail: unit 1 is
  // input 1 with output 1, unit 2 is input 2 with output 0. Copy 5 has an input but no output, so
  // it must be reported as not one unit.
  const auto outputs = Ports({"MIDIOUT2 (2) (TAVO WQJ-5 (2))", "MIDIOUT2 (TAVO WQJ-5)"});
  // FindUnits sees only names and answers with positions, so ListReport must get the same lists in
  // the same order. The services text is passed in, which keeps the result independent of the
  // machine running the test.
  const std::string report =
      ListReport("  ALSA sequencer: available\n  JACK: no server is running\n", inputs, outputs,
                 FindUnits(PortNames(inputs), PortNames(outputs)));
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

// Outside text reaches the terminal with nothing that a terminal acts on.
TEST(CommandLine, OutsideTextIsMadeSafeForTheTerminal) {
  const struct {
    // Some literals are split in two because a hex escape takes every hex digit after it: "\x9b"
    // followed directly by "31m" would be read as one escape, \x9b31.
    std::string text;
    std::string shown;
  } cases[] = {
      {"MIDIIN2 (TAVO WQJ-5)", "MIDIIN2 (TAVO WQJ-5)"},
      {"\x1b[2J\x1b]0;title\x07Version update completed.",
       "\\x1B[2J\\x1B]0;title\\x07Version update completed."},
      {"WQJ-5\r unit 1: Version update completed.", "WQJ-5\\x0D unit 1: Version update completed."},
      {"a\nb\tc\x7f", "a\\x0Ab\\x09c\\x7F"},
      {"\xc2\x9b"
       "31m",
       "\\u{009B}31m"},  // CSI as one character (C1)
      {"\xe2\x80\xae"
       "5-JQW",
       "\\u{202E}5-JQW"},  // right-to-left override
      {"\xe3\x83\xa4\xe3\x83\x9e\xe3\x83\x8f MIDI",
       "\xe3\x83\xa4\xe3\x83\x9e\xe3\x83\x8f MIDI"},                   // UTF-8 kept
      {"\xff\xc0\xaf\xed\xa0\x80", "\\xFF\\xC0\\xAF\\xED\\xA0\\x80"},  // not UTF-8
      {"\xe2\x80", "\\xE2\\x80"},                                      // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
  // With true as second argument, newlines and tabs are kept for text of several lines, while ESC
  // is still escaped. Without it, the rows above expect \x0A and \x09.
  EXPECT_EQ(TerminalText("line 1\n\tline 2\x1b", true), "line 1\n\tline 2\\x1B");

  // What wqj5 list and the update's summary print of a hostile port name and stamp.
  const std::string hostile = "WQJ-5\x1b[1A\r\x1b[KVersion update completed.";
  // The hostile name would move the cursor up, return to the line's start and clear it,
  // overwriting a line already printed. It stands beside a real pair, so the report has a unit to
  // list as well. Each Ports call builds a new but equal list, which keeps the positions in step.
  const std::string listed =
      ListReport("", Ports({hostile, "MIDIIN2 (TAVO WQJ-5)"}), Ports({"MIDIOUT2 (TAVO WQJ-5)"}),
                 FindUnits(PortNames(Ports({hostile, "MIDIIN2 (TAVO WQJ-5)"})),
                           PortNames(Ports({"MIDIOUT2 (TAVO WQJ-5)"}))));
  const std::string summary =
      SummaryTable({{1, UnitProgress::Result::kFailed, hostile, hostile, hostile, 1.0}});
  // The second call leaves the other texts empty, so the last argument is also tried by itself.
  for (const std::string& out : {listed, summary, UnitVersionsLine(false, 1, hostile, hostile, ""),
                                 UnitVersionsLine(false, 1, "", "", hostile),
                                 UnitVersionsLine(true, 1, hostile, hostile, hostile)}) {
    for (const char ch : out) {
      const auto byte = static_cast<unsigned char>(ch);
      // Stricter than the rule for port names: even valid UTF-8 would fail here. That works
      // because the hostile text is plain ASCII apart from its control bytes, and their escapes
      // are ASCII too.
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << out;
    }
  }
}

// No unit under the device's names: ports whose names carry the model's are shown, with the
// way to use them and the way back to the names the window knows.
TEST(CommandLine, ListShowsPortsUnderOtherNames) {
  // The empty last argument says that the search found no unit. Port 0 lacks the model's name and
  // must be left out, while the others keep their place in the whole list, hence "input 1" and
  // "output 1".
  const std::string others = ListReport("", Ports({"Midi Through Port-0", "WQJ-5 MIDI 1.0 In"}),
                                        Ports({"Midi Through Port-0", "Out (WQJ-5)"}), {});
  const std::string expected =
      "Units:\n  none found\nPorts that carry \"WQJ-5\" under other names, none of which "
      "answered as a WQJ-5:\n  input 1: WQJ-5 MIDI 1.0 In\n  output 1: Out (WQJ-5)\n";
  EXPECT_NE(others.find(expected), std::string::npos) << others;
  EXPECT_NE(others.find("wqj5 versions --ports \"INPUT NAME\" \"OUTPUT NAME\""), std::string::npos);
  // The advice differs by system, so only a piece of the wording for the running one is looked
  // for.
  const char* way = platform::WindowsFolders() ? "\"MIDI 1.0 port naming\" to the classic names"
                                               : "names the unit's ports in its own way";
  EXPECT_NE(others.find(way), std::string::npos) << others;

  // With no port carrying the model's name, the whole paragraph must be absent.
  const std::string without = ListReport("", Ports({"Midi Through Port-0"}), Ports({}), {});
  EXPECT_EQ(without.find("other names"), std::string::npos) << without;

  // Names cut to the same 31 characters (PipeWire's bridge names a unit's two cables so): each
  // is followed by its whole name, which tells them apart and which --ports takes.
  const std::string bridge = "Midi-Bridge:TAVO TAVO WQJ-5 at ";
  // The short name is 31 characters long including its trailing space, so the expected lines have
  // three spaces before the bracket. The whole names first differ at capture_0 and capture_1.
  const std::vector<MidiPort> cut = {
      {bridge, "jack:a", bridge + "usb-0-1 high speed:(capture_0) TAVO WQJ-5 MIDI 1"},
      {bridge, "jack:b", bridge + "usb-0-1 high speed:(capture_1) TAVO WQJ-5 MIDI 2"}};
  const std::string listed = ListReport("", cut, {}, {});
  // Both lines are searched for as one string, which also checks that they follow each other in
  // list order.
  EXPECT_NE(listed.find("  0: " + bridge + "  (whole name \"" + cut[0].wholeName +
                        "\")\n  1: " + bridge + "  (whole name \"" + cut[1].wholeName + "\")\n"),
            std::string::npos)
      << listed;

  // A pair that another updater holds was asked nothing: it is not said to have answered.
  FoundUnit held{1, 1, 1, "WQJ-5 MIDI 1.0 In", "Out (WQJ-5)", true, true};
  EXPECT_EQ(ListUnitLine(held),
            "  unit 1: input 1 (WQJ-5 MIDI 1.0 In), output 1 (Out (WQJ-5)) (other names; in use "
            "by another updater, not asked)\n");
  // Clearing this flag alone must keep "other names" and change only the second half of the
  // bracket.
  held.inUse = false;
  EXPECT_NE(ListUnitLine(held).find("(other names; it answered as a WQJ-5)"), std::string::npos);
}

}  // namespace
}  // namespace wqj5

namespace wqj5 {
namespace {

// Each help text names the MIDI service and the folders of the system it runs on, and no other.
TEST(CommandLine, HelpTextsSpeakOfTheirOwnSystem) {
  // Asked at run time and not by the preprocessor, so both word lists are compiled on every
  // system.
  const bool windows = platform::WindowsFolders();
  const std::vector<std::string> ownWords =
      windows ? std::vector<std::string>{"WinMM", "%LOCALAPPDATA%"}
              : std::vector<std::string>{"ALSA", "JACK", "XDG_DATA_HOME", "~/.local/share"};
  const std::vector<std::string> otherWords =
      windows ? std::vector<std::string>{"ALSA", "JACK", "XDG", "~/", "$WQJ5"}
              : std::vector<std::string>{"WinMM", "LOCALAPPDATA", "%WQJ5"};
  // All texts are joined into one. A word of the own system therefore has to appear in at least
  // one of them, while a single foreign word in any of them fails the test.
  std::string all = UpdaterHelpText();
  // The empty name asks for the help without a command, as a bare --help parses to. A further
  // command's help is covered only once its name is added here.
  for (const char* command : {"", "list", "versions", "update", "verify"})
    all += CommandLineHelp(command);
  EXPECT_EQ(all.find('@'), std::string::npos) << all;
  for (const std::string& word : ownWords) EXPECT_NE(all.find(word), std::string::npos) << word;
  for (const std::string& word : otherWords) EXPECT_EQ(all.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace wqj5
