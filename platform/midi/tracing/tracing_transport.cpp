/*
 * Wraps another MIDI transport: listing and opening go to it first, and the outcome is then
 * written to the trace log. Opened ports come back inside wrappers that own the real port; an
 * outgoing message is traced in the wrapper's Send, an incoming one in a handler placed around the
 * caller's. Both paths meet in TraceMessage, which builds the line, while TraceBytes decides how
 * much of the message it shows. Wrappers and handlers refer back to the transport, so ports must
 * be closed before it goes.
 */
#include "platform/midi/tracing/tracing_transport.h"

#include <cstdio>

#include "protocol/codec.h"

namespace wqj5::platform {
namespace {

constexpr size_t kHeadBytes = 16;
// Messages up to this long are traced whole: every request but a block, every short reply.
constexpr size_t kWholeUpTo = 64;

// High digit first, with a space between bytes but none at either end: 0x0A 0xF7 gives "0A F7".
void AppendHex(std::string& out, std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
}

class TracedOutput final : public MidiOutput {
 public:
  TracedOutput(std::unique_ptr<MidiOutput> inner, TracingTransport& transport, std::string key)
      : inner_(std::move(inner)), transport_(transport), key_(std::move(key)) {}
  ~TracedOutput() override {
    // Left to the member's own destruction, the port would close only after the close line was
    // written.
    inner_.reset();
    transport_.trace().Line("close out " + key_);
  }
  MidiError Send(std::span<const uint8_t> message,
                 std::chrono::steady_clock::time_point deadline) override {
    // Traced before it goes, so that the reply's line cannot come first.
    transport_.TraceMessage("out", key_, message, false);
    // A failed send leaves two lines, the message's own and then the error.
    const MidiError error = inner_->Send(message, deadline);
    if (error != MidiError::kNone)
      transport_.trace().Line("error out " + key_ + ": " + MidiErrorText(error));
    return error;
  }
  void NeverReset() override { inner_->NeverReset(); }

 private:
  std::unique_ptr<MidiOutput> inner_;
  TracingTransport& transport_;
  const std::string key_;
};

class TracedInput final : public MidiInput {
 public:
  TracedInput(std::unique_ptr<MidiInput> inner, TracingTransport& transport, std::string key)
      : inner_(std::move(inner)), transport_(transport), key_(std::move(key)) {}
  ~TracedInput() override {
    inner_.reset();
    transport_.trace().Line("close in " + key_);
  }

 private:
  std::unique_ptr<MidiInput> inner_;
  TracingTransport& transport_;
  const std::string key_;
};

}  // namespace

std::string TraceBytes(std::span<const uint8_t> message, bool full) {
  std::string out;
  if (full || message.size() <= kWholeUpTo) {
    out.reserve(message.size() * 3);
    AppendHex(out, message);
    return out;
  }
  // first() needs at least 16 bytes; only messages over 64 get here.
  AppendHex(out, message.first(kHeadBytes));
  // The common CRC-32 (with its final complement), as other tools print it.
  const uint32_t crc = ~Crc32(message.data(), static_cast<uint32_t>(message.size()));
  // The longest tail fits: 22 fixed characters, up to 20 digits of length, 8 of CRC and the
  // terminator make 51.
  char tail[64];
  std::snprintf(tail, sizeof tail, " ... (%zu bytes, CRC-32 %08X)", message.size(), crc);
  return out + tail;
}

TracingTransport::TracingTransport(MidiTransport& inner, TraceLog& trace, MessageDescriber describe)
    : inner_(inner), trace_(trace), describe_(std::move(describe)) {
  // Hooks the log in at once, so remarks are traced even if no caller sets notes.
  SetNotes({});
}

void TracingTransport::SetNotes(const MidiNotes& notes) {
  // The service's own remarks go to the trace, in its words.
  inner_.SetNotes([&trace = trace_, notes](const std::string& key, const std::string& note) {
    trace.Line("service: " + key + ": " + note);
    if (notes) notes(key, note);
  });
}

// The inner service outlives this object, but the log need not, so the hook that refers to the log
// is replaced by an empty one.
TracingTransport::~TracingTransport() { inner_.SetNotes({}); }

std::vector<MidiPort> TracingTransport::Traced(const char* list, std::vector<MidiPort> ports) {
  std::string line = std::string(list) + " ports:";
  if (ports.empty()) line += " none";
  for (size_t i = 0; i < ports.size(); ++i)
    line += " " + std::to_string(i) + "=\"" + ports[i].name + "\" (" + ports[i].key + ")";
  trace_.Line(line);
  return ports;
}

std::vector<MidiPort> TracingTransport::Outputs() { return Traced("output", inner_.Outputs()); }
std::vector<MidiPort> TracingTransport::Inputs() { return Traced("input", inner_.Inputs()); }

Outcome<std::unique_ptr<MidiOutput>, MidiError> TracingTransport::OpenOutput(
    const std::string& key) {
  auto port = inner_.OpenOutput(key);
  if (!port) {
    trace_.Line("error open out " + key + ": " + MidiErrorText(port.error()));
    return Fail(port.error());
  }
  trace_.Line("open out " + key);
  return std::make_unique<TracedOutput>(std::move(port.value()), *this, key);
}

Outcome<std::unique_ptr<MidiInput>, MidiError> TracingTransport::OpenInput(const std::string& key,
                                                                           MidiHandler handler) {
  // The trace's line comes before the handler takes the message, so that it precedes what the
  // message leads to.
  auto traced = [this, key, handler = std::move(handler)](std::span<const uint8_t> message) {
    TraceMessage("in", key, message, true);
    handler(message);
  };
  // The port may deliver on another thread before this call returns, so an "in" line can precede
  // "open in".
  auto port = inner_.OpenInput(key, std::move(traced));
  if (!port) {
    trace_.Line("error open in " + key + ": " + MidiErrorText(port.error()));
    return Fail(port.error());
  }
  trace_.Line("open in " + key);
  return std::make_unique<TracedInput>(std::move(port.value()), *this, key);
}

void TracingTransport::TraceMessage(const char* direction, const std::string& key,
                                    std::span<const uint8_t> message, bool fromDevice) {
  std::string line = std::string(direction) + " " + key + " ";
  line += describe_ ? describe_(message, fromDevice) : std::string("message");
  line += ": ";
  // The ring of the last operations keeps a long message's head and CRC even when the trace's
  // file takes it whole.
  if (trace_.full() && trace_.ring() != nullptr && message.size() > kWholeUpTo) {
    trace_.Line(line + TraceBytes(message, true), line + TraceBytes(message, false));
    return;
  }
  // One text serves file and ring here: a short message looks the same in both forms, and without
  // full tracing both take the shortened one.
  line += TraceBytes(message, trace_.full());
  trace_.Line(line);
}

}  // namespace wqj5::platform
