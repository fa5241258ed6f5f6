// winewqj5.drv: emulated WQJ-5 units behind Wine's own WinMM, for testing the Windows programs
// without the device. Wine's winmm takes its MIDI driver from the audio driver that its mmdevapi
// loads (HKCU\Software\Wine\Drivers, value Audio = "wqj5"), so besides midMessage and modMessage
// the driver exports the four audio entry points, offering no audio endpoint.
//
// Each unit n (from 1) is a pair of ports named as Windows names a USB MIDI device's second
// ports, "MIDIIN2 (TAVO WQJ-5)" and "MIDIOUT2 (TAVO WQJ-5)", and for n > 1 "MIDIIN2 (n) (TAVO
// WQJ-5 (n))" and "MIDIOUT2 (n) (TAVO WQJ-5 (n))". What the program sends on a unit's output
// port reaches its emulator; what the emulator answers is written into the buffers the program
// lent to the unit's input port, on the driver's own delivery thread, as a real driver does.
//
// Set by environment variables when the driver loads:
//   WQJ5_DRIVER_UNITS    the number of units (default 1, at most 20)
//   WQJ5_DRIVER_CABLES   instead of units, this many pairs of loopback cables between processes
//                        (at most 20), for wqj5-device-emulator.exe to play unit n as it would
//                        on Windows with a loopback MIDI driver: what one process sends on the
//                        output port "MIDIOUT2 (TAVO WQJ-5)" comes out of the input port
//                        "Emulated WQJ-5 IN" in another, and what is sent on "Emulated WQJ-5
//                        OUT" comes out of "MIDIIN2 (TAVO WQJ-5)" (for n > 1 the names of unit
//                        n and "Emulated WQJ-5 (n) IN" / "... OUT").
//   WQJ5_DRIVER_PIECE    hand a receive buffer back after at most this many bytes, even within
//                        a System Exclusive message (default: at its end, or when full)
//   WQJ5_DRIVER_FAULTS   faults, "UNIT:REQ:TYPE[:TIMES[:SKIP[:STATUS]]]" separated by ';'
//   WQJ5_DRIVER_LINK     link speed in bytes a second (default 0: instantaneous)
//   WQJ5_DRIVER_DONE_LATE  a send is reported done (MOM_DONE) this many ms after the unit has
//                        handled it, so that its answer reaches the program first
//   WQJ5_DRIVER_PULL     "UNIT:SENDS" separated by ';': unit UNIT's ports leave the lists once its
//                        output port has taken SENDS System Exclusive messages, as a pulled
//                        cable's do (its open ports then fail with MMSYSERR_NODRIVER)
//   WQJ5_DRIVER_REPORT   a file that gets two lines each time a unit's output port closes:
//                        "unit N: MAIN holds image 143 (STMP)" or "unit N: MAIN holds no
//                        complete image", compared with WQJ5_DRIVER_MAIN_IMAGE (a file) or else
//                        the built-in image 143; and "unit N: resets R, short messages S", how
//                        often the port was reset and how many short messages it was given
// A test in the same process steers it through the exported wqj5DriverControl.
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
// After mmsystem.h, which it needs.
#include <mmddk.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "emulator/device_emulator.h"
#include "emulator/fault_spec.h"
#include "engine/firmware_catalog.h"
#include "platform/bounded_file.h"
#include "platform/device_port_names.h"

// winmm's own, exported by libwinmm.a but not declared in mingw-w64's headers.
extern "C" BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
                                      DWORD_PTR instance, DWORD_PTR first, DWORD_PTR second);

namespace {

using wqj5::emulator::DeviceEmulator;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Where the program's callback goes, as the open gave it.
struct Client {
  DWORD_PTR callback = 0;
  DWORD flags = 0;
  HDRVR handle = nullptr;
  DWORD_PTR instance = 0;

  void Notify(DWORD message, DWORD_PTR first = 0, DWORD_PTR second = 0) const {
    DriverCallback(callback, flags, handle, message, instance, first, second);
  }
};

// One loopback cable between processes, through the named pipe "\\.\pipe\wqj5-cable <name>"
// (the name of its output end): the process that opened the cable's input end holds the pipe;
// each process that sends on the output end writes to it. Bytes sent while nobody listens are lost,
// as on a cable.
class CablePipe {
 public:
  explicit CablePipe(const std::string& name) : path_(L"\\\\.\\pipe\\wqj5-cable " + Wide(name)) {}
  ~CablePipe() {
    Stop();
    if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
  }

  // The output side.
  void Write(std::span<const uint8_t> bytes) {
    std::lock_guard lock(writeMutex_);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (writer_ == INVALID_HANDLE_VALUE)
        writer_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (writer_ == INVALID_HANDLE_VALUE) return;
      DWORD written = 0;
      if (WriteFile(writer_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
          written == bytes.size())
        return;
      // The listener went away, perhaps to be replaced by another: try that one once.
      CloseHandle(writer_);
      writer_ = INVALID_HANDLE_VALUE;
    }
  }

  // The input side: `received` gets what the writers send, on a thread of the pipe's own.
  bool Listen(std::function<void(std::span<const uint8_t>)> received) {
    pipe_ =
        CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    io_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reader_ = std::thread([this, received = std::move(received)] { Read(received); });
    return true;
  }
  void Stop() {
    if (!reader_.joinable()) return;
    SetEvent(stop_);
    reader_.join();
    for (HANDLE* handle : {&pipe_, &stop_, &io_}) {
      CloseHandle(*handle);
      *handle = INVALID_HANDLE_VALUE;
    }
  }

 private:
  // Waits for the pending operation; false when told to stop, the operation then cancelled.
  bool Finish(OVERLAPPED* overlapped, DWORD* got) {
    const HANDLE both[2] = {io_, stop_};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(pipe_, overlapped);
      GetOverlappedResult(pipe_, overlapped, got, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe_, overlapped, got, FALSE) != 0;
  }

  void Read(const std::function<void(std::span<const uint8_t>)>& received) {
    uint8_t buffer[4096];
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = io_;
      ResetEvent(io_);
      DWORD got = 0;
      if (!ConnectNamedPipe(pipe_, &overlapped)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
          if (!Finish(&overlapped, &got) && WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
        } else if (error != ERROR_PIPE_CONNECTED) {
          if (WaitForSingleObject(stop_, 50) == WAIT_OBJECT_0) return;
          continue;
        }
      }
      for (;;) {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = io_;
        ResetEvent(io_);
        got = 0;
        BOOL ok = ReadFile(pipe_, buffer, sizeof buffer, &got, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
          ok = Finish(&overlapped, &got);
          if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
        }
        if (!ok) break;  // the writer has gone
        if (got > 0) received(std::span<const uint8_t>(buffer, got));
      }
      DisconnectNamedPipe(pipe_);
    }
  }

  const std::wstring path_;
  std::mutex writeMutex_;
  HANDLE writer_ = INVALID_HANDLE_VALUE;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = INVALID_HANDLE_VALUE;
  HANDLE io_ = INVALID_HANDLE_VALUE;
  std::thread reader_;
};

// The length of a message other than System Exclusive, from its status byte.
size_t ShortLength(uint8_t status) {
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
      emulator_ = std::make_unique<DeviceEmulator>(
          [this](std::span<const uint8_t> bytes) { ToHost(bytes); }, options);
      for (const auto& fault : faults_) emulator_->AddFault(fault);
    });
  }
  void AddFault(const wqj5::emulator::Fault& fault) { faults_.push_back(fault); }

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
    if (outOpen_) return MMSYSERR_ALLOCATED;
    outOpen_ = true;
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
    if (!present_) return MMSYSERR_NODRIVER;
    if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    {
      // A stuck port keeps the message until the program resets the port.
      std::lock_guard lock(mutex_);
      if (stuck_) {
        header->dwFlags |= MHDR_INQUEUE;
        held_.push_back(header);
        return MMSYSERR_NOERROR;
      }
    }
    FromHost(std::span(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength));
    header->dwFlags |= MHDR_DONE;
    out_.Notify(MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    if (pullAfter_ > 0 && ++longSends_ == pullAfter_) present_ = false;
    return MMSYSERR_NOERROR;
  }
  // The unit's ports leave the lists once its output port has taken `sends` messages.
  void PullAfter(int sends) { pullAfter_ = sends; }
  // Gives back what a stuck port holds, as done and not sent.
  DWORD ResetOut() {
    std::deque<MIDIHDR*> back;
    Client client;
    {
      std::lock_guard lock(mutex_);
      ++resets_;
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

  // How often the output port was reset, and how many short messages it was given.
  int resets() {
    std::lock_guard lock(mutex_);
    return resets_;
  }
  int shorts() {
    std::lock_guard lock(mutex_);
    return shorts_;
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
    if (!present_) return MMSYSERR_NODRIVER;
    {
      std::lock_guard lock(mutex_);
      ++shorts_;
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
    if (inOpen_) return MMSYSERR_ALLOCATED;
    inOpen_ = true;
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
  void FromHost(std::span<const uint8_t> bytes) {
    if (cable_)
      cable_->Write(bytes);
    else
      emulator_->Receive(bytes);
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
    line += "unit " + std::to_string(number_) + ": resets " + std::to_string(resets()) +
            ", short messages " + std::to_string(shorts()) + "\n";
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
      std::fputs(line.c_str(), file);
      std::fclose(file);
    }
  }

  // On the emulator's thread: what the device sends goes to the delivery thread.
  void ToHost(std::span<const uint8_t> bytes) {
    {
      std::lock_guard lock(mutex_);
      if (!inOpen_ || !started_) {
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
      const bool ended = end != incoming_.begin() + static_cast<long>(take);
      if (ended) take = static_cast<size_t>(end - incoming_.begin()) + 1;
      std::copy_n(incoming_.begin(), take, header->lpData + header->dwBytesRecorded);
      header->dwBytesRecorded += static_cast<DWORD>(take);
      incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<long>(take));
      if (ended || header->dwBytesRecorded == header->dwBufferLength || piece_ > 0) {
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
  std::unique_ptr<DeviceEmulator> emulator_;
  std::atomic<bool> present_{true};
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
  int resets_ = 0;
  int shorts_ = 0;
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

class Driver {
 public:
  Driver() {
    if (const std::string cables = Variable("WQJ5_DRIVER_CABLES"); !cables.empty()) {
      const int count = std::clamp(std::atoi(cables.c_str()), 1, 20);
      for (int n = 1; n <= count; ++n) {
        const wqj5::platform::DevicePortNames names = wqj5::platform::DevicePortNamesOfCopy(n);
        units_.push_back(std::make_unique<Unit>(n, names.listedFromHost(), names.cableIn));
        units_.push_back(std::make_unique<Unit>(n, names.cableOut, names.listedToHost()));
      }
      return;
    }
    int count = 1;
    if (const std::string units = Variable("WQJ5_DRIVER_UNITS"); !units.empty())
      count = std::clamp(std::atoi(units.c_str()), 1, 20);
    for (int n = 1; n <= count; ++n) units_.push_back(std::make_unique<Unit>(n));
    if (const std::string piece = Variable("WQJ5_DRIVER_PIECE"); !piece.empty())
      for (auto& unit : units_) unit->SetPiece(static_cast<size_t>(std::atoi(piece.c_str())));
    ForEachOfUnit("WQJ5_DRIVER_FAULTS", [](Unit& unit, const std::string& spec) {
      if (const auto fault = wqj5::emulator::ParseFaultSpec(spec)) unit.AddFault(*fault);
    });
    ForEachOfUnit("WQJ5_DRIVER_PULL", [](Unit& unit, const std::string& sends) {
      unit.PullAfter(std::atoi(sends.c_str()));
    });
  }

  // The ports present now, in order; a removed unit's ports are left out, as an unplugged
  // device's are.
  std::vector<Unit*> Present() {
    std::vector<Unit*> present;
    for (auto& unit : units_)
      if (unit->present()) present.push_back(unit.get());
    return present;
  }
  Unit* At(UINT id) {
    const auto present = Present();
    return id < present.size() ? present[id] : nullptr;
  }
  Unit* Number(int n) {
    return n >= 1 && n <= static_cast<int>(units_.size()) ? units_[static_cast<size_t>(n - 1)].get()
                                                          : nullptr;
  }

 private:
  // Each "UNIT:REST" of the variable `name` (separated by ';'), given to `apply` with its unit.
  void ForEachOfUnit(const char* name,
                     const std::function<void(Unit&, const std::string&)>& apply) {
    const std::string entries = Variable(name);
    size_t at = 0;
    while (at < entries.size()) {
      const size_t end = std::min(entries.find(';', at), entries.size());
      const std::string one = entries.substr(at, end - at);
      at = end + 1;
      const size_t colon = one.find(':');
      if (colon == std::string::npos) continue;
      if (Unit* unit = Number(std::atoi(one.substr(0, colon).c_str())))
        apply(*unit, one.substr(colon + 1));
    }
  }

  std::vector<std::unique_ptr<Unit>> units_;
};

// Never destroyed: when the process ends, its other threads are gone before a static object's
// destructor could join them.
Driver& TheDriver() {
  static Driver* const driver = new Driver;
  return *driver;
}

// What an open stored in winmm's instance slot, which winmm passes with every later message.
Unit* Opened(DWORD_PTR user) { return reinterpret_cast<Unit*>(user); }

DWORD Prepare(MIDIHDR* header, bool prepare) {
  if (prepare) {
    header->dwFlags |= MHDR_PREPARED;
  } else {
    if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~static_cast<DWORD>(MHDR_PREPARED);
  }
  return MMSYSERR_NOERROR;
}

template <typename Caps>
void FillCaps(Caps* caps, const std::string& name) {
  caps->wMid = 0xFF;
  caps->wPid = 0x5;
  caps->vDriverVersion = 0x100;
  const std::wstring wide = Wide(name);
  lstrcpynW(caps->szPname, wide.c_str(), MAXPNAMELEN);
}

}  // namespace

extern "C" {

__declspec(dllexport) int WINAPI GetPriority() { return 3; }

__declspec(dllexport) HRESULT WINAPI
    GetEndpointIDs(int /*flow*/, WCHAR*** ids, GUID** guids, UINT* count, UINT* preferred) {
  *ids = nullptr;
  *guids = nullptr;
  *count = 0;
  *preferred = 0;
  return S_OK;
}

__declspec(dllexport) HRESULT WINAPI GetAudioEndpoint(void*, void*, void**) { return E_NOTIMPL; }
__declspec(dllexport) HRESULT WINAPI GetAudioSessionManager(void*, void**) { return E_NOTIMPL; }

__declspec(dllexport) LRESULT CALLBACK DriverProc(DWORD_PTR, HDRVR, UINT message, LPARAM, LPARAM) {
  switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE:
      return 1;
    default:
      return 0;
  }
}

__declspec(dllexport) DWORD WINAPI
    modMessage(UINT id, UINT message, DWORD_PTR user, DWORD_PTR first, DWORD_PTR second) {
  Driver& driver = TheDriver();
  switch (message) {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE:
      return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS:
      return static_cast<DWORD>(driver.Present().size());
    case MODM_GETDEVCAPS: {
      Unit* unit = driver.At(id);
      if (unit == nullptr) return MMSYSERR_BADDEVICEID;
      MIDIOUTCAPSW caps{};
      FillCaps(&caps, unit->outName());
      caps.wTechnology = MOD_MIDIPORT;
      caps.wChannelMask = 0xFFFF;
      caps.dwSupport = 0;
      std::memcpy(reinterpret_cast<void*>(first), &caps, std::min<size_t>(second, sizeof caps));
      return MMSYSERR_NOERROR;
    }
    case MODM_OPEN: {
      Unit* unit = driver.At(id);
      if (unit == nullptr) return MMSYSERR_BADDEVICEID;
      const DWORD r =
          unit->OpenOut(reinterpret_cast<MIDIOPENDESC*>(first), static_cast<DWORD>(second));
      if (r == MMSYSERR_NOERROR) *reinterpret_cast<Unit**>(user) = unit;
      return r;
    }
    case MODM_CLOSE:
      return Opened(user)->CloseOut();
    case MODM_PREPARE:
    case MODM_UNPREPARE:
      return Prepare(reinterpret_cast<MIDIHDR*>(first), message == MODM_PREPARE);
    case MODM_DATA:
      return Opened(user)->ShortData(static_cast<DWORD>(first));
    case MODM_LONGDATA:
      return Opened(user)->LongData(reinterpret_cast<MIDIHDR*>(first));
    case MODM_RESET:
      return Opened(user)->ResetOut();
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

__declspec(dllexport) DWORD WINAPI
    midMessage(UINT id, UINT message, DWORD_PTR user, DWORD_PTR first, DWORD_PTR second) {
  Driver& driver = TheDriver();
  switch (message) {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE:
      return MMSYSERR_NOERROR;
    case MIDM_GETNUMDEVS:
      return static_cast<DWORD>(driver.Present().size());
    case MIDM_GETDEVCAPS: {
      Unit* unit = driver.At(id);
      if (unit == nullptr) return MMSYSERR_BADDEVICEID;
      MIDIINCAPSW caps{};
      FillCaps(&caps, unit->inName());
      std::memcpy(reinterpret_cast<void*>(first), &caps, std::min<size_t>(second, sizeof caps));
      return MMSYSERR_NOERROR;
    }
    case MIDM_OPEN: {
      Unit* unit = driver.At(id);
      if (unit == nullptr) return MMSYSERR_BADDEVICEID;
      const DWORD r =
          unit->OpenIn(reinterpret_cast<MIDIOPENDESC*>(first), static_cast<DWORD>(second));
      if (r == MMSYSERR_NOERROR) *reinterpret_cast<Unit**>(user) = unit;
      return r;
    }
    case MIDM_CLOSE:
      return Opened(user)->CloseIn();
    case MIDM_PREPARE:
    case MIDM_UNPREPARE:
      if (message == MIDM_UNPREPARE && Opened(user)->refusesUnprepare()) return MMSYSERR_ERROR;
      return Prepare(reinterpret_cast<MIDIHDR*>(first), message == MIDM_PREPARE);
    case MIDM_ADDBUFFER:
      return Opened(user)->AddBuffer(reinterpret_cast<MIDIHDR*>(first));
    case MIDM_START:
      return Opened(user)->Start(true);
    case MIDM_STOP:
      return Opened(user)->Start(false);
    case MIDM_RESET:
      return Opened(user)->Reset();
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

// For a test in the same process: "remove N" and "restore N" take unit N's ports out of the
// lists and put them back; "stuck N" and "unstuck N" make unit N's output port keep what it is
// given until the port is reset, or no longer; "piece N BYTES" sets unit N's piece size; "raw N
// HEX..." makes unit N send bytes; "incomplete N HEX..." hands the bytes back in a lent buffer
// as an incomplete message (MIM_LONGERROR); "refuse-unprepare N" and "allow-unprepare N" make
// unit N's input port refuse to unprepare a buffer, or no longer. Returns 0 when done, -1 for a
// command it does not know; "held N", "resets N" and "shorts N" return how many messages unit
// N's output port holds, how often it was reset, and how many short messages it was given.
__declspec(dllexport) int wqj5DriverControl(const char* command) {
  char verb[32] = {};
  int unit = 0;
  int consumed = 0;
  if (std::sscanf(command, "%31s %d%n", verb, &unit, &consumed) < 2) return -1;
  Unit* target = TheDriver().Number(unit);
  if (target == nullptr) return -1;
  const std::string what = verb;
  if (what == "remove" || what == "restore") {
    target->SetPresent(what == "restore");
    return 0;
  }
  if (what == "stuck" || what == "unstuck") {
    target->SetStuck(what == "stuck");
    return 0;
  }
  if (what == "held") return static_cast<int>(target->held());
  if (what == "resets") return target->resets();
  if (what == "shorts") return target->shorts();
  if (what == "refuse-unprepare" || what == "allow-unprepare") {
    target->SetRefuseUnprepare(what == "refuse-unprepare");
    return 0;
  }
  if (what == "piece") {
    int bytes = 0;
    if (std::sscanf(command + consumed, "%d", &bytes) != 1) return -1;
    target->SetPiece(static_cast<size_t>(bytes));
    return 0;
  }
  if (what == "raw" || what == "incomplete") {
    std::vector<uint8_t> bytes;
    const char* at = command + consumed;
    unsigned value = 0;
    int n = 0;
    while (std::sscanf(at, "%x%n", &value, &n) == 1) {
      bytes.push_back(static_cast<uint8_t>(value));
      at += n;
    }
    if (what == "incomplete") return target->HandBackIncomplete(bytes) ? 0 : -1;
    DeviceEmulator* emulator = target->emulator();
    if (emulator == nullptr) return -1;
    emulator->SendRaw(bytes);
    return 0;
  }
  return -1;
}

}  // extern "C"
