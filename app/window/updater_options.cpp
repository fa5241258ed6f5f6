/*
 * Turns the updater's command line into an UpdaterOptions and writes its help text and manual
 * page. One option table feeds all three, so a value word or description changes in one place,
 * while the parser still binds each name to a variable by hand. Parsing goes in order: the
 * parser's own errors first, then the values of --firmware and --trace, then help and version. A
 * failed check comes back as a kUsageError result with its message.
 */
#include "app/window/updater_options.h"

#include <algorithm>

#include "app/shared/option_parser.h"
#include "app/shared/version.h"

namespace wqj5 {
namespace {

// Starts from fresh options, so nothing parsed before the error, such as allowStandIns, reaches
// the caller with it.
UpdaterOptions UsageError(std::string error) {
  UpdaterOptions options;
  options.action = UpdaterOptions::Action::kUsageError;
  options.error = std::move(error);
  return options;
}

}  // namespace

const std::vector<OptionText>& UpdaterOptionTexts() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The order here is the order in the help, the synopsis and the OPTIONS section.
  static const std::vector<OptionText> options = {
      {"--firmware", "FOLDER",
       "take the firmware images 142.bin, 143.bin, 144.bin, 145.bin, 147.bin and 148.bin from "
       "FOLDER",
       Completes::kFolder},
      {"--allow-stand-in-images", "",
       "let the stand-in images that the program carries for tests be written: for tests and "
       "wqj5-device-emulator only, never for a real device"},
      {"--trace", "FILE",
       "write every MIDI message both ways, every port opened and closed and every step's "
       "outcome to FILE (created with mode 0600; a symbolic link is refused), with times in ms, "
       "each line as it happens, for support (@TRACE_VARIABLE@ does the same)",
       Completes::kFile},
      {"--trace-full", "", "write long messages whole in the trace, not as head, length and CRC"},
      {"--help", "", "show the help and exit"},
      {"--version", "", "show the version and exit"},
  };
  return options;
}

const std::vector<NamedText>& UpdaterExitStatus() {
  static const std::vector<NamedText> codes = {
      {"0", "The window was closed (or the help or the version was shown)."},
      {"1", "There is no display to open the window on."},
      {"2", "The command line was not understood."},
  };
  return codes;
}

const std::vector<NamedText>& UpdaterExamples() {
  static const std::vector<NamedText> examples = {
      {"wqj5-updater", "Opens the window, with the images of the first folder that holds them."},
      {"wqj5-updater --firmware ~/Downloads/wqj5-firmware",
       "Opens the window with the images of that folder."},
      {"wqj5-updater --trace ~/wqj5-trace.txt", "Opens the window and writes a trace for support."},
  };
  return examples;
}

UpdaterOptions ParseUpdaterOptions(const std::vector<std::string>& args) {
  UpdaterOptions options;
  CLI::App parser;
  PrepareParser(parser);
  std::vector<std::string> folders;
  CLI::Option* firmware = nullptr;
  std::string traceFile;
  CLI::Option* trace = nullptr;
  bool help = false;
  bool version = false;
  // The options, as the table gives them.
  for (const OptionText& option : UpdaterOptionTexts()) {
    // A std::string, so that == compares text. An entry added to the table also needs a line here,
    // or the help lists an option the parser was never given.
    const std::string o = option.name;
    // Zero values are allowed and repeats are all kept, so that both mistakes reach the checks
    // below and get their own message.
    if (o == "--firmware")
      firmware = parser.add_option(o, folders)
                     ->expected(0, 1)
                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    if (o == "--allow-stand-in-images") parser.add_flag(o, options.allowStandIns);
    if (o == "--trace") trace = AddValue(parser, o, traceFile);
    if (o == "--trace-full") parser.add_flag(o, options.traceFull);
    if (o == "--help") parser.add_flag("-h,--help", help);
    if (o == "--version") parser.add_flag(o, version);
  }
  if (std::optional<std::string> error = ParseOptionsOnly(parser, args))
    return UsageError(std::move(*error));
  if (firmware != nullptr && firmware->count() > 0) {
    // A "--firmware" without its folder leaves no value behind.
    if (folders.size() < firmware->count() ||
        std::any_of(folders.begin(), folders.end(), [](const std::string& f) { return f.empty(); }))
      return UsageError("--firmware needs a folder");
    // "--firmware A --firmware B" leaves two folders and stops here. Past this line exactly one is
    // left, since count is at least 1 and folders is no shorter.
    if (folders.size() > 1) return UsageError("--firmware is given more than once");
    options.firmwareFolder = folders.front();
  }
  if (trace != nullptr && trace->count() > 0) {
    if (traceFile.empty()) return UsageError("--trace needs a file");
    options.trace = traceFile;
  }
  // Looked at last, so an empty folder beside --help is still a usage error. With both flags help
  // wins; with neither, action keeps its default.
  if (help) {
    options.action = UpdaterOptions::Action::kHelp;
  } else if (version) {
    options.action = UpdaterOptions::Action::kVersion;
  }
  return options;
}

namespace {

// Used by the help alone: the manual page has a description of its own to keep in step.
constexpr char kUpdaterAbout[] =
    "Writes the firmware of a WQJ-5 over the system's MIDI service (@SERVICE@).";
// Shared by the help and the manual's FILES section, so it holds plain text and each output adds
// its own layout.
constexpr char kUpdaterFolders[] =
    "Without --firmware, the images come from the first of: @FOLDER_ORDER@; the images built "
    "into the program. A program built without the maker's images refuses to write its "
    "stand-ins to a device.";

}  // namespace

std::string UpdaterHelpText() {
  // HelpWords comes before Wrapped, so that lines are broken in the text it returns.
  std::string out =
      "Usage: wqj5-updater [OPTION]...\n" + Wrapped(HelpWords(kUpdaterAbout), 0) + "\n\n";
  for (const OptionText& option : UpdaterOptionTexts()) out += OptionHelpLines(option, 27);
  return out + "\n" + Wrapped(HelpWords(kUpdaterFolders), 0) + "\n";
}

std::string UpdaterManualPage() {
  // The first piece is made a std::string because two string literals cannot be joined with +.
  // Roff requests such as .SH count only at the start of a line, so a newline has to come before
  // each.
  std::string out = std::string(".TH WQJ5-UPDATER 1 \"2026\" \"wqj5-updater ") + kProductVersion +
                    "\" \"User Commands\"\n" +
                    ".SH NAME\n"
                    "wqj5\\-updater \\- the firmware updater window of the TAVO WQJ\\-5 USB audio "
                    "interface\n"
                    ".SH SYNOPSIS\n"
                    "\\fBwqj5\\-updater\\fR";
  for (const OptionText& option : UpdaterOptionTexts()) {
    const std::string name = option.name;
    // These two stand in the second synopsis line below.
    if (name == "--help" || name == "--version") continue;
    // An empty value marks a flag: --trace gives [--trace FILE], --trace-full just [--trace-full].
    out += " [\\fB" + Roff(option.name) + "\\fR" +
           (*option.value != '\0' ? " \\fI" + Roff(option.value) + "\\fR" : "") + "]";
  }
  out +=
      "\n.br\n\\fBwqj5\\-updater\\fR (\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR)\n"
      ".SH DESCRIPTION\n" +
      Roff(
          "wqj5-updater opens one small window that finds a connected WQJ-5 by the names of "
          "its MIDI ports, writes its MAIN firmware image (\"Execute\") and shows the versions "
          "of its firmware components (\"Version Check\"). It talks to the unit only through "
          "the system's MIDI service (@SERVICE@). Up to @COPIES@ copies may run at once, each "
          "for the unit whose port names carry its copy number.") +
      "\n.PP\n" +
      Roff(
          "While the unit's flash is being changed, closing the window asks first, and the "
          "system is kept from sleeping.") +
      "\n.PP\n" +
      Roff(
          "Each operation is kept in the history and its trace among the last eight, in "
          "$XDG_DATA_HOME/wqj5-updater (see wqj5 history). The window menu's \"Save "
          "Report...\" writes the report for support to a file of your choice, as wqj5 "
          "report does, with the versions the last Version Check read (it sends nothing to "
          "the unit).") +
      "\n.SH OPTIONS\n";
  for (const OptionText& option : UpdaterOptionTexts()) out += RoffOption(option);
  out += ".SH FILES\n" + Roff(kUpdaterFolders) + "\n";
  out += ".SH ENVIRONMENT\n" + RoffItems(ProgramEnvironment());
  out += ".SH EXIT STATUS\n" + RoffItems(UpdaterExitStatus());
  out += ".SH EXAMPLES\n" + RoffItems(UpdaterExamples());
  return out + ".SH SEE ALSO\n.BR wqj5 (1)\n";
}

}  // namespace wqj5
