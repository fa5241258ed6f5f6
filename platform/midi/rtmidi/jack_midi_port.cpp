#include "platform/midi/rtmidi/jack_midi_port.h"

#include <jack/midiport.h>

#include <chrono>
#include <thread>
#include <utility>

namespace wqj5::platform {
namespace {

// Room for several of the longest messages the updater sends (a block is under 2.5 kB).
constexpr size_t kQueueBytes = 32768;
using Size = uint32_t;

// Timing clock, active sensing and time code quarter frames carry nothing for the updater.
bool Ignored(uint8_t status) { return status == 0xF8 || status == 0xFE || status == 0xF1; }

}  // namespace

JackMidiPort::JackMidiPort(Direction direction, MidiHandler handler)
    : direction_(direction), handler_(std::move(handler)) {}

Outcome<std::unique_ptr<JackMidiPort>, MidiError> JackMidiPort::Open(const std::string& client,
                                                                     const std::string& port,
                                                                     Direction direction,
                                                                     const std::string& peer,
                                                                     MidiHandler handler) {
  std::unique_ptr<JackMidiPort> opened(new JackMidiPort(direction, std::move(handler)));
  jack_status_t status{};
  opened->client_ = jack_client_open(client.c_str(), JackNoStartServer, &status);
  if (opened->client_ == nullptr)
    return Fail((status & JackServerFailed) != 0 ? MidiError::kUnavailable : MidiError::kRefused);
  const bool input = direction == Direction::kIn;
  if (!input) {
    opened->queue_ = jack_ringbuffer_create(kQueueBytes);
    if (opened->queue_ == nullptr) return Fail(MidiError::kRefused);
  }
  // Registered while the client is not yet active, and with the callbacks set before it runs.
  opened->port_ = jack_port_register(opened->client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                     input ? JackPortIsInput : JackPortIsOutput, 0);
  if (opened->port_ == nullptr) return Fail(MidiError::kRefused);
  jack_set_process_callback(opened->client_, &JackMidiPort::Process, opened.get());
  jack_on_info_shutdown(opened->client_, &JackMidiPort::ShutDown, opened.get());
  if (jack_activate(opened->client_) != 0) return Fail(MidiError::kRefused);
  if (!peer.empty()) {
    const char* own = jack_port_name(opened->port_);
    const int connected = input ? jack_connect(opened->client_, peer.c_str(), own)
                                : jack_connect(opened->client_, own, peer.c_str());
    if (connected != 0) return Fail(MidiError::kRefused);
    // The server takes a new connection into its graph at the start of a cycle: a message sent
    // in the cycle before would go nowhere. Wait (bounded) until the graph in use has it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (jack_port_connected(opened->port_) == 0 && !opened->serverGone_.load() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return opened;
}

JackMidiPort::~JackMidiPort() {
  if (client_ != nullptr) {
    if (queue_ != nullptr && port_ != nullptr) {
      // The last messages sent (the end of an update) go out with the next cycles.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (!serverGone_.load() && jack_ringbuffer_read_space(queue_) > 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Inactive, the client takes no notification and no cycle while it closes with its port.
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  if (queue_ != nullptr) jack_ringbuffer_free(queue_);
}

MidiError JackMidiPort::Send(std::span<const uint8_t> message) {
  if (queue_ == nullptr || message.empty() || serverGone_.load()) return MidiError::kRefused;
  // A message too long for the port's buffer in any cycle was dropped: say so with this one.
  if (dropped_.exchange(false)) return MidiError::kRefused;
  const Size size = static_cast<Size>(message.size());
  std::lock_guard lock(sending_);
  if (jack_ringbuffer_write_space(queue_) < sizeof size + message.size())
    return MidiError::kRefused;
  // The process thread takes a message only once all of it is there.
  jack_ringbuffer_write(queue_, reinterpret_cast<const char*>(&size), sizeof size);
  jack_ringbuffer_write(queue_, reinterpret_cast<const char*>(message.data()), message.size());
  return MidiError::kNone;
}

int JackMidiPort::Process(jack_nframes_t frames, void* self) {
  auto* port = static_cast<JackMidiPort*>(self);
  void* buffer = jack_port_get_buffer(port->port_, frames);
  if (buffer == nullptr) return 0;
  if (port->direction_ == Direction::kIn)
    port->TakeIn(buffer);
  else
    port->PutOut(buffer);
  return 0;
}

void JackMidiPort::TakeIn(void* buffer) {
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event{};
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
    if (Ignored(event.buffer[0]) || !handler_) continue;
    handler_(std::span<const uint8_t>(event.buffer, event.size));
  }
}

void JackMidiPort::PutOut(void* buffer) {
  jack_midi_clear_buffer(buffer);
  // Every whole message queued goes out in this cycle, as far as the port's buffer has room; the
  // rest waits for the next.
  while (jack_ringbuffer_read_space(queue_) >= sizeof(Size)) {
    Size size = 0;
    jack_ringbuffer_peek(queue_, reinterpret_cast<char*>(&size), sizeof size);
    if (jack_ringbuffer_read_space(queue_) < sizeof size + size) break;
    jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, size);
    if (data == nullptr && jack_midi_get_event_count(buffer) > 0) break;
    jack_ringbuffer_read_advance(queue_, sizeof size);
    if (data != nullptr) {
      jack_ringbuffer_read(queue_, reinterpret_cast<char*>(data), size);
    } else {
      // Not even an empty buffer holds it (a server with a short period): it can never go.
      jack_ringbuffer_read_advance(queue_, size);
      dropped_.store(true);
    }
  }
}

// Called on one of JACK's threads when the server closes or drops the client.
void JackMidiPort::ShutDown(jack_status_t, const char*, void* self) {
  static_cast<JackMidiPort*>(self)->serverGone_.store(true);
}

}  // namespace wqj5::platform
