// One input port of the MIDI service: the updater's only ear on the device. Every message the
// service delivers is cut into entries of at most 8192 bytes (see received_split.h): System
// Exclusive entries go into the SysExQueue, with one signal of the port's event each; short
// messages go into a 32-slot ring and no further.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "midi/port_name.h"
#include "midi/port_result.h"
#include "midi/sysex_queue.h"
#include "platform/midi/midi_transport.h"
#include "platform/midi/received_split.h"
#include "platform/threads/clock.h"
#include "platform/threads/event.h"

namespace wqj5 {

class MidiInPort {
 public:
  static constexpr uint32_t kReceiveBufferSize = 8192;
  static constexpr int32_t kRingSize = 32;
  // How long TakeMessage waits for a message before it returns none.
  static constexpr std::chrono::milliseconds kTakeTimeout{100};

  explicit MidiInPort(platform::MidiTransport& transport,
                      const platform::Clock& clock = platform::Clock::Real());
  ~MidiInPort();
  MidiInPort(const MidiInPort&) = delete;
  MidiInPort& operator=(const MidiInPort&) = delete;

  // The port that the next start opens: the one at `portId` in the list as it is now (only tests
  // choose by place), or the one that `key` names.
  void setDeviceId(uint32_t portId);
  void setDeviceKey(std::string key);
  uint32_t deviceId() const { return deviceId_; }

  // Opens the port and starts input: 1 when receiving (at once, on the old port, when already
  // receiving), 0 on failure, which leaves the port closed. PortSucceeded tells the answer.
  [[nodiscard]] int32_t StartReceiving();
  // Stops input and closes; nothing when idle. Queued messages stay; a message that had only
  // begun to arrive is dropped.
  void Close();
  bool receiving() const { return receiving_.load() != 0; }
  // Whether the port receiving is still in the service's list: kAbsent once the system has let
  // it go (its device unplugged), kUnknown where the list could not be read. kListed while not
  // receiving.
  platform::Listing Present() const;
  // Why the last start failed.
  platform::MidiError lastError() const { return lastError_; }

  // The oldest queued message, or an empty span when none came within kTakeTimeout. The message
  // stays at the head, and its bytes valid, until FreeHead.
  std::span<const uint8_t> TakeMessage();
  // Makes the TakeMessage under way, or else the next one, return none at once: the taker is
  // being stopped and need not wait out the bound.
  void InterruptTake();
  void FreeHead() { queue_.FreeHead(); }
  size_t queuedCount() const { return queue_.size(); }
  const platform::Clock& clock() const { return clock_; }
  // Waits at most `timeout` until every message received so far has been taken and freed.
  bool WaitUntilHandled(std::chrono::milliseconds timeout) const {
    return queue_.WaitUntilEmpty(clock_.DeadlineAfter(timeout), clock_);
  }

  // Copies at most `max` bytes of the oldest short-message record into `out` and advances the
  // ring; 0 when the ring is empty. The updater reads only SysEx: only tests call it.
  int32_t ReadShortMessage(uint8_t* out, int32_t max);

  // By the port's place in the service's list. Only tests call these three: the
  // program lists ports with Ports and opens them by key.
  uint32_t PortCount() const;
  void GetPortName(uint32_t portId, char (&name)[kPortNameBufferSize]) const;
  // The key of the port at `portId` now; empty when there is none.
  std::string GetPortKey(uint32_t portId) const;
  // The ports as the service lists them now.
  std::vector<platform::MidiPort> Ports() const;
  // The name of the port that `key` names now; empty when there is none.
  std::string NameOfKey(const std::string& key) const;

 private:
  // On the service's thread.
  void OnMessage(std::span<const uint8_t> message);

  platform::MidiTransport& transport_;
  const platform::Clock& clock_;
  platform::Event event_;  // signalled once for each queued message
  uint32_t deviceId_ = 0;
  std::string deviceKey_;
  std::atomic<int32_t> receiving_{0};
  std::atomic<bool> interrupted_{false};
  platform::MidiError lastError_ = platform::MidiError::kNone;
  std::unique_ptr<platform::MidiInput> input_;

  std::mutex splitMutex_;  // the service's thread and Close
  platform::SplitState split_;

  SysExQueue queue_;

  std::mutex ringMutex_;
  std::array<std::array<uint8_t, 4>, kRingSize> shortRing_{};
  int32_t ringRead_ = 0;
  int32_t ringWrite_ = 0;
};

}  // namespace wqj5
