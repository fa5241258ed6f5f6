// Both programs' command lines on CLI11, set up to read as they always have: no help or
// "--switch=value" of CLI11's own, what is not known kept for the caller to name in its words,
// and a value that may be missing so that the caller says what is missing.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace wqj5 {

// A parser (or one of its commands) without CLI11's help switch, keeping unknown arguments in
// `remaining()` and refusing a value after a switch.
void PrepareParser(CLI::App& parser);

// "--name VALUE" or "--name=VALUE". The value may be missing (it is then empty); the last one
// given counts.
CLI::Option* AddValue(CLI::App& parser, const std::string& name, std::string& value);

// What the parser would not take.
struct ParserComplaint {
  std::string argument;  // a switch given a value ("--json=1"); empty for other complaints
  std::string text;      // CLI11's own words
};

// Parses `args` into `parser` and its commands.
std::optional<ParserComplaint> ParseArguments(CLI::App& parser,
                                              const std::vector<std::string>& args);

// Parses the arguments of a program that takes options only: what it would not take, in the
// program's words ("unknown option '--bogus'", "unexpected argument 'x'").
std::optional<std::string> ParseOptionsOnly(CLI::App& parser, const std::vector<std::string>& args);

// The one line of a usage error, the same in every program: "PROGRAM: ERROR (try 'PROGRAM
// [COMMAND] --help')" and a line break, escaped for a terminal (it may hold what the owner
// typed).
std::string UsageErrorLine(const std::string& program, const std::string& error,
                           const std::string& command = "");

}  // namespace wqj5
