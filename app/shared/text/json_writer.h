// The one writer of the programs' JSON: the command line's JSON lines and the page's window
// templates. Members keep the order they are added in, with a blank after each separator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wqj5 {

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
