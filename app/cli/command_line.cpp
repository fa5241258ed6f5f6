#include "app/cli/command_line.h"

#include <algorithm>
#include <cstdio>

#include "app/shared/option_parser.h"
#include "app/shared/text/system_words.h"
#include "app/shared/units/instance_numbering.h"

namespace wqj5 {
namespace {

constexpr char kProgramHelp[] =
    "Usage: wqj5 COMMAND [OPTIONS]\n"
    "\n"
    "Updates the firmware of TAVO WQJ-5 units from a terminal.\n"
    "\n"
    "Commands:\n"
    "  list         show the MIDI services, the MIDI ports and the units found\n"
    "  versions     show the firmware versions of a unit\n"
    "  update       write the firmware to one unit or to every unit found\n"
    "  verify       read a unit's firmware back and compare it with the images\n"
    "  history      show the operations kept in the history\n"
    "  report       write one report for support: the system, the ports, the units, the\n"
    "               history and the last traces\n"
    "\n"
    "Options:\n"
    "  --help       show this help; 'wqj5 COMMAND --help' (or 'wqj5 help COMMAND') shows a\n"
    "               command's\n"
    "  --version    show the program's version\n"
    "\n"
    "A command's options may also come before it ('wqj5 --unit 2 versions').\n"
    "\n"
    "With any command:\n"
    "  --trace FILE   write every MIDI message both ways, every port opened and closed and\n"
    "                 every step's outcome to FILE, with times in ms (@TRACE_VARIABLE@ does the\n"
    "                 same)\n"
    "  --trace-full   write long messages whole in the trace, not as head, length and CRC\n"
    "The last operations' traces are kept whether or not --trace is given, and every operation\n"
    "that reached a unit is kept in the history, in @DATA_FOLDER@.\n"
    "\n"
    "Exit codes: 0 done, 1 a unit failed, 2 usage error or firmware images that may not be\n"
    "written, 3 no unit found, 130 stopped by the user.\n";

constexpr char kListHelp[] =
    "Usage: wqj5 list [--json]\n"
    "\n"
    "Shows whether @SERVICES@ can be used,\n"
    "every MIDI input and output port with its index, and each unit found with its copy\n"
    "number (1 to @COPIES@), the number that the other commands take with --unit, and the\n"
    "version of its MAIN firmware, which it asks each unit for (it writes nothing). When no\n"
    "unit is found under the device's port names, it shows the ports whose names carry\n"
    "\"WQJ-5\", for --ports.\n"
    "\n"
    "Options:\n"
    "  --json       one JSON object per service, port, unit and unit's MAIN, each on its own\n"
    "               line as it is known, and one for the summary\n"
    "\n"
    "Exit codes: 0 done (also when no unit is found), 2 usage error.\n";

constexpr char kVersionsHelp[] =
    "Usage: wqj5 versions [--unit N | --ports IN OUT] [--json]\n"
    "\n"
    "Reads the version stamps of a unit's five firmware components and shows them beside the\n"
    "versions of the firmware images an update would write (none for stand-in images). Writes\n"
    "nothing.\n"
    "\n"
    "  --unit N     the unit with copy number N (see 'wqj5 list'); needed when several are found\n"
    "  --ports IN OUT\n"
    "               the unit on the input port IN and the output port OUT, by the names\n"
    "               'wqj5 list' shows, for a unit whose ports have names of their own; only\n"
    "               the identity request is sent until the unit has answered it as a WQJ-5\n"
    "  --json       one JSON object instead of the report's lines\n"
    "\n"
    "Exit codes: 0 read, 1 the unit did not answer as it should, 2 usage error, 3 no unit\n"
    "found.\n";

constexpr char kUpdateHelp[] =
    "Usage: wqj5 update [--unit N | --all | --ports IN OUT] [--firmware DIR] [--verify] [--yes]\n"
    "                   [--allow-older] [--json]\n"
    "\n"
    "Writes the MAIN firmware image to a unit, or to every unit found at once. Each unit's\n"
    "versions are read first: a unit whose MAIN is newer than the image is not written, and\n"
    "a terminal then asks before anything is written. Do not disconnect a unit while it is\n"
    "being written: it is left without working firmware until the update is run again. The\n"
    "first Ctrl-C while a unit is being written only warns; a second one stops every unit.\n"
    "\n"
    "  --unit N     the unit with copy number N (see 'wqj5 list'); needed when several are found\n"
    "  --ports IN OUT\n"
    "               the unit on the input port IN and the output port OUT, by the names\n"
    "               'wqj5 list' shows, for a unit whose ports have names of their own; only\n"
    "               the identity request is sent until the unit has answered it as a WQJ-5\n"
    "  --all        every unit found, in parallel\n"
    "  --firmware DIR\n"
    "               the folder of the firmware images 142.bin ... 148.bin; by default\n"
    "               @FOLDERS@\n"
    "  --verify     after the last block and before the finish, read the image back: blocks\n"
    "               still erased are written once more, and any block that then differs\n"
    "               fails the update\n"
    "  --yes        do not ask; needed where there is no terminal to ask on\n"
    "  --allow-older\n"
    "               write an image older than the unit's MAIN too; without it such a unit\n"
    "               is not written, and fails\n"
    "  --json       one JSON object per event and one for the summary, each on its own line\n"
    "\n"
    "Exit codes: 0 every unit updated, 1 a unit failed, 2 usage error or firmware images that\n"
    "may not be written (nothing was sent), 3 no unit found, 130 stopped by the user.\n";

constexpr char kVerifyHelp[] =
    "Usage: wqj5 verify [--unit N | --all | --ports IN OUT] [--firmware DIR] [--json]\n"
    "\n"
    "Reads back the region an update writes (MAIN), 4096 bytes at a time, and compares it with\n"
    "the image; names the first block that differs. Writes nothing.\n"
    "\n"
    "  --unit N     the unit with copy number N (see 'wqj5 list'); needed when several are found\n"
    "  --ports IN OUT\n"
    "               the unit on the input port IN and the output port OUT, by the names\n"
    "               'wqj5 list' shows, for a unit whose ports have names of their own; only\n"
    "               the identity request is sent until the unit has answered it as a WQJ-5\n"
    "  --all        every unit found, in parallel\n"
    "  --firmware DIR\n"
    "               the folder of the firmware images, as for update\n"
    "  --json       one JSON object per event and one for the summary, each on its own line\n"
    "\n"
    "Exit codes: 0 every unit holds the image, 1 a unit does not or did not answer, 2 usage\n"
    "error or firmware images that cannot be used, 3 no unit found, 130 stopped by the user.\n";

constexpr char kHistoryHelp[] =
    "Usage: wqj5 history [--json]\n"
    "\n"
    "Shows every operation kept in the history, oldest first: when it began, which program,\n"
    "the unit and its ports, the versions before, the image's version, how it ended and with\n"
    "what text, how long it took and where its trace is kept. Updates, read-backs and version\n"
    "checks of every updater (wqj5 and the window) are kept, the oldest dropped past 256 KiB.\n"
    "Sends nothing.\n"
    "\n"
    "  --json       one JSON object per operation, each on its own line\n";

constexpr char kReportHelp[] =
    "Usage: wqj5 report [FILE]\n"
    "\n"
    "Writes one plain-text report to attach to a request to support: the program and its\n"
    "version, the system, the MIDI services and whether each can be used, every port, each\n"
    "unit found with the versions it reports (it is asked for them, as 'wqj5 list' does; nothing\n"
    "is written to it), the history and the last traces. The home folder is written as '~'.\n"
    "Without FILE, the report goes to the standard output, or, on a terminal, to the file\n"
    "wqj5-report-DATE-TIME.txt in the current folder.\n";

struct Command {
  const char* name;
  CliCommand::Action action;
};
constexpr Command kCommands[] = {
    {"list", CliCommand::Action::kList},       {"versions", CliCommand::Action::kVersions},
    {"update", CliCommand::Action::kUpdate},   {"verify", CliCommand::Action::kVerify},
    {"history", CliCommand::Action::kHistory}, {"report", CliCommand::Action::kReport}};

bool IsCommand(const std::string& name) {
  return std::any_of(std::begin(kCommands), std::end(kCommands),
                     [&](const Command& command) { return name == command.name; });
}

// The number of edits (a letter put in, left out or changed) from `a` to `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown command 'updat'", with the command it is nearest to when one is near; an unknown
// option is named as one.
std::string UnknownCommand(const std::string& name) {
  if (name.starts_with('-')) return "unknown option '" + name + "'";
  // A command that begins with what was typed, else the nearest within two edits.
  const char* nearest = nullptr;
  size_t distance = 3;
  for (const Command& command : kCommands) {
    const std::string_view known = command.name;
    if (name.size() >= 2 && known.starts_with(name)) {
      nearest = command.name;
      break;
    }
    if (const size_t d = EditDistance(name, std::string(known)); d < distance) {
      nearest = command.name;
      distance = d;
    }
  }
  std::string text = "unknown command '" + name + "'";
  if (nearest != nullptr) {
    text += "; did you mean '";
    text += nearest;
    text += "'?";
  }
  return text;
}

// How many values an option given before the command takes with it.
size_t ValuesOf(const std::string& option) {
  if (option.find('=') != std::string::npos) return 0;
  if (option == "--ports") return 2;
  if (option == "--unit" || option == "--firmware" || option == "--trace") return 1;
  return 0;
}

// Options given before the command go with it ("wqj5 --unit 1 versions" is "wqj5 versions
// --unit 1"); --help and --version before a command stand alone, as they always have.
std::vector<std::string> CommandFirst(const std::vector<std::string>& args) {
  size_t at = 0;
  while (at < args.size() && args[at].starts_with('-')) {
    if (args[at] == "--help" || args[at] == "-h" || args[at] == "--version") return args;
    at += 1 + ValuesOf(args[at]);
  }
  if (at == 0 || at >= args.size() || !IsCommand(args[at])) return args;
  const auto command = args.begin() + static_cast<std::ptrdiff_t>(at);
  std::vector<std::string> moved{*command};
  moved.insert(moved.end(), args.begin(), command);
  moved.insert(moved.end(), command + 1, args.end());
  return moved;
}

}  // namespace

// What a command's arguments can hold; CLI11 fills it in.
struct CommandArguments {
  CLI::App* parser = nullptr;
  bool help = false;
  CLI::Option* unit = nullptr;  // versions, update, verify
  std::string unitValue;
  CLI::Option* ports = nullptr;  // versions, update, verify
  std::vector<std::string> portsValue;
  CLI::Option* firmware = nullptr;  // update, verify
  std::string firmwareValue;
  CLI::Option* trace = nullptr;
  std::string traceValue;
};

CliCommand ParseCommandLine(const std::vector<std::string>& typed) {
  CliCommand c;
  const auto refuse = [&](std::string error) {
    c.action = CliCommand::Action::kUsageError;
    c.error = std::move(error);
    return c;
  };
  if (typed.empty()) {
    c.bare = true;
    return refuse("no command given");
  }
  // "wqj5 help [COMMAND]" is "wqj5 [COMMAND] --help".
  if (typed.front() == "help") {
    if (typed.size() > 2) return refuse("'help' takes no argument '" + typed[2] + "'");
    if (typed.size() == 2 && !IsCommand(typed[1])) return refuse(UnknownCommand(typed[1]));
    c.action = CliCommand::Action::kHelp;
    if (typed.size() == 2) c.command = typed[1];
    return c;
  }
  const std::vector<std::string> args = CommandFirst(typed);
  CLI::App parser;
  PrepareParser(parser);
  bool help = false;
  bool version = false;
  parser.add_flag("-h,--help", help);
  parser.add_flag("--version", version);
  // The trace options go with every command, before it or after it.
  std::string traceBefore;
  CLI::Option* trace = AddValue(parser, "--trace", traceBefore);
  parser.add_flag("--trace-full", c.traceFull);

  CommandArguments given[std::size(kCommands)];
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    const std::string name = kCommands[i].name;
    CommandArguments& a = given[i];
    a.parser = parser.add_subcommand(name);
    PrepareParser(*a.parser);
    a.parser->add_flag("-h,--help", a.help);
    a.trace = AddValue(*a.parser, "--trace", a.traceValue);
    a.parser->add_flag("--trace-full", c.traceFull);
    if (name == "report") continue;
    a.parser->add_flag("--json", c.json);
    if (name == "list" || name == "history") continue;
    a.unit = AddValue(*a.parser, "--unit", a.unitValue);
    a.ports =
        a.parser->add_option("--ports", a.portsValue)->expected(0, 2)->allow_extra_args(false);
    if (name == "versions") continue;
    a.parser->add_flag("--all", c.all);
    a.parser->add_flag("--allow-stand-in-images", c.allowStandIns);
    a.firmware = AddValue(*a.parser, "--firmware", a.firmwareValue);
    if (name == "verify") continue;
    a.parser->add_flag("--yes", c.yes);
    a.parser->add_flag("--verify", c.verify);
    a.parser->add_flag("--allow-older", c.allowOlder);
  }
  const std::optional<ParserComplaint> complaint = ParseArguments(parser, args);

  const CommandArguments* chosen = nullptr;
  const Command* command = nullptr;
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    if (!given[i].parser->parsed()) continue;
    chosen = &given[i];
    command = &kCommands[i];
  }
  // Arguments before the command that are not options are taken for the command.
  const std::vector<std::string> before = parser.remaining();
  if (complaint) {
    if (complaint->argument.empty()) return refuse(complaint->text);
    if (chosen == nullptr || !before.empty()) return refuse(UnknownCommand(complaint->argument));
    c.command = command->name;
    return refuse("'" + c.command + "' takes no argument '" + complaint->argument + "'");
  }
  // Every --trace names a file; one given after the command counts over one before it.
  const bool traceAfter = chosen != nullptr && chosen->trace->count() > 0;
  if ((trace->count() > 0 && traceBefore.empty()) || (traceAfter && chosen->traceValue.empty()))
    return refuse("--trace needs a file");
  if (traceAfter) {
    c.trace = chosen->traceValue;
  } else if (trace->count() > 0) {
    c.trace = traceBefore;
  }
  if (help || version) {
    if (chosen != nullptr || !before.empty())
      return refuse(help ? "--help takes nothing after it" : "--version takes nothing after it");
    c.action = help ? CliCommand::Action::kHelp : CliCommand::Action::kVersion;
    return c;
  }
  if (!before.empty()) return refuse(UnknownCommand(before.front()));
  if (chosen == nullptr) return refuse("no command given");
  c.command = command->name;
  c.action = command->action;
  // A command named again is an argument it does not take.
  if (chosen->parser->count() > 1)
    return refuse("'" + c.command + "' takes no argument '" + c.command + "'");
  std::vector<std::string> extra = chosen->parser->remaining();
  // The report's file, the one argument a command takes.
  if (c.action == CliCommand::Action::kReport && !extra.empty() && !extra.front().empty() &&
      extra.front().front() != '-') {
    c.reportFile = extra.front();
    extra.erase(extra.begin());
  }
  if (!extra.empty())
    return refuse("'" + c.command + "' takes no argument '" + extra.front() + "'");
  if (chosen->unit != nullptr && chosen->unit->count() > 0) {
    const std::string& v = chosen->unitValue;
    if (v.empty()) return refuse("--unit needs a copy number");
    const bool digits = v.size() <= 2 && v.find_first_not_of("0123456789") == std::string::npos;
    const int n = digits ? std::stoi(v) : 0;
    if (n < 1 || n > MAX_INSTANCES)
      return refuse("--unit takes a copy number from 1 to " + std::to_string(MAX_INSTANCES) +
                    ", not '" + v + "'");
    c.unit = n;
  }
  if (chosen->ports != nullptr && chosen->ports->count() > 0) {
    const std::vector<std::string>& v = chosen->portsValue;
    if (v.size() != 2 || v[0].empty() || v[1].empty())
      return refuse("--ports needs the input port's name and the output port's name");
    c.ports.emplace(v[0], v[1]);
  }
  if (chosen->firmware != nullptr && chosen->firmware->count() > 0) {
    if (chosen->firmwareValue.empty()) return refuse("--firmware needs a folder");
    c.firmwareFolder = chosen->firmwareValue;
  }
  if (chosen->help) {
    c.action = CliCommand::Action::kHelp;
    return c;
  }
  if (c.all && c.unit != 0) return refuse("--unit and --all cannot go together");
  if (c.ports && c.unit != 0) return refuse("--unit and --ports cannot go together");
  if (c.ports && c.all) return refuse("--all and --ports cannot go together");
  return c;
}

std::string CommandLineHelp(const std::string& command) {
  std::string text = command == "list"       ? kListHelp
                     : command == "versions" ? kVersionsHelp
                     : command == "update"   ? kUpdateHelp
                     : command == "verify"   ? kVerifyHelp
                     : command == "history"  ? kHistoryHelp
                     : command == "report"   ? kReportHelp
                                             : kProgramHelp;
  const std::string copies = "@COPIES@";
  if (const size_t at = text.find(copies); at != std::string::npos)
    text.replace(at, copies.size(), std::to_string(MAX_INSTANCES));
  return InSystemWords(std::move(text));
}

Outcome<FoundUnit, NoUnit> ChooseUnit(const UnitSearch& search, int wanted, bool allOffered) {
  for (const FoundUnit& u : search.units)
    if (wanted == 0 ? search.units.size() == 1 : u.copy == wanted) return u;
  if (wanted != 0)
    return Fail(
        NoUnit{kExitNoUnit, "no unit " + std::to_string(wanted) + " found (see 'wqj5 list')"});
  if (search.units.empty()) return Fail(NoUnit{kExitNoUnit, "no unit found (see 'wqj5 list')"});
  return Fail(NoUnit{kExitUsage, std::string("several units found; choose one with --unit N") +
                                     (allOffered ? " or all with --all" : "") +
                                     " (see 'wqj5 list')"});
}

}  // namespace wqj5
