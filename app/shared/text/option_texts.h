// The programs' options, each with its one text, and how that text is shown: in a --help, where
// an option's text starts at one column, and in a manual page, in groff's man macros. Each
// program keeps its own table of them, from which its parser, its help and its manual are made.
#pragma once

#include <string>
#include <vector>

namespace wqj5 {

// What the shell completes after an option.
enum class Completes { kNothing, kCopyNumber, kFolder, kFile };

struct OptionText {
  const char* name;   // "--unit"
  const char* value;  // what it takes: "N", "IN OUT", "DIR", "FILE"; "" for a flag
  const char* text;   // what it does, in one paragraph
  Completes completes = Completes::kNothing;
};

// A name and its paragraph: an exit code, an environment variable, an example.
struct NamedText {
  const char* name;
  const char* text;
};

// The environment variables both programs read, for their manual pages.
const std::vector<NamedText>& ProgramEnvironment();

// `text` in the words of the system it runs on (InSystemWords, and @COPIES@ for the highest copy
// number).
std::string HelpWords(std::string text);

// The words of `text` in lines of at most `width` characters, each after `indent` blanks; the
// first line's indent is taken as already written.
std::string Wrapped(const std::string& text, size_t indent, size_t width = 94);

// "  --unit N     the unit ...": the option's text at `column`, on the next line after a long name.
std::string OptionHelpLines(const OptionText& option, size_t column = 15);

// `text` in its system's words as groff shows it: a backslash and a minus escaped, no line that
// begins with a control character, line breaks and runs of blanks as one blank.
std::string Roff(const std::string& text);
// An option as a manual's tagged paragraph: its name in bold, its value in italics, its text.
std::string RoffOption(const OptionText& option);
// Each of `items` as a tagged paragraph, its name in bold.
template <typename Items>
std::string RoffItems(const Items& items) {
  std::string out;
  for (const NamedText& item : items)
    out += ".TP\n.B " + Roff(item.name) + "\n" + Roff(item.text) + "\n";
  return out;
}

}  // namespace wqj5
