// One input port of the MIDI service: the updater's only ear on the device. It lends the service
// one 8192-byte receive buffer, copies every SysEx buffer that comes back into its SysExQueue,
// signals its event for each copy and lends the buffer again. Short messages go into a 32-slot
// ring and no further.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "midi/port_name.h"
#include "midi/sysex_queue.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/midi_service.h"

namespace wqj5 {

class CMidiInPort {
 public:
  static constexpr uint32_t kReceiveBufferSize = 8192;
  static constexpr int32_t kRingSize = 32;
  // How long TakeMessage waits for a message before it returns none.
  static constexpr std::chrono::milliseconds kTakeTimeout{100};

  explicit CMidiInPort(platform::MidiInService& service,
                       const platform::Clock& clock = platform::Clock::Real());
  ~CMidiInPort();
  CMidiInPort(const CMidiInPort&) = delete;
  CMidiInPort& operator=(const CMidiInPort&) = delete;

  // The port id that the next start opens.
  void setDeviceId(uint32_t portId) { deviceId_ = portId; }
  uint32_t deviceId() const { return deviceId_; }

  // Opens deviceId, lends the receive buffer and starts input: 1 when receiving (at once, on the
  // old port, when already receiving), 0 on failure, which leaves the port idle and closed.
  int32_t StartReceiving();
  // Stops input, takes the buffer back and closes; nothing when idle. Queued messages stay.
  void Close();
  bool receiving() const { return receiving_.load() != 0; }

  // The oldest queued message, or an empty span when none came within kTakeTimeout. The message
  // stays at the head, and its bytes valid, until FreeHead.
  std::span<const uint8_t> TakeMessage();
  void FreeHead() { queue_.FreeHead(); }
  size_t queuedCount() const { return queue_.size(); }
  // Waits at most `timeout` until every message received so far has been taken and freed.
  bool WaitUntilHandled(std::chrono::milliseconds timeout) const {
    return queue_.WaitUntilEmpty(clock_.DeadlineAfter(timeout));
  }

  // Copies at most `max` bytes of the oldest short-message record into `out` and advances the
  // ring; 0 when the ring is empty.
  int32_t ReadShortMessage(uint8_t* out, int32_t max);

  uint32_t PortCount() const;
  void GetPortName(uint32_t portId, char (&name)[kPortNameBufferSize]) const;

  // The service's delivery thread calls this; `instance` is the port.
  static void MidiInCallback(platform::MidiInHandle handle, uint32_t message, uintptr_t instance,
                             uintptr_t param1, uintptr_t param2);

 private:
  void OnLongData(platform::MidiInHandle handle, platform::MidiHeader& header);
  void OnShortData(uint32_t message);
  // Stops and closes `handle` (if any) and releases the receive buffer once the service no
  // longer holds it.
  void Shutdown(platform::MidiInHandle handle);

  platform::MidiInService& service_;
  const platform::Clock& clock_;
  platform::Event event_;  // signalled once for each queued message
  std::atomic<uint32_t> deviceId_{0};
  std::atomic<int32_t> receiving_{0};

  // Shared with the delivery thread: whether the buffer may be lent again, and on which handle.
  std::mutex lendMutex_;
  platform::MidiInHandle handle_ = 0;
  bool closing_ = true;
  std::unique_ptr<platform::MidiHeader> header_;
  std::unique_ptr<uint8_t[]> buffer_;
  // Buffers that a failing service still held at close; released with the port.
  std::vector<std::pair<std::unique_ptr<platform::MidiHeader>, std::unique_ptr<uint8_t[]>>>
      retired_;

  SysExQueue queue_;

  std::mutex ringMutex_;
  std::array<std::array<uint8_t, 4>, kRingSize> shortRing_{};
  int32_t ringRead_ = 0;
  int32_t ringWrite_ = 0;
};

}  // namespace wqj5
