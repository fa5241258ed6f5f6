/*
 * Sets CLI11 up for the programs' command lines and turns what it rejects into short messages.
 * PrepareParser fixes the parser's rules, AddValue declares options that take a value, and
 * ParseArguments runs the parse and converts CLI11's exception into a ParserComplaint.
 * ParseOptionsOnly builds on that and also rejects leftover arguments; UsageErrorLine wraps such a
 * message for the terminal.
 */
#include "app/shared/option_parser.h"

#include "app/shared/text/text_escaping.h"

namespace wqj5 {
namespace {

// The parser or command holding a switch called `name`, if any.
bool IsSwitch(const CLI::App& parser, const std::string& name) {
  const CLI::Option* option = parser.get_option_no_throw(name);
  if (option != nullptr && option->get_expected_max() == 0) return true;
  // The empty filter makes CLI11 list every declared command, not just those met in the parse, so
  // a switch is found even when the parse failed early.
  for (const CLI::App* command : parser.get_subcommands({}))
    if (IsSwitch(*command, name)) return true;
  return false;
}

}  // namespace

void PrepareParser(CLI::App& parser) {
  parser.set_help_flag();
  // "/x" is a folder, not a switch, on Windows too.
  parser.allow_windows_style_options(false);
  parser.allow_extras();
  // Option defaults reach only options added afterwards, so call PrepareParser before declaring
  // any switch.
  parser.option_defaults()->disable_flag_override();
}

// CLI11 keeps a reference to `value`, which must live until the parse is done. Given "--name a
// --name b", `value` ends as "b".
CLI::Option* AddValue(CLI::App& parser, const std::string& name, std::string& value) {
  return parser.add_option(name, value)
      ->expected(0, 1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::optional<ParserComplaint> ParseArguments(CLI::App& parser,
                                              const std::vector<std::string>& args) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The parse consumes `reversed`; `args` stays whole for the search below. For "--json=1" the
  // name tested is "--json", and the complaint carries the full argument.
  try {
    parser.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // With overrides refused, a switch given a value is what a parse can still fail on.
    for (const std::string& arg : args) {
      const size_t equals = arg.find('=');
      if (arg.starts_with("--") && equals != std::string::npos &&
          IsSwitch(parser, arg.substr(0, equals)))
        return ParserComplaint{arg, error.what()};
    }
    return ParserComplaint{"", error.what()};
  }
  return std::nullopt;
}

std::optional<std::string> ParseOptionsOnly(CLI::App& parser,
                                            const std::vector<std::string>& args) {
  if (const std::optional<ParserComplaint> complaint = ParseArguments(parser, args))
    return complaint->argument.empty() ? complaint->text
                                       : "unknown option '" + complaint->argument + "'";
  // Only the first leftover is named, and a leading dash decides the wording.
  if (const std::vector<std::string> extra = parser.remaining(); !extra.empty())
    return (extra.front().starts_with('-') ? "unknown option '" : "unexpected argument '") +
           extra.front() + "'";
  return std::nullopt;
}

std::string UsageErrorLine(const std::string& program, const std::string& error,
                           const std::string& command) {
  const std::string help = program + (command.empty() ? "" : " " + command) + " --help";
  // The line break is added after the escaping, so that it stays a real one.
  return TerminalText(program + ": " + error + " (try '" + help + "')") + "\n";
}

}  // namespace wqj5
