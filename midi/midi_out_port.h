// One output port of the MIDI service: the updater's only voice towards the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "midi/port_name.h"
#include "platform/clock.h"
#include "platform/midi_service.h"

namespace wqj5 {

class CMidiOutPort {
 public:
  explicit CMidiOutPort(platform::MidiOutService& service,
                        const platform::Clock& clock = platform::Clock::Real());
  ~CMidiOutPort();
  CMidiOutPort(const CMidiOutPort&) = delete;
  CMidiOutPort& operator=(const CMidiOutPort&) = delete;

  // 1 when the port is open on `portId` (an open port on the same id is reused), 0 on failure,
  // after which the port is closed.
  int32_t Open(uint32_t portId);
  // 1 when a handle was closed, 0 when there was none. The port id is kept.
  int32_t Close();
  // Sends the header's buffer as one SysEx message and returns 1 once the service has marked it
  // done; 0 when the port is closed, the service refuses the message, or it is not done within
  // SendTimeout (the message is then withdrawn).
  int32_t SendLongMessage(platform::MidiHeader& header);
  // Sends status | data1 << 8 | data2 << 16. 1 on success, 0 when closed or refused.
  int32_t SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2);

  uint32_t PortCount() const;
  // Copies the port's name (at most 31 characters, empty when the service has none) into `name`.
  void GetPortName(uint32_t portId, char (&name)[kPortNameBufferSize]) const;

  uint32_t deviceId() const;
  bool IsOpen() const;

  // Longest wait for the done flag of a message of `length` bytes: two seconds plus a millisecond
  // a byte, which is about three times the transmission time on a 31.25 kbit/s MIDI cable.
  static std::chrono::milliseconds SendTimeout(uint32_t length);

 private:
  int32_t CloseLocked();

  platform::MidiOutService& service_;
  const platform::Clock& clock_;
  // Serialises open, close and sends: a send in progress finishes (or times out) before the
  // port closes, and two senders never overlap on the port.
  mutable std::mutex mutex_;
  platform::MidiOutHandle handle_ = 0;
  uint32_t deviceId_ = 0;
};

}  // namespace wqj5
