// The page's history in the browser's storage for the origin (localStorage), under a key of the
// page's own. The text is held in memory as well: the operations' threads read and append there,
// and the write to the storage goes to the page's thread, which alone may reach it.
#pragma once

#include <mutex>
#include <string>

#include "app/shared/history.h"

namespace wqj5 {

class BrowserHistoryStore final : public HistoryStore {
 public:
  // Reads what the storage holds under `key`; on the page's thread.
  explicit BrowserHistoryStore(std::string key);
  std::string Read() override;
  Outcome<Done, std::string> Append(const std::string& line) override;
  Outcome<Done, std::string> Replace(const std::string& text) override;

 private:
  void Store();

  const std::string key_;
  std::mutex mutex_;
  std::string text_;
};

}  // namespace wqj5
