#include "platform/midi/rtmidi/alsa_sequencer_input.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace wqj5::platform {
namespace {

// The kernel's largest pool for a client (SNDRV_SEQ_MAX_CLIENT_EVENTS).
constexpr size_t kInputPool = 2000;
// Room in the library's buffer for the largest event a driver sends, many times over.
constexpr size_t kInputBuffer = size_t{64} * 1024;
// How long the reader waits for an event before it looks whether it is to stop.
constexpr int kPollMs = 50;

class AlsaSequencerInput final : public MidiInput {
 public:
  AlsaSequencerInput(snd_seq_t* seq, snd_midi_event_t* decoder, MidiHandler handler,
                     std::function<void(const std::string&)> lost)
      : seq_(seq), decoder_(decoder), handler_(std::move(handler)), lost_(std::move(lost)) {
    reader_ = std::thread([this] { Read(); });
  }
  ~AlsaSequencerInput() override {
    stop_ = true;
    reader_.join();
    snd_midi_event_free(decoder_);
    snd_seq_close(seq_);
  }
  AlsaSequencerInput(const AlsaSequencerInput&) = delete;
  AlsaSequencerInput& operator=(const AlsaSequencerInput&) = delete;

 private:
  void Read() {
    std::vector<pollfd> fds(static_cast<size_t>(snd_seq_poll_descriptors_count(seq_, POLLIN)));
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
    while (!stop_) {
      if (snd_seq_event_input_pending(seq_, 0) == 0 && poll(fds.data(), fds.size(), kPollMs) <= 0)
        continue;
      snd_seq_event_t* event = nullptr;
      const int got = snd_seq_event_input(seq_, &event);
      if (got == -ENOSPC) {
        // Events were dropped: a message under way is not whole.
        sysEx_.clear();
        if (lost_) lost_("the sequencer's input overflowed: messages were lost");
        continue;
      }
      if (got < 0 || event == nullptr) continue;
      Take(*event);
    }
  }

  void Take(const snd_seq_event_t& event) {
    if (event.type == SND_SEQ_EVENT_SYSEX) {
      const auto* bytes = static_cast<const uint8_t*>(event.data.ext.ptr);
      const size_t length = event.data.ext.len;
      if (length == 0) return;
      // A piece that begins a message ends any that lost its end.
      if (bytes[0] == 0xF0) sysEx_.clear();
      sysEx_.insert(sysEx_.end(), bytes, bytes + length);
      if (sysEx_.back() == 0xF7) {
        if (sysEx_.front() == 0xF0) handler_(sysEx_);
        sysEx_.clear();
      }
      return;
    }
    // Clock and active sensing are not the updater's.
    if (event.type == SND_SEQ_EVENT_CLOCK || event.type == SND_SEQ_EVENT_SENSING ||
        event.type == SND_SEQ_EVENT_TICK)
      return;
    uint8_t bytes[16];
    const long length = snd_midi_event_decode(decoder_, bytes, sizeof bytes, &event);
    if (length > 0) handler_(std::span<const uint8_t>(bytes, static_cast<size_t>(length)));
  }

  snd_seq_t* seq_;
  snd_midi_event_t* decoder_;
  MidiHandler handler_;
  std::function<void(const std::string&)> lost_;
  std::vector<uint8_t> sysEx_;  // the System Exclusive message under way (reader thread only)
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace

Outcome<std::unique_ptr<MidiInput>, MidiError> OpenAlsaSequencerInput(
    const std::string& clientName, int clientId, int portId, MidiHandler handler,
    std::function<void(const std::string& note)> lost) {
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
    return Fail(MidiError::kUnavailable);
  snd_midi_event_t* decoder = nullptr;
  const auto fail = [&](MidiError error) {
    if (decoder != nullptr) snd_midi_event_free(decoder);
    snd_seq_close(seq);
    return Fail(error);
  };
  snd_seq_set_client_name(seq, clientName.c_str());
  // A smaller pool where the kernel will not give the largest.
  for (size_t pool = kInputPool; pool >= 200; pool /= 2)
    if (snd_seq_set_client_pool_input(seq, pool) == 0) break;
  snd_seq_set_input_buffer_size(seq, kInputBuffer);
  const int port = snd_seq_create_simple_port(
      seq, "MIDI in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) return fail(MidiError::kRefused);
  if (snd_midi_event_new(16, &decoder) < 0) return fail(MidiError::kRefused);
  snd_midi_event_no_status(decoder, 1);  // each message whole, with its status byte
  if (const int err = snd_seq_connect_from(seq, port, clientId, portId); err < 0)
    return fail(err == -EBUSY                     ? MidiError::kPortInUse
                : err == -ENOENT || err == -ENXIO ? MidiError::kNoSuchPort
                                                  : MidiError::kRefused);
  return std::unique_ptr<MidiInput>(
      std::make_unique<AlsaSequencerInput>(seq, decoder, std::move(handler), std::move(lost)));
}

}  // namespace wqj5::platform
