#include "platform/midi/rtmidi/alsa_sequencer_input.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/midi/rtmidi/card_overruns.h"

namespace wqj5::platform {
namespace {

// The kernel's largest pool for a client (SNDRV_SEQ_MAX_CLIENT_EVENTS).
constexpr size_t kInputPool = 2000;
// Room in the library's buffer for the largest event a driver sends, many times over.
constexpr size_t kInputBuffer = size_t{64} * 1024;
// The longest message kept whole: far longer than any reply; a longer one, or one whose end never
// comes, is dropped rather than let grow.
constexpr size_t kLongestMessage = size_t{64} * 1024;
// How long the reader waits for an event before it looks whether it is to stop.
constexpr int kPollMs = 50;
// How often, while messages come, the card's count of dropped bytes is read.
constexpr std::chrono::milliseconds kOverrunCheck{250};

// What the owner reads when the kernel dropped part of what the unit sent.
std::string OverrunNote(long bytes) {
  return "the kernel dropped " + std::to_string(bytes) +
         " bytes of what the unit sent: its buffer for the unit's messages (snd-seq-midi's, 4096 "
         "bytes unless set) is shorter than the unit's replies. Run 'echo 65536 | sudo tee "
         "/sys/module/snd_seq_midi/parameters/input_buffer_size' before the next try, and add "
         "the line 'options snd-seq-midi input_buffer_size=65536' to a file in /etc/modprobe.d/ "
         "to keep it";
}

class AlsaSequencerInput final : public MidiInput {
 public:
  AlsaSequencerInput(snd_seq_t* seq, snd_midi_event_t* decoder, int card, MidiHandler handler,
                     std::function<void(const std::string&)> lost)
      : seq_(seq),
        decoder_(decoder),
        card_(card),
        overruns_(CardInputOverruns(card).value_or(0)),
        handler_(std::move(handler)),
        lost_(std::move(lost)) {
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
      if (snd_seq_event_input_pending(seq_, 0) == 0 && poll(fds.data(), fds.size(), kPollMs) <= 0) {
        // Quiet again: what came since the last look may have lost bytes on the way.
        if (taken_) CheckOverruns(true);
        continue;
      }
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
      taken_ = true;
      CheckOverruns(false);
    }
  }

  // Says once more each time the card's count has grown since the input was opened: while
  // messages come, now and then; `now` once they have stopped.
  void CheckOverruns(bool now) {
    const auto time = std::chrono::steady_clock::now();
    if (card_ < 0 || (!now && time - checked_ < kOverrunCheck)) return;
    checked_ = time;
    taken_ = false;
    const long count = CardInputOverruns(card_).value_or(overruns_);
    if (count <= overruns_) return;
    if (lost_) lost_(OverrunNote(count - overruns_));
    overruns_ = count;
  }

  void Take(const snd_seq_event_t& event) {
    if (event.type == SND_SEQ_EVENT_SYSEX) {
      const auto* bytes = static_cast<const uint8_t*>(event.data.ext.ptr);
      const size_t length = event.data.ext.len;
      if (length == 0) return;
      // A piece that begins a message ends any that lost its end.
      if (bytes[0] == 0xF0) sysEx_.clear();
      if (sysEx_.size() + length > kLongestMessage) {
        sysEx_.clear();
        return;
      }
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
  const int card_;  // the source's sound card, -1 for a program's port
  long overruns_;   // the card's count of dropped bytes as last read (reader thread only)
  std::chrono::steady_clock::time_point checked_{};
  bool taken_ = false;  // events were taken since the count was last read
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
  // The source's card, when the source is a driver's port: its count of dropped bytes tells
  // when the kernel lost part of a long message.
  snd_seq_client_info_t* info = nullptr;
  snd_seq_client_info_alloca(&info);
  const int card = snd_seq_get_any_client_info(seq, clientId, info) == 0
                       ? snd_seq_client_info_get_card(info)
                       : -1;
  if (const int err = snd_seq_connect_from(seq, port, clientId, portId); err < 0) {
    // A driver's port whose device another program has open: the driver will not open it
    // again (EAGAIN, as this client does not wait; EBUSY).
    const bool held = err == -EBUSY || err == -EAGAIN;
    if (lost)
      lost(held ? std::string("another program has the unit's port open (a music "
                              "program may): close it, then try again")
                : std::string("the sequencer would not connect the port: ") + snd_strerror(err));
    return fail(held                              ? MidiError::kPortInUse
                : err == -ENOENT || err == -ENXIO ? MidiError::kNoSuchPort
                                                  : MidiError::kRefused);
  }
  return std::unique_ptr<MidiInput>(std::make_unique<AlsaSequencerInput>(
      seq, decoder, card, std::move(handler), std::move(lost)));
}

}  // namespace wqj5::platform
