/*
 * Holds the texts of the commands, options, exit codes and examples, and lays out the --help texts
 * from them. Each table is a static local of its accessor, built at the first call and handed out
 * by const reference, so callers share one copy that lasts until the program ends. CommandHelp is
 * the way in to the help: it picks one command's page or the program's page. Texts may hold marks
 * such as @COPIES@, which must be replaced before a text is wrapped or shown.
 */
#include "app/cli/cli_options.h"

namespace wqj5 {
namespace {

// The options that several commands share, with one text each.
const OptionText kUnit{"--unit", "N",
                       "the unit with copy number N (see 'wqj5 list'); needed when several are "
                       "found",
                       Completes::kCopyNumber};
// The value is two words, IN and OUT, unlike the other options here, which take one or none. No
// kind of completion is named for it.
const OptionText kPorts{"--ports", "IN OUT",
                        "the unit on the input port IN and the output port OUT, by the names "
                        "'wqj5 list' shows, for a unit whose ports have names of their own; only "
                        "the identity request is sent until the unit has answered it as a WQJ-5"};
// The empty second field marks an option without a value.
const OptionText kAll{"--all", "",
                      "every unit found, in parallel; copies whose ports do not make one unit "
                      "are named on standard error and left alone"};
// The folder kind lets the completion offer a value for the word after --firmware. The text keeps
// the mark @FOLDERS@ instead of naming folders, so that the table holds no words of one system.
const OptionText kFirmware{"--firmware", "DIR",
                           "the folder of the firmware images 142.bin ... 148.bin; by default "
                           "@FOLDERS@",
                           Completes::kFolder};
const OptionText kAllowStandIns{"--allow-stand-in-images", "",
                                "let the stand-in images that the program carries for tests be "
                                "written or compared with: only for an emulated unit"};
// Shared by update and verify only. The other commands with --json write objects of another shape
// and so carry a text of their own in the table.
const OptionText kJsonEvents{"--json", "",
                             "one JSON object per event and one for the summary, each on its own "
                             "line; only JSON reaches standard output, and a run that ends early "
                             "writes an error object and the summary"};

}  // namespace

// The order of the entries is the order in which the help, the manual and the completion list the
// commands. A new entry here reaches all three without a change to them.
const std::vector<CommandText>& CliCommands() {
  // The fields are given by position: name, line, usage, about, more, options, exits, argument. A
  // field added in the middle of CommandText would shift the texts after it, and most are plain
  // strings, so the compiler might not notice. An empty `more` makes the manual leave out that
  // paragraph. Only report gives the last field; the others take its default "", which means no
  // argument. The usage is written by hand, so an option added to a command's list has to be added
  // to its usage too.
  static const std::vector<CommandText> commands = {
      {"list",
       "show the MIDI services, the MIDI ports and the units found",
       "[--json]",
       "Shows whether @SERVICES@ can be used (and what to do where one cannot), every MIDI input "
       "and output port with its index, and each unit found with its copy number (1 to @COPIES@), "
       "the number that the other commands take with --unit, and the version of its MAIN "
       "firmware, which it asks each unit for (the identity request and the read of MAIN's "
       "stamp; it writes nothing). When no unit is found under the device's port names, it asks "
       "the ports whose names carry \"WQJ-5\" who they are, and shows them for --ports.",
       "Each line is written as soon as it is known, through a pipe too.",
       {{"--json", "",
         "one JSON object per service, port, unit and unit's MAIN, each on its own line as it is "
         "known, and one for the summary"}},
       "0 done (also when no unit is found), 2 usage error."},
      {"versions",
       "show the firmware versions of a unit",
       "[--unit N | --ports IN OUT] [--json]",
       "Reads the version stamps of a unit's five firmware components (BOOT, UPDATER, MAIN, DSP, "
       "CPLD) and shows them beside the versions of the firmware images an update would write "
       "(none for stand-in images), as the window's version report does. Writes nothing.",
       "",
       {kUnit,
        kPorts,
        {"--json", "",
         "one JSON object instead of the report's lines: {\"unit\": 2, \"components\": [{\"name\": "
         "\"BOOT\", \"device\": \"1.03\", \"offered\": null}, ...], \"main_complete\": true}"}},
       "0 read, 1 the unit did not answer as it should, 2 usage error, 3 no unit found."},
      {"update",
       "write the firmware to one unit or to every unit found",
       "[--unit N | --all | --ports IN OUT] [--firmware DIR] [--verify] [--yes] [--allow-older] "
       "[--allow-stand-in-images] [--json]",
       "Writes the MAIN firmware image (143.bin) to a unit, or to every unit found at once, each "
       "over its own ports. The images are read and checked first: images that may not be "
       "written are named and nothing is sent. Each unit's versions are read next: a unit whose "
       "MAIN is newer than the image is not written, and a terminal then asks before anything is "
       "written. Do not disconnect a unit while it is being written: it is left without working "
       "firmware until the update is run again. The first Ctrl-C while a unit is being written "
       "only warns; a second one stops every unit.",
       "On a terminal each unit has a line with the whole update's share done, its stage, a bar, "
       "the bytes written, the rate and the time left; elsewhere plain lines are printed as "
       "things happen. A summary table ends it: unit, result, MAIN's version before, the version "
       "written, and the time taken. One unit's failure never stops another's. A termination "
       "signal stops at once; the terminal closing counts as a Ctrl-C.",
       {kUnit,
        kPorts,
        kAll,
        kFirmware,
        {"--verify", "",
         "after the last block and before the finish, read the image back: blocks still erased "
         "are written once more, and any block that then differs fails the update"},
        {"--yes", "", "do not ask; needed where there is no terminal to ask on"},
        {"--allow-older", "",
         "write an image older than the unit's MAIN too; without it such a unit is not written, "
         "and fails"},
        kAllowStandIns,
        kJsonEvents},
       "0 every unit updated, 1 a unit failed, 2 usage error or firmware images that may not be "
       "written (nothing was sent), 3 no unit found, 130 stopped by the user."},
      {"verify",
       "read a unit's firmware back and compare it with the images",
       "[--unit N | --all | --ports IN OUT] [--firmware DIR] [--allow-stand-in-images] [--json]",
       "Reads back the region an update writes (MAIN), 4096 bytes at a time, and compares it "
       "with the image; names the first block that differs. Writes nothing.",
       "",
       {kUnit, kPorts, kAll, kFirmware, kAllowStandIns, kJsonEvents},
       "0 every unit holds the image, 1 a unit does not or did not answer, 2 usage error or "
       "firmware images that cannot be used, 3 no unit found, 130 stopped by the user."},
      {"history",
       "show the operations kept in the history",
       "[--json]",
       "Shows every operation kept in the history, oldest first: when it began, which program, "
       "the unit and its ports, the versions before, the image's version, how it ended and with "
       "what text, how long it took and where its trace is kept. Updates, read-backs and version "
       "checks of every updater (wqj5 and the window) are kept, the oldest dropped past 256 KiB. "
       "Sends nothing.",
       "",
       {{"--json", "", "one JSON object per operation, each on its own line"}},
       "0 shown (also when the history is empty), 1 no history is kept (there is no folder for "
       "it), 2 usage error."},
      {"report",
       "write one report for support: the system, the ports, the units, the history and the last "
       "traces",
       "[FILE]",
       "Writes one plain-text report to attach to a request to support: the program and its "
       "version, the system, the MIDI services and whether each can be used, every port, each "
       "unit found with the versions it reports (it is asked for them, as 'wqj5 list' does; "
       "nothing is written to it), the firmware images the programs would take and what is "
       "wrong with them, the history and the last traces. The home folder is written as '~'. "
       "Without FILE, the report goes to the standard output, or, on a terminal, to the file "
       "wqj5-report-DATE-TIME.txt in the current folder.",
       "",
       {},
       "0 written, 2 usage error or a FILE whose folder does not exist or cannot be written.",
       "FILE"},
  };
  return commands;
}

// These are listed in the program's help but not in a command's own help, which shows just that
// command's options. The completion adds them to the words of each command.
const std::vector<OptionText>& CliCommonOptions() {
  // --trace names the file kind because a path follows it; --trace-full stands alone and names
  // none.
  static const std::vector<OptionText> options = {
      {"--trace", "FILE",
       "write every MIDI message both ways, every port opened and closed and every step's "
       "outcome to FILE (created with mode 0600; a symbolic link is refused), with times in ms, "
       "each line as it happens (@TRACE_VARIABLE@ does the same)",
       Completes::kFile},
      {"--trace-full", "", "write long messages whole in the trace, not as head, length and CRC"},
  };
  return options;
}

// The program's help and the manual walk this list, but the completion has --help and --version
// written into its script, so an option added here must be added there by hand.
const std::vector<OptionText>& CliProgramOptions() {
  static const std::vector<OptionText> options = {
      {"--help", "",
       "show the help; 'wqj5 COMMAND --help' (or 'wqj5 help COMMAND') shows a command's"},
      {"--version", "", "show the program's version"},
  };
  return options;
}

// Read by the manual alone. The codes are also told in each command's `exits` and in the last
// lines of the program's help, so a change of meaning has to be made in all three places.
const std::vector<NamedText>& CliExitStatus() {
  // The codes are text because they are printed as the tags of a list, not compared with a result.
  static const std::vector<NamedText> codes = {
      {"0", "Done."},
      {"1",
       "A unit failed; the reason follows \"wqj5: unit N:\" on standard error. A unit that "
       "another updater (a window or another wqj5) is talking to fails with \"in use by another "
       "updater\", and nothing is sent to it."},
      {"2",
       "The command line was not understood, several units were found and none was chosen, the "
       "trace or the report cannot be written, or the firmware images may not be written "
       "(nothing was sent)."},
      {"3", "No unit was found."},
      {"130", "Stopped by the user: Ctrl-C twice, SIGTERM, or \"no\" to the question."},
  };
  return codes;
}

// Read by the manual alone. Nothing checks these command lines against the table above, so
// renaming a command or an option means changing them here as well.
const std::vector<NamedText>& CliExamples() {
  static const std::vector<NamedText> examples = {
      {"wqj5 list", "Shows the units found, with their copy numbers and what their MAIN holds."},
      {"wqj5 update", "Updates the one unit connected, after asking."},
      {"wqj5 update --all --yes --firmware ~/Downloads/wqj5-firmware",
       "Updates every unit found with the images of that folder, without asking."},
      {"wqj5 versions --unit 2 --json", "Reads unit 2's versions as one JSON object."},
      {"wqj5 report", "Writes the report for support, to attach to a request."},
  };
  return examples;
}

namespace {

// Shows the short `line` of each command and leaves the long `about` to the command's own help.
std::string ProgramHelp() {
  std::string out =
      "Usage: wqj5 COMMAND [OPTIONS]\n"
      "\n"
      "Updates the firmware of TAVO WQJ-5 units from a terminal.\n"
      "\n"
      "Commands:\n";
  // A command is passed as an option without a value, so that commands and options come out in the
  // same layout.
  for (const CommandText& command : CliCommands())
    out += OptionHelpLines({command.name, "", command.line});
  out += "\nOptions:\n";
  for (const OptionText& option : CliProgramOptions()) out += OptionHelpLines(option);
  out +=
      "\n"
      "A command's options may also come before it ('wqj5 --unit 2 versions').\n"
      "\n"
      "With any command:\n";
  // Kept apart from the program's own options above, under the heading that says they go with any
  // command.
  for (const OptionText& option : CliCommonOptions()) out += OptionHelpLines(option);
  // HelpWords has to run before Wrapped: the words put in for @DATA_FOLDER@ differ in length from
  // the mark, so lines broken first would no longer fit. The exit codes hold no mark and go
  // straight to Wrapped.
  out +=
      Wrapped(HelpWords(
                  "The last operations' traces are kept whether or not --trace is given, and every "
                  "operation that reached a unit is kept in the history, in @DATA_FOLDER@."),
              0) +
      "\n\n" +
      Wrapped(
          "Exit codes: 0 done, 1 a unit failed, 2 usage error or firmware images that may not "
          "be written, 3 no unit found, 130 stopped by the user.",
          0) +
      "\n";
  return out;
}

// Leaves out `more`, which only the manual prints, and the options common to all commands.
std::string HelpOf(const CommandText& command) {
  // Kept as a string because its length is needed too: "Usage: wqj5 update " takes 19 columns, and
  // Wrapped is given that 19 to lay out a usage that starts there and may need several lines.
  const std::string start = std::string("Usage: wqj5 ") + command.name + " ";
  std::string out = start + Wrapped(command.usage, start.size()) + "\n\n" +
                    Wrapped(HelpWords(command.about), 0) + "\n";
  // A command without options, such as report, gets no empty heading.
  if (!command.options.empty()) {
    out += "\nOptions:\n";
    for (const OptionText& option : command.options) out += OptionHelpLines(option);
  }
  // The `exits` texts are wrapped without HelpWords, so a mark written into one of them would be
  // printed as it stands.
  return out + "\n" + Wrapped(std::string("Exit codes: ") + command.exits, 0) + "\n";
}

}  // namespace

// The empty name and a name not in the table both end in the program's help, with no sign of which
// it was. A caller that wants to refuse an unknown command has to check the name itself.
std::string CommandHelp(const std::string& name) {
  // Compares the characters, not the pointers, as `name` is a std::string. The case of letters
  // counts, so "Update" finds nothing.
  for (const CommandText& command : CliCommands())
    if (name == command.name) return HelpOf(command);
  return ProgramHelp();
}

}  // namespace wqj5
