/*
 * Receives MIDI from one input port and hands its System Exclusive entries to a taker. The
 * transport's callback runs OnMessage, which splits what arrives: long entries are queued and
 * signalled through the event, short messages go to a ring under a mutex of its own. TakeMessage
 * shows the queue's head without removing it, so FreeHead must follow before a newer message can
 * be seen. A port chosen while receiving is opened only after Close and another start.
 */
#include "midi/midi_in_port.h"

#include <algorithm>

namespace wqj5 {

MidiInPort::MidiInPort(platform::MidiTransport& transport, const platform::Clock& clock)
    : transport_(transport), clock_(clock) {}

// Members are destroyed in reverse order, so without this Close the input would outlive the queue,
// ring and mutexes that its callback uses.
MidiInPort::~MidiInPort() { Close(); }

// The place is resolved to a key at once, so later changes to the list do not shift the choice. A
// place past the end gives an empty key, which StartReceiving refuses with kNoSuchPort.
void MidiInPort::setDeviceId(uint32_t portId) {
  deviceId_ = portId;
  deviceKey_ = GetPortKey(portId);
}

void MidiInPort::setDeviceKey(std::string key) { deviceKey_ = std::move(key); }

int32_t MidiInPort::StartReceiving() {
  if (receiving_.load() != 0) return 1;
  {
    // Reset before the port opens, so the first delivery cannot be joined to a message left
    // unfinished by an earlier run.
    std::lock_guard lock(splitMutex_);
    split_ = {};
  }
  if (deviceKey_.empty()) {
    lastError_ = platform::MidiError::kNoSuchPort;
    return 0;
  }
  auto opened = transport_.OpenInput(
      deviceKey_, [this](std::span<const uint8_t> message) { OnMessage(message); });
  if (!opened) {
    lastError_ = opened.error();
    return 0;
  }
  lastError_ = platform::MidiError::kNone;
  input_ = std::move(opened.value());
  receiving_.store(1);
  return 1;
}

void MidiInPort::Close() {
  if (receiving_.load() == 0) return;
  input_.reset();  // no delivery runs after this
  receiving_.store(0);
}

std::span<const uint8_t> MidiInPort::TakeMessage() {
  // A queued message is handed out at once, whether or not its signal is still pending: one
  // signal may have covered several messages, and a pending signal may belong to a message
  // that was already handed out.
  const auto deadline = clock_.DeadlineAfter(kTakeTimeout);
  // The deadline is fixed outside the loop: signals left over from messages already taken cannot
  // stretch the wait beyond 100 ms in all.
  for (;;) {
    // The exchange uses up the request, so it ends one take. It comes before the queue, whose head
    // stays for the next call.
    if (interrupted_.exchange(false)) return {};
    const std::span<const uint8_t> head = queue_.Head();
    if (!head.empty()) return head;
    if (event_.WaitUntil(deadline, clock_) != platform::kWaitSignalled) return {};
  }
}

void MidiInPort::InterruptTake() {
  // The flag goes first: a taker woken before it was set could find nothing and wait again.
  interrupted_.store(true);
  event_.Set();
}

void MidiInPort::OnMessage(std::span<const uint8_t> message) {
  std::lock_guard lock(splitMutex_);
  const platform::SplitOutput out{[this](std::span<const uint8_t> entry) {
                                    // A copy that cannot be allocated is dropped.
                                    if (queue_.Append(entry)) event_.Set();
                                  },
                                  [this](std::span<const uint8_t> bytes) {
                                    std::lock_guard ring(ringMutex_);
                                    auto& record = shortRing_[static_cast<size_t>(ringWrite_)];
                                    record = {3, 0, 0, 0};
                                    std::copy(bytes.begin(), bytes.end(), record.begin() + 1);
                                    ringWrite_ = (ringWrite_ + 1) % kRingSize;
                                  }};
  platform::SplitReceived(split_, message, kReceiveBufferSize, out);
}

int32_t MidiInPort::ReadShortMessage(uint8_t* out, int32_t max) {
  std::lock_guard lock(ringMutex_);
  if (ringRead_ == ringWrite_) return 0;
  const auto& record = shortRing_[static_cast<size_t>(ringRead_)];
  // The whole record is used up even when cut: with `max` 2, two bytes are copied and the third is
  // lost.
  const int32_t count = std::clamp<int32_t>(record[0], 0, std::min<int32_t>(max, 3));
  std::copy_n(record.begin() + 1, count, out);
  ringRead_ = (ringRead_ + 1) % kRingSize;
  return count;
}

uint32_t MidiInPort::PortCount() const { return static_cast<uint32_t>(transport_.Inputs().size()); }

void MidiInPort::GetPortName(uint32_t portId, char (&name)[kPortNameBufferSize]) const {
  const auto ports = transport_.Inputs();
  CopyPortName(portId < ports.size() ? ports[portId].name : std::string(), name);
}

std::string MidiInPort::GetPortKey(uint32_t portId) const {
  const auto ports = transport_.Inputs();
  return portId < ports.size() ? ports[portId].key : std::string();
}

std::vector<platform::MidiPort> MidiInPort::Ports() const { return transport_.Inputs(); }

std::string MidiInPort::NameOfKey(const std::string& key) const {
  for (const platform::MidiPort& port : transport_.Inputs())
    if (port.key == key) return platform::CutPortName(port.name);
  return {};
}

platform::Listing MidiInPort::Present() const {
  if (!receiving()) return platform::Listing::kListed;
  return transport_.FindInput(deviceKey_);
}

}  // namespace wqj5
