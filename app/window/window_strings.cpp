/*
 * Holds the window's own texts in a fixed table, finds one by a linear scan, and merges the table
 * with the operations' texts into one list.
 */
#include "app/window/window_strings.h"

#include <algorithm>
#include <array>

namespace wqj5 {
namespace {

// String table, language English.
constexpr std::array<StringEntry, 3> kWindowStrings{{
    {IDS_ABOUTBOX, "About TAVO WQJ-5 Firmware Updater(&A)..."},
    {IDS_ERROR_TITLE, "Error"},
    {IDS_APP_TITLE, "TAVO WQJ-5 Firmware Updater"},
}};

}  // namespace

std::span<const StringEntry> WindowStringEntries() { return kWindowStrings; }

std::string LoadWindowString(int id) {
  for (const StringEntry& e : kWindowStrings)
    if (e.id == id) return std::string(e.text);
  return {};
}

std::vector<StringEntry> ProgramStringTable() {
  std::vector<StringEntry> all(kWindowStrings.begin(), kWindowStrings.end());
  const auto operations = StringTableEntries();
  all.insert(all.end(), operations.begin(), operations.end());
  // Appending leaves one table after the other, so ids can be out of order across the join until
  // this sort. Entries with equal ids may come out in either order.
  std::sort(all.begin(), all.end(),
            [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
  return all;
}

}  // namespace wqj5
