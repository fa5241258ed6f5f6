/*
 * Lays out the option texts for two outputs: wrapped columns for a --help and groff source for a
 * manual page. Both pass the text through HelpWords first, so that wrapping and escaping work on
 * the final words and not on placeholders.
 */
#include "app/shared/text/option_texts.h"

#include <sstream>

#include "app/shared/text/system_words.h"
#include "app/shared/units/instance_numbering.h"

namespace wqj5 {

const std::vector<NamedText>& ProgramEnvironment() {
  static const std::vector<NamedText> variables = {
      {"WQJ5_FIRMWARE_DIR", "The firmware folder when --firmware is not given."},
      {"XDG_DATA_HOME",
       "Otherwise the firmware images are taken from $XDG_DATA_HOME/wqj5-updater/firmware "
       "(by default ~/.local/share/wqj5-updater/firmware); the history and the last traces are "
       "kept in $XDG_DATA_HOME/wqj5-updater."},
      {"XDG_DATA_DIRS",
       "Then from each folder of $XDG_DATA_DIRS followed by /wqj5-updater/firmware (by default "
       "/usr/local/share and /usr/share)."},
      {"WQJ5_TRACE", "A file to write the trace to, as --trace."},
  };
  return variables;
}

std::string HelpWords(std::string text) {
  const std::string copies = "@COPIES@";
  // The search resumes at the replaced spot; this ends because the digits put there cannot hold
  // the placeholder.
  for (size_t at = text.find(copies); at != std::string::npos; at = text.find(copies, at))
    text.replace(at, copies.size(), std::to_string(MAX_INSTANCES));
  return InSystemWords(std::move(text));
}

// Reading word by word drops the text's own line breaks and runs of blanks. With indent 15 and
// width 20, "abc" ends at column 18; "de" would need 18 + 1 + 2 = 21, so it starts a new line. A
// word too long for a line is left whole.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
  std::istringstream words(text);
  std::string out;
  std::string word;
  size_t column = indent;
  bool lineStart = true;
  while (words >> word) {
    if (!lineStart && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out;
}

std::string OptionHelpLines(const OptionText& option, size_t column) {
  std::string head = std::string("  ") + option.name;
  if (*option.value != '\0') head += std::string(" ") + option.value;
  // At least two blanks must separate head and text: "  --unit N" has 10 characters and gets 5
  // blanks up to column 15, while a head of 14 sends the text to the next line.
  head += head.size() + 2 <= column ? std::string(column - head.size(), ' ')
                                    : "\n" + std::string(column, ' ');
  return head + Wrapped(HelpWords(option.text), column) + "\n";
}

std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (const char ch : HelpWords(text)) {
    // The page fills its own lines: a line break of the help's layout is a blank.
    const char c = ch == '\n' ? ' ' : ch;
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    // A dot or an apostrophe at the start of a line would be read as a groff request; the
    // zero-width \& prevents that. One test at the start is enough, because line breaks have
    // become blanks.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\\\";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = false;
  }
  return out;
}

std::string RoffOption(const OptionText& option) {
  std::string out = ".TP\n";
  // .BI sets its arguments in bold and italics by turns without a gap, so the blank before the
  // value stands inside the quotes.
  out += *option.value == '\0' ? ".B " + Roff(option.name) + "\n"
                               : ".BI " + Roff(option.name) + " \" " + Roff(option.value) + "\"\n";
  // The full stop is added here, so an option's text is written without one.
  return out + Roff(option.text) + ".\n";
}

}  // namespace wqj5
