/*
 * Turns bytes from outside into text that a terminal displays instead of obeying. TerminalText
 * walks the text, decodes what is not ASCII with DecodeUtf8 and escapes control and reordering
 * characters; EachLineEscaped applies it line by line. Printable is stricter and escapes whatever
 * is not printable ASCII.
 */
#include "app/shared/text/text_escaping.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace wqj5 {

namespace {

void AppendByte(std::string& out, unsigned char byte) {
  // Room for a backslash, an x, two hex digits and the closing null.
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

// Characters that change how a terminal lays out the rest of the line.
bool Reorders(uint32_t point) {
  return (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) ||
         point == 0x200E || point == 0x200F || point == 0x061C;
}

}  // namespace

// The caller must give an at below the text's size, since the lead byte is read unchecked. E2 82
// AC starts with 0x2, grows to 0x82 and ends as 0x20AC, length 3.
std::pair<uint32_t, size_t> DecodeUtf8(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t point = 0;
  uint32_t least = 0;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII, and leads above
  // F4 because they exceed 0x10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  // Must come before the loop, which would otherwise read past the end of a cut-off sequence.
  if (at + length > text.size()) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    point = (point << 6) | (byte(i) & 0x3F);
  }
  // least is the smallest point that needs this length: E0 80 80 decodes to 0, below 0x800, and is
  // rejected.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
  return {point, length};
}

std::string Printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F)
      out += ch;
    else
      AppendByte(out, byte);
  }
  return out;
}

std::string TerminalText(std::string_view text, bool keepLayout) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      const bool layout = keepLayout && (byte == '\n' || byte == '\t');
      if ((byte >= 0x20 && byte < 0x7F) || layout)
        out += static_cast<char>(byte);
      else
        AppendByte(out, byte);
      ++at;
      continue;
    }
    const auto [point, length] = DecodeUtf8(text, at);
    // One byte is escaped and decoding starts again at the next, so C3 followed by "A" gives \xC3
    // and then a plain A.
    if (length == 0) {
      AppendByte(out, byte);
      ++at;
      continue;
    }
    // Points from 0x80 to 0x9F are the C1 controls, well-formed as UTF-8 but still acted on by
    // some terminals.
    if (point < 0xA0 || Reorders(point)) {
      char escaped[12];
      std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(point));
      out += escaped;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string EachLineEscaped(std::string_view text, std::string_view indent) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    // A last line without a break ends at the text's size; end + 1 then lies beyond it and the
    // loop stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    out.append(indent);
    out += TerminalText(text.substr(at, end - at));
    out += '\n';
    at = end + 1;
  }
  return out;
}

}  // namespace wqj5
