// The string table of the operations' texts (their status lines and how they end), by the ids
// the Windows resources carry, and printf-style formatting. The window's own texts are
// app/window/window_strings.h's.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace wqj5 {

enum StringId : int {
  IDS_TIMEOUT_1 = 102,
  IDS_TIMEOUT_2 = 103,
  IDS_TIMEOUT_3 = 104,
  IDS_ILLEGAL_DEVICE = 105,
  IDS_SET_UPDATE_MODE = 106,
  IDS_TRANSFER_ERROR = 107,
  IDS_UPDATE_COMPLETED = 108,
  IDS_IN_PROGRESS = 109,
  IDS_CANT_OPEN_IN = 110,
  IDS_CANT_OPEN_OUT = 113,
  IDS_ERASING = 114,
  IDS_DATA_TRANSMIT = 115,
  IDS_ERASING_AT = 116,
  IDS_TIMEOUT_4 = 117,
  IDS_TIMEOUT_5 = 118,
  IDS_TIMEOUT_6 = 119,
};

struct StringEntry {
  int id;
  std::string_view text;
};
// The operations' table, by ascending id.
std::span<const StringEntry> StringTableEntries();

// The text of an entry of the operations' table; empty for an id the table does not hold.
std::string LoadString(int id);

// printf-style formatting into a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a format taken from the string table.
std::string FormatString(int id, ...);

}  // namespace wqj5
