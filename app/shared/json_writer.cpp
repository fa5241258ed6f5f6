/*
 * Builds JSON by joining strings: the typed adders of JsonObject format their value and pass it to
 * Raw, which places the separator, quotes the name and returns the object for chaining. Raw and
 * JsonArray check nothing, so what they are given must already be valid JSON.
 */
#include "app/shared/json_writer.h"

#include <cstdio>

namespace wqj5 {

// The bytes as characters U+0000 to U+00FF, escaped where JSON wants it.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += ch;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += ch;
    } else {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::Raw(std::string_view name, const std::string& json) {
  if (!members_.empty()) members_ += ", ";
  members_ += JsonString(std::string(name)) + ": " + json;
  return *this;
}

JsonObject& JsonObject::Number(std::string_view name, long long value) {
  return Raw(name, std::to_string(value));
}

JsonObject& JsonObject::Text(std::string_view name, const std::string& value) {
  return Raw(name, JsonString(value));
}

JsonObject& JsonObject::TextOrNull(std::string_view name, const std::string& value) {
  return Raw(name, value.empty() ? "null" : JsonString(value));
}

JsonObject& JsonObject::Bool(std::string_view name, bool value) {
  return Raw(name, value ? "true" : "false");
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + items[i];
  return out + "]";
}

}  // namespace wqj5
