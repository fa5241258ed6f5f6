/*
 * Carries MIDI messages between the two ends of in-process ports through one queue and one
 * delivery thread. Sends and peer messages become jobs with rising tickets, and DeliveryLoop takes
 * them in order and calls the port's sink or handler with mutex_ released, so a callback may call
 * back into the bus. A sender sleeps until delivered_ reaches its ticket, its deadline passes or
 * the bus stops. Ports are never erased, only unlisted, so an id stays a valid index. Open handles
 * refer to the bus and must be destroyed before it.
 */
#include "platform/midi/loopback/virtual_midi_bus.h"

#include <algorithm>
#include <charconv>

#include "platform/threads/thread.h"

namespace wqj5::platform {
namespace {

std::string Cut(std::string_view name) { return CutPortName(name); }

}  // namespace

// An open output: sends go through the bus's delivery thread to the port's sink.
class VirtualMidiBus::Output final : public MidiOutput {
 public:
  Output(VirtualMidiBus& bus, uint32_t port) : bus_(bus), port_(port) {}
  ~Output() override { bus_.CloseOutput(port_); }
  MidiError Send(std::span<const uint8_t> message,
                 std::chrono::steady_clock::time_point deadline) override {
    return bus_.SendFromOutput(port_, message, deadline);
  }

 private:
  VirtualMidiBus& bus_;
  uint32_t port_;
};

class VirtualMidiBus::Input final : public MidiInput {
 public:
  Input(VirtualMidiBus& bus, uint32_t port) : bus_(bus), port_(port) {}
  ~Input() override { bus_.CloseInput(port_); }

 private:
  VirtualMidiBus& bus_;
  uint32_t port_;
};

VirtualMidiBus::VirtualMidiBus(const Clock& clock) : clock_(clock) {
  // Started in the body, once the other members are built, since the loop uses mutex_, wake_ and
  // queue_ at once.
  thread_ = StartThread([this] { DeliveryLoop(); }, ThreadPriority::kNormal, clock_);
}

VirtualMidiBus::~VirtualMidiBus() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a thread between testing its condition and going to sleep can't miss
    // the wake-up. Jobs not yet begun are dropped, but the join still waits for a callback under
    // way.
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

uint32_t VirtualMidiBus::AddOutputPort(std::string_view name, Sink sink) {
  std::lock_guard lock(mutex_);
  OutPort& port = outPorts_.emplace_back();
  port.name = Cut(name);
  port.sink = std::move(sink);
  return static_cast<uint32_t>(outPorts_.size() - 1);
}

uint32_t VirtualMidiBus::AddInputPort(std::string_view name) {
  std::lock_guard lock(mutex_);
  inPorts_.emplace_back().name = Cut(name);
  return static_cast<uint32_t>(inPorts_.size() - 1);
}

void VirtualMidiBus::RemoveOutputPort(uint32_t portId) {
  std::lock_guard lock(mutex_);
  // Only the listing changes: the open flag stays, so a port restored while its old handle lives
  // still answers kPortInUse.
  if (portId < outPorts_.size()) outPorts_[portId].listed = false;
}

void VirtualMidiBus::RemoveInputPort(uint32_t portId) {
  std::lock_guard lock(mutex_);
  if (portId < inPorts_.size()) inPorts_[portId].listed = false;
}

void VirtualMidiBus::RestoreOutputPort(uint32_t portId) {
  std::lock_guard lock(mutex_);
  if (portId < outPorts_.size()) outPorts_[portId].listed = true;
}

void VirtualMidiBus::RestoreInputPort(uint32_t portId) {
  std::lock_guard lock(mutex_);
  if (portId < inPorts_.size()) inPorts_[portId].listed = true;
}

void VirtualMidiBus::RefuseSends(uint32_t portId, bool refuse) {
  std::lock_guard lock(mutex_);
  if (portId < outPorts_.size()) outPorts_[portId].refuse = refuse;
}

void VirtualMidiBus::CutMessagesAt(uint32_t portId, size_t longest, std::string because) {
  std::lock_guard lock(mutex_);
  if (portId >= outPorts_.size()) return;
  outPorts_[portId].longest = longest;
  outPorts_[portId].cutBecause = std::move(because);
}

// Keys are "out:<id>" and "in:<id>"; a removed port's id is never given to another port.
int32_t VirtualMidiBus::PortFromKey(const std::string& key, char kind) {
  // The whole rest of the key must be a number: "out:12" gives 12, while "out:", "out:12x" and a
  // number too big for int32_t give -1. A minus sign does parse, so callers refuse every negative
  // id.
  const std::string prefix = kind == 'o' ? "out:" : "in:";
  if (key.rfind(prefix, 0) != 0) return -1;
  int32_t id = -1;
  const char* begin = key.data() + prefix.size();
  const char* end = key.data() + key.size();
  const auto [at, error] = std::from_chars(begin, end, id);
  return error == std::errc() && at == end && begin != end ? id : -1;
}

void VirtualMidiBus::FailListings(int count) {
  std::lock_guard lock(mutex_);
  failingListings_ = count;
}

bool VirtualMidiBus::ListingFails() {
  // One counter serves outputs and inputs alike, so a failure set up for one kind is used up by
  // whichever listing comes first.
  if (failingListings_ == 0) return false;
  --failingListings_;
  return true;
}

Listing VirtualMidiBus::FindOutput(const std::string& key) {
  {
    // The lock ends with this block because the base method calls Outputs(), which locks the same
    // non-recursive mutex. A failure is counted once, as kUnknown is returned before that call.
    std::lock_guard lock(mutex_);
    if (ListingFails()) return Listing::kUnknown;
  }
  return MidiTransport::FindOutput(key);
}

Listing VirtualMidiBus::FindInput(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (ListingFails()) return Listing::kUnknown;
  }
  return MidiTransport::FindInput(key);
}

std::vector<MidiPort> VirtualMidiBus::Outputs() {
  std::lock_guard lock(mutex_);
  std::vector<MidiPort> ports;
  if (ListingFails()) return ports;
  // The key holds the id, not the place among the listed ports: with port 0 removed, port 1 comes
  // first but is still "out:1".
  for (size_t id = 0; id < outPorts_.size(); ++id)
    if (outPorts_[id].listed)
      ports.push_back({outPorts_[id].name,
                       "out:" + std::to_string(id),
                       {},
                       outPorts_[id].longest,
                       outPorts_[id].cutBecause});
  return ports;
}

std::vector<MidiPort> VirtualMidiBus::Inputs() {
  std::lock_guard lock(mutex_);
  std::vector<MidiPort> ports;
  if (ListingFails()) return ports;
  for (size_t id = 0; id < inPorts_.size(); ++id)
    if (inPorts_[id].listed) ports.push_back({inPorts_[id].name, "in:" + std::to_string(id)});
  return ports;
}

Outcome<std::unique_ptr<MidiOutput>, MidiError> VirtualMidiBus::OpenOutput(const std::string& key) {
  std::lock_guard lock(mutex_);
  const int32_t id = PortFromKey(key, 'o');
  if (id < 0 || static_cast<size_t>(id) >= outPorts_.size() || !outPorts_[id].listed)
    return Fail(MidiError::kNoSuchPort);
  OutPort& port = outPorts_[static_cast<size_t>(id)];
  if (port.open) return Fail(MidiError::kPortInUse);
  port.open = true;
  return std::make_unique<Output>(*this, static_cast<uint32_t>(id));
}

Outcome<std::unique_ptr<MidiInput>, MidiError> VirtualMidiBus::OpenInput(const std::string& key,
                                                                         MidiHandler handler) {
  std::lock_guard lock(mutex_);
  const int32_t id = PortFromKey(key, 'i');
  if (id < 0 || static_cast<size_t>(id) >= inPorts_.size() || !inPorts_[id].listed)
    return Fail(MidiError::kNoSuchPort);
  InPort& port = inPorts_[static_cast<size_t>(id)];
  if (port.handler) return Fail(MidiError::kPortInUse);
  // A set pointer is what marks the port as open. It is shared so that the delivery thread can
  // hold the handler during a call and CloseInput can tell when it lets go.
  port.handler = std::make_shared<MidiHandler>(std::move(handler));
  return std::make_unique<Input>(*this, static_cast<uint32_t>(id));
}

MidiError VirtualMidiBus::SendFromOutput(uint32_t port, std::span<const uint8_t> message,
                                         std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The id needs no range check here: OpenOutput checked it before making the handle, and ports
  // are never erased.
  if (outPorts_[port].refuse || stopping_) return MidiError::kRefused;
  const uint64_t ticket = nextTicket_++;
  const size_t longest = outPorts_[port].longest;
  // With a limit of 256, a 300-byte message goes on as its first 256 bytes and the send can still
  // return kNone. Zero means no limit.
  if (longest != 0 && message.size() > longest) message = message.first(longest);
  queue_.push_back({ticket, false, port, {message.begin(), message.end()}});
  wake_.notify_all();
  // A sink that sends on its own port must not wait for itself.
  if (OnDeliveryThread()) return MidiError::kNone;
  // Tickets are given out and queued under one lock, so they are delivered in rising order and
  // reaching this one or a later one is enough.
  if (clock_.WaitUntil(lock, wake_, deadline, [&] { return delivered_ >= ticket || stopping_; }) &&
      !stopping_)
    return MidiError::kNone;
  // Not taken in time: withdrawn when it has not gone out yet.
  std::erase_if(queue_, [ticket](const Job& job) { return job.ticket == ticket; });
  // A job already taken by the delivery thread is no longer in the queue, so its sink may still
  // get the message. A bus that stops during the wait ends here too.
  return MidiError::kTimedOut;
}

bool VirtualMidiBus::SendToInput(uint32_t portId, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (stopping_ || portId >= inPorts_.size() || !inPorts_[portId].handler) return false;
  // The bytes are copied and the call does not wait, so a sink can answer from inside its own
  // call; the answer is delivered after that sink returns.
  queue_.push_back({nextTicket_++, true, portId, {bytes.begin(), bytes.end()}});
  wake_.notify_all();
  return true;
}

void VirtualMidiBus::CloseOutput(uint32_t port) {
  std::unique_lock lock(mutex_);
  outPorts_[port].open = false;
}

void VirtualMidiBus::CloseInput(uint32_t port) {
  std::unique_lock lock(mutex_);
  // Moving the pointer out marks the port closed at once, and erasing its queued jobs keeps old
  // messages from reaching a later handler.
  const std::shared_ptr<MidiHandler> handler = std::move(inPorts_[port].handler);
  std::erase_if(queue_, [port](const Job& job) { return job.toInput && job.port == port; });
  // The handler is not called after the port has closed: wait for a call under way, unless it
  // is the handler itself that closes the port.
  if (OnDeliveryThread() || !handler) return;
  // The count is 2 while DeliveryLoop holds its copy for a call, and falls to 1 when it resets it.
  clock_.Wait(lock, wake_, [&] { return handler.use_count() == 1; });
}

void VirtualMidiBus::DeliveryLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    clock_.Wait(lock, wake_, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    // The job is taken and its handler copied under the same lock, so CloseInput either finds the
    // job still queued or sees the extra reference.
    Job job = std::move(queue_.front());
    queue_.pop_front();
    delivering_ = job.ticket;
    Sink sink;
    std::shared_ptr<MidiHandler> handler;
    if (job.toInput) {
      handler = inPorts_[job.port].handler;
    } else {
      sink = outPorts_[job.port].sink;
    }
    lock.unlock();
    if (handler) (*handler)(job.bytes);
    if (sink) sink(job.bytes);
    // Let go before the notification below, or CloseInput would wake, still count two owners and
    // go back to sleep.
    handler.reset();
    lock.lock();
    delivering_ = 0;
    delivered_ = job.ticket;
    wake_.notify_all();
  }
}

}  // namespace wqj5::platform
