// Assembles the updater's messages and sends each as one SysEx message through the output port.
//
// Maker messages are assembled in one 64 KiB transmit buffer. The worker that runs an operation
// and the dispatcher that answers the device both send; assembling a message and sending it is
// one step under a lock, so an answer never overwrites a request being assembled or sent.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/model_state.h"
#include "midi/midi_out_port.h"
#include "protocol/messages.h"

namespace wqj5 {

// How the senders answer: 0 when the message went out, -1 when not.
[[nodiscard]] constexpr bool MessageSent(int32_t result) { return result == 0; }

class MessageSender {
 public:
  MessageSender(MidiOutPort& port, ModelState& models);

  // Sends the first `length` bytes of `buffer` as one SysEx message and returns once they have
  // gone out: 0 when sent, -1 when not (port closed, service refused, length not positive).
  [[nodiscard]] int32_t SendSysEx(const uint8_t* buffer, int32_t length);

  // The messages of the update and the version check; each returns what SendSysEx returns.
  [[nodiscard]] int32_t SendIdentityRequest();
  // The IdentityReply template with its current model byte.
  [[nodiscard]] int32_t SendIdentityReply();
  // Acknowledge with status 00, addressed to the active model.
  [[nodiscard]] int32_t SendAcknowledge();
  [[nodiscard]] int32_t SendBeginUpdate();
  [[nodiscard]] int32_t SendFinishUpdate();
  // -1 without sending when `length` lies outside 0..kMaxBlockData.
  [[nodiscard]] int32_t SendWriteBlock(uint8_t model, const uint8_t* data, int32_t address,
                                       int32_t length);
  [[nodiscard]] int32_t SendEraseRegion(uint8_t model, int32_t address, int32_t length);
  // Addressed to the model of the device's last IdentityReply.
  [[nodiscard]] int32_t SendReadMemory(int32_t address, int32_t length);

  ModelState& models() { return models_; }

 private:
  // Runs build(txBuffer) and sends the bytes it reports, holding the transmit lock throughout.
  template <typename Build>
  int32_t AssembleAndSend(Build build);
  [[nodiscard]] int32_t SendLocked(const uint8_t* buffer, int32_t length);

  MidiOutPort& port_;
  ModelState& models_;
  std::mutex txMutex_;
  std::unique_ptr<uint8_t[]> txBuffer_;
};

}  // namespace wqj5
