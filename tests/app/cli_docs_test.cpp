// The programs' help, manual pages, bash completion, usage lines and parsers all offer each command
// the options of its table, and no other.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/cli/cli_manual.h"
#include "app/cli/cli_options.h"
#include "app/cli/command_line.h"
#include "app/window/updater_options.h"

namespace wqj5 {
namespace {

using Names = std::set<std::string>;

// Every "--name" that `pattern`'s first group finds in `text`.
Names Found(const std::string& text, const std::string& pattern) {
  Names names;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    names.insert((*it)[1].str());
  return names;
}

// The part of `text` from `start` up to the next `end` after it.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const size_t from = text.find(start);
  if (from == std::string::npos) return "";
  const size_t to = text.find(end, from + start.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The names as the manual writes them: "\-\-unit".
Names Roff(const Names& names) {
  Names roff;
  for (const std::string& name : names) {
    std::string escaped;
    for (const char ch : name) escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
    roff.insert(escaped);
  }
  return roff;
}

Names TableNames(const CommandText& command) {
  Names names;
  for (const OptionText& option : command.options) names.insert(option.name);
  return names;
}

// The arguments that give `option` with a value of its kind.
std::vector<std::string> Given(const std::string& command, const OptionText& option) {
  std::vector<std::string> args = {command, option.name};
  const std::string value = option.value;
  if (value == "N") args.emplace_back("2");
  if (value == "IN OUT") args.insert(args.end(), {"In", "Out"});
  if (value == "DIR" || value == "FOLDER" || value == "FILE") args.emplace_back("/tmp");
  return args;
}

TEST(CliDocs, EveryPlaceOffersEachCommandTheOptionsOfItsTable) {
  const std::string manual = ManualPage();
  const std::string completion = BashCompletion();
  Names common;
  for (const OptionText& option : CliCommonOptions()) common.insert(option.name);
  Names every;
  for (const CommandText& command : CliCommands())
    for (const OptionText& option : command.options) every.insert(option.name);

  for (const CommandText& command : CliCommands()) {
    const std::string name = command.name;
    SCOPED_TRACE(name);
    const Names table = TableNames(command);
    // The help's option lines and its usage line.
    const std::string help = CommandHelp(name);
    EXPECT_EQ(Found(help, "\n  (--[a-z-]+)"), table) << help;
    EXPECT_EQ(Found(Between(help, "Usage:", "\n\n"), "(--[a-z-]+)"), table) << help;
    // The manual's paragraph of the command, up to the next command's.
    const std::string section =
        Between(manual, ".TP\n.B" + std::string(*command.argument == '\0' ? " " : "I \"") + name,
                ".IP\nExit codes");
    EXPECT_EQ(Found(section, "\n\\.BI? (\\\\-\\\\-[a-z\\\\-]+)"), Roff(table)) << section;
    // The completion's words after the command.
    Names offered = Found(Between(completion, "    " + name + ")\n", ";;"), "(--[a-z-]+)");
    Names expected = table;
    expected.insert(common.begin(), common.end());
    expected.insert("--help");
    EXPECT_EQ(offered, expected);
    // The parser takes each of them, and refuses the options of the other commands.
    for (const OptionText& option : command.options) {
      const CliCommand parsed = ParseCommandLine(Given(name, option));
      EXPECT_NE(parsed.action, CliCommand::Action::kUsageError)
          << option.name << ": " << parsed.error;
    }
    for (const std::string& other : every) {
      if (table.count(other) != 0) continue;
      const CliCommand parsed = ParseCommandLine({name, other});
      std::string refusal = "'" + name + "' takes no argument '";
      refusal += other + "'";
      EXPECT_EQ(parsed.error, refusal);
    }
  }
}

// The window program's help, manual page and parser offer the options of its table, and no other.
TEST(CliDocs, TheWindowProgramOffersTheOptionsOfItsTable) {
  Names table;
  for (const OptionText& option : UpdaterOptionTexts()) table.insert(option.name);
  EXPECT_EQ(Found(UpdaterHelpText(), "\n  (--[a-z-]+)"), table) << UpdaterHelpText();
  const std::string manual = UpdaterManualPage();
  EXPECT_EQ(Found(Between(manual, ".SH OPTIONS", ".SH "), "\n\\.BI? (\\\\-\\\\-[a-z\\\\-]+)"),
            Roff(table))
      << manual;
  for (const OptionText& option : UpdaterOptionTexts()) {
    std::vector<std::string> args = Given("", option);
    args.erase(args.begin());
    const UpdaterOptions parsed = ParseUpdaterOptions(args);
    EXPECT_NE(parsed.action, UpdaterOptions::Action::kUsageError)
        << option.name << ": " << parsed.error;
  }
  EXPECT_EQ(ParseUpdaterOptions({"--unit", "2"}).action, UpdaterOptions::Action::kUsageError);
}

}  // namespace
}  // namespace wqj5
