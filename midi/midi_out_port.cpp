/*
 * Keeps at most one MIDI output open and hands it whole messages, each with a deadline. Opening by
 * list position first turns the position into a key, then joins the path that opens by key.
 * Opening, closing and sending share one mutex with the state they change, and the private helpers
 * ending in Locked expect the caller to hold it. Queries about the list of ports go to the
 * transport without that mutex.
 */
#include "midi/midi_out_port.h"

namespace wqj5 {

using platform::MidiError;

MidiOutPort::MidiOutPort(platform::MidiTransport& transport, const platform::Clock& clock)
    : transport_(transport), clock_(clock) {}

MidiOutPort::~MidiOutPort() { Close(); }

int32_t MidiOutPort::Open(uint32_t portId) {
  const std::string key = GetPortKey(portId);
  {
    // The mutex is not recursive and OpenKey takes it itself, so this scope has to end before that
    // call.
    std::lock_guard lock(mutex_);
    deviceId_ = portId;
  }
  if (key.empty()) {
    std::lock_guard lock(mutex_);
    CloseLocked();
    lastError_ = MidiError::kNoSuchPort;
    return 0;
  }
  return OpenKey(key);
}

int32_t MidiOutPort::OpenKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (output_) {
    // A close or a failed open leaves key_ set, so it says which port is open only while output_
    // is set.
    if (key == key_) return 1;
    // The old output goes before the new one is requested, so a failed open leaves no port open.
    CloseLocked();
  }
  key_ = key;
  auto opened = transport_.OpenOutput(key);
  if (!opened) {
    lastError_ = opened.error();
    return 0;
  }
  lastError_ = platform::MidiError::kNone;
  output_ = std::move(opened.value());
  if (neverReset_) output_->NeverReset();
  return 1;
}

int32_t MidiOutPort::Close() {
  std::lock_guard lock(mutex_);
  return CloseLocked();
}

int32_t MidiOutPort::CloseLocked() {
  if (!output_) return 0;
  output_.reset();
  return 1;
}

std::chrono::milliseconds MidiOutPort::SendTimeout(uint32_t length) {
  return std::chrono::milliseconds(2000) + std::chrono::milliseconds(length);
}

int32_t MidiOutPort::SendLocked(std::span<const uint8_t> message) {
  if (!output_) {
    lastError_ = MidiError::kNoSuchPort;
    return 0;
  }
  if (message.empty()) {
    lastError_ = MidiError::kRefused;
    return 0;
  }
  // The deadline is taken with the mutex already held, so time spent waiting behind another send
  // does not count against this message. For 500 bytes it is 2000 + 500 = 2500 nominal
  // milliseconds from now, which the clock may scale.
  const auto deadline = clock_.DeadlineAfter(SendTimeout(static_cast<uint32_t>(message.size())));
  lastError_ = output_->Send(message, deadline);
  return lastError_ == MidiError::kNone ? 1 : 0;
}

int32_t MidiOutPort::SendLongMessage(std::span<const uint8_t> message) {
  std::lock_guard lock(mutex_);
  return SendLocked(message);
}

int32_t MidiOutPort::SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  std::lock_guard lock(mutex_);
  const uint8_t message[3] = {status, data1, data2};
  return SendLocked(message);
}

MidiError MidiOutPort::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

uint32_t MidiOutPort::PortCount() const {
  return static_cast<uint32_t>(transport_.Outputs().size());
}

void MidiOutPort::GetPortName(uint32_t portId, char (&name)[kPortNameBufferSize]) const {
  const auto ports = transport_.Outputs();
  // Positions count from 0: with two ports listed, portId 2 is already past the end and gives an
  // empty name.
  CopyPortName(portId < ports.size() ? ports[portId].name : std::string(), name);
}

std::string MidiOutPort::GetPortKey(uint32_t portId) const {
  const auto ports = transport_.Outputs();
  return portId < ports.size() ? ports[portId].key : std::string();
}

uint32_t MidiOutPort::deviceId() const {
  std::lock_guard lock(mutex_);
  return deviceId_;
}

bool MidiOutPort::IsOpen() const {
  std::lock_guard lock(mutex_);
  return output_ != nullptr;
}

std::vector<platform::MidiPort> MidiOutPort::Ports() const { return transport_.Outputs(); }

std::string MidiOutPort::NameOfKey(const std::string& key) const {
  for (const platform::MidiPort& port : transport_.Outputs())
    if (port.key == key) return platform::CutPortName(port.name);
  return {};
}

platform::Listing MidiOutPort::Present() const {
  std::string key;
  {
    std::lock_guard lock(mutex_);
    if (!output_) return platform::Listing::kListed;
    key = key_;
  }
  // Listed outside the lock: a listing may take a while, and sends need the lock.
  return transport_.FindOutput(key);
}

}  // namespace wqj5
