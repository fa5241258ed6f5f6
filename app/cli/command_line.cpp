#include "app/cli/command_line.h"

#include <algorithm>
#include <cstdio>

#include "app/cli/cli_options.h"
#include "app/shared/option_parser.h"
#include "app/shared/units/instance_numbering.h"

namespace wqj5 {
namespace {

struct Command {
  const char* name;
  CliCommand::Action action;
};
constexpr Command kCommands[] = {
    {"list", CliCommand::Action::kList},       {"versions", CliCommand::Action::kVersions},
    {"update", CliCommand::Action::kUpdate},   {"verify", CliCommand::Action::kVerify},
    {"history", CliCommand::Action::kHistory}, {"report", CliCommand::Action::kReport}};

// The table's entry of the command `name`, one of kCommands.
const CommandText& TextOf(const std::string& name) {
  for (const CommandText& command : CliCommands())
    if (name == command.name) return command;
  return CliCommands().front();
}

// Whether `argument` is an option that some command takes ("--unit", "--json=x").
bool AnyCommandTakes(const std::string& argument) {
  const std::string name = argument.substr(0, argument.find('='));
  for (const CommandText& command : CliCommands())
    for (const OptionText& option : command.options)
      if (name == option.name) return true;
  return false;
}

// Why `command` refuses `argument`: an option no command takes is unknown; anything else is
// an argument this command does not take.
std::string NotTaken(const std::string& command, const std::string& argument) {
  if (argument.starts_with('-') && !AnyCommandTakes(argument))
    return "unknown option '" + argument + "'";
  return "'" + command + "' takes no argument '" + argument + "'";
}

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
  // Owned by the program's parser, as are the options below through their own parsers, so these
  // pointers are good only while that parser lives.
  CLI::App* parser = nullptr;
  bool help = false;
  // Stays null for a command that does not register the option, so it has to be tested before
  // count() is asked. The same holds for `ports` and `firmware`; `trace` is set for every command.
  CLI::Option* unit = nullptr;  // versions, update, verify
  std::string unitValue;
  CLI::Option* ports = nullptr;  // versions, update, verify
  // The names as typed, possibly fewer than two; ParseCommandLine checks that there are two and
  // that neither is empty.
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
    // The command's own options, as its table gives them.
    for (const OptionText& option : TextOf(name).options) {
      const std::string o = option.name;
      if (o == "--json") a.parser->add_flag(o, c.json);
      if (o == "--unit") a.unit = AddValue(*a.parser, o, a.unitValue);
      if (o == "--ports")
        a.ports = a.parser->add_option(o, a.portsValue)->expected(0, 2)->allow_extra_args(false);
      if (o == "--all") a.parser->add_flag(o, c.all);
      if (o == "--allow-stand-in-images") a.parser->add_flag(o, c.allowStandIns);
      if (o == "--firmware") a.firmware = AddValue(*a.parser, o, a.firmwareValue);
      if (o == "--yes") a.parser->add_flag(o, c.yes);
      if (o == "--verify") a.parser->add_flag(o, c.verify);
      if (o == "--allow-older") a.parser->add_flag(o, c.allowOlder);
    }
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
    return refuse(NotTaken(c.command, complaint->argument));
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
  if (!extra.empty()) return refuse(NotTaken(c.command, extra.front()));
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

std::string CommandLineHelp(const std::string& command) { return CommandHelp(command); }

// With `wanted` 0 a unit is returned only when it is the single one found. Otherwise the match is
// by the unit's copy number and not by its place in the list: with copies 1 and 3 found, 3 gives
// the second entry and 2 fails with kExitNoUnit.
Outcome<FoundUnit, NoUnit> ChooseUnit(const UnitSearch& search, int wanted, bool allOffered) {
  for (const FoundUnit& u : search.units)
    if (wanted == 0 ? search.units.size() == 1 : u.copy == wanted) return u;
  if (wanted != 0)
    return Fail(
        NoUnit{kExitNoUnit, "no unit " + std::to_string(wanted) + " found (see 'wqj5 list')"});
  if (search.units.empty()) return Fail(NoUnit{kExitNoUnit, "no unit found (see 'wqj5 list')"});
  // Reached only with `wanted` 0 and two or more units, which the user can settle with an option,
  // hence the usage code. `allOffered` changes nothing but the text.
  return Fail(NoUnit{kExitUsage, std::string("several units found; choose one with --unit N") +
                                     (allOffered ? " or all with --all" : "") +
                                     " (see 'wqj5 list')"});
}

}  // namespace wqj5
