/*
 * Builds JSON by joining text. JsonString quotes and escapes, and the typed methods of JsonObject
 * all pass through Raw, which adds the separator and the name and returns the object for chaining.
 * The braces are added only when the object is read, so members can still follow afterwards. Raw
 * and JsonArray take their values unchecked: these must be valid JSON already.
 */
#include "app/shared/text/json_writer.h"

#include "app/shared/text/text_escaping.h"

#include <cstdio>

namespace wqj5 {

// The bytes as characters U+0000 to U+00FF, escaped where JSON wants it.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      // Well-formed UTF-8 as the characters it encodes; a byte that is not, as U+FFFD.
      const auto [point, length] = DecodeUtf8(text, at);
      if (length == 0) {
        out += "\\uFFFD";
        ++at;
      } else {
        out.append(text, at, length);
        at += length;
      }
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    }
    ++at;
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
  // The separator goes before each item but the first, so an empty list gives "[]".
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + items[i];
  return out + "]";
}

}  // namespace wqj5
