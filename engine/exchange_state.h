// The state shared by the reply dispatcher, the worker that runs an operation and the window.
// The dispatcher posts the outcome of each reply to the ledger; the worker waits there for the
// reply to its own request.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "engine/model_state.h"
#include "engine/reply_ledger.h"
#include "protocol/messages.h"

namespace wqj5 {

struct ExchangeState {
  // The replies of the device, matched to the worker's requests.
  ReplyLedger replies;
  // 1 while an operation runs; the buttons refuse to start another.
  std::atomic<int32_t> busy{0};
  // The dispatcher runs its passes while this is not 0.
  std::atomic<int32_t> dispatcherRunning{0};
  // The model bytes, reportedModel among them (the senders address ReadMemory to it).
  ModelState models;
};

// The data of accepted memory-read replies, one behind the other.
class ReadBuffer {
 public:
  static constexpr int32_t kSize = 0x58E000;

  ReadBuffer();

  // Unpacks a reply's data behind the bytes accepted so far and checks its checksum. Returns
  // true, and advances readTotal, when the checksum matches. Data that would not fit behind
  // readTotal is not unpacked at all, and the reply counts as bad.
  [[nodiscard]] bool AcceptReply(const DeviceMessage& reply);
  void ResetTotal();
  // Sets readTotal to `total` (clamped to the buffer), as if that much had been accepted. For
  // tests and fuzzing.
  void SetTotal(int32_t total);
  int32_t readTotal() const;
  // Copies `count` accepted bytes from `offset`; false, copying nothing, when they were not all
  // accepted.
  [[nodiscard]] bool Copy(int32_t offset, uint8_t* out, int32_t count) const;

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  mutable std::mutex mutex_;
  // Zeroed by calloc, which takes fresh pages that are zero already: the 5.8 MB cost nothing
  // until a read reply fills them.
  std::unique_ptr<uint8_t[], Free> data_;
  int32_t total_ = 0;
};

}  // namespace wqj5
