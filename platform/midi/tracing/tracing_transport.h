// A MIDI service that traces what passes through another: the port lists, each port opened and
// closed, every message both ways with its bytes, and every error with its text.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "platform/files/trace_log.h"
#include "platform/midi/midi_transport.h"

namespace wqj5::platform {

// Says what a message is ("WriteBlock address 0x140000 length 2048"); `fromDevice` tells the
// two directions apart.
using MessageDescriber = std::function<std::string(std::span<const uint8_t>, bool fromDevice)>;

// How a message's bytes appear in a trace: all of them in hex, or, for a long message unless
// `full`, its first 16 bytes, its length and the CRC-32 of all its bytes.
std::string TraceBytes(std::span<const uint8_t> message, bool full);

class TracingTransport final : public MidiTransport {
 public:
  // `inner` and `trace` must outlive this and every port opened through it.
  TracingTransport(MidiTransport& inner, TraceLog& trace, MessageDescriber describe);
  ~TracingTransport() override;
  TracingTransport(const TracingTransport&) = delete;
  TracingTransport& operator=(const TracingTransport&) = delete;

  // The service's notes go to the trace and then on to `notes`.
  void SetNotes(const MidiNotes& notes) override;
  std::vector<MidiPort> Outputs() override;
  std::vector<MidiPort> Inputs() override;
  Listing FindOutput(const std::string& key) override { return inner_.FindOutput(key); }
  Listing FindInput(const std::string& key) override { return inner_.FindInput(key); }
  Outcome<std::unique_ptr<MidiOutput>, MidiError> OpenOutput(const std::string& key) override;
  Outcome<std::unique_ptr<MidiInput>, MidiError> OpenInput(const std::string& key,
                                                           MidiHandler handler) override;

  // One traced message: "<direction> <key> <kind> <bytes>".
  void TraceMessage(const char* direction, const std::string& key, std::span<const uint8_t> message,
                    bool fromDevice);
  TraceLog& trace() { return trace_; }

 private:
  std::vector<MidiPort> Traced(const char* list, std::vector<MidiPort> ports);

  MidiTransport& inner_;
  TraceLog& trace_;
  const MessageDescriber describe_;
};

}  // namespace wqj5::platform
