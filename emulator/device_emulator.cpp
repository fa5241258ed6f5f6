/*
 * Plays the device's side of the update protocol: it decodes SysEx requests, changes an in-memory
 * flash and queues replies. Receive runs on the caller's thread, waits out the wire time without
 * the lock, then records and handles the message under mutex_. Handle picks a scripted fault, lets
 * CarryOut change the flash and begun_, and hands the reply to Send, which files it in outgoing_
 * by due time. SenderLoop, on its own thread, takes replies from there and calls toHost_ with the
 * lock released. Erase and write need an accepted begin first, and a power cut forgets it.
 */
#include "emulator/device_emulator.h"

#include <algorithm>

#include "engine/firmware_catalog.h"
#include "engine/images/firmware_check.h"
#include "platform/threads/thread.h"
#include "protocol/codec.h"
#include "protocol/messages.h"

namespace wqj5::emulator {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Where the region of component `c` begins, from its stamp address and its image's size.
uint32_t RegionStart(const FirmwareComponent& c) {
  // The trailer fills the last kSize bytes of a region and starts at the stamp address, so stamp
  // address plus kSize is the region's end, and the image size is taken back from there.
  for (const ImageSpec& listed : kImageSpecs)
    if (listed.resourceId == c.resourceId)
      return c.stampAddress + ImageTrailer::kSize - listed.size;
  return 0;
}

uint32_t ImageSize(uint32_t resourceId) {
  for (const ImageSpec& listed : kImageSpecs)
    if (listed.resourceId == resourceId) return listed.size;
  return 0;
}

// A device's flash as it leaves the factory: each region holds a generated image with its stamp.
// Generating 4 MiB takes a few milliseconds, which tests that build thousands of devices
// share: each set of stamps is generated once.
std::vector<uint8_t> FreshFlash(const std::array<std::string, 6>& stamps) {
  static std::mutex mutex;
  static std::map<std::array<std::string, 6>, Bytes> made;
  std::lock_guard lock(mutex);
  // The lock is held through generation, so a second caller with the same stamps waits for the
  // finished flash instead of seeing a half-filled one.
  auto [at, added] = made.try_emplace(stamps);
  if (added) {
    Bytes& flash = at->second;
    // Bytes that no image covers stay 0xFF, the erased state.
    flash.assign(kFlashSize, 0xFF);
    for (const FirmwareComponent& c : kFirmwareComponents) {
      const Bytes image = GenerateImage(ImageSize(c.resourceId),
                                        stamps[static_cast<size_t>(c.index)], c.resourceId + 1000);
      std::copy(image.begin(), image.end(), flash.begin() + RegionStart(c));
    }
  }
  // Returns a copy, made before the lock is released, so each device changes its own flash and the
  // cached one stays as generated.
  return at->second;
}

bool InFlash(uint32_t address, uint32_t length) {
  // Compares by subtraction because address + length can wrap in 32 bits: 0xFFFFFFFF + 2 would
  // give 1 and pass. The first test keeps the subtraction from going below zero. An empty range
  // right at the end of flash is accepted.
  return address <= kFlashSize && length <= kFlashSize - address;
}

}  // namespace

bool HoldsCompleteMain(std::span<const uint8_t> flash) {
  const FirmwareComponent& main = kFirmwareComponents[static_cast<size_t>(ComponentIndex("MAIN"))];
  // Has to come before the subspan calls, which need the whole flash to be there.
  if (flash.size() != kFlashSize) return false;
  const auto trailer = flash.subspan(main.stampAddress, ImageTrailer::kSize);
  // An erased trailer reads 0xFF from its first stamp byte on.
  if (trailer[ImageTrailer::kStampOffset] == 0xFF) return false;
  const auto fill = trailer.subspan(ImageTrailer::kFillOffset, ImageTrailer::kFillLength);
  if (!std::all_of(fill.begin(), fill.end(), [](uint8_t b) { return b == 0xFF; })) return false;
  const auto tag = trailer.subspan(ImageTrailer::kTagOffset, ImageTrailer::kTagLength);
  // The tag must be printable ASCII, 0x20 to 0x7E; an erased 0xFF byte fails this too.
  return std::all_of(tag.begin(), tag.end(), [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

DeviceEmulator::DeviceEmulator(platform::VirtualMidiBus& bus, Options options,
                               const platform::Clock& clock)
    : DeviceEmulator(ToHost(), std::move(options), clock) {
  // The delegated constructor has already started the sender thread, which reads toHost_ and
  // burst_ under this lock.
  std::lock_guard lock(mutex_);
  bus_ = &bus;
  inPort_ = bus.AddInputPort(options_.inPortName);
  toHost_ = [&bus, port = inPort_](std::span<const uint8_t> b) { bus.SendToInput(port, b); };
  // The bus splits a run of SysEx bytes into messages, as a wire does.
  burst_ = true;
  outPort_ =
      bus.AddOutputPort(options_.outPortName, [this](std::span<const uint8_t> b) { Receive(b); });
}

DeviceEmulator::DeviceEmulator(ToHost toHost, Options options, const platform::Clock& clock)
    : clock_(clock),
      steady_(&clock.source() == &platform::Clock::Real().source()),
      toHost_(std::move(toHost)),
      options_(std::move(options)),
      flash_(options_.flash.size() == kFlashSize ? std::move(options_.flash)
                                                 : FreshFlash(options_.stamps)),
      configuredUpdateMode_(options_.updateMode),
      jitter_(options_.link.seed) {
  // flash_ now holds the contents, so a flash of the wrong size is not kept here as well.
  options_.flash.clear();
  // Needs flash_ filled in, and runs before the sender thread exists, so it takes no lock.
  ComeUp();
  sender_ =
      platform::StartThread([this] { SenderLoop(); }, platform::ThreadPriority::kNormal, clock_);
}

DeviceEmulator::~DeviceEmulator() {
  {
    // Setting the flag under the lock keeps the sender from missing the wake-up between testing
    // its condition and going to sleep. The lock is released before the join, because SenderLoop
    // must take it again to leave. Replies still queued are dropped.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  sender_.join();
}

// Faults are tried in the order added and are never removed. Their positions count from the
// device's construction, not from this call: after three writes, a new kWrite fault with skip 0
// and times 1 compares 3 < 1 and never hits.
void DeviceEmulator::AddFault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void DeviceEmulator::SetUpdateMode(bool on) {
  std::lock_guard lock(mutex_);
  // options_.updateMode is the mode in force now; configuredUpdateMode_ is what ComeUp starts from
  // at the next PowerOn. Setting both makes the change immediate and lasting.
  configuredUpdateMode_ = on;
  options_.updateMode = on;
}

bool DeviceEmulator::updateMode() const {
  std::lock_guard lock(mutex_);
  return options_.updateMode;
}

void DeviceEmulator::ComeUp() {
  options_.updateMode = configuredUpdateMode_ || !HoldsCompleteMain(flash_);
}

void DeviceEmulator::PowerOff() {
  std::lock_guard lock(mutex_);
  PowerOffLocked();
}

void DeviceEmulator::PowerOffLocked() {
  powered_ = false;
  // Lets a Receive that is still waiting out its wire time notice the cut even if the power is
  // back before it wakes.
  ++powerEpoch_;
  begun_ = false;
  outgoing_.clear();
  changed_.notify_all();
}

void DeviceEmulator::PowerOn() {
  std::lock_guard lock(mutex_);
  // Power that is already on is left alone, so the update mode is not worked out again.
  if (powered_) return;
  powered_ = true;
  ComeUp();
  // Ports stay unlisted while the link is cut; RestoreLink lists them later, and in turn leaves
  // them unlisted while the power is off.
  if (!linkCut_) ListPorts(true);
}

void DeviceEmulator::RestoreLink() {
  std::lock_guard lock(mutex_);
  if (!linkCut_) return;
  linkCut_ = false;
  if (powered_) ListPorts(true);
}

// The bus takes its own lock inside: it never calls the device while holding it.
void DeviceEmulator::ListPorts(bool listed) {
  if (bus_ == nullptr) return;
  if (listed) {
    bus_->RestoreInputPort(inPort_);
    bus_->RestoreOutputPort(outPort_);
  } else {
    bus_->RemoveInputPort(inPort_);
    bus_->RemoveOutputPort(outPort_);
  }
}

bool DeviceEmulator::powered() const {
  std::lock_guard lock(mutex_);
  return powered_;
}

void DeviceEmulator::SetFlashObserver(FlashChanged observer) {
  std::lock_guard lock(mutex_);
  flashChanged_ = std::move(observer);
}

void DeviceEmulator::FlashWritten(uint32_t address, uint32_t length) {
  // The span looks straight into flash_, so an observer that wants the bytes after its call must
  // copy them. The range must already have passed InFlash.
  if (flashChanged_)
    flashChanged_(address, std::span<const uint8_t>(flash_).subspan(address, length));
}

void DeviceEmulator::SetModel(uint8_t model) {
  std::lock_guard lock(mutex_);
  options_.model = model;
}

void DeviceEmulator::SetLink(LinkModel link) {
  std::lock_guard lock(mutex_);
  options_.link = link;
  // Reseeding makes the drawn latencies repeat for the same seed and the same sequence of draws.
  // Replies already queued keep their due times.
  jitter_.seed(link.seed);
}

void DeviceEmulator::SendNotice(uint8_t command) {
  std::lock_guard lock(mutex_);
  if (!powered_ || linkCut_) return;
  Send({0xF0, kMakerId, 0x00, options_.model, command, 0xF7});
}

void DeviceEmulator::SendIdentityRequest() {
  std::lock_guard lock(mutex_);
  if (!powered_ || linkCut_) return;
  Send({kIdentityRequest.begin(), kIdentityRequest.end()});
}

void DeviceEmulator::SendRaw(std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (!powered_ || linkCut_) return;
  Send(std::move(bytes));
}

std::vector<Received> DeviceEmulator::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool DeviceEmulator::WaitForReceived(size_t count, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count covers everything received since construction. Receive records and handles a message
  // under one hold of the lock, so a waiter that sees the count has the message's effects too.
  // False means the time ran out first.
  if (!steady_)
    return clock_.WaitUntil(lock, changed_, clock_.DeadlineAfter(timeout),
                            [&] { return received_.size() >= count; });
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

std::vector<uint8_t> DeviceEmulator::ReadFlash(uint32_t address, uint32_t length) const {
  std::lock_guard lock(mutex_);
  // A range that leaves the flash gives an empty result, unlike ReadReply, which pads with 0xFF.
  if (!InFlash(address, length)) return {};
  return {flash_.begin() + address, flash_.begin() + address + length};
}

void DeviceEmulator::PokeFlash(uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (!InFlash(address, static_cast<uint32_t>(bytes.size()))) return;
  // Replaces the bytes outright, so bits can go from 0 to 1 without an erase, which a write
  // request cannot do.
  std::copy(bytes.begin(), bytes.end(), flash_.begin() + address);
  FlashWritten(address, static_cast<uint32_t>(bytes.size()));
}

// ---------------------------------------------------------------------------------------------

// A timed sleep ends up to a few hundred microseconds late, which on a link's timing adds up
// over a thousand messages: the last part of a wait is spent spinning.
void DeviceEmulator::WaitPrecisely(platform::Clock::TimePoint until) const {
  if (!steady_) {
    clock_.SleepUntil(until);
    return;
  }
  if (std::chrono::steady_clock::now() < until - kSpinMargin)
    std::this_thread::sleep_until(until - kSpinMargin);
  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// The time `size` bytes take on the link, to the microsecond (a 2359-byte block takes 2.359 ms
// at 1 MB/s); none on an instantaneous link.
std::chrono::microseconds DeviceEmulator::WireTime(const LinkModel& link, size_t size) {
  if (link.bytesPerSecond == 0) return std::chrono::microseconds(0);
  // The product needs 64 bits: 2359 * 1000000 is already beyond a signed 32-bit integer.
  return std::chrono::microseconds(static_cast<int64_t>(size) * 1000000 / link.bytesPerSecond);
}

std::chrono::microseconds DeviceEmulator::DrawLatency() {
  const LinkModel& link = options_.link;
  std::chrono::microseconds latency = link.latency;
  // With a latency of 1 ms, a period of 5 ms and extraPeriods 2, the result is 1, 6 or 11 ms.
  // Without periods nothing is drawn, so the generator does not advance.
  if (link.period.count() > 0 && link.extraPeriods > 0)
    latency += link.period * std::uniform_int_distribution<int>(0, link.extraPeriods)(jitter_);
  return latency;
}

std::chrono::steady_clock::time_point DeviceEmulator::PeriodStart(
    std::chrono::steady_clock::time_point at) const {
  const auto period = options_.link.period;
  if (period.count() <= 0) return at;
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
  // Rounds up to a whole number of periods since the clock's epoch, so that all messages share one
  // grid. With a period of 1000 us, 2500 gives 3499 / 1000 = 3, hence 3000, while 3000 gives 3999
  // / 1000 = 3 and stays where it is.
  const auto periods = (since + period - std::chrono::microseconds(1)) / period;
  return std::chrono::steady_clock::time_point(periods * period);
}

void DeviceEmulator::Receive(std::span<const uint8_t> bytes) {
  const auto sentAt = clock_.Now();
  LinkModel link;
  std::optional<std::chrono::steady_clock::time_point> arrives;
  uint64_t epoch = 0;
  {
    std::lock_guard lock(mutex_);
    if (!powered_ || linkCut_) return;
    epoch = powerEpoch_;
    // The copy keeps this message on one set of link settings, even if SetLink is called while it
    // is on the wire.
    link = options_.link;
    if (link.bytesPerSecond != 0 || link.latency.count() != 0 || link.period.count() != 0)
      arrives = PeriodStart(clock_.DeadlineAfter(WireTime(link, bytes.size()) + DrawLatency()));
  }
  // The message takes its time on the wire; the host's send completes after it.
  if (arrives) WaitPrecisely(*arrives);
  {
    std::lock_guard lock(mutex_);
    // A message still on the wire when the power went is never handled.
    if (!powered_ || linkCut_ || epoch != powerEpoch_) return;
    // Recorded before Handle, which writes the acknowledgement time into the last record.
    received_.push_back({clock_.Now(), Bytes(bytes.begin(), bytes.end()), sentAt, std::nullopt});
    Handle(bytes);
    changed_.notify_all();
  }
  // Waits without the lock, so the sender thread can deliver the answer before this call returns
  // to the host.
  if (link.sendDoneAfter.count() != 0) WaitPrecisely(clock_.DeadlineAfter(link.sendDoneAfter));
}

std::optional<Fault> DeviceEmulator::TakeFault(Request request) {
  // Both counters advance for each recognised request, hit or not, and hold its position from 0.
  const int n = requestCounts_[request]++;
  const int overall = requestCount_++;
  for (const Fault& f : faults_) {
    if (f.atRequest >= 0) {
      if (f.atRequest == overall) return f;
    } else if (f.on == request && n >= f.skip && n < f.skip + f.times) {
      return f;
    }
  }
  return std::nullopt;
}

// Caller holds mutex_. The bytes are only queued here; SenderLoop delivers them.
std::chrono::steady_clock::time_point DeviceEmulator::Send(std::vector<uint8_t> bytes,
                                                           milliseconds delay) {
  const LinkModel& link = options_.link;
  const auto wire = WireTime(link, bytes.size());
  // Messages sent in one period of a periodic link travel together: the latency drawn for the
  // first is theirs too. A link keeps the order of what is sent on it: a message drawn a shorter
  // latency than the one before it waits for it. (A reply made late on purpose keeps its own
  // time.)
  const auto sentIn = PeriodStart(clock_.Now());
  if (link.period.count() <= 0 || sentIn != lastSentIn_ || delay.count() != 0)
    lastLatency_ = DrawLatency();
  if (delay.count() == 0) lastSentIn_ = sentIn;
  auto due = PeriodStart(clock_.DeadlineAfter(delay + wire + lastLatency_));
  if (delay.count() == 0) {
    // If the previous message is due at 12 ms and this one works out at 9 ms, it is moved to 12
    // ms.
    due = std::max(due, lastDue_);
    lastDue_ = due;
  }
  // Raising nextOrder_ is what ends the sender's wait, since its wake-up conditions compare that
  // counter.
  Outgoing out{due, nextOrder_++, std::move(bytes)};
  const auto at =
      std::upper_bound(outgoing_.begin(), outgoing_.end(), out,
                       [](const Outgoing& a, const Outgoing& b) { return a.due < b.due; });
  outgoing_.insert(at, std::move(out));
  changed_.notify_all();
  return due;
}

std::vector<uint8_t> DeviceEmulator::Acknowledge(uint8_t status) const {
  return {0xF0, kMakerId, 0x00, options_.model, kCmdAcknowledge, status, 0xF7};
}

// ReadMemoryReply: F0 7D 00 mm 60 04 30 00 00 | n (2 groups) | n bytes packed | Crc32 (5) | F7
std::vector<uint8_t> DeviceEmulator::ReadReply(uint32_t address, uint32_t length) const {
  Bytes data(length, 0xFF);
  for (uint32_t i = 0; i < length; ++i)
    if (address + i < kFlashSize) data[i] = flash_[address + i];
  Bytes msg{0xF0, kMakerId, 0x00, options_.model, kCmdReadMemory, 0x04, 0x30, 0x00, 0x00, 0, 0};
  EncodeLength14(static_cast<int32_t>(length), &msg[9]);
  // Eleven bytes come before the packed data: nine of header and two of length.
  msg.resize(11 + static_cast<size_t>(PackedLength(static_cast<int32_t>(length))));
  PackSevenBit(&msg[11], data.data(), static_cast<int32_t>(length));
  const size_t at = msg.size();
  msg.resize(at + 5);
  // The checksum is taken over the data before packing, as CarryOut does for a write.
  EncodeNumber35(Crc32(data.data(), length), &msg[at]);
  msg.push_back(0xF7);
  return msg;
}

// Caller holds mutex_ and has checked the minimum length of the message, so the fixed fields can
// be read directly.
ReplyStatus DeviceEmulator::CarryOut(Request request, std::span<const uint8_t> b) {
  switch (request) {
    case Request::kBeginUpdate:
      if (!options_.updateMode) return ReplyStatus::kNotUpdateMode;
      begun_ = true;
      return ReplyStatus::kOk;
    case Request::kFinish:
      // Accepted even when no update was begun.
      begun_ = false;
      return ReplyStatus::kOk;
    case Request::kErase: {
      if (!begun_) return ReplyStatus::kNotBegun;
      const uint32_t address = DecodeNumber35(&b[5]);
      const uint32_t length = DecodeNumber35(&b[10]);
      if (!InFlash(address, length)) return ReplyStatus::kOutOfRange;
      // Erases exactly the range asked for, with no rounding to a sector size.
      std::fill_n(flash_.begin() + address, length, uint8_t{0xFF});
      FlashWritten(address, length);
      return ReplyStatus::kOk;
    }
    case Request::kWrite: {
      if (!begun_) return ReplyStatus::kNotBegun;
      const uint32_t address = DecodeNumber35(&b[5]);
      const int32_t n = DecodeLength14(&b[10]);
      const int32_t packed = PackedLength(n);
      // Twelve bytes precede the packed data and five checksum groups follow it. The length comes
      // from the message itself, so this must hold before the data and checksum are read.
      if (b.size() < 17 + static_cast<size_t>(packed)) return ReplyStatus::kBadChecksum;
      Bytes data(static_cast<size_t>(n));
      UnpackSevenBit(data.data(), &b[12], packed);
      if (Crc32(data.data(), static_cast<uint32_t>(n)) != DecodeNumber35(&b[12 + packed]))
        return ReplyStatus::kBadChecksum;
      if (!InFlash(address, static_cast<uint32_t>(n))) return ReplyStatus::kOutOfRange;
      // Flash only clears bits: the target must be erased (or already hold these bytes).
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t now = flash_[address + static_cast<uint32_t>(i)];
        // Stricter than clearing bits: 0xF0 to 0x30 would only clear bits, yet it is refused. The
        // whole block is tested before any byte changes, so a refused write leaves the flash as it
        // was.
        if (now != 0xFF && now != data[static_cast<size_t>(i)]) return ReplyStatus::kNotErased;
      }
      for (int32_t i = 0; i < n; ++i)
        flash_[address + static_cast<uint32_t>(i)] &= data[static_cast<size_t>(i)];
      FlashWritten(address, static_cast<uint32_t>(n));
      return ReplyStatus::kOk;
    }
    case Request::kIdentity:
    case Request::kReadMemory:
      return ReplyStatus::kOk;
  }
  return ReplyStatus::kOk;
}

void DeviceEmulator::Handle(std::span<const uint8_t> b) {
  // The shortest requests are six bytes; this also makes b[1] to b[4] readable below.
  if (b.size() < 6 || b[0] != 0xF0) return;
  std::optional<Request> request;
  if (b[1] == 0x7E && b[3] == 0x06 && b[4] == 0x01) {
    request = Request::kIdentity;
  } else if (b[1] == kMakerId && b[3] == options_.model) {
    // A request for another model gets no answer. A truncated erase, write or read is ignored in
    // the same way and does not count towards the faults.
    switch (b[4]) {
      case kCmdBeginUpdate:
        request = Request::kBeginUpdate;
        break;
      case kCmdFinishUpdate:
        request = Request::kFinish;
        break;
      case kCmdEraseRegion:
        if (b.size() >= kEraseRegionTemplate.size()) request = Request::kErase;
        break;
      case kCmdWriteBlock:
        // 18 is 12 bytes before the data, 5 of checksum and the closing F7, with no data at all.
        if (b.size() >= 18) request = Request::kWrite;
        break;
      case kCmdReadMemory:
        if (b.size() >= kReadMemoryTemplate.size() && b[5] == 0x30) request = Request::kReadMemory;
        break;
      default:
        break;  // the host's Acknowledge and anything else: nothing to answer
    }
  }
  if (!request) return;

  const std::optional<Fault> fault = TakeFault(*request);
  if (fault && fault->type == FaultType::kNoAnswer) return;
  if (fault && (fault->type == FaultType::kPowerLost || fault->type == FaultType::kLinkCut)) {
    // The flash changes before the interruption, but the status is dropped, so the host cannot
    // tell whether the request took effect.
    CarryOut(*request, b);
    if (fault->type == FaultType::kPowerLost) {
      PowerOffLocked();
    } else {
      linkCut_ = true;
      // Only the replies are lost: begun_ stays set, so erases and writes are still accepted once
      // the link is restored.
      outgoing_.clear();
    }
    ListPorts(false);
    return;
  }
  // Runs before CarryOut and with mutex_ held, so calling back into a method that locks would
  // deadlock.
  if (fault && fault->type == FaultType::kSignal && fault->signal) fault->signal();
  if (fault && fault->type == FaultType::kReplyLost) {
    CarryOut(*request, b);
    return;
  }
  if (fault && fault->type == FaultType::kBadStatus) {
    // With burst 3 and gap 10 ms these go out after 0, 10 and 20 ms, and a following normal answer
    // after 30 ms.
    for (int i = 0; i < fault->burst; ++i) Send(Acknowledge(fault->status), fault->gap * i);
    if (!fault->thenAnswer) return;
  }

  // A lost write that an acknowledgement answers all the same: not carried out.
  const ReplyStatus status =
      fault && fault->type == FaultType::kLostWrite ? ReplyStatus::kOk : CarryOut(*request, b);
  Bytes answer;
  if (*request == Request::kIdentity) {
    answer = {0xF0, 0x7E, 0x00, 0x06, 0x02, kMakerId, options_.model, 0x00, 0x00,
              0x00, 0x31, 0x32, 0x30, 0x30, 0xF7};
  } else if (*request == Request::kReadMemory) {
    // A read is cut to 4096 bytes; the length in the reply tells the host how many it got.
    answer = ReadReply(DecodeNumber35(&b[6]), std::min<uint32_t>(DecodeNumber35(&b[11]), 4096));
  } else {
    answer = Acknowledge(static_cast<uint8_t>(status));
  }
  milliseconds delay{0};
  if (fault && fault->type == FaultType::kBadStatus) delay = fault->gap * fault->burst;
  std::optional<std::chrono::steady_clock::time_point> duplicateAt;
  if (fault) {
    switch (fault->type) {
      case FaultType::kLate:
        delay = fault->timeFor ? fault->timeFor(*request) : fault->delay;
        break;
      case FaultType::kWrongModel:
        // The identity reply carries its model byte at index 6, unlike the maker's own messages.
        answer[*request == Request::kIdentity ? 6 : MakerMessage::kModelOffset] = fault->model;
        break;
      case FaultType::kCorruptChecksum:
        // A read reply ends in five checksum groups and F7, so the first group is sixth from the
        // end. Flipping its lowest bit keeps it a valid 7-bit SysEx byte.
        answer[answer.size() - 6] ^= 0x01;  // the checksum's first group
        break;
      case FaultType::kSuccessReply:
        answer = {0xF0, kMakerId, 0x00, options_.model, kCmdWriteBlock, 0xF7};
        break;
      case FaultType::kDuplicate:
        // Sends a copy, as the original is still needed for the normal answer below.
        duplicateAt = Send(answer, delay + fault->gap);
        break;
      case FaultType::kUnsolicited:
        // With no gap this is queued ahead of the answer and so leaves first; with a gap it
        // follows later.
        Send(fault->message, delay + (fault->timeFor ? fault->timeFor(*request) : fault->gap));
        break;
      default:
        break;
    }
  }
  // Whether the answer tells the host that the request was carried out, for the record.
  const bool acknowledges =
      *request != Request::kIdentity && *request != Request::kReadMemory && answer.size() > 5 &&
      answer[3] == options_.model &&
      ((answer[4] == kCmdAcknowledge && answer[5] == static_cast<uint8_t>(ReplyStatus::kOk)) ||
       answer[4] == kCmdWriteBlock);
  const auto answeredAt = Send(std::move(answer), delay);
  if (acknowledges)
    received_.back().acknowledgedAt = std::min(answeredAt, duplicateAt.value_or(answeredAt));
}

void DeviceEmulator::SenderLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (outgoing_.empty()) {
      // Remembering the counter lets any Send end the wait. Each wait goes back to the top of the
      // loop, since the queue may have changed or been emptied meanwhile.
      const uint64_t before = nextOrder_;
      clock_.Wait(lock, changed_, [&] { return stopping_ || nextOrder_ != before; });
      continue;
    }
    const auto due = outgoing_.front().due;
    // On the real clock the thread wakes kSpinMargin early and leaves the rest to WaitPrecisely.
    const auto wakeAt = steady_ ? due - kSpinMargin : due;
    if (clock_.Now() < wakeAt) {
      const uint64_t before = nextOrder_;
      clock_.WaitUntil(lock, changed_, wakeAt, [&] { return stopping_ || nextOrder_ != before; });
      continue;
    }
    if (clock_.Now() < due) {
      // The spin runs unlocked so that requests can still be handled; the front of the queue is
      // then looked at afresh.
      lock.unlock();
      WaitPrecisely(due);
      lock.lock();
      continue;
    }
    Outgoing out = std::move(outgoing_.front());
    outgoing_.pop_front();
    // Messages due together leave back to back, as one burst on the wire.
    while (burst_ && !outgoing_.empty() && outgoing_.front().due <= out.due) {
      const std::vector<uint8_t>& next = outgoing_.front().bytes;
      out.bytes.insert(out.bytes.end(), next.begin(), next.end());
      outgoing_.pop_front();
    }
    // Called through a copy and without the lock, so the host may answer from inside the call by
    // sending a message into Receive, which locks mutex_.
    const ToHost toHost = toHost_;
    lock.unlock();
    if (toHost) toHost(out.bytes);
    lock.lock();
  }
}

}  // namespace wqj5::emulator
