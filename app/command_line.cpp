/*
 * Turns the program's arguments into a command, and lays out the texts that `--help` and `list`
 * print. Parsing yields an action together with the command name or an error text, and the name
 * then selects the help text. The list report is built from the service state and port lists
 * handed in, with units matched from the port names alone. Nothing here prints or opens a port:
 * results go back to the caller as values.
 */
#include "app/command_line.h"

#include "app/discovery.h"

namespace wqj5 {
namespace {

constexpr char kProgramHelp[] =
    "Usage: wqj5 COMMAND [OPTIONS]\n"
    "\n"
    "Updates the firmware of TAVO WQJ-5 units from a terminal.\n"
    "\n"
    "Commands:\n"
    "  list         show the MIDI services, the MIDI ports and the units found\n"
    "\n"
    "Options:\n"
    "  --help       show this help; 'wqj5 COMMAND --help' shows a command's\n"
    "  --version    show the program's version\n";

constexpr char kListHelp[] =
    "Usage: wqj5 list\n"
    "\n"
    "Shows whether the ALSA sequencer and a JACK server can be used, every MIDI input and\n"
    "output port with its index, and each unit found with its copy number (1 to 20), the number\n"
    "that the other commands take with --unit. Sends nothing to any unit.\n";

// Keeps the order and length of `ports`, so a position among the names is the same position among
// the ports.
std::vector<std::string> Names(const std::vector<platform::MidiPort>& ports) {
  std::vector<std::string> names;
  names.reserve(ports.size());
  for (const auto& port : ports) names.push_back(port.name);
  return names;
}

// Numbers ports from 0 by their place in the list; an empty list still gets its title, followed by
// "none".
void AppendPorts(std::string& out, const char* title,
                 const std::vector<platform::MidiPort>& ports) {
  out += title;
  if (ports.empty()) out += "  none\n";
  for (size_t i = 0; i < ports.size(); ++i)
    out += "  " + std::to_string(i) + ": " + ports[i].name + "\n";
}

}  // namespace

// The error text counts only when the action is kUsageError: a lone `--help` yields kHelp with
// `error` filled in all the same.
CliCommand ParseCommandLine(const std::vector<std::string>& args) {
  CliCommand c;
  if (args.empty()) {
    c.action = CliCommand::Action::kUsageError;
    c.error = "no command given";
    return c;
  }
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    c.action = args.size() == 1 ? CliCommand::Action::kHelp : CliCommand::Action::kUsageError;
    c.error = "--help takes nothing after it";
    return c;
  }
  if (first == "--version") {
    c.action = args.size() == 1 ? CliCommand::Action::kVersion : CliCommand::Action::kUsageError;
    c.error = "--version takes nothing after it";
    return c;
  }
  if (first != "list") {
    c.action = CliCommand::Action::kUsageError;
    c.error = "unknown command '" + first + "'";
    return c;
  }
  // Set before the options are read, so that `list --help` selects the help of `list`; the earlier
  // returns leave it unset.
  c.command = first;
  c.action = CliCommand::Action::kList;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      // Reading goes on after a help option, so `list --help x` still ends as a usage error naming
      // 'x'.
      c.action = CliCommand::Action::kHelp;
      continue;
    }
    c.action = CliCommand::Action::kUsageError;
    c.error = "'" + first + "' takes no argument '" + args[i] + "'";
    return c;
  }
  return c;
}

// Any name but "list", the empty one included, gets the program's general help.
std::string CommandLineHelp(const std::string& command) {
  return command == "list" ? kListHelp : kProgramHelp;
}

std::string ListReport(const platform::MidiServices& services,
                       const std::vector<platform::MidiPort>& inputs,
                       const std::vector<platform::MidiPort>& outputs) {
  std::string out = "MIDI services:\n";
  if (!services.sequencerExists) {
    out +=
        "  ALSA sequencer: not present (/dev/snd/seq is missing; the kernel module snd-seq "
        "provides it)\n";
  } else if (!services.sequencerAccessible) {
    // An empty group name would leave a gap in the usermod command below, so "audio" stands in.
    const std::string group = services.sequencerGroup.empty() ? "audio" : services.sequencerGroup;
    out += "  ALSA sequencer: /dev/snd/seq is not accessible to this user; members of the group '" +
           group + "' may use it (add yourself with 'sudo usermod -aG " + group +
           " $USER', then log in again)\n";
  } else {
    out += "  ALSA sequencer: available\n";
  }
  out += services.jackRunning ? "  JACK: a server is running\n" : "  JACK: no server is running\n";
  AppendPorts(out, "Input ports:\n", inputs);
  AppendPorts(out, "Output ports:\n", outputs);
  const UnitSearch search = FindUnits(Names(inputs), Names(outputs));
  out += "Units:\n";
  // Ports that match but cannot be told apart as one unit are listed as problems, so "none found"
  // needs both lists empty.
  if (search.units.empty() && search.problems.empty()) out += "  none found\n";
  for (const FoundUnit& u : search.units)
    out += "  unit " + std::to_string(u.copy) + ": input " + std::to_string(u.inIndex) + " (" +
           u.inName + "), output " + std::to_string(u.outIndex) + " (" + u.outName + ")\n";
  for (const std::string& problem : search.problems)
    out += "  " + problem + ": not one unit; connect its units one at a time\n";
  return out;
}

}  // namespace wqj5
