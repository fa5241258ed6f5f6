// Text from outside (a device's stamp, a port's name) made safe for a terminal. (JSON lines are
// written by app/shared/json_writer.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace wqj5 {

// The code point of the UTF-8 sequence that begins at `text[at]` (not ASCII) and its length;
// length 0 where the bytes there are not a well-formed sequence (overlong forms and surrogates
// included).
std::pair<uint32_t, size_t> DecodeUtf8(std::string_view text, size_t at);

// A stamp's bytes for a terminal: printable ASCII as it is, anything else as \xNN.
std::string Printable(const std::string& text);
// Text from outside (a port's name, the MIDI service's words, a file name) for a terminal:
// printable UTF-8 as it is; control characters (C0, DEL, C1), the characters that reorder a
// line's display (bidirectional overrides and isolates) and bytes that are not UTF-8 as \xNN or
// \u{NNNN}, so that nothing in it moves the cursor, erases, or recolours what the owner reads.
// With `keepLayout`, line breaks and tabs stay (a text of several lines).
std::string TerminalText(std::string_view text, bool keepLayout = false);
// A text of several lines with outside words in them, for a terminal: each line escaped as
// TerminalText does, begun with `indent` and ended with a line break (an empty text gives
// nothing; a text that ends with a line break gives no empty line after it).
std::string EachLineEscaped(std::string_view text, std::string_view indent = {});
}  // namespace wqj5
