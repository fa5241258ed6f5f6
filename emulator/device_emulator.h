// A model of the WQJ-5 behind two MIDI ports of the virtual bus: 4 MiB of flash, the identity
// exchange, update mode, erase, write, finish and memory reads, with scripted faults, a link
// speed and a record of every message it receives.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/device_port_names.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "platform/threads/clock.h"
#include "protocol/messages.h"

namespace wqj5::emulator {

// The requests the device answers.
enum class Request { kIdentity, kBeginUpdate, kErase, kWrite, kFinish, kReadMemory };

enum class FaultType {
  kNoAnswer,         // the request is lost: not carried out, not answered
  kLate,             // carried out; answered after `delay`
  kBadStatus,        // not carried out; answered by `burst` Acknowledges with `status`, `gap` apart
  kWrongModel,       // carried out; the answer carries `model` as its model byte
  kCorruptChecksum,  // carried out; a read answer's checksum is altered
  kSuccessReply,     // carried out; a SuccessReply instead of the Acknowledge
  kDuplicate,        // carried out; answered twice, the second `gap` after the first
  kUnsolicited,      // carried out; `message` is sent just before the answer, or `gap` after it
  kLostWrite,        // not carried out, yet answered as if it were: a request lost on the way
                     // whose acknowledgement a stale reply stands in for
  kReplyLost,        // carried out; the answer is lost on the way
  // Interruptions, after which the device answers nothing until it is restored:
  kPowerLost,  // carried out; then the power goes (PowerOff) and the device's ports leave the
               // system, as a USB device's do without power; PowerOn restores both
  kLinkCut,    // carried out; then the link is cut with the device powered: nothing passes
               // either way and its ports leave the system; RestoreLink restores both
  kSignal,     // carried out and answered as usual; `signal` is called, under the emulator's
               // lock (it must only take note), for a test to act on right after the request
};

struct Fault {
  Request on;
  FaultType type;
  int times = 1;  // how many requests of that kind it hits
  int skip = 0;   // requests of that kind that pass untouched first
  // When set, the fault hits the request that is this one in the order received (from 0),
  // whatever its kind; `on`, `times` and `skip` are then not used.
  int atRequest = -1;
  uint8_t status = 1;  // kBadStatus: the byte the Acknowledges carry, any value a device may send
  uint8_t model = 0x00;
  int burst = 1;
  bool thenAnswer = false;  // kBadStatus: the normal answer follows the burst
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds gap{0};
  // When set, kLate's delay and kUnsolicited's gap by the request hit, in place of the above.
  std::function<std::chrono::milliseconds(Request)> timeFor = {};
  std::vector<uint8_t> message = {};
  std::function<void()> signal = {};
};

// Bytes per second and a latency per message; zero bytes per second is instantaneous.
struct LinkModel {
  uint32_t bytesPerSecond = 0;
  std::chrono::milliseconds latency{0};
  // A link that moves messages in periods, as JACK does: when `period` is set, each message
  // waits 0 to `extraPeriods` periods more than `latency` (drawn from a generator seeded with
  // `seed`) and arrives at the next period's start, so that the round trips differ by whole
  // periods and messages due in one period arrive together.
  std::chrono::microseconds period{0};
  int extraPeriods = 0;
  uint32_t seed = 1;
  // The host's send completes this long after the device has handled the message, so that its
  // answer may reach the host first (a driver that reports a send done late); 0: as soon as
  // the device has received it.
  std::chrono::milliseconds sendDoneAfter{0};
};

struct Options {
  // What the updater listens to and sends to: the first copy's ports.
  std::string inPortName = platform::DevicePortNamesOfCopy(1).listedToHost();
  std::string outPortName = platform::DevicePortNamesOfCopy(1).listedFromHost();
  uint8_t model = 0x6C;
  bool updateMode = true;
  // Version stamps of the six regions, by component index; MAIN starts older than image 143.
  std::array<std::string, 6> stamps{"1.00", "1.00", "1.00", "1.10", "1.00", "1.00"};
  // The flash at power-on, kFlashSize bytes; empty (or any other size): as it leaves the
  // factory, each region holding an image with its stamp above.
  std::vector<uint8_t> flash;
  LinkModel link;
};

// Whether MAIN's region of `flash` (kFlashSize bytes) ends in a well-formed trailer: the last
// block of an update was written, so the update that wrote it got to its end. An update cut
// short leaves the trailer erased, since its first erase takes the region's last 4096 bytes.
bool HoldsCompleteMain(std::span<const uint8_t> flash);

struct Received {
  std::chrono::steady_clock::time_point at;
  std::vector<uint8_t> bytes;
  // When the host sent it: `at` less its time on the link.
  std::chrono::steady_clock::time_point sentAt;
  // When the device's Acknowledge with status 0 to it reaches the host; none when the device
  // gives it none, or the link loses it.
  std::optional<std::chrono::steady_clock::time_point> acknowledgedAt;
};

class DeviceEmulator {
 public:
  using ToHost = std::function<void(std::span<const uint8_t>)>;

  // The device behind two ports of the in-process bus, named by the options.
  DeviceEmulator(platform::VirtualMidiBus& bus, Options options,
                 const platform::Clock& clock = platform::Clock::Real());
  // The device on any transport: what it sends goes to `toHost`; what the host sends comes in
  // through Receive.
  DeviceEmulator(ToHost toHost, Options options,
                 const platform::Clock& clock = platform::Clock::Real());
  ~DeviceEmulator();
  DeviceEmulator(const DeviceEmulator&) = delete;
  DeviceEmulator& operator=(const DeviceEmulator&) = delete;

  // How much of a timed wait is spent spinning rather than asleep.
  static constexpr std::chrono::microseconds kSpinMargin{300};
  // On the real clock the last part of the wait spins; any other clock's time source waits.
  void WaitPrecisely(platform::Clock::TimePoint until) const;
  // The time `size` bytes take on `link`.
  static std::chrono::microseconds WireTime(const LinkModel& link, size_t size);
  // A message from the host, as it arrives on the device's input.
  void Receive(std::span<const uint8_t> bytes);

  uint32_t inPortId() const { return inPort_; }
  uint32_t outPortId() const { return outPort_; }

  void AddFault(Fault fault);
  // The mode it is configured for: whether it accepts an update. A device whose MAIN holds no
  // complete image comes up in its update mode whatever this says (it runs its updater region
  // instead of MAIN), at construction and at each PowerOn.
  void SetUpdateMode(bool on);
  bool updateMode() const;

  // The device's power. PowerOff: anything begun is forgotten, nothing in flight is answered
  // (replies not yet on the host's side are dropped, messages still on the wire to it are never
  // handled), and nothing is received or sent until PowerOn. The flash is kept as it is.
  void PowerOff();
  void PowerOn();
  void PowerCycle() {
    PowerOff();
    PowerOn();
  }
  bool powered() const;
  // The link cut by kLinkCut passes messages again, and the ports are listed again.
  void RestoreLink();

  // Called under the emulator's lock with each range of flash that changed (an erase, a write, a
  // poke) and its new bytes, for keeping the flash in a file.
  using FlashChanged = std::function<void(uint32_t address, std::span<const uint8_t> bytes)>;
  void SetFlashObserver(FlashChanged observer);
  void SetModel(uint8_t model);
  void SetLink(LinkModel link);

  // Messages the device sends on its own.
  void SendNotice(uint8_t command);
  void SendIdentityRequest();
  void SendRaw(std::vector<uint8_t> bytes);

  std::vector<Received> received() const;
  // Waits (at most `timeout` of real time; on the clock's own source when it has one) until
  // `count` messages have been received.
  bool WaitForReceived(size_t count, std::chrono::milliseconds timeout) const;

  std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t length) const;
  // Overwrites flash bytes, as a test fixture.
  void PokeFlash(uint32_t address, std::span<const uint8_t> bytes);

 private:
  struct Outgoing {
    std::chrono::steady_clock::time_point due;
    uint64_t order;
    std::vector<uint8_t> bytes;
  };

  void Handle(std::span<const uint8_t> bytes);
  // The fault that hits this request, if any; counts the request.
  std::optional<Fault> TakeFault(Request request);
  // The link's latency for one more message, jitter included. Caller holds mutex_.
  std::chrono::microseconds DrawLatency();
  // `at`, moved on to the start of the link's next period when it has periods.
  std::chrono::steady_clock::time_point PeriodStart(std::chrono::steady_clock::time_point at) const;
  // Sends `bytes` after `delay` plus the link's time for them; returns when they reach the host.
  std::chrono::steady_clock::time_point Send(std::vector<uint8_t> bytes,
                                             std::chrono::milliseconds delay = {});
  void Answer(Request request, std::vector<uint8_t> answer, bool carriedOutFailed = false);
  std::vector<uint8_t> Acknowledge(uint8_t status) const;
  ReplyStatus CarryOut(Request request, std::span<const uint8_t> bytes);
  std::vector<uint8_t> ReadReply(uint32_t address, uint32_t length) const;
  // Tells the flash observer of bytes [address, address + length). Caller holds mutex_.
  void FlashWritten(uint32_t address, uint32_t length);
  // The mode the device comes up in. Caller holds mutex_.
  void ComeUp();
  // Caller holds mutex_.
  void PowerOffLocked();
  // The device's ports leave the bus's lists, or come back. Caller holds mutex_.
  void ListPorts(bool listed);
  void SenderLoop();

  const platform::Clock clock_;
  bool steady_ = true;  // the clock's source is the steady clock
  ToHost toHost_;       // guarded by mutex_
  bool burst_ = false;  // messages due together go to the host in one call
  uint32_t inPort_ = 0;
  uint32_t outPort_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Options options_;
  std::vector<uint8_t> flash_;
  FlashChanged flashChanged_;
  bool configuredUpdateMode_ = true;
  bool powered_ = true;
  bool linkCut_ = false;
  platform::VirtualMidiBus* bus_ = nullptr;  // when the device is behind two of its ports
  uint64_t powerEpoch_ = 0;  // counts power cuts: a message that arrives across one is dropped
  bool begun_ = false;
  std::vector<Fault> faults_;
  std::map<Request, int> requestCounts_;
  int requestCount_ = 0;  // of every kind
  std::vector<Received> received_;
  std::deque<Outgoing> outgoing_;
  std::mt19937 jitter_;
  std::chrono::steady_clock::time_point lastDue_{};  // of the latest message sent without a delay
  std::chrono::steady_clock::time_point lastSentIn_{};  // the period that message was sent in
  std::chrono::microseconds lastLatency_{0};            // and the latency drawn for it
  uint64_t nextOrder_ = 0;
  bool stopping_ = false;
  std::thread sender_;
};

}  // namespace wqj5::emulator
