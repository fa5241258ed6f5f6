// The window's own texts: its menu's About item, its boxes' title and its title. With the
// operations' texts (app/shared/text/string_table.h) they make the program's one string table,
// which the Windows resources carry.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/shared/text/string_table.h"

namespace wqj5 {

enum WindowStringId : int {
  IDS_ABOUTBOX = 101,
  IDS_ERROR_TITLE = 111,
  IDS_APP_TITLE = 112,
};

// The window menu's item below About, which writes the report for support.
constexpr char kSaveReportItem[] = "Save Report...";

// The window's entries, by ascending id.
std::span<const StringEntry> WindowStringEntries();
// The text of a window entry; empty for an id it does not hold.
std::string LoadWindowString(int id);
// The window's entries and the operations', by ascending id.
std::vector<StringEntry> ProgramStringTable();

}  // namespace wqj5
