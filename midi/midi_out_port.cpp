#include "midi/midi_out_port.h"

namespace wqj5 {

using platform::kHeaderDone;
using platform::kMidiOk;

CMidiOutPort::CMidiOutPort(platform::MidiOutService& service, const platform::Clock& clock)
    : service_(service), clock_(clock) {}

CMidiOutPort::~CMidiOutPort() { Close(); }

int32_t CMidiOutPort::Open(uint32_t portId) {
  std::lock_guard lock(mutex_);
  if (handle_ != 0) {
    if (portId == deviceId_) return 1;
    CloseLocked();
  }
  deviceId_ = portId;
  platform::MidiOutHandle handle = 0;
  if (service_.OutOpen(portId, handle) != kMidiOk) return 0;
  handle_ = handle;
  return 1;
}

int32_t CMidiOutPort::Close() {
  std::lock_guard lock(mutex_);
  return CloseLocked();
}

int32_t CMidiOutPort::CloseLocked() {
  if (handle_ == 0) return 0;
  service_.OutClose(handle_);
  handle_ = 0;
  return 1;
}

std::chrono::milliseconds CMidiOutPort::SendTimeout(uint32_t length) {
  return std::chrono::milliseconds(2000) + std::chrono::milliseconds(length);
}

int32_t CMidiOutPort::SendLongMessage(platform::MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (handle_ == 0) return 0;
  if (service_.OutPrepareHeader(handle_, header) != kMidiOk) return 0;
  if (service_.OutLongMsg(handle_, header) != kMidiOk) {
    service_.OutUnprepareHeader(handle_, header);
    return 0;
  }
  const auto deadline = clock_.DeadlineAfter(SendTimeout(header.bufferLength));
  bool done = true;
  while ((header.flags.load() & kHeaderDone) == 0) {
    if (clock_.Now() >= deadline) {
      // Take the message back so that the service lets go of the caller's buffer.
      service_.OutReset(handle_);
      done = false;
      break;
    }
    clock_.Sleep(std::chrono::milliseconds(1));
  }
  service_.OutUnprepareHeader(handle_, header);
  return done ? 1 : 0;
}

int32_t CMidiOutPort::SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  std::lock_guard lock(mutex_);
  if (handle_ == 0) return 0;
  const uint32_t message = status | uint32_t{data1} << 8 | uint32_t{data2} << 16;
  return service_.OutShortMsg(handle_, message) == kMidiOk ? 1 : 0;
}

uint32_t CMidiOutPort::PortCount() const { return service_.OutPortCount(); }

void CMidiOutPort::GetPortName(uint32_t portId, char (&name)[kPortNameBufferSize]) const {
  platform::PortName caps{};
  service_.OutPortName(portId, caps);  // leaves the name empty on failure
  CopyPortName(caps, name);
}

uint32_t CMidiOutPort::deviceId() const {
  std::lock_guard lock(mutex_);
  return deviceId_;
}

bool CMidiOutPort::IsOpen() const {
  std::lock_guard lock(mutex_);
  return handle_ != 0;
}

}  // namespace wqj5
