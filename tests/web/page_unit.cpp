// The test page's WQJ-5: an emulated unit that the stand-in Web MIDI (unit_stand_in.js) puts
// behind the ports it lists. A browser's send returns at once and the bytes go out later, so
// what the page sends is queued for a thread of this unit's, which hands it to the emulator in
// order (the emulator takes each message's time on the wire). What the unit sends reaches the
// stand-in's input port on the page's thread.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "emulator/device_emulator.h"
#include "emulator/fault_spec.h"
#include "platform/midi/device_port_names.h"
#include "platform/midi/web/web_midi_transport.h"

namespace {

constexpr uint32_t kMainAddress = 0x140000;
constexpr uint32_t kMainSize = 0x100000;

// On the page's thread: hands a message of the unit to the stand-in, then frees it.
void ToPage(uint8_t* data, int length) {
  MAIN_THREAD_EM_ASM({ wqj5UnitStandIn.toHost(HEAPU8.slice($0, $0 + $1)); }, data, length);
  std::free(data);
}

class Unit {
 public:
  Unit()
      : device_(
            [](std::span<const uint8_t> bytes) {
              auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
              std::memcpy(copy, bytes.data(), bytes.size());
              emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_VII,
                                                          reinterpret_cast<void*>(&ToPage), copy,
                                                          static_cast<int>(bytes.size()));
            },
            UnitOptions()),
        wire_([this] { Wire(); }) {}
  ~Unit() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    queued_.notify_all();
    wire_.join();
  }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  void Send(std::vector<uint8_t> message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
    queued_.notify_all();
  }
  wqj5::emulator::DeviceEmulator& device() { return device_; }

 private:
  static wqj5::emulator::Options UnitOptions() {
    wqj5::emulator::Options options;
    options.link = {75 * 1024, std::chrono::milliseconds(1)};  // USB MIDI, as the demo's
    return options;
  }
  void Wire() {
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::vector<uint8_t> message = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      device_.Receive(message);
      lock.lock();
    }
  }

  wqj5::emulator::DeviceEmulator device_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::vector<uint8_t>> queue_;
  bool stop_ = false;
  std::thread wire_;
};

std::unique_ptr<Unit>& TheUnit() {
  static std::unique_ptr<Unit> unit;
  return unit;
}

// The browser's own test ports, which echo a SysEx message whose first data byte is 0.
constexpr char kEchoOut[] = "Test Control MIDI Device Output Port";
constexpr char kEchoIn[] = "Test Control MIDI Device Input Port";

void EchoDone(int code) {
  MAIN_THREAD_ASYNC_EM_ASM({ wqj5EchoDone($0); }, code);
}

// Sends a SysEx message of `size` bytes to the echoing port through the page's transport, as the
// engine sends, and compares what comes back. Codes: 0 the same bytes back; 1 no such ports;
// 2 a port would not open; 3 the send refused; 4 nothing back; 5 other bytes back.
int Echo(int size) {
  wqj5::platform::WebMidiTransport transport;
  std::string outKey;
  std::string inKey;
  for (const auto& port : transport.Outputs())
    if (port.name == wqj5::platform::CutPortName(kEchoOut)) outKey = port.key;
  for (const auto& port : transport.Inputs())
    if (port.name == wqj5::platform::CutPortName(kEchoIn)) inKey = port.key;
  if (outKey.empty() || inKey.empty()) return 1;
  std::vector<uint8_t> message(static_cast<size_t>(size));
  message.front() = 0xF0;
  message[1] = 0x00;
  for (size_t i = 2; i + 1 < message.size(); ++i) message[i] = static_cast<uint8_t>((i * 7) & 0x7F);
  message.back() = 0xF7;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<uint8_t> echoed;
  auto input = transport.OpenInput(inKey, [&](std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex);
    echoed.assign(bytes.begin(), bytes.end());
    arrived.notify_all();
  });
  auto output = transport.OpenOutput(outKey);
  if (!input || !output) return 2;
  if (output.value()->Send(message, std::chrono::steady_clock::now() + std::chrono::seconds(5)) !=
      wqj5::platform::MidiError::kNone)
    return 3;
  std::unique_lock lock(mutex);
  if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !echoed.empty(); })) return 4;
  return echoed == message ? 0 : 5;
}

}  // namespace

// Called by the stand-in, on the page's thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE void wqj5_test_unit_plug() {
  if (!TheUnit()) TheUnit() = std::make_unique<Unit>();
}

// A fault as the emulator's command line takes it ("write:noanswer:1:100"); 0 when not one.
EMSCRIPTEN_KEEPALIVE int wqj5_test_unit_fault(const char* words) {
  const auto fault = wqj5::emulator::ParseFaultSpec(words);
  if (!TheUnit() || !fault) return 0;
  TheUnit()->device().AddFault(*fault);
  return 1;
}

EMSCRIPTEN_KEEPALIVE void wqj5_test_unit_send(const uint8_t* data, int length) {
  if (TheUnit() && data != nullptr && length > 0)
    TheUnit()->Send(std::vector<uint8_t>(data, data + length));
}

// How many messages the unit has received.
EMSCRIPTEN_KEEPALIVE int wqj5_test_unit_received() {
  return TheUnit() ? static_cast<int>(TheUnit()->device().received().size()) : 0;
}

// A copy of MAIN's flash (1 MiB, freed by the caller with wqj5_web_midi_free).
EMSCRIPTEN_KEEPALIVE uint8_t* wqj5_test_unit_main() {
  if (!TheUnit()) return nullptr;
  const auto main = TheUnit()->device().ReadFlash(kMainAddress, kMainSize);
  auto* copy = static_cast<uint8_t*>(std::malloc(main.size()));
  std::memcpy(copy, main.data(), main.size());
  return copy;
}

// Starts an echo through the browser's own test ports (Firefox with midi.testing); the page's
// wqj5EchoDone gets its code.
EMSCRIPTEN_KEEPALIVE void wqj5_test_echo(int size) {
  static std::thread echo;
  if (echo.joinable()) echo.join();  // the echo before has said its code
  echo = std::thread([size] { EchoDone(Echo(size)); });
}

}  // extern "C"
