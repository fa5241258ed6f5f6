// One output port of the MIDI service: the updater's only voice towards the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "midi/port_name.h"
#include "midi/port_result.h"
#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

class MidiOutPort {
 public:
  explicit MidiOutPort(platform::MidiTransport& transport,
                       const platform::Clock& clock = platform::Clock::Real());
  ~MidiOutPort();
  MidiOutPort(const MidiOutPort&) = delete;
  MidiOutPort& operator=(const MidiOutPort&) = delete;

  // 1 when the port is open on the port at `portId` in the list as it is now (an open port on
  // the same port is reused), 0 on failure, after which the port is closed. Only tests call it:
  // the program opens ports by key.
  [[nodiscard]] int32_t Open(uint32_t portId);
  // The same for the port that `key` names; PortSucceeded tells the answer.
  [[nodiscard]] int32_t OpenKey(const std::string& key);
  // Ports opened from now on get nothing that was not sent on them, a stuck send included (see
  // platform::MidiOutput::NeverReset): for a pair not yet known to be the unit.
  void SetNeverReset(bool on) {
    std::lock_guard lock(mutex_);
    neverReset_ = on;
  }
  // 1 when a port was closed, 0 when none was open. The port id is kept.
  int32_t Close();
  // Sends `message` as one message and returns 1 once the service has taken it; 0 when the port
  // is closed, the message is empty, the service refuses it, or it is not taken within
  // SendTimeout (it is then withdrawn). lastError says which.
  [[nodiscard]] int32_t SendLongMessage(std::span<const uint8_t> message);
  // Sends status, data1, data2. 1 on success, 0 when closed or refused. The updater sends only
  // SysEx: only tests call it.
  [[nodiscard]] int32_t SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2);
  // Why the last open or send failed.
  platform::MidiError lastError() const;

  // By the port's place in the service's list. Only tests call these three: the
  // program lists ports with Ports and opens them by key.
  uint32_t PortCount() const;
  // Copies the port's name (at most 31 characters, empty when the service has none) into `name`.
  void GetPortName(uint32_t portId, char (&name)[kPortNameBufferSize]) const;
  // The key of the port at `portId` now; empty when there is none.
  std::string GetPortKey(uint32_t portId) const;
  // The ports as the service lists them now.
  std::vector<platform::MidiPort> Ports() const;
  // The name of the port that `key` names now; empty when there is none.
  std::string NameOfKey(const std::string& key) const;

  uint32_t deviceId() const;
  bool IsOpen() const;
  // Whether the open port is still in the service's list: kAbsent once the system has let it go
  // (its device unplugged), kUnknown where the list could not be read. kListed while no port is
  // open.
  platform::Listing Present() const;

  // Longest wait for the service to take a message of `length` bytes: two seconds plus a
  // millisecond a byte, which is about three times its transmission time on a 31.25 kbit/s MIDI
  // cable.
  static std::chrono::milliseconds SendTimeout(uint32_t length);

 private:
  int32_t CloseLocked();
  int32_t SendLocked(std::span<const uint8_t> message);

  platform::MidiTransport& transport_;
  const platform::Clock& clock_;
  // Serialises open, close and sends: a send in progress finishes (or times out) before the
  // port closes, and two senders never overlap on the port.
  mutable std::mutex mutex_;
  bool neverReset_ = false;  // under mutex_
  std::unique_ptr<platform::MidiOutput> output_;
  std::string key_;
  uint32_t deviceId_ = 0;
  platform::MidiError lastError_ = platform::MidiError::kNone;
};

}  // namespace wqj5
