// Time-outs, pauses and bounds of the exchanges with the device, in the program's milliseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace wqj5 {

struct Timing {
  static constexpr std::chrono::milliseconds kIdentityWait{10000};
  static constexpr int kIdentityAttempts = 3;
  static constexpr std::chrono::milliseconds kIdentityPause{500};
  static constexpr std::chrono::milliseconds kBeginWait{30000};
  static constexpr std::chrono::milliseconds kPlanPause{500};
  static constexpr std::chrono::milliseconds kEraseWait{30000};
  // A bad reply to an erase ends it when more than this many came before it in the pass.
  static constexpr int kEraseBadReplyBound = 5;
  static constexpr std::chrono::milliseconds kBlockWait{1000};
  // A failed block ends the transfer when more than this many failures came before it.
  static constexpr int kBlockFailureBound = 30;
  static constexpr std::chrono::milliseconds kRetryPause{100};
  static constexpr std::chrono::milliseconds kFinishWait{30000};
  static constexpr std::chrono::milliseconds kReadWait{30000};
  // Longest time a request waits for the dispatcher to finish the messages that arrived before
  // it; only a device flooding the port makes it last.
  static constexpr std::chrono::milliseconds kSettleLimit{100};
  static constexpr int32_t kBlockSize = 2048;
  static constexpr uint32_t kEraseTailSize = 4096;
  // The longest read the device answers: a read-back asks for this much at a time.
  static constexpr uint32_t kReadBackSize = 4096;
  // A read-back's read is asked this many times before its time-out ends the read-back.
  static constexpr int kReadBackAttempts = 3;
};

}  // namespace wqj5
