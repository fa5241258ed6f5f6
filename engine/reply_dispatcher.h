// The reply dispatcher: one long-lived thread that takes every received SysEx message from the
// input port, interprets it into the ExchangeState, answers the device where the protocol asks
// for an answer, and posts each reply to the ledger, where the waiting worker takes it.
#pragma once

#include <span>
#include <thread>

#include "engine/exchange_state.h"
#include "engine/message_sender.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"

namespace wqj5 {

class ReplyDispatcher {
 public:
  ReplyDispatcher(MidiInPort& in, MessageSender& sender, ExchangeState& state,
                  ReadBuffer& readBuffer);
  // Stops the thread and waits for it.
  ~ReplyDispatcher();
  ReplyDispatcher(const ReplyDispatcher&) = delete;
  ReplyDispatcher& operator=(const ReplyDispatcher&) = delete;

  // Sets dispatcherRunning and starts the thread at above-normal priority.
  void Start();
  // Clears dispatcherRunning and waits until the thread has ended: at most one wait for a
  // message (100 ms) and the handling of one message.
  void Stop();

  // One pass: interprets and frees queued messages until none comes within the input port's
  // wait, or dispatcherRunning is cleared.
  void DispatchReplies();
  // Interprets one message.
  void Interpret(std::span<const uint8_t> message);
  // Whether what the device asks (its identity requests and notices) is answered: not while the
  // ports are only being asked whether they are a unit's. Set before Start.
  void SetAnswering(bool on) { answering_ = on; }

 private:
  void DispatcherThread();

  MidiInPort& in_;
  MessageSender& sender_;
  ExchangeState& state_;
  ReadBuffer& readBuffer_;
  bool answering_ = true;
  std::thread thread_;
};

// What the window does when it is destroyed: stops the dispatcher's loop, closes both ports and
// wakes a waiting worker, whose wait then ends as aborted.
void AbortExchange(ExchangeState& state, MidiOutPort& out, MidiInPort& in);

}  // namespace wqj5
