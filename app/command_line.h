// The command line of wqj5, the updater's terminal program: its commands, their help, and what
// `wqj5 list` reports.
#pragma once

#include <string>
#include <vector>

#include "platform/midi_transport.h"
#include "platform/rtmidi_service.h"

namespace wqj5 {

// Exit codes of wqj5.
enum CliExit : int {
  kExitOk = 0,
  kExitUsage = 2,
};

struct CliCommand {
  enum class Action { kList, kHelp, kVersion, kUsageError };
  Action action = Action::kHelp;
  std::string command;  // kHelp: the command whose help is asked for; empty for the program's
  std::string error;    // kUsageError: what is wrong, in a few words
};

// Parses the arguments after the program's name: a command and its options, or --help or
// --version alone.
CliCommand ParseCommandLine(const std::vector<std::string>& args);

// What --help prints: the program's help, or that of `command`.
std::string CommandLineHelp(const std::string& command);

// What `wqj5 list` prints: the MIDI services and what to do where one is missing, the ports of
// both lists with their indexes, and each unit found with its copy number.
std::string ListReport(const platform::MidiServices& services,
                       const std::vector<platform::MidiPort>& inputs,
                       const std::vector<platform::MidiPort>& outputs);

}  // namespace wqj5
