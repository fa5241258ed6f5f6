// Everything one window needs to talk to one device, built in one place: the two ports, the
// exchange state, the sender, the read buffer, the reply dispatcher and the controller of the
// operations. Taking it down aborts an operation under way, waits for its worker and stops the
// dispatcher before the ports go.
#pragma once

#include "engine/exchange_state.h"
#include "engine/firmware_set.h"
#include "engine/message_sender.h"
#include "engine/reply_dispatcher.h"
#include "engine/update_controller.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

class UpdateSession {
 public:
  UpdateSession(OperationObserver& observer, platform::MidiTransport& transport,
                const platform::Clock& clock = platform::Clock::Real(),
                FirmwareSource images = FirmwareSource(), UpdatePlan plan = kUpdatePlan);
  ~UpdateSession();
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // Starts the reply dispatcher.
  void Start() { dispatcher.Start(); }

  // In the order they are built; each refers only to those above it.
  MidiInPort in;
  MidiOutPort out;
  ExchangeState state;
  MessageSender sender;
  ReadBuffer readBuffer;
  ReplyDispatcher dispatcher;
  UpdateController controller;
};

}  // namespace wqj5
