// One MIDI port on a JACK client of its own, for the updater's ports and the emulated device's.
//
// libjack walks a client's list of ports, unlocked, on its notification thread whenever the
// server recalculates latencies (any connection made or broken, by any client), and only while
// the client is active. A port registered or unregistered on an active client can change that
// list under the walk, which crashes inside libjack. So the port is registered before the client
// is activated, and the client is deactivated before it is closed, which takes its port with it;
// the port list never changes while the client is active.
#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/midi/midi_transport.h"
#include "platform/outcome.h"

namespace wqj5::platform {

class JackMidiPort {
 public:
  enum class Direction { kIn, kOut };
  // Opens the client `client` with one port `port` and, when `peer` (a full port name "client:
  // port") is given, connects the two. An input gives `handler` each message it receives, whole,
  // on JACK's process thread. Fails with kUnavailable where no server answers, kRefused where
  // the server will not take the client, the port or the connection.
  static Outcome<std::unique_ptr<JackMidiPort>, MidiError> Open(const std::string& client,
                                                                const std::string& port,
                                                                Direction direction,
                                                                const std::string& peer,
                                                                MidiHandler handler = {});
  // Lets what is queued go out (for at most a second), then deactivates and closes the client.
  ~JackMidiPort();
  JackMidiPort(const JackMidiPort&) = delete;
  JackMidiPort& operator=(const JackMidiPort&) = delete;

  // Queues one whole message for the next cycle of the server: kRefused when the queue has no
  // room for it, the server has gone or the message before it could not go out (longer than the
  // port's buffer holds), kNone once it is queued.
  MidiError Send(std::span<const uint8_t> message);

 private:
  JackMidiPort(Direction direction, MidiHandler handler);
  static int Process(jack_nframes_t frames, void* self);
  static void ShutDown(jack_status_t, const char*, void* self);
  void TakeIn(void* buffer);
  void PutOut(void* buffer);

  const Direction direction_;
  const MidiHandler handler_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  jack_ringbuffer_t* queue_ = nullptr;  // outputs: each message as its size, then its bytes
  std::mutex sending_;                  // one writer of the queue at a time
  std::atomic<bool> serverGone_{false};
  std::atomic<bool> dropped_{false};  // a queued message never fitted the port's buffer
};

}  // namespace wqj5::platform
