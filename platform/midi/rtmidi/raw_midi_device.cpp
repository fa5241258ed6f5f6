#include "platform/midi/rtmidi/raw_midi_device.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/received_split.h"

namespace wqj5::platform {
namespace {

// The longest message taken whole from the stream: longer than any the updater sends.
constexpr size_t kLongestMessage = size_t{64} * 1024;

// The device's side of a cable that a driver made (a USB MIDI gadget's rawmidi port): bytes,
// not messages, are read and written, and a reader thread cuts what arrives into messages.
class RawMidiDevice final : public DeviceMidi {
 public:
  RawMidiDevice(snd_rawmidi_t* in, snd_rawmidi_t* out, MidiHandler fromHost)
      : in_(in), out_(out), fromHost_(std::move(fromHost)) {
    reader_ = std::thread([this] { Read(); });
  }
  ~RawMidiDevice() override {
    stop_ = true;
    reader_.join();
    snd_rawmidi_close(in_);
    snd_rawmidi_close(out_);
  }
  RawMidiDevice(const RawMidiDevice&) = delete;
  RawMidiDevice& operator=(const RawMidiDevice&) = delete;

  // Written whole, in order: the port's buffer is smaller than a long reply, so the write waits
  // for the driver to take each part.
  void Send(std::span<const uint8_t> message) override {
    std::lock_guard lock(sending_);
    size_t done = 0;
    while (done < message.size()) {
      const ssize_t wrote = snd_rawmidi_write(out_, message.data() + done, message.size() - done);
      if (wrote == -EAGAIN || wrote == -EINTR) continue;
      if (wrote < 0) return;  // the cable is gone: the message is lost, as on a pulled cable
      done += static_cast<size_t>(wrote);
    }
  }

 private:
  void Read() {
    std::vector<pollfd> fds(static_cast<size_t>(snd_rawmidi_poll_descriptors_count(in_)));
    snd_rawmidi_poll_descriptors(in_, fds.data(), static_cast<unsigned>(fds.size()));
    SplitState state;
    const SplitOutput out{[this](std::span<const uint8_t> m) { fromHost_(m); },
                          [this](std::span<const uint8_t> m) { fromHost_(m); }};
    uint8_t bytes[4096];
    while (!stop_) {
      // Bounded, so that the destructor's stop is seen.
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      const ssize_t got = snd_rawmidi_read(in_, bytes, sizeof bytes);
      if (got == -EAGAIN || got == -EINTR) continue;
      if (got < 0) {
        // Gone with its cable: nothing more is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      SplitReceived(state, std::span<const uint8_t>(bytes, static_cast<size_t>(got)),
                    kLongestMessage, out);
    }
  }

  snd_rawmidi_t* in_;
  snd_rawmidi_t* out_;
  MidiHandler fromHost_;
  std::mutex sending_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace

Outcome<std::unique_ptr<DeviceMidi>, std::string> OpenRawMidiDevice(const std::string& device,
                                                                    MidiHandler fromHost) {
  snd_rawmidi_t* in = nullptr;
  snd_rawmidi_t* out = nullptr;
  if (const int err = snd_rawmidi_open(&in, &out, device.c_str(), SND_RAWMIDI_NONBLOCK); err < 0)
    return Fail(device + ": " + snd_strerror(err));
  snd_rawmidi_nonblock(out, 0);
  return std::unique_ptr<DeviceMidi>(std::make_unique<RawMidiDevice>(in, out, std::move(fromHost)));
}

}  // namespace wqj5::platform
