// The model bytes of one session, shared by the worker that identifies the device, the dispatcher
// that reads the device's messages and the sender that addresses the updater's.
#pragma once

#include <atomic>
#include <cstdint>

#include "protocol/messages.h"

namespace wqj5 {

// Model bytes shared by the thread that identifies the device and the threads that build and
// interpret messages. Every field is read and written atomically.
struct ModelState {
  // Model addressed by every maker message the updater assembles (except ReadMemory), and the
  // only model whose maker messages are accepted.
  std::atomic<uint8_t> activeModel{allowedModels[0]};
  // Model byte at offset 6 of the IdentityReply the updater sends: 00 until an update has passed
  // its identity check.
  std::atomic<uint8_t> identityReplyModel{0x00};
  // Model byte of the device's last IdentityReply; ReadMemory is addressed to it. Starts with a
  // value outside allowedModels, so a stale reply taken for an identity reply is rejected.
  std::atomic<uint8_t> reportedModel{0x00};
};

}  // namespace wqj5
