#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/midi/received_split.h"
#include "platform/midi/winmm/winmm_transport.h"
#include "platform/process/text_encoding.h"

namespace wqj5::platform {
namespace {

// Receive buffers lent to the driver at once, and the size of each. The driver hands a buffer
// back when a System Exclusive message has ended or the buffer is full, and keeps filling the
// next one meanwhile: with one buffer only, what arrives between the hand-back and the buffer's
// return is lost, and a driver may hand a long message back in pieces, or replies back to back.
constexpr size_t kReceiveBuffers = 8;
constexpr size_t kReceiveBufferSize = 8192;
// A message that has not ended after this many bytes is handed on in pieces of this size: the
// input port reads the bytes as a stream and keeps its own bound.
constexpr size_t kMaxAssembled = 64 * 1024;
// A long message goes to the driver in pieces of at most this many bytes.
constexpr size_t kLongPiece = 1024;
// How long a withdrawn send may take to come back from the driver.
constexpr std::chrono::seconds kWithdrawTimeout{1};

const char kKeyPrefix[] = "winmm:";

MidiError ErrorOf(MMRESULT result) {
  switch (result) {
    case MMSYSERR_NOERROR:
      return MidiError::kNone;
    case MMSYSERR_BADDEVICEID:
      return MidiError::kNoSuchPort;
    case MMSYSERR_ALLOCATED:
      return MidiError::kPortInUse;
    case MMSYSERR_NODRIVER:
      return MidiError::kUnavailable;
    default:
      return MidiError::kRefused;
  }
}

// A send's result: a driver whose device has gone says so in one of these.
MidiError SendErrorOf(MMRESULT result) {
  switch (result) {
    case MIDIERR_NODEVICE:
    case MMSYSERR_NODRIVER:
    case MMSYSERR_BADDEVICEID:
      return MidiError::kPortGone;
    default:
      return ErrorOf(result);
  }
}

// The service's own words for a result, for the trace.
std::string OutText(MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (midiOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR)
    return "error " + std::to_string(result);
  return Utf8FromWide(text);
}

std::string InText(MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (midiInGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR)
    return "error " + std::to_string(result);
  return Utf8FromWide(text);
}

// Hands a remark about port `key` to the transport's notes, when it has any.
void Note(const MidiNotes& notes, const std::string& key, const std::string& text) {
  if (notes) notes(key, text);
}

std::vector<std::string> InputNames() {
  std::vector<std::string> names;
  const UINT count = midiInGetNumDevs();
  for (UINT id = 0; id < count; ++id) {
    MIDIINCAPSW caps{};
    // A port whose capabilities cannot be read is listed without a name.
    names.push_back(midiInGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR
                        ? Utf8FromWide(caps.szPname)
                        : std::string());
  }
  return names;
}

std::vector<std::string> OutputNames() {
  std::vector<std::string> names;
  const UINT count = midiOutGetNumDevs();
  for (UINT id = 0; id < count; ++id) {
    MIDIOUTCAPSW caps{};
    names.push_back(midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR
                        ? Utf8FromWide(caps.szPname)
                        : std::string());
  }
  return names;
}

// The port id that `key` names in the list as it is now.
std::optional<UINT> FindPort(const std::vector<std::string>& names, const std::string& key) {
  const std::vector<MidiPort> ports = WinMmPortList(names);
  for (size_t id = 0; id < ports.size(); ++id)
    if (ports[id].key == key) return static_cast<UINT>(id);
  return std::nullopt;
}

bool Done(MIDIHDR& header) {
  // The driver sets the flag from its own thread.
  return (std::atomic_ref<DWORD>(header.dwFlags).load() & MHDR_DONE) != 0;
}

bool WaitDone(MIDIHDR& header, std::chrono::steady_clock::time_point deadline) {
  while (!Done(header)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(1);
  }
  return true;
}

// A long message in the driver's hands: its bytes and the header of the piece being sent.
struct LongSend {
  MIDIHDR header{};
  std::vector<char> bytes;
  bool held = false;  // the driver may still hold the piece in hand
};

// Outputs that could not be closed because the driver still held a send left to it without a
// reset (a pair asked who it is gets nothing else, not even a reset's note-offs): each is closed
// by a thread of this program's as soon as the driver has given its sends back, so that the port
// is free again for the next operation. The thread says nothing: what it could tell, through the
// port's notes, may already be gone when it runs (even as the program ends).
class LingeringOutputs {
 public:
  static LingeringOutputs& Get() {
    static LingeringOutputs outputs;
    return outputs;
  }
  ~LingeringOutputs() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Those still held are the system's to close when the program ends.
    for (Entry& entry : entries_)
      for (auto& send : entry.held) (void)send.release();
  }

  void Add(HMIDIOUT handle, std::string key, std::vector<std::unique_ptr<LongSend>> held) {
    std::lock_guard lock(mutex_);
    entries_.push_back({handle, std::move(key), std::move(held)});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    changed_.notify_all();
  }

  bool Holds(const std::string& key) {
    std::lock_guard lock(mutex_);
    return Find(key) != entries_.end();
  }

  // Waits at most `wait` for the output on `key` to be closed; true when none is held any more.
  bool WaitReleased(const std::string& key, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return Find(key) == entries_.end(); });
  }

 private:
  struct Entry {
    HMIDIOUT handle;
    std::string key;
    std::vector<std::unique_ptr<LongSend>> held;
  };

  std::vector<Entry>::iterator Find(const std::string& key) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.key == key; });
  }

  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      for (auto it = entries_.begin(); it != entries_.end();) {
        const bool given = std::all_of(it->held.begin(), it->held.end(),
                                       [](const auto& send) { return Done(send->header); });
        if (given) {
          for (auto& send : it->held)
            midiOutUnprepareHeader(it->handle, &send->header, sizeof(MIDIHDR));
          if (midiOutClose(it->handle) == MMSYSERR_NOERROR) {
            it = entries_.erase(it);
            changed_.notify_all();
            continue;
          }
        }
        ++it;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  std::thread thread_;
  bool stop_ = false;
};

// How long an opening waits for the driver to give back this program's own send on the port.
constexpr std::chrono::seconds kLingerWait{5};

class Output final : public MidiOutput {
 public:
  Output(HMIDIOUT handle, std::string key, MidiNotes notes)
      : handle_(handle), key_(std::move(key)), notes_(std::move(notes)) {}
  // Closed with midiOutClose alone: nothing more reaches the wire. Only a send that the
  // driver still holds past its deadline is withdrawn first (midiOutReset, which also sends
  // note-offs on every channel), so that the close does not fail on it.
  ~Output() override {
    if (stuck_ && neverReset_) {
      Note(notes_, key_,
           "the driver still holds a send left to it: the port is closed once it "
           "gives the send back");
      LingeringOutputs::Get().Add(handle_, key_, std::move(held_));
      return;
    }
    if (stuck_) midiOutReset(handle_);
    if (const MMRESULT r = midiOutClose(handle_); r != MMSYSERR_NOERROR) {
      Note(notes_, key_, "midiOutClose: " + OutText(r));
      for (auto& send : held_) (void)send.release();  // never freed under the driver
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void NeverReset() override {
    std::lock_guard lock(mutex_);
    neverReset_ = true;
  }

  MidiError Send(std::span<const uint8_t> message,
                 std::chrono::steady_clock::time_point deadline) override {
    std::lock_guard lock(mutex_);
    if (message.empty()) return MidiError::kNone;
    if (message[0] != 0xF0 && message.size() <= 3) {
      DWORD packed = 0;
      for (size_t i = 0; i < message.size(); ++i) packed |= DWORD{message[i]} << (8 * i);
      return Failed("midiOutShortMsg", midiOutShortMsg(handle_, packed));
    }
    // The driver reads the header and the bytes until it marks the header done.
    auto send = std::make_unique<LongSend>();
    send->bytes.assign(message.begin(), message.end());
    // In pieces of at most kLongPiece bytes, each with a header of its own, the next only once
    // the driver is done with the last: services that refuse or drop longer buffers pass them.
    // The bytes on the wire are the message's, in order.
    for (size_t at = 0; at < send->bytes.size(); at += kLongPiece) {
      send->header = MIDIHDR{};
      send->header.lpData = send->bytes.data() + at;
      send->header.dwBufferLength =
          static_cast<DWORD>(std::min(kLongPiece, send->bytes.size() - at));
      const MidiError result = SendPiece(*send, deadline);
      if (result != MidiError::kNone) {
        if (send->held) held_.push_back(std::move(send));  // never freed under the driver
        return result;
      }
    }
    return MidiError::kNone;
  }

 private:
  // Hands one piece to the driver and waits until it is done with it, by `deadline`; a piece
  // still held then is withdrawn with midiOutReset.
  MidiError SendPiece(LongSend& send, std::chrono::steady_clock::time_point deadline) {
    if (const MMRESULT r = midiOutPrepareHeader(handle_, &send.header, sizeof(MIDIHDR)); r != 0)
      return Failed("midiOutPrepareHeader", r);
    if (const MMRESULT r = midiOutLongMsg(handle_, &send.header, sizeof(MIDIHDR)); r != 0) {
      const MidiError error = Failed("midiOutLongMsg", r);
      // A header the driver will not unprepare may still be in its hands: it is never freed.
      if (midiOutUnprepareHeader(handle_, &send.header, sizeof(MIDIHDR)) != MMSYSERR_NOERROR)
        send.held = true;
      return error;
    }
    MidiError result = MidiError::kNone;
    if (!WaitDone(send.header, deadline)) {
      result = MidiError::kTimedOut;
      if (neverReset_) {
        send.held = stuck_ = true;
        Note(notes_, key_, "a send the driver did not finish in time is left to it (no reset)");
        return result;
      }
      midiOutReset(handle_);
      if (!WaitDone(send.header, std::chrono::steady_clock::now() + kWithdrawTimeout)) {
        send.held = stuck_ = true;
        Note(notes_, key_, "a send the driver did not give back after midiOutReset is left to it");
        return result;
      }
    }
    midiOutUnprepareHeader(handle_, &send.header, sizeof(MIDIHDR));
    return result;
  }

  MidiError Failed(const char* step, MMRESULT result) {
    if (result != MMSYSERR_NOERROR) Note(notes_, key_, std::string(step) + ": " + OutText(result));
    return SendErrorOf(result);
  }

  const HMIDIOUT handle_;
  const std::string key_;
  const MidiNotes notes_;
  std::mutex mutex_;
  bool stuck_ = false;  // a send is still held by the driver
  bool neverReset_ = false;
  std::vector<std::unique_ptr<LongSend>> held_;  // the sends it holds
};

class Input final : public MidiInput {
 public:
  Input(std::string key, MidiHandler handler, MidiNotes notes)
      : key_(std::move(key)),
        handler_(std::move(handler)),
        notes_(std::move(notes)),
        lent_(new Lent) {}
  ~Input() override { Close(); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  MidiError Open(UINT id) {
    HMIDIIN handle = nullptr;
    MMRESULT r = midiInOpen(&handle, id, reinterpret_cast<DWORD_PTR>(&Input::Callback),
                            reinterpret_cast<DWORD_PTR>(lent_), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) return Failed("midiInOpen", r);
    handle_ = handle;
    thread_ = std::thread([this] { Deliver(); });
    for (Buffer& buffer : lent_->buffers) {
      buffer.header.lpData = buffer.bytes.data();
      buffer.header.dwBufferLength = static_cast<DWORD>(buffer.bytes.size());
      if (r == MMSYSERR_NOERROR) {
        r = midiInPrepareHeader(handle_, &buffer.header, sizeof(MIDIHDR));
        if (r != MMSYSERR_NOERROR) return Failed("midiInPrepareHeader", r);
        buffer.prepared = true;
        r = midiInAddBuffer(handle_, &buffer.header, sizeof(MIDIHDR));
        if (r != MMSYSERR_NOERROR) return Failed("midiInAddBuffer", r);
      }
    }
    return Failed("midiInStart", midiInStart(handle_));
  }

 private:
  struct Buffer {
    MIDIHDR header{};
    std::array<char, kReceiveBufferSize> bytes{};
    bool prepared = false;
  };
  // What the driver handed back: a receive buffer (complete, or with an incomplete message), or
  // a short message.
  struct Arrival {
    MIDIHDR* header = nullptr;
    bool incomplete = false;
    DWORD shortMessage = 0;
  };
  // What the driver may still use while the port is open: the lent buffers and the queue its
  // callback writes. When the driver would not give the buffers back, this is never freed.
  struct Lent {
    std::array<Buffer, kReceiveBuffers> buffers{};
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Arrival> arrivals;
    bool stop = false;     // the delivery thread ends; later arrivals are dropped
    std::mutex lendMutex;  // a buffer is lent again, or closing begins, under it
    std::atomic<bool> closing{false};
  };

  // On the driver's thread: only queues, and never waits on anything but the queue's own lock,
  // which nothing holds for longer than a push or a pop.
  static void CALLBACK Callback(HMIDIIN /*handle*/, UINT message, DWORD_PTR instance,
                                DWORD_PTR first, DWORD_PTR /*second*/) {
    auto* lent = reinterpret_cast<Lent*>(instance);
    Arrival arrival;
    if (message == MIM_LONGDATA || message == MIM_LONGERROR) {
      arrival.header = reinterpret_cast<MIDIHDR*>(first);
      arrival.incomplete = message == MIM_LONGERROR;
    } else if (message == MIM_DATA) {
      arrival.shortMessage = static_cast<DWORD>(first);
    } else {
      return;
    }
    {
      std::lock_guard lock(lent->mutex);
      if (lent->stop) return;
      lent->arrivals.push_back(arrival);
    }
    lent->ready.notify_one();
  }

  void Deliver() {
    Lent& lent = *lent_;
    for (;;) {
      Arrival arrival;
      {
        std::unique_lock lock(lent.mutex);
        lent.ready.wait_for(lock, std::chrono::milliseconds(100),
                            [&] { return lent.stop || !lent.arrivals.empty(); });
        if (lent.arrivals.empty()) {
          if (lent.stop) return;
          continue;
        }
        arrival = lent.arrivals.front();
        lent.arrivals.pop_front();
      }
      if (arrival.header == nullptr) {
        HandOnShort(arrival.shortMessage);
        continue;
      }
      MIDIHDR* header = arrival.header;
      const size_t recorded = std::min<size_t>(header->dwBytesRecorded, kReceiveBufferSize);
      const std::vector<uint8_t> bytes(header->lpData, header->lpData + recorded);
      // Lent again at once, so that the driver has a buffer to fill while this one is handed on;
      // not once closing has begun: the lock keeps a lending from slipping in after the reset
      // that gives every buffer back.
      {
        std::lock_guard lend(lent.lendMutex);
        if (!lent.closing.load()) {
          header->dwBytesRecorded = 0;
          midiInAddBuffer(handle_, header, sizeof(MIDIHDR));
        }
      }
      if (arrival.incomplete) {
        // The driver's word that the message in it is incomplete: nothing of it is a reply.
        if (!bytes.empty())
          Note(notes_, key_,
               "an incomplete System Exclusive message (" + std::to_string(bytes.size()) +
                   " bytes) was dropped");
        continue;
      }
      if (!bytes.empty() && !lent.closing.load()) Assemble(bytes);
    }
  }

  void HandOnShort(DWORD packed) {
    if (lent_->closing.load()) return;
    const auto status = static_cast<uint8_t>(packed & 0xFF);
    size_t length = 3;
    if (status == 0xF1 || status == 0xF3 || (status < 0xF0 && (status & 0xE0) == 0xC0))
      length = 2;
    else if (status >= 0xF4 && status != 0xF2)
      length = 1;
    const std::array<uint8_t, 3> bytes = {status, static_cast<uint8_t>(packed >> 8),
                                          static_cast<uint8_t>(packed >> 16)};
    handler_(std::span(bytes.data(), length));
  }

  // Hands on each System Exclusive message whole, from its F0 to its F7, however the driver cut
  // it into buffers; the stream is read as the input port reads it (a status byte ends a
  // message that lost its F7).
  void Assemble(const std::vector<uint8_t>& bytes) {
    // A buffer that begins inside no message holds the rest of one whose start was lost: those
    // bytes are dropped, and said so.
    if (!assembly_.inSysEx) {
      size_t stray = 0;
      while (stray < bytes.size() && (bytes[stray] < 0x80 || bytes[stray] == 0xF7)) ++stray;
      if (stray > 0)
        Note(notes_, key_, std::to_string(stray) + " bytes that continue no message were dropped");
    }
    const SplitOutput out{[this](std::span<const uint8_t> message) { handler_(message); },
                          [this](std::span<const uint8_t> message) { handler_(message); }};
    SplitReceived(assembly_, bytes, kMaxAssembled, out);
  }

  // Stop, reset (which gives every lent buffer back through the callback), unprepare each
  // buffer and close. When one of them fails, the driver may still hold a buffer or call the
  // callback: the buffers and the callback's queue are then kept for the rest of the process,
  // rather than freed under the driver. The later steps are still tried, so that a port the
  // driver can close is closed (a close while the driver holds a buffer fails, harmlessly).
  void Close() {
    {
      std::lock_guard lend(lent_->lendMutex);
      lent_->closing.store(true);
    }
    std::string failed;
    const auto step = [&failed](const char* name, MMRESULT r) {
      if (r != MMSYSERR_NOERROR && failed.empty()) failed = std::string(name) + ": " + InText(r);
      return r == MMSYSERR_NOERROR;
    };
    if (handle_ != nullptr) {
      step("midiInStop", midiInStop(handle_));
      step("midiInReset", midiInReset(handle_));
    }
    {
      std::lock_guard lock(lent_->mutex);
      lent_->stop = true;
    }
    lent_->ready.notify_one();
    if (thread_.joinable()) thread_.join();
    if (handle_ != nullptr) {
      for (Buffer& buffer : lent_->buffers)
        if (buffer.prepared &&
            step("midiInUnprepareHeader",
                 midiInUnprepareHeader(handle_, &buffer.header, sizeof(MIDIHDR))))
          buffer.prepared = false;
      step("midiInClose", midiInClose(handle_));
      handle_ = nullptr;
    }
    if (!failed.empty()) {
      Note(notes_, key_,
           failed + "; the port's receive buffers are left to the driver, never freed");
      lent_ = nullptr;  // deliberately kept: the driver may still write into it
      return;
    }
    delete lent_;
    lent_ = nullptr;
  }

  MidiError Failed(const char* step, MMRESULT result) {
    if (result != MMSYSERR_NOERROR) Note(notes_, key_, std::string(step) + ": " + InText(result));
    return ErrorOf(result);
  }

  const std::string key_;
  const MidiHandler handler_;
  const MidiNotes notes_;
  HMIDIIN handle_ = nullptr;
  Lent* lent_;           // owned, unless the driver would not give it back (see Close)
  SplitState assembly_;  // the System Exclusive message under way; delivery thread only
  std::thread thread_;
};

}  // namespace

std::string WinMmPortKey(const std::string& name, int occurrence) {
  return kKeyPrefix + std::to_string(occurrence) + ":" + name;
}

std::vector<MidiPort> WinMmPortList(const std::vector<std::string>& names) {
  std::vector<MidiPort> ports;
  for (size_t i = 0; i < names.size(); ++i) {
    const int occurrence = static_cast<int>(
        std::count(names.begin(), names.begin() + static_cast<long>(i) + 1, names[i]));
    ports.push_back({names[i], WinMmPortKey(names[i], occurrence)});
  }
  return ports;
}

namespace {

Listing Lookup(const std::vector<std::string>& names, const std::string& key) {
  for (const MidiPort& port : WinMmPortList(names))
    if (port.key == key) return Listing::kListed;
  return std::find(names.begin(), names.end(), std::string()) != names.end() ? Listing::kUnknown
                                                                             : Listing::kAbsent;
}

}  // namespace

Listing WinMmTransport::FindOutput(const std::string& key) { return Lookup(OutputNames(), key); }

Listing WinMmTransport::FindInput(const std::string& key) { return Lookup(InputNames(), key); }

std::vector<MidiPort> WinMmTransport::Outputs() { return WinMmPortList(OutputNames()); }

std::vector<MidiPort> WinMmTransport::Inputs() { return WinMmPortList(InputNames()); }

Outcome<std::unique_ptr<MidiOutput>, MidiError> WinMmTransport::OpenOutput(const std::string& key) {
  const auto id = FindPort(OutputNames(), key);
  if (!id) return Fail(MidiError::kNoSuchPort);
  HMIDIOUT handle = nullptr;
  MMRESULT r = midiOutOpen(&handle, *id, 0, 0, CALLBACK_NULL);
  // This program's own earlier send may still hold the port: given back, the port is free.
  if (r == MMSYSERR_ALLOCATED && LingeringOutputs::Get().Holds(key)) {
    if (!LingeringOutputs::Get().WaitReleased(key, kLingerWait)) {
      Note(notes_, key,
           "this program's earlier request still holds the port: the driver has not given back "
           "a send made to it");
      return Fail(MidiError::kHeldByEarlierSend);
    }
    r = midiOutOpen(&handle, *id, 0, 0, CALLBACK_NULL);
  }
  if (r != MMSYSERR_NOERROR) {
    Note(notes_, key, "midiOutOpen: " + OutText(r));
    return Fail(ErrorOf(r));
  }
  return std::unique_ptr<MidiOutput>(std::make_unique<Output>(handle, key, notes_));
}

Outcome<std::unique_ptr<MidiInput>, MidiError> WinMmTransport::OpenInput(const std::string& key,
                                                                         MidiHandler handler) {
  const auto id = FindPort(InputNames(), key);
  if (!id) return Fail(MidiError::kNoSuchPort);
  auto input = std::make_unique<Input>(key, std::move(handler), notes_);
  if (const MidiError error = input->Open(*id); error != MidiError::kNone) return Fail(error);
  return std::unique_ptr<MidiInput>(std::move(input));
}

}  // namespace wqj5::platform
