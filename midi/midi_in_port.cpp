#include "midi/midi_in_port.h"

#include <algorithm>
#include <new>

namespace wqj5 {

using platform::kHeaderDone;
using platform::kHeaderInQueue;
using platform::kMidiOk;
using platform::MidiHeader;
using platform::MidiInHandle;
using platform::MidiResult;

CMidiInPort::CMidiInPort(platform::MidiInService& service, const platform::Clock& clock)
    : service_(service), clock_(clock) {}

CMidiInPort::~CMidiInPort() { Close(); }

int32_t CMidiInPort::StartReceiving() {
  if (receiving_.load() != 0) return 1;

  std::unique_ptr<MidiHeader> header(new (std::nothrow) MidiHeader);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReceiveBufferSize]());
  if (!header || !buffer) return 0;
  header->data = buffer.get();
  header->bufferLength = kReceiveBufferSize;
  MidiHeader& lent = *header;
  {
    std::lock_guard lock(lendMutex_);
    header_ = std::move(header);
    buffer_ = std::move(buffer);
    closing_ = false;
  }

  MidiInHandle handle = 0;
  MidiResult result = service_.InOpen(deviceId_.load(), &CMidiInPort::MidiInCallback,
                                      reinterpret_cast<uintptr_t>(this), handle);
  if (result == kMidiOk) {
    std::lock_guard lock(lendMutex_);
    handle_ = handle;
  }
  if (result == kMidiOk) result = service_.InReset(handle);
  if (result == kMidiOk) result = service_.InPrepareHeader(handle, lent);
  if (result == kMidiOk) result = service_.InAddBuffer(handle, lent);
  if (result == kMidiOk) result = service_.InStart(handle);
  if (result == kMidiOk) {
    receiving_.store(1);
    return 1;
  }
  // Undo the steps that succeeded, so that the next start begins from a closed port.
  Shutdown(handle);
  return 0;
}

void CMidiInPort::Close() {
  if (receiving_.load() == 0) return;
  MidiInHandle handle = 0;
  {
    std::lock_guard lock(lendMutex_);
    handle = handle_;
  }
  Shutdown(handle);
  receiving_.store(0);
}

void CMidiInPort::Shutdown(MidiInHandle handle) {
  MidiHeader* header = nullptr;
  {
    // From here on the callback does not lend the buffer again.
    std::lock_guard lock(lendMutex_);
    closing_ = true;
    header = header_.get();
  }
  if (handle != 0) {
    MidiResult result = service_.InStop(handle);
    if (result == kMidiOk) result = service_.InReset(handle);
    if (result == kMidiOk && header != nullptr)
      result = service_.InUnprepareHeader(handle, *header);
    if (result == kMidiOk) result = service_.InClose(handle);
    if (result != kMidiOk) {
      // A step failed: still try to get the buffer back and the port closed.
      service_.InReset(handle);
      if (header != nullptr) service_.InUnprepareHeader(handle, *header);
      service_.InClose(handle);
    }
  }
  std::lock_guard lock(lendMutex_);
  handle_ = 0;
  // Once the service has closed the port, neither it nor the callback touches the buffer again.
  if (header_ && (header_->flags.load() & kHeaderInQueue) != 0)
    retired_.emplace_back(std::move(header_), std::move(buffer_));
  header_.reset();
  buffer_.reset();
}

std::span<const uint8_t> CMidiInPort::TakeMessage() {
  // A queued message is handed out at once, whether or not its signal is still pending: one
  // signal may have covered several messages, and a pending signal may belong to a message
  // that was already handed out.
  const auto deadline = clock_.DeadlineAfter(kTakeTimeout);
  for (;;) {
    const std::span<const uint8_t> head = queue_.Head();
    if (!head.empty()) return head;
    if (event_.WaitUntil(deadline) != platform::kWaitSignalled) return {};
  }
}

void CMidiInPort::MidiInCallback(MidiInHandle handle, uint32_t message, uintptr_t instance,
                                 uintptr_t param1, uintptr_t /*timeStamp*/) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the pointer the service was given
  auto* port = reinterpret_cast<CMidiInPort*>(instance);
  if (port == nullptr) return;
  if (message == platform::kMidiInData) {
    port->OnShortData(static_cast<uint32_t>(param1));
  } else if (message == platform::kMidiInLongData && param1 != 0) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the header the port lent
    port->OnLongData(handle, *reinterpret_cast<MidiHeader*>(param1));
  }
}

void CMidiInPort::OnShortData(uint32_t message) {
  std::lock_guard lock(ringMutex_);
  shortRing_[static_cast<size_t>(ringWrite_)] = {3, static_cast<uint8_t>(message & 0xFF),
                                                 static_cast<uint8_t>((message >> 8) & 0xFF),
                                                 static_cast<uint8_t>((message >> 16) & 0xFF)};
  ringWrite_ = (ringWrite_ + 1) % kRingSize;
}

int32_t CMidiInPort::ReadShortMessage(uint8_t* out, int32_t max) {
  std::lock_guard lock(ringMutex_);
  if (ringRead_ == ringWrite_) return 0;
  const auto& record = shortRing_[static_cast<size_t>(ringRead_)];
  const int32_t count = std::clamp<int32_t>(record[0], 0, std::min<int32_t>(max, 3));
  std::copy_n(record.begin() + 1, count, out);
  ringRead_ = (ringRead_ + 1) % kRingSize;
  return count;
}

void CMidiInPort::OnLongData(MidiInHandle handle, MidiHeader& header) {
  const uint32_t recorded = std::min(header.bytesRecorded.load(), header.bufferLength);
  // A buffer returned empty (by a reset) is not lent again.
  if ((header.flags.load() & kHeaderDone) == 0 || recorded == 0) return;
  // A copy that cannot be allocated is dropped; the buffer is still lent again.
  if (queue_.Append({header.data, recorded})) event_.Set();
  std::lock_guard lock(lendMutex_);
  if (closing_ || handle != handle_) return;
  service_.InPrepareHeader(handle, header);
  service_.InAddBuffer(handle, header);
}

uint32_t CMidiInPort::PortCount() const { return service_.InPortCount(); }

void CMidiInPort::GetPortName(uint32_t portId, char (&name)[kPortNameBufferSize]) const {
  platform::PortName caps{};
  service_.InPortName(portId, caps);  // leaves the name empty on failure
  CopyPortName(caps, name);
}

}  // namespace wqj5
