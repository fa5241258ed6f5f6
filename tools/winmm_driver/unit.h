// One emulated unit of the driver (or one loopback cable): its two ports as winmm opens and
// uses them, the emulator behind them, and the thread that hands the emulator's answers back in
// the buffers the program lent.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
// After mmsystem.h, which it needs.
#include <mmddk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "emulator/device_emulator.h"
#include "emulator/fault_spec.h"
#include "emulator/flash_file.h"
#include "engine/firmware_catalog.h"
#include "platform/files/bounded_file.h"
#include "platform/midi/device_port_names.h"
#include "platform/midi/received_split.h"
#include "tools/winmm_driver/cable_pipe.h"
#include "tools/winmm_driver/driver_support.h"

namespace winewqj5 {

using wqj5::emulator::DeviceEmulator;

// The length of a message other than System Exclusive, from its status byte.
inline size_t ShortLength(uint8_t status) {
  if (status >= 0xF8 || status == 0xF6) return 1;
  if ((status & 0xE0) == 0xC0 || status == 0xF1 || status == 0xF3) return 2;
  return 3;
}

class Unit {
 public:
  explicit Unit(int number)
      : number_(number),
        inName_(wqj5::platform::DevicePortNamesOfCopy(number).listedToHost()),
        outName_(wqj5::platform::DevicePortNamesOfCopy(number).listedFromHost()) {}
  // A unit whose ports the system names its own way.
  Unit(int number, std::string inName, std::string outName, bool /*named*/)
      : number_(number), inName_(std::move(inName)), outName_(std::move(outName)) {}
  // A loopback cable instead of a unit, from its output end to its input end.
  Unit(int number, const std::string& outEnd, const std::string& inEnd)
      : number_(number),
        inName_(inEnd),
        outName_(outEnd),
        cable_(std::make_unique<CablePipe>(outEnd)) {}
  ~Unit() {
    if (cable_) cable_->Stop();
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    thread_.join();
    emulator_.reset();
  }

  // The emulator and the delivery thread start with the first open, never while winmm loads
  // the driver: a thread started under the loader lock cannot run until the lock is free.
  void Start() {
    std::call_once(started_once_, [this] {
      thread_ = std::thread([this] { Deliver(); });
      if (cable_) return;
      wqj5::emulator::Options options;
      options.inPortName = inName_;
      options.outPortName = outName_;
      if (const std::string link = Variable("WQJ5_DRIVER_LINK"); !link.empty())
        options.link.bytesPerSecond = static_cast<uint32_t>(std::stoul(link));
      if (const std::string late = Variable("WQJ5_DRIVER_DONE_LATE"); !late.empty())
        options.link.sendDoneAfter = std::chrono::milliseconds(std::stoi(late));
      // A flash kept in a file comes up as the file holds it; one that cannot be used is left
      // as it leaves the factory, and the unit's report says so.
      std::optional<std::vector<uint8_t>> kept;
      if (!flashPath_.empty()) {
        if (auto loaded = wqj5::emulator::LoadFlashFile(flashPath_)) kept = loaded.value();
        if (kept) options.flash = *kept;
      }
      emulator_ = std::make_unique<DeviceEmulator>(
          [this](std::span<const uint8_t> bytes) { ToHost(bytes); }, options);
      for (const auto& fault : faults_) emulator_->AddFault(fault);
      if (!flashPath_.empty()) {
        auto opened = wqj5::emulator::FlashFile::Open(
            flashPath_, emulator_->ReadFlash(0, wqj5::kFlashSize), !kept.has_value());
        if (opened) {
          flashFile_.emplace(std::move(opened.value()));
          emulator_->SetFlashObserver([this](uint32_t address, std::span<const uint8_t> bytes) {
            (void)flashFile_->Write(address, bytes);
          });
        }
      }
    });
  }
  void AddFault(const wqj5::emulator::Fault& fault) { faults_.push_back(fault); }
  // Keeps the unit's flash in the file at `path`, as wqj5-device-emulator --flash does.
  void KeepFlashIn(std::string path) { flashPath_ = std::move(path); }

  const std::string& inName() const { return inName_; }
  const std::string& outName() const { return outName_; }
  // Null for a cable.
  DeviceEmulator* emulator() {
    Start();
    return emulator_.get();
  }
  bool present() const { return present_; }
  void SetPresent(bool present) { present_ = present; }
  void SetPiece(size_t piece) {
    std::lock_guard lock(mutex_);
    piece_ = piece;
  }

  // Output port.
  DWORD OpenOut(const MIDIOPENDESC* desc, DWORD flags) {
    Start();
    std::lock_guard lock(mutex_);
    if (outOpen_ || heldElsewhere_ == 'o') return MMSYSERR_ALLOCATED;
    outOpen_ = true;
    outGeneration_ = generation_;
    out_ = {desc->dwCallback, HIWORD(flags & CALLBACK_TYPEMASK),
            reinterpret_cast<HDRVR>(desc->hMidi), desc->dwInstance};
    out_.Notify(MOM_OPEN);
    return MMSYSERR_NOERROR;
  }
  DWORD CloseOut() {
    Client client;
    {
      std::lock_guard lock(mutex_);
      outOpen_ = false;
      client = out_;
    }
    client.Notify(MOM_CLOSE);
    Report();
    return MMSYSERR_NOERROR;
  }
  DWORD LongData(MIDIHDR* header) {
    if (!OutLive()) return MMSYSERR_NODRIVER;
    if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    const std::span bytes(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength);
    {
      std::lock_guard lock(mutex_);
      // A service that refuses long buffers over its limit, at once.
      if (longLimit_ > 0 && bytes.size() > longLimit_) {
        ++tally_.longRefused;
        return MMSYSERR_INVALPARAM;
      }
      ++tally_.longBuffers;
      tally_.largestLong = std::max(tally_.largestLong, bytes.size());
      // A stuck port keeps the message until the program resets the port.
      if (stuck_) {
        header->dwFlags |= MHDR_INQUEUE;
        held_.push_back(header);
        return MMSYSERR_NOERROR;
      }
    }
    FromHost(bytes);
    header->dwFlags |= MHDR_DONE;
    out_.Notify(MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    // A buffer that ends a System Exclusive message completes one.
    if (!bytes.empty() && bytes.back() == 0xF7) {
      ++longSends_;
      if (pullAfter_ > 0 && longSends_ == pullAfter_) present_ = false;
      if (bounceAfter_ > 0 && longSends_ == bounceAfter_) Leave();
    }
    return MMSYSERR_NOERROR;
  }
  // The unit's ports leave the lists once its output port has taken `sends` messages, and come
  // back under the same names `away` later, as a unit that resets does; the handles opened
  // before stay dead.
  void BounceAfter(int sends, std::chrono::milliseconds away) {
    bounceAfter_ = sends;
    bounceAway_ = away;
  }
  // Whether another program holds the unit's input ('i') or output ('o') port.
  void HoldElsewhere(char which) {
    std::lock_guard lock(mutex_);
    heldElsewhere_ = which;
  }
  // Long buffers over `limit` bytes are refused (0: none).
  void SetLongLimit(size_t limit) {
    std::lock_guard lock(mutex_);
    longLimit_ = limit;
  }
  // Whether the unit's delivery thread puts several messages into one buffer, as some drivers
  // do, rather than handing each back at its end.
  void SetPacked(bool packed) {
    std::lock_guard lock(mutex_);
    packed_ = packed;
  }
  // What the unit's output port was given, so far.
  struct Tally {
    int resets = 0;          // resets of the port
    int shorts = 0;          // short messages
    size_t messages = 0;     // whole messages, as the unit reassembled them
    size_t longBuffers = 0;  // long buffers taken
    size_t largestLong = 0;  // the largest of them, in bytes
    size_t longRefused = 0;  // long buffers refused
  };
  Tally tally() {
    std::lock_guard lock(mutex_);
    return tally_;
  }
  // The last whole System Exclusive message the unit received, as it reassembled it.
  std::vector<uint8_t> lastMessage() {
    std::lock_guard lock(mutex_);
    return lastMessage_;
  }
  // The unit's ports leave the lists once its output port has taken `sends` messages.
  void PullAfter(int sends) { pullAfter_ = sends; }
  // Gives back what a stuck port holds, as done and not sent: by a reset, or (`reset` false) as a
  // driver that finishes late.
  DWORD ResetOut(bool reset = true) {
    std::deque<MIDIHDR*> back;
    Client client;
    {
      std::lock_guard lock(mutex_);
      if (reset) ++tally_.resets;
      back.swap(held_);
      client = out_;
    }
    for (MIDIHDR* header : back) {
      header->dwFlags = (header->dwFlags & ~static_cast<DWORD>(MHDR_INQUEUE)) | MHDR_DONE;
      client.Notify(MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    }
    return MMSYSERR_NOERROR;
  }
  void SetStuck(bool stuck) {
    std::lock_guard lock(mutex_);
    stuck_ = stuck;
  }
  size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

  void SetRefuseUnprepare(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseUnprepare_ = refuse;
  }
  bool refusesUnprepare() {
    std::lock_guard lock(mutex_);
    return refuseUnprepare_;
  }

  DWORD ShortData(DWORD packed) {
    if (!OutLive()) return MMSYSERR_NODRIVER;
    {
      std::lock_guard lock(mutex_);
      ++tally_.shorts;
    }
    const uint8_t bytes[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                              static_cast<uint8_t>(packed >> 16)};
    FromHost(std::span(bytes, ShortLength(bytes[0])));
    return MMSYSERR_NOERROR;
  }

  // Input port.
  DWORD OpenIn(const MIDIOPENDESC* desc, DWORD flags) {
    Start();
    std::lock_guard lock(mutex_);
    if (inOpen_ || heldElsewhere_ == 'i') return MMSYSERR_ALLOCATED;
    inOpen_ = true;
    inGeneration_ = generation_;
    started_ = false;
    if (cable_ && !cable_->Listen([this](std::span<const uint8_t> bytes) { ToHost(bytes); })) {
      inOpen_ = false;
      return MMSYSERR_ALLOCATED;  // another process listens on this cable
    }
    in_ = {desc->dwCallback, HIWORD(flags & CALLBACK_TYPEMASK),
           reinterpret_cast<HDRVR>(desc->hMidi), desc->dwInstance};
    in_.Notify(MIM_OPEN);
    return MMSYSERR_NOERROR;
  }
  DWORD CloseIn() {
    Client client;
    {
      std::lock_guard lock(mutex_);
      if (!lent_.empty()) return MIDIERR_STILLPLAYING;
      inOpen_ = false;
      started_ = false;
      client = in_;
    }
    if (cable_) cable_->Stop();
    client.Notify(MIM_CLOSE);
    return MMSYSERR_NOERROR;
  }
  DWORD AddBuffer(MIDIHDR* header) {
    if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    std::lock_guard lock(mutex_);
    header->dwFlags = (header->dwFlags | MHDR_INQUEUE) & ~static_cast<DWORD>(MHDR_DONE);
    header->dwBytesRecorded = 0;
    lent_.push_back(header);
    ready_.notify_all();
    return MMSYSERR_NOERROR;
  }
  DWORD Start(bool on) {
    std::lock_guard lock(mutex_);
    started_ = on;
    ready_.notify_all();
    return MMSYSERR_NOERROR;
  }
  // Gives every lent buffer back, as done, with what it holds.
  DWORD Reset() {
    std::deque<MIDIHDR*> back;
    Client client;
    {
      std::lock_guard lock(mutex_);
      started_ = false;
      back.swap(lent_);
      client = in_;
    }
    for (MIDIHDR* header : back) {
      header->dwFlags = (header->dwFlags & ~static_cast<DWORD>(MHDR_INQUEUE)) | MHDR_DONE;
      client.Notify(MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header));
    }
    return MMSYSERR_NOERROR;
  }

  size_t lost() const { return lost_; }

  // Hands `bytes` back in the next lent buffer as an incomplete message (MIM_LONGERROR), as a
  // driver does with a System Exclusive message cut off by the next status byte. False when no
  // buffer is lent.
  bool HandBackIncomplete(const std::vector<uint8_t>& bytes) {
    MIDIHDR* header = nullptr;
    Client client;
    {
      std::lock_guard lock(mutex_);
      if (lent_.empty()) return false;
      header = lent_.front();
      lent_.pop_front();
      const size_t n = std::min<size_t>(bytes.size(), header->dwBufferLength);
      std::copy_n(bytes.begin(), n, header->lpData);
      header->dwBytesRecorded = static_cast<DWORD>(n);
      header->dwFlags = (header->dwFlags & ~static_cast<DWORD>(MHDR_INQUEUE)) | MHDR_DONE;
      client = in_;
    }
    client.Notify(MIM_LONGERROR, reinterpret_cast<DWORD_PTR>(header));
    return true;
  }

 private:
  // What the program sends: to the unit's emulator, or along the cable.
  // A unit's emulator gets each message whole, however the program cut it into buffers.
  void FromHost(std::span<const uint8_t> bytes) {
    if (cable_) {
      cable_->Write(bytes);
      return;
    }
    const auto whole = [this](std::span<const uint8_t> message) {
      {
        std::lock_guard lock(mutex_);
        ++tally_.messages;
        if (message.front() == 0xF0) lastMessage_.assign(message.begin(), message.end());
      }
      emulator_->Receive(message);
    };
    wqj5::platform::SplitReceived(fromHost_, bytes, kMaxAssembled, {whole, whole});
  }

  // Whether the output port opened before now still reaches the unit: not once its ports have
  // left the lists, nor after they came back (a new port, as the system sees it).
  bool OutLive() {
    std::lock_guard lock(mutex_);
    return present_ && outGeneration_ == generation_;
  }
  // The unit's ports leave the lists, for bounceAway_.
  void Leave() {
    std::lock_guard lock(mutex_);
    present_ = false;
    ++generation_;
    returnAt_ = std::chrono::steady_clock::now() + bounceAway_;
  }

  // What MAIN holds now, for the test that wrote it.
  void Report() {
    const std::string path = Variable("WQJ5_DRIVER_REPORT");
    if (path.empty() || cable_) return;
    std::vector<uint8_t> expected;
    if (const std::string image = Variable("WQJ5_DRIVER_MAIN_IMAGE"); !image.empty()) {
      auto read = wqj5::platform::ReadBoundedFile(image, 0x100000);
      expected = std::move(read.bytes);
    } else if (const wqj5::ImageView builtIn = wqj5::LocateImage(143); builtIn) {
      expected.assign(builtIn.bytes, builtIn.bytes + builtIn.size);
    }
    const auto main = emulator_->ReadFlash(0x140000, 0x100000);
    std::string line = "unit " + std::to_string(number_) + ": MAIN holds ";
    if (expected.size() == 0x100000 && main == expected)
      line += "image 143 (" + std::string(expected.end() - 32, expected.end() - 28) + ")\n";
    else
      line += "no complete image\n";
    // What reached the unit besides the program's messages: resets of its output port (which
    // send note-offs on every channel) and short messages.
    const Tally t = tally();
    line += "unit " + std::to_string(number_) + ": resets " + std::to_string(t.resets) +
            ", short messages " + std::to_string(t.shorts) + "\n";
    // How the program's messages came: whole messages, the long buffers they came in and the
    // largest of them, and the buffers refused.
    line += "unit " + std::to_string(number_) + ": messages " + std::to_string(t.messages) +
            ", long buffers " + std::to_string(t.longBuffers) + ", largest " +
            std::to_string(t.largestLong) + ", refused " + std::to_string(t.longRefused) + "\n";
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
      std::fputs(line.c_str(), file);
      std::fclose(file);
    }
  }

  // On the emulator's thread: what the device sends goes to the delivery thread.
  void ToHost(std::span<const uint8_t> bytes) {
    {
      std::lock_guard lock(mutex_);
      if (!inOpen_ || !started_ || inGeneration_ != generation_) {
        lost_ += bytes.size();
        return;
      }
      incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    }
    ready_.notify_all();
  }

  // Writes what came into the lent buffers and hands each back when a message has ended, the
  // buffer is full, or the piece size is reached. Bytes with no buffer to go to wait a little
  // (a device sends at its link speed), then are lost, as they would be on a real port.
  void Deliver() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait_for(lock, std::chrono::milliseconds(50),
                      [this] { return stop_ || (!incoming_.empty() && !lent_.empty()); });
      if (stop_) return;
      if (returnAt_ && std::chrono::steady_clock::now() >= *returnAt_) {
        returnAt_.reset();
        present_ = true;
      }
      if (incoming_.empty()) continue;
      if (lent_.empty()) {
        if (++starved_ > 40) {
          lost_ += incoming_.size();
          incoming_.clear();
          starved_ = 0;
        }
        continue;
      }
      starved_ = 0;
      MIDIHDR* header = lent_.front();
      const size_t room = header->dwBufferLength - header->dwBytesRecorded;
      size_t take = std::min(room, incoming_.size());
      if (piece_ > 0) take = std::min(take, piece_);
      const auto end =
          std::find(incoming_.begin(), incoming_.begin() + static_cast<long>(take), uint8_t{0xF7});
      // Packed: a buffer goes on past a message's end, while bytes are there to fill it.
      const bool ended = !packed_ && end != incoming_.begin() + static_cast<long>(take);
      if (ended) take = static_cast<size_t>(end - incoming_.begin()) + 1;
      std::copy_n(incoming_.begin(), take, header->lpData + header->dwBytesRecorded);
      header->dwBytesRecorded += static_cast<DWORD>(take);
      incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<long>(take));
      if (ended || header->dwBytesRecorded == header->dwBufferLength || piece_ > 0 ||
          (packed_ && incoming_.empty())) {
        lent_.pop_front();
        header->dwFlags = (header->dwFlags & ~static_cast<DWORD>(MHDR_INQUEUE)) | MHDR_DONE;
        const Client client = in_;
        lock.unlock();
        client.Notify(MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header));
        lock.lock();
      }
    }
  }

  const int number_;
  const std::string inName_;
  const std::string outName_;
  std::once_flag started_once_;
  std::vector<wqj5::emulator::Fault> faults_;
  std::string flashPath_;
  std::optional<wqj5::emulator::FlashFile> flashFile_;
  std::unique_ptr<DeviceEmulator> emulator_;
  // A message from the program longer than this is handed on in pieces, as the input port's is.
  static constexpr size_t kMaxAssembled = 64 * 1024;

  std::atomic<bool> present_{true};
  // Each time the unit's ports leave the lists and come back they are new ports: what was open
  // before reaches nothing.
  int generation_ = 0;
  int outGeneration_ = 0;
  int inGeneration_ = 0;
  std::optional<std::chrono::steady_clock::time_point> returnAt_;
  int bounceAfter_ = 0;
  std::chrono::milliseconds bounceAway_{0};
  char heldElsewhere_ = 0;
  size_t longLimit_ = 0;
  bool packed_ = false;
  Tally tally_;
  std::vector<uint8_t> lastMessage_;
  wqj5::platform::SplitState fromHost_;  // the program's sending thread only
  std::mutex mutex_;
  std::condition_variable ready_;
  bool stop_ = false;
  bool outOpen_ = false;
  bool inOpen_ = false;
  bool started_ = false;
  Client out_;
  Client in_;
  std::deque<MIDIHDR*> lent_;
  bool stuck_ = false;
  std::deque<MIDIHDR*> held_;  // what a stuck output port keeps
  bool refuseUnprepare_ = false;
  // Only the program's sending thread counts the sends.
  int pullAfter_ = 0;
  int longSends_ = 0;
  std::deque<uint8_t> incoming_;
  size_t piece_ = 0;
  size_t lost_ = 0;
  int starved_ = 0;
  std::thread thread_;
  std::unique_ptr<CablePipe> cable_;
};

}  // namespace winewqj5
