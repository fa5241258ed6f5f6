// The page's history in the browser's storage for the origin (localStorage), under a key of the
// page's own, shared by the origin's tabs. Each Add reads, adds and writes the storage as it is
// then, on the page's thread (which alone may reach it), under the origin's Web Lock for the key,
// so that a tab never writes back a copy without another tab's records. A write the storage
// refuses (full, or turned off) fails, and the page says so in one line. Where there is no
// storage the history lives in memory for the tab's life.
#pragma once

#include <mutex>
#include <string>

#include "app/shared/records/history.h"

namespace wqj5 {

class BrowserHistoryStore final : public HistoryStore {
 public:
  // How long an Add waits for another tab's.
  static constexpr int kHoldWaitMs = 10000;

  explicit BrowserHistoryStore(std::string key) : key_(std::move(key)) {}
  std::string Read() override;
  Outcome<Done, std::string> Append(const std::string& line) override;
  Outcome<Done, std::string> Replace(const std::string& text) override;
  Outcome<std::shared_ptr<void>, std::string> Hold() override;

 private:
  // Writes `text` (after what the storage holds, with `append`); false when it is refused.
  bool Write(const std::string& text, bool append);

  const std::string key_;
  std::mutex mutex_;
  std::string memory_;  // the history where the browser keeps none
};

}  // namespace wqj5
