/*
 * Carries MIDI messages within the process, with one delivery thread making the calls to output
 * sinks and input callbacks. Output calls put messages on queue_, SendToInput collects bytes on an
 * input port, and DeliveryLoop takes both out and makes the calls with mutex_ released. While it
 * does, delivering_ or callingIn_ names the port concerned, so that reset and close can wait on
 * wake_ until the call is over. A buffer is prepared, then queued or lent, and stays in use by the
 * bus until its kHeaderInQueue flag is cleared.
 */
#include "platform/virtual_midi_bus.h"

#include <algorithm>

namespace wqj5::platform {
namespace {

// Both flags change in one store, so a thread polling the header never sees it out of the queue
// but not yet done. The prepared flag is kept.
void MarkReturned(MidiHeader& header) {
  header.flags.store((header.flags.load() & ~kHeaderInQueue) | kHeaderDone);
}

void CopyName(std::string_view name, PortName& out) {
  // Longer names are cut; the terminator at out[n] needs a PortName with room for
  // kMaxPortNameLength + 1 characters.
  const size_t n = std::min(name.size(), kMaxPortNameLength);
  std::copy_n(name.begin(), n, out.begin());
  out[n] = '\0';
}

}  // namespace

// The loop may run before this constructor returns, so the members it uses have to be initialised
// before thread_.
VirtualMidiBus::VirtualMidiBus() : thread_([this] { DeliveryLoop(); }) {}

// Queued and lent buffers are marked returned without any callback. A message already taken off
// queue_ is not among them: the loop marks it after its sink returns, and join waits for that.
VirtualMidiBus::~VirtualMidiBus() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Pending& p : queue_)
      if (p.header != nullptr) MarkReturned(*p.header);
    queue_.clear();
    for (InPort& port : inPorts_) {
      for (MidiHeader* h : port.lent) MarkReturned(*h);
      port.lent.clear();
    }
  }
  wake_.notify_all();
  thread_.join();
}

uint32_t VirtualMidiBus::AddOutputPort(std::string_view name, LongSink onLong, ShortSink onShort) {
  std::lock_guard lock(mutex_);
  // Queued messages hold pointers to ports, so adding a port must not move the existing ones in
  // memory.
  OutPort& port = outPorts_.emplace_back();
  CopyName(name, port.name);
  port.onLong = std::move(onLong);
  port.onShort = std::move(onShort);
  return static_cast<uint32_t>(outPorts_.size() - 1);
}

uint32_t VirtualMidiBus::AddInputPort(std::string_view name) {
  std::lock_guard lock(mutex_);
  CopyName(name, inPorts_.emplace_back().name);
  return static_cast<uint32_t>(inPorts_.size() - 1);
}

uint32_t VirtualMidiBus::OutPortCount() {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(outPorts_.size());
}

MidiResult VirtualMidiBus::OutPortName(uint32_t portId, PortName& name) {
  std::lock_guard lock(mutex_);
  name.fill('\0');
  if (portId >= outPorts_.size()) return kMidiErrBadPortId;
  name = outPorts_[portId].name;
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutOpen(uint32_t portId, MidiOutHandle& handle) {
  std::lock_guard lock(mutex_);
  // A failed open leaves 0, the value that also marks a port as closed. Outputs and inputs draw
  // from the same nextHandle_ counter.
  handle = 0;
  if (portId >= outPorts_.size()) return kMidiErrBadPortId;
  OutPort& port = outPorts_[portId];
  if (port.openHandle != 0) return kMidiErrAllocated;
  handle = nextHandle_++;
  port.openHandle = handle;
  openOut_.emplace(handle, portId);
  return kMidiOk;
}

const VirtualMidiBus::OutPort* VirtualMidiBus::OpenOutPort(MidiOutHandle handle) const {
  const auto it = openOut_.find(handle);
  return it == openOut_.end() ? nullptr : &outPorts_[it->second];
}

// Drops the handle's undelivered messages, then waits for the one its sink may be handling. The
// wait releases mutex_, so other calls can get in before it returns.
void VirtualMidiBus::ReturnQueued(std::unique_lock<std::mutex>& lock, MidiOutHandle handle) {
  for (Pending& p : queue_)
    if (p.handle == handle && p.header != nullptr) MarkReturned(*p.header);
  // The headers are marked first, because erasing drops the queue's pointers to them.
  std::erase_if(queue_, [handle](const Pending& p) { return p.handle == handle; });
  // A sink that resets its own port must not wait for itself.
  if (OnDeliveryThread()) return;
  wake_.wait(lock, [&] { return delivering_ != handle; });
}

MidiResult VirtualMidiBus::OutClose(MidiOutHandle handle) {
  std::unique_lock lock(mutex_);
  const auto it = openOut_.find(handle);
  if (it == openOut_.end()) return kMidiErrInvalidHandle;
  // Closing drops what is still queued rather than playing it out or refusing to close.
  ReturnQueued(lock, handle);
  outPorts_[it->second].openHandle = 0;
  openOut_.erase(it);
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutReset(MidiOutHandle handle) {
  std::unique_lock lock(mutex_);
  if (OpenOutPort(handle) == nullptr) return kMidiErrInvalidHandle;
  ReturnQueued(lock, handle);
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutPrepareHeader(MidiOutHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (OpenOutPort(handle) == nullptr) return kMidiErrInvalidHandle;
  // Only the pointer is checked here; an empty output buffer is turned down later, by OutLongMsg.
  if (header.data == nullptr) return kMidiErrInvalidParam;
  header.flags.fetch_or(kHeaderPrepared);
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (OpenOutPort(handle) == nullptr) return kMidiErrInvalidHandle;
  if ((header.flags.load() & kHeaderInQueue) != 0) return kMidiErrStillPlaying;
  header.flags.fetch_and(~kHeaderPrepared);
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutLongMsg(MidiOutHandle handle, MidiHeader& header) {
  {
    std::lock_guard lock(mutex_);
    const OutPort* port = OpenOutPort(handle);
    if (port == nullptr) return kMidiErrInvalidHandle;
    const uint32_t flags = header.flags.load();
    if ((flags & kHeaderPrepared) == 0) return kMidiErrUnprepared;
    if ((flags & kHeaderInQueue) != 0) return kMidiErrStillPlaying;
    if (header.data == nullptr || header.bufferLength == 0) return kMidiErrInvalidParam;
    header.flags.store((flags & ~kHeaderDone) | kHeaderInQueue);
    // The queue holds a pointer to the header, not a copy of the bytes, so both must stay valid
    // and unchanged until kHeaderDone is set.
    queue_.push_back(Pending{handle, port, &header, 0});
  }
  wake_.notify_all();
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutShortMsg(MidiOutHandle handle, uint32_t message) {
  {
    std::lock_guard lock(mutex_);
    const OutPort* port = OpenOutPort(handle);
    if (port == nullptr) return kMidiErrInvalidHandle;
    // A null header marks a short message. Sharing queue_ with long messages keeps the two kinds
    // in the order they were sent.
    queue_.push_back(Pending{handle, port, nullptr, message});
  }
  wake_.notify_all();
  return kMidiOk;
}

// ---------------------------------------------------------------------------------------------
// Input side.

VirtualMidiBus::InPort* VirtualMidiBus::OpenInPort(MidiInHandle handle) {
  const auto it = openIn_.find(handle);
  return it == openIn_.end() ? nullptr : &inPorts_[it->second];
}

uint32_t VirtualMidiBus::InPortCount() {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(inPorts_.size());
}

MidiResult VirtualMidiBus::InPortName(uint32_t portId, PortName& name) {
  std::lock_guard lock(mutex_);
  name.fill('\0');
  if (portId >= inPorts_.size()) return kMidiErrBadPortId;
  name = inPorts_[portId].name;
  return kMidiOk;
}

MidiResult VirtualMidiBus::InOpen(uint32_t portId, MidiInCallback callback, uintptr_t instance,
                                  MidiInHandle& handle) {
  std::lock_guard lock(mutex_);
  handle = 0;
  if (portId >= inPorts_.size()) return kMidiErrBadPortId;
  if (callback == nullptr) return kMidiErrInvalidParam;
  InPort& port = inPorts_[portId];
  if (port.openHandle != 0) return kMidiErrAllocated;
  handle = nextHandle_++;
  port.openHandle = handle;
  port.callback = callback;
  port.instance = instance;
  openIn_.emplace(handle, portId);
  return kMidiOk;
}

// Waits for a pending return of buffers and for a callback under way. The loop clears returnLent
// and sets callingIn_ under one hold of the lock, so no waiter can slip through between the two.
// On the delivery thread it returns at once, as a callback would otherwise wait for itself.
void VirtualMidiBus::WaitUntilIdle(std::unique_lock<std::mutex>& lock, const InPort& port) {
  if (OnDeliveryThread()) return;
  wake_.wait(lock, [&] { return !port.returnLent && callingIn_ != &port; });
}

MidiResult VirtualMidiBus::InClose(MidiInHandle handle) {
  std::unique_lock lock(mutex_);
  InPort* port = OpenInPort(handle);
  if (port == nullptr) return kMidiErrInvalidHandle;
  // Lent buffers block closing; InReset hands them back first.
  if (!port->lent.empty()) return kMidiErrStillPlaying;
  WaitUntilIdle(lock, *port);
  port->openHandle = 0;
  port->started = false;
  port->sysex.clear();
  port->shorts.clear();
  openIn_.erase(handle);
  return kMidiOk;
}

MidiResult VirtualMidiBus::InPrepareHeader(MidiInHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (OpenInPort(handle) == nullptr) return kMidiErrInvalidHandle;
  // A zero-length buffer would count as full at once and come back empty, so it is refused here.
  if (header.data == nullptr || header.bufferLength == 0) return kMidiErrInvalidParam;
  header.flags.fetch_or(kHeaderPrepared);
  return kMidiOk;
}

MidiResult VirtualMidiBus::InUnprepareHeader(MidiInHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (OpenInPort(handle) == nullptr) return kMidiErrInvalidHandle;
  if ((header.flags.load() & kHeaderInQueue) != 0) return kMidiErrStillPlaying;
  header.flags.fetch_and(~kHeaderPrepared);
  return kMidiOk;
}

MidiResult VirtualMidiBus::InAddBuffer(MidiInHandle handle, MidiHeader& header) {
  {
    std::lock_guard lock(mutex_);
    InPort* port = OpenInPort(handle);
    if (port == nullptr) return kMidiErrInvalidHandle;
    const uint32_t flags = header.flags.load();
    if ((flags & kHeaderPrepared) == 0) return kMidiErrUnprepared;
    if ((flags & kHeaderInQueue) != 0) return kMidiErrStillPlaying;
    header.bytesRecorded.store(0);
    header.flags.store((flags & ~kHeaderDone) | kHeaderInQueue);
    // Buffers are filled in the order they were lent. Bytes may already be waiting for one, hence
    // the wake-up below.
    port->lent.push_back(&header);
  }
  wake_.notify_all();
  return kMidiOk;
}

MidiResult VirtualMidiBus::InStart(MidiInHandle handle) {
  {
    std::lock_guard lock(mutex_);
    InPort* port = OpenInPort(handle);
    if (port == nullptr) return kMidiErrInvalidHandle;
    port->started = true;
  }
  wake_.notify_all();
  return kMidiOk;
}

// Discards input not yet delivered but keeps the lent buffers for a later start; InReset is the
// call that returns them.
MidiResult VirtualMidiBus::InStop(MidiInHandle handle) {
  std::lock_guard lock(mutex_);
  InPort* port = OpenInPort(handle);
  if (port == nullptr) return kMidiErrInvalidHandle;
  port->started = false;
  port->sysex.clear();
  port->shorts.clear();
  return kMidiOk;
}

MidiResult VirtualMidiBus::InReset(MidiInHandle handle) {
  std::unique_lock lock(mutex_);
  InPort* port = OpenInPort(handle);
  if (port == nullptr) return kMidiErrInvalidHandle;
  port->started = false;
  port->sysex.clear();
  port->shorts.clear();
  // Set only when there is something to return; otherwise the wait below covers just a callback in
  // progress.
  port->returnLent = !port->lent.empty();
  wake_.notify_all();
  // The buffers come back through the callback on the delivery thread; wait for that.
  WaitUntilIdle(lock, *port);
  return kMidiOk;
}

bool VirtualMidiBus::SendToInput(uint32_t portId, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return false;
  {
    std::lock_guard lock(mutex_);
    if (portId >= inPorts_.size()) return false;
    InPort& port = inPorts_[portId];
    if (port.openHandle == 0 || !port.started) return false;
    const uint8_t status = bytes[0];
    // Complete messages of up to three bytes are packed with the status byte lowest: 90 3C 7F
    // becomes 0x7F3C90. Everything else joins the SysEx stream, including later pieces that begin
    // with a data byte or F7.
    if (status >= 0x80 && status != 0xF0 && status != 0xF7 && bytes.size() <= 3) {
      uint32_t packed = 0;
      for (size_t i = 0; i < bytes.size(); ++i) packed |= uint32_t{bytes[i]} << (8 * i);
      port.shorts.push_back(packed);
    } else {
      port.sysex.insert(port.sysex.end(), bytes.begin(), bytes.end());
    }
  }
  wake_.notify_all();
  return true;
}

// Called with mutex_ held; picks the next work for the first port that has some. Returning buffers
// comes before short messages, and those before SysEx. The calls of one result all belong to one
// port, which DeliveryLoop relies on when it reads the port from the first.
std::vector<VirtualMidiBus::InCall> VirtualMidiBus::NextInputCalls() {
  std::vector<InCall> calls;
  for (InPort& port : inPorts_) {
    if (port.openHandle == 0) continue;
    if (port.returnLent) {
      for (MidiHeader* h : port.lent) {
        MarkReturned(*h);
        calls.push_back({&port, kMidiInLongData, reinterpret_cast<uintptr_t>(h)});
      }
      port.lent.clear();
      port.returnLent = false;
      // A reset with nothing lent still waits for this pass to clear returnLent.
      if (calls.empty()) calls.push_back({&port, 0, 0});
      return calls;
    }
    if (!port.started) continue;
    if (!port.shorts.empty()) {
      calls.push_back({&port, kMidiInData, port.shorts.front()});
      port.shorts.pop_front();
      return calls;
    }
    if (port.sysex.empty() || port.lent.empty()) continue;
    MidiHeader& header = *port.lent.front();
    // A buffer comes back when it holds a whole message (its F7) or is full; until then the
    // bytes wait for the rest of the message.
    const size_t window = std::min<size_t>(header.bufferLength, port.sysex.size());
    const auto end = port.sysex.begin() + static_cast<std::ptrdiff_t>(window);
    const auto f7 = std::find(port.sysex.begin(), end, uint8_t{0xF7});
    if (f7 == end && window < header.bufferLength) continue;
    // With F0 01 02 03 04 F7 waiting and 4-byte buffers, the first takes four bytes because it is
    // full, the second takes 04 F7. With only F0 01 02 waiting and an 8-byte buffer, the line
    // above leaves them in place.
    const size_t count = f7 == end ? window : static_cast<size_t>(f7 - port.sysex.begin()) + 1;
    std::copy_n(port.sysex.begin(), count, header.data);
    port.sysex.erase(port.sysex.begin(), port.sysex.begin() + static_cast<std::ptrdiff_t>(count));
    // Data and count are stored before the header is marked returned, so an owner that sees
    // kHeaderDone finds both complete.
    header.bytesRecorded.store(static_cast<uint32_t>(count));
    port.lent.pop_front();
    MarkReturned(header);
    calls.push_back({&port, kMidiInLongData, reinterpret_cast<uintptr_t>(&header)});
    return calls;
  }
  return calls;
}

uintptr_t VirtualMidiBus::TimeStamp() const {
  const auto elapsed = std::chrono::steady_clock::now() - created_;
  return static_cast<uintptr_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Each round delivers at most one output message and one port's input calls, so neither side can
// hold up the other for long.
void VirtualMidiBus::DeliveryLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    bool worked = false;
    if (!queue_.empty()) {
      worked = true;
      const Pending p = queue_.front();
      queue_.pop_front();
      // Set before the lock is released, so that a reset or close arriving during the sink call
      // sees it and waits.
      delivering_ = p.handle;
      lock.unlock();
      // The header stays valid while delivering_ names its handle: reset and close wait.
      if (p.header != nullptr) {
        if (p.port->onLong) p.port->onLong({p.header->data, p.header->bufferLength});
      } else if (p.port->onShort) {
        p.port->onShort(p.shortMessage);
      }
      lock.lock();
      // Marked before delivering_ is cleared, so a reset or close that was waiting finds the
      // buffer already returned.
      if (p.header != nullptr) MarkReturned(*p.header);
      delivering_ = 0;
      wake_.notify_all();
    }
    const std::vector<InCall> calls = NextInputCalls();
    if (!calls.empty()) {
      worked = true;
      InPort* port = calls.front().port;
      // Copied under the lock, since the calls below run without it.
      const MidiInCallback callback = port->callback;
      const uintptr_t instance = port->instance;
      const MidiInHandle handle = port->openHandle;
      callingIn_ = port;
      lock.unlock();
      // The port cannot close while callingIn_ names it: InClose and InReset wait.
      for (const InCall& call : calls)
        if (call.message != 0) callback(handle, call.message, instance, call.param1, TimeStamp());
      lock.lock();
      callingIn_ = nullptr;
      wake_.notify_all();
    }
    // After work the loop looks again without waiting, since a notification sent while the lock
    // was released would have been missed. With no work the lock was held throughout the round, so
    // none can be lost, and a spurious wake-up costs one empty round.
    if (!worked) wake_.wait(lock);
  }
}

}  // namespace wqj5::platform
