#include "platform/virtual_midi_bus.h"

#include <algorithm>

namespace wqj5::platform {
namespace {

void MarkReturned(MidiHeader& header) {
  header.flags.store((header.flags.load() & ~kHeaderInQueue) | kHeaderDone);
}

}  // namespace

VirtualMidiBus::VirtualMidiBus() : thread_([this] { DeliveryLoop(); }) {}

VirtualMidiBus::~VirtualMidiBus() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Pending& p : queue_)
      if (p.header != nullptr) MarkReturned(*p.header);
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

uint32_t VirtualMidiBus::AddOutputPort(std::string_view name, LongSink onLong, ShortSink onShort) {
  std::lock_guard lock(mutex_);
  OutPort& port = outPorts_.emplace_back();
  const size_t n = std::min(name.size(), kMaxPortNameLength);
  std::copy_n(name.begin(), n, port.name.begin());
  port.name[n] = '\0';
  port.onLong = std::move(onLong);
  port.onShort = std::move(onShort);
  return static_cast<uint32_t>(outPorts_.size() - 1);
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
  handle = 0;
  if (portId >= outPorts_.size()) return kMidiErrBadPortId;
  OutPort& port = outPorts_[portId];
  if (port.openHandle != 0) return kMidiErrAllocated;
  handle = nextHandle_++;
  port.openHandle = handle;
  openOut_.emplace(handle, portId);
  return kMidiOk;
}

const VirtualMidiBus::OutPort* VirtualMidiBus::OpenPort(MidiOutHandle handle) const {
  const auto it = openOut_.find(handle);
  return it == openOut_.end() ? nullptr : &outPorts_[it->second];
}

void VirtualMidiBus::ReturnQueued(std::unique_lock<std::mutex>& lock, MidiOutHandle handle) {
  for (Pending& p : queue_)
    if (p.handle == handle && p.header != nullptr) MarkReturned(*p.header);
  std::erase_if(queue_, [handle](const Pending& p) { return p.handle == handle; });
  // A sink that resets its own port must not wait for itself.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  wake_.wait(lock, [&] { return delivering_ != handle; });
}

MidiResult VirtualMidiBus::OutClose(MidiOutHandle handle) {
  std::unique_lock lock(mutex_);
  const auto it = openOut_.find(handle);
  if (it == openOut_.end()) return kMidiErrInvalidHandle;
  ReturnQueued(lock, handle);
  outPorts_[it->second].openHandle = 0;
  openOut_.erase(it);
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutReset(MidiOutHandle handle) {
  std::unique_lock lock(mutex_);
  if (OpenPort(handle) == nullptr) return kMidiErrInvalidHandle;
  ReturnQueued(lock, handle);
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutPrepareHeader(MidiOutHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (OpenPort(handle) == nullptr) return kMidiErrInvalidHandle;
  if (header.data == nullptr) return kMidiErrInvalidParam;
  header.flags.fetch_or(kHeaderPrepared);
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (OpenPort(handle) == nullptr) return kMidiErrInvalidHandle;
  if ((header.flags.load() & kHeaderInQueue) != 0) return kMidiErrStillPlaying;
  header.flags.fetch_and(~kHeaderPrepared);
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutLongMsg(MidiOutHandle handle, MidiHeader& header) {
  {
    std::lock_guard lock(mutex_);
    const OutPort* port = OpenPort(handle);
    if (port == nullptr) return kMidiErrInvalidHandle;
    const uint32_t flags = header.flags.load();
    if ((flags & kHeaderPrepared) == 0) return kMidiErrUnprepared;
    if ((flags & kHeaderInQueue) != 0) return kMidiErrStillPlaying;
    if (header.data == nullptr || header.bufferLength == 0) return kMidiErrInvalidParam;
    header.flags.store((flags & ~kHeaderDone) | kHeaderInQueue);
    queue_.push_back(Pending{handle, port, &header, 0});
  }
  wake_.notify_all();
  return kMidiOk;
}

MidiResult VirtualMidiBus::OutShortMsg(MidiOutHandle handle, uint32_t message) {
  {
    std::lock_guard lock(mutex_);
    const OutPort* port = OpenPort(handle);
    if (port == nullptr) return kMidiErrInvalidHandle;
    queue_.push_back(Pending{handle, port, nullptr, message});
  }
  wake_.notify_all();
  return kMidiOk;
}

void VirtualMidiBus::DeliveryLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Pending p = queue_.front();
    queue_.pop_front();
    delivering_ = p.handle;
    lock.unlock();
    // The header stays valid while delivering_ names its handle: reset and close wait for it.
    if (p.header != nullptr) {
      if (p.port->onLong) p.port->onLong({p.header->data, p.header->bufferLength});
    } else if (p.port->onShort) {
      p.port->onShort(p.shortMessage);
    }
    lock.lock();
    if (p.header != nullptr) MarkReturned(*p.header);
    delivering_ = 0;
    wake_.notify_all();
  }
}

}  // namespace wqj5::platform
