// Text from outside (a device's stamp, a port's name) made safe for where it is shown: a
// terminal, or a JSON line. And the one writer of the command line's JSON lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wqj5 {

// A stamp's bytes for a terminal: printable ASCII as it is, anything else as \xNN.
std::string Printable(const std::string& text);
// Text from outside (a port's name, the MIDI service's words, a file name) for a terminal:
// printable UTF-8 as it is; control characters (C0, DEL, C1), the characters that reorder a
// line's display (bidirectional overrides and isolates) and bytes that are not UTF-8 as \xNN or
// \u{NNNN}, so that nothing in it moves the cursor, erases, or recolours what the owner reads.
// With `keepLayout`, line breaks and tabs stay (a text of several lines).
std::string TerminalText(std::string_view text, bool keepLayout = false);
// A JSON string holding `text`'s bytes as the characters U+0000 to U+00FF.
std::string JsonString(const std::string& text);

// One JSON object, its members in the order they are added: {"unit": 2, "event": "stage"}.
class JsonObject {
 public:
  JsonObject& Number(std::string_view name, long long value);
  JsonObject& Text(std::string_view name, const std::string& value);
  // A text, or null when it is empty.
  JsonObject& TextOrNull(std::string_view name, const std::string& value);
  JsonObject& Bool(std::string_view name, bool value);
  // A value written already: an array, a number with its own format.
  JsonObject& Raw(std::string_view name, const std::string& json);
  std::string str() const { return "{" + members_ + "}"; }
  // The object and a line break: one line of the command line's output.
  std::string Line() const { return str() + "\n"; }

 private:
  std::string members_;
};

// [a, b, c], of values written already.
std::string JsonArray(const std::vector<std::string>& items);

}  // namespace wqj5
