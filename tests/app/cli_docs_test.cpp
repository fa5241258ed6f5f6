// The programs' help, manual pages, bash completion, usage lines and parsers all offer each command
// the options of its table, and no other.
#include <gtest/gtest.h>

#include <cctype>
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

// Every option named in `text` after `lead` ("\n  " for the help's option lines, "" for
// anywhere): "--" and the letters and dashes that follow. The manual's "\-" reads as "-".
Names Found(std::string text, const std::string& lead) {
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at))
    text.erase(at, 1);
  Names names;
  const std::string start = lead + "--";
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    size_t end = at + start.size();
    while (end < text.size() &&
           (std::islower(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-'))
      ++end;
    // A bare "--" (the end of compgen's options) names nothing.
    if (end > at + start.size())
      names.insert(text.substr(at + lead.size(), end - at - lead.size()));
  }
  return names;
}

// The options a manual's tagged paragraphs name: ".B \-\-json", ".BI \-\-unit " N"".
Names InManual(const std::string& text) {
  Names names = Found(text, "\n.B ");
  names.merge(Found(text, "\n.BI "));
  return names;
}

// The part of `text` from `start` up to the next `end` after it.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const size_t from = text.find(start);
  if (from == std::string::npos) return "";
  const size_t to = text.find(end, from + start.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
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
    EXPECT_EQ(Found(help, "\n  "), table) << help;
    EXPECT_EQ(Found(Between(help, "Usage:", "\n\n"), ""), table) << help;
    // The manual's paragraph of the command, up to the next command's.
    const std::string section =
        Between(manual, ".TP\n.B" + std::string(*command.argument == '\0' ? " " : "I \"") + name,
                ".IP\nExit codes");
    EXPECT_EQ(InManual(section), table) << section;
    // The completion's words after the command.
    Names offered = Found(Between(completion, "    " + name + ")\n", ";;"), "");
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
  EXPECT_EQ(Found(UpdaterHelpText(), "\n  "), table) << UpdaterHelpText();
  const std::string manual = UpdaterManualPage();
  EXPECT_EQ(InManual(Between(manual, ".SH OPTIONS", ".SH ")), table) << manual;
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
