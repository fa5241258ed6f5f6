/*
 * Looks up texts by id and formats text by printf's rules. FormatText and FormatString both end in
 * VFormat, the latter with a format that LoadString supplies. An unknown id gives an empty string,
 * not an error, and so does formatting with it.
 */
#include "app/shared/text/string_table.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace wqj5 {
namespace {

// String table, language English.
constexpr std::array<StringEntry, 16> kStrings{{
    {102, "Time out error(1)"},
    {103, "Time out error(2)"},
    {104, "Time out error(3)"},
    {105, "Illegal device connected."},
    {106, "Please set the Version update mode."},
    {107, "Transfer error occurred."},
    {108, "Version update completed."},
    {109, "In Progress."},
    {110, "Can't open MIDI In device."},
    {113, "Can't open MIDI Out device."},
    {114, "Erasing Flash memory."},
    {115, "Data transmit  %d / %d "},
    {116, "Erasing Flash memory 0x%X size %d"},
    {117, "Time out error(4)"},
    {118, "Time out error(5)"},
    {119, "Time out error(6)"},
}};

// Formats twice: a first pass without a buffer measures the length, a second writes into a string
// of that size.
std::string VFormat(const char* format, va_list args) {
  // A pass uses up its va_list, so the measuring works on a copy and args stays fresh for the
  // writing.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // Negative is a formatting error, zero an empty result; both return an empty string.
  if (n <= 0) return {};
  // vsnprintf also writes a closing null: 5 characters need 6 bytes, and the resize below drops
  // the last.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

std::span<const StringEntry> StringTableEntries() { return kStrings; }

std::string LoadString(int id) {
  for (const StringEntry& e : kStrings)
    if (e.id == id) return std::string(e.text);
  return {};
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

std::string FormatString(int id, ...) {
  // Held in a local, so that the pointer given to VFormat stays valid during the call.
  const std::string format = LoadString(id);
  va_list args;
  va_start(args, id);
  std::string out = VFormat(format.c_str(), args);
  va_end(args);
  return out;
}

}  // namespace wqj5
