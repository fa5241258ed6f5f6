// A history kept in memory, for tests of what is written into it.
#pragma once

#include <string>

#include "app/shared/records/history.h"

namespace wqj5 {

class MemoryStore : public HistoryStore {
 public:
  std::string Read() override { return text; }
  Outcome<Done, std::string> Append(const std::string& line) override {
    text += line;
    return Done{};
  }
  Outcome<Done, std::string> Replace(const std::string& replaced) override {
    text = replaced;
    return Done{};
  }
  std::string text;
};

}  // namespace wqj5
