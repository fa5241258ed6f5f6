/*
 * Builds two texts by walking one table of commands and options: a manual page in man macros and a
 * bash completion function. Both come back as strings; nothing is written here and no state is
 * kept between calls. In the page, the table's prose goes through Roff, while the macros are
 * literals with their backslashes doubled for C++. In the completion, the names go in as they are,
 * so they must be plain words to bash.
 */
#include "app/cli/cli_manual.h"

#include <set>

#include "app/cli/cli_options.h"
#include "app/shared/units/instance_numbering.h"
#include "app/shared/version.h"

namespace wqj5 {
namespace {

// Each entry ends in .br, because groff would otherwise fill the lines into one paragraph. The
// macro has to begin a line of its own, hence the break before it.
std::string Synopsis() {
  std::string out;
  for (const CommandText& command : CliCommands())
    out += "\\fBwqj5 " + std::string(command.name) + "\\fR " + Roff(command.usage) + "\n.br\n";
  return out +
         "\\fBwqj5\\fR [COMMAND] \\fB\\-\\-help\\fR\n.br\n"
         "\\fBwqj5 help\\fR [COMMAND]\n.br\n"
         "\\fBwqj5 \\-\\-version\\fR\n";
}

}  // namespace

std::string ManualPage() {
  std::string out = std::string(".TH WQJ5 1 \"2026\" \"wqj5 ") + kProductVersion +
                    "\" \"User Commands\"\n"
                    ".SH NAME\n"
                    "wqj5 \\- update the firmware of TAVO WQJ\\-5 units from a terminal\n"
                    ".SH SYNOPSIS\n" +
                    Synopsis() +
                    ".SH DESCRIPTION\n"
                    ".B wqj5\n" +
                    Roff(
                        "talks to WQJ-5 units through the system's MIDI service (@SERVICE@), in "
                        "MIDI System Exclusive messages, as the window of") +
                    "\n.BR wqj5\\-updater (1)\n" +
                    Roff(
                        "does. Each unit is known by its copy number, 1 to @COPIES@, which its "
                        "MIDI port names carry. A command's options may also come before it.") +
                    "\n.SH COMMANDS\n";
  for (const CommandText& command : CliCommands()) {
    out += ".TP\n";
    // .BI sets its arguments in bold and italic by turns, so the quotes keep the name and its
    // trailing space one argument: the command report with the argument FILE gives .BI "report "
    // [FILE].
    out += *command.argument == '\0'
               ? ".B " + Roff(command.name) + "\n"
               : ".BI \"" + Roff(command.name) + " \" [" + Roff(command.argument) + "]\n";
    out += Roff(command.about) + "\n";
    // .IP without a tag starts a new paragraph at the depth of the command's text; .PP would fall
    // back to the margin.
    if (*command.more != '\0') out += ".IP\n" + Roff(command.more) + "\n";
    if (!command.options.empty()) {
      // .RS and .RE must stay a pair, or the commands that follow would be indented too.
      out += ".RS\n";
      for (const OptionText& option : command.options) out += RoffOption(option);
      out += ".RE\n";
    }
    out += ".IP\n" + Roff(std::string("Exit codes: ") + command.exits) + "\n";
  }
  out += ".SH OPTIONS\nThese go with any command.\n";
  for (const OptionText& option : CliCommonOptions()) out += RoffOption(option);
  for (const OptionText& option : CliProgramOptions()) out += RoffOption(option);
  out += ".SH EXIT STATUS\n" + RoffItems(CliExitStatus());
  out += ".SH ENVIRONMENT\n" + RoffItems(ProgramEnvironment());
  out += ".SH FILES\n" +
         Roff(
             "Firmware images are taken from the first of @FOLDER_ORDER@. Stand-in images "
             "carried by the program offer no version, and are written or compared with only "
             "with --allow-stand-in-images.") +
         "\n.PP\n" +
         Roff(
             "The history is kept in $XDG_DATA_HOME/wqj5-updater/history.txt (by default under "
             "~/.local/share), and the traces of the last eight runs that reached a unit in "
             "$XDG_DATA_HOME/wqj5-updater/traces/, whether or not --trace is given.") +
         "\n.SH EXAMPLES\n";
  out += RoffItems(CliExamples());
  return out + ".SH SEE ALSO\n.BR wqj5\\-updater (1)\n";
}

std::string BashCompletion() {
  // The options of each kind of value, for the case of the word before the cursor.
  std::set<std::string> byKind[4];
  // The enumerator's number is the index here and in `actions` below, so it must lie in 0 to 3,
  // and a new kind needs a slot in both and a higher loop limit. A set keeps --unit once although
  // several commands have it.
  const auto note = [&byKind](const OptionText& option) {
    byKind[static_cast<int>(option.completes)].insert(option.name);
  };
  for (const OptionText& option : CliCommonOptions()) note(option);
  for (const CommandText& command : CliCommands())
    for (const OptionText& option : command.options) note(option);
  // Names joined by | form one pattern of a bash case.
  const auto joined = [](const std::set<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
    return out;
  };
  std::string commands;
  for (const CommandText& command : CliCommands())
    commands += (commands.empty() ? "" : " ") + std::string(command.name);
  std::string common;
  for (const OptionText& option : CliCommonOptions())
    common += (common.empty() ? "" : " ") + std::string(option.name);

  std::string out =
      "# bash completion for wqj5, written from its table of options\n"
      "_wqj5() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  case $prev in\n";
  const std::string copyNumbers = "      mapfile -t COMPREPLY < <(compgen -W \"$(seq 1 " +
                                  std::to_string(MAX_INSTANCES) + ")\" -- \"$cur\")\n";
  // Slot 0 is for options whose value gets no completion, and the loop below skips it. mapfile -t
  // takes one candidate per line, so a file name with spaces stays whole.
  const std::string actions[] = {"", copyNumbers,
                                 "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n",
                                 "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"};
  for (int kind = 1; kind < 4; ++kind) {
    // An arm without a pattern would be a syntax error in bash and spoil the whole script.
    if (byKind[kind].empty()) continue;
    out += "    " + joined(byKind[kind]) + ")\n" + actions[kind] + "      return\n      ;;\n";
  }
  // Reached only when the previous word is not an option with an arm above, as those arms return.
  // The first word completes to a command, and the return keeps it out of the case on
  // COMP_WORDS[1].
  out +=
      "  esac\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"" +
      commands +
      " help --help --version\" -- \"$cur\")\n"
      "    return\n"
      "  fi\n"
      "  case ${COMP_WORDS[1]} in\n"
      "    help)\n"
      "      [ \"$COMP_CWORD\" -eq 2 ] &&\n"
      "        mapfile -t COMPREPLY < <(compgen -W \"" +
      commands +
      "\" -- \"$cur\")\n"
      "      ;;\n";
  // One arm per command, picked by the word right after wqj5. For report, which has no options of
  // its own but takes a FILE, the words are --help --trace --trace-full and -f adds file names.
  for (const CommandText& command : CliCommands()) {
    std::string words;
    for (const OptionText& option : command.options) words += std::string(option.name) + " ";
    words += "--help " + common;
    out += "    " + std::string(command.name) + ")\n      mapfile -t COMPREPLY < <(compgen " +
           (*command.argument != '\0' ? "-f " : "") + "-W \"" + words + "\" -- \"$cur\")\n" +
           "      ;;\n";
  }
  return out + "  esac\n}\ncomplete -F _wqj5 wqj5\n";
}

}  // namespace wqj5
